#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/process.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// `make install` into `stage` with PREFIX /usr.
void install(const TempDir& stage) {
  ProcessSpec install("/usr/bin/env",
                      {"DESTDIR=" + stage.path(), OSTREL_CMAKE, "--install", OSTREL_BUILD_DIR, "--prefix", "/usr"});
  ProcessResult r = runProcess(install);
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What `make install` does, into a staging folder: the programs run from
// there, and the book and the manual page are in place.
TEST(Install, StagesProgramsBookAndManualPage) {
  TempDir stage;
  install(stage);
  const std::string usr = stage.file("usr/");
  for (const char* file : {"bin/ostrel", "bin/ostrel-tool", "share/man/man6/ostrel.6"})
    EXPECT_TRUE(std::filesystem::is_regular_file(usr + file)) << file << " missing";
  // A build without the default book installs none.
  EXPECT_EQ(std::filesystem::is_regular_file(usr + "share/ostrel/book.bin"),
            std::filesystem::is_regular_file(OSTREL_BOOK_FILE));

  ProcessResult engine = runProcess(ProcessSpec(usr + "bin/ostrel", {}, {{"uci\nquit\n"}}));
  EXPECT_EQ(engine.exitStatus, 0);
  EXPECT_NE(engine.out.find("\nuciok\n"), std::string::npos) << engine.out;
  EXPECT_EQ(runProcess(ProcessSpec(usr + "bin/ostrel-tool", {"help"})).exitStatus, 0);
}

// Installed where the user cannot write, the engine reads its option file
// from the user's data folder and writes its log and games there; the
// executable's folder and the working folder stay as they were. Root
// writes anywhere, so there the folders are mounted read-only in a mount
// namespace of the engine's own.
TEST(Install, ReadOnlyInstallWritesUnderTheUserDataFolder) {
  TempDir stage, data, work;
  install(stage);
  const std::string bin = stage.file("usr/bin");
  const std::string user = data.file("ostrel");
  ASSERT_TRUE(fs::create_directory(user));
  std::ofstream(user + "/ostrel.rc") << "log.enabled=true\n";
  const std::string game = "xboard\nprotover 2\nnew\nforce\ne4\ne5\nresult 1-0 {White wins}\nquit\n";
  ProcessSpec engine("/usr/bin/env", {"XDG_DATA_HOME=" + data.path()}, {{game}});
  engine.workingDirectory = work.path();
  if (::geteuid() == 0) {
    const std::string mounts = "mount --bind -o ro " + bin + " " + bin + " && mount --bind -o ro " + work.path() +
                               " " + work.path() + " && exec \"$0\"";
    engine.args.insert(engine.args.end(), {"unshare", "-m", "sh", "-c", mounts, bin + "/ostrel"});
    if (runProcess(ProcessSpec("/usr/bin/unshare", {"-m", "true"})).exitStatus != 0)
      GTEST_SKIP() << "running as root without mount namespaces: no read-only folder to run from";
  } else {
    fs::permissions(bin, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::permissions(work.path(), fs::perms::owner_write, fs::perm_options::remove);
    engine.args.push_back(bin + "/ostrel");
  }
  const ProcessResult r = runProcess(engine);
  fs::permissions(bin, fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(work.path(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(contentOf(user + "/games.pgn").find("1. e4 e5 1-0"), std::string::npos) << r.out << r.err;
  EXPECT_NE(contentOf(user + "/ostrel.log").find("e5"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(fs::is_empty(work.path()));
  for (const auto& entry : fs::directory_iterator(bin))
    EXPECT_TRUE(entry.path().filename() == "ostrel" || entry.path().filename() == "ostrel-tool") << entry.path();
}

}  // namespace
}  // namespace ostrel::test
