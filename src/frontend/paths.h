#pragma once
// Files that live next to the engine's executable (option file, learning
// file, book, default game file and tablebase directory).
#include <string>
#include <string_view>

namespace ostrel {

// Remembers where the running executable is: its real location when the
// system tells it, otherwise the path it was started with.
void setProgramPath(const char* argv0);
const std::string& programPath();

// The directory of `program` (up to its last '/' or '\') joined with `name`;
// just `name` when `program` holds no directory.
std::string pathBeside(std::string_view program, std::string_view name);

// pathBeside(programPath(), name).
std::string programRelativePath(std::string_view name);

}  // namespace ostrel
