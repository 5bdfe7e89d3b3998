#pragma once
// Where the running executable is, for the files kept beside it.
#include <string>

namespace ostrel {

// Its real location when the system tells it, otherwise the path it was
// started with.
std::string executablePath(const char* argv0);

}  // namespace ostrel
