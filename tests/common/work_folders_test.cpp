// The rule for the program's private work folders (the cache and temporary folders of ours).
#include "common/work_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include "common/paths.h"
#include "test_support.h"

// A folder of ours is trusted while nobody else may put anything in it, judged as the settings
// folders are: read that the user gave a backup group by an ACL entry, on the folder and on the
// cache folder it lies in, keeps it in use; write for others by mode or ACL, a sticky folder open
// to all, another owner and a link at its name do not. A missing one is made private.
TEST(WorkFolders, APrivateFolderMayBeReadByOthersButNotChanged) {
  TempFolder dir;
  if (!AclsWorkIn(dir.path())) GTEST_SKIP() << "no setfacl, or no POSIX ACLs on this file system";
  const QString cache = dir.file("cache/");
  QDir().mkpath(cache);
  const QString backupReads = QStringLiteral("g:%1:rx").arg(NobodyId);
  ASSERT_TRUE(SetAcl({"-m", backupReads, cache}));
  const bool root = ::geteuid() == 0;
  const struct Case {
    const char* name;
    mode_t mode;      // 0: missing
    const char* acl;  // setfacl -m
    bool nobodys = false;
    bool link = false;
    bool trusted;
  } cases[] = {
      {"missing", 0, nullptr, false, false, true},
      {"private", 0700, nullptr, false, false, true},
      {"backupReads", 0700, "rx", false, false, true},
      {"othersRead", 0755, nullptr, false, false, true},
      {"othersWrite", 0777, nullptr, false, false, false},
      {"stickyForAll", 01777, nullptr, false, false, false},
      {"aclWrite", 0700, "rwx", false, false, false},
      {"nobodys", 0700, nullptr, true, false, false},
      {"link", 0700, nullptr, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.nobodys && !root) continue;
    const QString folder = cache + c.name;
    if (c.mode) {
      const QString real = c.link ? dir.file("elsewhere") : folder;
      ASSERT_TRUE(QDir().mkpath(real));
      ::chmod(NativePath(real).c_str(), c.mode);
      if (c.acl) {
        ASSERT_TRUE(SetAcl({"-m", QStringLiteral("g:%1:%2").arg(NobodyId).arg(QLatin1String(c.acl)), real}));
      }
      if (c.nobodys) {
        ASSERT_EQ(::chown(NativePath(real).c_str(), NobodyId, NobodyId), 0);
      }
      if (c.link) {
        ASSERT_EQ(::symlink(NativePath(real).c_str(), NativePath(folder).c_str()), 0);
      }
    }
    EXPECT_EQ(OwnPrivateFolder(folder), c.trusted ? WithSlash(folder) : QString());
    if (c.mode == 0) {
      struct stat st{};
      ASSERT_EQ(::lstat(NativePath(folder).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
  }
}
