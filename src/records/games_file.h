#pragma once
// The file finished games are appended to. Each game goes out in one write to
// a file opened for appending, so games from two engines sharing the file
// never interleave.
#include <iosfwd>
#include <string>
#include <string_view>

#include "records/pgn.h"

namespace ostrel {

class GamesFile {
 public:
  GamesFile() = default;
  ~GamesFile() { close(); }
  GamesFile(const GamesFile&) = delete;
  GamesFile& operator=(const GamesFile&) = delete;

  // Opens (creating) `path` for appending; on failure writes the warning line
  // to `err` and stays closed.
  bool open(const std::string& path, std::ostream& err);
  bool isOpen() const { return fd >= 0; }
  void close();
  // The text in one write (see appendRecord): a failed or short write leaves
  // the file as it was, and the first since open() says so on standard
  // error. A file that does not end in a line feed gets one first, so the
  // text starts on a line of its own. False when the text was not written.
  bool append(std::string_view text);

 private:
  int fd = -1;
  bool warned = false;
};

// The games file's name: `gamePathname`, or `defaultPath` when that is empty.
std::string gamesFilePath(const std::string& gamePathname, const std::string& defaultPath);

// Opens the games file when `storeGames` is on; see GamesFile::open.
bool openGamesFile(GamesFile& file, bool storeGames, const std::string& gamePathname, const std::string& defaultPath,
                   std::ostream& err);

// Appends the game when it has a move and the file is open; false when
// nothing was written or the write failed.
bool storeGame(GamesFile& file, const GameRecord& game);

}  // namespace ostrel
