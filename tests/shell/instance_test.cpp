// Two real processes of the program: the second start hands over, reports the busy first one, or
// brings it to the front, and always ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/file.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include "base/text_table.h"
#include "platform/preferences.h"
#include "program_run.h"

using namespace programtest;

namespace {
// Rows for `path` in the list table that a listing left in the work folder; -1 when there is none.
int ListedRows(const QString& database, const QString& path) {
  sqlite3* db = nullptr;
  int rows = -1;
  if (sqlite3_open_v2(qPrintable(database), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM liste WHERE pfad_datei = ?", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_blob(st, 1, path.utf16(), int(path.size() * 2), SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) rows = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}
// The list database of the run with process id `pid` in the sandbox's cache folder; empty when
// it has none.
QString DatabaseOf(const Sandbox& box, qint64 pid) {
  for (const QString& run : QDir(box.cacheDir()).entryList({QStringLiteral("Run-%1-*").arg(pid)}, QDir::Dirs))
    if (QFileInfo::exists(box.cacheDir() + run + "/TempList.data")) return box.cacheDir() + run + "/TempList.data";
  return QString();
}
}  // namespace

TEST(SecondStart, HandsOverReportsBusyOrBringsTheFirstToTheFront) {
  Sandbox box;
  const QString config = box.file("handed.tbu");
  WriteFile(config, "\xEF\xBB\xBF\r\nVerzeichnisse = 1\r\nSelectedColumns = BASE Name\r\nLastDirectory = " +
                        box.folder("from-config").toUtf8() + "\r\n");
  WriteFile(box.folder("handed") + "handed-file.txt", "x");
  auto first = box.Start({});
  ASSERT_TRUE(box.WaitUntilUp(*first));
  QString err;

  // Without parameters: the first window to the front, exit code 1.
  EXPECT_EQ(Finish(*box.Start({}), &err), 1) << err.toStdString();

  // A batch run is not carried out while another instance runs.
  EXPECT_EQ(Finish(*box.Start({"handed", "output,csv," + box.file("list.csv")}), &err), 1);
  // One line: what failed, the work folder the two share, and why, naming the running one.
  EXPECT_EQ(err, "tabulon: could not start: " + box.workDir() +
                     QStringLiteral(": another Tabulon is running with this work folder (process %1)\n").arg(first->processId()));
  EXPECT_FALSE(QFileInfo::exists(box.file("list.csv")));

  // While the first one lists (it holds the busy lock), the second says so and hands nothing over.
  {
    const int lock = ::open(qPrintable(box.workDir() + "Tabulon Working.lock"), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Finish(*box.Start({"handed"}), &err), 1);
    EXPECT_EQ(err, "tabulon: " + T(Text::TXT00030).chopped(1) + u'\n');
    // Started where there is no display at all: the same answer, on stderr.
    QProcess headless;
    ApplyEnvironment(headless, box.Environment({"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}));
    headless.setWorkingDirectory(box.root.path());
    headless.start(TABULON_BINARY, {"handed"});
    EXPECT_EQ(Finish(headless, &err), 1);
    EXPECT_EQ(err, "tabulon: " + T(Text::TXT00030).chopped(1) + u'\n');
    ::close(lock);
  }
  // While its file-operation window is open, with a text of its own; nothing is handed over.
  {
    const int lock = ::open(qPrintable(box.workDir() + "Tabulon File operation.lock"), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    for (const QStringList& args : {QStringList{"handed"}, QStringList{}}) {
      EXPECT_EQ(Finish(*box.Start(args), &err), 1);
      EXPECT_EQ(err, "tabulon: " + T(Text::TXT00031).chopped(1) + u'\n');
    }
    ::close(lock);
  }

  // A relative folder and a configuration: made absolute by the second start, applied by the
  // first, which lists the folder before the second one ends.
  EXPECT_TRUE(DatabaseOf(box, first->processId()).isEmpty());
  EXPECT_EQ(Finish(*box.Start({"handed", "handed.tbu"}), &err), 0) << err.toStdString();
  EXPECT_EQ(ListedRows(DatabaseOf(box, first->processId()), box.file("handed/handed-file.txt")), 1);

  ASSERT_EQ(Close(*first, &err), 0) << err.toStdString();
  const Preferences settings = OpenPreferences(box.settingsFile());
  EXPECT_EQ(ReadPreferenceInt(settings, "Verzeichnisse", 0), 1) << "the handed configuration";
  EXPECT_EQ(ReadPreferenceString(settings, "LastDirectory", ""), box.file("handed/")) << "the handed folder wins";
  EXPECT_FALSE(QFileInfo::exists(box.socket())) << "the socket goes with the program";
}

// A second start waits for as long as the first one handles its hand-over; an interrupt from the
// terminal still ends it.
TEST(SecondStart, AnInterruptEndsItWhileItWaitsForTheFirst) {
  Sandbox box;
  box.folder("handed");
  // A first instance that takes the hand-over and never answers: it holds the instance lock
  // and listens at the socket.
  box.MakeWorkDir();
  const int lock = ::open(qPrintable(box.workDir() + "T.lock"), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  QLocalServer first;
  ASSERT_TRUE(first.listen(box.socket()));

  auto second = box.Start({"handed"});
  ASSERT_TRUE(first.waitForNewConnection(60000));
  QLocalSocket* handOver = first.nextPendingConnection();
  ASSERT_TRUE(handOver->bytesAvailable() > 0 || handOver->waitForReadyRead(30000)) << "the record arrives";
  ::kill(pid_t(second->processId()), SIGINT);
  const bool ended = second->waitForFinished(20000);
  if (!ended) second->kill();
  EXPECT_TRUE(ended);
  EXPECT_EQ(second->exitStatus(), QProcess::CrashExit) << "ended by the signal";
  ::close(lock);
}

// A running Tabulon that takes no folders (a batch run, which has no window; one that starts or
// ends): the second start says so, with the running one's process id, instead of ending silently.
TEST(SecondStart, ARunningOneThatTakesNoFoldersIsSaidSo) {
  Sandbox box;
  box.folder("handed");
  box.MakeWorkDir();
  const int lock = ::open(qPrintable(box.workDir() + "T.lock"), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(::write(lock, "4711\n", 5), 5);
  for (const QStringList& args : {QStringList{"handed"}, QStringList{}}) {
    QString err;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Finish(*box.Start(args), &err), 1);
    // Said at once: a start under the sanitizers takes seconds on a busy machine, never a minute.
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(err, "tabulon: " + T(Text::TXT00414).chopped(1) + ": process 4711\n");
  }
  ::close(lock);
}

// A request to end the program while it lists stops the listing (its long loop drops the
// window's events) and the program closes in order: settings saved, exit code 0.
TEST(Termination, ASignalDuringAListingStopsItAndClosesInOrder) {
  Sandbox box;
  const QString data = box.folder("data");
  // Each file is read whole for its checksum: a hundred of 64 GiB take many minutes on every
  // processor, far longer than the test waits.
  for (int i = 0; i < 100; ++i) {
    const int fd = ::open(qPrintable(data + QStringLiteral("big%1.bin").arg(i, 3, 10, QLatin1Char('0'))),
                          O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1LL << 36), 0);  // sparse: no disk space
    ::close(fd);
  }
  QDir().mkpath(box.file("config/tabulon"));
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|EXT SHA512\r\nNoWarnings = 1\r\n");
  auto first = box.Start({"data"});
  ASSERT_TRUE(box.WaitUntilUp(*first));
  QThread::msleep(500);  // the listing of the command line's folder runs
  QElapsedTimer clock;
  clock.start();
  ::kill(pid_t(first->processId()), SIGTERM);
  QString err;
  EXPECT_EQ(Finish(*first, &err), 0) << err.toStdString();
  EXPECT_LT(clock.elapsed(), 60000) << "the listing ran on";
  const Preferences settings = OpenPreferences(box.settingsFile());
  EXPECT_EQ(ReadPreferenceString(settings, "LastDirectory", ""), data) << "the settings were saved";
  EXPECT_FALSE(QFileInfo::exists(box.socket())) << "the socket goes with the program";
}

// Connections to the hand-over socket that send nothing are closed after a few seconds, and
// however many come, the running program keeps listening: a later second start still hands over.
TEST(SecondStart, IdleConnectionsNeverStopTheHandOver) {
  Sandbox box;
  WriteFile(box.folder("handed") + "handed-file.txt", "x");
  QDir().mkpath(box.file("config/tabulon"));
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  // Few descriptors for the first one, so that idle connections could use them all up.
  auto first = box.Start({"--nofile=200:200", TABULON_BINARY}, QString(), QStringLiteral("prlimit"));
  ASSERT_TRUE(box.WaitUntilUp(*first));
  std::vector<std::unique_ptr<QLocalSocket>> idle;
  for (int i = 0; i < 400; ++i) {
    idle.push_back(std::make_unique<QLocalSocket>());
    idle.back()->connectToServer(box.socket());
    idle.back()->waitForConnected(1000);
  }
  // Long enough for the first one to close them.
  QThread::msleep(4500);
  int closedByTheFirst = 0;
  for (auto& s : idle) {
    s->waitForReadyRead(10);
    if (s->state() != QLocalSocket::ConnectedState) ++closedByTheFirst;
  }
  EXPECT_EQ(closedByTheFirst, 400);
  idle.clear();
  EXPECT_TRUE(QFileInfo::exists(box.socket())) << "the first one stopped listening";
  QString err;
  EXPECT_EQ(Finish(*box.Start({"handed"}), &err), 0) << err.toStdString();
  EXPECT_EQ(ListedRows(DatabaseOf(box, first->processId()), box.file("handed/handed-file.txt")), 1);
  ASSERT_EQ(Close(*first, &err), 0) << err.toStdString();
}
