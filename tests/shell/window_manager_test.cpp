// The real program on a real X server with a window manager, which frames windows on its own
// time: what only shows there.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <memory>

#include "base/text_table.h"
#include "platform/preferences.h"
#include "program_run.h"

using namespace programtest;

namespace {

// An X server of its own (Xvfb) with the openbox window manager, ended with the test.
struct XDisplay {
  QString name;
  QProcess server, manager;
  bool up = false;
  XDisplay() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || openbox.isEmpty()) return;
    // The server picks a free display itself and names it once it listens: tests side by side
    // never share one.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    if (!server.waitForStarted(10000)) return;
    QByteArray said;
    for (int i = 0; i < 100 && !said.contains('\n') && server.state() == QProcess::Running; ++i)
      if (server.waitForReadyRead(100)) said += server.readAllStandardOutput();
    bool numbered = false;
    const int n = said.trimmed().toInt(&numbered);
    if (!numbered) return;
    name = QStringLiteral(":%1").arg(n);
    ApplyEnvironment(manager, {"DISPLAY=" + name});
    manager.start(openbox, {});
    manager.waitForStarted(10000);
    QThread::msleep(700);
    up = server.state() == QProcess::Running && manager.state() == QProcess::Running;
  }
  ~XDisplay() {
    for (QProcess* p : {&manager, &server}) {
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(5000);
    }
  }
};

// Starts the window on `display`, lets the window manager place and frame it, and ends it as a
// desktop session closing does (SIGTERM); the run must end with 0.
void RunUntilSettledAndEnd(const Sandbox& box, const XDisplay& display) {
  QProcess p;
  ApplyEnvironment(p, box.Environment({"QT_QPA_PLATFORM=", "DISPLAY=" + display.name, "WAYLAND_DISPLAY="}));
  p.setWorkingDirectory(box.root.path());
  p.start(TABULON_BINARY, {});
  ASSERT_TRUE(p.waitForStarted(10000));
  ASSERT_TRUE(box.WaitUntilUp(p));
  QThread::msleep(2500);  // placed, framed and settled
  ::kill(pid_t(p.processId()), SIGTERM);
  QString err;
  ASSERT_EQ(Finish(p, &err), 0) << err.toStdString();
}

}  // namespace

// The window comes back where it was left, start after start: its place is kept as the frame's
// and given back as the frame's, also while the window manager has not framed it yet.
TEST(WindowManager, TheMainWindowComesBackWhereItWasLeft) {
  XDisplay display;
  if (!display.up) GTEST_SKIP() << "needs Xvfb and openbox";
  Sandbox box;
  QStringList places;
  for (int start = 0; start < 4; ++start) {
    ASSERT_NO_FATAL_FAILURE(RunUntilSettledAndEnd(box, display));
    const Preferences kept = OpenPreferences(box.config() + QStringLiteral("tabulon/TabulonSystem.prefs"));
    places << QStringLiteral("%1,%2").arg(ReadPreferenceInt(kept, "MainWindowPosX", -1)).arg(ReadPreferenceInt(kept, "MainWindowPosY", -1));
  }
  EXPECT_EQ(places[1], places[0]);
  EXPECT_EQ(places[2], places[0]);
  EXPECT_EQ(places[3], places[0]);
}

// A place kept on a larger screen or at a smaller interface: the window comes back whole on the
// screen (1600 x 1000 here), not with its bottom edge and the end of the listing below it.
TEST(WindowManager, AKeptPlaceIsPulledBackOntoTheScreen) {
  XDisplay display;
  if (!display.up) GTEST_SKIP() << "needs Xvfb and openbox";
  Sandbox box;
  QDir().mkpath(box.config() + QStringLiteral("tabulon"));
  const QString prefs = box.config() + QStringLiteral("tabulon/TabulonSystem.prefs");
  {
    PreferenceWriter w = CreatePreferences(prefs);
    const std::pair<const char*, int> kept[] = {{"MainWindowState", 0},  {"MainWindowPosX", 700},   {"MainWindowPosY", 200},
                                                {"MainWindowWidth", 1171}, {"MainWindowHeight", 914}};
    for (const auto& [key, value] : kept) WritePreferenceInt(w, QString::fromLatin1(key), value);
    ASSERT_TRUE(ClosePreferences(w));
  }
  ASSERT_NO_FATAL_FAILURE(RunUntilSettledAndEnd(box, display));
  const Preferences now = OpenPreferences(prefs);
  const int x = ReadPreferenceInt(now, "MainWindowPosX", -1), y = ReadPreferenceInt(now, "MainWindowPosY", -1);
  const int width = ReadPreferenceInt(now, "MainWindowWidth", -1), height = ReadPreferenceInt(now, "MainWindowHeight", -1);
  EXPECT_EQ(width, 1171) << "the size stays where it fits";
  EXPECT_EQ(height, 914);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  // The frame's corner plus the inner area (the menu bar and the title bar come on top of it).
  EXPECT_LE(x + width, 1600);
  EXPECT_LE(y + height, 1000);
}

// The display going away ends the program as any X program ends then, without a crash report.
TEST(WindowManager, ALostDisplayEndsTheProgramWithoutACrash) {
  Sandbox box;
  QString err;
  {
    XDisplay display;
    if (!display.up) GTEST_SKIP() << "needs Xvfb and openbox";
    QProcess p;
    ApplyEnvironment(p, box.Environment({"QT_QPA_PLATFORM=", "DISPLAY=" + display.name, "WAYLAND_DISPLAY="}));
    p.setWorkingDirectory(box.root.path());
    p.start(TABULON_BINARY, {});
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(box.WaitUntilUp(p));
    QThread::msleep(500);
    display.server.kill();
    display.server.waitForFinished(5000);
    EXPECT_NE(Finish(p, &err), 0);
  }
  EXPECT_FALSE(err.contains(QStringLiteral("SIGSEGV"))) << err.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("AddressSanitizer"))) << err.toStdString();
}

// A second start while the first one's window shows a message (a nested loop of its own): the
// second one hears within seconds that the folder was not taken, and which message waits.
TEST(WindowManager, ASecondStartWhileAMessageWaitsIsAnsweredAtOnce) {
  XDisplay display;
  if (!display.up) GTEST_SKIP() << "needs Xvfb and openbox";
  Sandbox box;
  box.folder("handed");
  // A configuration too large to be read: the window says so at its start and waits for OK.
  const QString config = box.file("huge.tbu");
  {
    QFile huge(config);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(qint64(65) << 20));  // sparse
  }
  QProcess first;
  ApplyEnvironment(first, box.Environment({"QT_QPA_PLATFORM=", "DISPLAY=" + display.name, "WAYLAND_DISPLAY="}));
  first.setWorkingDirectory(box.root.path());
  first.start(TABULON_BINARY, {"huge.tbu"});
  ASSERT_TRUE(first.waitForStarted(10000));
  ASSERT_TRUE(box.WaitUntilUp(first));
  QThread::msleep(1500);  // the message is up
  QElapsedTimer clock;
  clock.start();
  QString err;
  EXPECT_EQ(Finish(*box.Start({"handed"}), &err), 1);
  // The first answers within its 3 s hand-over limit; the rest is the second start itself, which
  // takes seconds under the sanitizers on a busy machine: a minute is a margin no busy machine uses
  // up. Waiting for the message would never end.
  EXPECT_LT(clock.elapsed(), 60000);
  EXPECT_EQ(err, "tabulon: " + T(Text::TXT00411).chopped(1) + ": " + T(Text::TXT00147) + u'\n');
  ::kill(pid_t(first.processId()), SIGTERM);  // answers the message as Escape would, then closes
  EXPECT_EQ(Finish(first, &err), 0) << err.toStdString();
}
