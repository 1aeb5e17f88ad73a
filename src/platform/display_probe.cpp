#include "platform/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/failure_line.h"
#include "common/paths.h"

namespace {

// A remote display that does not take the connection is given this long before it counts as
// gone; a local one whose queue is full as well.
constexpr int ConnectWaitMs = 3000;
// A display that took the connection is given this long for the first byte of its answer.
constexpr int AnswerWaitMs = 2000;

// The connection setup of X11 without authorization: byte order (most significant first),
// protocol 11.0, empty name and data. Every server answers it at once, with Success, Failed or
// Authenticate.
const std::string XSetup("B\0\0\x0b\0\0\0\0\0\0\0\0", 12);

// Wayland's wl_display.sync (object 1, request 0, 12 bytes, new object 2), in our byte order, as
// the protocol's messages go: a compositor answers with the new callback's done event.
std::string WaylandSync() {
  const uint32_t words[3] = {1, 12u << 16, 2};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

// How asking a display went: `problem` is empty when it answered, else why not; `connected`
// tells whether the connection itself was made.
struct Asked {
  bool connected = false;
  QString problem;
};

// Sends `hello` on the connected `fd` and waits up to AnswerWaitMs for the first byte of the
// answer; empty when one came, else why not. Closes `fd`.
QString AwaitAnswer(int fd, const std::string& hello) {
  const QString closed = QStringLiteral("the connection was closed without an answer");
  ssize_t sent;
  do sent = ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  const int sendError = errno;
  QString problem;
  if (sent != ssize_t(hello.size())) {
    problem = sent >= 0 ? ErrorText(EIO) : sendError == EPIPE || sendError == ECONNRESET ? closed : ErrorText(sendError);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerWaitMs);
    pollfd p{fd, POLLIN, 0};
    int ready;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ready = ::poll(&p, 1, int(std::max<long long>(0, left.count())));
      if (ready >= 0 || errno != EINTR) break;
    }
    if (ready == 0) {
      problem = QStringLiteral("no answer within %1 seconds").arg(AnswerWaitMs / 1000);
    } else if (ready < 0) {
      problem = ErrorText(errno);
    } else {
      char first;
      ssize_t got;
      do got = ::recv(fd, &first, 1, MSG_DONTWAIT);
      while (got < 0 && errno == EINTR);
      if (got == 0 || (got < 0 && errno == ECONNRESET)) problem = closed;
      else if (got < 0) problem = ErrorText(errno);
    }
  }
  ::close(fd);
  return problem;
}

// Connects to a local socket (`abstract`: in the abstract namespace) and asks it `hello`.
Asked AskLocalSocket(const std::string& path, bool abstract, const std::string& hello) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t room = sizeof address.sun_path - (abstract ? 1 : 0);
  if (path.empty() || path.size() >= room) return {false, ErrorText(ENAMETOOLONG)};
  std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
  const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size() + (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {false, ErrorText(errno)};
  // A server whose queue of connections is full keeps a connect waiting: this long at most.
  const timeval wait{ConnectWaitMs / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    return {false, error == EAGAIN ? QStringLiteral("the connection was not taken within %1 seconds").arg(ConnectWaitMs / 1000)
                                   : ErrorText(error)};
  }
  return {true, AwaitAnswer(fd, hello)};
}

// Connects to `host`:`port` over TCP within ConnectWaitMs and asks it `hello`.
Asked AskTcp(const std::string& host, int port, const std::string& hello) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    return {false, ErrorText(EHOSTUNREACH)};
  int error = EHOSTUNREACH;
  int connected = -1;
  for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      error = 0;
    } else if (errno != EINPROGRESS) {
      error = errno;
    } else {
      pollfd p{fd, POLLOUT, 0};
      int ready;
      do ready = ::poll(&p, 1, ConnectWaitMs);
      while (ready < 0 && errno == EINTR);
      if (ready <= 0) {
        error = ready == 0 ? ETIMEDOUT : errno;
      } else {
        int soError = 0;
        socklen_t size = sizeof soError;
        error = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size) == 0 ? soError : errno;
      }
    }
    if (error == 0) connected = fd;
    else ::close(fd);
  }
  ::freeaddrinfo(found);
  if (connected < 0) return {false, ErrorText(error)};
  return {true, AwaitAnswer(connected, hello)};
}

QString Local(const std::string& bytes) { return PathFromNative(bytes); }

// Wayland: the socket the compositor named. Empty when it answered, else why not.
QString WaylandProblem(const std::string& name) {
  std::string path = name;
  if (name.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
      return QStringLiteral("WAYLAND_DISPLAY ") + Local(name) + QStringLiteral(": XDG_RUNTIME_DIR is not set");
    path = runtime;
    if (path.back() != '/') path += '/';
    path += name;
  }
  const Asked asked = AskLocalSocket(path, false, WaylandSync());
  return asked.problem.isEmpty() ? QString() : QStringLiteral("WAYLAND_DISPLAY ") + Local(path) + QStringLiteral(": ") + asked.problem;
}

// X11: "[protocol/][host]:number[.screen]", or a socket's path. Empty when it answered, else why
// not.
QString XProblem(const std::string& display) {
  const QString named = QStringLiteral("DISPLAY ") + Local(display) + QStringLiteral(": ");
  if (display.front() == '/') {
    // A socket path (a launcher's), perhaps with the screen after its last dot.
    Asked asked = AskLocalSocket(display, false, XSetup);
    const size_t dot = display.rfind('.');
    if (!asked.connected && dot != std::string::npos && dot > display.rfind('/'))
      asked = AskLocalSocket(display.substr(0, dot), false, XSetup);
    return asked.problem.isEmpty() ? QString() : named + asked.problem;
  }
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return named + QStringLiteral("not a display name");
  std::string host = display.substr(0, colon);
  std::string protocol;
  if (const size_t slash = host.find('/'); slash != std::string::npos) {
    protocol = host.substr(0, slash);
    host = host.substr(slash + 1);
  }
  const std::string rest = display.substr(colon + 1);
  char* end = nullptr;
  const long number = std::strtol(rest.c_str(), &end, 10);
  if (rest.empty() || end == rest.c_str() || (*end != '\0' && *end != '.') || number < 0 || number > 59535)
    return named + QStringLiteral("not a display name");
  if (host.empty() || host == "unix" || protocol == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    Asked asked = AskLocalSocket(path, false, XSetup);
    // The server listens in the abstract namespace too, which a private /tmp does not hide.
    if (!asked.connected) {
      const Asked inAbstract = AskLocalSocket(path, true, XSetup);
      if (inAbstract.connected) asked = inAbstract;
    }
    return asked.problem.isEmpty() ? QString() : named + Local(path) + QStringLiteral(": ") + asked.problem;
  }
  const int port = 6000 + int(number);
  const Asked asked = AskTcp(host, port, XSetup);
  return asked.problem.isEmpty() ? QString()
                                 : named + Local(host) + u':' + QString::number(port) + QStringLiteral(": ") + asked.problem;
}

}  // namespace

bool DisplayReachable(QString* why) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x = std::getenv("DISPLAY");
  QStringList problems;
  if (wayland && wayland[0]) {
    const QString problem = WaylandProblem(wayland);
    if (problem.isEmpty()) return true;
    problems << problem;
  }
  if (x && x[0]) {
    const QString problem = XProblem(x);
    if (problem.isEmpty()) return true;
    problems << problem;
  }
  if (why)
    *why = problems.isEmpty() ? QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")
                              : problems.join(QStringLiteral("; "));
  return false;
}
