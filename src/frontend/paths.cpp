/*
 * Finds the executable and names files in its directory. setProgramPath has to run first; until
 * then the stored path is empty and names come back unchanged.
 */
#include "frontend/paths.h"

#include <unistd.h>

#include <climits>

namespace ostrel {

namespace {
std::string& storedProgramPath() {
  static std::string path;
  return path;
}
}  // namespace

void setProgramPath(const char* argv0) {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
  // counts as a failure.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer)
    storedProgramPath().assign(buffer, static_cast<std::size_t>(n));
  else
    storedProgramPath() = argv0 ? argv0 : "";
}

const std::string& programPath() { return storedProgramPath(); }

std::string pathBeside(std::string_view program, std::string_view name) {
  std::size_t cut = program.find_last_of("/\\");
  if (cut == std::string_view::npos) return std::string(name);
  std::string result(program.substr(0, cut + 1));
  result += name;
  return result;
}

std::string programRelativePath(std::string_view name) { return pathBeside(programPath(), name); }

}  // namespace ostrel
