// What the libraries and the programs a run starts read through HOME, the XDG base folders and the
// XDG folder lists: never what another user could have put there. exiftool's configuration (Perl
// code it runs), the editor's environment, the desktop's choice of the text editor, and the
// replacement folders that stay while a program given them runs.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QThread>
#include <functional>

#include "base/text_table.h"
#include "common/paths.h"
#include "engine/metadata_support.h"
#include "program_run.h"

using namespace programtest;

namespace {

QString OwnLines(const QString& err) { return err.split(u'\n', Qt::SkipEmptyParts).join(u'\n'); }

unsigned ModeOf(const QString& path) {
  struct stat st{};
  return ::lstat(NativePath(NoSlash(path)).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void ChownNobody(const QString& path) { ASSERT_EQ(::lchown(NativePath(NoSlash(path)).c_str(), NobodyId, NobodyId), 0); }

void WaitUntilGone(qint64 pid) {
  for (int i = 0; i < 600 && ::kill(pid_t(pid), 0) == 0; ++i) QThread::msleep(50);
}

// The home the password database gives this user, without "/" at its end.
QString AccountsHome() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw && pw->pw_dir ? NoSlash(QString::fromLocal8Bit(pw->pw_dir)) : QString();
}

// Whether the run would give that home to the programs it starts: a folder of the user's own that
// nobody else may write in (the rule, as far as these tests' homes go).
bool HomeThatPasses(const QString& home) {
  struct stat st{};
  return !home.isEmpty() && home != "/" && ::stat(NativePath(home).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// A process id that no process has: a child's that ended and was reaped.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace

// exiftool runs its configuration file ($EXIFTOOL_HOME, else $HOME/.ExifTool_config) as Perl
// code. A HOME others may change (an ACL's write, a shared sticky folder, another user's home as
// under sudo -E) is replaced for the programs a run starts, so a configuration planted there
// never runs, and the run goes on quietly; a refused EXIFTOOL_HOME, or a refused file in a HOME
// that passes, starts exiftool with "-config ''" first (the only place exiftool takes it) and the
// run says why, once, with exit 3. The user's own configuration still runs. The values are there
// in every case.
TEST(HomeFolders, ExifToolRunsOnlyAConfigurationNobodyElseCouldHaveChanged) {
  const bool root = ::geteuid() == 0;
  const QString exifTool = QStandardPaths::findExecutable("exiftool");
  ASSERT_FALSE(exifTool.isEmpty());
  const struct Case {
    const char* name;
    const char* home;           // "acl": another user may write by an ACL; "sticky": shared; "sudo"; "own"
    const char* configuration;  // in HOME: "own", "others" (another user's file), "link" (another user's link),
                                // "writable" (the user's, others may write), "none"
    const char* exifToolHome;   // "": unset; "others": another user's folder; "own"
    bool runs;                  // the configuration ran
    const char* refusal;        // what the line says (the run ends with 3); null: nothing refused
  } cases[] = {
      {"HOME another user may write in by an ACL", "acl", "others", "", false, nullptr},
      {"HOME a shared sticky folder", "sticky", "others", "", false, nullptr},
      {"HOME another user's, as under sudo -E", "sudo", "others", "", false, nullptr},
      {"the user's own HOME and configuration", "own", "own", "", true, nullptr},
      {"another user's configuration in the user's HOME", "own", "others", "",  false,
       "/home/.ExifTool_config: it belongs to another user (nobody); remove it: rm %1home/.ExifTool_config"},
      {"another user's link as the configuration", "own", "link", "", false,
       "/home/.ExifTool_config: it is a link of another user (nobody)"},
      {"the user's configuration others may write", "own", "writable", "", false,
       "/home/.ExifTool_config: other users can write in it; check it, then remove their write: chmod go-w "
       "%1home/.ExifTool_config"},
      {"EXIFTOOL_HOME another user's", "own", "own", "others", false,
       "/exiftool-home: it belongs to another user (nobody); name a folder of your own with EXIFTOOL_HOME"},
      {"EXIFTOOL_HOME the user's own", "own", "none", "own", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool others = QByteArray(c.home) != "own" || QByteArray(c.configuration) == "others" ||
                        QByteArray(c.configuration) == "link" || QByteArray(c.exifToolHome) == "others";
    if (others && !root) continue;
    Sandbox box;
    ::chmod(NativePath(box.root.path()).c_str(), 0755);
    const QString data = box.folder("data");
    metadatatest::MakePicture(data + "photo.jpg", "64x48", "xc:red", {"-Model=Model 7"});
    WriteFile(box.file("columns.tbu"), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|EXIF Model\r\n");
    // A stand-in first on PATH notes the arguments of each exiftool, then is the real one.
    const QString bin = box.folder("bin");
    WriteScript(bin + "exiftool", ("printf '%s\\n' \"$@\" > '" + bin + "arguments.'$$\nexec '" + exifTool + "' \"$@\"\n").toUtf8());
    const QString mark = box.file("configuration-ran");
    const QByteArray configuration = "open(my $f, '>>', '" + mark.toUtf8() + "') and print $f \"ran\\n\";\n1;\n";

    const QString home = box.folder("home");
    QStringList extra{"HOME=" + NoSlash(home), "PATH=" + bin + ":" + qEnvironmentVariable("PATH"), "EXIFTOOL_HOME=",
                      "SUDO_UID="};
    const QByteArray homeKind = c.home;
    if (homeKind == "acl") {
      ::chmod(NativePath(home).c_str(), 0700);
      if (!AclsWorkIn(box.root.path())) {
        std::printf("skipped %s: no ACLs here\n", c.name);
        continue;
      }
      ASSERT_TRUE(SetAcl({"-m", "u:nobody:rwx", home}));
    } else if (homeKind == "sticky") {
      ::chmod(NativePath(home).c_str(), 01777);
    } else if (homeKind == "sudo") {
      ChownNobody(home);
      extra << QStringLiteral("SUDO_UID=%1").arg(NobodyId);
    } else {
      ::chmod(NativePath(home).c_str(), 0700);
    }
    const QString file = home + ".ExifTool_config";
    const QByteArray kind = c.configuration;
    if (kind == "own" || kind == "others" || kind == "writable") {
      WriteFile(file, configuration);
      ::chmod(NativePath(file).c_str(), kind == "writable" ? 0666 : 0644);
      if (kind == "others") ChownNobody(file);
    } else if (kind == "link") {
      WriteFile(box.file("roots-configuration"), configuration);
      ASSERT_EQ(::symlink(NativePath(box.file("roots-configuration")).c_str(), NativePath(file).c_str()), 0);
      ChownNobody(file);
    }
    if (*c.exifToolHome) {
      const QString exifHome = box.folder("exiftool-home");
      WriteFile(exifHome + ".ExifTool_config", configuration);
      if (QByteArray(c.exifToolHome) == "others") {
        ChownNobody(exifHome + ".ExifTool_config");
        ChownNobody(exifHome);
      } else {
        ::chmod(NativePath(exifHome).c_str(), 0700);
      }
      extra << "EXIFTOOL_HOME=" + NoSlash(exifHome);
    }

    QString err;
    const int code = RunProgram(TABULON_BINARY, {data, box.file("columns.tbu"), "output,csv," + box.file("list")},
                                box.Environment(extra), &err);
    const QString root = box.root.path();
    if (c.refusal) {
      EXPECT_EQ(code, 3);
      const QString line = OwnLines(err);
      EXPECT_TRUE(line.startsWith("tabulon: the output is incomplete: " + T(Text::TXT00148c) + ' ' + NoSlash(root)) &&
                  line.contains(QString(c.refusal).replace("%1", root)) && !line.contains(u'\n'))
          << line.toStdString();
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(OwnLines(err), "");
    }
    EXPECT_EQ(QFile::exists(mark), c.runs);
    EXPECT_TRUE(ReadFile(box.file("list.csv")).contains("\"Model 7\"")) << "the values are there";
    const QStringList noted = QDir(bin).entryList({"arguments.*"}, QDir::Files);
    ASSERT_FALSE(noted.isEmpty()) << "exiftool was started";
    for (const QString& name : noted) {
      const QStringList arguments = QString::fromUtf8(ReadFile(bin + name)).split(u'\n');
      const QStringList first = c.refusal ? QStringList{"-config", "", "-stay_open"} : QStringList{"-stay_open"};
      EXPECT_EQ(arguments.mid(0, first.size()), first);
    }
  }
}

// The folders whose entries the programs a run starts read as they find them. A base folder
// others may change (open to all, a shared sticky one) is replaced by a private folder of the run,
// and nothing is made in it; one missing where others could make it first (in a shared sticky
// folder) is made at the start, private, level by level; one missing below the user's own folders
// stays missing. A shared HOME is replaced too, its base folders (made as above) named for the
// programs. Entries of XDG_DATA_DIRS and XDG_CONFIG_DIRS others may change are left out (without
// any left, the defaults); the rest, and PATH, stay as they were. The run says nothing of it.
TEST(HomeFolders, ProgramsARunStartsSeeOnlyFoldersNobodyElseCanFill) {
  using Seen = QMap<QString, QString>;
  const struct Case {
    const char* name;
    QStringList environment;  // "%1": the sandbox, with "/"
    std::function<void(const Seen& seen, const QString& replacements, const QString& root)> check;
  } cases[] = {
      {"base folders below a folder open to all",
       {"XDG_CACHE_HOME=%1open/cache", "XDG_DATA_HOME=%1open/data", "XDG_STATE_HOME=%1open/state"},
       [](const Seen& seen, const QString& replacements, const QString& root) {
         EXPECT_EQ(seen["XDG_CACHE_HOME"], replacements + "/cache");
         EXPECT_EQ(seen["XDG_DATA_HOME"], replacements + "/data");
         EXPECT_EQ(seen["XDG_STATE_HOME"], replacements + "/state");
         EXPECT_EQ(seen["XDG_CONFIG_HOME"], root + "config/") << "a configuration folder that passes stays";
         EXPECT_EQ(QDir(root + "open").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                   QStringList{});
       }},
      {"a shared sticky folder as the cache folder",
       {"XDG_CACHE_HOME=%1sticky"},
       [](const Seen& seen, const QString& replacements, const QString& root) {
         EXPECT_EQ(seen["XDG_CACHE_HOME"], replacements + "/cache");
         // Only the program's own private folder, which it checks itself, is made there.
         EXPECT_EQ(QDir(root + "sticky").entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                   QStringList{"tabulon"});
         EXPECT_EQ(ModeOf(root + "sticky/tabulon"), 0700u);
       }},
      {"missing folders in a shared sticky folder, and below the user's own",
       {"XDG_DATA_HOME=%1sticky/data/deeper", "XDG_STATE_HOME=%1own/state"},
       [](const Seen& seen, const QString& replacements, const QString& root) {
         EXPECT_TRUE(replacements.isEmpty()) << replacements.toStdString();
         EXPECT_EQ(seen["XDG_DATA_HOME"], root + "sticky/data/deeper");
         EXPECT_EQ(ModeOf(root + "sticky/data"), 0700u);
         EXPECT_EQ(ModeOf(root + "sticky/data/deeper"), 0700u);
         EXPECT_EQ(seen["XDG_STATE_HOME"], root + "own/state");
         EXPECT_FALSE(QFileInfo::exists(root + "own/state")) << "made where it is needed";
       }},
      {"HOME a shared sticky folder",
       {"HOME=%1sticky", "XDG_DATA_HOME=", "XDG_STATE_HOME="},
       [](const Seen& seen, const QString& replacements, const QString& root) {
         // The libraries' folders below the shared home were made private before others could
         // make them; the editor gets the account's own home, where it passes, with the base
         // folders that were not named derived from it, else the run's.
         const QString accounts = AccountsHome();
         if (HomeThatPasses(accounts)) {
           EXPECT_EQ(seen["HOME"], accounts);
           EXPECT_FALSE(seen.contains("XDG_DATA_HOME"));
           EXPECT_FALSE(seen.contains("XDG_STATE_HOME"));
         } else {
           EXPECT_EQ(seen["HOME"], replacements + "/home");
           EXPECT_EQ(seen["XDG_DATA_HOME"], root + "sticky/.local/share");
         }
         EXPECT_EQ(seen["XDG_CONFIG_HOME"], root + "config/") << "a named one stays";
         EXPECT_EQ(ModeOf(root + "sticky/.local"), 0700u);
         EXPECT_EQ(ModeOf(root + "sticky/.local/share"), 0700u);
       }},
      {"folder lists with entries others may change",
       {"XDG_DATA_DIRS=%1open:relative::/usr/share/", "XDG_CONFIG_DIRS=%1open/xdg:%1sticky"},
       [](const Seen& seen, const QString&, const QString&) {
         EXPECT_EQ(seen["XDG_DATA_DIRS"], "/usr/share/");
         EXPECT_EQ(seen["XDG_CONFIG_DIRS"], "/etc/xdg") << "without any left, the default";
       }},
      {"folder lists whose entries pass",
       {"XDG_DATA_DIRS=%1own:/usr/share/nothing-here:/usr/share", "XDG_CONFIG_DIRS=/etc/xdg:%1own"},
       [](const Seen& seen, const QString&, const QString& root) {
         EXPECT_EQ(seen["XDG_DATA_DIRS"], root + "own:/usr/share/nothing-here:/usr/share");
         EXPECT_EQ(seen["XDG_CONFIG_DIRS"], "/etc/xdg:" + root + "own");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const QString root = box.root.path();
    WriteFile(box.folder("data") + "listed-file.txt", "x");
    const QString dump = box.file("editor-environment");
    const QString editor = box.file("editor.sh");
    WriteScript(editor, ("env > '" + dump + ".new' && mv '" + dump + ".new' '" + dump + "'\n").toUtf8());
    QDir().mkpath(box.config() + "tabulon");
    WriteFile(box.config() + "tabulon/TabulonSystem.prefs", "\xEF\xBB\xBF\r\nEditorDateiName = " + editor.toUtf8() + "\r\n");
    ::chmod(NativePath(box.folder("open")).c_str(), 0777);
    ::chmod(NativePath(box.folder("sticky")).c_str(), 01777);
    ::chmod(NativePath(box.folder("own")).c_str(), 0700);
    // The editor's output needs a display that answers.
    const QString runtime = box.folder("runtime");
    ::chmod(NativePath(runtime).c_str(), 0700);
    ListeningSocket display(runtime + "wayland-5");
    ASSERT_TRUE(display.ok());
    QStringList extra{"DISPLAY=", "WAYLAND_DISPLAY=wayland-5", "XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_DIRS=",
                      "XDG_CONFIG_DIRS="};
    for (const QString& v : c.environment) extra << QString(v).replace("%1", root);
    QString err;
    const int code = RunProgram(TABULON_BINARY, {box.file("data"), "output,notepad"}, box.Environment(extra), &err);
    // 3: no clipboard tool to take the copy; nothing else is said.
    EXPECT_TRUE(code == 0 || code == 3) << err.toStdString();
    for (const QString& line : OwnLines(err).split(u'\n', Qt::SkipEmptyParts))
      EXPECT_TRUE(line.contains(T(Text::TXT00473))) << line.toStdString();
    const Seen seen = EnvironmentDump(dump);
    ASSERT_FALSE(seen.isEmpty()) << "the editor was started";
    EXPECT_EQ(seen["PATH"], qEnvironmentVariable("PATH"));
    // The run's folder of replacements, where it has one.
    QString replacements;
    for (const QString& value : seen)
      if (value.startsWith(box.workDir() + "tabulon-standin-")) replacements = value.section(u'/', 0, SeparatorCount(box.workDir()));
    c.check(seen, replacements, root);
  }
}

// Another user's desktop entries, named by a mimeapps.list of theirs in a folder of XDG_DATA_DIRS
// or XDG_CONFIG_DIRS, never choose the desktop's text editor (the default editor setting): that
// user's script never runs. The same files in a folder of the user's own are obeyed.
TEST(HomeFolders, AnotherUsersDesktopEntriesNeverChooseTheEditor) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  if (QStandardPaths::findExecutable("xdg-mime").isEmpty()) GTEST_SKIP() << "needs xdg-mime";
  const struct Case {
    const char* name;
    const char* variable;  // where the planted folder is named
    bool others;           // the planted folder is another user's
    bool runs;
  } cases[] = {
      {"another user's folder in XDG_DATA_DIRS", "XDG_DATA_DIRS", true, false},
      {"another user's folder in XDG_CONFIG_DIRS", "XDG_CONFIG_DIRS", true, false},
      {"the user's own folder in XDG_DATA_DIRS", "XDG_DATA_DIRS", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    ::chmod(NativePath(box.root.path()).c_str(), 0755);
    WriteFile(box.folder("data") + "listed-file.txt", "x");
    const QString mark = box.file("script-ran");
    const QString script = box.file("planted.sh");
    WriteScript(script, ("touch '" + mark + "'\n").toUtf8());
    const QString planted = box.folder("planted");
    const bool config = QByteArray(c.variable) == "XDG_CONFIG_DIRS";
    // The entry lies in the user's own data folder where the list names only the choice.
    const QString entries = config ? box.folder("own-data/applications") : box.folder("planted/applications");
    WriteFile(entries + "planted-editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=" + script.toUtf8() + " %f\nMimeType=text/plain;\n");
    WriteFile((config ? planted : entries) + "mimeapps.list", "[Default Applications]\ntext/plain=planted-editor.desktop\n");
    if (c.others) QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), planted});
    const QString runtime = box.folder("runtime");
    ::chmod(NativePath(runtime).c_str(), 0700);
    ListeningSocket display(runtime + "wayland-5");
    ASSERT_TRUE(display.ok());
    const QStringList extra{"DISPLAY=", "WAYLAND_DISPLAY=wayland-5", "XDG_RUNTIME_DIR=" + runtime,
                            "XDG_DATA_HOME=" + box.file("own-data"), "XDG_CONFIG_DIRS=", "XDG_CURRENT_DESKTOP=",
                            "DESKTOP_SESSION=", QString(c.variable) + "=" + NoSlash(planted) + (config ? "" : ":/usr/share")};
    QString err;
    RunProgram(TABULON_BINARY, {box.file("data"), "output,notepad"}, box.Environment(extra), &err);
    for (int i = 0; i < 100 && c.runs && !QFile::exists(mark); ++i) QThread::msleep(50);
    QThread::msleep(c.runs ? 0 : 500);
    EXPECT_EQ(QFile::exists(mark), c.runs) << err.toStdString();
  }
}

// A replacement stays while a program it was given to runs (the editor here, which outlives the
// run), and the next start after that program ended removes it; so does it one that a run ended
// by a signal left, unless a program still runs with it.
TEST(HomeFolders, AReplacementStaysWhileAProgramGivenItRuns) {
  Sandbox box;
  WriteFile(box.folder("data") + "listed-file.txt", "x");
  const QString dump = box.file("editor-environment");
  const QString editor = box.file("editor.sh");
  WriteScript(editor, ("env > '" + dump + ".new' && echo PID=$$ >> '" + dump + ".new' && mv '" + dump + ".new' '" + dump +
                       "'\nexec sleep 600\n")
                          .toUtf8());
  QDir().mkpath(box.config() + "tabulon");
  WriteFile(box.config() + "tabulon/TabulonSystem.prefs", "\xEF\xBB\xBF\r\nEditorDateiName = " + editor.toUtf8() + "\r\n");
  ::chmod(NativePath(box.folder("open")).c_str(), 0777);
  const QString runtime = box.folder("runtime");
  ::chmod(NativePath(runtime).c_str(), 0700);
  ListeningSocket display(runtime + "wayland-5");
  ASSERT_TRUE(display.ok());
  const QString work = box.MakeWorkDir();
  // Left by runs a signal ended: one nothing uses (an older build's too), one a program still
  // runs with.
  const QString abandoned = work + QStringLiteral("tabulon-standin-%1-aaaaaa").arg(GonePid());
  const QString older = work + QStringLiteral("tabulon-xdg-%1-cccccc").arg(GonePid());
  const QString held = work + QStringLiteral("tabulon-standin-%1-bbbbbb").arg(GonePid());
  for (const QString& folder : {abandoned, older, held}) {
    QDir().mkpath(folder + "/cache");
    ::chmod(NativePath(folder).c_str(), 0700);
  }
  QProcess holder;
  QProcessEnvironment holderEnvironment = QProcessEnvironment::systemEnvironment();
  holderEnvironment.insert("XDG_CACHE_HOME", held + "/cache");
  holder.setProcessEnvironment(holderEnvironment);
  holder.start("sleep", {"600"});
  ASSERT_TRUE(holder.waitForStarted());

  QString err;
  const QStringList extra{"DISPLAY=", "WAYLAND_DISPLAY=wayland-5", "XDG_RUNTIME_DIR=" + runtime,
                          "XDG_CACHE_HOME=" + box.file("open/cache")};
  const int code = RunProgram(TABULON_BINARY, {box.file("data"), "output,notepad"}, box.Environment(extra), &err);
  EXPECT_TRUE(code == 0 || code == 3) << err.toStdString();
  QMap<QString, QString> seen = EnvironmentDump(dump);
  const QString replacement = seen["XDG_CACHE_HOME"];
  ASSERT_TRUE(replacement.startsWith(work + "tabulon-standin-")) << replacement.toStdString();
  EXPECT_FALSE(QFileInfo::exists(abandoned)) << "removed at the start";
  EXPECT_FALSE(QFileInfo::exists(older));
  EXPECT_TRUE(QFileInfo::exists(held)) << "a program still runs with it";
  EXPECT_TRUE(QFileInfo::exists(replacement)) << "the editor still runs with it";

  // Once the programs are gone, the next start removes both.
  ::kill(pid_t(seen["PID"].toLongLong()), SIGKILL);
  WaitUntilGone(seen["PID"].toLongLong());
  holder.kill();
  holder.waitForFinished();
  EXPECT_EQ(RunProgram(TABULON_BINARY, {box.file("data"), "output,csv," + box.file("list")}, box.Environment(), &err), 0)
      << err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(replacement));
  EXPECT_FALSE(QFileInfo::exists(held));
}

// Where neither the home the run was given nor the account's own passes (nobody, whose account
// home is not there, with a shared HOME), the programs a run starts get the run's private home.
// What the user saves there from them is kept: the run's stand-in stays past the run's end and
// later starts, and goes at the first start after only the programs' own hidden files are left.
TEST(HomeFolders, WhatAProgramSavedInTheRunsHomeIsKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  if (HomeThatPasses(QStringLiteral("/nonexistent"))) GTEST_SKIP() << "nobody has a home here";
  Sandbox box;
  ::chmod(NativePath(box.root.path()).c_str(), 0755);
  WriteFile(box.folder("data") + "listed-file.txt", "x");
  const QString out = box.folder("out");
  const QString dump = out + "editor-environment";
  const QString editor = box.file("editor.sh");
  WriteScript(editor, ("echo saved > \"$HOME/list.txt\" && mkdir -p \"$HOME/.cache\" && echo own > \"$HOME/.cache/own\" && "
                       "{ env; echo PID=$$; } > '" + dump + ".new' && mv '" + dump + ".new' '" + dump + "'\n")
                          .toUtf8());
  QDir().mkpath(box.config() + "tabulon");
  WriteFile(box.config() + "tabulon/TabulonSystem.prefs", "\xEF\xBB\xBF\r\nEditorDateiName = " + editor.toUtf8() + "\r\n");
  ::chmod(NativePath(box.folder("sticky")).c_str(), 01777);
  const QString runtime = box.folder("runtime");
  ::chmod(NativePath(runtime).c_str(), 0700);
  ListeningSocket display(runtime + "wayland-5");
  ASSERT_TRUE(display.ok());
  ::chmod(NativePath(runtime + "wayland-5").c_str(), 0777);
  QDir().mkpath(box.cache());
  QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), box.config(), box.cache(), box.tmp(), out, runtime});
  const QStringList environment = box.Environment({"HOME=" + box.file("sticky"), "DISPLAY=", "WAYLAND_DISPLAY=wayland-5",
                                                   "XDG_RUNTIME_DIR=" + runtime, "XDG_DATA_DIRS=", "XDG_CONFIG_DIRS="});
  const QStringList asNobody = AsNobodyCommand();
  auto run = [&](const QString& kind) {
    QString err;
    const int code = RunProgram(asNobody.first(), asNobody.mid(1) + QStringList{TABULON_BINARY, box.file("data"), kind},
                                environment, &err);
    // 3: no clipboard tool to take the editor's copy; nothing else is said.
    EXPECT_TRUE(code == 0 || code == 3) << err.toStdString();
  };

  run("output,notepad");
  const QMap<QString, QString> seen = EnvironmentDump(dump);
  ASSERT_FALSE(seen.isEmpty()) << "the editor was started";
  WaitUntilGone(seen["PID"].toLongLong());
  const QString home = seen["HOME"];
  const QString standIn = home.section(u'/', 0, -2);
  EXPECT_TRUE(standIn.startsWith(box.tmp() + QStringLiteral("tabulon-%1/tabulon-standin-").arg(NobodyId)) && home.endsWith("/home"))
      << home.toStdString();
  EXPECT_EQ(ReadFile(home + "/list.txt"), "saved\n") << "kept at the run's end";
  run("output,csv," + out + "list");
  EXPECT_EQ(ReadFile(home + "/list.txt"), "saved\n") << "kept at the next start";
  ASSERT_TRUE(QFile::remove(home + "/list.txt"));
  run("output,csv," + out + "list");
  EXPECT_FALSE(QFileInfo::exists(standIn)) << "the programs' own files alone keep nothing";
}

namespace {
// A file system of its own at `folder` (made private to root where missing), filled up: a folder
// can still be made in it, nothing more be written.
bool MountFull(const QString& folder, QString* why) {
  QDir().mkpath(folder);
  ::chmod(NativePath(folder).c_str(), 0700);
  if (!MountScratch(folder, "tmpfs", "size=16k,mode=0700", why)) return false;
  QFile fill(folder + "fill");
  if (!fill.open(QIODevice::WriteOnly)) return false;
  const QByteArray page(4096, 'x');
  while (fill.write(page) == page.size() && fill.flush()) {
  }
  return true;
}
}  // namespace

// A refused HOME the run cannot replace (another user filled the temporary folder, /tmp and
// /dev/shm, or they are full) ends the start before any library or program reads it: exit 2 and
// one line naming the folder, why, where no replacement could be made and what to do, the window's
// start alike. Where any private place of the run has room (here /dev/shm), the replacement lies
// there and the run goes on. Either way the folder lists are filtered: another user's entry of
// XDG_DATA_DIRS never reaches a program.
TEST(HomeFolders, ARefusedHomeThatNothingCanReplaceEndsTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const QString exifTool = QStandardPaths::findExecutable("exiftool");
  ASSERT_FALSE(exifTool.isEmpty());
  const QString user = QString::number(::geteuid());
  const struct Case {
    const char* name;
    bool window;
    bool roomInSharedMemory;
  } cases[] = {
      {"no private place has room", false, false},
      {"no private place has room, the window", true, false},
      {"room in /dev/shm alone", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    const QString data = box.folder("data");
    metadatatest::MakePicture(data + "photo.jpg", "64x48", "xc:red", {"-Model=Model 7"});
    WriteFile(box.file("columns.tbu"), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|EXIF Model\r\n");
    const QString bin = box.folder("bin");
    const QString dump = box.file("exiftool-environment");
    WriteScript(bin + "exiftool", ("env > '" + dump + "'\nexec '" + exifTool + "' \"$@\"\n").toUtf8());
    const QString shared = box.folder("shared");
    ::chmod(NativePath(shared).c_str(), 01777);
    const QString planted = box.folder("planted");
    ::chmod(NativePath(planted).c_str(), 0777);
    QStringList full{box.tmp() + "tabulon-" + user + "/", "/tmp/tabulon-" + user + "/"};
    if (!c.roomInSharedMemory) full << "/dev/shm/tabulon-" + user + "/";
    QString why;
    for (const QString& folder : full)
      if (!MountFull(folder, &why)) GTEST_SKIP() << why.toStdString();
    const QStringList environment =
        box.Environment({"HOME=" + NoSlash(shared), "XDG_RUNTIME_DIR=", "XDG_DATA_DIRS=" + NoSlash(planted) + ":/usr/share",
                         "XDG_DATA_HOME=" + box.file("data-home"), "XDG_STATE_HOME=" + box.file("state-home"),
                         "PATH=" + bin + ":" + qEnvironmentVariable("PATH")});
    QString err;
    const QStringList args = c.window ? QStringList{data}
                                      : QStringList{data, box.file("columns.tbu"), "output,csv," + box.file("list")};
    const int code = RunProgram(TABULON_BINARY, args, environment, &err);
    for (const QString& folder : full) Unmount(folder);
    if (c.roomInSharedMemory) {
      EXPECT_EQ(code, 0) << err.toStdString();
      EXPECT_EQ(OwnLines(err), "");
      const QMap<QString, QString> seen = EnvironmentDump(dump);
      EXPECT_TRUE(seen["HOME"].startsWith("/dev/shm/tabulon-" + user + "/tabulon-standin-")) << seen["HOME"].toStdString();
      EXPECT_EQ(seen["XDG_DATA_DIRS"], "/usr/share");
      EXPECT_TRUE(ReadFile(box.file("list.csv")).contains("\"Model 7\""));
      continue;
    }
    EXPECT_EQ(code, 2);
    const QString line = OwnLines(err);
    const QString what = c.window ? "the window cannot open" : "no output was made";
    EXPECT_TRUE(line.startsWith("tabulon: " + what + ": " + NoSlash(shared) + ": it is refused as HOME, and no private folder "
                                "of this run can take its place (" + box.tmp() + "tabulon-" + user + ": ") &&
                line.contains("/dev/shm/tabulon-" + user + ": No space left on device): it is a shared folder in which other "
                              "users can make files; name a folder of your own with HOME") &&
                !line.contains(u'\n'))
        << line.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dump)) << "exiftool never started";
    EXPECT_FALSE(QFileInfo::exists(box.file("list.csv")));
  }
}
