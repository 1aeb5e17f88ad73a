// The Writer and Calc buttons' path: the user's own office (on a virtual display), reached on
// its pipe or started for the user, keeps the documents open after the outputs; a second
// connection (LibreOffice's own Python bridge) sees them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>

#include <QFileInfo>
#include <QStandardPaths>

#include "../engine/engine_test_support.h"
#include "output/calc_output.h"
#include "output/export_frame.h"
#include "output/state.h"
#include "output/writer_output.h"
#include "platform/com/comate.h"
#include "platform/com/office_bridge.h"
#include "platform/process.h"

using namespace enginetest;

namespace {

const QString PythonUno = QStringLiteral("/usr/bin/python3");

// Open documents of the office on `pipe`: one line per document, its kind and text, then the
// office is told to end.
const QString SecondConnection = QStringLiteral(R"(
import sys, uno
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
ctx = resolver.resolve('uno:pipe,name=%s;urp;StarOffice.ComponentContext' % sys.argv[1])
desktop = ctx.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', ctx)
docs = desktop.getComponents().createEnumeration()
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
try:
    desktop.terminate()
except Exception:
    pass
)");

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
  ASSERT_TRUE(ExportWriter(0)) << OfficeFailure().toStdString() << ComLastError().exceptionText.toStdString();
  EXPECT_TRUE(OutputLosses().empty()) << OutputLossLine(OutputLosses().front()).toStdString();
  ASSERT_TRUE(ExportCalc(0)) << OfficeFailure().toStdString() << ComLastError().exceptionText.toStdString();
  EXPECT_TRUE(OutputLosses().empty()) << OutputLossLine(OutputLosses().front()).toStdString();

  const QString pipe = QStringLiteral("tabulon-%1").arg(::geteuid());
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
