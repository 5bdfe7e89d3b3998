#pragma once
// The engine process: start-up, command line, main loop and shutdown.
#include <string>
#include <vector>

#include "session/session.h"

namespace ostrel {

// Applies the switches and the position-file argument (everything after the
// program name). Returns 0, or -1 when the process is to end at once.
int readCommandLine(Session& s, const std::vector<std::string>& args);

// Runs the whole program; the result is the process exit status.
int runEngine(int argc, char** argv);

}  // namespace ostrel
