// The Writer and Calc buttons' path: the user's own office (on a virtual display), reached on
// its pipe or started for the user, keeps the documents open after the outputs; a second
// connection (LibreOffice's own Python bridge) sees them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <algorithm>

#include "../ui/listing_window_test_support.h"
#include "output/calc_output.h"
#include "output/export_frame.h"
#include "output/state.h"
#include "output/writer_output.h"
#include "platform/com/comate.h"
#include "platform/com/office_bridge.h"
#include "platform/process.h"
#include "ui/output_options_window.h"

using namespace enginetest;

namespace {

const QString PythonUno = QStringLiteral("/usr/bin/python3");

// A second connection to the office on the pipe argv[1], with its open documents in `docs`;
// the office is told to end after `body`.
QString OfficeScript(const QString& body) {
  return QStringLiteral(R"(
import sys, uno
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
    // A virtual display of its own, and a home of its own for the user's office profile.
    RunOptions options;
    options.keepStderr = false;
    ASSERT_TRUE(display.Start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                        QStringLiteral("1280x1024x24")},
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
