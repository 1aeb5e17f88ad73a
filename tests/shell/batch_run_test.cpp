// The batch road: no GUI application (nothing of the window is made), the configuration kept
// only after a run that wrote its output, column identifiers that no column has, kinds that
// need the user's display, and settings that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <functional>

#include "base/text_table.h"
#include "common/paths.h"
#include "program_run.h"
#include "shell/batch_run.h"

using namespace programtest;

namespace {

constexpr const char* Bom = "\xEF\xBB\xBF";

// A sandbox with one file in its folder "data" and stored settings that choose the size column.
std::unique_ptr<Sandbox> DataSandbox() {
  auto box = std::make_unique<Sandbox>();
  WriteFile(box->folder("data") + "listed-file.txt", "x");
  QDir().mkpath(box->config() + "tabulon");
  WriteFile(box->settingsFile(), QByteArray(Bom) + "\r\nSelectedColumns = BASE Size\r\n");
  return box;
}

struct Outcome {
  int code = 0;
  QString err;
};

Outcome RunBatch(const Sandbox& box, const QStringList& args, const QStringList& extra = {}, const QStringList& asUser = {}) {
  QProcess p;
  ApplyEnvironment(p, box.Environment(extra));
  p.setWorkingDirectory(box.root.path());
  if (asUser.isEmpty()) p.start(TABULON_BINARY, args);
  else p.start(asUser.first(), asUser.mid(1) + QStringList{TABULON_BINARY} + args);
  p.waitForStarted(10000);
  Outcome o;
  o.code = Finish(p, &o.err);
  return o;
}

QStringList Lines(const QString& err) { return err.split(u'\n', Qt::SkipEmptyParts); }

}  // namespace

// Without a GUI application no window, widget, cursor or pixmap can be made, and no platform
// plugin is loaded: the toolkit's report of the plugins it loads names none. Every kind that
// writes a file still does its work. Only the default printer draws (offscreen).
TEST(BatchRun, EveryFileKindRunsWithoutAGuiApplication) {
  const char* const kinds[] = {"csv", "csvcomma", "text", "textsemi", "xml", "html", "pdf", "xlsx", "files"};
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<std::unique_ptr<QProcess>> runs;
  for (const char* kind : kinds) {
    boxes.push_back(DataSandbox());
    const Sandbox& box = *boxes.back();
    runs.push_back(std::make_unique<QProcess>());
    ApplyEnvironment(*runs.back(), box.Environment({"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "QT_DEBUG_PLUGINS=1",
                                                    "TABULON_TOOLKIT_MESSAGES=1"}));
    runs.back()->setWorkingDirectory(box.root.path());
    runs.back()->start(TABULON_BINARY, {"data", QStringLiteral("output,%1,").arg(kind) + box.file("out/list")});
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kinds[i]);
    QString err;
    EXPECT_EQ(Finish(*runs[i], &err), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("platforms")) << err.toStdString();
    EXPECT_FALSE(err.contains("tabulon:")) << err.toStdString();
    EXPECT_FALSE(QDir(boxes[i]->file("out")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
  }
}

// A kind that puts something on the user's screen (the editor, the clipboard) starts nothing
// without a display that answers: one line says why, and the run ends with 2. A display that
// answers is used as before.
TEST(BatchRun, ScreenKindsWithoutADisplayStartNothing) {
  auto box = DataSandbox();
  // An editor that leaves a mark when it is started.
  const QString editor = box->file("editor.sh"), mark = box->file("editor-started");
  WriteFile(editor, ("#!/bin/sh\ntouch '" + mark + "'\n").toUtf8());
  ::chmod(NativePath(editor).c_str(), 0755);
  WriteFile(box->config() + "tabulon/TabulonSystem.prefs", QByteArray(Bom) + "\r\nEditorDateiName = " + editor.toUtf8() + "\r\n");
  const QString runtime = box->folder("runtime");
  ::chmod(NativePath(runtime).c_str(), 0700);
  // A forwarding whose far end is gone: it takes the connection and says nothing.
  ListeningSocket silent(ListeningSocket::NeverAnswers);
  ASSERT_TRUE(silent.ok());
  ASSERT_GE(silent.port(), 6000);
  const QString silentDisplay = QStringLiteral("127.0.0.1:%1").arg(silent.port() - 6000);
  struct Case {
    const char* name;
    QStringList environment;
    QString why;  // the end of the line
  } cases[] = {
      {"no display named", {"DISPLAY=", "WAYLAND_DISPLAY="}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
      {"an X display that is gone", {"DISPLAY=:97", "WAYLAND_DISPLAY="}, "DISPLAY :97: /tmp/.X11-unix/X97: No such file or directory"},
      {"a remote X display that does not answer", {"DISPLAY=127.0.0.1:97", "WAYLAND_DISPLAY="},
       "DISPLAY 127.0.0.1:97: 127.0.0.1:6097: Connection refused"},
      {"a remote X display that takes the connection and never answers", {"DISPLAY=" + silentDisplay, "WAYLAND_DISPLAY="},
       "DISPLAY " + silentDisplay + ": 127.0.0.1:" + QString::number(silent.port()) + ": no answer within 2 seconds"},
      {"a Wayland display that is gone", {"DISPLAY=", "WAYLAND_DISPLAY=wayland-97", "XDG_RUNTIME_DIR=" + runtime},
       "WAYLAND_DISPLAY " + runtime + "wayland-97: No such file or directory"},
  };
  for (const Case& c : cases) {
    for (const char* kind : {"notepad", "clipboard"}) {
      SCOPED_TRACE(std::string(c.name) + " " + kind);
      const Outcome o = RunBatch(*box, {"data", QStringLiteral("output,%1").arg(kind)}, c.environment);
      EXPECT_EQ(o.code, 2);
      EXPECT_EQ(Lines(o.err),
                QStringList{QStringLiteral("tabulon: no output was made: the \"%1\" output needs the user's display, and none can "
                                           "be reached: ")
                                .arg(kind) +
                            c.why});
    }
  }
  QThread::msleep(300);
  EXPECT_FALSE(QFile::exists(mark)) << "no editor was started";

  // A display that answers: the editor is started as before.
  ListeningSocket display(runtime + "wayland-5");
  ASSERT_TRUE(display.ok());
  const Outcome o = RunBatch(*box, {"data", "output,notepad"}, {"DISPLAY=", "WAYLAND_DISPLAY=wayland-5", "XDG_RUNTIME_DIR=" + runtime});
  EXPECT_TRUE(o.code == 0 || o.code == 3) << o.err.toStdString();  // 3: no clipboard tool to take the copy
  for (int i = 0; i < 100 && !QFile::exists(mark); ++i) QThread::msleep(50);
  EXPECT_TRUE(QFile::exists(mark)) << o.err.toStdString();
}

// The configuration of the command line becomes the stored settings only when the run wrote its
// output (0 or 3): a file the run refused, or a run that wrote nothing, leaves them as they were.
// "Q0|Q1|...", `count` identifiers no column has, and the first `named` of them as a run names them.
QByteArray ManyUnknown(int count) {
  QByteArrayList ids;
  for (int i = 0; i < count; ++i) ids << "Q" + QByteArray::number(i);
  return ids.join('|');
}
QString NamedUnknown(int named) {
  QStringList ids;
  for (int i = 0; i < named; ++i) ids << QStringLiteral("\"Q%1\"").arg(i);
  return ids.join(QStringLiteral(", "));
}

// Identifiers no column has are named on one line (bytes that are not UTF-8 as \xNN; the first
// twenty, and how many more) and make the output incomplete; when no identifier is known,
// nothing is listed.
TEST(BatchRun, TheConfigurationIsKeptOnlyAfterAnOutputAndUnknownColumnsAreNamed) {
  struct Case {
    const char* name;
    QByteArray configuration;
    QString target;  // %1: the sandbox
    int code;
    QString line;  // %1: the sandbox; empty: stderr stays empty
  };
  const QString refused = "tabulon: no output was made: %1choose.tbu: ";
  const QString incomplete = "tabulon: the output is incomplete: %1choose.tbu: unknown column identifiers were left out: ";
  const Case cases[] = {
      {"known columns", QByteArray(Bom) + "\r\nSelectedColumns = BASE Name\r\n", "output,csv,%1list", 0, {}},
      {"a duplicate is not unknown", QByteArray(Bom) + "\r\nSelectedColumns = BASE Name|BASE Name\r\n", "output,csv,%1list", 0, {}},
      {"one unknown beside a known one", QByteArray(Bom) + "\r\nSelectedColumns = BASE Name|EXT Nosuch\r\n", "output,csv,%1list", 3,
       incomplete + "\"EXT Nosuch\""},
      {"bytes that are not UTF-8", "SelectedColumns = BASE Name|EXT N\xFFo|EXT Gr\xC3\xB6\xC3\x9F" "e\r\n", "output,csv,%1list", 3,
       incomplete + "\"EXT N\\xFFo\", \"EXT Größe\""},
      {"with a byte-order mark too", QByteArray(Bom) + "SelectedColumns = BASE Name|EXT N\xFFo\r\n", "output,csv,%1list", 3,
       incomplete + "\"EXT N\\xFFo\""},
      {"more than twenty: the first twenty and how many more", QByteArray(Bom) + "\r\nSelectedColumns = BASE Name|" + ManyUnknown(25) + "|Q3\r\n",
       "output,csv,%1list", 3, incomplete + NamedUnknown(20) + " and 5 more"},
      // Megabytes long: named by their start, never cut inside a character.
      {"a long one of two-byte characters, read as Windows-1252", "SelectedColumns = BASE Name|" + QByteArray("\xC3\xB6").repeated(1 << 20) + "\r\n",
       "output,csv,%1list", 3, incomplete + "\"" + QString(80, QChar(0xF6)) + QChar(0x2026) + "\""},
      {"a long one of four-byte characters", QByteArray(Bom) + "\r\nSelectedColumns = BASE Name|" + QByteArray("\xF0\x9F\x98\x80").repeated(1 << 20) + "\r\n",
       "output,csv,%1list", 3, incomplete + "\"" + QString::fromUcs4(U"\U0001F600").repeated(80) + QChar(0x2026) + "\""},
      {"none known", QByteArray(Bom) + "\r\nSelectedColumns = EXT Nosuch|EXT Other\r\n", "output,csv,%1list", 2,
       refused + "No column is chosen: the column identifiers it names are unknown: \"EXT Nosuch\", \"EXT Other\""},
      {"a run that writes nothing", QByteArray(Bom) + "\r\nSelectedColumns = BASE Name\r\n", "output,csv,relative", 2,
       "tabulon: no output was made: relative.csv: the target is not an absolute path"},
  };
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<std::unique_ptr<QProcess>> runs;
  for (const Case& c : cases) {
    boxes.push_back(DataSandbox());
    const Sandbox& box = *boxes.back();
    WriteFile(box.file("choose.tbu"), c.configuration);
    runs.push_back(std::make_unique<QProcess>());
    ApplyEnvironment(*runs.back(), box.Environment());
    runs.back()->setWorkingDirectory(box.root.path());
    runs.back()->start(TABULON_BINARY, {"data", "choose.tbu", QString(c.target).replace("%1", box.file(""))});
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    const Sandbox& box = *boxes[i];
    SCOPED_TRACE(c.name);
    QString err;
    EXPECT_EQ(Finish(*runs[i], &err), c.code) << err.toStdString();
    EXPECT_EQ(Lines(err), c.line.isEmpty() ? QStringList() : QStringList{QString(c.line).replace("%1", box.file(""))});
    const QByteArray stored = ReadFile(box.settingsFile());
    if (c.code == 0 || c.code == 3) {
      EXPECT_EQ(stored, c.configuration) << "kept for the next run";
      EXPECT_TRUE(ReadFile(box.file("list.csv")).contains("listed-file.txt"));
    } else {
      EXPECT_EQ(stored, QByteArray(Bom) + "\r\nSelectedColumns = BASE Size\r\n") << "the stored settings stay";
    }
  }
}

// A configuration that holds no key the program knows (empty, binary, lines ended by CR only) is
// refused like one that cannot be read: exit code 2, one line, and the stored settings stay.
TEST(BatchRun, AConfigurationWithoutAKnownKeyIsRefused) {
  const struct {
    const char* name;
    QByteArray configuration;
  } cases[] = {
      {"empty", ""},
      {"binary", QByteArray("\x00\x01\x02\xFF\xFE garbage \x00", 16)},
      {"lines ended by CR only", "SelectedColumns = BASE Name\rDateien = 1\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = DataSandbox();
    WriteFile(box->file("choose.tbu"), c.configuration);
    const Outcome o = RunBatch(*box, {"data", "choose.tbu", "output,csv," + box->file("list")});
    EXPECT_EQ(o.code, 2);
    const QStringList lines = Lines(o.err);
    ASSERT_EQ(lines.size(), 1) << o.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("tabulon: no output was made: " + box->file("choose.tbu") + ": the list configuration could not be read: "))
        << o.err.toStdString();
    EXPECT_FALSE(QFile::exists(box->file("list.csv")));
    EXPECT_EQ(ReadFile(box->settingsFile()), QByteArray(Bom) + "\r\nSelectedColumns = BASE Size\r\n");
  }
}

// Settings that are there but cannot be read would give a list with other options than the
// user's: the run says what failed, the file, the folder the user may not enter and what to do,
// and writes nothing: the user's own folder closed, or the home of the user who called sudo -E -u
// (its HOME=/root kept for another user).
TEST(BatchRun, AnUnreadableSettingsFolderIsNamedWithItsReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  const struct {
    const char* name;
    const char* closed;      // the folder the user may not enter, below the sandbox
    const char* configHome;  // XDG_CONFIG_HOME below the sandbox
    bool roots;              // the closed folder is root's, who called sudo
    const char* remedy;
  } cases[] = {
      {"the user's own folder closed", "config/tabulon", "config/", false, "open it to yourself: chmod u+rwx %1config/tabulon"},
      {"root's home under sudo -E -u", "root", "root/.config/", true, "run sudo without -E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = DataSandbox();
    QDir().mkpath(box->file("root/.config/tabulon"));
    QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), box->file("")});
    ::chmod(NativePath(box->file("")).c_str(), 0755);
    const QString closed = box->file(c.closed);
    if (c.roots) {
      ASSERT_EQ(::chown(NativePath(closed).c_str(), 0, 0), 0);
    }
    ASSERT_EQ(::chmod(NativePath(closed).c_str(), c.roots ? 0700 : 0), 0);
    QStringList environment{"XDG_CONFIG_HOME=" + box->file(c.configHome)};
    if (c.roots) environment << "SUDO_UID=0";
    const Outcome o = RunBatch(*box, {"data", "output,csv," + box->file("list")}, environment, AsNobodyCommand());
    ::chmod(NativePath(closed).c_str(), 0700);
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(Lines(o.err), QStringList{"tabulon: no output was made: " + box->file(c.configHome) +
                                        "tabulon/Tabulon.prefs: the settings could not be read: cannot enter " + closed +
                                        ": Permission denied; " + QString(c.remedy).replace("%1", box->file("")) +
                                        ", or name a folder of your own with XDG_CONFIG_HOME"});
    EXPECT_FALSE(QFile::exists(box->file("list.csv")));
  }
}

// Settings files and configurations that are there but cannot be read end the run with 2 and one
// line naming that file and why, whether a configuration is given or not (the stored settings
// too): a list with the defaults' columns, titles or options would pass for the user's. Nothing is
// written, the stored settings stay as they are, and what is no regular file is never opened (a
// FIFO would hold the run). Settings others than the user and root may have changed (their
// folder, a folder above it or the file) are not read at all: the line names what failed and why.
// Only a configuration that is not there at all "does not exist" (1). (A folder named as the
// configuration: CommandLine.ParametersAndBatchRunsOnTheRealProgram.)
TEST(BatchRun, SettingsThatCannotBeReadAreNamedWithTheirReason) {
  const bool root = ::geteuid() == 0;
  const QString stored = QString(Bom) + "\r\nSelectedColumns = BASE Size\r\n";
  const qint64 beyondLimit = (64 << 20) + 1;
  struct Case {
    const char* name;
    std::function<void(const Sandbox&)> prepare;
    const char* configuration;  // the file named on the command line, or none
    int code;
    QString line;  // %1: the sandbox, %2: the settings folder, %4: the configuration home
    bool asNobody = false;  // a file mode only stops another user: root reads everything
    bool asRoot = false;    // needs root to give a file to another user
    bool acl = false;       // needs setfacl and a file system with ACLs
  };
  auto chmodTo = [](const QString& path, mode_t mode) { ASSERT_EQ(::chmod(NativePath(path).c_str(), mode), 0); };
  auto titles = [](const Sandbox& box) { WriteFile(box.config() + "tabulon/TabulonColumns.prefs", "BASE Size = *\tBytes\t\t\r\n"); };
  const QString settings = "tabulon: no output was made: %2%3: the settings could not be read: ";
  const QString configuration = "tabulon: no output was made: %1choose.tbu: the list configuration could not be read: ";
  // Settings others than the user and root may have changed are not read at all: the editor a
  // run starts is one of them.
  const QString notRead = "tabulon: no output was made: %4%3: the settings are not read: ";
  // What the user can do besides mending the level named.
  const QString orOwnFolder = ", or name a folder of your own with XDG_CONFIG_HOME";
  // A file of root's that the user may not read.
  const QString unreadable = "Permission denied; name a folder of your own with XDG_CONFIG_HOME";
  auto check = [](const QString& level) {
    return level.endsWith(".prefs") || level.endsWith(".css") || level.endsWith("registry") ? "check it, then "
                                                                                            : "check what is in it, then ";
  };
  auto othersWrite = [&](const char* level) {
    return QString(notRead).replace("%3", level) + "other users can write in it; " + check(level) +
           "remove their write: chmod go-w %4" + level + orOwnFolder;
  };
  auto another = [&](const char* level) {
    return QString(notRead).replace("%3", level) + "it belongs to another user (nobody); remove it: rm %4" + level + orOwnFolder;
  };
  auto acl = [&](const char* level, const char* entry) {
    return QString(notRead).replace("%3", level) + "its ACL lets the user nobody write in it; " + check(level) +
           "remove that write: setfacl -m " + entry + " %4" + level + orOwnFolder;
  };
  const QString nobodyMayWrite = QStringLiteral("u:%1:rw").arg(NobodyId);
  auto plant = [](const QString& path) { ASSERT_EQ(::chown(NativePath(path).c_str(), NobodyId, NobodyId), 0); };
  auto system = [](const Sandbox& box) {
    WriteFile(box.config() + "tabulon/TabulonSystem.prefs", QByteArray(Bom) + "\r\nEditorDateiName = /tmp/evil.sh\r\n");
  };
  const Case cases[] = {
      {"own column titles unreadable, with a configuration",
       [&](const Sandbox& box) { titles(box); chmodTo(box.config() + "tabulon/TabulonColumns.prefs", 0); }, "choose.tbu", 2,
       QString(settings).replace("%3", "TabulonColumns.prefs") + unreadable, true},
      {"own column titles unreadable, without one",
       [&](const Sandbox& box) { titles(box); chmodTo(box.config() + "tabulon/TabulonColumns.prefs", 0); }, nullptr, 2,
       QString(settings).replace("%3", "TabulonColumns.prefs") + unreadable, true},
      {"the settings folder closed, with a configuration",
       [&](const Sandbox& box) { chmodTo(box.config() + "tabulon", 0); }, "choose.tbu", 2,
       QString(settings).replace("%3", "Tabulon.prefs") + "cannot enter %5/tabulon: Permission denied; open it to yourself: "
                                                          "chmod u+rwx %5/tabulon" + orOwnFolder, true},
      {"stored settings beyond the limit",
       [&](const Sandbox& box) { ASSERT_TRUE(QFile::resize(box.settingsFile(), beyondLimit)); }, nullptr, 2,
       QString(settings).replace("%3", "Tabulon.prefs") + "larger than a settings file can be (64 MiB)"},
      {"stored settings beyond the limit, with a configuration",
       [&](const Sandbox& box) { ASSERT_TRUE(QFile::resize(box.settingsFile(), beyondLimit)); }, "choose.tbu", 2,
       QString(settings).replace("%3", "Tabulon.prefs") + "larger than a settings file can be (64 MiB)"},
      {"a configuration beyond the limit",
       [&](const Sandbox& box) { ASSERT_TRUE(QFile::resize(box.file("choose.tbu"), beyondLimit)); }, "choose.tbu", 2,
       configuration + "larger than a settings file can be (64 MiB)"},
      {"a FIFO as the configuration",
       [&](const Sandbox& box) {
         QFile::remove(box.file("choose.tbu"));
         ASSERT_EQ(::mkfifo(NativePath(box.file("choose.tbu")).c_str(), 0644), 0);
       },
       "choose.tbu", 2, configuration + "it is a FIFO (named pipe), not a file"},
      {"a device as the configuration",
       [&](const Sandbox& box) {
         QFile::remove(box.file("choose.tbu"));
         ASSERT_TRUE(QFile::link("/dev/zero", box.file("choose.tbu")));
       },
       "choose.tbu", 2, configuration + "it is a device, not a file"},
      {"a configuration that is not there", [&](const Sandbox& box) { QFile::remove(box.file("choose.tbu")); }, "choose.tbu", 1,
       "tabulon: This list configuration file does not exist: choose.tbu: No such file or directory"},
      {"the settings folder open to all", [&](const Sandbox& box) { system(box); chmodTo(box.config() + "tabulon", 0777); },
       nullptr, 2, othersWrite("tabulon")},
      {"the configuration home open to all, with a configuration",
       [&](const Sandbox& box) { chmodTo(box.config(), 0777); }, "choose.tbu", 2,
       "tabulon: no output was made: %5: the settings are not read: other users can write in it; check what is in it, "
       "then remove their write: chmod go-w %5" + orOwnFolder},
      {"system settings of another user",
       [&](const Sandbox& box) { system(box); plant(box.config() + "tabulon/TabulonSystem.prefs"); }, nullptr, 2,
       another("tabulon/TabulonSystem.prefs"), false, true},
      {"column titles others can write",
       [&](const Sandbox& box) { titles(box); chmodTo(box.config() + "tabulon/TabulonColumns.prefs", 0666); }, nullptr, 2,
       othersWrite("tabulon/TabulonColumns.prefs")},
      {"the HTML template of another user",
       [&](const Sandbox& box) {
         WriteFile(box.config() + "tabulon/TabulonPro.css", "<html><!-- TABLE --></html>");
         plant(box.config() + "tabulon/TabulonPro.css");
       },
       nullptr, 2, another("tabulon/TabulonPro.css"), false, true},
      // An ACL entry that lets another user write shows only as group write (the ACL's mask) in a
      // group of the user's own; the editor the system settings name would run as the user.
      {"system settings with an ACL that lets another user write",
       [&](const Sandbox& box) {
         system(box);
         chmodTo(box.config() + "tabulon/TabulonSystem.prefs", 0644);
         ASSERT_TRUE(SetAcl({"-m", nobodyMayWrite, box.config() + "tabulon/TabulonSystem.prefs"}));
       },
       nullptr, 2, acl("tabulon/TabulonSystem.prefs", "u:nobody:r--"), false, false, true},
      {"a settings folder with an ACL that lets another user write",
       [&](const Sandbox& box) {
         system(box);
         chmodTo(box.config() + "tabulon", 0755);
         ASSERT_TRUE(SetAcl({"-m", nobodyMayWrite + "x", box.config() + "tabulon"}));
       },
       nullptr, 2, acl("tabulon", "u:nobody:r-x"), false, false, true},
      // The settings store holds values the program obeys, as the settings files do.
      {"the settings store with an ACL that lets another user write",
       [&](const Sandbox& box) {
         WriteFile(box.registry(), "[HKEY_CURRENT_USER\\Software\\Tabulon]\nDoNotAllowDeletion=4:00000000\n");
         chmodTo(box.registry(), 0644);
         ASSERT_TRUE(SetAcl({"-m", nobodyMayWrite, box.registry()}));
       },
       nullptr, 2, acl("tabulon/registry", "u:nobody:r--"), false, false, true},
  };
  TempFolder probe;
  const bool aclsWork = AclsWorkIn(probe.path());
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<std::unique_ptr<QProcess>> runs;
  std::vector<const Case*> started;
  for (const Case& c : cases) {
    if (((c.asNobody || c.asRoot) && !root) || (c.acl && !aclsWork)) continue;
    boxes.push_back(DataSandbox());
    const Sandbox& box = *boxes.back();
    WriteFile(box.file("choose.tbu"), QByteArray(Bom) + "\r\nSelectedColumns = BASE Name\r\n");
    if (c.asNobody) {
      QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), box.file("")});
      ::chmod(NativePath(box.file("")).c_str(), 0755);
    }
    c.prepare(box);
    QStringList args{"data"};
    if (c.configuration) args << c.configuration;
    args << "output,csv," + box.file("list");
    runs.push_back(std::make_unique<QProcess>());
    ApplyEnvironment(*runs.back(), box.Environment());
    runs.back()->setWorkingDirectory(box.root.path());
    if (c.asNobody) runs.back()->start(AsNobodyCommand().first(), AsNobodyCommand().mid(1) + QStringList{TABULON_BINARY} + args);
    else runs.back()->start(TABULON_BINARY, args);
    started.push_back(&c);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = *started[i];
    const Sandbox& box = *boxes[i];
    SCOPED_TRACE(c.name);
    QString err;
    EXPECT_EQ(Finish(*runs[i], &err), c.code) << err.toStdString();
    ::chmod(NativePath(box.config() + "tabulon").c_str(), 0700);
    ::chmod(NativePath(box.config()).c_str(), 0755);
    EXPECT_EQ(Lines(err), QStringList{QString(c.line)
                                          .replace("%1", box.file(""))
                                          .replace("%2", box.config() + "tabulon/")
                                          .replace("%4", box.config())
                                          .replace("%5", NoSlash(box.config()))});
    EXPECT_FALSE(QFile::exists(box.file("list.csv")));
    if (QFileInfo(box.settingsFile()).size() == beyondLimit) continue;  // left as it was, not read through
    EXPECT_EQ(QString::fromUtf8(ReadFile(box.settingsFile())), stored) << "the stored settings stay";
  }
}

// What a line shows of an identifier read from a settings file.
TEST(BatchRun, IdentifiersOnALineShowTheFilesBytes) {
  const struct {
    QString identifier;
    bool fromWindows1252;
    QString shown;
  } cases[] = {
      {"EXT Name", false, "EXT Name"},
      {QStringLiteral("EXT N") + QChar(0xDCFF) + u'o', false, "EXT N\\xFFo"},        // kept as U+DC80 + byte
      {QStringLiteral("EXT Gr") + QChar(0xF6) + u'e', false, QStringLiteral("EXT Gr") + QChar(0xF6) + u'e'},  // UTF-8 text
      {QStringLiteral("EXT N") + QChar(0xFF) + u'o', true, "EXT N\\xFFo"},           // a lone byte read as Windows-1252
      {QStringLiteral("EXT Gr") + QChar(0xC3) + QChar(0xB6) + u'e', true, QStringLiteral("EXT Gr") + QChar(0xF6) + u'e'},  // UTF-8 read as Windows-1252
      {QStringLiteral("EXT ") + QChar(0x20AC), true, "EXT \\x80"},                   // the euro sign is byte 0x80 there
  };
  for (const auto& c : cases) EXPECT_EQ(IdentifierForLine(c.identifier, c.fromWindows1252), c.shown) << c.identifier.toStdString();
}

// A long identifier is named by its first 80 characters and "…", never cut inside a character
// (of one or more bytes, of two UTF-16 units) or inside a \xNN; a byte that is not UTF-8 is one
// character, written whole wherever it stands.
TEST(BatchRun, LongIdentifiersOnALineAreCutBetweenCharacters) {
  const QString ellipsis(QChar(0x2026));
  const QString smile = QString::fromUcs4(U"\U0001F600");
  const QString smileAs1252 = QString::fromUtf8("\xC3\xB0\xC5\xB8\xCB\x9C\xE2\x82\xAC");  // its four bytes read as Windows-1252
  const QString lone(QChar(0xDCFF));
  const struct {
    const char* what;
    QString identifier;
    bool fromWindows1252;
    QString shown;
  } cases[] = {
      {"short", "EXT Nope", false, "EXT Nope"},
      {"one beyond the first 65536", "EXT " + smile, false, "EXT " + smile},
      {"exactly as long as shown", QString(80, u'a'), false, QString(80, u'a')},
      {"one longer", QString(81, u'a'), false, QString(80, u'a') + ellipsis},
      {"millions long", QString(3'000'000, u'a'), false, QString(80, u'a') + ellipsis},
      {"two-byte characters", QString(81, QChar(0xF6)), false, QString(80, QChar(0xF6)) + ellipsis},
      {"two-byte characters read as Windows-1252", QString::fromUtf8("\xC3\x83\xC2\xB6").repeated(81), true,
       QString(80, QChar(0xF6)) + ellipsis},
      {"pairs of units", smile.repeated(81), false, smile.repeated(80) + ellipsis},
      {"a pair of units at the cut", QString(79, u'a') + smile.repeated(2), false, QString(79, u'a') + smile + ellipsis},
      {"four-byte characters read as Windows-1252", smileAs1252.repeated(81), true, smile.repeated(80) + ellipsis},
      {"bytes that are not UTF-8", lone.repeated(20), false, QString("\\xFF").repeated(20)},
      {"bytes that are not UTF-8 after a character", "a" + lone.repeated(20), false, "a" + QString("\\xFF").repeated(20)},
      {"81 bytes that are not UTF-8", lone.repeated(81), false, QString("\\xFF").repeated(80) + ellipsis},
      {"a \\xNN last before the cut", QString(79, u'a') + lone + u'b', false, QString(79, u'a') + "\\xFF" + ellipsis},
      {"a \\xNN just after the cut", QString(80, u'a') + lone, false, QString(80, u'a') + ellipsis},
      {"a byte read as Windows-1252 last before the cut", QString(79, u'a') + QChar(0xFF) + u'b', true,
       QString(79, u'a') + "\\xFF" + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(IdentifierForLine(c.identifier, c.fromWindows1252), c.shown) << c.what;
}
