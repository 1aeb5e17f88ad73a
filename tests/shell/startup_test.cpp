#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>

#include "base/text_table.h"
#include "common/paths.h"
#include "program_run.h"

using namespace programtest;

namespace {
// Whether another process holds the lock of `folder`.
bool HeldByOther(const QString& folder) {
  const int fd = ::open(NativePath(NoSlash(folder)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// The folder of the program and of the helpers beside it.
QString ProgramFolder() { return QFileInfo(TABULON_BINARY).absolutePath(); }

// The arguments of unshare that start a program (appended) with a /tmp of its own: the folder
// `own` of the sandbox, where the sandbox and the program's folder, when they lie in /tmp, stay
// at their places (root only).
QStringList OwnTmpCommand(const Sandbox& box, const QString& own) {
  const char* script =
      "own=$1; shift; mkdir -p \"$own\" || exit 97\n"
      "while [ \"$1\" != -- ]; do\n"
      "  case \"$1\" in /tmp/*) mkdir -p \"$own/${1#/tmp/}\" && mount --rbind \"$1\" \"$own/${1#/tmp/}\" || exit 97;; esac\n"
      "  shift\n"
      "done\n"
      "shift\n"
      "mount --rbind \"$own\" /tmp || exit 97\n"
      "exec \"$@\"\n";
  return {"--mount", "--propagation", "private", "sh", "-c", script, "sh", box.file(own), NoSlash(box.root.path()),
          ProgramFolder(), "--"};
}
}  // namespace

TEST(Startup, NormalRunKeepsInstallFolderAndScale) {
  Sandbox box;
  QDir().mkpath(box.config() + "tabulon");
  WriteFile(box.registry(), "[HKEY_CURRENT_USER\\Software\\Tabulon]\nGuiScaleFactor=sz:1.25\n");
  QString err;
  EXPECT_EQ(box.run(&err), 0) << err.toStdString();
  const QString reg = QString::fromUtf8(ReadFile(box.registry()));
  EXPECT_TRUE(reg.contains("GuiScaleFactor=sz:1.25\n")) << reg.toStdString();
  EXPECT_TRUE(reg.contains("InstallDir=sz:" + QFileInfo(TABULON_BINARY).absolutePath() + "/\n")) << reg.toStdString();
  struct stat st{};
  ASSERT_EQ(::lstat(qPrintable(box.workDir()), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

namespace {
// Every file of the settings folder: its bytes, inode and time of change.
QMap<QString, QString> SettingsFolderState(const Sandbox& box) {
  QMap<QString, QString> files;
  const QString folder = box.config() + "tabulon/";
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    struct stat st{};
    EXPECT_EQ(::lstat(qPrintable(folder + name), &st), 0);
    files[name] = QStringLiteral("inode %1 modified %2.%3 ").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec) +
                  QString::fromUtf8(ReadFile(folder + name).toHex());
  }
  return files;
}
}  // namespace

// A window run saves its settings at the end; one that changed none of them leaves every file as
// it was (bytes, inode, time). A batch run keeps no settings (only a configuration it was given,
// see batch_run_test): not on a new account's first run, not the target of its output, not the
// placement of a window it never shows.
TEST(Startup, RunsThatChangeNoSettingLeaveTheSettingsFilesAsTheyWere) {
  Sandbox box;
  WriteFile(box.folder("data") + "listed-file.txt", "x");
  auto batch = [&box](const QString& target) {
    QString err;
    EXPECT_EQ(RunProgram(TABULON_BINARY, {box.file("data"), "output,csv," + box.file(target)}, box.Environment(), &err), 0)
        << err.toStdString();
  };
  // The names of the files that differ.
  auto changes = [](const QMap<QString, QString>& before, const QMap<QString, QString>& after) {
    QStringList names;
    for (const QString& name : before.keys() + after.keys())
      if (before.value(name) != after.value(name) && !names.contains(name)) names << name;
    return names.join(u' ').toStdString();
  };
  batch("list.csv");
  EXPECT_EQ(changes({}, SettingsFolderState(box)), "") << "the first batch run of an account writes no settings";
  batch("list.csv");
  EXPECT_EQ(changes({}, SettingsFolderState(box)), "");
  EXPECT_EQ(box.run(), 0);
  const QMap<QString, QString> first = SettingsFolderState(box);
  for (const char* name : {"Tabulon.prefs", "TabulonSystem.prefs", "TabulonFavorites.prefs", "TabulonConfigurations.prefs", "registry"})
    EXPECT_TRUE(first.contains(name)) << name << " is written by the first window run";

  // A first window centred on the small offscreen screen reaches past its edge and is brought
  // back into view at the next start; from then on it keeps its place.
  EXPECT_EQ(box.run(), 0);
  EXPECT_EQ(box.run(), 0);
  const QMap<QString, QString> window = SettingsFolderState(box);
  EXPECT_EQ(box.run(), 0);
  EXPECT_EQ(changes(window, SettingsFolderState(box)), "");
  batch("list.csv");
  EXPECT_EQ(changes(window, SettingsFolderState(box)), "");

  // The target of a batch run is the run's own, not a setting: another one changes nothing.
  batch("other.csv");
  EXPECT_EQ(changes(window, SettingsFolderState(box)), "");
  EXPECT_FALSE(ReadFile(box.settingsFile()).contains("other.csv"));
}

TEST(Startup, ADamagedScaleIsReplacedByTheDefault) {
  Sandbox box;
  QDir().mkpath(box.config() + "tabulon");
  WriteFile(box.registry(), "[HKEY_CURRENT_USER\\Software\\Tabulon]\nGuiScaleFactor=sz:abc\n");
  EXPECT_EQ(box.run(), 0);
  EXPECT_TRUE(ReadFile(box.registry()).contains("GuiScaleFactor=sz:1.00\n"));
}

// Environments an unattended run meets. A run that did its work leaves stderr empty, whatever
// the toolkit thinks of the session; one that cannot start says so in one line (what failed, the
// path, the reason) and ends with 1. A TMPDIR in which nothing can be made is passed over for
// /tmp as a missing one is; a relative runtime folder, and one that others may write in, are
// ignored, as the base-directory rules say; and no run leaves a folder of the toolkit's in the
// temporary folder.
TEST(Startup, EnvironmentsOfUnattendedRuns) {
  // A display number nobody serves.
  int free = 87;
  while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free))) ++free;
  const QString staleDisplay = QStringLiteral("DISPLAY=:%1").arg(free);
  const QString noScreen = "tabulon: " + T(Text::TXT00002).chopped(1) + u'\n';
  struct Case {
    const char* name;
    QStringList environment;  // over the sandbox's (its own TMPDIR, no runtime folder, offscreen)
    bool batch;
    int code;
    QString err;              // the whole of stderr; "%1": the sandbox
  } cases[] = {
      {"no runtime folder", {}, true, 0, ""},
      {"a runtime folder open to others", {"XDG_RUNTIME_DIR=%1run-open"}, true, 0, ""},
      {"a runtime folder open to others, window", {"XDG_RUNTIME_DIR=%1run-open"}, false, 0, ""},
      {"TMPDIR names no folder", {"XDG_RUNTIME_DIR=%1run", "TMPDIR=%1gone"}, true, 0, ""},
      {"TMPDIR on a read-only file system, no runtime folder", {"TMPDIR=%1ro"}, true, 0, ""},
      {"a relative runtime folder", {"XDG_RUNTIME_DIR=relative"}, true, 0, ""},
      {"a display that is gone, batch run", {"QT_QPA_PLATFORM=", staleDisplay, "WAYLAND_DISPLAY="}, true, 0, ""},
      {"a display that is gone, window", {"QT_QPA_PLATFORM=", staleDisplay, "WAYLAND_DISPLAY="}, false, 1, noScreen},
      {"no display, window", {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}, false, 1, noScreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    WriteFile(box.folder("data") + "listed-file.txt", "x");
    QDir().mkpath(box.config() + "tabulon");
    WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
    ::mkdir(qPrintable(box.file("run")), 0700);
    ::mkdir(qPrintable(box.file("run-open")), 0777);
    ::chmod(qPrintable(box.file("run-open")), 0777);
    const bool readOnly = c.environment.contains("TMPDIR=%1ro");
    if (readOnly) {
      QString why;
      if (!MountScratch(box.folder("ro"), "tmpfs", "size=64k", &why)) {
        std::printf("skipped %s: %s\n", c.name, qPrintable(why));
        continue;
      }
      ASSERT_EQ(::mount(nullptr, qPrintable(box.file("ro")), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    QStringList environment;
    for (const QString& v : c.environment) environment << QString(v).replace("%1", box.root.path() + u'/');
    const QString target = box.file("list.csv");
    QString err;
    int code;
    if (c.batch) {
      QProcess p;
      ApplyEnvironment(p, box.Environment(environment));
      p.setWorkingDirectory(box.root.path());
      // A run that falls back to /tmp gets a /tmp of its own (the folder "newtmp"), so that it
      // meets no other run's work folder there.
      const QStringList args{"data", "output,csv," + target};
      if (readOnly) p.start("unshare", OwnTmpCommand(box, "newtmp") + QStringList{TABULON_BINARY} + args);
      else p.start(TABULON_BINARY, args);
      code = Finish(p, &err);
    } else {
      code = box.run(&err, environment);
    }
    if (readOnly) Unmount(box.file("ro"));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(err, QString(c.err).replace("%1", box.root.path() + u'/'));
    if (c.batch && c.code == 0) {
      EXPECT_TRUE(ReadFile(target).contains("listed-file.txt"));
    }
    EXPECT_FALSE(QFileInfo::exists(box.file("gone"))) << "a TMPDIR outside the home is never made";
    EXPECT_FALSE(QFileInfo::exists(box.file("relative"))) << "a relative runtime folder is ignored";
    EXPECT_FALSE(QFileInfo(box.file("run-open/tabulon")).exists()) << "a runtime folder open to others is not used";
    EXPECT_EQ(QDir(box.tmp()).entryList({"runtime-*"}, QDir::AllEntries), QStringList{}) << "nothing of the toolkit's";
    if (readOnly) {
      // The work folder went to /tmp, and nothing else of the run stayed there.
      QStringList expected{"tabulon-" + QString::number(::geteuid())};
      for (const QString& kept : {box.root.path(), ProgramFolder()})
        if (kept.startsWith("/tmp/")) expected << kept.mid(5).section(u'/', 0, 0);
      expected.removeDuplicates();
      expected.sort();
      EXPECT_EQ(QDir(box.file("newtmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                expected);
    }
  }
}

// A run killed while its office ran (SIGKILL, a scheduler's time limit) leaves the office's pipe
// socket in /tmp: a later start removes those of our offices on which nobody listens, whatever
// process has the id in the name now. An office still listening, the user's office's pipe (one
// group of hex digits, here all digits), another user's socket and what is no socket stay.
TEST(Startup, AStartRemovesThePipeSocketsOfOfficesThatAreGone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a /tmp of its own";
  Sandbox box;
  WriteFile(box.folder("data") + "listed-file.txt", "x");
  const QString tmp = box.folder("newtmp");
  const QString uid = QString::number(::geteuid());
  const QString office = "OSL_PIPE_" + uid + "_tabulon-" + uid + "-";
  enum Kind { Stale, Listening, PlainFile, OtherUsers };
  const struct {
    QString name;
    Kind kind;
    bool stays;
  } entries[] = {
      {office + "999999999-1", Stale, false},
      {office + "1-12", Stale, false},  // process 1 is always there
      {office + "999999999-2", Listening, true},
      {office + "999999999-3", PlainFile, true},
      {office + "999999999-4", OtherUsers, true},
      {office + "12345678", Stale, true},
      {office + "0a1b2c3d", Stale, true},
      {office + "999999999-5-6", Stale, true},
      {office + "999999999-6-0123456789abcdef", Stale, false},  // with its random bytes
      {office + "999999999-7-0123456789abcdef", Listening, true},
      {office + "999999999-8-0123456789abcde", Stale, true},
      {"OSL_PIPE_" + uid + "_SingleOfficeIPC_0a1b", Stale, true},
  };
  std::vector<std::unique_ptr<ListeningSocket>> sockets;
  for (const auto& e : entries) {
    if (e.kind == PlainFile) {
      WriteFile(tmp + e.name, "");
      continue;
    }
    sockets.push_back(std::make_unique<ListeningSocket>(tmp + e.name));
    ASSERT_TRUE(sockets.back()->ok()) << e.name.toStdString();
    if (e.kind != Listening) sockets.back()->Close();
    if (e.kind == OtherUsers) {
      ASSERT_EQ(::lchown(qPrintable(tmp + e.name), NobodyId, NobodyId), 0);
    }
  }
  QProcess p;
  ApplyEnvironment(p, box.Environment());
  p.setWorkingDirectory(box.root.path());
  p.start("unshare", OwnTmpCommand(box, "newtmp") + QStringList{TABULON_BINARY, "data", "output,csv," + box.file("list.csv")});
  QString err;
  EXPECT_EQ(Finish(p, &err), 0) << err.toStdString();
  for (const auto& e : entries) EXPECT_EQ(QFileInfo(tmp + e.name).exists(), e.stays) << e.name.toStdString();
}

// The work and cache folders, as a run that crashed left them: its work files, thumbnails and
// the run folders of its tools and office (the office's with folders of its own inside) go; those
// a run still holds stay, whatever process id their name carries.
TEST(Startup, LeavesNothingBehindInTheWorkAndCacheFoldersButTheirOwnFolders) {
  Sandbox box;
  ASSERT_EQ(box.run(), 0);
  std::vector<std::unique_ptr<QProcess>> holders;
  for (const QString& folder : {box.workDir(), box.cacheDir()}) {
    SCOPED_TRACE(folder.toStdString());
    // The list databases of an older version, of a run that is gone (no such process id) and
    // of one still going (process 1 is always there).
    for (const char* name : {"TempList.data", "TempList-999999999-0a1b2c.data", "TempList-1-0a1b2c.data", "a.tmp",
                             "B.TMP", "thumb.jpg", "keep.txt", "keep.jpeg"})
      WriteFile(folder + name, "x");
    QDir().mkpath(folder + "sub.tmp");
    QDir().mkpath(folder + "OfficeTemp-a1b2c3/lu123.tmp/deeper");
    WriteFile(folder + "OfficeTemp-a1b2c3/lu123.tmp/deeper/lu124.tmp", "big");
    for (const char* run : {"PdfRun-d4e5f6", "Run-999999999-a1b2c3", "Run-1-a1b2c3", "PdfRun-999999999-d4e5f6"})
      QDir().mkpath(folder + run);
    WriteFile(folder + "PdfRun-d4e5f6/page-1.png", "page");
    // A run still going (another runtime folder, or another pid namespace, shares the cache
    // folder) holds its run folders; the id in a name says nothing.
    WriteFile(folder + "Run-999999999-a1b2c3/CalcThumb.jpg", "gone");
    WriteFile(folder + "Run-1-a1b2c3/CalcThumb.jpg", "gone");
    WriteFile(folder + "PdfRun-999999999-d4e5f6/page-1.png", "in use");
    holders.push_back(std::make_unique<QProcess>());
    holders.back()->start("flock", {folder + "PdfRun-999999999-d4e5f6", "sleep", "600"});
    ASSERT_TRUE(holders.back()->waitForStarted());
    for (int i = 0; i < 100 && !HeldByOther(folder + "PdfRun-999999999-d4e5f6"); ++i) QThread::msleep(50);
    QDir().mkpath(box.root.file("elsewhere"));
    WriteFile(box.root.file("elsewhere/precious"), "mine");
    ASSERT_EQ(::symlink(qPrintable(box.root.file("elsewhere")), qPrintable(folder + "MailRun-link")), 0);
    ::chmod(qPrintable(folder + "a.tmp"), 0400);
  }
  ASSERT_EQ(box.run(), 0);
  for (const QString& folder : {box.workDir(), box.cacheDir()}) {
    SCOPED_TRACE(folder.toStdString());
    for (const char* gone : {"TempList.data", "TempList-999999999-0a1b2c.data", "a.tmp", "B.TMP", "thumb.jpg",
                             "OfficeTemp-a1b2c3", "PdfRun-d4e5f6", "Run-999999999-a1b2c3", "Run-1-a1b2c3"})
      EXPECT_FALSE(QFileInfo::exists(folder + gone)) << gone;
    for (const char* kept : {"TempList-1-0a1b2c.data", "keep.txt", "keep.jpeg", "sub.tmp", "PdfRun-999999999-d4e5f6/page-1.png"})
      EXPECT_TRUE(QFileInfo::exists(folder + kept)) << kept;
    EXPECT_TRUE(QFileInfo(folder + "MailRun-link").isSymLink()) << "a link is no run folder of ours";
  }
  EXPECT_EQ(ReadFile(box.root.file("elsewhere/precious")), "mine");
  for (const auto& holder : holders) {
    holder->kill();
    holder->waitForFinished();
  }
}

TEST(Startup, APlantedWorkFolderIsNeverUsed) {
  // A symlink, a plain file and another user's folder at the work folder's name.
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Sandbox box;
    const QString work = box.workDir();
    const QString bait = box.root.file("bait/");
    QDir().mkpath(bait);
    const QString workNoSlash = work.left(work.size() - 1);
    if (kind == 0) {
      ASSERT_EQ(::symlink(qPrintable(bait), qPrintable(workNoSlash)), 0);
    }
    if (kind == 1) WriteFile(workNoSlash, "mine");
    if (kind == 2) {
      if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's folder";
      QDir().mkpath(work);
      ASSERT_EQ(::chown(qPrintable(workNoSlash), 65534, 65534), 0);
    }
    WriteFile(bait + "TempList.data", "precious");
    QString err;
    EXPECT_EQ(box.run(&err), 0) << err.toStdString();
    EXPECT_EQ(ReadFile(bait + "TempList.data"), "precious");
    EXPECT_EQ(QDir(bait).entryList(QDir::Files), QStringList{"TempList.data"});
    if (kind == 1) {
      EXPECT_EQ(ReadFile(workNoSlash), "mine");
    }
    // The program took a private folder of a fresh name instead, and removed it at its end.
    const QStringList fresh = QDir(box.tmp()).entryList({"tabulon-*-*"}, QDir::Dirs);
    EXPECT_EQ(fresh.size(), 0);
  }
}

// The list database is large: it goes to a private folder below the cache folder, not to the
// small runtime folder; a planted or open cache folder is refused as the work folder is.
TEST(Startup, TheListDatabaseGoesToAPrivateCacheFolder) {
  for (int kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    Sandbox box;
    WriteFile(box.folder("data") + "listed-file.txt", "x");
    QDir().mkpath(box.file("config/tabulon"));
    WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
    const QString bait = box.folder("bait");
    WriteFile(bait + "TempList.data", "precious");
    QStringList extra;
    QString cacheDir = box.cacheDir();
    if (kind == 1) {  // no XDG_CACHE_HOME: ~/.cache, made when missing
      extra = {"XDG_CACHE_HOME=", "HOME=" + box.file("home")};
      QDir().mkpath(box.file("home"));
      cacheDir = box.file("home/.cache/tabulon/");
    }
    if (kind == 2) {  // a link to somebody's folder
      QDir().mkpath(box.cache());
      ASSERT_EQ(::symlink(qPrintable(bait), qPrintable(NoSlash(box.cacheDir()))), 0);
    }
    if (kind == 3) {  // open to others, with a table planted in it
      QDir().mkpath(box.cacheDir());
      ::chmod(qPrintable(box.cacheDir()), 0777);
      WriteFile(box.cacheDir() + "TempList.data", "planted");
    }
    QProcess p;
    ApplyEnvironment(p, box.Environment(extra));
    p.setWorkingDirectory(box.root.path());
    p.start(TABULON_BINARY, {"data", "output,csv," + box.file("list.csv")});
    QString err;
    EXPECT_EQ(Finish(p, &err), 0) << err.toStdString();
    EXPECT_TRUE(ReadFile(box.file("list.csv")).contains("listed-file.txt"));
    EXPECT_EQ(ReadFile(bait + "TempList.data"), "precious");
    EXPECT_EQ(QDir(bait).entryList(QDir::Files), QStringList{"TempList.data"});
    EXPECT_FALSE(QFileInfo::exists(box.workDir() + "TempList.data")) << "not in the work folder";
    if (kind == 3) {
      EXPECT_EQ(ReadFile(box.cacheDir() + "TempList.data"), "planted") << "never used";
    }
    if (kind <= 1) {
      struct stat st{};
      ASSERT_EQ(::lstat(qPrintable(NoSlash(cacheDir)), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_TRUE(QDir(cacheDir).entryList({"TempList*"}, QDir::Files).isEmpty()) << "removed at the end";
    }
    // A fresh folder taken instead is gone with the program.
    EXPECT_TRUE(QDir(box.cache()).entryList({"tabulon-*"}, QDir::AllEntries).isEmpty());
  }
}

// The large work files never go to the runtime folder, which lives in memory and is small: where
// nothing can be made in the cache folder (a read-only home, with the folder from before or
// without), the list database goes to a private folder of the run in TMPDIR, gone at the run's
// end; one that a run ended by a signal left goes at the next start, one a run still holds stays
// (whatever process id its name carries: a run in another pid namespace names its own).
TEST(Startup, WithoutAUsableCacheFolderTheListDatabaseGoesToTheTemporaryFolder) {
  constexpr int files = 2000;
  for (const bool folderThere : {false, true}) {
    SCOPED_TRACE(folderThere ? "the cache folder is there" : "no cache folder");
    Sandbox box;
    const QString data = box.folder("data");
    for (int i = 0; i < files; ++i) WriteFile(data + QStringLiteral("listed-file-%1.txt").arg(i), "x");
    QDir().mkpath(box.config() + "tabulon");
    WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
    QString why;
    if (!MountScratch(box.folder("run"), "tmpfs", "size=64k,mode=0700", &why) ||
        !MountScratch(box.folder("cache"), "tmpfs", "size=64k,mode=0755", &why)) {
      GTEST_SKIP() << why.toStdString();
    }
    if (folderThere) {
      ASSERT_TRUE(QDir().mkdir(box.cacheDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    ASSERT_EQ(::mount(nullptr, qPrintable(box.file("cache")), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const QString abandoned = box.tmp() + QStringLiteral("tabulon-cache-%1-a1b2c3/").arg(::getpid());
    const QString running = box.tmp() + "tabulon-cache-999999999-d4e5f6/";
    for (const QString& left : {abandoned, running}) {
      QDir().mkpath(left);
      WriteFile(left + "TempList-1-0a1b2c.data", "left");
    }
    // A run that holds its folder, as flock(1) holds it for the program it starts.
    QProcess holder;
    holder.start("flock", {running, "sleep", "600"});
    ASSERT_TRUE(holder.waitForStarted());
    for (int i = 0; i < 100 && !HeldByOther(running); ++i) QThread::msleep(50);
    ASSERT_TRUE(HeldByOther(running));
    QProcess p;
    ApplyEnvironment(p, box.Environment({"XDG_RUNTIME_DIR=" + box.file("run")}));
    p.setWorkingDirectory(box.root.path());
    p.start(TABULON_BINARY, {"data", "output,csv," + box.file("list.csv")});
    QString err;
    const int code = Finish(p, &err);
    Unmount(box.file("run"));
    Unmount(box.file("cache"));
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(err, "");
    EXPECT_EQ(ReadFile(box.file("list.csv")).count("listed-file-"), files);
    EXPECT_EQ(QDir(box.tmp()).entryList({"tabulon-cache-*"}, QDir::AllEntries), QStringList{"tabulon-cache-999999999-d4e5f6"});
    EXPECT_EQ(ReadFile(running + "TempList-1-0a1b2c.data"), "left");
    holder.kill();
    holder.waitForFinished();
  }
}

// A cache folder whose name is not UTF-8 is that very folder, not one of a name made up from it.
TEST(Startup, ACacheFolderNamedInBytesThatAreNotUtf8IsUsedAsItIs) {
  Sandbox box;
  WriteFile(box.folder("data") + "listed-file.txt", "x");
  QDir().mkpath(box.file("config/tabulon"));
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  // The shell puts the byte into the variable: the toolkit's process environment takes text only.
  WriteFile(box.file("run.sh"), "XDG_CACHE_HOME=\"$1$(printf '\\377')\"; export XDG_CACHE_HOME; shift; exec \"$@\"\n");
  const std::string cache = NativePath(box.file("cache-")) + "\xFF";
  QProcess p;
  ApplyEnvironment(p, box.Environment());
  p.setWorkingDirectory(box.root.path());
  p.start("/bin/sh", {box.file("run.sh"), box.file("cache-"), TABULON_BINARY, "data", "output,csv," + box.file("list.csv")});
  QString err;
  EXPECT_EQ(Finish(p, &err), 0) << err.toStdString();
  EXPECT_TRUE(ReadFile(box.file("list.csv")).contains("listed-file.txt"));
  struct stat st{};
  ASSERT_EQ(::lstat((cache + "/tabulon").c_str(), &st), 0) << "the cache folder below the named folder";
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(::lstat(NativePath(box.file("cache-\uFFFD")).c_str(), &st), 0) << "no folder of a made-up name";
}

TEST(Startup, AnUnwritableSettingsFolderDoesNotStopTheProgram) {
  Sandbox box;
  WriteFile(box.root.file("notafolder"), "x");
  QString err;
  EXPECT_EQ(box.run(&err, {"XDG_CONFIG_HOME=" + box.root.file("notafolder")}), 0) << err.toStdString();
  EXPECT_EQ(ReadFile(box.root.file("notafolder")), "x");
}

// The user's own work folder was open to others: what is in it is not trusted, the run takes a
// fresh private folder and removes it at its end.
TEST(Startup, AWorkFolderOpenToOthersIsNotTrusted) {
  Sandbox box;
  WriteFile(box.folder("data") + "listed-file.txt", "x");
  QDir().mkpath(box.file("config/tabulon"));
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  QDir().mkpath(box.workDir());
  ::chmod(qPrintable(box.workDir()), 0777);
  WriteFile(box.workDir() + "TempList.data", "planted");  // where the database once lived
  auto p = box.Start({"data", "output,csv," + box.file("list.csv")});
  QString err;
  EXPECT_EQ(Finish(*p, &err), 0) << err.toStdString();
  EXPECT_TRUE(ReadFile(box.file("list.csv")).contains("listed-file.txt"));
  EXPECT_EQ(ReadFile(box.workDir() + "TempList.data"), "planted") << "never used";
  struct stat st{};
  ASSERT_EQ(::lstat(qPrintable(box.workDir()), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u) << "left as it was";
  EXPECT_EQ(QDir(box.tmp()).entryList({"tabulon-*"}, QDir::AllEntries | QDir::Hidden), QStringList{FileNamePart(box.workDir())})
      << "the fresh folder is gone";
}

namespace {

// A run started as a scheduler or a service starts it: `env -i` with only `variables` (and the
// sanitizers' options of this test run).
std::unique_ptr<QProcess> StartWithOnly(const QStringList& variables, const QStringList& command,
                                        const QStringList& asUser = {}) {
  QStringList args = asUser + QStringList{"env", "-i"} + variables;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (qEnvironmentVariableIsSet(name)) args << QString::fromLatin1(name) + u'=' + qEnvironmentVariable(name);
  args += command;
  auto p = std::make_unique<QProcess>();
  p->start(args.takeFirst(), args);
  return p;
}

int RunWithOnly(const QStringList& variables, const QStringList& command, QString* err,
                const QStringList& asUser = {}) {
  return Finish(*StartWithOnly(variables, command, asUser), err);
}

// The lines of stderr: the program's own only (the toolkit's notes stay off it).
QString OwnLines(const QString& err) { return err.split(u'\n', Qt::SkipEmptyParts).join(u'\n'); }

unsigned ModeOf(const QString& path) {
  struct stat st{};
  return ::lstat(qPrintable(NoSlash(path)), &st) == 0 && S_ISDIR(st.st_mode) ? st.st_mode & 07777 : 0;
}

}  // namespace

// A new user's or a service account's first unattended run: no ~/.config, no ~/.cache yet. The
// folders that lead to ours are made, private, and the run does its work at once.
TEST(Startup, TheFirstBatchRunOfANewAccountWritesItsOutput) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Sandbox box;
    WriteFile(box.folder("data") + "listed-file.txt", "x");
    WriteFile(box.file("choose.tbu"), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
    QString home = box.folder("home");
    QStringList variables{"PATH=" + qEnvironmentVariable("PATH"), "QT_QPA_PLATFORM=offscreen", "HOME=" + home};
    QStringList made{".config", ".config/tabulon", ".cache", ".cache/tabulon"};
    if (kind != 1) variables << "TMPDIR=" + box.tmp();
    if (kind == 1) {  // base folders of its own, several levels below the home
      variables << "XDG_CONFIG_HOME=" + home + "deep/er/config" << "XDG_CACHE_HOME=" + home + "deep/cache"
                << "TMPDIR=" + home + "deep/tmp";
      made = QStringList{"deep", "deep/er", "deep/er/config", "deep/er/config/tabulon", "deep/cache",
                         "deep/cache/tabulon", "deep/tmp"};
    }
    if (kind == 2) {  // no HOME at all: the password database's home, a scratch file system here
      variables.removeIf([](const QString& v) { return v.startsWith("HOME="); });
      home = WithSlash(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_dir));
      QString why;
      if (!MountScratch(home, "tmpfs", "mode=0700", &why)) {
        std::printf("skipped the run without HOME: %s\n", qPrintable(why));
        continue;
      }
    }
    QString err;
    const int code = RunWithOnly(variables, {TABULON_BINARY, box.file("data"), box.file("choose.tbu"),
                                             "output,csv," + box.file("list.csv")}, &err);
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(OwnLines(err), "");
    EXPECT_TRUE(ReadFile(box.file("list.csv")).contains("listed-file.txt"));
    for (const QString& folder : made) EXPECT_EQ(ModeOf(home + folder), 0700u) << folder.toStdString();
    const QString settings = home + (kind == 1 ? "deep/er/config" : ".config") + "/tabulon/Tabulon.prefs";
    EXPECT_TRUE(ReadFile(settings).contains("SelectedColumns = BASE Name")) << "kept for the next run";
    if (kind == 2) Unmount(home);
  }
}

// A new user's first listing, unattended: no settings file, so the common columns are chosen and
// the run writes them, not a refusal for want of columns.
TEST(Startup, ANewUsersFirstListingHasTheCommonColumns) {
  Sandbox box;
  WriteFile(box.folder("data") + "listed-file.txt", "12345");
  const QString home = box.folder("home");
  QString err;
  const int code = RunWithOnly({"PATH=" + qEnvironmentVariable("PATH"), "HOME=" + home, "TMPDIR=" + box.tmp()},
                               {TABULON_BINARY, box.file("data"), "output,csv," + box.file("list")}, &err);
  EXPECT_EQ(code, 0) << err.toStdString();
  EXPECT_EQ(OwnLines(err), "");
  const QStringList lines = QString::fromUtf8(ReadFile(box.file("list.csv"))).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 2) << lines.join('|').toStdString();
  EXPECT_EQ(lines[0], "\"Name\";\"Size Bytes\";\"Date modified\";\"Path\"");
  QStringList row = lines.filter("listed-file.txt").value(0).split(u';');
  ASSERT_EQ(row.size(), 4) << lines.join('|').toStdString();
  EXPECT_EQ(row[1].remove(u'"').trimmed(), "5");
  EXPECT_EQ(row[3].remove(u'"'), box.file("data/"));
}

// Folders are made below the user's own home only: never outside it, never in another user's
// home, and a home the user cannot write to stays as it is.
TEST(Startup, NoFolderIsMadeOutsideTheUsersOwnHome) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    if (kind > 0 && ::geteuid() != 0) GTEST_SKIP() << "needs root for another user";
    Sandbox box;
    ::chmod(qPrintable(box.root.path()), 0755);
    WriteFile(box.folder("data") + "listed-file.txt", "x");
    WriteFile(box.file("choose.tbu"), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
    const QString home = box.folder("home"), out = box.folder("out");
    QStringList variables{"PATH=" + qEnvironmentVariable("PATH"), "QT_QPA_PLATFORM=offscreen", "HOME=" + home,
                          "TMPDIR=" + box.tmp()};
    QStringList asUser;
    if (kind == 0) variables << "XDG_CONFIG_HOME=" + box.file("elsewhere/config");
    if (kind >= 1) {  // 1: root with another user's HOME; 2: that user, whose home is read-only
      for (const QString& folder : {home, out, box.tmp()}) ASSERT_EQ(::chown(qPrintable(folder), NobodyId, NobodyId), 0);
    }
    if (kind == 2) {
      ::chmod(qPrintable(home), 0555);
      asUser = AsNobodyCommand();
    }
    QString err;
    const int code = RunWithOnly(variables, {TABULON_BINARY, box.file("data"), box.file("choose.tbu"),
                                             "output,csv," + out + "list.csv"}, &err, asUser);
    EXPECT_GE(code, 0) << "the run ends by itself";
    if (code != 0) {
      EXPECT_NE(OwnLines(err), "") << "and says why it did not finish";
    }
    EXPECT_FALSE(QFileInfo::exists(box.file("elsewhere")));
    if (kind >= 1) {
      EXPECT_FALSE(QFileInfo::exists(home + ".config"));
    }
  }
}

// A FIFO where the key store belongs would stop the start for good; it is passed over as a
// damaged store is, and left as it is.
TEST(Startup, AKeyStoreThatIsNoRegularFileDoesNotHoldUpTheStart) {
  Sandbox box;
  WriteFile(box.folder("data") + "listed-file.txt", "x");
  QDir().mkpath(box.config() + "tabulon");
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  ASSERT_EQ(::mkfifo(qPrintable(box.registry()), 0600), 0);
  auto p = box.Start({"data", "output,csv," + box.file("list.csv")});
  QString err;
  EXPECT_EQ(Finish(*p, &err), 0) << err.toStdString();
  EXPECT_TRUE(ReadFile(box.file("list.csv")).contains("listed-file.txt"));
  struct stat st{};
  ASSERT_EQ(::lstat(qPrintable(box.registry()), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

namespace {

// A sandbox whose saved settings choose the size column and whose configuration "choose.tbu"
// the name column, with one file in its folder "data".
std::unique_ptr<Sandbox> ConfiguredSandbox() {
  auto box = std::make_unique<Sandbox>();
  WriteFile(box->folder("data") + "listed-file.txt", "x");
  QDir().mkpath(box->config() + "tabulon");
  WriteFile(box->settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Size\r\n");
  WriteFile(box->file("choose.tbu"), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  return box;
}

}  // namespace

// The configuration of the command line is what the run puts out, whatever becomes of the copy
// kept as the settings file: a read-only or full settings folder, or one of another owner. The
// output is complete and nothing is said about the settings the run could not keep.
TEST(Startup, TheConfigurationOfTheCommandLineIsAppliedWhateverBecomesOfItsCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount and to run as a second user";
  const char* const settingsFolders[] = {"read-only", "full", "another owner's"};
  for (const char* kind : settingsFolders) {
    SCOPED_TRACE(kind);
    auto box = ConfiguredSandbox();
    const QString settings = box->config() + "tabulon";
    QStringList asUser;
    QString why;
    if (kind == settingsFolders[0] && !MountScratch(settings, "tmpfs", "ro,size=16k", &why)) GTEST_SKIP() << why.toStdString();
    if (kind == settingsFolders[1]) {
      if (!MountScratch(settings, "tmpfs", "size=4k", &why)) GTEST_SKIP() << why.toStdString();
      WriteFile(settings + "/Tabulon.prefs", "\xEF\xBB\xBF\r\nSelectedColumns = BASE Size\r\n");
      WriteFile(settings + "/filler", QByteArray(64 * 1024, 'f'));  // fills it to its last byte
    }
    if (kind == settingsFolders[2]) {
      QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), box->file("")});
      ::chmod(qPrintable(box->root.path()), 0755);
      ASSERT_EQ(::chown(qPrintable(settings), 0, 0), 0);
      ASSERT_EQ(::chown(qPrintable(box->settingsFile()), 0, 0), 0);
      asUser = AsNobodyCommand();
    }
    const QByteArray before = ReadFile(box->settingsFile());
    QString err;
    const int code = RunWithOnly(box->Environment({"PATH=" + qEnvironmentVariable("PATH"), "HOME=" + box->file("")}),
                                 {TABULON_BINARY, box->file("data"), box->file("choose.tbu"), "output,csv," + box->file("list.csv")},
                                 &err, asUser);
    if (kind == settingsFolders[0] || kind == settingsFolders[1]) Unmount(settings);
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(OwnLines(err), "");
    const QByteArray list = ReadFile(box->file("list.csv"));
    EXPECT_TRUE(list.contains("listed-file.txt")) << "the name column of the configuration: " << list.toStdString();
    if (kind == settingsFolders[2]) {
      EXPECT_EQ(ReadFile(box->settingsFile()), before) << "another user's file stays as it was";
    }
  }
}

// A batch run never connects to a display: one that is named but gone (sudo from a desktop, a
// dead ssh forwarding, a cron job with DISPLAY=:0) must not end it.
TEST(Startup, ABatchRunIgnoresADisplayThatIsGone) {
  const QStringList environments[] = {
      {"DISPLAY=:99"},
      {"DISPLAY=:99", "QT_QPA_PLATFORM=xcb"},
      {"DISPLAY=", "WAYLAND_DISPLAY=wayland-99", "XDG_SESSION_TYPE=wayland"},
      {"DISPLAY=", "WAYLAND_DISPLAY=wayland-99", "QT_QPA_PLATFORM=wayland"},
  };
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<std::unique_ptr<QProcess>> runs;
  for (const QStringList& environment : environments) {
    boxes.push_back(ConfiguredSandbox());
    const Sandbox& box = *boxes.back();
    runs.push_back(std::make_unique<QProcess>());
    ApplyEnvironment(*runs.back(), box.Environment(QStringList{"QT_QPA_PLATFORM="} + environment));
    runs.back()->setWorkingDirectory(box.root.path());
    runs.back()->start(TABULON_BINARY, {"data", "choose.tbu", "output,pdf," + box.file("list.pdf")});
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(environments[i].join(' ').toStdString());
    QString err;
    EXPECT_EQ(Finish(*runs[i], &err), 0) << err.toStdString();
    EXPECT_EQ(OwnLines(err), "");
    EXPECT_GT(QFileInfo(boxes[i]->file("list.pdf")).size(), 0);
  }
}

// A home that is not there (a system account's /nonexistent, a service's "/"): the run works
// with private settings of its own, removed at its end, and makes nothing where the home should
// be, nor do the toolkit, fontconfig or the office it starts; a second run does the same.
TEST(Startup, AHomeThatIsNotThereGetsNothingMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  struct Case {
    const char* name;
    QString home;           // HOME, empty: unset
    bool asNobody;          // the password database's home of nobody is /nonexistent
    QStringList mustNotExist;
  };
  std::vector<Case> cases;
  TempFolder scratch;
  cases.push_back({"HOME names a missing folder", scratch.file("gone"), false, {scratch.file("gone")}});
  if (!QFileInfo::exists("/nonexistent"))
    cases.push_back({"no HOME, the password database names a missing folder", QString(), true, {"/nonexistent"}});
  if (!QFileInfo::exists("/.config") && !QFileInfo::exists("/.cache") && !QFileInfo::exists("/.local"))
    cases.push_back({"HOME is /", "/", false, {"/.config", "/.cache", "/.local"}});
  // The cases side by side, each run twice.
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<QStringList> variables;
  for (const Case& c : cases) {
    boxes.push_back(ConfiguredSandbox());
    const Sandbox& box = *boxes.back();
    QDir(box.config()).removeRecursively();
    ::chmod(qPrintable(box.root.path()), 0755);
    if (c.asNobody) QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), box.file("")});
    variables.push_back({"PATH=" + qEnvironmentVariable("PATH"), "TMPDIR=" + box.tmp()});
    if (!c.home.isEmpty()) variables.back() << "HOME=" + c.home;
  }
  // What runs ended by a signal left: the home of a process that is gone goes, that of one still
  // running stays.
  QProcess gone;
  gone.start("sleep", {"0.1"});
  ASSERT_TRUE(gone.waitForStarted());
  const qint64 gonePid = gone.processId();
  ASSERT_TRUE(gone.waitForFinished());
  const QString abandoned = boxes[0]->tmp() + QStringLiteral("tabulon-home-%1-a1b2c3").arg(gonePid);
  const QString running = boxes[0]->tmp() + QStringLiteral("tabulon-home-%1-d4e5f6").arg(::getpid());
  for (const QString& home : {abandoned, running}) {
    QDir().mkpath(home + "/.config/tabulon");
    WriteFile(home + "/.config/tabulon/Tabulon.prefs", "x");
  }
  ASSERT_TRUE(QFileInfo::exists(abandoned + "/.config/tabulon/Tabulon.prefs"));
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<QString> targets;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // The PDF writer's fonts (fontconfig's cache); once the office of the "writer" kind, which
      // would make its profile below the home.
      const QString kind = run == 0 ? "pdf" : i == 0 ? "writer" : "csv";
      targets.push_back(boxes[i]->file("list." + (kind == "writer" ? QStringLiteral("odt") : kind)));
      processes.push_back(StartWithOnly(variables[i], {TABULON_BINARY, boxes[i]->file("data"), boxes[i]->file("choose.tbu"),
                                                       "output," + kind + "," + targets.back()},
                                        cases[i].asNobody ? AsNobodyCommand() : QStringList{}));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      QString err;
      EXPECT_EQ(Finish(*processes[i], &err), 0) << err.toStdString();
      EXPECT_EQ(OwnLines(err), "");
      EXPECT_GT(QFileInfo(targets[i]).size(), 0);
      for (const QString& path : cases[i].mustNotExist) EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
      const QStringList left = QDir(boxes[i]->tmp()).entryList({"tabulon-home*"}, QDir::AllEntries | QDir::Hidden);
      EXPECT_EQ(left, i == 0 ? QStringList{FileNamePart(running)} : QStringList{}) << "an older build's of a live process stays";
      const QString own = boxes[i]->tmp() + QStringLiteral("tabulon-%1/").arg(cases[i].asNobody ? NobodyId : ::geteuid());
      EXPECT_EQ(QDir(own).entryList({"tabulon-standin-*"}, QDir::AllEntries), QStringList{}) << "the run's home is gone";
    }
  }
}

// A home or cache folder reached through a link (a home moved to another disk, /home as a link
// to /var/home, XDG_CACHE_HOME through a link in the middle): the run works as with the real
// path, its folders made where the link leads; a link of the user's own and root's alike.
TEST(Startup, AHomeOrCacheFolderReachedThroughALinkIsUsed) {
  const struct Case {
    const char* name;
    bool asNobody;          // the link is that user's own
    const char* variables;  // HOME or XDG_CACHE_HOME
    const char* cache;      // the cache folder made, below the sandbox
  } cases[] = {
      {"HOME through root's link", false, "HOME", "disk/home/.cache/tabulon"},
      {"HOME through the user's own link", true, "HOME", "disk/home/.cache/tabulon"},
      {"XDG_CACHE_HOME through a link in the middle", false, "XDG_CACHE_HOME", "disk/home/deeper/tabulon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asNobody && ::geteuid() != 0) continue;
    Sandbox box;
    WriteFile(box.folder("data") + "listed-file.txt", "x");
    QDir().mkpath(box.file("disk/home"));
    ASSERT_EQ(::symlink(qPrintable(box.file("disk/home")), qPrintable(box.file("home"))), 0);
    QStringList extra{"XDG_CONFIG_HOME=", "XDG_CACHE_HOME="};
    extra << (QString(c.variables) == "HOME" ? "HOME=" + box.file("home") : "XDG_CACHE_HOME=" + box.file("home/deeper"));
    QStringList asUser;
    if (c.asNobody) {
      QProcess::execute("chown", {"-hR", QStringLiteral("%1:%1").arg(NobodyId), box.file("")});
      ::chmod(qPrintable(box.root.path()), 0755);
      asUser = AsNobodyCommand();
    }
    QProcess p;
    ApplyEnvironment(p, box.Environment(extra));
    p.setWorkingDirectory(box.root.path());
    const QStringList args{"data", "output,csv," + box.file("list.csv")};
    if (asUser.isEmpty()) p.start(TABULON_BINARY, args);
    else p.start(asUser.first(), asUser.mid(1) + QStringList{TABULON_BINARY} + args);
    QString err;
    EXPECT_EQ(Finish(p, &err), 0) << err.toStdString();
    EXPECT_TRUE(ReadFile(box.file("list.csv")).contains("listed-file.txt"));
    EXPECT_EQ(ModeOf(box.file(c.cache)), 0700u);
    if (!c.asNobody) {
      EXPECT_EQ(box.run(&err, extra), 0) << "the window starts and ends as ever: " << err.toStdString();
    }
  }
}

// The folders a start makes (the work folder with its locks, the cache and the settings folders)
// are never made where another user's link leads, at the end of TMPDIR, XDG_CACHE_HOME or
// XDG_CONFIG_HOME or in the middle: the temporary folder falls back to /tmp and the cache folder
// to a folder of the run in the temporary folder; settings reached that way are not read (a batch
// run ends with 2, naming the link; the window shows the defaults). A window ends as ever.
TEST(Startup, StartUpFoldersAreNotMadeWhereAnotherUsersLinkLeads) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant links as another user";
  Sandbox box;
  WriteFile(box.folder("data") + "listed-file.txt", "x");
  QDir().mkpath(box.config() + "tabulon");
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  // A folder open to all, as /tmp is, where the other user planted links to a folder of its own.
  const QString shared = box.folder("shared"), target = box.folder("theirs");
  ::chmod(qPrintable(shared), 01777);
  ::chmod(qPrintable(box.root.path()), 0755);
  QDir().mkpath(target + "sub");
  QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), target});
  ::chmod(qPrintable(target), 0777);
  ::chmod(qPrintable(target + "sub"), 0777);
  for (const char* link : {"end", "middle"}) {
    ASSERT_EQ(::symlink(qPrintable(target), qPrintable(shared + link)), 0);
    ASSERT_EQ(::lchown(qPrintable(shared + link), NobodyId, NobodyId), 0);
  }
  const QString refused = "tabulon: no output was made: %1: the settings are not read: it is a link of another user (nobody); "
                          "name a folder of your own with XDG_CONFIG_HOME";
  const struct Case {
    const char* variable;
    const char* value;  // below the shared folder
    bool window;        // the window is started that way too
  } cases[] = {
      {"TMPDIR", "end", false},          {"TMPDIR", "middle/sub", true},
      {"XDG_CACHE_HOME", "end", false},  {"XDG_CACHE_HOME", "middle/sub", true},
      {"XDG_CONFIG_HOME", "end", false}, {"XDG_CONFIG_HOME", "middle/sub", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    const QStringList extra{QString(c.variable) + "=" + shared + c.value};
    const bool settings = QString(c.variable) == "XDG_CONFIG_HOME";
    // A /tmp of its own, so that a run falling back to it meets no other run's work folder.
    const QStringList program = OwnTmpCommand(box, "own-tmp") + QStringList{TABULON_BINARY};
    QString err;
    const int code = RunProgram("unshare", program + QStringList{box.file("data"), "output,csv," + box.file("list.csv")},
                                box.Environment(extra), &err);
    EXPECT_EQ(code, settings ? 2 : 0) << err.toStdString();
    if (settings) {
      EXPECT_EQ(OwnLines(err), refused.arg(shared + QString(c.value).section(u'/', 0, 0)));
    }
    if (c.window) {
      EXPECT_EQ(RunProgramAndClose("unshare", program, box.Environment(extra), &err), 0) << err.toStdString();
    }
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"sub"});
    EXPECT_TRUE(QDir(target + "sub").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }
  // Where /tmp is another user's too, no temporary folder can be used: the start fails (1), the
  // window's as well, naming /tmp and why.
  const QString othersTmp = box.folder("others-tmp");
  ASSERT_EQ(::chown(qPrintable(othersTmp), NobodyId, NobodyId), 0);
  ::chmod(qPrintable(othersTmp), 0777);
  const QStringList extra{"TMPDIR=" + shared + "end"};
  const QStringList program = OwnTmpCommand(box, "others-tmp") + QStringList{TABULON_BINARY};
  const QString cannot =
      "tabulon: " + T(Text::TXT00006) + " /tmp: it belongs to another user (nobody); name a folder of your own with TMPDIR";
  QString err;
  EXPECT_EQ(RunProgram("unshare", program + QStringList{box.file("data"), "output,csv," + box.file("list.csv")},
                       box.Environment(extra), &err), 1);
  EXPECT_EQ(OwnLines(err), cannot);
  EXPECT_EQ(RunProgramAndClose("unshare", program, box.Environment(extra), &err), 1);
  EXPECT_EQ(OwnLines(err), cannot);
  EXPECT_TRUE(QDir(target + "sub").isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Settings in a folder others may write in (XDG_CONFIG_HOME in a folder open to all) are not read
// by the window either: it starts and ends as ever, and saves nothing into that folder.
TEST(Startup, TheWindowSavesNothingIntoASettingsFolderOthersMayChange) {
  Sandbox box;
  QDir().mkpath(box.config() + "tabulon");
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  ::chmod(qPrintable(box.config()), 0777);
  const QMap<QString, QString> before = SettingsFolderState(box);
  QString err;
  EXPECT_EQ(box.run(&err), 0) << err.toStdString();
  EXPECT_EQ(SettingsFolderState(box), before);
}

// In a sandbox that maps only its user (unshare -U --map-current-user, bubblewrap), or makes that
// user root inside (unshare -U -r, bwrap --uid 0, a rootless container of one user), the host's
// root's folders show as the overflow uid: "/", /tmp and the folders on the way count as root's
// there, so a listing, the window and the office's outputs start as anywhere else. A folder of a
// user the namespace does not map, in the sticky /tmp, is still refused: as TMPDIR it is passed
// over (nothing is made in it), and as the settings' folder the run ends with 2, naming the
// namespace.
TEST(Startup, AUserNamespaceOfOneUserStartsAndStillRefusesUnmappedUsersFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as an ordinary user";
  constexpr unsigned User = 54321;  // an ordinary user of its own, not nobody (whom the namespace would map)
  const bool office = !QStandardPaths::findExecutable("soffice").isEmpty() &&
                      QFileInfo::exists(ProgramFolder() + "/tabulon-uno.so");
  // A folder of a user the namespace does not map, open to all as a /tmp is, in the sticky /tmp.
  QTemporaryDir foreignDir(QStringLiteral("/tmp/tabulon-unmapped-XXXXXX"));
  const QString foreign = foreignDir.path() + u'/';
  ASSERT_EQ(::chown(qPrintable(foreignDir.path()), NobodyId, NobodyId), 0);
  ::chmod(qPrintable(foreignDir.path()), 01777);
  for (const char* map : {"--map-current-user", "--map-root-user"}) {
    SCOPED_TRACE(map);
    const QStringList inNamespace = {"--reuid=" + QString::number(User), "--regid=" + QString::number(User),
                                     "--clear-groups", "unshare", "-U", map};
    QString err;
    if (RunProgram("setpriv", inNamespace + QStringList{"true"}, {}, &err) != 0)
      GTEST_SKIP() << "no user namespace for an ordinary user here: " << err.toStdString();
    Sandbox box;
    WriteFile(box.folder("data") + "listed-file.txt", "x");
    QDir().mkpath(box.config() + "tabulon");
    WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
    QDir().mkpath(box.file("home"));
    ASSERT_EQ(QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(User), box.root.path()}), 0);
    ::chmod(qPrintable(box.root.path()), 0755);
    const QStringList home{"HOME=" + box.file("home")};
    auto run = [&](const QString& output, const QStringList& extra) {
      return RunProgram("setpriv", inNamespace + QStringList{TABULON_BINARY, box.file("data"), output},
                        box.Environment(home + extra), &err);
    };

    const QString list = box.file("list.csv");
    EXPECT_EQ(run("output,csv," + list, {}), 0) << err.toStdString();
    EXPECT_EQ(OwnLines(err), "");
    EXPECT_TRUE(ReadFile(list).contains("listed-file.txt"));
    EXPECT_EQ(RunProgramAndClose("setpriv", inNamespace + QStringList{TABULON_BINARY}, box.Environment(home), &err), 0)
        << err.toStdString();
    // The office's pipe lies in the host's sticky /tmp, root's shown as the overflow uid.
    if (office) {
      EXPECT_EQ(run("output,calc," + box.file("list"), {}), 0) << err.toStdString();
      EXPECT_EQ(OwnLines(err), "");
      EXPECT_TRUE(QFile::exists(box.file("list.ods")));
    }

    QFile::remove(list);
    EXPECT_EQ(run("output,csv," + list, {"TMPDIR=" + foreign}), 0) << err.toStdString();
    EXPECT_TRUE(QFile::exists(list));
    EXPECT_TRUE(QDir(foreign).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    QFile::remove(list);
    EXPECT_EQ(run("output,csv," + list, {"XDG_CONFIG_HOME=" + foreign}), 2);
    EXPECT_EQ(OwnLines(err), "tabulon: no output was made: " + NoSlash(foreign) +
                                 ": the settings are not read: it belongs to a user outside this user namespace (shown as "
                                 "nobody); name a folder of your own with XDG_CONFIG_HOME");
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_TRUE(QDir(foreign).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }
}
