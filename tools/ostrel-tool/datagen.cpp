// ostrel-tool datagen: self-play games written as training positions.
// Workers take game numbers in turn; finished games are written in game
// order, so the file depends on the seed and the game range only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/attacks.h"
#include "eval/evaluator.h"
#include "eval_choice.h"
#include "tablebases/syzygy.h"
#include "tool.h"
#include "training/datafile.h"
#include "training/selfplay.h"

namespace ostrel::tool {
namespace {

using namespace ostrel::training;

constexpr const char* Usage =
    "usage: ostrel-tool datagen --out FILE [--games N | --positions N] [--first-game N] [--threads N]\n"
    "         [--nodes N] [--seed N] [--openings PGN] [--random-plies N] [--hash MB] [--syzygy DIRS]\n"
    "         [--progress SECONDS] [--eval hand|net] [--evalfile FILE]\n";

// The handler does nothing but set this atomic flag, as little else may be done in a signal
// handler. The workers and the writing loop poll it.
std::atomic<bool> interrupted{false};
extern "C" void onSignal(int) { interrupted.store(true); }

// Reads the number after flag i and leaves i on it, so the caller's ++i goes on to the next flag.
// The whole text must be a number within lo..hi. A leading minus is refused by hand because
// strtoull would accept it and wrap: -1 would become 2^64-1.
bool readNumber(const std::vector<std::string>& args, std::size_t& i, std::uint64_t& out, std::uint64_t lo,
                std::uint64_t hi) {
  if (i + 1 >= args.size()) return false;
  const std::string& text = args[++i];
  char* end = nullptr;
  out = std::strtoull(text.c_str(), &end, 10);
  return !text.empty() && text[0] != '-' && *end == 0 && out >= lo && out <= hi;
}

// Totals of the games taken in order by the writing loop, not of all games played. Only the main
// thread touches them, so they need no lock.
struct Tally {
  std::uint64_t games = 0, positions = 0, nodes = 0, plies = 0;
  std::uint64_t results[3] = {0, 0, 0};
  std::uint64_t ends[int(GameEnd::Count)] = {};
};

// Prints rates and shares on standard error. 5000 positions in 1800 seconds are 0.5 hours and so
// 10000/h; 3000000 nodes in 60 seconds are 50 knps. With no games the divisor is 1, so the shares
// come out as 0 instead of dividing by zero.
void printTally(const Tally& t, double seconds, std::uint64_t nextGame, bool final) {
  const double hours = seconds / 3600;
  const double games = double(t.games ? t.games : 1);
  std::fprintf(stderr,
               "%s games %llu positions %llu (%.0f/h) next game %llu | W %.1f%% D %.1f%% L %.1f%% | %.0f plies/game "
               "%.0f knps\n",
               final ? "done:" : "datagen:", (unsigned long long)t.games, (unsigned long long)t.positions,
               hours > 0 ? t.positions / hours : 0.0, (unsigned long long)nextGame,
               100.0 * t.results[WhiteWins] / games, 100.0 * t.results[Drawn] / games,
               100.0 * t.results[BlackWins] / games, t.plies / games, seconds > 0 ? t.nodes / seconds / 1000 : 0.0);
  if (final) {
    std::fprintf(stderr, "ends:");
    for (int i = 0; i < int(GameEnd::Count); ++i)
      if (t.ends[i]) std::fprintf(stderr, " %s %llu", gameEndName(GameEnd(i)), (unsigned long long)t.ends[i]);
    std::fprintf(stderr, "\n");
  }
}

int datagenMain(const std::vector<std::string>& args) {
  SelfPlaySettings settings;
  std::string out, openingsPath, syzygy;
  std::uint64_t games = 0, positions = 0, firstGame = 0, threads = 1, value = 0, progress = 60;
  EvalChoice eval;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool ok = true, bad = false;
    // The flag reader also returns true for a flag with a bad value, so the verdict has to come
    // from bad.
    if (readEvalFlag(args, i, eval, bad))
      ok = !bad;
    else if (a == "--out" && i + 1 < args.size())
      out = args[++i];
    else if (a == "--openings" && i + 1 < args.size())
      openingsPath = args[++i];
    else if (a == "--syzygy" && i + 1 < args.size())
      syzygy = args[++i];
    else if (a == "--games")
      ok = readNumber(args, i, games, 1, 1ULL << 40);
    else if (a == "--positions")
      ok = readNumber(args, i, positions, 1, 1ULL << 40);
    else if (a == "--first-game")
      ok = readNumber(args, i, firstGame, 0, 1ULL << 40);
    else if (a == "--threads")
      ok = readNumber(args, i, threads, 1, 256);
    else if (a == "--nodes")
      ok = readNumber(args, i, settings.nodes, 100, 100000000);
    else if (a == "--seed")
      ok = readNumber(args, i, settings.seed, 0, ~0ULL);
    else if (a == "--random-plies" && (ok = readNumber(args, i, value, 0, 40)))
      settings.randomPlies = int(value);
    else if (a == "--hash" && (ok = readNumber(args, i, value, 1, 4096)))
      settings.hashMb = int(value);
    else if (a == "--progress")
      ok = readNumber(args, i, progress, 1, 86400);
    else
      ok = false;
    // A refused value for --random-plies or --hash makes its condition false and runs on to the
    // last else, so it ends here too.
    if (!ok) {
      std::fputs(Usage, stderr);
      return 2;
    }
  }
  // One limit is enough. With both given, whichever is reached first ends the run.
  if (out.empty() || (games == 0 && positions == 0)) {
    std::fputs(Usage, stderr);
    return 2;
  }
  initSliderTables();
  initEvalTables();
  SearchOptions searchOptions;
  if (!resolveEvalChoice(eval, "datagen", searchOptions, settings.network)) return 1;
  // Taken from the resolved options and not from the flags, since the default falls back to the
  // hand-written evaluation when there is no built-in network.
  settings.useNnue = searchOptions.useNnue != 0;
  std::fprintf(stderr, "datagen: evaluation %s\n",
               !settings.useNnue   ? "hand-written"
               : eval.file.empty() ? "built-in network"
                                   : eval.file.c_str());
  Openings openings;
  std::string error;
  if (!openingsPath.empty()) {
    if (!loadOpenings(openingsPath, openings, error)) {
      std::fprintf(stderr, "datagen: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "datagen: %zu opening lines from %s\n", openings.size(), openingsPath.c_str());
  }
  if (!syzygy.empty()) {
    const TablebaseSetup setup = initTablebases(syzygy, ".");
    // Asking for tablebases and finding none is an error, so that a wrong path does not quietly
    // give games played without them.
    if (setup.largest == 0) {
      std::fprintf(stderr, "datagen: no Syzygy tables in %s\n", syzygy.c_str());
      return 1;
    }
    std::fprintf(stderr, "datagen: %s\n", setup.message.c_str());
    settings.tablebases = true;
  }
  DataWriter writer;
  // Opened before any worker starts, so a file that cannot be opened costs no playing time.
  if (!writer.open(out, DataHeader{std::uint32_t(settings.nodes), settings.seed}, error)) {
    std::fprintf(stderr, "datagen: %s\n", error.c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);

  const SelfPlayer player(settings, openings.size() ? &openings : nullptr);
  // The end is exclusive: --first-game 100 --games 50 plays 100 to 149. Without --games the range
  // is practically endless and the position target stops the run.
  const std::uint64_t endGame = games ? firstGame + games : ~0ULL;
  // fetch_add gives each game number to exactly one worker.
  std::atomic<std::uint64_t> nextIndex{firstGame};
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable ready;
  // Finished games waiting for their turn, guarded by lock. If 5 and 6 finish while 4 is still
  // being played, they stay here until 4 has been written.
  std::map<std::uint64_t, PlayedGame> done;
  std::vector<std::thread> workers;
  for (std::uint64_t w = 0; w < threads; ++w)
    workers.emplace_back([&] {
      // The flags are looked at between games only, so a worker finishes the game it is playing
      // before it leaves.
      while (!stop.load() && !interrupted.load()) {
        const std::uint64_t index = nextIndex.fetch_add(1);
        if (index >= endGame) break;
        PlayedGame game = player.play(index);
        // The game is played without the lock, which is held only to hand over the result.
        std::lock_guard<std::mutex> guard(lock);
        done.emplace(index, std::move(game));
        ready.notify_one();
      }
    });

  // Writes finished games in order until the range or the position target
  // is reached, or a signal asks to stop (games still playing are dropped).
  const auto started = std::chrono::steady_clock::now();
  auto lastReport = started;
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  Tally tally;
  std::uint64_t written = firstGame;
  bool failed = false;
  while (written < endGame && !failed) {
    std::unique_lock<std::mutex> guard(lock);
    // The handler cannot notify the condition variable, so the timeout is what lets a signal or a
    // due progress report be noticed while a long game holds up the order.
    ready.wait_for(guard, std::chrono::milliseconds(500), [&] { return done.count(written) > 0; });
    if (interrupted.load()) break;
    while (done.count(written)) {
      PlayedGame game = std::move(done[written]);
      done.erase(written);
      // Writing happens without the lock, so workers can hand over games meanwhile. The game has
      // already been moved out of the map, and only this thread removes entries.
      guard.unlock();
      // A game that yielded no positions writes nothing but still uses up its number, or the loop
      // would wait for it forever.
      if (!game.positions.empty() && !writer.write(game.positions.data(), game.positions.size(), error)) {
        std::fprintf(stderr, "datagen: %s: %s\n", out.c_str(), error.c_str());
        failed = true;
      }
      ++written;
      ++tally.games;
      tally.positions += game.positions.size();
      tally.nodes += game.nodes;
      tally.plies += std::uint64_t(game.plies);
      ++tally.results[game.result];
      ++tally.ends[int(game.end)];
      // The lock is taken again before the map is looked at and before either way out of the inner
      // loop.
      guard.lock();
      // The target is tested after whole games, so it can be passed: with a target of 1000, a game
      // of 45 positions added to 980 ends the run at 1025.
      if (failed || (positions && tally.positions >= positions)) break;
    }
    // The break above leaves only the inner loop, so the same test is needed again for the outer
    // one.
    if (failed || (positions && tally.positions >= positions)) break;
    guard.unlock();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastReport >= std::chrono::seconds(progress)) {
      lastReport = now;
      printTally(tally, elapsed(), written, false);
    }
  }
  // The loop's guard is released by now, so a worker with a finished game can still take the lock,
  // store it and see stop. Those games are not written.
  stop.store(true);
  for (std::thread& t : workers) t.join();
  // A failure to close counts like a failed write, as the file may then be incomplete.
  if (!writer.close(error)) {
    std::fprintf(stderr, "datagen: %s: %s\n", out.c_str(), error.c_str());
    failed = true;
  }
  printTally(tally, elapsed(), written, true);
  if (interrupted.load()) {
    // A distinct status, so that scripts do not take the file for a finished range.
    std::fprintf(stderr, "datagen: interrupted; games %llu.. were not written (resume with --first-game %llu)\n",
                 (unsigned long long)written, (unsigned long long)written);
    return 3;
  }
  return failed ? 1 : 0;
}

ToolCommand command("datagen",
                    "--out FILE --games N|--positions N [--threads N] [--nodes N] [--seed N] [--openings PGN] "
                    "[--syzygy DIRS] [--eval hand|net] [--evalfile FILE]: self-play training positions",
                    datagenMain);

}  // namespace
}  // namespace ostrel::tool
