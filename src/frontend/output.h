#pragma once
// Console output. Each line goes out in one write so that lines from the
// input thread and the main thread never interleave.
#include <atomic>
#include <string_view>

namespace ostrel {

// Set by -t: trace lines (starting with "# ") are written only then.
extern std::atomic<bool> debugTrace;

// Opens /dev/null on any of descriptors 0..2 that the process was started
// without, so that no file opened later takes a standard stream's place.
void keepStandardDescriptorsOpen();

void makeStreamsUnbuffered();

void writeLine(std::string_view line);       // standard output
void writeErrorLine(std::string_view line);  // standard error

// Writes the line to standard output when tracing is on.
void trace(std::string_view line);

}  // namespace ostrel
