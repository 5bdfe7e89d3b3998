/*
 * Runs a child with its three standard streams on pipes and serves them all from one poll loop, so
 * a child blocked on a full output pipe cannot deadlock with a parent still feeding its input. The
 * loop ends when both output pipes have closed, the deadline passes or poll fails; only then is
 * the child reaped and its status, memory and timing recorded. Failures are reported through gtest
 * while a result is still returned. The scratch directory class ties a folder's life to an object.
 */
#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <tuple>

namespace ostrel::test {

namespace {

using Clock = std::chrono::steady_clock;

// The -1 marks the stream as finished for the poll loop and makes a second close harmless.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ProcessResult runProcess(const ProcessSpec& job) {
  ProcessResult result;
  // A child that stops reading must give us EPIPE, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);

  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec keeps the child from holding the write end of its own input, which would hide
  // end of file from it. The dup2 copies on 0 to 2 don't inherit the flag.
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  // Built before the fork because allocating is not async-signal-safe; argv points into these
  // strings, so they must stay unchanged.
  std::vector<std::string> argStore{job.program};
  argStore.insert(argStore.end(), job.args.begin(), job.args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (!job.workingDirectory.empty() && ::chdir(job.workingDirectory.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
  ::fcntl(inFd, F_SETFL, O_NONBLOCK);

  const auto start = Clock::now();
  const auto deadline = start + job.timeout;
  std::size_t piece = 0, written = 0;
  auto nextWrite = start + (job.input.empty() ? std::chrono::milliseconds(0) : job.input[0].delayBefore);
  std::optional<Clock::time_point> inputClosedAt;
  auto closeInput = [&] {
    closeFd(inFd);
    inputClosedAt = Clock::now();
  };
  if (job.input.empty() && job.closeInput) closeInput();

  while (outFd >= 0 || errFd >= 0) {
    auto now = Clock::now();
    if (now >= deadline) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    auto wait = deadline - now;
    bool wantWrite = inFd >= 0 && piece < job.input.size();
    // Wake in time for the next piece, even if the child stays silent.
    if (wantWrite && now < nextWrite) wait = std::min<Clock::duration>(wait, nextWrite - now);
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outFd >= 0) fds[outIdx = n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[errIdx = n++] = {errFd, POLLIN, 0};
    // Polled only once a piece is due; an idle writable pipe would make poll return at once, over
    // and over.
    if (wantWrite && now >= nextWrite) fds[inIdx = n++] = {inFd, POLLOUT, 0};
    // The cast rounds down, so 0.4 ms left would become 0 and spin; adding 1 makes it wait 1 ms.
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1;
    if (::poll(fds, n, ms) < 0 && errno != EINTR) break;
    char buffer[65536];
    for (auto [idx, fd, sink] : {std::tuple{outIdx, &outFd, &result.out}, std::tuple{errIdx, &errFd, &result.err}}) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(*fd, buffer, sizeof buffer);
      if (got > 0)
        sink->append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        closeFd(*fd);
    }
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const std::string& text = job.input[piece].text;
      // A piece may take several rounds: if 65536 of 100000 bytes fit, the remaining 34464 follow
      // later. An empty piece writes nothing and counts as done, giving a pure delay.
      ssize_t put = text.size() > written ? ::write(inFd, text.data() + written, text.size() - written) : 0;
      if (put < 0 && errno == EPIPE) {
        closeInput();
      } else {
        if (put > 0) written += static_cast<std::size_t>(put);
        if (written >= text.size()) {
          written = 0;
          if (++piece < job.input.size())
            nextWrite = Clock::now() + job.input[piece].delayBefore;
          else if (job.closeInput)
            closeInput();
        }
      }
    }
  }
  // Closed before waiting, so a child still reading its input sees end of file.
  closeFd(inFd);
  closeFd(outFd);
  closeFd(errFd);

  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.maxResidentKiB = usage.ru_maxrss;
  auto end = Clock::now();
  if (inputClosedAt)
    result.afterInputClosed = std::chrono::duration_cast<std::chrono::milliseconds>(end - *inputClosedAt);
  // A child killed at the deadline gives 128 + 9 = 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (result.timedOut) ADD_FAILURE() << job.program << " did not end within " << job.timeout.count() << " ms";
  if (result.exitStatus == 127 && result.out.empty()) ADD_FAILURE() << "could not start " << job.program;
  return result;
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so this string then holds the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload doesn't throw on a failed removal, which would terminate the test from
  // a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream(file(name), std::ios::binary) << content;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(file(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ostrel::test
