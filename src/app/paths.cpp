/*
 * Finds the running executable through /proc/self/exe, or falls back on argv0.
 */
#include "app/paths.h"

#include <unistd.h>

#include <climits>

namespace ostrel {

std::string executablePath(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // A result that fills the buffer may be cut short, so it is refused.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
  return argv0 ? argv0 : "";
}

}  // namespace ostrel
