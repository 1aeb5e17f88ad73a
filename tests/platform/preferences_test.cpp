#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <ucontext.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <iterator>

#include "platform/preferences.h"
#include "test_support.h"

TEST(Preferences, ReadingFollowsTheFileRules) {
  const Preferences p = ParsePreferences(
      "\xEF\xBB\xBF\r\n"
      "; a comment = not a key\r\n"
      "   \tIndented=  value with blanks  \r\n"
      "Spaced Key \t = \t x=y\r\n"
      "NoEquals\r\n"
      "Blanks =    \r\n"
      "Twice = first\r\n"
      "twice = second\r\n"
      "Number = -42abc\r\n"
      "Big = 99999999999\r\n"
      "Letters = abc\r\n"
      "Umlaut = Gr\xC3\xB6\xC3\x9F" "e\n"
      "[Group]\r\n"
      "Hidden = 1\r\n");
  EXPECT_TRUE(p.opened);
  struct Case {
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"indented", "value with blanks  "},  // leading blanks skipped, trailing ones kept
      {"SPACED KEY", "x=y"},                // only the first "=" separates
      {"Blanks", ""},
      {"TWICE", "first"},
      {"Umlaut", "Größe"},
      {"Hidden", "<none>"},                 // after a group header
      {"NoEquals", "<none>"},
      {"; a comment", "<none>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadPreferenceString(p, QString::fromUtf8(c.key), QStringLiteral("<none>")), QString::fromUtf8(c.expected))
        << c.key;
  EXPECT_EQ(ReadPreferenceInt(p, "Number", 7), -42);
  EXPECT_EQ(ReadPreferenceInt(p, "Big", 7), 2147483647);
  EXPECT_EQ(ReadPreferenceInt(p, "Letters", 7), 0);
  EXPECT_EQ(ReadPreferenceInt(p, "Missing", 7), 7);
  // Only ASCII letters compare without case.
  const Preferences u = ParsePreferences("\xEF\xBB\xBF\r\n\xC3\x84x = 1\r\n");
  EXPECT_FALSE(HasPreferenceKey(u, QString::fromUtf8("\xC3\xA4x")));
  // No byte-order mark: Windows-1252.
  EXPECT_EQ(ReadPreferenceString(ParsePreferences("Name = caf\xE9 \x80\r\n"), "name", ""), QString::fromUtf8("café €"));
}

TEST(Preferences, WrittenFilesHaveTheirExactFormAndReplaceTheOldOneWhole) {
  TempFolder dir;
  const QString path = dir.file("a.prefs");
  WriteFile(path, "old");
  PreferenceWriter w = CreatePreferences(path);
  WritePreferenceString(w, "Key", "Wert ä");
  WritePreferenceInt(w, "Count", -12);
  WritePreferenceString(w, "Broken", "line\nbreak");
  WritePreferenceString(w, "Return", "a\rb");
  EXPECT_EQ(ReadFile(path), "old");  // nothing reaches the disk before the file is closed
  ASSERT_TRUE(ClosePreferences(w));
  EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF\r\nKey = Wert \xC3\xA4\r\nCount = -12\r\nBroken = \r\nReturn = \r\n");
  const Preferences back = OpenPreferences(path);
  EXPECT_EQ(back.entries.size(), 4u);
  EXPECT_EQ(ReadPreferenceString(back, "key", ""), QString::fromUtf8("Wert ä"));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1) << "no temporary file left";

  PreferenceWriter nowhere = CreatePreferences(dir.file("missing/b.prefs"));
  EXPECT_FALSE(ClosePreferences(nowhere));
  EXPECT_FALSE(OpenPreferences(dir.file("missing/b.prefs")).opened);
}

TEST(Preferences, FileNamesThatAreNotUtf8ComeBackUnchanged) {
  TempFolder dir;
  const QString path = dir.file("names.prefs");
  // "café" in Latin-1, as the program keeps such a name: the byte 0xE9 as U+DCE9.
  const QString folder = QStringLiteral("/data/caf") + QChar(0xDCE9) + QStringLiteral("/");
  PreferenceWriter w = CreatePreferences(path);
  WritePreferenceString(w, "LastDirectory", folder);
  WritePreferenceString(w, "Name1", QString::fromUtf8("Größe"));
  ASSERT_TRUE(ClosePreferences(w));
  EXPECT_EQ(ReadFile(path), "\xEF\xBB\xBF\r\nLastDirectory = /data/caf\xE9/\r\nName1 = Gr\xC3\xB6\xC3\x9F" "e\r\n");
  const Preferences back = OpenPreferences(path);
  EXPECT_EQ(ReadPreferenceString(back, "LastDirectory", ""), folder);
  EXPECT_EQ(ReadPreferenceString(back, "Name1", ""), QString::fromUtf8("Größe"));
}

TEST(Preferences, CopiesOnlyRegularFilesAndKeepsTheTargetOtherwise) {
  TempFolder dir;
  const QString target = dir.file("settings.prefs");
  WriteFile(target, "current");
  WriteFile(dir.file("config.tbu"), "\xEF\xBB\xBF\r\nDateien = 0\r\n");
  ASSERT_EQ(::mkfifo(qPrintable(dir.file("fifo.tbu")), 0600), 0);
  QDir().mkpath(dir.file("folder.tbu"));
  for (const char* bad : {"fifo.tbu", "folder.tbu", "missing.tbu"}) {
    EXPECT_FALSE(ReplaceFileWithCopy(dir.file(bad), target)) << bad;
    EXPECT_EQ(ReadFile(target), "current") << bad;
  }
  EXPECT_TRUE(ReplaceFileWithCopy(dir.file("config.tbu"), target));
  EXPECT_EQ(ReadFile(target), ReadFile(dir.file("config.tbu")));
}

// Settings and configurations are saved by the rule of every save: another user's link at the
// file's name or on the way to it is not followed, whichever way the file is saved.
TEST(Preferences, SavesDoNotFollowAnotherUsersLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  TempFolder dir;
  QDir().mkpath(dir.file("private"));
  const QString victim = dir.file("private/victim");
  WriteFile(dir.file("config.tbu"), "\xEF\xBB\xBF\r\nDateien = 0\r\n");
  for (const char* link : {"settings.prefs", "shared"}) {
    const QString to = QString::fromLatin1(link) == "shared" ? dir.file("private") : victim;
    ASSERT_EQ(::symlink(qPrintable(to), qPrintable(dir.file(link))), 0);
    ASSERT_EQ(::lchown(qPrintable(dir.file(link)), 65534, 65534), 0);
  }
  const QString refused = " is a link of another user; it is not followed: name the folder it leads to instead";
  const QString notSaved =
      ": not saved there: it is a link of another user (nobody); name a folder of your own with XDG_CONFIG_HOME";
  for (const QString& target : {dir.file("settings.prefs"), dir.file("shared/victim")}) {
    SCOPED_TRACE(target.toStdString());
    const QString link = target.endsWith("victim") ? dir.file("shared") : target;
    WriteFile(victim, "root's own");
    PreferenceWriter w = CreatePreferences(target);
    WritePreferenceInt(w, "Dateien", 1);
    QString why;
    EXPECT_FALSE(ClosePreferences(w, &why));
    EXPECT_EQ(why, link + notSaved);
    why.clear();
    EXPECT_FALSE(ClosePreferencesIfChanged(w, &why));
    EXPECT_EQ(why, link + notSaved);
    why.clear();
    EXPECT_FALSE(ReplaceFileWithCopy(dir.file("config.tbu"), target, &why));
    EXPECT_EQ(why, link + refused);
    EXPECT_EQ(ReadFile(victim), "root's own");
  }
}

namespace {
struct Stamp {
  ino_t inode = 0;
  timespec modified{};
};
Stamp StampOf(const QString& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(qPrintable(path), &st), 0) << path.toStdString();
  return {st.st_ino, st.st_mtim};
}
bool SameStamp(const Stamp& a, const Stamp& b) {
  return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}
}  // namespace

// Files saved at every end whether or not anything changed: a file that holds exactly what would
// be written is left alone (bytes, inode, time); any other file is saved as ClosePreferences
// saves it, links included (they go the save function's own road).
TEST(Preferences, AFileThatWouldNotChangeIsNotWrittenAgain) {
  const QByteArray written = "\xEF\xBB\xBF\r\nKey = 1\r\n";
  struct Case {
    const char* name;
    QByteArray before;  // empty: no file
    bool link;          // the name is the user's own link to a file holding `before`
    bool rewritten;
  };
  const Case cases[] = {
      {"same bytes", written, false, false},
      {"other value", "\xEF\xBB\xBF\r\nKey = 2\r\n", false, true},
      {"same bytes and more", written + "Extra = 1\r\n", false, true},
      {"same start, shorter", written.left(written.size() - 2), false, true},
      {"empty", QByteArray("", 0), false, true},
      {"missing", QByteArray(), false, true},
      {"a link to the same bytes", written, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const QString path = dir.file("a.prefs");
    const QString file = c.link ? dir.file("real.prefs") : path;
    if (!c.before.isNull()) WriteFile(file, c.before);
    if (c.link) {
      ASSERT_EQ(::symlink("real.prefs", qPrintable(path)), 0);
    }
    const Stamp before = c.before.isNull() ? Stamp{} : StampOf(file);
    // Time stamps must be able to differ from those of a rewrite.
    if (!c.before.isNull()) {
      const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, qPrintable(file), past, 0), 0);
    }
    const Stamp aged = c.before.isNull() ? Stamp{} : StampOf(file);
    PreferenceWriter w = CreatePreferences(path);
    WritePreferenceInt(w, "Key", 1);
    ASSERT_TRUE(ClosePreferencesIfChanged(w));
    EXPECT_EQ(ReadFile(path), written);
    if (c.before.isNull()) continue;
    EXPECT_EQ(!SameStamp(StampOf(file), aged), c.rewritten);
    EXPECT_EQ(before.inode == StampOf(file).inode, !c.rewritten);
    if (c.link) {
      EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link stays, the file it points at is replaced";
    }
  }
}

TEST(Preferences, ACopyOverAFileThatHoldsItAlreadyLeavesItAlone) {
  TempFolder dir;
  const QString target = dir.file("settings.prefs");
  WriteFile(dir.file("config.tbu"), "\xEF\xBB\xBF\r\nDateien = 0\r\n");
  WriteFile(target, "\xEF\xBB\xBF\r\nDateien = 0\r\n");
  const Stamp before = StampOf(target);
  EXPECT_TRUE(ReplaceFileWithCopy(dir.file("config.tbu"), target, nullptr, true));
  EXPECT_TRUE(SameStamp(StampOf(target), before));
  EXPECT_TRUE(ReplaceFileWithCopy(dir.file("config.tbu"), target)) << "without the switch it is copied as before";
  EXPECT_FALSE(SameStamp(StampOf(target), before));
  WriteFile(dir.file("config.tbu"), "\xEF\xBB\xBF\r\nDateien = 1\r\n");
  EXPECT_TRUE(ReplaceFileWithCopy(dir.file("config.tbu"), target, nullptr, true));
  EXPECT_EQ(ReadFile(target), ReadFile(dir.file("config.tbu")));
}

// A default ACL on the settings folder (a user sharing it with a colleague) would give every file
// made there an entry the mode's group bits let write. The settings files are saved for the user
// alone, new ones and replaced ones, and still pass the rule they are read by; any other file
// saved there keeps what the folder gives it.
TEST(Preferences, SettingsAreSavedForTheUserAloneWhateverTheFoldersDefaultAcl) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to try the files as another user";
  TempFolder dir;
  if (!AclsWorkIn(dir.path())) GTEST_SKIP() << "no setfacl, or no POSIX ACLs on this file system";
  ::chmod(qPrintable(dir.path()), 0755);
  const QString folder = dir.file("tabulon/");
  QDir().mkpath(folder);
  WriteFile(folder + "replaced.prefs", "old");
  ::chmod(qPrintable(folder + "replaced.prefs"), 0664);
  ASSERT_TRUE(SetAcl({"-d", "-m", QStringLiteral("u:%1:rwx").arg(NobodyId), folder}));
  auto othersMayWrite = [](const QString& path) {
    return RunAsNobody([&] {
             const int fd = ::open(qPrintable(path), O_WRONLY | O_CLOEXEC);
             if (fd >= 0) ::close(fd);
             return fd >= 0 ? 1 : 0;
           }) == 1;
  };
  const struct {
    const char* name;
    bool settings;
    int mode;
  } cases[] = {
      {"new.prefs", true, 0600},
      {"replaced.prefs", true, 0664},
      {"output.txt", false, 0664},  // not the program's own: the folder's ACL stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder + c.name;
    QString why;
    const QByteArray bytes = "\xEF\xBB\xBF\r\nKey = 1\r\n";
    ASSERT_TRUE(c.settings ? SaveSettingsFile(path, bytes, &why) : SaveWholeFile(path, bytes, &why)) << why.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(qPrintable(path), &st), 0);
    EXPECT_EQ(int(st.st_mode & 07777), c.mode);
    const bool acl = ::getxattr(qPrintable(path), "system.posix_acl_access", nullptr, 0) >= 0;
    EXPECT_EQ(acl, !c.settings);
    EXPECT_EQ(othersMayWrite(path), !c.settings);
    if (!c.settings) continue;
    Preferences read;
    EXPECT_EQ(ReadSettingsFile(path, &read, &why), PreferencesRead::Read) << why.toStdString();
  }
}

// A settings file the user gave a backup group to read by an ACL entry: its mode's group bits are
// the ACL's mask, which a save that drops the ACL must not hand to the owning group (a group all
// users share). The owning group keeps what the ACL's entry for it gave under the mask; a file
// without an ACL keeps its mode.
TEST(Preferences, ASettingsSaveGivesTheOwningGroupNoMoreThanTheAclGaveIt) {
  TempFolder dir;
  if (!AclsWorkIn(dir.path())) GTEST_SKIP() << "no setfacl, or no POSIX ACLs on this file system";
  const QString backup = QString::number(NobodyId);
  const struct {
    const char* name;
    int mode;         // before the ACL
    QString acl;      // setfacl -m
    int shown;        // the mode with the ACL, as ls shows it
    int saved;        // after the save
  } cases[] = {
      {"backupReads", 0600, "g:" + backup + ":r", 0640, 0600},
      {"backupRuns", 0600, "g:" + backup + ":rx", 0650, 0600},
      {"groupReads", 0640, "g:" + backup + ":rx", 0650, 0640},
      {"maskTakesIt", 0640, "u:" + backup + ":r,m::---", 0600, 0600},
      {"noAcl", 0640, QString(), 0640, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.file(c.name);
    WriteFile(path, "old");
    ::chmod(qPrintable(path), mode_t(c.mode));
    if (!c.acl.isEmpty()) {
      ASSERT_TRUE(SetAcl({"-m", c.acl, path}));
    }
    struct stat st {};
    ASSERT_EQ(::stat(qPrintable(path), &st), 0);
    ASSERT_EQ(int(st.st_mode & 07777), c.shown);
    QString why;
    ASSERT_TRUE(SaveSettingsFile(path, "\xEF\xBB\xBF\r\nKey = 1\r\n", &why)) << why.toStdString();
    ASSERT_EQ(::stat(qPrintable(path), &st), 0);
    EXPECT_EQ(int(st.st_mode & 07777), c.saved);
    EXPECT_LT(::getxattr(qPrintable(path), "system.posix_acl_access", nullptr, 0), 0);
  }
}

namespace {
// Whether the file whose mode a save set had an access ACL at that moment: -1 while no mode was
// set, as the fchmod trap below saw it.
volatile sig_atomic_t aclAtModeChange = -1;

#if defined(__x86_64__)
// A trapped fchmod: looks at the file's access ACL, then sets the mode through the file's /proc
// path (fchmodat, which is not trapped) and answers as fchmod would.
void OnModeChange(int, siginfo_t* info, void* context) {
  greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  if (info->si_syscall != __NR_fchmod) return;
  const int fd = int(registers[REG_RDI]);
  if (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0) aclAtModeChange = 1;
  else if (aclAtModeChange < 0) aclAtModeChange = 0;
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  registers[REG_RAX] = ::fchmodat(AT_FDCWD, self, mode_t(registers[REG_RSI]), 0) == 0 ? 0 : -errno;
}
#endif

// Runs `save` in a child process whose fchmod calls are trapped as above. 0: saved, and no mode
// was set while the file had an access ACL; 1: one was; 2: no mode was set; 3: the save failed;
// -1: no trap here (another processor, no seccomp).
int SaveWithModeChangesWatched(const std::function<bool()>& save) {
#if defined(__x86_64__)
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    struct sigaction action {};
    action.sa_sigaction = OnModeChange;
    action.sa_flags = SA_SIGINFO;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (::sigaction(SIGSYS, &action, nullptr) != 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(99);
    if (!save()) ::_exit(3);
    ::_exit(aclAtModeChange < 0 ? 2 : aclAtModeChange);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) != 99 ? WEXITSTATUS(status) : -1;
#else
  (void)save;
  return -1;
#endif
}
}  // namespace

// A replaced file's mode (0664 here) is set on the new file after the ACL a default ACL of the
// folder gave it is gone: set before, it would widen that ACL's mask, so that its entries could
// write until the ACL went.
TEST(Preferences, ASettingsSaveSetsTheReplacedFilesModeOnlyOnceTheAclIsGone) {
  TempFolder dir;
  if (!AclsWorkIn(dir.path())) GTEST_SKIP() << "no setfacl, or no POSIX ACLs on this file system";
  const QString folder = dir.file("tabulon/");
  QDir().mkpath(folder);
  WriteFile(folder + "replaced.prefs", "old");
  ::chmod(qPrintable(folder + "replaced.prefs"), 0664);
  ASSERT_TRUE(SetAcl({"-d", "-m", QStringLiteral("u:%1:rwx").arg(NobodyId), folder}));
  const int watched = SaveWithModeChangesWatched([&] {
    QString why;
    return SaveSettingsFile(folder + "replaced.prefs", "\xEF\xBB\xBF\r\nKey = 1\r\n", &why);
  });
  if (watched < 0) GTEST_SKIP() << "no system call trap here";
  EXPECT_EQ(watched, 0) << "1: the mode was set while the file had an ACL; 2: no mode was set; 3: not saved";
  struct stat st {};
  ASSERT_EQ(::stat(qPrintable(folder + "replaced.prefs"), &st), 0);
  EXPECT_EQ(int(st.st_mode & 07777), 0664);
  EXPECT_LT(::getxattr(qPrintable(folder + "replaced.prefs"), "system.posix_acl_access", nullptr, 0), 0);
}
