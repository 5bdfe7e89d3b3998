#pragma once
// Runs a program as a child process for integration tests: arguments, an
// optional working directory, standard input fed in timed pieces, standard
// output and error captured, and a time limit after which it is killed.
//
//   ostrel::test::ProcessSpec job(OSTREL_BINARY, {"-t"}, {{"help\n"}, {"quit\n", 100ms}});
//   job.timeout = 5s;
//   auto r = ostrel::test::runProcess(job);
//   EXPECT_EQ(r.exitStatus, 0);
//   EXPECT_TRUE(r.out.find("Ostrel Vireo") == 0);
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::test {

struct InputPiece {
  std::string text;
  std::chrono::milliseconds delayBefore{0};  // pause before this piece is written
};

struct ProcessSpec {
  explicit ProcessSpec(std::string program_, std::vector<std::string> args_ = {}, std::vector<InputPiece> input_ = {})
      : program(std::move(program_)), args(std::move(args_)), input(std::move(input_)) {}
  std::string program;
  std::vector<std::string> args;  // without the program name
  std::string workingDirectory;   // empty: the test's own
  std::vector<InputPiece> input;  // standard input is closed after the last piece
  bool closeInput = true;         // false: keep it open until the process ends or times out
  std::chrono::milliseconds timeout{20000};
};

struct ProcessResult {
  int exitStatus = -1;    // exit code, or 128 + signal number when killed by a signal
  bool timedOut = false;  // killed at the time limit
  std::string out;
  std::string err;
  // From closing standard input to the end of the process (0 if it was
  // never closed).
  std::chrono::milliseconds afterInputClosed{0};
  long maxResidentKiB = 0;  // peak resident size of the process
};

// Fails the current test (ADD_FAILURE) when the process could not be started
// or ran into its time limit; the result is returned in any case.
ProcessResult runProcess(const ProcessSpec& job);

// A child process driven line by line: send input, then wait for an
// expected line with a generous deadline instead of sleeping.
//
//   ostrel::test::Dialogue engine(OSTREL_BINARY);
//   engine.send("uci\n");
//   EXPECT_TRUE(engine.expect("uciok"));
//   ProcessResult r = engine.finish();  // closes input, waits for the end
class Dialogue {
 public:
  static constexpr std::chrono::milliseconds Deadline{20000};

  explicit Dialogue(const std::string& program, std::vector<std::string> args = {},
                    const std::string& workingDirectory = {});
  ~Dialogue();
  Dialogue(const Dialogue&) = delete;
  Dialogue& operator=(const Dialogue&) = delete;

  void send(const std::string& text);
  // Sends the process a signal (SIGTERM, say).
  void signal(int number);
  // Reads until a line (after those already expected) starts with `prefix`;
  // that line, or empty with a test failure at the deadline or the end of
  // output.
  std::string expect(const std::string& prefix, std::chrono::milliseconds deadline = Deadline);
  // The same for the first line that `wanted` accepts; `what` names it in the failure.
  std::string expect(const std::function<bool(const std::string&)>& wanted, const std::string& what,
                     std::chrono::milliseconds deadline = Deadline);
  // Everything written so far.
  const std::string& output() const { return out_; }
  // Closes standard input (unless told not to) and waits for the end
  // (killed at the deadline).
  ProcessResult finish(std::chrono::milliseconds deadline = Deadline, bool closeInput = true);

 private:
  bool readSome(std::chrono::steady_clock::time_point until);
  int pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_ = -1;
  std::string out_, errText_;
  std::size_t seen_ = 0;  // output up to here was looked at by expect
};

// A fresh empty directory under the system's temporary folder, removed when
// the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;  // the whole file; empty when missing

 private:
  std::string path_;
};

}  // namespace ostrel::test
