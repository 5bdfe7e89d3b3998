#include "core/files.h"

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

}  // namespace ostrel
