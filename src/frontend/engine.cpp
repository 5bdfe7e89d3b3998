#include "frontend/engine.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "core/attacks.h"
#include "eval/evaluator.h"
#include "frontend/commands.h"
#include "frontend/game.h"
#include "frontend/gamecontrol.h"
#include "frontend/input.h"
#include "frontend/options.h"
#include "frontend/output.h"
#include "frontend/paths.h"
#include "frontend/state.h"

namespace ostrel {

namespace {

constexpr const char* Banner =
    "Ostrel Vireo (c) the Ostrel developers; a chess engine for UCI and Winboard front ends";

std::string gameFilePath;
std::unique_ptr<std::ofstream> gameFileStream;

// Runs at process exit, also after an early exit from start-up. The book
// file and the game log are closed here once they exist.
void exitHandler() { gameMoves.clear(); }

bool readPositionFile(const std::string& name) {
  writeLine("loading " + name);
  std::ifstream in(name);
  if (!in) {
    writeLine("file not found: " + name);
    return false;
  }
  gameBoard().readBoard(in);
  if (!in) writeErrorLine("Warning: no valid FEN position in " + name + "; starting from the initial position");
  return true;
}

void openGameFile() {
  lastMoveText.clear();
  if (!options.log.storeGames) return;
  gameFilePath = options.log.gamePathname.empty() ? programRelativePath("games.pgn") : options.log.gamePathname;
  auto stream = std::make_unique<std::ofstream>(gameFilePath, std::ios::app);
  if (*stream)
    gameFileStream = std::move(stream);
  else
    writeErrorLine("Warning: cannot open game file. Games will not be saved.");
}

void mainLoop() {
  while (!quitRequested.load(std::memory_order_relaxed)) {
    inputEvent().wait();
    std::string line;
    while (!pendingEmpty()) {
      if (quitRequested.load(std::memory_order_relaxed)) break;
      if (!takePending(line)) break;
      trace("# calling do_command(main):" + line);
      if (!do_command(line, gameBoard())) {
        trace("#terminating .. ");
        quitRequested.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }
}

void shutdown() {
  // The current game is stored here once game records exist.
  trace("# terminating");
  // Then the search controller (its threads end) and the classifier go.
  // The input thread is not waited for: it may be blocked in a read.
  gameFileStream.reset();
}

}  // namespace

int readCommandLine(const std::vector<std::string>& args) {
  std::size_t i = 0;
  for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
    const std::string& arg = args[i];
    char letter = arg.size() > 1 ? arg[1] : '\0';
    if (letter == 'H') {
      hashSizeFixed = true;
      if (i + 1 < args.size()) {
        if (auto size = parseHashSize(args[++i])) options.search.hashTableSize = *size;
      }
    } else if (letter == 'c') {
      coresFixed = true;
      long long cores = 0;  // a value that cannot be read counts as 0
      if (i + 1 < args.size()) cores = parseLeadingInteger(args[++i]).value_or(0);
      if (cores > 64) cores = 64;
      if (cores < 1) {
        writeErrorLine("-c parameter must be >=1");
        return -1;
      }
      options.search.ncpus = static_cast<int>(cores);
    } else if (arg == "-ics") {
      icsMode = true;
    } else if (letter == 't') {
      debugTrace.store(true, std::memory_order_relaxed);
    } else {
      writeErrorLine("Warning: unknown option: " + arg.substr(1));
    }
  }
  if (i < args.size() && !readPositionFile(args[i])) return -1;
  return 0;
}

int runEngine(int argc, char** argv) {
  keepStandardDescriptorsOpen();
  std::signal(SIGINT, SIG_IGN);
  writeLine(Banner);
  makeStreamsUnbuffered();
  setProgramPath(argc > 0 ? argv[0] : nullptr);
  loadOptionFile(programRelativePath("ostrel.rc"));
  initSliderTables();
  initEvalTables();
  createGameLog();
  gameMoves.clear();
  std::atexit(exitHandler);
  quitRequested.store(0, std::memory_order_relaxed);
  // The opening classifier is built here.
  createGameBoard();
  // Before the input thread starts: the flags the command line sets are
  // plain process-wide state the thread reads.
  if (readCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)) != 0) return -1;
  startInputThread();
  openGameFile();
  createSearchController();
  mainLoop();
  shutdown();
  return 0;
}

}  // namespace ostrel
