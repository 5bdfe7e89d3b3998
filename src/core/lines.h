#pragma once
// The one line writer of the program. Each line goes out in a single write
// under the stream's lock, so lines from the search threads, the input thread
// and the main thread never interleave.
#include <atomic>
#include <string_view>

namespace ostrel {

// Set by -t: trace lines (starting with "# ") are written only then.
extern std::atomic<bool> debugTrace;

void writeLine(std::string_view line);       // standard output
void writeErrorLine(std::string_view line);  // standard error

// Where lines go instead of the standard streams (an in-process test or
// fuzzer); null restores the streams. Called from any thread, one line at a
// time; `error` for standard error. Set it while no other thread writes.
using LineSink = void (*)(void* context, std::string_view line, bool error);
void setLineSink(LineSink sink, void* context);

// Writes the line to standard output when tracing is on.
void trace(std::string_view line);

}  // namespace ostrel
