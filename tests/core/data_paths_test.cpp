/*
 * Tests where the engine looks for its data files and where it writes them. The folders are first
 * worked out as plain text from the program path and two environment values passed in as
 * arguments, so no real environment is touched. File names are then resolved against such folders
 * in a temporary directory, where files are added step by step and each step changes the expected
 * answer.
 */
#include "core/data_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/process.h"

namespace ostrel {
namespace {

// A slash is added where the given folder lacks one and not doubled where it has one. A program
// name without a folder gives an empty program folder, while the installed one then starts from
// "./".
TEST(DataPaths, FoldersFollowTheEnvironment) {
  struct Case {
    const char* program;
    const char* xdg;
    const char* home;
    DataFolders expected;
  } cases[] = {
      {"/usr/bin/ostrel", "/x/data", "/home/u", {"/usr/bin/", "/x/data/ostrel/", "/usr/bin/../share/ostrel/"}},
      {"/usr/bin/ostrel", "/x/data/", "/home/u", {"/usr/bin/", "/x/data/ostrel/", "/usr/bin/../share/ostrel/"}},
      // Unset, empty or relative XDG_DATA_HOME: the default under HOME.
      {"/opt/e/ostrel", nullptr, "/home/u", {"/opt/e/", "/home/u/.local/share/ostrel/", "/opt/e/../share/ostrel/"}},
      {"/opt/e/ostrel", "", "/home/u/", {"/opt/e/", "/home/u/.local/share/ostrel/", "/opt/e/../share/ostrel/"}},
      {"/opt/e/ostrel", "data", "/home/u", {"/opt/e/", "/home/u/.local/share/ostrel/", "/opt/e/../share/ostrel/"}},
      // Nothing to go by: no user folder.
      {"/opt/e/ostrel", nullptr, nullptr, {"/opt/e/", "", "/opt/e/../share/ostrel/"}},
      {"ostrel", "/x", nullptr, {"", "/x/ostrel/", "./../share/ostrel/"}},
  };
  for (const Case& c : cases) {
    const DataFolders f = dataFolders(c.program, c.xdg, c.home);
    EXPECT_EQ(f.program, c.expected.program) << c.program;
    EXPECT_EQ(f.user, c.expected.user) << c.program << ' ' << (c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(f.installed, c.expected.installed) << c.program;
  }
}

// Written files leave an unwritable program folder for the user's folder,
// made on first use; read files are taken from the first folder that has them.
TEST(DataPaths, WrittenAndReadFilesFindTheirFolder) {
  test::TempDir dir;
  const DataFolders folders{dir.file("bin/"), dir.file("xdg/ostrel/"), dir.file("bin/../share/ostrel/")};
  // The installed path runs through bin/.., which the system can only resolve once bin exists.
  ASSERT_EQ(::mkdir(dir.file("bin").c_str(), 0700), 0);
  bool programWritable = true;
  FileSystem fs = realFileSystem();
  // The flag is captured by reference, so flipping it later takes effect in the same fs. The
  // answer is false for the user folder too, yet that folder is still chosen below.
  fs.writable = [&](const std::string& folder) { return folder == folders.program && programWritable; };

  EXPECT_EQ(writablePath(folders, "games.pgn", fs), folders.program + "games.pgn");
  programWritable = false;
  EXPECT_EQ(writablePath(folders, "games.pgn", fs), folders.user + "games.pgn");
  struct stat info;
  ASSERT_EQ(::stat(folders.user.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // A user folder that cannot be made: beside the program, where opening fails as usual.
  dir.write("blocked", "");
  // "blocked" is a regular file, so no folder can be made under it.
  const DataFolders blocked{folders.program, dir.file("blocked/ostrel/"), folders.installed};
  EXPECT_EQ(writablePath(blocked, "games.pgn", fs), folders.program + "games.pgn");

  // With no book.bin anywhere, the program folder's path is returned. The file is then added in
  // reverse order of preference, so each new copy takes over from the last: installed, user,
  // program.
  EXPECT_EQ(readablePath(folders, "book.bin", fs), folders.program + "book.bin");
  ASSERT_EQ(::mkdir(dir.file("share").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("share/ostrel").c_str(), 0700), 0);
  dir.write("share/ostrel/book.bin", "");
  EXPECT_EQ(readablePath(folders, "book.bin", fs), folders.installed + "book.bin");
  dir.write("xdg/ostrel/book.bin", "");
  EXPECT_EQ(readablePath(folders, "book.bin", fs), folders.user + "book.bin");
  dir.write("bin/book.bin", "");
  EXPECT_EQ(readablePath(folders, "book.bin", fs), folders.program + "book.bin");
}

// Absolute and empty names stay as they are. Lists split at both ';' and ':', and separators and
// empty entries survive, so ";a;;" becomes ";/w/a;;".
TEST(DataPaths, RelativeNamesTakenFromAFolder) {
  EXPECT_EQ(pathFrom("/w/", "book.bin"), "/w/book.bin");
  EXPECT_EQ(pathFrom("/w/", "/b/book.bin"), "/b/book.bin");
  EXPECT_EQ(pathFrom("/w/", ""), "");
  EXPECT_EQ(pathFrom("", "book.bin"), "book.bin");
  EXPECT_EQ(pathListFrom("/w/", "a;/b:c"), "/w/a;/b:/w/c");
  EXPECT_EQ(pathListFrom("/w/", ";a;;"), ";/w/a;;");
  EXPECT_EQ(pathListFrom("/w/", "<empty>"), "<empty>");
}

}  // namespace
}  // namespace ostrel
