/*
 * Runs the engine process from start to exit. runEngine either hands over to the bench and returns
 * its result, or prepares the process, builds one Session and lets the option file and then the
 * command line fill it. That Session is the state shared by the installers, the executor and the
 * final save. The input reader and the termination watcher feed the executor from their own
 * threads, while commands run on the calling thread until the session ends.
 */
#include "app/engine.h"

#include <unistd.h>

#include <csignal>
#include <iostream>

#include "app/executor.h"
#include "app/input.h"
#include "app/output.h"
#include "app/paths.h"
#include "core/attacks.h"
#include "core/files.h"
#include "diagnostics/bench.h"
#include "eval/evaluator.h"
#include "session/book_play.h"
#include "session/game_control.h"
#include "session/game_records.h"
#include "session/network_setup.h"
#include "session/tablebase_setup.h"
#include "xboard/play.h"

namespace ostrel {

namespace {

constexpr const char* Banner =
    "Ostrel Vireo (c) the Ostrel developers; a chess engine for UCI and Winboard front ends";

// Returns false only when the file cannot be opened, which ends the process; a file without a
// valid position costs a warning and the engine still starts.
bool readPositionFile(Session& s, const std::string& name) {
  writeLine("loading " + name);
  InputFile in(name);
  if (!in.isOpen()) {
    writeLine("file not found: " + name + (in.notRegular() ? " (not a regular file)" : ""));
    return false;
  }
  s.board.readBoard(in);
  if (!in) {
    // readBoard keeps the initial position.
    trace("# warning: invalid fen!");
    writeErrorLine("Warning: no valid FEN position in " + name + "; starting from the initial position");
    return true;
  }
  // Games from here are stored with their start.
  s.game.startFen = s.board.fen();
  return true;
}

}  // namespace

int readCommandLine(Session& s, const std::vector<std::string>& args) {
  std::size_t i = 0;
  // The first argument that is empty or lacks a dash ends the switches; it is taken as the
  // position file, and arguments after it are not looked at.
  for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
    const std::string& arg = args[i];
    char letter = arg.size() > 1 ? arg[1] : '\0';
    if (letter == 'H') {
      // Set even when the size is absent or unreadable; the size set before then stays.
      s.hashSizeFixed = true;
      if (i + 1 < args.size()) {
        if (auto size = parseHashSize(args[++i])) s.options.search.hashTableSize = *size;
      }
    } else if (letter == 'c') {
      s.coresFixed = true;
      long long cores = 0;  // a value that cannot be read counts as 0
      if (i + 1 < args.size()) cores = parseLeadingInteger(args[++i]).value_or(0);
      // Limited as a long long before the cast to int: 100 becomes 64, while a missing or
      // unreadable value stays 0 and ends the start.
      if (cores > 64) cores = 64;
      if (cores < 1) {
        writeErrorLine("-c parameter must be >=1");
        return -1;
      }
      s.options.search.ncpus = static_cast<int>(cores);
    } else if (arg == "-ics") {
      s.icsMode = true;
    } else if (letter == 't') {
      debugTrace.store(true, std::memory_order_relaxed);
    } else {
      writeErrorLine("Warning: unknown option: " + arg.substr(1));
    }
  }
  if (i < args.size() && !readPositionFile(s, args[i])) return -1;
  return 0;
}

namespace {

// `ostrel bench [DEPTH [THREADS [HASH]]]`: the bench, then the end. With
// the defaults its node count is `ostrel-tool bench`'s.
int benchCommand(const std::vector<std::string>& args) {
  BenchSettings settings;
  struct Field {
    int* value;
    int min, max;
  } fields[] = {
      {&settings.depth, 1, MaxSearchIterations}, {&settings.threads, 1, MaxThreads}, {&settings.hashMb, 1, 64000}};
  bool good = args.size() <= std::size(fields);
  for (std::size_t i = 0; good && i < args.size(); ++i) {
    const auto v = parseLeadingInteger(args[i]);
    // The text must equal the number printed back, so "08" or "8x" fails.
    good = v && std::to_string(*v) == args[i] && *v >= fields[i].min && *v <= fields[i].max;
    if (good) *fields[i].value = static_cast<int>(*v);
  }
  if (!good) {
    writeErrorLine("usage: ostrel bench [DEPTH [THREADS [HASH]]] (depth 1.." + std::to_string(MaxSearchIterations) +
                   ", threads 1.." + std::to_string(MaxThreads) + ", hash 1..64000 MiB)");
    return -1;
  }
  // The bench returns before runEngine reaches its own table set-up, so the tables are filled
  // here.
  initSliderTables();
  initEvalTables();
  return runBench(settings, std::cout) == 0 ? 0 : -1;
}

}  // namespace

int runEngine(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "bench")
    return benchCommand(std::vector<std::string>(argv + 2, argv + argc));
  keepStandardDescriptorsOpen();
  std::signal(SIGINT, SIG_IGN);
  blockTermination();
  writeLine(Banner);
  makeStreamsUnbuffered();
  initSliderTables();
  initEvalTables();
  Session s(executablePath(argc > 0 ? argv[0] : nullptr));
  loadOptionFile(s.readableFile("ostrel.rc"), s.options, std::cerr);
  s.learningPath = s.writableFile("ostrel.lrn");
  s.classifier = std::make_unique<EcoClassifier>();
  // Read after ostrel.rc, so a switch overrides the same setting from the option file.
  if (readCommandLine(s, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)) != 0) return -1;
  s.start();
  installWinboardReporter(s);
  installSearchHooks(s);
  installTablebases(s);
  installNetwork(s);
  openGameFile(s);
  installLearnedLoader(s);
  {
    // Declared first and so destroyed last: the reader and the watcher both use the executor, and
    // their destructors join their threads before it goes.
    Executor executor(s);
    InputReader input(executor, STDIN_FILENO);
    TerminationWatcher watcher(executor);
    executor.run();
    saveGame(s);
    trace("# terminating");
  }
  closeBook(s);
  return 0;
}

}  // namespace ostrel
