// The desktop's verbs: file addresses of the file system's own bytes, and the properties page
// asked of a file manager over D-Bus (a private bus with a stand-in file manager).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <mutex>

#include "common/paths.h"
#include "platform/desktop_open.h"
#include "test_support.h"

namespace {

// The file manager's one method, answered from the bus's own thread.
class FileManager : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return QString(); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QLatin1String("ShowItemProperties")) return false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      uris = message.arguments().value(0).toStringList();
    }
    connection.send(message.createReply());
    return true;
  }
  std::mutex mutex;
  QStringList uris;
};

// A session bus of the test's own.
struct PrivateBus {
  QProcess daemon;
  QString address;
  PrivateBus() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!daemon.waitForStarted(5000) || !daemon.waitForReadyRead(5000)) return;
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  }
  ~PrivateBus() {
    daemon.terminate();
    daemon.waitForFinished(5000);
  }
};

}  // namespace

TEST(DesktopOpen, FileAddressesKeepTheNamesOwnBytes) {
  EXPECT_EQ(FileAddressOf("/tmp/a b/c#d.txt").toEncoded(), "file:///tmp/a%20b/c%23d.txt");
  EXPECT_EQ(FileAddressOf("/tmp/caf\u00E9").toLocalFile(), "/tmp/caf\u00E9");
  EXPECT_EQ(FileAddressOf(PathFromNative(std::string("/tmp/n\xE9"))).toEncoded(), "file:///tmp/n%E9");
}

TEST(DesktopOpen, PropertiesAreAskedOfTheFileManagerOnTheSessionBus) {
  PrivateBus bus;
  if (bus.address.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
  // Made before the bus's thread starts (with the first call below), which then sees it whole.
  FileManager manager;
  TempFolder dir;
  const QString file = dir.file("report 1.txt");
  WriteFile(file, "x");

  // No file manager on the bus: the caller is told at once, so it can show its own window.
  EXPECT_FALSE(ShowPropertiesOverDBus(file));

  // The file manager answers from a thread of its own, as another program would.
  QThread thread;
  thread.start();
  manager.moveToThread(&thread);
  QDBusConnection connection = QDBusConnection::connectToBus(bus.address, QStringLiteral("file-manager"));
  ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
  ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  EXPECT_TRUE(ShowPropertiesOverDBus(file));
  {
    std::lock_guard<std::mutex> lock(manager.mutex);
    EXPECT_EQ(manager.uris, QStringList{QString::fromLatin1(FileAddressOf(file).toEncoded())});
  }
  SetPropertiesOverDBusEnabled(false);
  EXPECT_FALSE(ShowPropertiesOverDBus(file));
  SetPropertiesOverDBusEnabled(true);
  connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
  thread.quit();
  thread.wait();
}
