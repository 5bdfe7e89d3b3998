#pragma once
// Files shared with other processes or coming from outside: whole-record
// appends to the files others (or a later run after a crash) read back, and
// reading a named file without ever waiting on a FIFO or a device.
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

namespace ostrel {

// Writes `text` to `fd` (opened with O_APPEND) in one write, under an
// exclusive lock so that writers sharing the file never interleave. A short
// or failed write is cut back to where the text began, unless another
// writer has appended after it, so no partial record stays. True when all
// of it was written.
bool appendRecord(int fd, std::string_view text);

// Opens `path` for reading when it is a regular file (or a link to one).
// A descriptor, or -1 with `error` set to "failed to open PATH" or, for a
// FIFO, a device or a directory, "failed to open PATH: not a regular file".
// Opening never blocks.
int openRegularFile(const std::string& path, std::string& error);

// A stream on a regular file opened by openRegularFile; anything else
// leaves it failed and closed.
class InputFile : public std::istream {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool isOpen() const { return buffer_.fd >= 0; }
  // The file is there but is no regular file.
  bool notRegular() const { return notRegular_; }

 private:
  struct Buffer : std::streambuf {
    int fd = -1;
    char data[8192];
    int_type underflow() override;
  };
  Buffer buffer_;
  bool notRegular_ = false;
};

}  // namespace ostrel
