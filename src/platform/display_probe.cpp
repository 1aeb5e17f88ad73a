#include "platform/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QStringList>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/failure_line.h"
#include "common/paths.h"

namespace {

// A remote display that does not answer is given this long before it counts as gone.
constexpr int ConnectWaitMs = 3000;

// Connects to a local socket (`abstract`: in the abstract namespace) and closes it again; 0, or
// the error number.
int TouchLocalSocket(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t room = sizeof address.sun_path - (abstract ? 1 : 0);
  if (path.empty() || path.size() >= room) return ENAMETOOLONG;
  std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
  const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size() + (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = 0;
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno == EINTR) continue;
    error = errno;
    break;
  }
  ::close(fd);
  return error;
}

// Connects to `host`:`port` over TCP within ConnectWaitMs and closes again; 0, or the error
// number (ETIMEDOUT when nobody answered in time, EHOSTUNREACH when the name has no address).
int TouchTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return EHOSTUNREACH;
  int error = EHOSTUNREACH;
  for (addrinfo* a = found; a; a = a->ai_next) {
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
    ::close(fd);
    if (error == 0) break;
  }
  ::freeaddrinfo(found);
  return error;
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
  const int error = TouchLocalSocket(path, false);
  return error == 0 ? QString() : QStringLiteral("WAYLAND_DISPLAY ") + Local(path) + QStringLiteral(": ") + ErrorText(error);
}

// X11: "[protocol/][host]:number[.screen]", or a socket's path. Empty when it answered, else why
// not.
QString XProblem(const std::string& display) {
  const QString named = QStringLiteral("DISPLAY ") + Local(display) + QStringLiteral(": ");
  if (display.front() == '/') {
    // A socket path (a launcher's), perhaps with the screen after its last dot.
    int error = TouchLocalSocket(display, false);
    const size_t dot = display.rfind('.');
    if (error != 0 && dot != std::string::npos && dot > display.rfind('/')) error = TouchLocalSocket(display.substr(0, dot), false);
    return error == 0 ? QString() : named + ErrorText(error);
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
    int error = TouchLocalSocket(path, false);
    // The server listens in the abstract namespace too, which a private /tmp does not hide.
    if (error != 0 && TouchLocalSocket(path, true) == 0) error = 0;
    return error == 0 ? QString() : named + Local(path) + QStringLiteral(": ") + ErrorText(error);
  }
  const int port = 6000 + int(number);
  const int error = TouchTcp(host, port);
  return error == 0 ? QString()
                    : named + Local(host) + u':' + QString::number(port) + QStringLiteral(": ") + ErrorText(error);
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
