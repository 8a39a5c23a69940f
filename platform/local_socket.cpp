/*
 * Serves and sends one-line requests over Unix-domain sockets. listen() probes the path with an
 * empty request to find a live server, then removes a stale file, binds, and starts serve() on its
 * own thread. serve() accepts connections, starts an answer() thread for each, and joins finished
 * ones through reap() on every accept. A self-pipe lets the destructor stop serve(). Every read
 * waits against a deadline, and every write loops until all bytes are sent.
 */
#include "platform/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// How long a connected peer has to send its request line before the connection is dropped
// unanswered.
constexpr auto kRequestLimit = std::chrono::seconds(5);

std::string reasonOf(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

bool addressOf(const std::string& path, sockaddr_un* address, std::string* error) {
  *address = {};
  address->sun_family = AF_UNIX;
  // sun_path needs room for a terminating zero, so a path exactly its size is refused, as is an
  // empty one.
  if (path.empty() || path.size() >= sizeof address->sun_path) {
    *error = "socket path too long: " + path;
    return false;
  }
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Examples: "a/b" gives "a", "/s" gives "/", and "s" gives ".".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Waits until fd is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    // Polls in slices of at most a minute, so a far deadline such as time_point::max never
    // overflows poll's int timeout.
    const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// One line from fd (without its line feed), or nullopt.
std::optional<std::string> readLine(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char byte;
  // Reads one byte at a time so nothing after the line feed is consumed. A line over 4 MiB, a
  // closed peer or a missed deadline all give nullopt.
  while (line.size() < (std::size_t{4} << 20)) {
    if (!waitFor(fd, POLLIN, deadline)) return std::nullopt;
    const ssize_t got = read(fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    if (byte == '\n') return line;
    line += byte;
  }
  return std::nullopt;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
    const ssize_t put = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    sent += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

bool LocalSocketServer::listen(const std::string& path, Handler handler, std::string* error) {
  sockaddr_un address;
  if (!addressOf(path, &address, error)) return false;
  struct stat folder;
  if (stat(folderOf(path).c_str(), &folder) != 0) {
    *error = reasonOf(folderOf(path).c_str());
    return false;
  }
  std::string ignored;
  // The empty request only checks whether something accepts a connection. If it does, the path is
  // taken and listen() fails.
  if (askLocalSocket(path, "", std::chrono::milliseconds(1000), &ignored)) {
    *error = "another program answers at " + path;
    return false;
  }
  unlink(path.c_str());  // left by a server that is gone
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    *error = reasonOf("socket");
    return false;
  }
  // Nobody can connect before listen(), so the file is the owner's alone
  // from the first moment it accepts anyone.
  if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || ::listen(listener_, 8) != 0 ||
      pipe2(wakeup_, O_CLOEXEC) != 0) {
    *error = reasonOf(path.c_str());
    close(listener_);
    listener_ = -1;
    unlink(path.c_str());
    return false;
  }
  path_ = path;
  handler_ = std::move(handler);
  // Uses the uid taken from the stat of the folder above. answer() serves only peers with that
  // uid.
  ownerId_ = folder.st_uid;
  thread_ = std::thread([this] { serve(); });
  return true;
}

LocalSocketServer::~LocalSocketServer() {
  if (listener_ < 0) return;
  // A byte on the pipe makes serve() return. It is joined before every connection thread is joined
  // and the listener is closed, so no handler runs after destruction.
  const char stop = 's';
  (void)!write(wakeup_[1], &stop, 1);
  thread_.join();
  reap(true);
  close(listener_);
  close(wakeup_[0]);
  close(wakeup_[1]);
  unlink(path_.c_str());
}

void LocalSocketServer::serve() {
  for (;;) {
    pollfd entries[2] = {{listener_, POLLIN, 0}, {wakeup_[0], POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wakeup pipe is checked before any pending connection, so a stop is taken at once.
    if (entries[1].revents != 0) return;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    reap(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, connection, done] {
                              answer(connection);
                              close(connection);
                              *done = true;
                            }),
                            done});
  }
}

void LocalSocketServer::reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    // `done` is set by the connection thread itself after its close, so joining it waits at most
    // for its return.
    if (all || *it->done) {
      it->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void LocalSocketServer::answer(int connection) {
  // The request is read first, so that a refused peer gets its answer rather
  // than a connection closed while it writes.
  const std::optional<std::string> request =
      readLine(connection, std::chrono::steady_clock::now() + kRequestLimit);
  // An empty request only asks whether someone listens.
  if (!request || request->empty()) return;
  ucred peer{};
  socklen_t size = sizeof peer;
  // SO_PEERCRED gives the uid of the connecting process. Any other user gets an error line instead
  // of the handler's reply.
  if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ownerId_) {
    writeAll(connection, "error: not the owner of this folder\n");
    return;
  }
  writeAll(connection, handler_(*request) + "\n");
}

std::optional<std::string> askLocalSocket(const std::string& path, const std::string& request,
                                          std::chrono::milliseconds limit, std::string* error) {
  sockaddr_un address;
  if (!addressOf(path, &address, error)) return std::nullopt;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = reasonOf("socket");
    return std::nullopt;
  }
  std::optional<std::string> reply;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = reasonOf(path.c_str());
  } else if (request.empty()) {
    // A successful connect alone is the answer to an empty request.
    reply = std::string();  // someone listens
  } else if (!writeAll(fd, request + "\n")) {
    *error = reasonOf("send");
  } else {
    // kNoLimit becomes time_point::max, which waitFor() handles by polling in one-minute slices.
    const auto deadline = limit == kNoLimit ? std::chrono::steady_clock::time_point::max()
                                            : std::chrono::steady_clock::now() + limit;
    reply = readLine(fd, deadline);
    if (!reply) *error = "no reply from " + path;
  }
  close(fd);
  return reply;
}

}  // namespace platform
