#include "platform/desktop_open.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>

#include "common/paths.h"

namespace {
std::function<bool(const QUrl&)> openHook;
bool dbusEnabled = true;
constexpr int FileManagerTimeoutMs = 5000;
}  // namespace

QUrl FileAddressOf(const QString& path) {
  const QByteArray bytes = QByteArray::fromStdString(NativePath(path));
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

bool OpenAddressWithDesktop(const QUrl& address) {
  if (!address.isValid()) return false;
  if (openHook) return openHook(address);
  return QDesktopServices::openUrl(address);
}

bool OpenPathWithDesktop(const QString& path) { return OpenAddressWithDesktop(FileAddressOf(path)); }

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
