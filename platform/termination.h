// Requests to end the program (SIGTERM from a service manager, SIGINT from a
// console) turned into a call on a thread of its own, so that the program can
// end as its user would end it. The signal handler only writes to a pipe;
// the signal mask stays as it was, so the programs started later get the
// signals as usual. One watcher at a time.
#pragma once

#include <functional>
#include <thread>

namespace platform {

class TerminationWatch {
 public:
  // Installs the handlers. `onRequest` runs on the watch's thread once for
  // each signal received, with the signal's number.
  explicit TerminationWatch(std::function<void(int signal)> onRequest);
  // Gives the signals their default meaning back and ends the thread.
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  std::function<void(int)> onRequest_;
  int pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace platform
