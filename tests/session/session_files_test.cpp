#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/process.h"
#include "core/data_paths.h"
#include "session/option_table.h"
#include "session/session.h"

namespace ostrel {
namespace {

// The option file's names and the default names belong beside the
// executable; absolute names stay; without a program path the working
// directory is meant.
TEST(SessionFiles, NamesFromTheExecutablesFolder) {
  test::TempDir dir;
  const Session installed(dir.file("ostrel"));
  EXPECT_EQ(installed.readableFile("missing.rc"), dir.file("missing.rc"));
  EXPECT_EQ(installed.writableFile("games.pgn"), dir.file("games.pgn"));
  EXPECT_EQ(installed.writableFile("logs/x.log"), dir.file("logs/x.log"));
  EXPECT_EQ(installed.readableFile("/etc/ostrel.rc"), "/etc/ostrel.rc");
  EXPECT_EQ(installed.writableFile("/var/games.pgn"), "/var/games.pgn");
  EXPECT_EQ(installed.programFolder(), dir.path() + "/");
  EXPECT_EQ(Session("/ostrel").readableFile("syzygy-missing"), "/syzygy-missing");
  const Session bare;
  EXPECT_EQ(bare.readableFile("book.bin", true), "book.bin");
  EXPECT_EQ(bare.writableFile("games.pgn"), "games.pgn");
}

// Paths a front end sets are taken from the working directory, and the
// value an option already has changes nothing (a front end sending every
// option back keeps a relative default where it was).
TEST(SessionFiles, FrontEndPathsFromTheWorkingDirectory) {
  const std::string here = workingFolder();
  ASSERT_FALSE(here.empty());
  Session s;
  auto set = [&](const char* name, const std::string& value) {
    const OptionEntry* e = findUciOption(name);
    ASSERT_NE(e, nullptr) << name;
    e->setUci(s, *e, value);
  };
  set("BookFile", DefaultBookName);
  EXPECT_EQ(s.options.book.bookFile, DefaultBookName);
  set("BookFile", "books/mine.bin");
  EXPECT_EQ(s.options.book.bookFile, here + "books/mine.bin");
  set("BookFile", "/opt/b.bin");
  EXPECT_EQ(s.options.book.bookFile, "/opt/b.bin");
  set("BookFile", "");
  EXPECT_EQ(s.options.book.bookFile, DefaultBookName);

  set("SyzygyPath", "syzygy");
  EXPECT_EQ(s.options.search.syzygyPath, "syzygy");
  set("SyzygyPath", "tb/345;/abs/6::x");
  EXPECT_EQ(s.options.search.syzygyPath, here + "tb/345;/abs/6::" + here + "x");
  set("EvalFile", "nets/missing.nnue");
  EXPECT_EQ(s.options.search.evalFile, here + "nets/missing.nnue");
  set("EvalFile", "<empty>");
  EXPECT_EQ(s.options.search.evalFile, "<empty>");
  set("SyzygyTbPath", "y");  // the same setting under its other name
  EXPECT_EQ(s.options.search.syzygyPath, here + "y");
  EXPECT_EQ(s.options.search.useTablebases, 1);
}

TEST(SessionFiles, UciOpponentText) {
  struct Case {
    const char* text;
    bool ok;
    const char* title;
    int rating;
    bool computer;
    const char* name;
  } cases[] = {
      {"GM 2800 human Garry Kasparov", true, "GM", 2800, false, "Garry Kasparov"},
      {"none none computer Shredder ", true, "", 0, true, "Shredder"},
      {"  IM   2450 human  A  B", true, "IM", 2450, false, "A  B"},
      {"none 2000 robot X", false, "", 0, false, ""},
      {"none x200 human X", false, "", 0, false, ""},
      {"none none human", false, "", 0, false, ""},
      {"", false, "", 0, false, ""},
  };
  for (const Case& c : cases) {
    UciOpponent o;
    ASSERT_EQ(parseUciOpponent(c.text, o), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(o.title, c.title) << c.text;
    EXPECT_EQ(o.rating, c.rating) << c.text;
    EXPECT_EQ(o.computer, c.computer) << c.text;
    EXPECT_EQ(o.name, c.name) << c.text;
  }
}

}  // namespace
}  // namespace ostrel
