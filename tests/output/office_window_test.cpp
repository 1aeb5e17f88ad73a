// The Writer and Calc buttons' path: the user's own office (on a virtual display), reached on
// its pipe or started for the user, keeps the documents open after the outputs; a second
// connection (LibreOffice's own Python bridge) sees them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

#include "../ui/listing_window_test_support.h"
#include "base/folders.h"
#include "common/user_folders.h"
#include "output/calc_output.h"
#include "output/export_frame.h"
#include "output/state.h"
#include "output/writer_output.h"
#include "platform/com/comate.h"
#include "platform/com/office_bridge.h"
#include "platform/gui/requester.h"
#include "platform/process.h"
#include "ui/output_options_window.h"

using namespace enginetest;

namespace {

const QString PythonUno = QStringLiteral("/usr/bin/python3");

// A second connection to the office on the pipe argv[1], with its open documents in `docs`;
// the office is told to end after `body`. The script then leaves at once: the bridge's threads,
// which the ended office disposes, crash the interpreter's own ending now and then.
QString OfficeScript(const QString& body) {
  return QStringLiteral(R"(
import os, sys, uno
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
ctx = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % sys.argv[1])
desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)
docs = desktop.getComponents().createEnumeration()
)") + body + QStringLiteral(R"(
try:
    desktop.terminate()
except Exception:
    pass
sys.stdout.flush()
os._exit(0)
)");
}

// Open documents of the office on `pipe`: one line per document, its kind and text.
const QString SecondConnection = OfficeScript(QStringLiteral(R"(
while docs.hasMoreElements():
    d = docs.nextElement()
    if d.supportsService('com.sun.star.text.TextDocument'):
        print('TEXT ' + d.getText().getString().replace('\n', '|'))
    elif d.supportsService('com.sun.star.sheet.SpreadsheetDocument'):
        s = d.getSheets().getByIndex(0)
        print('SHEET ' + '|'.join(s.getCellByPosition(0, r).getString() for r in range(6)))
    else:
        continue
    d.setModified(False)
)"));

struct UsersOffice : EngineTest {
  TempFolder home;
  ToolProcess display;
  QByteArray savedHome, savedConfig, savedDisplay;

  void SetUp() override {
    EngineTest::SetUp();
    const QString module = QFileInfo(QStringLiteral(TABULON_BINARY)).absolutePath() + QStringLiteral("/tabulon-uno.so");
    if (!QFileInfo::exists(module)) GTEST_SKIP() << "built without the LibreOffice SDK";
    if (FindTool(QStringLiteral("soffice")).isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
    if (FindTool(QStringLiteral("Xvfb")).isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    if (RunProgram(PythonUno, {"-c", "import uno"}, {}) != 0) GTEST_SKIP() << "python3-uno is not installed";
    // Debian's -nogui builds of Writer and Calc lack their windows: a visible document aborts them.
    const QString office = QFileInfo(QFileInfo(FindTool(QStringLiteral("soffice"))).canonicalFilePath()).absolutePath();
    for (const char* kind : {"swriter", "scalc"})
      if (QDir(office + QStringLiteral("/../share/config/soffice.cfg/modules/") + QLatin1String(kind) + QStringLiteral("/ui"))
              .entryList({QStringLiteral("*.ui")}, QDir::Files)
              .isEmpty())
        GTEST_SKIP() << "LibreOffice is installed without windows (" << kind << " of a -nogui package)";
    SetOfficeModulePath(module);
    // A virtual display of its own, and a home of its own for the user's office profile. The
    // office opens the display, closes it and opens it again at its start; a server that resets
    // once its last client left drops that second connection on a busy machine, and the office
    // ends: no reset, as a desktop's server, which always has clients, never does.
    RunOptions options;
    options.keepStderr = false;
    ASSERT_TRUE(display.Start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                                                        QStringLiteral("0"), QStringLiteral("1280x1024x24")},
                              options));
    QByteArray number;
    ASSERT_TRUE(display.ReadUntil("\n", 30000, &number));
    savedHome = qgetenv("HOME");
    savedConfig = qgetenv("XDG_CONFIG_HOME");
    savedDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":" + number.trimmed());
    qputenv("HOME", NativePath(NoSlash(home.path())).c_str());
    qputenv("XDG_CONFIG_HOME", NativePath(home.file("config")).c_str());
  }
  void TearDown() override {
    EndOfficeSession();
    // An office the test could not end is ended here: it is the one with the test's home.
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
      processes.next();
      QFile environ(processes.filePath() + QStringLiteral("/environ"));
      if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains("HOME=" + QByteArray(NativePath(NoSlash(home.path())).c_str())))
        ::kill(processes.fileName().toInt(), SIGKILL);
    }
    if (!savedHome.isNull()) {
      qputenv("HOME", savedHome);
      if (savedConfig.isNull()) qunsetenv("XDG_CONFIG_HOME");
      else qputenv("XDG_CONFIG_HOME", savedConfig);
      if (savedDisplay.isNull()) qunsetenv("DISPLAY");
      else qputenv("DISPLAY", savedDisplay);
    }
    display.Kill();
    EngineTest::TearDown();
  }
};

}  // namespace

TEST_F(UsersOffice, DocumentsStayOpenForTheUser) {
  MakeFile(P("first.txt"), "1");
  MakeFile(P("second.txt"), "22");
  Choose({"BASE Name", "BASE Size"});
  List();
  // The user's office takes every call: nothing is said to be missing.
  ASSERT_TRUE(ExportWriter(OutputTo(WriterTargetPath), 0)) << OfficeFailure().toStdString() << ComLastError().exceptionText.toStdString();
  EXPECT_TRUE(OutputLosses().empty()) << OutputLossLine(OutputLosses().front()).toStdString();
  ASSERT_TRUE(ExportCalc(OutputTo(CalcTargetPath), 0)) << OfficeFailure().toStdString() << ComLastError().exceptionText.toStdString();
  EXPECT_TRUE(OutputLosses().empty()) << OutputLossLine(OutputLosses().front()).toStdString();

  const QString pipe = UsersOfficePipeName();
  QProcess second;
  second.start(PythonUno, {QStringLiteral("-c"), SecondConnection, pipe});
  ASSERT_TRUE(second.waitForFinished(120000));
  const QStringList documents = QString::fromUtf8(second.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  ASSERT_EQ(documents.size(), 2) << documents.join(u'\n').toStdString();
  const QString text = documents.filter(QStringLiteral("TEXT ")).value(0);
  EXPECT_TRUE(text.contains(QStringLiteral("first.txt\t")) && text.contains(QStringLiteral("second.txt\t"))) << text.toStdString();
  const QString sheet = documents.filter(QStringLiteral("SHEET ")).value(0);
  EXPECT_TRUE(sheet.startsWith(QStringLiteral("SHEET Name||") + Root())) << sheet.toStdString();
  EXPECT_TRUE(sheet.contains(QStringLiteral("|first.txt|second.txt"))) << sheet.toStdString();
}

namespace {

// Stores the open spreadsheet of the office on `pipe` as the file argv[2], says how many
// pictures it had and what became of the store.
const QString StoreSheet = OfficeScript(QStringLiteral(R"(
while docs.hasMoreElements():
    d = docs.nextElement()
    if d.supportsService('com.sun.star.sheet.SpreadsheetDocument'):
        print('SHAPES %d' % d.getDrawPages().getByIndex(0).getCount(), flush=True)
        d.storeToURL(uno.systemPathToFileUrl(sys.argv[2]), ())
        print('STORED', flush=True)
        d.setModified(False)
)"));

qint64 BytesBelow(const QString& folder) {
  qint64 bytes = 0;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) bytes += QFileInfo(it.next()).size();
  return bytes;
}

}  // namespace

// A sheet with pictures in several rows, left open in the user's office, is saved there as any
// document: the save ends, with every picture in the file. The office's temporary folder is one
// of the test's, and the test stops the office long before it could fill a disk.
TEST_F(UsersOffice, ASheetWithPicturesCanBeSavedByTheUser) {
  const QList<QColor> colours{QColor(220, 20, 20), QColor(20, 200, 20), QColor(20, 20, 220)};
  for (int i = 0; i < int(colours.size()); ++i) {
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(colours[i]);
    ASSERT_TRUE(picture.save(P(QStringLiteral("pic%1.png").arg(i)), "PNG"));
  }
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(ExcelThumbnailsCheck, 1);
  ThumbnailsMaxWidth = ThumbnailsMaxHeight = 60;
  List();
  TempFolder officeTemp;
  const QByteArray savedTemp = qgetenv("TMPDIR");
  qputenv("TMPDIR", NativePath(NoSlash(officeTemp.path())).c_str());
  const bool made = ExportCalc(OutputTo(CalcTargetPath), 0);
  if (savedTemp.isNull()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", savedTemp);
  SetGadgetState(ExcelThumbnailsCheck, 0);
  ThumbnailsMaxWidth = ThumbnailsMaxHeight = 100;
  ASSERT_TRUE(made) << OfficeFailure().toStdString() << ComLastError().exceptionText.toStdString();

  TempFolder out;
  const QString saved = out.file("saved.ods");
  QProcess second;
  second.start(PythonUno, {QStringLiteral("-c"), StoreSheet, UsersOfficePipeName(), saved});
  constexpr qint64 Bound = 64ll << 20;
  qint64 most = 0;
  QElapsedTimer clock;
  clock.start();
  while (!second.waitForFinished(100) && clock.elapsed() < 120000 && most <= Bound)
    most = std::max(most, BytesBelow(officeTemp.path()));
  // The office is ended by the fixture (it has the test's home); the store then fails.
  ASSERT_LE(most, Bound) << "the office wrote more than " << (Bound >> 20) << " MiB while saving and was stopped";
  ASSERT_EQ(second.state(), QProcess::NotRunning) << "the save did not end";
  const QString said = QString::fromUtf8(second.readAllStandardOutput());
  EXPECT_TRUE(said.contains(QStringLiteral("SHAPES 3\nSTORED"))) << said.toStdString() << second.readAllStandardError().toStdString();

  QProcess python;
  python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                           QStringLiteral("import sys, zipfile\n"
                                                          "print(len({zipfile.ZipFile(sys.argv[1]).read(n) for n in "
                                                          "zipfile.ZipFile(sys.argv[1]).namelist() if n.startswith('Pictures/')}))"),
                                           saved});
  ASSERT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.readAllStandardOutput().trimmed(), "3") << "three pictures of their own, held in the file";
}

namespace {

// The value of `variable` in the environment the user's office (a process with the test's home)
// was started with; null when no such process is found.
QByteArray OfficeVariable(const QString& home, const QByteArray& variable) {
  QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (processes.hasNext()) {
    processes.next();
    QFile environ(processes.filePath() + QStringLiteral("/environ"));
    if (!environ.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> entries = environ.readAll().split('\0');
    if (!entries.contains("HOME=" + QByteArray(NativePath(NoSlash(home)).c_str()))) continue;
    for (const QByteArray& entry : entries)
      if (entry.startsWith(variable + '=')) return entry.mid(variable.size() + 1);
  }
  return {};
}

// Every entry below `folder` as it is (kind, owner, mode, inode, time of change, bytes or link
// text), nothing followed.
QStringList TreeOf(const QString& folder) {
  QStringList tree;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat st {};
    ::lstat(NativePath(path).c_str(), &st);
    tree << path.mid(folder.size()) + QStringLiteral(" %1 %2 inode %3 changed %4.%5 ")
                                         .arg(st.st_mode, 0, 8)
                                         .arg(st.st_uid)
                                         .arg(st.st_ino)
                                         .arg(st.st_ctim.tv_sec)
                                         .arg(st.st_ctim.tv_nsec) +
                QString::fromLatin1(S_ISREG(st.st_mode) ? ReadFile(path).toHex() : QFile::symLinkTarget(path).toUtf8());
  }
  tree.sort();
  return tree;
}

}  // namespace

// A configuration folder others may change, with an office profile another user planted there:
// the start points XDG_CONFIG_HOME at a private folder of the run, and the office started for the
// user's Writer output gets that one. The planted profile (its macros, its settings) is neither
// used nor changed, nor is anything else in the folder.
TEST_F(UsersOffice, AnOfficeProfileInARefusedConfigurationFolderIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a profile as another user";
  const QString config = home.file("config/");
  QDir().mkpath(config + "libreoffice/4/user");
  WriteFile(config + "libreoffice/4/user/registrymodifications.xcu", "<planted/>\n");
  QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), config + "libreoffice"});
  ::chmod(NativePath(home.path()).c_str(), 0755);
  ::chmod(NativePath(config).c_str(), 0777);
  const QStringList before = TreeOf(config);
  // The fixture sets XDG_CONFIG_HOME back at its end: from then on it is the user's again.
  ReplaceRefusedFolders();
  const QString replacement = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
  EXPECT_NE(WithSlash(replacement), config);
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(replacement).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  MakeFile(P("first.txt"), "1");
  Choose({"BASE Name"});
  List();
  ASSERT_TRUE(ExportWriter(OutputTo(WriterTargetPath), 0)) << OfficeFailure().toStdString() << ComLastError().exceptionText.toStdString();
  EXPECT_EQ(QString::fromLocal8Bit(OfficeVariable(home.path(), "XDG_CONFIG_HOME")), replacement);
  EXPECT_TRUE(QDir(replacement + "/libreoffice").exists()) << "the office's profile is the run's";
  EXPECT_EQ(TreeOf(config), before);
}

// Another user binds a socket at the hashed name of the user's office's pipe, as anyone who works
// it out can: the window's Writer and Calc outputs reach the user's office on that name with
// random digits added, never on the other user's socket, and say so once.
TEST_F(UsersOffice, AHashedPipeNameAnotherUserHoldsGivesWayToARandomOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a socket as another user";
  struct Forget {
    ~Forget() { ForgetUsersOfficePipe(); }
  } forget;
  const QString hashed = UsersOfficePipeName();
  const QString socket = "/tmp/OSL_PIPE_" + QString::number(::geteuid()) + "_" + hashed;
  ::unlink(NativePath(socket).c_str());
  ListeningSocket planted(socket, ListeningSocket::ClosesWithoutAnswer);
  ASSERT_TRUE(planted.ok());
  ASSERT_EQ(::lchown(NativePath(socket).c_str(), NobodyId, NobodyId), 0);

  MakeFile(P("first.txt"), "1");
  Choose({"BASE Name"});
  List();
  RequesterLog().clear();
  ASSERT_TRUE(ExportWriter(OutputTo(WriterTargetPath), 0)) << OfficeFailure().toStdString() << ComLastError().exceptionText.toStdString();
  ASSERT_TRUE(ExportCalc(OutputTo(CalcTargetPath), 0)) << OfficeFailure().toStdString() << ComLastError().exceptionText.toStdString();
  const QString pipe = UsersOfficePipeName();
  EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(hashed) + "-[0-9a-f]{16}$").match(pipe).hasMatch())
      << pipe.toStdString();
  const QString notice = "The office's pipe " + socket + " belongs to the user nobody (uid 65534); Tabulon connects only to "
                         "a pipe of its own user. Until Tabulon ends, it reaches your office on the pipe " + pipe + " instead.";
  EXPECT_EQ(RequesterLog(), QStringList{T(Text::TXT00013) + "\n" + notice});
  planted.Close();
  EXPECT_EQ(planted.Received(), QByteArray()) << "nothing connected to the other user's socket";
  ::unlink(NativePath(socket).c_str());

  QProcess second;
  second.start(PythonUno, {QStringLiteral("-c"), SecondConnection, pipe});
  ASSERT_TRUE(second.waitForFinished(120000));
  const QString documents = QString::fromUtf8(second.readAllStandardOutput());
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  EXPECT_TRUE(documents.contains(QStringLiteral("TEXT ")) && documents.contains(QStringLiteral("SHEET "))) << documents.toStdString();
}
