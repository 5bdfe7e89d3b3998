// Lines of both protocols, as a front end sends them, through the command
// executor of a fresh session: searches, pondering, analysis and the board
// editor interleaved with whatever else arrives. The session must end at
// the input's end (as it does when a front end closes the pipe) without a
// hang, a sanitizer report or a second "bestmove" for one "go".
//
// Kept fast and contained: every search stops at a shallow depth, the
// table is small, the hash size and core count are fixed as by -H and -c,
// and perft stays shallow. The session's own files belong in a temporary
// folder, wiped per input, with the log, the games file and learning off.
// Lines naming a path are dropped (a FEN's slashes are allowed where a FEN
// is expected), and so is "test", whose output file would land in the
// working folder; the EPD target covers the runner.
#include "app/executor.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>

#include "app/input.h"
#include "core/attacks.h"
#include "core/lines.h"
#include "eval/evaluator.h"
#include "fuzz_support.h"
#include "session/game_control.h"
#include "xboard/play.h"

using namespace ostrel;
using ostrel::fuzz::check;

namespace {

std::filesystem::path& folder() {
  static std::filesystem::path path;
  return path;
}

void removeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder(), ignored);
}

std::string firstWord(const std::string& line) { return line.substr(0, line.find(' ')); }

bool admitted(const std::string& line) {
  const std::string word = firstWord(line);
  if (word == "test") return false;
  if (word == "perft") {
    std::istringstream in(line.substr(word.size()));
    int depth = 0;
    return !(in >> depth) || depth <= 3;
  }
  if (line.find_first_of("/\\") == std::string::npos) return true;
  return word == "position" || word == "setboard";
}

struct Output {
  std::mutex lock;
  int bestmoves = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  initSliderTables();
  initEvalTables();
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-fuzz-executor-XXXXXX";
  if (!mkdtemp(name.data())) {
    std::perror("temporary folder");
    std::abort();
  }
  folder() = name;
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder())) std::filesystem::remove_all(entry);

  Output output;
  setLineSink(
      [](void* context, std::string_view line, bool error) {
        auto& out = *static_cast<Output*>(context);
        std::lock_guard<std::mutex> guard(out.lock);
        if (!error && line.substr(0, 9) == "bestmove ") ++out.bestmoves;
      },
      &output);
  int goLines = 0;
  {
    Session session((folder() / "ostrel").string());
    session.options.search.hashTableSize = 256 << 10;
    session.options.search.ncpus = 1;
    session.options.search.useTablebases = 0;
    session.options.log.enabled = false;
    session.options.log.storeGames = false;
    session.options.learning.positionLearning = false;
    session.hashSizeFixed = true;
    session.coresFixed = true;
    session.searchDepthCap = 2;
    session.start();
    installWinboardReporter(session);
    installSearchHooks(session);

    Executor executor(session);
    LineSplitter lines;
    int count = 0;
    lines.feed(ostrel::fuzz::textOf(data, size), [&](const std::string& line) {
      if (++count > 64 || !admitted(line)) return;
      if (firstWord(line) == "go") ++goLines;
      executor.submit(line);
    });
    const std::string last = lines.takeUnfinished();
    if (!last.empty() && count < 64 && admitted(last)) {
      if (firstWord(last) == "go") ++goLines;
      executor.submit(last);
    }
    executor.endOfInput();
    executor.run();
  }
  setLineSink(nullptr, nullptr);
  check(output.bestmoves <= goLines, "more \"bestmove\" lines than \"go\" lines");
  return 0;
}
