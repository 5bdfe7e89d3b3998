/*
 * Output, error and trace lines share one path: a sink takes the line if one is set, otherwise
 * text and newline go to the stream as one flushed buffer.
 */
#include "core/lines.h"

#include <cstdio>
#include <string>

namespace ostrel {

std::atomic<bool> debugTrace{false};

namespace {
LineSink sinkFunction = nullptr;
void* sinkContext = nullptr;

// One fwrite per line: stdio locks the stream for the call.
void writeTo(std::FILE* stream, std::string_view line) {
  if (sinkFunction) {
    sinkFunction(sinkContext, line, stream == stderr);
    return;
  }
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}
}  // namespace

void setLineSink(LineSink sink, void* context) {
  sinkFunction = sink;
  sinkContext = context;
}

void writeLine(std::string_view line) { writeTo(stdout, line); }
void writeErrorLine(std::string_view line) { writeTo(stderr, line); }

void trace(std::string_view line) {
  // Relaxed order is enough here, since the flag guards no other data.
  if (debugTrace.load(std::memory_order_relaxed)) writeLine(line);
}

}  // namespace ostrel
