/*
 * Prepares the standard streams and writes whole lines to them, flushing after each one. Tracing
 * shares the path of ordinary output, so trace lines keep their place among the replies.
 */
#include "frontend/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

namespace ostrel {

std::atomic<bool> debugTrace{false};

void keepStandardDescriptorsOpen() {
  // open() takes the lowest free descriptor, which is `fd` when the ones
  // below it are open.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

// Must run before any other use of stdin or stdout, since setvbuf is only valid then. Untying
// std::cin keeps a read from flushing std::cout.
void makeStreamsUnbuffered() {
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::cout.setf(std::ios::unitbuf);
  std::cin.tie(nullptr);
}

namespace {
void writeTo(std::FILE* stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line).push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}
}  // namespace

void writeLine(std::string_view line) { writeTo(stdout, line); }
void writeErrorLine(std::string_view line) { writeTo(stderr, line); }

void trace(std::string_view line) {
  // Relaxed order is enough: the flag guards no other data.
  if (debugTrace.load(std::memory_order_relaxed)) writeLine(line);
}

}  // namespace ostrel
