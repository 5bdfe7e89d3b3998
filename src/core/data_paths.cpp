/*
 * Works out the folders from the program path and environment, then joins file names to them by
 * plain concatenation, which is why a known folder has to end in a slash. Writing and reading
 * choose among the same folders through a replaceable set of file system checks. Separate helpers
 * anchor relative paths and path lists to a given folder, such as the working directory.
 */
#include "core/data_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ostrel {

namespace {

std::string folderOf(std::string_view path) {
  const std::size_t cut = path.find_last_of('/');
  // Keeps the slash: "/opt/bin/x" gives "/opt/bin/", while a bare "x" gives an empty folder.
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string withSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool makeFoldersOnDisk(const std::string& folder) {
  // Starting at 1 keeps a leading slash from yielding an empty part; "/a/b/" tries "/a", "/a/b",
  // then "/a/b/".
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST also passes for a plain file of that name, so only this check proves a folder is there.
  struct stat info;
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

DataFolders dataFolders(std::string_view programPath, const char* xdgDataHome, const char* home) {
  DataFolders f;
  f.program = folderOf(programPath);
  // The folder of a program started without one is the current folder.
  f.installed = (f.program.empty() ? std::string("./") : f.program) + "../share/ostrel/";
  if (xdgDataHome && xdgDataHome[0] == '/')
    f.user = withSlash(xdgDataHome) + "ostrel/";
  else if (home && home[0] == '/')
    f.user = withSlash(home) + ".local/share/ostrel/";
  return f;
}

DataFolders dataFolders(std::string_view programPath) {
  return dataFolders(programPath, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

const FileSystem& realFileSystem() {
  static const FileSystem fs{
      [](const std::string& folder) { return ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0; },
      [](const std::string& file) { return ::access(file.c_str(), F_OK) == 0; },
      makeFoldersOnDisk,
  };
  return fs;
}

std::string writablePath(const DataFolders& folders, std::string_view name, const FileSystem& fs) {
  const std::string beside = folders.program + std::string(name);
  // The order matters: the user folder is created only when the program folder refuses writing.
  if (fs.writable(folders.program) || folders.user.empty() || !fs.makeFolders(folders.user)) return beside;
  return folders.user + std::string(name);
}

std::string readablePath(const DataFolders& folders, std::string_view name, const FileSystem& fs) {
  const std::string beside = folders.program + std::string(name);
  for (const std::string* folder : {&folders.program, &folders.user, &folders.installed}) {
    // An empty program folder means the current one and is still searched; other empty folders are
    // unknown.
    if (folder->empty() && folder != &folders.program) continue;
    const std::string path = *folder + std::string(name);
    if (fs.exists(path)) return path;
  }
  return beside;
}

std::string pathFrom(std::string_view folder, std::string_view path) {
  if (path.empty() || path[0] == '/') return std::string(path);
  return std::string(folder) + std::string(path);
}

std::string pathListFrom(std::string_view folder, std::string_view list) {
  if (list == "<empty>") return std::string(list);
  std::string result;
  std::size_t start = 0;
  // With folder "/w/", "tb;/x" becomes "/w/tb;/x". The last entry ends at the list's size, which
  // puts start past it and stops the loop.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find_first_of(";:", start), list.size());
    result += pathFrom(folder, list.substr(start, end - start));
    if (end < list.size()) result += list[end];
    start = end + 1;
  }
  return result;
}

std::string workingFolder() {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) return {};
  return withSlash(buffer);
}

}  // namespace ostrel
