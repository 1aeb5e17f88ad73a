#include "output/print.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QPrinterInfo>
#include <cerrno>
#include <cstring>

#include "common/failure_line.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "common/user_folders.h"
#include "platform/preferences.h"

namespace {

// Where the print service is reached, as its clients find it: $CUPS_SERVER, else the ServerName of
// the user's or the system's client.conf, else the local socket where it exists, else localhost.
// The user's is read by the rule of the settings: one others may have changed names no server.
QString CupsServer() {
  const QString named = qEnvironmentVariable("CUPS_SERVER").trimmed();
  if (!named.isEmpty()) return named;
  for (const bool users : {true, false}) {
    std::string bytes;
    struct stat st{};
    QString why;
    if (users ? ReadSettingsBytes(HomeFolder() + QStringLiteral(".cups/client.conf"), 1 << 20, &bytes, &st, &why) !=
                    PreferencesRead::Read
              : !ReadRegularFile(QStringLiteral("/etc/cups/client.conf"), 1 << 20, &bytes))
      continue;
    for (const QByteArray& raw : QByteArray::fromStdString(bytes).split('\n')) {
      const QByteArray line = raw.simplified();
      if (line.toLower().startsWith("servername ")) return QString::fromUtf8(line.mid(11)).trimmed();
    }
  }
  for (const char* socket : {"/run/cups/cups.sock", "/var/run/cups/cups.sock"})
    if (QFile::exists(QString::fromLatin1(socket))) return QString::fromLatin1(socket);
  return QStringLiteral("localhost");
}

// Empty when `server` takes a connection within a few seconds; else the system's reason.
QString Unreachable(const QString& server) {
  constexpr int LimitMs = 3000;
  auto connectWithin = [](int fd, const sockaddr* address, socklen_t length) -> int {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::connect(fd, address, length) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, LimitMs) != 1) return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error;
  };
  if (server.startsWith(u'/')) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = NativePath(server);
    if (path.size() >= sizeof address.sun_path) return ErrorText(ENAMETOOLONG);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ErrorText(errno);
    const int error = connectWithin(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    return error == 0 ? QString() : ErrorText(error);
  }
  // host, host:port or [address]:port
  QString host = server, port = QStringLiteral("631");
  const qsizetype colon = server.lastIndexOf(u':');
  if (colon > 0 && (server.count(u':') == 1 || server.at(colon - 1) == u']')) {
    host = server.left(colon);
    port = server.mid(colon + 1);
  }
  if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found); rc != 0)
    return QString::fromLocal8Bit(::gai_strerror(rc));
  int error = EHOSTUNREACH;
  for (const addrinfo* a = found; a && error != 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    error = connectWithin(fd, a->ai_addr, a->ai_addrlen);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return error == 0 ? QString() : ErrorText(error);
}

}  // namespace

PrintLibraryState PrintLibrary;

int Print_InitLibrary() {
  PrintLibrary = PrintLibraryState{};
  PrintLibrary.ready = true;
  return 0;
}

QString GetDefaultPrinterName() {
  PrintLibrary.defaultPrinterName.clear();
  // Asked of CUPS each time: a printer removed or a default changed since shows at once.
  PrintLibrary.defaultPrinterName = QPrinterInfo::defaultPrinterName();
  return PrintLibrary.defaultPrinterName;
}

QString Print_GetDefaultPrinter() { return GetDefaultPrinterName(); }

QString NoDefaultPrinterReason(const QString& defaultName) {
  const QString server = CupsServer();
  const QString unreachable = Unreachable(server);
  if (!unreachable.isEmpty())
    return QStringLiteral("the print service (CUPS) at ") + server + QStringLiteral(" cannot be reached: ") + unreachable;
  if (!defaultName.isEmpty())
    return QStringLiteral("the default printer \"") + defaultName + QStringLiteral("\" is not available on ") + server;
  // A printer named by the environment wins over every other default; one that does not exist
  // leaves none.
  for (const char* variable : {"LPDEST", "PRINTER"}) {
    const QString named = qEnvironmentVariable(variable);
    if (!named.isEmpty())
      return QStringLiteral("the printer \"") + named + QStringLiteral("\" that ") + QLatin1String(variable) +
             QStringLiteral(" names does not exist on ") + server;
  }
  return QStringLiteral("no default printer is set up on ") + server;
}
