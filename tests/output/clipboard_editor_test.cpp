// The clipboard and editor outputs: the exact text in both forms, the clipboard of a window run
// and of a batch run (through a stand-in wl-copy), the editor started on a file of the list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <ctime>
#include <memory>
#include <vector>

#include "../ui/listing_window_test_support.h"
#include "common/work_folders.h"
#include "../shell/program_run.h"
#include "output/clipboard_editor.h"
#include "output/export_frame.h"
#include "output/state.h"
#include "platform/process.h"
#include "ui/output_options_window.h"
#include "base/text_table.h"

using namespace enginetest;

namespace {

struct ClipboardEditor : EngineTest {
  TempFolder tools, cache;
  QString separator, editor;
  QByteArray cacheHome;
  void SetUp() override {
    EngineTest::SetUp();
    // The editor's files go to the cache folder: the test's own.
    cacheHome = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", NativePath(NoSlash(cache.path())).c_str());
    ASSERT_TRUE(EnsurePrivateFolder(cache.file("tabulon/")));
    CacheDir = cache.file("tabulon/");
    separator = EditColumnSeparator;
    editor = EditorDateiName;
    MakeFile(P("a.txt"), "abc");
    MakeFile(P("bb.txt"), "abcde");
    Choose({"BASE Name", "BASE Size"});
    List();
    ASSERT_EQ(ColumnWidths.size(), 3u);
  }
  void TearDown() override {
    CacheDir.clear();
    if (cacheHome.isNull()) qunsetenv("XDG_CACHE_HOME");
    else qputenv("XDG_CACHE_HOME", cacheHome);
    EditColumnSeparator = separator;
    EditorDateiName = editor;
    EngineTest::TearDown();
  }
  // A program that writes its arguments, one a line, to `name`.args.
  QString RecordingProgram(const QString& name) {
    const QString path = tools.file(name);
    WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
  }
  static QStringList WaitForArgs(const QString& program) {
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(program + ".args") && clock.elapsed() < 20000) QThread::msleep(20);
    QThread::msleep(50);
    return QString::fromUtf8(ReadFile(program + ".args")).split('\n', Qt::SkipEmptyParts);
  }
};

}  // namespace

TEST_F(ClipboardEditor, TextInBothFormsWithASeparatorOfSeveralCharacters) {
  struct Case {
    const char* separator;
    bool align;
    QString expected;
  };
  const QString root = Root();
  // Aligned: each field takes its column's width (the sizes are stored right-aligned in theirs).
  auto pad = [](const char* field) { return QString(field).leftJustified(ColumnWidths[1]); };
  auto size = [](const char* value) { return QString(value).rightJustified(ColumnWidths[2]); };
  const Case cases[] = {
      {" | ", false, "Name | Size Bytes\r\n\r\n" + root + "\r\na.txt | 3\r\nbb.txt | 5\r\n\r\n"},
      {" | ", true,
       pad("Name") + " | Size Bytes\r\n\r\n" + root + "\r\n" + pad("a.txt") + " | " + size("3") + "\r\n" + pad("bb.txt") +
           " | " + size("5") + "\r\n\r\n"},
      {"", false, "Name\tSize Bytes\r\n\r\n" + root + "\r\na.txt\t3\r\nbb.txt\t5\r\n\r\n"},
      {"", true,
       pad("Name") + "\tSize Bytes\r\n\r\n" + root + "\r\n" + pad("a.txt") + "\t" + size("3") + "\r\n" + pad("bb.txt") + "\t" +
           size("5") + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    EditColumnSeparator = QString::fromUtf8(c.separator);
    SetGadgetState(AlignWithBlankCheck, c.align ? 1 : 0);
    QGuiApplication::clipboard()->setText("before");
    ASSERT_TRUE(CopyListToClipboard(ReadOutputOptions(), 0)) << ExportFailure.toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.expected) << c.separator << " " << c.align;
  }
}

TEST_F(ClipboardEditor, TheEditorStartsOnAFileOfTheList) {
  EditColumnSeparator.clear();
  SetGadgetState(AlignWithBlankCheck, 0);
  EditorDateiName = RecordingProgram("my editor");
  QGuiApplication::clipboard()->setText("before");
  ASSERT_TRUE(OpenListInEditor(ReadOutputOptions(), 0)) << ExportFailure.toStdString();
  const QStringList args = WaitForArgs(EditorDateiName);
  ASSERT_EQ(args.size(), 1);
  EXPECT_TRUE(args[0].startsWith(cache.file("tabulon/Listing-")) && args[0].endsWith(".txt")) << args[0].toStdString();
  const QByteArray text = "Name\tSize Bytes\r\n\r\n" + Root().toUtf8() + "\r\na.txt\t3\r\nbb.txt\t5\r\n\r\n";
  EXPECT_EQ(ReadFile(args[0]), text);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), text) << "the clipboard gets it too";

  // An editor that is not there: the message, and neither clipboard nor file is touched; no file
  // is left for it.
  EditorDateiName = "/nonexistent/editor";
  QGuiApplication::clipboard()->setText("before");
  RequesterLog().clear();
  EXPECT_FALSE(OpenListInEditor(ReadOutputOptions(), 0));
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00013) + "\n" + T(Text::GAD00179) + "\r\n/nonexistent/editor");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_EQ(QDir(cache.file("tabulon")).entryList({"Listing-*"}, QDir::Files), QStringList{FileNamePart(args[0])});
}

// The tools the clipboard and editor outputs run stay under an address-space limit: the
// clipboard tool's grows with the text it holds, xdg-mime has the small tools' limit.
TEST_F(ClipboardEditor, ItsToolsRunUnderAnAddressSpaceLimit) {
  WriteFile(tools.file("wl-copy"), "#!/bin/sh\nulimit -v > \"$0.limit\"\ncat > \"$0.text\"\n");
  WriteFile(tools.file("xdg-mime"), "#!/bin/sh\nulimit -v > \"$0.limit\"\necho nothing-here.desktop\n");
  for (const char* tool : {"wl-copy", "xdg-mime"}) ::chmod(NativePath(tools.file(tool)).c_str(), 0755);
  const QByteArray oldPath = qgetenv("PATH"), oldWayland = qgetenv("WAYLAND_DISPLAY");
  qputenv("PATH", QByteArray::fromStdString(NativePath(tools.path())) + ":/usr/bin:/bin");
  qputenv("WAYLAND_DISPLAY", "wayland-test");
  ForgetFoundTools();
  // As a batch run copies: through the clipboard tool.
  const bool copied = CopyListToClipboard(ReadOutputOptions(), 1);
  EXPECT_TRUE(DesktopTextEditorCommand("/f").isEmpty());
  qputenv("PATH", oldPath);
  if (oldWayland.isEmpty()) qunsetenv("WAYLAND_DISPLAY");
  else qputenv("WAYLAND_DISPLAY", oldWayland);
  ForgetFoundTools();
  ASSERT_TRUE(copied) << ExportFailure.toStdString();
  const qint64 text = ReadFile(tools.file("wl-copy.text")).size();
  EXPECT_GT(text, 0);
  EXPECT_EQ(ReadFile(tools.file("wl-copy.limit")).trimmed().toStdString(),
            std::to_string(TextHolderAddressSpace(text) / 1024));
  EXPECT_EQ(ReadFile(tools.file("xdg-mime.limit")).trimmed().toStdString(), std::to_string(ToolAddressSpace / 1024));
}

TEST_F(ClipboardEditor, TheDefaultEditorIsTheDesktopsTextEditor) {
  TempFolder config, data;
  const QString program = RecordingProgram("desk-editor");
  QDir().mkpath(data.file("applications"));
  WriteFile(data.file("applications/tabulon-test-editor.desktop"),
            "[Desktop Entry]\nType=Application\nName=Test editor\nExec=" + program.toUtf8() + " --new-window %F\n");
  WriteFile(config.file("mimeapps.list"), "[Default Applications]\ntext/plain=tabulon-test-editor.desktop\n");
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldData = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_CONFIG_HOME", NoSlash(config.path()).toUtf8());
  qputenv("XDG_DATA_HOME", NoSlash(data.path()).toUtf8());
  EditorDateiName = "NOTEPAD.EXE";
  const bool started = OpenListInEditor(ReadOutputOptions(), 0);
  // A desktop without a text editor: the message names what was looked for.
  const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
  QFile::remove(config.file("mimeapps.list"));
  qputenv("XDG_DATA_DIRS", NoSlash(data.path()).toUtf8());
  RequesterLog().clear();
  EXPECT_FALSE(OpenListInEditor(ReadOutputOptions(), 0));
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00013) + "\n" + T(Text::GAD00179) + "\r\n" + T(Text::TXT00487));
  for (const auto& [name, old] : {std::pair{"XDG_CONFIG_HOME", oldConfig}, std::pair{"XDG_DATA_HOME", oldData},
                                  std::pair{"XDG_DATA_DIRS", oldDirs}}) {
    if (old.isEmpty()) qunsetenv(name);
    else qputenv(name, old);
  }
  ASSERT_TRUE(started) << ExportFailure.toStdString();
  const QStringList args = WaitForArgs(program);
  ASSERT_EQ(args.size(), 2);
  EXPECT_EQ(args[0], "--new-window");
  EXPECT_TRUE(ReadFile(args[1]).startsWith("Name\tSize Bytes\r\n"));
}

TEST(DesktopExec, FieldCodesQuotingAndEscapes) {
  const struct {
    const char* exec;
    QStringList expected;
  } cases[] = {
      {"gedit %U", {"gedit", "/f"}},
      {"kate -b %f --icon %i", {"kate", "-b", "/f", "--icon"}},
      {"\"/opt/my editor/ed\" --title \"a \\\"b\\\" c\" %F %F", {"/opt/my editor/ed", "--title", "a \"b\" c", "/f"}},
      {"editor --percent 100%% -x", {"editor", "--percent", "100%", "-x", "/f"}},
      {"ed\\s--flag", {"ed", "--flag", "/f"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandDesktopExec(c.exec, "/f"), c.expected) << c.exec;
}

namespace {

// A batch run's sandbox whose settings choose the name column, with one file in its folder "data".
std::unique_ptr<programtest::Sandbox> ListedSandbox() {
  auto box = std::make_unique<programtest::Sandbox>();
  WriteFile(box->folder("data") + "listed.txt", "x");
  QDir().mkpath(box->file("config/tabulon"));
  WriteFile(box->settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  return box;
}

// Stand-ins in the sandbox's folder "bin" (returned): an editor, chosen by the settings, that adds
// the file it was given to "editor.log" there, and a wl-copy that takes the text.
QString EditorStandIns(const programtest::Sandbox& box) {
  const QString bin = box.folder("bin");
  WriteFile(bin + "editor", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n");
  WriteFile(bin + "wl-copy", "#!/bin/sh\ncat >/dev/null\n");
  for (const char* tool : {"editor", "wl-copy"}) ::chmod(NativePath(bin + tool).c_str(), 0755);
  WriteFile(box.file("config/tabulon/TabulonSystem.prefs"),
            "\xEF\xBB\xBF\r\nEditorDateiName = " + (bin + "editor").toUtf8() + "\r\n");
  return bin;
}

}  // namespace

// A batch run cannot keep the clipboard itself: it hands the text to wl-copy (here a stand-in
// that keeps what it got, on a display that answers), and says so when there is no display.
TEST(ClipboardBatch, TheTextGoesToTheClipboardToolOrTheRunSaysWhy) {
  const auto boxed = ListedSandbox();
  const programtest::Sandbox& box = *boxed;
  const QString data = box.file("data/");
  const QString bin = box.folder("bin");
  WriteFile(bin + "wl-copy", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$CLIPBOARD_FILE.args\"\ncat > \"$CLIPBOARD_FILE\"\n");
  QFile::setPermissions(bin + "wl-copy", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const QString clip = box.file("clipboard");
  const QString runtime = box.folder("runtime");
  ListeningSocket display(runtime + "wayland-test");
  ASSERT_TRUE(display.ok());
  QProcess p;
  ApplyEnvironment(p, box.Environment({"PATH=" + bin + ":" + qgetenv("PATH"), "WAYLAND_DISPLAY=wayland-test",
                                       "XDG_RUNTIME_DIR=" + runtime, "CLIPBOARD_FILE=" + clip}));
  p.start(TABULON_BINARY, {data, "output,clipboard,x"});
  QString err;
  ASSERT_EQ(FinishProgram(p, HungProgramMs, &err), 0) << err.toStdString();
  EXPECT_EQ(ReadFile(clip), "Name\r\n\r\n" + data.toUtf8() + "\r\nlisted.txt\r\n\r\n");
  EXPECT_EQ(ReadFile(clip + ".args"), "--type\ntext/plain;charset=utf-8\n");

  QProcess q;
  ApplyEnvironment(q, box.Environment({"WAYLAND_DISPLAY=", "DISPLAY="}));
  q.start(TABULON_BINARY, {data, "output,clipboard,x"});
  EXPECT_EQ(FinishProgram(q, HungProgramMs, &err), 2);
  EXPECT_TRUE(err.contains("no output was made")) << err.toStdString();
  EXPECT_TRUE(err.contains("needs the user's display")) << err.toStdString();
}

// The editor output of a batch run writes its file and starts the editor; its copy on the
// clipboard is part of it, so a clipboard it could not reach is said and the run ends with 3.
TEST(ClipboardBatch, AnEditorRunWithoutTheClipboardIsIncomplete) {
  const auto boxed = ListedSandbox();
  const programtest::Sandbox& box = *boxed;
  const QString data = box.file("data/");
  WriteFile(box.file("config/tabulon/TabulonSystem.prefs"), "\xEF\xBB\xBF\r\nEditorDateiName = /bin/true\r\n");
  // A display that answers, but no clipboard tool in the path.
  const QString runtime = box.folder("runtime");
  ListeningSocket display(runtime + "wayland-test");
  ASSERT_TRUE(display.ok());
  QProcess p;
  ApplyEnvironment(p, box.Environment({"WAYLAND_DISPLAY=wayland-test", "XDG_RUNTIME_DIR=" + runtime, "DISPLAY=",
                                       "PATH=/usr/bin:/bin"}));
  p.start(TABULON_BINARY, {data, "output,notepad,x"});
  QString err;
  EXPECT_EQ(FinishProgram(p, HungProgramMs, &err), 3) << err.toStdString();
  EXPECT_TRUE(err.contains("tabulon: the output is incomplete: " + T(Text::TXT00473) + " 1 (no clipboard can be reached"))
      << err.toStdString();
}

// The editor reads the list's file after a batch run has ended: the file is in the cache folder
// (never the runtime folder, which lives in memory, where older versions left one per run), under
// a name of its own also for runs at the same moment (here two, with runtime folders of their
// own); a later start removes those a day old.
TEST(ClipboardBatch, TheEditorsFilesGoToTheCacheFolderUnderNamesOfTheirOwn) {
  const auto boxed = ListedSandbox();
  const programtest::Sandbox& box = *boxed;
  const QString data = box.file("data/");
  const QString bin = EditorStandIns(box);
  const QString cache = box.cacheDir();
  ASSERT_TRUE(EnsurePrivateFolder(box.cache()) && EnsurePrivateFolder(cache));
  QStringList runtimes;
  std::vector<std::unique_ptr<ListeningSocket>> displays;
  for (const char* name : {"run1", "run2"}) {
    runtimes << box.folder(name);
    ::chmod(NativePath(runtimes.last()).c_str(), 0700);
    ASSERT_TRUE(EnsurePrivateFolder(runtimes.last() + "tabulon/"));
    displays.push_back(std::make_unique<ListeningSocket>(runtimes.last() + "wayland-test"));
    ASSERT_TRUE(displays.back()->ok());
  }
  // Files of earlier runs, made `hours` ago.
  const struct {
    QString path;
    int hours;
    bool stays;
  } earlier[] = {{cache + "Listing-20000101-000000.txt", 48, false},
                 {cache + "Listing-20000102-000000-a1b2c3.txt", 1, true},
                 {runtimes[0] + "tabulon/Listing-20000101-000000.txt", 48, false}};
  for (const auto& e : earlier) {
    WriteFile(e.path, "earlier");
    const timespec times[2] = {{::time(nullptr) - e.hours * 3600, 0}, {::time(nullptr) - e.hours * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, NativePath(e.path).c_str(), times, 0), 0);
  }
  std::vector<std::unique_ptr<QProcess>> runs;
  for (const QString& runtime : runtimes) {
    runs.push_back(std::make_unique<QProcess>());
    ApplyEnvironment(*runs.back(), box.Environment({"PATH=" + bin + ":/usr/bin:/bin", "WAYLAND_DISPLAY=wayland-test",
                                                    "XDG_RUNTIME_DIR=" + runtime, "DISPLAY="}));
    runs.back()->start(TABULON_BINARY, {data, "output,notepad,x"});
  }
  for (auto& run : runs) {
    QString err;
    EXPECT_EQ(FinishProgram(*run, HungProgramMs, &err), 0) << err.toStdString();
  }
  QElapsedTimer clock;
  clock.start();
  QStringList opened;
  while (opened.size() < 2 && clock.elapsed() < 20000) {
    QThread::msleep(20);
    opened = QString::fromUtf8(ReadFile(bin + "editor.log")).split(u'\n', Qt::SkipEmptyParts);
  }
  ASSERT_EQ(opened.size(), 2) << opened.join(u' ').toStdString();
  EXPECT_NE(opened[0], opened[1]);
  for (const QString& file : opened) {
    EXPECT_TRUE(file.startsWith(cache + "Listing-") && file.endsWith(".txt")) << file.toStdString();
    EXPECT_EQ(ReadFile(file), "Name\r\n\r\n" + data.toUtf8() + "\r\nlisted.txt\r\n\r\n");
  }
  for (const auto& e : earlier) EXPECT_EQ(QFileInfo::exists(e.path), e.stays) << e.path.toStdString();
  for (const QString& runtime : runtimes)
    EXPECT_EQ(QDir(runtime + "tabulon").entryList({"Listing-*"}, QDir::Files), QStringList{}) << "nothing in memory";
}

// A cache folder the user lets a backup group read (an ACL's read entry, on it and on the cache
// folder it lies in) is nobody else's to change: it stays the cache folder, and the editor's file
// goes there, not to a folder of the temporary folder.
TEST(ClipboardBatch, ACacheFolderABackupGroupMayReadKeepsTheEditorsFiles) {
  const auto boxed = ListedSandbox();
  const programtest::Sandbox& box = *boxed;
  const QString cache = box.cacheDir();
  ASSERT_TRUE(EnsurePrivateFolder(box.cache()) && EnsurePrivateFolder(cache));
  if (!AclsWorkIn(box.cache())) GTEST_SKIP() << "no setfacl, or no POSIX ACLs on this file system";
  for (const QString& folder : {box.cache(), cache}) {
    ASSERT_TRUE(SetAcl({"-m", QStringLiteral("g:%1:rx").arg(NobodyId), folder}));
  }
  const QString bin = EditorStandIns(box);
  const QString runtime = box.folder("runtime");
  ::chmod(NativePath(runtime).c_str(), 0700);
  ListeningSocket display(runtime + "wayland-test");
  ASSERT_TRUE(display.ok());
  QString err;
  EXPECT_EQ(RunProgram(TABULON_BINARY, {box.file("data/"), "output,notepad,x"},
                       box.Environment({"PATH=" + bin + ":/usr/bin:/bin", "WAYLAND_DISPLAY=wayland-test",
                                        "XDG_RUNTIME_DIR=" + runtime, "DISPLAY="}),
                       &err),
            0)
      << err.toStdString();
  QElapsedTimer clock;
  clock.start();
  while (!QFile::exists(bin + "editor.log") && clock.elapsed() < 20000) QThread::msleep(20);
  const QString opened = QString::fromUtf8(ReadFile(bin + "editor.log")).trimmed();
  EXPECT_TRUE(opened.startsWith(cache + "Listing-")) << opened.toStdString();
}
