#include "platform/desktop_open.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "common/paths.h"
#include "platform/process.h"

namespace {
std::function<bool(const QUrl&)> openHook;
bool dbusEnabled = true;
constexpr int FileManagerTimeoutMs = 5000;

// What xdg-open's exit codes mean (its manual page).
QString XdgOpenFailure(const DetachedStart& start) {
  const QString name = QStringLiteral("xdg-open");
  switch (start.outcome) {
    case DetachedStart::NotStarted: return name + QStringLiteral(" could not be started");
    case DetachedStart::Crashed: return name + QStringLiteral(" ended by signal ") + QString::number(start.signal);
    case DetachedStart::Exited: break;
  }
  QString meaning;
  switch (start.exitCode) {
    case 0: return {};
    case 1: meaning = QStringLiteral("error in the command line"); break;
    case 2: meaning = QStringLiteral("the file does not exist"); break;
    case 3: meaning = QStringLiteral("no program was found for it"); break;
    case 4: meaning = QStringLiteral("the program for it failed"); break;
    default: meaning = QStringLiteral("failed"); break;
  }
  return name + QStringLiteral(": ") + meaning + QStringLiteral(" (exit code ") + QString::number(start.exitCode) + u')';
}
}  // namespace

QUrl FileAddressOf(const QString& path) {
  const QByteArray bytes = QByteArray::fromStdString(NativePath(path));
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

bool OpenAddressWithDesktop(const QUrl& address, QString* why, std::function<void(const QString&)> failedLater) {
  if (why) why->clear();
  if (!address.isValid()) return false;
  if (openHook) return openHook(address);
  const QString xdgOpen = FindTool(QStringLiteral("xdg-open"));
  if (xdgOpen.isEmpty()) {
    if (why) *why = QStringLiteral("xdg-open: not found");
    return false;
  }
  // xdg-open only hands the address on: whether a program took it shows in its exit status,
  // which comes once that program has started, or, with some desktops, once it has ended, and
  // looking for one may take many seconds. So it is watched to its end without waiting for it.
  const bool started = StartDetachedObserved(xdgOpen, {QString::fromLatin1(address.toEncoded())},
                                             [failedLater = std::move(failedLater)](const DetachedStart& end) {
                                               const QString failure = XdgOpenFailure(end);
                                               if (!failure.isEmpty() && failedLater) failedLater(failure);
                                             });
  if (!started && why) *why = XdgOpenFailure(DetachedStart());
  return started;
}

bool ShowPropertiesOverDBus(const QString& path) {
  if (!dbusEnabled) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QString service = QStringLiteral("org.freedesktop.FileManager1");
  // A file manager that is not running may still be started by the bus for the call.
  QDBusConnectionInterface* names = bus.interface();
  if (names && !names->isServiceRegistered(service).value() && !names->activatableServiceNames().value().contains(service))
    return false;
  QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                    QStringLiteral("ShowItemProperties"));
  call << QStringList{QString::fromLatin1(FileAddressOf(path).toEncoded())} << QString();
  const QDBusMessage reply = bus.call(call, QDBus::Block, FileManagerTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void SetDesktopOpenHook(std::function<bool(const QUrl&)> hook) { openHook = std::move(hook); }
void SetPropertiesOverDBusEnabled(bool enabled) { dbusEnabled = enabled; }
