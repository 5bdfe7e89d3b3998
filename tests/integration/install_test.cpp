#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/process.h"

namespace ostrel::test {
namespace {

// What `make install` does, into a staging folder: the programs run from
// there, and the book and the manual page are in place.
TEST(Install, StagesProgramsBookAndManualPage) {
  TempDir stage;
  ProcessSpec install("/usr/bin/env",
                      {"DESTDIR=" + stage.path(), OSTREL_CMAKE, "--install", OSTREL_BUILD_DIR, "--prefix", "/usr"});
  ProcessResult r = runProcess(install);
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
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

}  // namespace
}  // namespace ostrel::test
