/*
 * Feeds the executor from two extra threads. InputReader polls the input descriptor together with
 * a wake pipe, cuts what it reads into lines and submits the lines of each piece in one batch; the
 * end of input or a read error is passed on too. TerminationWatcher waits for SIGTERM, which must
 * already be blocked in the other threads, and turns it into a call of terminate.
 */
#include "app/input.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ostrel {

InputReader::InputReader(Executor& executor, int fd) : executor_(executor), fd_(fd) {
  if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

InputReader::~InputReader() {
  if (wake_[1] >= 0) {
    char byte = 0;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  // Joined before the pipe is closed, because run() still polls it.
  thread_.join();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void InputReader::run() {
  trace("# starting poll thread");
  LineSplitter splitter;
  char buffer[1024];
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Without a pipe only the input is polled, and fds[1].revents stays 0 for the test below.
    int ready = ::poll(fds, wake_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    // A byte in the wake pipe means the reader is being stopped; it leaves without signalling the
    // end of input.
    if (ready < 0 || fds[1].revents != 0) {
      trace("input polling thread terminated");
      return;
    }
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::vector<std::string> lines;
    splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                  [&lines](const std::string& line) { lines.push_back(line); });
    executor_.submitAll(std::move(lines));
    if (debugTrace.load(std::memory_order_relaxed) && !splitter.unfinished().empty()) {
      const std::string& rest = splitter.unfinished();
      trace("# " + std::to_string(rest.size()) + " chars left in buffer: " + rest);
    }
  }
  trace("# read error from input pipe");
  trace("input polling thread terminated");
  // Nobody can send "quit" any more: end as if it had come, after the last
  // (possibly unterminated) line and everything queued before it.
  std::string rest = splitter.takeUnfinished();
  if (!rest.empty()) executor_.submit(rest);
  executor_.endOfInput();
}

void blockTermination() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationWatcher::TerminationWatcher(Executor& executor) {
  thread_ = std::thread([this, &executor] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    if (!stopping_) executor.terminate();
  });
}

TerminationWatcher::~TerminationWatcher() {
  // Set before the signal is sent, so the watcher wakes to a true flag and does not end the
  // session.
  stopping_ = true;
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

}  // namespace ostrel
