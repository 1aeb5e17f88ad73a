#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "common/paths.h"
#include "program_run.h"

using namespace programtest;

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

TEST(Startup, ADamagedScaleIsReplacedByTheDefault) {
  Sandbox box;
  QDir().mkpath(box.config() + "tabulon");
  WriteFile(box.registry(), "[HKEY_CURRENT_USER\\Software\\Tabulon]\nGuiScaleFactor=sz:abc\n");
  EXPECT_EQ(box.run(), 0);
  EXPECT_TRUE(ReadFile(box.registry()).contains("GuiScaleFactor=sz:1.00\n"));
}

TEST(Startup, MissingTemporaryFolderOrDisplayEndsWithCode1) {
  Sandbox box;
  QString err;
  EXPECT_EQ(box.run(&err, {"TMPDIR=" + box.root.file("gone")}), 1);
  EXPECT_TRUE(err.contains("temporary files")) << err.toStdString();
  EXPECT_EQ(box.run(&err, {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}), 1);
  EXPECT_TRUE(err.contains("No screen")) << err.toStdString();
}

// The work and cache folders, as a run that crashed left them: its work files, thumbnails and
// the run folders of its tools and office (the office's with folders of its own inside) go.
TEST(Startup, LeavesNothingBehindInTheWorkAndCacheFoldersButTheirOwnFolders) {
  Sandbox box;
  ASSERT_EQ(box.run(), 0);
  for (const QString& folder : {box.workDir(), box.cacheDir()}) {
    SCOPED_TRACE(folder.toStdString());
    for (const char* name : {"TempList.data", "a.tmp", "B.TMP", "thumb.jpg", "keep.txt", "keep.jpeg"})
      WriteFile(folder + name, "x");
    QDir().mkpath(folder + "sub.tmp");
    QDir().mkpath(folder + "OfficeTemp-a1b2c3/lu123.tmp/deeper");
    WriteFile(folder + "OfficeTemp-a1b2c3/lu123.tmp/deeper/lu124.tmp", "big");
    WriteFile(folder + "PdfRun-d4e5f6/page-1.png", "page");
    QDir().mkpath(box.root.file("elsewhere"));
    WriteFile(box.root.file("elsewhere/precious"), "mine");
    ASSERT_EQ(::symlink(qPrintable(box.root.file("elsewhere")), qPrintable(folder + "MailRun-link")), 0);
    ::chmod(qPrintable(folder + "a.tmp"), 0400);
  }
  ASSERT_EQ(box.run(), 0);
  for (const QString& folder : {box.workDir(), box.cacheDir()}) {
    SCOPED_TRACE(folder.toStdString());
    for (const char* gone : {"TempList.data", "a.tmp", "B.TMP", "thumb.jpg", "OfficeTemp-a1b2c3", "PdfRun-d4e5f6"})
      EXPECT_FALSE(QFileInfo::exists(folder + gone)) << gone;
    for (const char* kept : {"keep.txt", "keep.jpeg", "sub.tmp"}) EXPECT_TRUE(QFileInfo::exists(folder + kept)) << kept;
    EXPECT_TRUE(QFileInfo(folder + "MailRun-link").isSymLink()) << "a link is no run folder of ours";
  }
  EXPECT_EQ(ReadFile(box.root.file("elsewhere/precious")), "mine");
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
      EXPECT_FALSE(QFileInfo::exists(cacheDir + "TempList.data")) << "removed at the end";
    }
    // A fresh folder taken instead is gone with the program.
    EXPECT_TRUE(QDir(box.cache()).entryList({"tabulon-*"}, QDir::AllEntries).isEmpty());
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
