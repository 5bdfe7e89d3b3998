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
