/*
 * Appends finished games as PGN text to one file kept open between games. openGamesFile picks the
 * path and opens it, then storeGame formats each game and passes it to append. While the file is
 * closed, storing does nothing and returns false.
 */
#include "records/games_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "core/files.h"
#include "core/lines.h"

namespace ostrel {

bool GamesFile::open(const std::string& path, std::ostream& err) {
  // Opening again must first release the old descriptor, and it re-arms the write warning.
  close();
  warned = false;
  // Read access only serves the look at the last byte before each game.
  fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // A file that may be written but not read still works; append then cannot see its last byte and
  // adds no line feed.
  if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) err << "Warning: cannot open game file. Games will not be saved." << std::endl;
  return fd >= 0;
}

void GamesFile::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool GamesFile::append(std::string_view text) {
  if (fd < 0) return false;
  std::string buffer;
  struct stat info {};
  // Stays a line feed for an empty file, a non-regular one or a failed read.
  char last = '\n';
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      ::pread(fd, &last, 1, info.st_size - 1) != 1)
    last = '\n';
  if (last != '\n') buffer += '\n';
  buffer += text;
  if (appendRecord(fd, buffer)) return true;
  if (!warned) writeErrorLine("Warning: cannot write game file. The game was not saved.");
  warned = true;
  return false;
}

std::string gamesFilePath(const std::string& gamePathname, const std::string& defaultPath) {
  return gamePathname.empty() ? defaultPath : gamePathname;
}

bool openGamesFile(GamesFile& file, bool storeGames, const std::string& gamePathname, const std::string& defaultPath,
                   std::ostream& err) {
  if (!storeGames) return false;
  return file.open(gamesFilePath(gamePathname, defaultPath), err);
}

bool storeGame(GamesFile& file, const GameRecord& game) {
  if (game.moves.empty() || !file.isOpen()) return false;
  return file.append(pgnText(game));
}

}  // namespace ostrel
