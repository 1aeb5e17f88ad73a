#include "common/file_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstring>
#include <memory>

#include "common/paths.h"
#include "test_support.h"

namespace {
struct stat StatOf(const QString& path) {
  struct stat st {};
  ::lstat(NativePath(path).c_str(), &st);
  return st;
}
int Mode(const QString& path) { return int(StatOf(path).st_mode & 07777); }

// Every name in the folder, hidden ones too: a temporary file left behind shows here.
QString Names(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name).join(u',');
}

// Counted by the system's own names: a name that is not UTF-8 counts too.
int EntryCount(const QString& folder) {
  int n = 0;
  if (DIR* d = ::opendir(NativePath(folder).c_str())) {
    while (const dirent* e = ::readdir(d)) n += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
    ::closedir(d);
  }
  return n;
}

void Chown(const QString& path, unsigned uid, unsigned gid) { ::lchown(NativePath(path).c_str(), uid, gid); }

// A folder nobody can reach: the test's own temporary folder is private.
void OpenToAll(const QString& folder, int mode = 0755) { ::chmod(NativePath(folder).c_str(), mode_t(mode)); }

bool RequireRoot() { return ::geteuid() == 0; }
}  // namespace

TEST(FileSave, ReplacesWholeKeepsModeWritesThroughLinksAndLeavesNoTemporaryFile) {
  TempFolder dir;
  WriteFile(dir.file("old"), "old content that is longer");
  ::chmod(NativePath(dir.file("old")).c_str(), 0640);
  ASSERT_TRUE(SaveWholeFile(dir.file("old"), "new"));
  EXPECT_EQ(ReadFile(dir.file("old")), "new");
  EXPECT_EQ(Mode(dir.file("old")), 0640);

  ASSERT_EQ(::symlink("old", NativePath(dir.file("link")).c_str()), 0);
  ASSERT_TRUE(SaveWholeFile(dir.file("link"), "through"));
  EXPECT_EQ(ReadFile(dir.file("old")), "through");
  EXPECT_TRUE(QFileInfo(dir.file("link")).isSymLink());

  SavedFile file(dir.file("reserved"));
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Write("0000 tail"));
  ASSERT_TRUE(file.WriteAt(0, "1234", 4));
  EXPECT_EQ(file.Size(), 9);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(dir.file("reserved")), "1234 tail");

  SavedFile dropped(dir.file("old"));
  ASSERT_TRUE(dropped.Open());
  dropped.Write("half");
  dropped.Cancel();
  EXPECT_EQ(ReadFile(dir.file("old")), "through");
  EXPECT_EQ(Names(dir.path()), "link,old,reserved");
}

TEST(FileSave, NamesAreTheirRealBytesAndLongNamesCanBeReplaced) {
  TempFolder dir;
  // A name that is not UTF-8 travels as U+DC80 + byte.
  const QString odd = dir.path() + PathFromNative(std::string("caf\xE9.txt"));
  ASSERT_TRUE(SaveWholeFile(odd, "x"));
  EXPECT_EQ(::access((NativePath(dir.path()) + "caf\xE9.txt").c_str(), F_OK), 0);
  // 255 bytes, the longest name there is: the temporary name must not be longer.
  const QString longName = dir.file(QString(251, u'n') + ".txt");
  ASSERT_TRUE(SaveWholeFile(longName, "first"));
  QString why;
  ASSERT_TRUE(SaveWholeFile(longName, "second", &why)) << why.toStdString();
  EXPECT_EQ(ReadFile(longName), "second");
  EXPECT_EQ(EntryCount(dir.path()), 2);
}

TEST(FileSave, RefusesWhatCannotBeAFile) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo(NativePath(dir.file("fifo")).c_str(), 0600), 0);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = NativePath(dir.file("socket"));
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::symlink("/dev/null", NativePath(dir.file("device")).c_str());
  QDir().mkpath(dir.file("folder"));
  for (const char* name : {"fifo", "socket", "device", "folder", "folder/"}) {
    QString why;
    EXPECT_FALSE(SaveWholeFile(dir.file(name), "x", &why)) << name;
    EXPECT_TRUE(why.contains("not a regular file")) << name << ": " << why.toStdString();
  }
  ::close(s);
  EXPECT_TRUE(QFileInfo(dir.file("fifo")).exists());
  QString why;
  EXPECT_FALSE(SaveWholeFile(dir.file("missing/x"), "x", &why));
  EXPECT_TRUE(why.contains("No such file")) << why.toStdString();
  EXPECT_FALSE(SaveWholeFile(dir.path(), "x", &why));
  EXPECT_EQ(Names(dir.path()), "device,fifo,folder,socket");
}

TEST(FileSave, AKilledSaveLeavesNoTemporaryFile) {
  TempFolder dir;
  WriteFile(dir.file("old"), "old");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SavedFile file(dir.file("old"));
    if (file.Open()) file.Write(QByteArray(1 << 20, 'x'));
    ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Names(dir.path()), "old");
  EXPECT_EQ(ReadFile(dir.file("old")), "old");
}

// A link is followed only when it is the writing user's own or root's. Anyone else's is refused
// wherever it lies (a sticky folder, one open to all, a private one), at the target's name or on
// the way to it, also below a chosen folder; the message names the link and the way out.
TEST(FileSave, OnlyTheUsersOwnAndRootsLinksAreFollowed) {
  if (!RequireRoot()) GTEST_SKIP() << "needs root to give links to other users";
  TempFolder dir;
  OpenToAll(dir.path());
  const QString sticky = dir.file("sticky/"), othersSticky = dir.file("others-sticky/"), open = dir.file("open/"),
                home = dir.file("home/"), theirs = dir.file("theirs/"), notes = dir.file("notes/");
  for (const QString& f : {sticky, othersSticky, open, home, theirs, notes, dir.file("private/")}) QDir().mkpath(f);
  OpenToAll(sticky, 01777);
  OpenToAll(othersSticky, 01777);
  Chown(othersSticky, NobodyId, NobodyId);
  OpenToAll(open, 0777);
  OpenToAll(notes, 0777);
  OpenToAll(dir.file("private"), 0700);
  Chown(theirs, NobodyId, NobodyId);  // what nobody may write to
  const QString rootsFile = dir.file("private/victim"), nobodysFile = theirs + "victim";
  constexpr unsigned Stranger = 12345;
  auto plant = [](const QString& link, const QString& to, unsigned owner) {
    ::symlink(NativePath(NoSlash(to)).c_str(), NativePath(link).c_str());
    Chown(link, owner, owner);
  };
  plant(sticky + "planted", rootsFile, NobodyId);
  plant(sticky + "planted-folder", dir.file("private"), NobodyId);
  plant(sticky + "roots", rootsFile, 0);
  plant(othersSticky + "folder-owners", rootsFile, NobodyId);
  plant(open + "planted", rootsFile, NobodyId);
  plant(home + "planted", rootsFile, NobodyId);
  plant(open + "nobodys", nobodysFile, NobodyId);
  plant(open + "roots-for-nobody", nobodysFile, 0);
  plant(open + "roots-folder", theirs, 0);
  plant(open + "strangers", nobodysFile, Stranger);
  plant(open + "strangers-folder", theirs, Stranger);

  struct Case {
    const char* name;
    bool asNobody;
    QString save;   // the path saved; with `below`, a path below the folder `below`
    QString below;  // saved through SaveFolder::OpenBelow from this chosen folder
    QString link;   // the link refused; empty: followed
  };
  const Case cases[] = {
      {"another's link in a sticky folder", false, sticky + "planted", {}, sticky + "planted"},
      {"another's folder link on the way", false, sticky + "planted-folder/victim", {}, sticky + "planted-folder"},
      {"root's own link", false, sticky + "roots", {}, {}},
      {"the sticky folder owner's link", false, othersSticky + "folder-owners", {}, othersSticky + "folder-owners"},
      {"another's link in a folder open to all", false, open + "planted", {}, open + "planted"},
      {"another's link in a folder of the user's own", false, home + "planted", {}, home + "planted"},
      {"the user's own link", true, open + "nobodys", {}, {}},
      {"root's link, for a user", true, open + "roots-for-nobody", {}, {}},
      {"root's folder link below a chosen folder, for a user", true, "roots-folder/victim", open, {}},
      {"a third user's link", true, open + "strangers", {}, open + "strangers"},
      {"a third user's folder link below a chosen folder", true, "strangers-folder/victim", open, open + "strangers-folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString victim = c.asNobody ? nobodysFile : rootsFile;
    WriteFile(victim, "old");
    Chown(victim, c.asNobody ? NobodyId : 0, c.asNobody ? NobodyId : 0);
    const QString whyFile = notes + "why";
    QFile::remove(whyFile);
    auto save = [&] {
      QString why;
      bool ok;
      if (c.below.isEmpty()) {
        ok = SaveWholeFile(c.save, "new", &why);
      } else {
        SaveFolder base(c.below), folder(c.below + ParentFolder(c.save));
        ok = base.Open() && folder.OpenBelow(base, NoSlash(ParentFolder(c.save)), true);
        SavedFile file(folder, c.save.mid(c.save.lastIndexOf(u'/') + 1));
        ok = ok && file.Open() && file.Write("new") && file.Commit();
        why = folder.Error().isEmpty() ? file.Error() : folder.Error();
      }
      WriteFile(whyFile, why.toUtf8());
      return ok ? 0 : 1;
    };
    const int result = c.asNobody ? RunAsNobody(save) : save();
    ASSERT_GE(result, 0) << "could not become nobody";
    const QString why = QString::fromUtf8(ReadFile(whyFile));
    EXPECT_EQ(result == 0, c.link.isEmpty()) << why.toStdString();
    EXPECT_EQ(ReadFile(victim), c.link.isEmpty() ? "new" : "old");
    if (!c.link.isEmpty()) {
      EXPECT_EQ(why, c.link + " is a link of another user; it is not followed: name the folder it leads to instead");
    }
  }
  EXPECT_TRUE(QFileInfo(sticky + "roots").isSymLink());
  EXPECT_EQ(Names(dir.file("private")), "victim");
  EXPECT_EQ(Names(theirs), "victim");
}

TEST(FileSave, RootKeepsTheOwnerAndGroupOfAnotherUsersFile) {
  if (!RequireRoot()) GTEST_SKIP() << "needs root to give files to another user";
  TempFolder dir;
  WriteFile(dir.file("theirs"), "old");
  Chown(dir.file("theirs"), NobodyId, NobodyId);
  ::chmod(NativePath(dir.file("theirs")).c_str(), 0640);
  ASSERT_TRUE(SaveWholeFile(dir.file("theirs"), "new"));
  const struct stat st = StatOf(dir.file("theirs"));
  EXPECT_EQ(st.st_uid, NobodyId);
  EXPECT_EQ(st.st_gid, NobodyId);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(dir.file("theirs")), "new");
}

// A file given an owner and group (a moved one) gets what the user may give and is saved all the
// same: a user keeps a group he is in, root gives both.
TEST(FileSave, AnOwnerIsGivenWhereTheUserMay) {
  if (!RequireRoot()) GTEST_SKIP() << "needs root to run as a second user";
  TempFolder dir;
  OpenToAll(dir.path(), 0777);
  const int result = RunAsNobody([&] {
    SavedFile file(dir.file("moved"));
    if (!file.Open() || !file.Write("data")) return 1;
    if (file.SetOwner(0, 0)) return 2;
    if (!file.SetOwner(NobodyId, NobodyId)) return 3;
    return file.Commit() ? 0 : 4;
  });
  ASSERT_GE(result, 0) << "could not become nobody";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(StatOf(dir.file("moved")).st_uid, NobodyId);
  EXPECT_EQ(ReadFile(dir.file("moved")), "data");

  SavedFile file(dir.file("given"));
  ASSERT_TRUE(file.Open());
  EXPECT_TRUE(file.SetOwner(5000, 5001));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(StatOf(dir.file("given")).st_uid, 5000u);
  EXPECT_EQ(StatOf(dir.file("given")).st_gid, 5001u);
}

// What a user could not truncate is not replaced either, even where the folder would allow it.
TEST(FileSave, AUserReplacesOnlyWhatTheUserCouldTruncate) {
  if (!RequireRoot()) GTEST_SKIP() << "needs root to run as a second user";
  TempFolder dir;
  OpenToAll(dir.path());
  const QString open = dir.file("open/"), sticky = dir.file("sticky/"), notes = dir.file("notes/");
  QDir().mkpath(open);
  QDir().mkpath(sticky);
  QDir().mkpath(notes);
  OpenToAll(open, 0777);
  OpenToAll(notes, 0777);
  OpenToAll(sticky, 01777);
  auto make = [](const QString& path, int mode, unsigned owner, unsigned group) {
    WriteFile(path, "old");
    ::chmod(NativePath(path).c_str(), mode_t(mode));
    Chown(path, owner, group);
  };
  make(open + "readonly", 0444, NobodyId, NobodyId);
  make(open + "protected", 0444, NobodyId, NobodyId);
  make(open + "roots", 0644, 0, 0);
  make(sticky + "roots-writable", 0666, 0, 0);
  make(open + "own", 0660, NobodyId, 0);  // a group nobody is no member of
  struct Case {
    QString path;
    bool saved;
    const char* why;
    bool replaceProtected = false;  // as a copy that replaces existing files
  };
  const Case cases[] = {
      {open + "readonly", false, "Permission denied"},
      {open + "roots", false, "Permission denied"},
      {sticky + "roots-writable", false, "another user's file"},
      {open + "own", true, ""},
      {sticky + "new", true, ""},
      // The user's own write-protected file is replaced by rename; another's still is not.
      {open + "protected", true, "", true},
      {open + "roots", false, "Permission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const QString whyFile = notes + "why";
    QFile::remove(whyFile);
    const int result = RunAsNobody([&] {
      SavedFile file(c.path);
      file.SetReplaceWriteProtected(c.replaceProtected);
      const bool ok = file.Open() && file.Write("new") && file.Commit();
      const QString why = file.Error();
      FILE* f = std::fopen(NativePath(whyFile).c_str(), "w");
      if (f) {
        std::fputs(why.toUtf8().constData(), f);
        std::fclose(f);
      }
      return ok ? 0 : 1;
    });
    ASSERT_GE(result, 0) << "could not become nobody";
    EXPECT_EQ(result == 0, c.saved) << ReadFile(whyFile).toStdString();
    EXPECT_TRUE(ReadFile(whyFile).contains(c.why)) << ReadFile(whyFile).toStdString();
    EXPECT_EQ(ReadFile(c.path), c.saved ? "new" : "old");
  }
  // The group could not be kept: it gets no more than everybody.
  const struct stat own = StatOf(open + "own");
  EXPECT_EQ(own.st_gid, NobodyId);
  EXPECT_EQ(own.st_mode & 07777, 0600u);
  EXPECT_EQ(StatOf(open + "protected").st_mode & 07777, 0444u) << "replaced, never made writable";
  EXPECT_EQ(Names(open), "own,protected,readonly,roots");
  EXPECT_EQ(Names(sticky), "new,roots-writable");
}

TEST(FileSave, AFullOrReadOnlyFileSystemKeepsTheOldFile) {
  TempFolder dir;
  const QString mount = dir.file("small/");
  QDir().mkpath(mount);
  QString why;
  if (!MountScratch(mount, "tmpfs", "size=64k", &why)) GTEST_SKIP() << why.toStdString();
  WriteFile(mount + "old", "old content");
  // Larger than the file system: the writes fail on the way.
  EXPECT_FALSE(SaveWholeFile(mount + "old", QByteArray(256 * 1024, 'x'), &why));
  EXPECT_TRUE(why.contains("No space left")) << why.toStdString();
  EXPECT_EQ(ReadFile(mount + "old"), "old content");
  EXPECT_EQ(Names(mount), "old");
  // Written through the buffered road in small pieces the last of which fails.
  SavedFile pieces(mount + "old");
  ASSERT_TRUE(pieces.Open());
  bool wrote = true;
  for (int i = 0; i < 100 && wrote; ++i) wrote = pieces.Write(QByteArray(4096, 'y'));
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(pieces.Commit());
  EXPECT_EQ(ReadFile(mount + "old"), "old content");
  EXPECT_EQ(Names(mount), "old");

  ASSERT_EQ(::mount(nullptr, NativePath(mount).c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_FALSE(SaveWholeFile(mount + "old", "new", &why));
  EXPECT_TRUE(why.contains("Read-only")) << why.toStdString();
  EXPECT_FALSE(SaveWholeFile(mount + "fresh", "new", &why));
  EXPECT_TRUE(why.contains("Read-only")) << why.toStdString();
  Unmount(mount);
}

// A file system without unnamed files (FUSE here, NFS and FAT alike): a short-lived named
// temporary file, no longer than the target's name.
TEST(FileSave, FileSystemsWithoutUnnamedFilesTakeANamedOne) {
  TempFolder dir;
  const QString mount = dir.file("fuse/");
  QDir().mkpath(mount);
  QString why;
  if (!MountScratch(mount, "bindfs", QString(), &why)) GTEST_SKIP() << why.toStdString();
  const QString name = mount + QString(251, u'f') + ".txt";
  ASSERT_TRUE(SaveWholeFile(name, "one", &why)) << why.toStdString();
  ASSERT_TRUE(SaveWholeFile(name, "two", &why)) << why.toStdString();
  EXPECT_EQ(ReadFile(name), "two");
  EXPECT_EQ(EntryCount(mount), 1);
  SavedFile dropped(mount + "x.txt");
  ASSERT_TRUE(dropped.Open());
  dropped.Cancel();
  EXPECT_EQ(EntryCount(mount), 1);
  Unmount(mount);
}

// The copy's road through SavedFile: bytes from an open file, the source's mode and time, and a
// commit that never replaces a target that appeared meanwhile.
TEST(FileSave, CopiesFromAFileAndCommitsWithoutReplacing) {
  TempFolder dir;
  QByteArray big(3 << 20, 'x');
  big[12345] = 'y';
  WriteFile(dir.file("source"), big);
  const int in = ::open(NativePath(dir.file("source")).c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  SavedFile copy(dir.file("copy"));
  ASSERT_TRUE(copy.Open());
  EXPECT_EQ(copy.Existing(), nullptr);
  qint64 got = 0, total = 0;
  while (copy.WriteFromFile(in, 1 << 20, &got) && got > 0) total += got;
  ::close(in);
  EXPECT_EQ(total, big.size());
  EXPECT_TRUE(copy.SetMode(0751));
  const struct timespec when {1000000000, 123456789};
  EXPECT_TRUE(copy.SetModificationTime(when));
  // Someone else makes the name before the copy is in place: it is kept.
  WriteFile(dir.file("copy"), "theirs");
  EXPECT_FALSE(copy.Commit(false));
  EXPECT_TRUE(copy.Error().contains("exists already")) << copy.Error().toStdString();
  EXPECT_EQ(ReadFile(dir.file("copy")), "theirs");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file stays";

  SavedFile again(dir.file("copy"));
  ASSERT_TRUE(again.Open());
  ASSERT_NE(again.Existing(), nullptr);
  EXPECT_EQ(again.Existing()->st_size, 6);
  const int in2 = ::open(NativePath(dir.file("source")).c_str(), O_RDONLY);
  ASSERT_TRUE(again.WriteFromFile(in2, -1, &got));
  ::close(in2);
  again.SetMode(0751);
  again.SetModificationTime(when);
  ASSERT_TRUE(again.Commit(true));
  EXPECT_EQ(ReadFile(dir.file("copy")), big);
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(dir.file("copy")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtim.tv_sec, when.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, when.tv_nsec);
}

TEST(FileSave, FilesInAnOpenFolderAreCheckedByNameAndTheFolderIsMadeOnce) {
  TempFolder dir;
  SaveFolder folder(dir.file("made/deeper"));
  ASSERT_TRUE(folder.Open(true)) << folder.Error().toStdString();
  EXPECT_TRUE(QFileInfo(dir.file("made/deeper")).isDir());
  WriteFile(dir.file("elsewhere"), "kept");
  ASSERT_EQ(::symlink(NativePath(dir.file("elsewhere")).c_str(), NativePath(dir.file("made/deeper/link")).c_str()), 0);
  struct Case {
    const char* name;
    bool ok;
  };
  // A link at a name still goes the whole road and is written through; a name that is no plain
  // name is resolved as a path would be.
  for (const Case& c : {Case{"one", true}, Case{"link", true}, Case{"..", false}}) {
    SCOPED_TRACE(c.name);
    SavedFile file(folder, QString::fromUtf8(c.name));
    const bool opened = file.Open();
    EXPECT_EQ(opened && file.Write("data") && file.Commit(), c.ok) << file.Error().toStdString();
  }
  EXPECT_EQ(ReadFile(dir.file("made/deeper/one")), "data");
  EXPECT_EQ(ReadFile(dir.file("elsewhere")), "data");
  EXPECT_TRUE(folder.Sync()) << folder.Error().toStdString();
  EXPECT_EQ(Names(dir.file("made/deeper")), "link,one");

  // A folder removed after it was opened takes no more files and says so.
  ASSERT_TRUE(QDir(dir.file("made")).removeRecursively());
  EXPECT_TRUE(folder.Gone());
  SavedFile late(folder, "late");
  EXPECT_FALSE(late.Open() && late.Write("x") && late.Commit());

  // Without `makeMissing` a missing folder is refused with its reason.
  SaveFolder missing(dir.file("absent"));
  EXPECT_FALSE(missing.Open());
  EXPECT_FALSE(missing.Error().isEmpty());
}

// Files committed together (their data synced, then each named, then their folders synced):
// whatever fails on the way fails that file alone, the others are whole under their names, and
// no temporary file stays.
TEST(FileSave, ABatchCommitsEachFileWholeOrNotAtAll) {
  TempFolder dir;
  SaveFolder a(dir.file("a")), b(dir.file("b/deeper"));
  ASSERT_TRUE(a.Open(true)) << a.Error().toStdString();
  ASSERT_TRUE(b.Open(true)) << b.Error().toStdString();
  WriteFile(dir.file("a/taken"), "old");
  const QString mount = dir.file("small/");
  QDir().mkpath(mount);
  QString why;
  const bool mounted = MountScratch(mount, "tmpfs", "size=64k", &why);
  SaveFolder small(mount);
  if (mounted) {
    ASSERT_TRUE(small.Open());
  }
  SaveBatch batch;
  auto add = [&](SaveFolder& folder, const char* name, const QByteArray& data, bool replace) {
    auto file = std::make_unique<SavedFile>(folder, QString::fromUtf8(name));
    if (file->Open()) file->Write(data);
    batch.Add(std::move(file), replace);
  };
  const QByteArray large(300000, 'L');
  add(a, "one", "1", true);
  add(a, "taken", "new", false);  // kept by the rule
  add(b, "two", large, true);
  add(a, "late", "x", false);     // its name taken after it was written
  WriteFile(dir.file("a/late"), "came first");
  if (mounted) {
    add(small, "big", QByteArray(256 * 1024, 'x'), true);  // larger than its file system
    add(small, "fits", "f", true);
  }
  EXPECT_EQ(batch.Size(), mounted ? 6u : 4u);
  const std::vector<SaveBatch::Result> results = batch.Commit();
  EXPECT_EQ(batch.Size(), 0u);
  std::vector<bool> expected{true, false, true, false};
  if (mounted) expected.insert(expected.end(), {false, true});
  ASSERT_EQ(results.size(), expected.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].committed, expected[i]) << i << " " << results[i].error.toStdString();
    EXPECT_EQ(results[i].error.isEmpty(), expected[i]) << i;
  }
  EXPECT_TRUE(results[1].error.contains("exists already")) << results[1].error.toStdString();
  EXPECT_EQ(ReadFile(dir.file("a/one")), "1");
  EXPECT_EQ(ReadFile(dir.file("a/taken")), "old");
  EXPECT_EQ(ReadFile(dir.file("a/late")), "came first");
  EXPECT_EQ(ReadFile(dir.file("b/deeper/two")), large);
  EXPECT_EQ(Names(dir.file("a")), "late,one,taken");
  EXPECT_EQ(Names(dir.file("b/deeper")), "two");
  if (mounted) {
    EXPECT_TRUE(results[4].error.contains("No space left")) << results[4].error.toStdString();
    EXPECT_EQ(Names(mount), "fits");
    Unmount(mount);
  }
  // An empty batch commits nothing.
  EXPECT_TRUE(batch.Commit().empty());
}

TEST(FileSave, AnOpenFolderReachedThroughAPlantedLinkIsRefused) {
  if (!RequireRoot()) GTEST_SKIP() << "needs root to give a link to another user";
  TempFolder dir;
  OpenToAll(dir.path());
  const QString shared = dir.file("shared/");
  QDir().mkpath(shared);
  OpenToAll(shared, 01777);
  QDir().mkpath(dir.file("private"));
  ::symlink(NativePath(dir.file("private")).c_str(), NativePath(shared + "planted").c_str());
  Chown(shared + "planted", NobodyId, NobodyId);
  for (bool make : {false, true}) {
    SaveFolder folder(shared + "planted/below");
    EXPECT_FALSE(folder.Open(make));
    EXPECT_TRUE(folder.Error().contains("not followed")) << folder.Error().toStdString();
  }
  EXPECT_FALSE(QFileInfo(dir.file("private/below")).exists());
}

// A folder below a chosen one, in a tree another user may write in: reached level by level, a
// link of the user's own followed, one the other user planted refused (on the way, or at the
// name of a file), and nothing made or changed behind it. (Root's links, for a user: above.)
TEST(FileSave, BelowAChosenFolderOnlyTheUsersOwnLinksAreFollowed) {
  if (!RequireRoot()) GTEST_SKIP() << "needs root to give a link to another user";
  TempFolder dir;
  const QString chosen = dir.file("chosen/");
  QDir().mkpath(chosen + "shared");
  QDir().mkpath(dir.file("private"));
  QDir().mkpath(dir.file("elsewhere"));
  WriteFile(dir.file("private/file"), "root's own");
  ::chmod(NativePath(dir.file("private/file")).c_str(), 0444);
  Chown(chosen + "shared", NobodyId, NobodyId);
  ::symlink(NativePath(dir.file("private")).c_str(), NativePath(chosen + "shared/planted").c_str());
  Chown(chosen + "shared/planted", NobodyId, NobodyId);
  ::symlink(NativePath(dir.file("private/file")).c_str(), NativePath(chosen + "shared/file").c_str());
  Chown(chosen + "shared/file", NobodyId, NobodyId);
  ::symlink(NativePath(dir.file("elsewhere")).c_str(), NativePath(chosen + "mine").c_str());

  SaveFolder base(chosen);
  ASSERT_TRUE(base.Open());
  for (bool make : {false, true}) {
    SaveFolder below(chosen + "shared/planted/new/");
    EXPECT_FALSE(below.OpenBelow(base, "shared/planted/new", make));
    EXPECT_TRUE(below.Error().contains("link of another user")) << below.Error().toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(dir.file("private/new")));

  SaveFolder shared(chosen + "shared/");
  ASSERT_TRUE(shared.OpenBelow(base, "shared"));
  SavedFile through(shared, "file");
  EXPECT_FALSE(through.Open());
  EXPECT_TRUE(through.Error().contains("link of another user")) << through.Error().toStdString();
  EXPECT_EQ(ReadFile(dir.file("private/file")), "root's own");
  EXPECT_EQ(StatOf(dir.file("private/file")).st_mode & 07777, 0444u);

  SaveFolder own(chosen + "mine/deeper/");
  ASSERT_TRUE(own.OpenBelow(base, "mine/deeper", true)) << own.Error().toStdString();
  SavedFile file(own, "x");
  ASSERT_TRUE(file.Open() && file.Write("x") && file.Commit());
  EXPECT_EQ(ReadFile(dir.file("elsewhere/deeper/x")), "x") << "the user's own link is followed";
  EXPECT_TRUE(own.Sync());
}

// The program's own folders and their files (settings, cache, work folders) are used only where
// nobody but the user and root can have changed them: every level reached, links followed by the
// link rule, is judged; the first that fails is named with why, and nothing is opened behind it.
TEST(FileSave, OwnFoldersAndFilesPassOnlyWhereNobodyElseCanChangeThem) {
  if (!RequireRoot()) GTEST_SKIP() << "needs root to give folders, files and links to another user";
  TempFolder dir;
  OpenToAll(dir.path());
  const QString top = dir.path();
  auto folder = [&](const QString& name, int mode = 0755, unsigned owner = 0, unsigned group = 0) {
    QDir().mkpath(top + name);
    Chown(top + name, owner, group);
    ::chmod(NativePath(top + name).c_str(), mode_t(mode));
  };
  auto link = [&](const QString& name, const QString& to, unsigned owner) {
    ::symlink(NativePath(top + to).c_str(), NativePath(top + name).c_str());
    Chown(top + name, owner, owner);
  };
  auto file = [&](const QString& name, int mode = 0644, unsigned owner = 0) {
    WriteFile(top + name, "settings");
    Chown(top + name, owner, owner);
    ::chmod(NativePath(top + name).c_str(), mode_t(mode));
  };
  folder("mine/deeper");
  folder("open", 0777);
  folder("open/mine");
  folder("sticky", 01777);
  folder("sticky/mine");
  folder("theirs", 0755, NobodyId, NobodyId);
  folder("grouped", 0775, 0, NobodyId);
  folder("rootsGroup", 0775, 0, 0);
  link("ownLink", "mine", 0);
  link("theirLink", "mine", NobodyId);
  file("mine/settings");
  file("mine/openFile", 0666);
  file("mine/theirFile", 0644, NobodyId);
  ::mkfifo(NativePath(top + "mine/fifo").c_str(), 0600);
  file("open/mine/far");
  link("mine/ownLinkToOpen", "open/mine/far", 0);
  link("mine/theirLinkToFile", "mine/settings", NobodyId);

  // With what the user can do about the level (%1), where there is something.
  const QString other = QStringLiteral("it belongs to another user (nobody)");
  const QString othersFile = other + QStringLiteral("; remove it: rm %1");
  const QString othersWrite = QStringLiteral("other users can write in it; %2remove their write: chmod go-w %1");
  const QString theirLink = QStringLiteral("it is a link of another user (nobody)");
  const struct Case {
    const char* folder;  // below the test's folder
    const char* name;    // a file in it, or none
    OwnFile::Outcome outcome;
    QString reason;      // empty when opened
    const char* level;   // the level named, below the test's folder
    const char* real;    // where an opened folder really is
  } cases[] = {
      {"mine/deeper", nullptr, OwnFile::Opened, "", "", "mine/deeper/"},
      {"ownLink/deeper", nullptr, OwnFile::Opened, "", "", "mine/deeper/"},
      {"theirLink", nullptr, OwnFile::Refused, theirLink, "theirLink", ""},
      {"theirLink/deeper", nullptr, OwnFile::Refused, theirLink, "theirLink", ""},
      {"open/mine", nullptr, OwnFile::Refused, othersWrite, "open", ""},
      {"sticky/mine", nullptr, OwnFile::Opened, "", "", "sticky/mine/"},
      {"theirs", nullptr, OwnFile::Refused, other, "theirs", ""},
      {"grouped", nullptr, OwnFile::Refused, "the group nogroup can write in it; %2remove the group's write: chmod g-w %1",
       "grouped", ""},
      {"rootsGroup", nullptr, OwnFile::Opened, "", "", "rootsGroup/"},
      {"mine", "settings", OwnFile::Opened, "", "", ""},
      {"mine", "missing", OwnFile::Missing, "", "", ""},
      {"mine", "openFile", OwnFile::Refused, othersWrite, "mine/openFile", ""},
      {"mine", "theirFile", OwnFile::Refused, othersFile, "mine/theirFile", ""},
      {"mine", "fifo", OwnFile::Failed, "it is a FIFO (named pipe), not a file", "mine/fifo", ""},
      {"mine", "ownLinkToOpen", OwnFile::Refused, othersWrite, "open", ""},
      {"mine", "theirLinkToFile", OwnFile::Refused, theirLink, "mine/theirLinkToFile", ""},
      {"theirs", "any", OwnFile::Refused, other, "theirs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + (c.name ? c.name : ""));
    SaveFolder open(top + c.folder);
    const bool opened = open.OpenOwn();
    if (!c.name) {
      EXPECT_EQ(opened, c.outcome == OwnFile::Opened) << open.Error().toStdString();
      EXPECT_EQ(open.Refused(), c.outcome == OwnFile::Refused);
      EXPECT_EQ(open.FailureReason(),
                QString(c.reason).replace("%1", top + c.level).replace("%2", "check what is in it, then "));
      EXPECT_EQ(open.FailedLevel(), *c.level ? top + c.level : QString());
      EXPECT_EQ(open.RealPath(), *c.real ? top + c.real : QString());
      continue;
    }
    const OwnFile got = OpenOwnFile(open, c.name);
    EXPECT_EQ(got.outcome, c.outcome);
    EXPECT_EQ(got.fd >= 0, c.outcome == OwnFile::Opened);
    if (c.outcome == OwnFile::Opened || c.outcome == OwnFile::Missing) continue;
    // A file's level is a folder where a link led through one.
    const bool folder = QFileInfo(top + c.level).isDir();
    EXPECT_EQ(got.reason, QString(c.reason)
                              .replace("%1", top + c.level)
                              .replace("%2", folder ? "check what is in it, then " : "check it, then "));
    EXPECT_EQ(got.level, top + c.level);
  }

  // Missing levels are made below the folder named, private, and nowhere else.
  SaveFolder made(top + "mine/a/b");
  ASSERT_TRUE(made.OpenOwn(top + "mine")) << made.Error().toStdString();
  EXPECT_EQ(Mode(top + "mine/a"), 0700);
  EXPECT_EQ(Mode(top + "mine/a/b"), 0700);
  SaveFolder notMade(top + "new/a");
  EXPECT_FALSE(notMade.OpenOwn(top + "new/a"));
  EXPECT_FALSE(notMade.OpenOwn());
  EXPECT_FALSE(QFileInfo::exists(top + "new"));
  SaveFolder behindTheirs(top + "theirLink/new");
  EXPECT_FALSE(behindTheirs.OpenOwn(top + "theirLink"));
  EXPECT_FALSE(QFileInfo::exists(top + "mine/new"));
}
