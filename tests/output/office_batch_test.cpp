// Batch runs of the office kinds on the real program: targets replaced and written through
// links, and every failure an exit code 2 with one line on stderr, the old file intact and no
// office left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

#include "../shell/program_run.h"
#include "common/paths.h"
#include "platform/process.h"
#include "shell/text_table.h"

using namespace programtest;

namespace {

bool OfficeBuilt() {
  return QFileInfo::exists(QFileInfo(QStringLiteral(TABULON_BINARY)).absolutePath() + QStringLiteral("/tabulon-uno.so")) &&
         !FindTool(QStringLiteral("soffice")).isEmpty();
}

// Processes whose command line names `text` (an office started with a profile of the sandbox).
QList<pid_t> ProcessesNaming(const QString& text) {
  QList<pid_t> found;
  QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    bool numeric = false;
    const pid_t pid = it.fileName().toInt(&numeric);
    if (!numeric) continue;
    QFile f(it.filePath() + QStringLiteral("/cmdline"));
    if (f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text)) found << pid;
  }
  return found;
}

struct OfficeRun {
  Sandbox box;
  QString err;
  OfficeRun(const QString& columns = QStringLiteral("BASE Name|BASE Size")) {
    QDir().mkpath(box.file("config/tabulon"));
    WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = " + columns.toUtf8() + "\r\n");
    WriteFile(box.folder("data") + "a'b $c.txt", "abc");
    WriteFile(box.folder("data") + "=1+1", "x");
  }
  std::unique_ptr<QProcess> Start(const QString& batch, const QStringList& extraEnv = {}) {
    auto p = std::make_unique<QProcess>();
    ApplyEnvironment(*p, box.Environment(extraEnv));
    p->setWorkingDirectory(box.root.path());
    p->start(QStringLiteral(TABULON_BINARY), {box.folder("data"), batch});
    p->waitForStarted(10000);
    return p;
  }
  int Run(const QString& batch, const QStringList& extraEnv = {}) {
    auto p = Start(batch, extraEnv);
    return Finish(*p, &err);
  }
  // The lines the run printed on stderr, without the toolkit's notes about the environment.
  QStringList ErrorLines() const {
    QStringList lines;
    for (const QString& l : err.split(u'\n', Qt::SkipEmptyParts))
      if (!l.startsWith(QLatin1String("QStandardPaths:"))) lines << l;
    return lines;
  }
  bool OfficeLeft() const { return !ProcessesNaming(box.root.path()).isEmpty(); }
};

}  // namespace

TEST(OfficeBatch, TargetIsReplacedThroughItsLinkWithItsMode) {
  if (!OfficeBuilt()) GTEST_SKIP() << "no LibreOffice or no office module";
  OfficeRun run;
  const QString out = run.box.folder("out");
  WriteFile(out + "real.ods", "old");
  ASSERT_EQ(::chmod(NativePath(out + "real.ods").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("real.ods", NativePath(out + "list.ods").c_str()), 0);
  ASSERT_EQ(run.Run(QStringLiteral("output,calc,") + out + QStringLiteral("list")), 0) << run.err.toStdString();
  EXPECT_TRUE(QFileInfo(out + "list.ods").isSymLink()) << "the link stays a link";
  EXPECT_TRUE(ReadFile(out + "real.ods").startsWith("PK")) << "the file it points at is the new spreadsheet";
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(out + "real.ods").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2) << "no temporary file is left";
  EXPECT_FALSE(run.OfficeLeft());
}

TEST(OfficeBatch, FailuresSayWhyAndKeepTheOldFile) {
  struct Case {
    const char* name;
    QString batch;      // "%1" is the sandbox's folder
    QStringList env;
    QString says;       // part of the one line on stderr
    bool needsOffice;
  };
  const QString noPath = QStringLiteral("PATH=/nonexistent");
  const Case cases[] = {
      {"a target below a regular file", "output,calc,%1old.ods/x.ods", {}, "could not be created", false},
      {"no soffice on PATH", "output,calc,%1old.ods", {noPath}, "soffice is not on PATH", true},
      {"no soffice on PATH, writer", "output,writer,%1old.odt", {noPath}, "soffice is not on PATH", true},
      {"no Word here", "output,word,%1old.doc", {}, "Word.Application", false},
      {"no Excel here", "output,excel,%1old.xls", {}, "Excel.Application", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsOffice && !OfficeBuilt()) continue;
    OfficeRun run;
    for (const char* name : {"old.ods", "old.odt", "old.doc", "old.xls"}) WriteFile(run.box.file(name), "old");
    EXPECT_EQ(run.Run(QString(c.batch).replace(QLatin1String("%1"), run.box.root.path()), c.env), 2);
    const QStringList lines = run.ErrorLines();
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    EXPECT_TRUE(lines[0].contains(c.says)) << lines[0].toStdString();
    for (const char* name : {"old.ods", "old.odt", "old.doc", "old.xls"}) EXPECT_EQ(ReadFile(run.box.file(name)), "old");
    EXPECT_FALSE(QFileInfo::exists(run.box.file("old.docx")));
    EXPECT_FALSE(run.OfficeLeft());
  }
}

// The office ends in the middle of the rows: the run says so, stores nothing and leaves no
// office behind.
TEST(OfficeBatch, OfficeKilledMidRun) {
  if (!OfficeBuilt()) GTEST_SKIP() << "no LibreOffice or no office module";
  OfficeRun run(QStringLiteral("BASE Name|BASE Size|BASE DateModified|BASE TimeModified"));
  const QString data = run.box.folder("data");
  for (int i = 0; i < 3000; ++i) WriteFile(data + QStringLiteral("file %1.txt").arg(i), "x");
  WriteFile(run.box.file("old.ods"), "old");
  auto p = run.Start(QStringLiteral("output,calc,") + run.box.file("old.ods"));
  // Once the office took the connection (its pipe is there), the rows are being written.
  QElapsedTimer clock;
  clock.start();
  QList<pid_t> office;
  bool piped = false;
  while (clock.elapsed() < 120000 && p->state() == QProcess::Running) {
    office = ProcessesNaming(run.box.cacheDir());
    for (pid_t pid : office)
      if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("soffice.bin"))) {
        for (const QFileInfo& socket : QDir(QStringLiteral("/tmp")).entryInfoList({QStringLiteral("OSL_PIPE_*tabulon*")}, QDir::System))
          if (socket.fileName().contains(QStringLiteral("-%1-").arg(p->processId()))) piped = true;
      }
    if (piped) break;
    QThread::msleep(50);
  }
  ASSERT_TRUE(piped) << "the office never opened its pipe";
  QThread::msleep(1500);
  ASSERT_EQ(p->state(), QProcess::Running) << "the run ended before the office could be killed";
  for (pid_t pid : office) ::kill(pid, SIGKILL);
  EXPECT_EQ(Finish(*p, &run.err), 2);
  const QStringList lines = run.ErrorLines();
  ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("office"))) << lines[0].toStdString();
  EXPECT_EQ(ReadFile(run.box.file("old.ods")), "old");
  EXPECT_FALSE(run.OfficeLeft());
}
