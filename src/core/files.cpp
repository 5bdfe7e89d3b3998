#include "core/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel {

bool appendRecord(int fd, std::string_view text) {
  if (text.empty()) return true;
  // Not every file system locks; the write is still one call without it.
  const bool locked = ::flock(fd, LOCK_EX) == 0;
  ssize_t written;
  do {
    written = ::write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  const bool whole = written == ssize_t(text.size());
  if (!whole && written > 0) {
    // After an appending write the offset is just past what it wrote.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat info;
    if (end >= written && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == end) {
      const int cut = ::ftruncate(fd, end - written);
      (void)cut;  // a file that cannot be cut back leaves nothing else to try
    }
  }
  if (locked) ::flock(fd, LOCK_UN);
  return whole;
}

namespace {

// A descriptor, or -1; `notRegular` tells a file that is there but is no
// regular file.
int openRegular(const std::string& path, bool& notRegular) {
  notRegular = false;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; on the regular files that pass, the flag changes nothing.
  const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (f < 0) return -1;
  struct stat info;
  if (::fstat(f, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(f);
    notRegular = true;
    return -1;
  }
  return f;
}

}  // namespace

int openRegularFile(const std::string& path, std::string& error) {
  bool notRegular = false;
  const int f = openRegular(path, notRegular);
  if (f < 0) error = "failed to open " + path + (notRegular ? ": not a regular file" : "");
  return f;
}

InputFile::InputFile(const std::string& path) : std::istream(nullptr) {
  rdbuf(&buffer_);
  buffer_.fd = openRegular(path, notRegular_);
  if (buffer_.fd < 0) setstate(std::ios::failbit);
}

InputFile::~InputFile() {
  if (buffer_.fd >= 0) ::close(buffer_.fd);
}

InputFile::Buffer::int_type InputFile::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (fd < 0) return traits_type::eof();
  ssize_t n;
  do {
    n = ::read(fd, data, sizeof data);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return traits_type::eof();
  setg(data, data, data + n);
  return traits_type::to_int_type(*gptr());
}

}  // namespace ostrel
