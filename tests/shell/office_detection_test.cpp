// Which office programs the output buttons may drive: the desktop's default application for the
// OpenDocument types (xdg-mime over a test XDG tree), its desktop entry and soffice on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include "base/state.h"
#include "common/paths.h"
#include "platform/process.h"
#include "shell/office_detection.h"
#include "test_support.h"

namespace {

// Writes the content, a bare shebang line by default, and marks it 0755 so PATH lookups find it as
// a program.
void Executable(const QString& path, const QByteArray& content = "#!/bin/sh\n") {
  WriteFile(path, content);
  ::chmod(path.toLocal8Bit().constData(), 0755);
}

}  // namespace

TEST(OfficeDetection, DefaultApplicationDesktopEntryAndPath) {
  if (QStandardPaths::findExecutable("xdg-mime").isEmpty()) GTEST_SKIP() << "xdg-mime is not installed";
  // xdg-mime is a shell script: the tools it uses, without soffice.
  TempFolder tools;
  // Each tool is symlinked into a private folder, and that folder is the only tools entry on PATH.
  // This way a soffice installed on the machine is never found, and only the case's bin folder
  // decides.
  for (const char* tool : {"sh", "sed", "grep", "cut", "head", "awk", "tr", "basename", "dirname", "cat", "readlink", "which",
                           "env", "xdg-mime"}) {
    const QString found = QStandardPaths::findExecutable(tool);
    ASSERT_FALSE(found.isEmpty()) << tool;
    ASSERT_EQ(::symlink(found.toLocal8Bit().constData(), tools.file(tool).toLocal8Bit().constData()), 0);
  }
  struct Case {
    const char* name;
    const char* textDefault;   // the entry named for OpenDocument texts in mimeapps.list
    const char* sheetDefault;  // and for spreadsheets
    const char* exec;          // Exec of the entries "office-*.desktop"
    bool sofficeOnPath;
    bool entryInSubfolder;     // "office-writer.desktop" as office/writer.desktop
    // The expected Writer and Calc results.
    bool writer, calc;
  };
  // In the full-path case, "%1" in Exec is replaced below by the XDG folder, so the entry names
  // bin/soffice by its absolute path.
  const Case cases[] = {
      {"LibreOffice for both", "office-writer.desktop", "office-calc.desktop", "libreoffice --writer %U", true, false, true, true},
      {"by its full path", "office-writer.desktop", "office-calc.desktop", "%1bin/soffice %U", true, false,
       true, true},
      {"lowriter runs Writer only", "office-writer.desktop", "office-calc.desktop", "lowriter %U", true, false, true, false},
      {"localc runs Calc only", "office-writer.desktop", "office-calc.desktop", "localc %U", true, false, false, true},
      {"through env", "office-writer.desktop", "office-calc.desktop", "env LANG=C soffice --calc %U", true, false, true, true},
      {"another program", "office-writer.desktop", "office-calc.desktop", "abiword %U", true, false, false, false},
      {"no soffice on PATH", "office-writer.desktop", "office-calc.desktop", "libreoffice %U", false, false, false, false},
      {"no default application", nullptr, nullptr, "libreoffice %U", true, false, false, false},
      {"an entry that is not there", "missing.desktop", "missing.desktop", "libreoffice %U", true, false, false, false},
      {"an entry in a subfolder", "office-writer.desktop", "office-calc.desktop", "soffice %U", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder xdg;
    // A null default leaves out its line, so that type has no default application.
    QString mimeapps = "[Default Applications]\n";
    if (c.textDefault) mimeapps += QStringLiteral("application/vnd.oasis.opendocument.text=%1\n").arg(c.textDefault);
    if (c.sheetDefault) mimeapps += QStringLiteral("application/vnd.oasis.opendocument.spreadsheet=%1\n").arg(c.sheetDefault);
    QDir().mkpath(xdg.file("config"));
    WriteFile(xdg.file("config/mimeapps.list"), mimeapps.toUtf8());
    // Under the desktop entry rules, office/writer.desktop has the id office-writer.desktop, so
    // mimeapps.list names the subfolder entries by the same ids.
    const QString applications = xdg.file(c.entryInSubfolder ? "data/applications/office/" : "data/applications/");
    QDir().mkpath(applications);
    // The extra [Desktop Action New] section has its own Exec=other, which must not be taken for
    // the entry's main Exec.
    for (const char* kind : {"writer", "calc"})
      WriteFile(applications + (c.entryInSubfolder ? QString(kind) : QStringLiteral("office-") + kind) + ".desktop",
                QStringLiteral("[Desktop Entry]\nType=Application\nName=Office\nExec=%1\n[Desktop Action New]\nExec=other\n")
                    .arg(QString(c.exec).replace("%1", xdg.path()))
                    .toUtf8());
    // xdg-mime names only an entry whose program it finds on PATH.
    QDir().mkpath(xdg.file("bin"));
    // Every other program is always present, so only the soffice flag changes what is found on
    // PATH.
    for (const char* program : {"libreoffice", "lowriter", "localc", "abiword"}) Executable(xdg.file("bin/") + program);
    if (c.sofficeOnPath) Executable(xdg.file("bin/soffice"));
    ScopedEnvironment env;
    // The "none" folders are never created, so no system configuration or data folder adds
    // defaults or entries.
    env.Set("XDG_CONFIG_HOME", xdg.file("config"));
    env.Set("XDG_CONFIG_DIRS", xdg.file("none"));
    env.Set("XDG_DATA_HOME", xdg.file("data"));
    env.Set("XDG_DATA_DIRS", xdg.file("none"));
    env.Set("HOME", xdg.path());
    env.Set("PATH", xdg.file("bin") + u':' + NoSlash(tools.path()));
    // With the session variables cleared, xdg-mime's answer does not depend on the desktop of the
    // machine running the test.
    for (const char* desktop : {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "DESKTOP_SESSION",
                                "KDE_SESSION_VERSION", "MATE_DESKTOP_SESSION_ID", "XDG_MENU_PREFIX"})
      env.Clear(desktop);
    ForgetFoundTools();
    // Both flags are set to true first, so the checks below show that detection itself sets them
    // to false.
    WordInstalled = ExcelInstalled = true;
    DetectOfficePrograms();
    EXPECT_EQ(WriterInstalled, c.writer);
    EXPECT_EQ(CalcInstalled, c.calc);
    EXPECT_FALSE(WordInstalled) << "no automation server for Word here";
    EXPECT_FALSE(ExcelInstalled);
  }
  // The detection results are globals; they are reset so later tests start from false.
  WriterInstalled = CalcInstalled = false;
}

TEST(OfficeDetection, DesktopEntryNamesStayInsideTheApplicationsFolders) {
  TempFolder xdg;
  QDir().mkpath(xdg.file("data/applications"));
  WriteFile(xdg.file("data/evil.desktop"), "[Desktop Entry]\nExec=soffice\n");
  ScopedEnvironment env;
  env.Set("XDG_DATA_HOME", xdg.file("data"));
  env.Set("XDG_DATA_DIRS", xdg.file("none"));
  // A relative name that climbs out, an absolute path outside the applications folder and an empty
  // name are all refused, even though the entry runs soffice.
  EXPECT_FALSE(DesktopEntryRuns("../evil.desktop", {"soffice"}));
  EXPECT_FALSE(DesktopEntryRuns(xdg.file("data/evil.desktop"), {"soffice"}));
  EXPECT_FALSE(DesktopEntryRuns("", {"soffice"}));
}

// A check that gives no answer leaves the office unknown, never missing; one that takes longer
// than a few seconds of waiting still gives its answer.
TEST(OfficeDetection, ACheckWithoutAnAnswerLeavesTheOfficeUnknown) {
  struct Case {
    const char* name;
    const char* xdgMime;
    bool soffice;
    bool installed, unknown;
  };
  const Case cases[] = {
      {"answers after a long wait", "sleep 7\necho office-writer.desktop\n", true, true, false},
      {"answers that there is no default", "exit 0\n", true, false, false},
      {"fails", "exit 4\n", true, false, true},
      {"is ended by a signal", "kill -KILL $$\n", true, false, true},
      {"is not asked without soffice", "exit 4\n", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfficeCheckStandIn office(c.xdgMime, c.soffice);
    DetectOfficePrograms();
    EXPECT_EQ(WriterInstalled, c.installed);
    EXPECT_EQ(CalcInstalled, c.installed);
    EXPECT_EQ(WriterUnknown, c.unknown);
    EXPECT_EQ(CalcUnknown, c.unknown);
  }
  WriterInstalled = CalcInstalled = WriterUnknown = CalcUnknown = false;
}

// The window does not wait for a slow check: its office stays unknown, and the button's question
// takes the start's answer once it comes instead of asking xdg-mime once more.
TEST(OfficeDetection, TheWindowDoesNotWaitForASlowCheck) {
  // Each time the script runs, it appends "asked" to a log beside itself ($0.log), waits three
  // seconds and then names the Writer entry.
  OfficeCheckStandIn office("echo asked >> \"$0.log\"\nsleep 3\necho office-writer.desktop\n");
  BeginOfficeDetection();
  // Called with 0 while the three-second script is still running, it leaves both programs unknown
  // rather than missing.
  EndOfficeDetection(0);
  EXPECT_TRUE(WriterUnknown);
  EXPECT_TRUE(CalcUnknown);
  EXPECT_FALSE(WriterInstalled);
  // The button's question waits for the answer of the check already under way.
  EXPECT_EQ(AskOfficeAgain(OfficeProgram::Writer), OfficeAnswer::Installed);
  EXPECT_TRUE(WriterInstalled);
  EXPECT_FALSE(WriterUnknown);
  EXPECT_EQ(AskOfficeAgain(OfficeProgram::Calc), OfficeAnswer::Installed);
  FinishOfficeDetection();
  // Two lines in the log: the start asked once for each program, and neither button question
  // started xdg-mime again.
  EXPECT_EQ(office.Asked(), 2) << "the start's two questions only";
  WriterInstalled = CalcInstalled = WriterUnknown = CalcUnknown = false;
}
