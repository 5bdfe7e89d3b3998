// The files the engine appends to (games file, learning file, game log)
// hold whole records only, even when the engine is killed outright in the
// middle of a stretch of writing: each kill leaves every file at a record's
// end, and afterwards every record reads back with the engine's own readers
// and with pgn-extract. A kill lands between two writes of one record only
// by chance, so a second test watches the writes themselves (under strace,
// when it is there): one record, one write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "book/learning.h"
#include "core/attacks.h"
#include "engine_install.h"
#include "records/pgn.h"

namespace ostrel::test {
namespace {

// Writing as fast as the engine can: games entered in force mode (a log
// line per move, a stored game per result), and every fourth game played
// by the engine against itself at a small depth, where learning writes too.
std::string busyInput(int games) {
  const char* line = "e4\ne5\nNf3\nNc6\nBb5\na6\nBa4\nNf6\nO-O\nBe7\nRe1\nb5\nBb3\nd6\nc3\nO-O\n";
  std::string text = "xboard\nprotover 2\n";
  for (int game = 0; game < games; ++game) {
    text += "new\nsd 2\n";
    if (game % 4 == 3) {
      for (int move = 0; move < 16; ++move) text += "go\n";
    } else {
      text += std::string("force\n") + line;
    }
    text += "result 1/2-1/2 {killed}\n";
  }
  return text + "quit\n";
}

// Starts the engine in its folder, feeds it, and kills it with SIGKILL after
// `delay`. Returns false when it had already ended.
bool runAndKill(const EngineInstall& engine, const std::string& input, std::chrono::milliseconds delay) {
  int toEngine[2];
  if (pipe(toEngine) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(toEngine[0], STDIN_FILENO);
    close(toEngine[0]);
    close(toEngine[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(engine.dir.path().c_str()) != 0) _exit(127);
    const std::string binary = engine.binary();
    execl(binary.c_str(), binary.c_str(), "-t", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toEngine[0]);
  // The engine reads far slower than this writes: a thread keeps it fed
  // until the kill breaks the pipe.
  std::thread feeder([fd = toEngine[1], &input] {
    signal(SIGPIPE, SIG_IGN);
    for (std::size_t at = 0; at < input.size();) {
      const ssize_t n = ::write(fd, input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += std::size_t(n);
    }
  });
  std::this_thread::sleep_for(delay);
  int status = 0;
  const bool running = waitpid(pid, &status, WNOHANG) == 0;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  close(toEngine[1]);
  feeder.join();
  return running;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A log line the engine writes: the header's two lines, the blank line
// before a game, a move line ("12. Nf3 ..."), the learning note.
bool logLineShape(const std::string& line) {
  if (line.empty() || line == "Ostrel version Vireo game log" || line.rfind("   move", 0) == 0) return true;
  if (line.rfind("learning position, score = ", 0) == 0) return true;
  std::size_t digits = 0;
  while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
  return digits > 0 && line.compare(digits, 2, ". ") == 0;
}

// Every move logged and nearly every engine move learned; a small table so
// that "new" costs little and writing dominates.
const char* const BusyOptions =
    "log.enabled=true\nlog.append=true\nlearning.position_learning.threshold=0\n"
    "learning.position_learning.minDepth=0\nsearch.hash_table_size=256K\n";

TEST(KilledWhileWriting, EveryFileKeepsWholeRecords) {
  initSliderTables();
  EngineInstall engine(BusyOptions);
  const std::string input = busyInput(2000);
  // Kills at scattered moments; a round that finds the engine gone proves nothing.
  const int delays[] = {180, 420, 260, 730, 310, 950, 205, 560, 390, 1200, 275, 640};
  int killedRunning = 0;
  for (int ms : delays) {
    killedRunning += runAndKill(engine, input, std::chrono::milliseconds(ms));
    const std::string games = engine.read("games.pgn"), learned = engine.read("ostrel.lrn"),
                      log = engine.read("ostrel.log");
    EXPECT_TRUE(games.empty() || endsWith(games, "\n\n")) << "games file cut after " << ms << " ms";
    EXPECT_TRUE(learned.empty() || endsWith(learned, "\n")) << "learning file cut after " << ms << " ms";
    EXPECT_TRUE(log.empty() || endsWith(log, "\n")) << "log cut after " << ms << " ms";
  }
  EXPECT_EQ(killedRunning, int(std::size(delays)));

  // The games file: whole games with a result, for our reader and for pgn-extract.
  std::istringstream games(engine.read("games.pgn"));
  int stored = 0;
  for (;;) {
    const PgnGame game = readPgnGame(games);
    if (game.tags.empty() && game.moves.empty()) break;
    ++stored;
    EXPECT_EQ(game.status, PgnGame::Complete) << "game " << stored;
    EXPECT_EQ(game.result, "1/2-1/2") << "game " << stored;
    EXPECT_FALSE(game.moves.empty()) << "game " << stored;
  }
  EXPECT_GT(stored, 0);
  const char* tool = "/usr/games/pgn-extract";
  if (::access(tool, X_OK) == 0) {
    const std::string report = engine.file("pgn-extract.log");
    ProcessSpec job(tool, {"-s", "-r", "-l" + report, engine.file("games.pgn")});
    EXPECT_EQ(runProcess(job).exitStatus, 0);
    EXPECT_EQ(engine.read("pgn-extract.log"), "");
  }

  // The learning file: every line a record, and the loader takes them all.
  int lines = 0;
  for (const std::string& line : linesOfText(engine.read("ostrel.lrn"))) {
    LearnedRecord record;
    EXPECT_TRUE(parseLearnedRecord(line, record)) << line;
    ++lines;
  }
  EXPECT_GT(lines, 0);

  // The log: only lines of the shapes the engine writes.
  for (const std::string& line : linesOfText(engine.read("ostrel.log"))) EXPECT_TRUE(logLineShape(line)) << line;
}

// One line of strace's output for a write to a file: the path, the text as
// strace escapes it, the size asked for and the size written.
struct TracedWrite {
  std::string call, path, text;
  long asked = -1, written = -1;
};

bool parseTracedWrite(const std::string& line, TracedWrite& w) {
  const std::size_t open = line.find('(');
  const std::size_t angle = line.find('<', open), close = line.find(">, ", angle);
  const std::size_t textStart = line.find('"', close), textEnd = line.rfind("\", ");
  const std::size_t result = line.rfind(") = ");
  if (open == std::string::npos || angle == std::string::npos || close == std::string::npos ||
      textStart == std::string::npos || textEnd == std::string::npos || result == std::string::npos ||
      textEnd <= textStart)
    return false;
  w.call = line.substr(line.rfind(' ', open) + 1, open - line.rfind(' ', open) - 1);
  w.path = line.substr(angle + 1, close - angle - 1);
  w.text = line.substr(textStart + 1, textEnd - textStart - 1);
  w.asked = std::atol(line.c_str() + textEnd + 3);
  w.written = std::atol(line.c_str() + result + 4);
  return true;
}

TEST(KilledWhileWriting, EachRecordGoesOutInOneWrite) {
  const char* strace = "/usr/bin/strace";
  if (::access(strace, X_OK) != 0) GTEST_SKIP() << "strace not installed";
  EngineInstall engine(BusyOptions);
  const std::string trace = engine.file("writes.trace");
  ProcessSpec job(strace,
                  // The leak checker of a sanitizer build cannot work under a tracer.
                  {"-f", "-y", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                   "trace=write,writev,pwrite64,pwritev", "-s", "1000000", "-o", trace, engine.binary(), "-t"},
                  {{busyInput(80)}});
  job.workingDirectory = engine.dir.path();
  job.timeout = std::chrono::seconds(60);
  const ProcessResult r = runProcess(job);
  if (r.exitStatus != 0 && engine.read("writes.trace").empty()) GTEST_SKIP() << "strace cannot trace here: " << r.err;
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  int counts[3] = {};
  const std::string names[3] = {"/games.pgn", "/ostrel.lrn", "/ostrel.log"};
  for (const std::string& line : linesOfText(engine.read("writes.trace"))) {
    TracedWrite w;
    if (!parseTracedWrite(line, w)) continue;
    for (int f = 0; f < 3; ++f) {
      if (!endsWith(w.path, names[f])) continue;
      ++counts[f];
      EXPECT_EQ(w.call, "write") << line;
      EXPECT_EQ(w.written, w.asked) << line;
      // strace writes a line end as the two characters \n.
      if (f == 0) {
        EXPECT_TRUE(w.text.rfind("[Event ", 0) == 0 || w.text.rfind("\\n[Event ", 0) == 0) << line;
        EXPECT_TRUE(endsWith(w.text, "\\n\\n")) << line;
      } else {
        EXPECT_TRUE(endsWith(w.text, "\\n")) << line;
      }
    }
  }
  EXPECT_GT(counts[0], 0);
  EXPECT_GT(counts[1], 0);
  EXPECT_GT(counts[2], 0);
}

}  // namespace
}  // namespace ostrel::test
