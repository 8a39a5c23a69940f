/*
 * Turns SIGTERM and SIGINT into calls of onRequest on a thread of its own. The signal handler only
 * writes the signal number as one byte to a pipe, and the thread reads those bytes and passes each
 * to onRequest. The destructor restores default handling, detaches the handler from the pipe, and
 * writes kEnd to end the thread.
 */
#include "platform/termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
// A byte no signal number takes: the watch is ending.
constexpr unsigned char kEnd = 0;
std::atomic<int> signalPipe{-1};

void onSignal(int signal) {
  // errno is saved and restored because the write may change it underneath the interrupted code.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  const int fd = signalPipe.load();
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

}  // namespace

TerminationWatch::TerminationWatch(std::function<void(int)> onRequest)
    : onRequest_(std::move(onRequest)) {
  if (pipe2(pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  signalPipe = pipe_[1];
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
  thread_ = std::thread([this] {
    for (;;) {
      unsigned char byte = kEnd;
      const ssize_t got = read(pipe_[0], &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == kEnd) return;
      onRequest_(byte);
    }
  });
}

TerminationWatch::~TerminationWatch() {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal : kSignals) sigaction(signal, &defaults, nullptr);
  signalPipe = -1;
  (void)!write(pipe_[1], &kEnd, 1);
  thread_.join();
  close(pipe_[0]);
  close(pipe_[1]);
}

}  // namespace platform
