#pragma once
// What the fuzz targets share: an in-memory file for readers that take a
// path, the invariant check that makes a finding, and a quiet search.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "search/controller.h"

namespace ostrel::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A violated invariant is a finding like a sanitizer report; `detail`
// (a position, say) goes with the message.
inline void check(bool holds, const char* what, const std::string& detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

// A search for targets that hand it what they read: a small table (the
// table is no parser) and no output. Lives for the process.
inline SearchController& quietSearchController() {
  static SearchController* controller = [] {
    SearchOptions options;
    options.hashTableSize = 256 << 10;
    auto* made = new SearchController(options);
    made->setTraceFunction([](const std::string&) {});
    return made;
  }();
  return *controller;
}

// Readers that open a path get a file that lives in memory, so an input
// costs no disk access and parallel jobs never share a file.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { close(fd_); }

  const std::string& write(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0 || (size && pwrite(fd_, data, size, 0) != ssize_t(size))) {
      std::perror("memory file");
      std::abort();
    }
    return path_;
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace ostrel::fuzz
