// Batch runs of the office kinds on the real program: targets replaced and written through
// links, and every failure an exit code 2 with one line on stderr, the old file intact and no
// office left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <algorithm>
#include <cstdlib>

#include "../shell/program_run.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "platform/process.h"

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
  for (int i = 0; i < 20000; ++i) WriteFile(data + QStringLiteral("file %1.txt").arg(i), "x");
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
  QThread::msleep(300);
  ASSERT_EQ(p->state(), QProcess::Running) << "the run ended before the office could be killed";
  for (pid_t pid : office) ::kill(pid, SIGKILL);
  EXPECT_EQ(Finish(*p, &run.err), 2);
  const QStringList lines = run.ErrorLines();
  ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("office"))) << lines[0].toStdString();
  EXPECT_EQ(ReadFile(run.box.file("old.ods")), "old");
  EXPECT_FALSE(run.OfficeLeft());
}

namespace {

// Bytes in the files below `folder`, links not followed.
qint64 BytesBelow(const QString& folder) {
  qint64 bytes = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) bytes += QFileInfo(it.next()).size();
  return bytes;
}

// The temporary folders (TMPDIR) of the offices whose command line names `text`.
QStringList OfficeTempFolders(const QString& text) {
  QStringList found;
  for (pid_t pid : ProcessesNaming(text)) {
    if (!QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("soffice.bin"))) continue;
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& entry : environ.readAll().split('\0'))
      if (entry.startsWith("TMPDIR=")) found << QString::fromUtf8(entry.mid(7));
  }
  return found;
}

// Per sheet row that holds pictures: their addresses, TAB, the row's texts; then the pictures of
// the document are written into the folder argv[2] and the number of pictures not anchored to a
// cell is said.
const QString PictureRows = QStringLiteral(R"(
import sys, os, zipfile, xml.etree.ElementTree as ET
T='{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
D='{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
X='{http://www.w3.org/1999/xlink}'
z=zipfile.ZipFile(sys.argv[1])
root=ET.fromstring(z.read('content.xml'))
for row in root.iter(T+'table-row'):
  hrefs=[i.get(X+'href') for i in row.iter(D+'image')]
  if hrefs:
    print('|'.join(hrefs) + '\t' + '|'.join(t for t in (''.join(c.itertext()) for c in row.iter(T+'table-cell')) if t))
for n in z.namelist():
  if n.startswith('Pictures/'):
    open(os.path.join(sys.argv[2], os.path.basename(n)), 'wb').write(z.read(n))
print('UNANCHORED %d' % sum(1 for s in root.iter(T+'shapes') for i in s.iter(D+'image')))
)");

}  // namespace

// Pictures in several rows: each row gets the picture of its own file, held in the document, and
// the document is stored. The office writes its temporary files into a folder of the run below
// the cache folder, which goes with the run. A run whose office writes without end is stopped
// by the test long before the disk is full.
TEST(OfficeBatch, CalcPicturesAreEachTheirOwnAndTheOfficeLeavesNoFiles) {
  if (!OfficeBuilt()) GTEST_SKIP() << "no LibreOffice or no office module";
  OfficeRun run;
  WriteFile(run.box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|BASE Size\r\nExcelThumbnails = 1\r\n");
  const QList<QColor> colours{QColor(220, 20, 20), QColor(20, 200, 20), QColor(20, 20, 220)};
  for (int i = 0; i < int(colours.size()); ++i) {
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(colours[i]);
    ASSERT_TRUE(picture.save(run.box.folder("data") + QStringLiteral("pic%1.png").arg(i), "PNG"));
  }
  const QString target = run.box.folder("out") + QStringLiteral("pictures.ods");
  auto p = run.Start(QStringLiteral("output,calc,") + target);

  constexpr qint64 Bound = 64ll << 20;
  QStringList officeTemps;
  qint64 most = 0;
  QElapsedTimer clock;
  clock.start();
  while (p->state() == QProcess::Running && clock.elapsed() < 150000 && most <= Bound) {
    for (const QString& t : OfficeTempFolders(run.box.root.path()))
      if (!officeTemps.contains(t)) officeTemps << t;
    most = std::max(most, BytesBelow(run.box.root.path()));
    p->waitForFinished(100);
  }
  if (most > Bound) {
    p->kill();
    for (pid_t pid : ProcessesNaming(run.box.root.path())) ::kill(pid, SIGKILL);
    p->waitForFinished(10000);
    FAIL() << "the run wrote more than " << (Bound >> 20) << " MiB and was stopped";
  }
  ASSERT_EQ(Finish(*p, &run.err), 0) << run.err.toStdString();
  EXPECT_TRUE(run.ErrorLines().isEmpty()) << run.err.toStdString();

  TempFolder pictures;
  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"), PictureRows, target, pictures.path()});
  ASSERT_TRUE(python.waitForFinished(60000));
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_TRUE(lines.contains(QStringLiteral("UNANCHORED 0"))) << "every picture is anchored to its cell";
  int rows = 0;
  for (const QString& line : lines) {
    if (!line.contains(u'\t')) continue;
    ++rows;
    const QString href = line.section(u'\t', 0, 0), texts = line.section(u'\t', 1);
    ASSERT_TRUE(href.startsWith(QStringLiteral("Pictures/")) && !href.contains(u'|')) << line.toStdString();
    const int i = texts.mid(texts.indexOf(QStringLiteral("pic")) + 3, 1).toInt();
    const QImage image(pictures.path() + href.mid(9));
    ASSERT_FALSE(image.isNull()) << line.toStdString();
    const QColor seen = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_LT(std::abs(seen.red() - colours[i].red()) + std::abs(seen.green() - colours[i].green()) +
                  std::abs(seen.blue() - colours[i].blue()),
              40)
        << line.toStdString() << " shows " << seen.name().toStdString();
  }
  EXPECT_EQ(rows, 3);

  // The office's temporary folder was the run's own, below the cache folder, and went with it.
  ASSERT_FALSE(officeTemps.isEmpty());
  for (const QString& t : officeTemps) {
    EXPECT_TRUE(t.startsWith(run.box.cacheDir())) << t.toStdString();
    EXPECT_FALSE(QFileInfo::exists(t)) << t.toStdString();
  }
  EXPECT_TRUE(QFileInfo(run.box.cacheDir() + QStringLiteral("office-profile")).isDir());
  EXPECT_FALSE(QFileInfo::exists(run.box.workDir() + QStringLiteral("office-profile")));
  // Nothing else stays in the temporary and cache folders but the locks and the profile.
  QStringList left;
  for (const QString& folder : {run.box.tmp(), run.box.cacheDir()}) {
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString f = files.next();
      if (!f.contains(QLatin1String("/office-profile/")) && !f.endsWith(QLatin1String(".lock"))) left << f;
    }
  }
  EXPECT_TRUE(left.isEmpty()) << left.join(u'\n').toStdString();
  EXPECT_FALSE(run.OfficeLeft());
}

// A cache folder whose name is not UTF-8: the office cannot be told of it as a URL, so its
// profile goes to the work folder, and nothing is made in a folder of a made-up name.
TEST(OfficeBatch, ACacheFolderNamedInBytesThatAreNotUtf8) {
  if (!OfficeBuilt()) GTEST_SKIP() << "no LibreOffice or no office module";
  OfficeRun run;
  // The shell puts the byte into the variable: the toolkit's process environment takes text only.
  WriteFile(run.box.file("run.sh"), "XDG_CACHE_HOME=\"$1$(printf '\\377')\"; export XDG_CACHE_HOME; shift; exec \"$@\"\n");
  const QString target = run.box.folder("out") + QStringLiteral("list.ods");
  QProcess p;
  ApplyEnvironment(p, run.box.Environment());
  p.start(QStringLiteral("/bin/sh"), {run.box.file("run.sh"), run.box.file("cache-"), QStringLiteral(TABULON_BINARY),
                                      run.box.folder("data"), QStringLiteral("output,calc,") + target});
  ASSERT_EQ(Finish(p, &run.err), 0) << run.err.toStdString();
  EXPECT_TRUE(ReadFile(target).startsWith("PK"));
  EXPECT_TRUE(QFileInfo(run.box.workDir() + QStringLiteral("office-profile")).isDir());
  const QStringList made = QDir(run.box.root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  for (const QString& name : made) EXPECT_FALSE(name.startsWith(QLatin1String("cache-%"))) << name.toStdString();
  EXPECT_FALSE(run.OfficeLeft());
}

// The office makes its pipe in /tmp, whatever TMPDIR says. A sandbox may give the user a /tmp of
// its own (bwrap --tmpfs /tmp: the user's, 0755): the office's outputs work there as in root's
// sticky /tmp, for root in a /tmp of root's alike. A /tmp of the user's that others may write in
// (its modes or an ACL entry), or root's without the sticky bit, is refused, saying what to do,
// before anything is connected to. (The program's own folders lie outside that /tmp here: below
// it they would end the start already.)
TEST(OfficeBatch, APrivateTmpOfTheUsersOwnHoldsTheOfficesPipe) {
  if (!OfficeBuilt()) GTEST_SKIP() << "no LibreOffice or no office module";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a /tmp of its own";
  // Where the sandbox is seen in the run: a folder of root's outside /tmp, in a mount namespace of
  // the run's own.
  const QString seen = QStringLiteral("/srv");
  if (!QFileInfo(seen).isDir()) GTEST_SKIP() << "no /srv to show the sandbox at";
  constexpr unsigned User = 54321;  // a user of its own, whom the account database does not know
  const QStringList asUser{"setpriv", QStringLiteral("--reuid=%1").arg(User), QStringLiteral("--regid=%1").arg(User),
                           "--clear-groups"};
  const QString where = "/tmp, where the office makes its pipe, ";
  const QString ownTmp = "run Tabulon with a /tmp of your own, as a sandbox gives it (bwrap --tmpfs /tmp)";
  TempFolder probe;
  const bool acls = AclsWorkIn(probe.path());
  const struct {
    const char* name;
    bool usersOwn;    // the /tmp is the user's (else root's)
    bool asRoot;      // the run is root's
    mode_t mode;
    const char* acl;  // an ACL entry on the /tmp
    QString says;     // the end of the line on stderr; empty: the output is written
  } cases[] = {
      {"the user's own", true, false, 0755, nullptr, {}},
      {"root's, for root", false, true, 0755, nullptr, {}},
      {"the user's own, open to all", true, false, 0777, nullptr,
       where + "is yours, but other users can write in it; check what is in it, then remove their write: chmod go-w /tmp"},
      {"the user's own, with an ACL entry that lets another user write", true, false, 0755, "u:65534:rwx",
       where + "is yours, but its ACL lets the user nobody write in it; check what is in it, then remove that write: "
               "setfacl -m u:nobody:r-x /tmp"},
      {"root's without the sticky bit", false, false, 0777, nullptr,
       where + "is neither root's folder with the sticky bit nor yours; as root: chmod 1777 /tmp, or " + ownTmp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.acl && !acls) continue;
    OfficeRun run;
    const QString tmp = run.box.folder("own-tmp");
    run.box.folder("home");
    if (!c.asRoot) {
      ASSERT_EQ(QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(User), run.box.root.path()}), 0);
    }
    ::chmod(NativePath(run.box.root.path()).c_str(), 0755);
    if (!c.usersOwn) {
      ASSERT_EQ(::chown(NativePath(tmp).c_str(), 0, 0), 0);
    }
    ASSERT_EQ(::chmod(NativePath(tmp).c_str(), c.mode), 0);
    if (c.acl) {
      ASSERT_TRUE(SetAcl({"-m", c.acl, tmp}));
    }
    const QStringList program =
        QStringList{"--mount", "--propagation", "private", "sh", "-c",
                    "mount --rbind \"$1\" \"$2\" && mount --rbind \"$3\" /tmp || exit 97; shift 3; exec \"$@\"", "sh",
                    run.box.root.path(), seen, tmp} +
        (c.asRoot ? QStringList() : asUser) + QStringList{TABULON_BINARY, seen + "/data", "output,calc," + seen + "/list"};
    const QStringList environment{"XDG_CONFIG_HOME=" + seen + "/config/", "XDG_CACHE_HOME=" + seen + "/cache/",
                                  "TMPDIR=" + seen + "/tmp/", "HOME=" + seen + "/home"};
    const int code = RunProgram("unshare", program, run.box.Environment(environment), &run.err);
    EXPECT_EQ(code, c.says.isEmpty() ? 0 : 2) << run.err.toStdString();
    EXPECT_EQ(QFile::exists(run.box.file("list.ods")), c.says.isEmpty());
    if (!c.says.isEmpty()) {
      ASSERT_EQ(run.ErrorLines().size(), 1) << run.err.toStdString();
      EXPECT_TRUE(run.ErrorLines()[0].endsWith(c.says)) << run.err.toStdString();
    } else {
      EXPECT_EQ(run.ErrorLines(), QStringList{});
    }
    EXPECT_TRUE(ProcessesNaming(seen + "/cache").isEmpty()) << "no office is left";
  }
}
