// bench-eval: evaluations per second over a fixed set of varied positions,
// with warm caches and with the caches cleared before every call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/attacks.h"
#include "core/board.h"
#include "eval/evaluator.h"
#include "support/sample_positions.h"
#include "tool.h"

namespace ostrel::tool {
namespace {

using Clock = std::chrono::steady_clock;

// The four FEN fields of every EPD line, or of every "epd" line of a perft
// suite, in a reference data file.
void addReferenceFens(const std::filesystem::path& file, bool perftSuite, std::vector<std::string>& fens) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first, field, fen;
    if (perftSuite) {
      if (!(words >> first) || first != "epd") continue;
    }
    for (int i = 0; i < 4 && words >> field; ++i) fen += (i ? " " : "") + field;
    if (!fen.empty() && fen[0] != '#') fens.push_back(fen);
  }
}

int benchEvalMain(const std::vector<std::string>& args) {
  int passes = 20;
  std::filesystem::path data = "../shared/data";
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--passes") passes = std::max(1, std::atoi(args[i + 1].c_str()));
    if (args[i] == "--data") data = args[i + 1];
  }
  initSliderTables();
  initEvalTables();

  std::vector<std::string> fens = randomGamePositions(0xBE7C4, 40, 200);
  const size_t generated = fens.size();
  std::error_code ec;
  if (std::filesystem::is_directory(data, ec)) {
    for (const char* f : {"epd/wac.epd", "epd/bratko-kopec.epd", "epd/syzygy-endgame.epd"})
      addReferenceFens(data / f, false, fens);
    addReferenceFens(data / "perft/random.perft", true, fens);
  }
  std::vector<Board> boards;
  boards.reserve(fens.size());
  for (const std::string& fen : fens) {
    Board b;
    if (b.setFromFen(fen) && evaluable(b)) boards.push_back(b);
  }
  std::printf("positions: %zu (%zu from random games, %zu from %s)\n", boards.size(), generated,
              boards.size() - std::min(boards.size(), generated),
              boards.size() > generated ? data.string().c_str() : "no reference data");

  Evaluator evaluator;
  long long checksum = 0;
  for (const Board& b : boards) checksum += evaluator.evaluate(b);  // fills the caches

  // Small blocks evaluated repeatedly keep the boards in the processor's
  // caches, as the one board of a search is; a sweep over the whole set
  // would mostly time memory loads of boards.
  constexpr size_t Block = 32;
  const auto start = Clock::now();
  for (size_t first = 0; first < boards.size(); first += Block) {
    const size_t last = std::min(boards.size(), first + Block);
    for (int p = 0; p < passes; ++p)
      for (size_t i = first; i < last; ++i) checksum += evaluator.evaluate(boards[i]);
  }
  const double warmSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double warmCalls = double(passes) * double(boards.size());

  // Clearing is not timed: it writes megabytes and would swamp the figure.
  Clock::duration cold{};
  const int coldPasses = std::max(1, passes / 10);
  for (int p = 0; p < coldPasses; ++p)
    for (const Board& b : boards) {
      evaluator.clearCaches();
      const auto t = Clock::now();
      checksum += evaluator.evaluate(b);
      cold += Clock::now() - t;
    }
  const double coldSeconds = std::chrono::duration<double>(cold).count();
  const double coldCalls = double(coldPasses) * double(boards.size());

  std::printf("warm caches: %.0f evaluations/s (%.1f ns each, %d passes)\n", warmCalls / warmSeconds,
              1e9 * warmSeconds / warmCalls, passes);
  std::printf("cold caches: %.0f evaluations/s (%.1f ns each, caches cleared before every call)\n",
              coldCalls / coldSeconds, 1e9 * coldSeconds / coldCalls);
  std::printf("checksum %lld\n", checksum);
  return 0;
}

ToolCommand benchEvalCommand("bench-eval", "[--passes N] [--data DIR]: evaluation speed, warm and cold caches",
                             benchEvalMain);

}  // namespace
}  // namespace ostrel::tool
