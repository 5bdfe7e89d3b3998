#pragma once
// Opening a book file for reading: only regular files are taken, and a FIFO
// or a device never blocks the caller.
#include <string>

namespace ostrel {

// A descriptor open for reading, or -1 with `error` set to the line to report.
int openRegularFile(const std::string& path, std::string& error);

}  // namespace ostrel
