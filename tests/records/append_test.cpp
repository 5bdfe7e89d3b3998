// Records appended to the games file, the learning file and the log either
// arrive whole or not at all.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "book/learning.h"
#include "common/process.h"
#include "records/games_file.h"
#include "records/log.h"

namespace ostrel {
namespace {

// The process may write no file beyond `bytes` while it lives: a longer
// write is cut short, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// Each writer opens its file as its owner does and hands back the append.
using Append = std::function<bool(const std::string& record)>;
struct Writer {
  const char* file;
  Append (*open)(const std::string& path);
  const char* warning;  // on standard error, once, for the failed writes
};

TEST(WholeRecords, AShortWriteLeavesTheFileAsItWas) {
  const Writer writers[] = {
      {"games.pgn",
       [](const std::string& path) -> Append {
         auto games = std::make_shared<GamesFile>();
         std::ostringstream err;
         EXPECT_TRUE(games->open(path, err));
         return [games](const std::string& record) { return games->append(record); };
       },
       "Warning: cannot write game file. The game was not saved.\n"},
      {"ostrel.lrn",
       [](const std::string& path) -> Append {
         return [path](const std::string& record) { return appendLearnedLine(path, record); };
       },
       ""},
      {"ostrel.log",
       [](const std::string& path) -> Append {
         std::ostringstream err;
         auto log = std::make_shared<Log>(true, true, path, err);
         EXPECT_TRUE(log->enabled());
         return [log](const std::string& record) {
           log->writeLine(record.substr(0, record.size() - 1));
           return true;
         };
       },
       "Warning: cannot write log file. Log lines were lost.\n"},
  };
  const std::string earlier = "an earlier record\n";
  const std::string record = std::string(300, 'r') + "\n";
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.file);
    test::TempDir dir;
    const std::string path = dir.file(w.file);
    dir.write(w.file, earlier);
    const Append append = w.open(path);
    testing::internal::CaptureStderr();
    {
      FileSizeLimit full(earlier.size() + 100);
      append(record);
      append(record);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), w.warning);
    EXPECT_EQ(dir.read(w.file), earlier) << "no part of the record stays";
    // With room again the record arrives whole.
    EXPECT_TRUE(append(record));
    EXPECT_EQ(dir.read(w.file), earlier + record);
  }
}

}  // namespace
}  // namespace ostrel
