// Reading files from outside: only regular files, and never a wait on a FIFO.
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/process.h"

namespace ostrel {
namespace {

TEST(InputFile, ReadsOnlyRegularFiles) {
  test::TempDir dir;
  const std::string text(20000, 'x');  // more than one buffer
  dir.write("plain", text + "\nlast");
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
  // Links are followed: what counts is the type of the file they lead to.
  ASSERT_EQ(symlink(dir.file("plain").c_str(), dir.file("link").c_str()), 0);
  struct Case {
    const char* name;
    bool open, notRegular;
  } cases[] = {
      {"plain", true, false},  {"link", true, false},     {"fifo", false, true},
      {"folder", false, true}, {"missing", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile in(dir.file(c.name));
    EXPECT_EQ(in.isOpen(), c.open);
    EXPECT_EQ(in.notRegular(), c.notRegular);
    EXPECT_EQ(bool(in), c.open);
    std::string error;
    // The descriptor function must agree with InputFile on each case, and the caller owns and
    // closes what it returns.
    const int fd = openRegularFile(dir.file(c.name), error);
    EXPECT_EQ(fd >= 0, c.open);
    if (fd >= 0) close(fd);
    // A missing file gets the bare message, without the reason that a FIFO or folder gets.
    EXPECT_EQ(error, c.open         ? ""
                     : c.notRegular ? "failed to open " + dir.file(c.name) + ": not a regular file"
                                    : "failed to open " + dir.file(c.name));
    if (!c.open) continue;
    std::string first, second;
    EXPECT_TRUE(std::getline(in, first));
    EXPECT_TRUE(std::getline(in, second));
    EXPECT_EQ(first, text);
    EXPECT_EQ(second, "last");
    // "last" has no newline after it but is still a full read; only the third call fails.
    EXPECT_FALSE(std::getline(in, second));
  }
}

}  // namespace
}  // namespace ostrel
