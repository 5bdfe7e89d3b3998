#include "book/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

int openRegularFile(const std::string& path, std::string& error) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
  // come; on the regular files that pass, the flag changes nothing.
  const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (f < 0) {
    error = "failed to open " + path;
    return -1;
  }
  struct stat info;
  if (::fstat(f, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(f);
    error = "failed to open " + path + ": not a regular file";
    return -1;
  }
  return f;
}

}  // namespace ostrel
