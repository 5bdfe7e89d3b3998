// The engine as a front end sees it: a child process talking over pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "common/process.h"

namespace ostrel::test {
namespace {

using namespace std::chrono_literals;

const char* const FirstHelpLine = "analyze:         enter Winboard analyze mode\n";

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

ProcessResult runEngine(std::vector<std::string> args, std::vector<InputPiece> input) {
  return runProcess(ProcessSpec(OSTREL_BINARY, std::move(args), std::move(input)));
}

TEST(EngineProcess, BannerThenQuitOrEnd) {
  for (const char* command : {"quit\n", "end\n"}) {
    ProcessResult r = runEngine({}, {{command}});
    EXPECT_EQ(r.exitStatus, 0) << command;
    EXPECT_EQ(r.out.rfind("Ostrel Vireo ", 0), 0u) << r.out;
    EXPECT_EQ(count(r.out, "\n"), 1) << "only the banner: " << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// Front ends may send an interrupt; it must not end the engine. The signal
// waits for the banner, which follows the engine's signal set-up: a fixed
// delay lost the race on a loaded machine under the sanitizers.
TEST(EngineProcess, InterruptSignalIgnored) {
  Dialogue engine(OSTREL_BINARY);
  EXPECT_NE(engine.expect("Ostrel Vireo"), "");
  engine.signal(SIGINT);
  engine.send("help\nquit\n");
  ProcessResult r = engine.finish();
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(count(r.out, FirstHelpLine), 1);
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  int exitStatus;
  std::string out;  // expected part of standard output
  std::string err;  // standard error, exactly
};

TEST(EngineProcess, CommandLine) {
  const CommandLineCase cases[] = {
      {"ThreadsBelowOne", {"-c", "0"}, 255, "Ostrel Vireo", "-c parameter must be >=1\n"},
      {"ThreadsNotANumber", {"-c", "many"}, 255, "Ostrel Vireo", "-c parameter must be >=1\n"},
      {"ThreadsValueMissing", {"-c"}, 255, "Ostrel Vireo", "-c parameter must be >=1\n"},
      {"ThreadsCapped", {"-c", "100"}, 0, "Ostrel Vireo", ""},
      {"UnknownSwitchWarnsAndGoesOn", {"-x", "-c", "2"}, 0, "Ostrel Vireo", "Warning: unknown option: x\n"},
      {"IcsMustBeExact", {"-icsx", "-ics"}, 0, "Ostrel Vireo", "Warning: unknown option: icsx\n"},
      {"HashSizes", {"-H", "256M", "-Hx", "64k", "-H", "lots"}, 0, "Ostrel Vireo", ""},
      {"TraceSwitch", {"-trace"}, 0, "# do_command: quit\n", ""},
      {"MissingPositionFile",
       {"-c", "2", "no-such.fen", "ignored"},
       255,
       "loading no-such.fen\nfile not found: no-such.fen\n",
       ""},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Standard input stays open: an early exit must not wait for commands.
    ProcessSpec job(OSTREL_BINARY, c.args, {{"quit\n", 200ms}});
    job.closeInput = false;
    job.timeout = 10s;
    ProcessResult r = runProcess(job);
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(EngineProcess, InputInPiecesAndMixedLineEnds) {
  ProcessResult r =
      runEngine({}, {{"he"}, {"lp\r", 50ms}, {"\nhelp\n\rhe", 50ms}, {"lp\r\rhelp", 50ms}, {"\n\nquit\r\n", 50ms}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(count(r.out, FirstHelpLine), 4) << r.out;
}

TEST(EngineProcess, SurvivesLongLinesAndBinaryBytes) {
  std::string junk(1 << 20, 'x');
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  ProcessResult r = runEngine({}, {{junk}, {junk + "\n"}, {binary + "\n" + binary}, {"\nhelp\nquit\n"}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(count(r.out, FirstHelpLine), 1);
}

// 100 MB without a line feed: the engine drops the line with one warning,
// keeps its memory small, and still obeys the "quit" on the next line.
TEST(EngineProcess, HundredMegabyteLineIsDropped) {
  // The input is made inside the shell: the peak resident size of a forked
  // child counts what it shared with a parent holding the 100 MB itself.
  ProcessSpec job("/bin/sh", {"-c", "{ head -c 100000000 /dev/zero | tr '\\0' x; printf '\\nquit\\n'; } | \"$0\"",
                              OSTREL_BINARY});
  job.timeout = 120s;
  ProcessResult r = runProcess(job);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(count(r.err, "longer than"), 1) << r.err.substr(0, 200);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // shadow memory inflates the figure
  EXPECT_LT(r.maxResidentKiB, 64 * 1024);
#endif
  std::printf("peak resident size: %ld KiB\n", r.maxResidentKiB);
}

// Lines keep arriving while the main thread executes earlier ones; none may
// be lost or run twice. Under ThreadSanitizer this also checks the two
// threads of the real engine.
TEST(EngineProcess, ConcurrentInputWhileExecuting) {
  std::vector<InputPiece> input;
  std::string burst;
  for (int i = 0; i < 20; ++i) burst += "help\n";
  for (int i = 0; i < 50; ++i) input.push_back({burst, std::chrono::milliseconds(i % 5)});
  input.push_back({"quit\n"});
  ProcessResult r = runEngine({"-t"}, input);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(count(r.out, FirstHelpLine), 1000);
  EXPECT_EQ(count(r.out, "# got cmd (main): help\n"), 1000);
  EXPECT_EQ(count(r.out, "# do_command: quit\n"), 1);
}

TEST(EngineProcess, EndOfInputEndsAfterQueuedCommands) {
  const std::vector<std::vector<InputPiece>> inputs = {
      {},                   // closed at once
      {{"help\n"}},         // a command, then end of input
      {{"help"}},           // last line without a line end
      {{"help\n", 300ms}},  // end of input while idle
  };
  for (const auto& input : inputs) {
    ProcessResult r = runEngine({}, input);
    EXPECT_EQ(r.exitStatus, 0);
    // Well short of the runner's kill deadline; input closed at once counts
    // the start-up too, over a second under the sanitizers on a loaded machine.
    EXPECT_LT(r.afterInputClosed, 5000ms);
    EXPECT_EQ(count(r.out, FirstHelpLine), input.empty() ? 0 : 1);
  }
}

// The input thread reports the end of input before the quit it implies can
// end the process.
TEST(EngineProcess, EndOfInputIsTracedBeforeQuitting) {
  ProcessResult r = runEngine({"-t"}, {{"help\n", 200ms}});
  EXPECT_EQ(r.exitStatus, 0);
  // The main thread traces too, so other lines may fall between these two.
  const size_t readError = r.out.find("# read error from input pipe\n");
  const size_t terminated = r.out.find("input polling thread terminated\n");
  ASSERT_NE(readError, std::string::npos) << r.out;
  ASSERT_NE(terminated, std::string::npos) << r.out;
  EXPECT_LT(readError, terminated) << r.out;
}

TEST(EngineProcess, HelpListsConsoleCommands) {
  ProcessResult r = runEngine({}, {{"help\nquit\n"}});
  std::string out = r.out.substr(r.out.find('\n') + 1);
  EXPECT_EQ(count(out, "\n"), 36);
  EXPECT_EQ(out.rfind(FirstHelpLine, 0), 0u);
  EXPECT_NE(out.find("\ntest <file> <-t seconds> <-x # moves> <-v> <-o outfile>: \n"), std::string::npos);
  EXPECT_NE(out.find("\nperft <depth>:   compute perft value for a given depth\n"), std::string::npos);
}

TEST(EngineProcess, PerftFromInitialPosition) {
  // The position file must not matter: perft always starts from the initial position.
  TempDir dir;
  dir.write("kiwipete.fen", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -\n");
  ProcessResult r = runEngine({dir.file("kiwipete.fen")},
                              {{"perft 0\nperft 1\nperft   3\nperft -1\nperft\nperft x\nperft 99999999999\nperft 62\n"
                                "perft 5000\nquit\n"}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("\nperft 0 = 1\nperft 1 = 20\nperft 3 = 8902\nperft -1 = 20\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "usage: perft <depth>\nusage: perft <depth>\nusage: perft <depth>\n"
            "perft: depth 62 is beyond the limit of 61\nperft: depth 5000 is beyond the limit of 61\n");
}

// A perft that would run for ever ends at a "quit" sent meanwhile or at
// SIGTERM; a "quit" queued behind it, or the end of input, lets it finish.
TEST(EngineProcess, QuitAndTerminationEndARunningPerft) {
  for (bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "SIGTERM" : "quit");
    Dialogue dialogue(OSTREL_BINARY, {"-t"});
    dialogue.send("perft 61\nping 1\n");
    dialogue.expect("# do_command: perft 61");
    if (signal)
      dialogue.signal(SIGTERM);
    else
      dialogue.send("quit\n");
    const ProcessResult r = dialogue.finish(std::chrono::seconds(10), false);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out.find("perft 61 ="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\npong 1\n"), std::string::npos) << r.out;
  }
  for (const char* input : {"perft 4\n", "perft 4\nquit\n"}) {
    ProcessResult r = runEngine({}, {{input}});
    EXPECT_NE(r.out.find("\nperft 4 = 197281\n"), std::string::npos) << r.out;
  }
}

// The option file is read next to the executable, wherever the process runs.
class EngineCopy : public testing::Test {
 protected:
  void SetUp() override {
    binary = installDir.file("ostrel");
    std::filesystem::copy_file(OSTREL_BINARY, binary);
    workDir.write("ostrel.rc", "not.next.to.binary=1\n");
    installDir.write("ostrel.rc", "");
  }
  ProcessResult run(const std::string& rc) {
    installDir.write("ostrel.rc", rc);
    ProcessSpec job(binary, {}, {{"quit\n"}});
    job.workingDirectory = workDir.path();
    return runProcess(job);
  }
  TempDir installDir, workDir;
  std::string binary;
};

TEST_F(EngineCopy, OptionFileWarnings) {
  ProcessResult r =
      run("# engine settings\n"
          "search.hash_table_size=64M\n"
          "search.strength=150\n"
          "log.enabled=yes\n"
          "search.ncpus = 4\n"
          "learning.position_learning.threshold=50\n"
          "\n"
          "after.blank.line=1\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err,
            "warning: invalid value for option search.strength (expected integer 0..100)\n"
            "warning: invalid value for option log.enabled (expected 'true' or 'false')\n"
            "warning: unrecognized option name: search.ncpus \n");
}

TEST_F(EngineCopy, PositionFile) {
  const std::string refused = "Warning: no valid FEN position in pos.fen; starting from the initial position\n";
  const std::pair<const char*, bool> cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1\n", true},
      {"\n  4k3/8/8/8/8/8/8/4K3 w - -\r\n", true},
      {"not a position\n", false},
      {"8/8/8/8/8/8/8/K7 w - -\n", false},
      {"4k3/8/8/8/8/8/4R3/4K3 w - -\n", false},  // the side not to move in check
      {"4k2P/8/8/8/8/8/8/4K3 w - -\n", false},   // a pawn on the last rank
      {"", false},
  };
  for (const auto& [content, read] : cases) {
    workDir.write("pos.fen", content);
    ProcessSpec job(binary, {"-t", "pos.fen"}, {{"quit\n"}});
    job.workingDirectory = workDir.path();
    ProcessResult r = runProcess(job);
    EXPECT_EQ(r.exitStatus, 0) << content;
    EXPECT_NE(r.out.find("\nloading pos.fen\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("# warning: invalid fen!\n") == std::string::npos, read) << r.out;
    EXPECT_EQ(r.err, read ? "" : refused) << content;
  }
  // Neither is opened: a FIFO would block the start for good.
  std::filesystem::remove(workDir.file("pos.fen"));
  ASSERT_EQ(mkfifo(workDir.file("pos.fen").c_str(), 0600), 0);
  std::filesystem::create_directory(workDir.file("folder"));
  for (const char* name : {"pos.fen", "folder"}) {
    ProcessSpec job(binary, {name}, {{"quit\n"}});
    job.workingDirectory = workDir.path();
    ProcessResult r = runProcess(job);
    EXPECT_EQ(r.exitStatus, 255) << name;
    EXPECT_NE(r.out.find("\nfile not found: " + std::string(name) + " (not a regular file)\n"), std::string::npos)
        << r.out;
  }
}

TEST_F(EngineCopy, GameFileBesideBinaryOrNamedByOption) {
  ProcessResult r = run("");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::exists(installDir.file("games.pgn")));
  EXPECT_FALSE(std::filesystem::exists(workDir.file("games.pgn")));

  r = run("game_pathname=" + installDir.file("no-such-dir/g.pgn") + "\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "Warning: cannot open game file. Games will not be saved.\n");

  std::filesystem::remove(installDir.file("games.pgn"));
  r = run("store_games=false\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(installDir.file("games.pgn")));
}

// A front end may start the engine with a standard stream closed. Files the
// engine opens later must not take over the free descriptor and receive
// protocol output, warnings or commands.
TEST_F(EngineCopy, ClosedStandardStreamsDoNotCaptureFiles) {
  for (const char* redirect : {"<&-", ">&-", "2>&-"}) {
    SCOPED_TRACE(redirect);
    std::filesystem::remove(installDir.file("games.pgn"));
    ProcessSpec job("/bin/sh", {"-c", std::string("exec \"$0\" ") + redirect, binary}, {{"help\nperft\nquit\n"}});
    job.workingDirectory = workDir.path();
    ProcessResult r = runProcess(job);
    EXPECT_EQ(r.exitStatus, 0);
    ASSERT_TRUE(std::filesystem::exists(installDir.file("games.pgn")));
    EXPECT_EQ(std::filesystem::file_size(installDir.file("games.pgn")), 0u);
  }
}

}  // namespace
}  // namespace ostrel::test
