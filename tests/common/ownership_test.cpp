#include "common/ownership.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include "common/file_save.h"
#include "common/paths.h"
#include "test_support.h"

// With an access ACL the group bits are its mask: write there lets the users and groups it names
// write, whatever the owning group is (here the user's own private group, which alone would
// pass). Such a file or folder, also one on the way, is refused and named with its remedy; an ACL
// that gives no write passes.
TEST(Ownership, AnAclThatLetsOthersWriteIsRefusedWhereverItLies) {
  TempFolder dir;
  if (!AclsWorkIn(dir.path())) GTEST_SKIP() << "no setfacl, or no POSIX ACLs on this file system";
  const QString top = dir.file("acl files/");  // a name a shell needs quotes for
  const QString nobody = QString::number(NobodyId);
  auto made = [&](const QString& name, bool folder, const QString& acl) {
    const QString path = top + name;
    if (folder) QDir().mkpath(path);
    else WriteFile(path, "settings");
    ::chmod(NativePath(path).c_str(), folder ? 0755 : 0644);
    if (!acl.isEmpty()) {
      EXPECT_TRUE(SetAcl({"-m", acl, path})) << name.toStdString();
    }
  };
  QDir().mkpath(top);
  made("userWrites", false, "u:" + nobody + ":rw");
  made("groupWrites", false, "g:" + QString::number(NobodyId) + ":rw");
  made("userReads", false, "u:" + nobody + ":r");
  made("maskWithoutWrite", false, "u:" + nobody + ":rw,m::r");
  made("sharedFolder", true, "u:" + nobody + ":rwx");
  made("sharedFolder/inner", true, "");
  made("readFolder", true, "u:" + nobody + ":rx");
  made("readFolder/settings", false, "");

  const QString remove = "remove the ACL: setfacl -b ";
  const struct Case {
    const char* folder;  // below the test's folder
    const char* name;    // a file in it, or none
    const char* level;   // the level refused; none: opened
  } cases[] = {
      {"", "userWrites", "userWrites"},
      {"", "groupWrites", "groupWrites"},
      {"sharedFolder", nullptr, "sharedFolder"},
      {"sharedFolder/inner", nullptr, "sharedFolder"},
      {"", "userReads", nullptr},
      {"", "maskWithoutWrite", nullptr},
      {"readFolder", "settings", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + (c.name ? c.name : ""));
    SaveFolder open(top + c.folder);
    const bool opened = open.OpenOwn();
    QString level, reason, remedy;
    if (c.name) {
      ASSERT_TRUE(opened) << open.Error().toStdString();
      const OwnFile file = OpenOwnFile(open, c.name);
      EXPECT_EQ(file.outcome, c.level ? OwnFile::Refused : OwnFile::Opened) << file.reason.toStdString();
      level = file.level, reason = file.reason, remedy = file.remedy;
    } else {
      EXPECT_EQ(opened, !c.level) << open.Error().toStdString();
      EXPECT_EQ(open.Refused(), bool(c.level));
      level = open.FailedLevel(), reason = open.FailureReason(), remedy = open.Remedy();
    }
    if (!c.level) continue;
    const QString quoted = "'" + top + c.level + "'";
    const QString check = c.name ? "check it, then " : "check what is in it, then ";
    EXPECT_EQ(level, top + c.level);
    EXPECT_EQ(remedy, check + remove + quoted);
    EXPECT_EQ(reason, "its ACL lets other users or groups write in it; " + remedy);
  }
}

// Inside a user namespace, owners it does not map show as the overflow uid; only a namespace that
// maps neither root nor that uid lets such a folder on the way count as root's.
TEST(Ownership, OnlyANamespaceThatMapsNeitherRootNorTheOverflowUidCountsItsFoldersAsRoots) {
  const struct {
    const char* map;
    bool neither;
  } cases[] = {
      {"         0          0 4294967295\n", false},  // no namespace
      {"      1000       1000          1\n", true},    // unshare -U --map-current-user
      {"         0       1000          1\n", false},   // unshare -U --map-root-user
      {"     65534      65534          1\n", false},   // nobody's own namespace: nobody is mapped
      {"      1000       1000          1\n     65533     100000          2\n", false},
      {"         1     100000      65533\n", true},    // 1 to 65533
      {"         1     100000      65534\n", false},   // 1 to 65534
  };
  for (const auto& c : cases) EXPECT_EQ(ownership_detail::MapsNeitherRootNorOverflow(c.map, 65534), c.neither) << c.map;
}

// A remedy names the path as one word a shell takes as it is.
TEST(Ownership, ARemedyQuotesThePathOnlyWhereAShellNeedsIt) {
  const struct {
    const char* path;
    const char* word;
  } cases[] = {
      {"/home/anna/.config/tabulon", "/home/anna/.config/tabulon"},
      {"/srv/shared data", "'/srv/shared data'"},
      {"/srv/anna's", "'/srv/anna'\\''s'"},
      {"/srv/$HOME;x", "'/srv/$HOME;x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellWord(QString::fromUtf8(c.path)), QString::fromUtf8(c.word)) << c.path;
}

// sudo -E keeps the HOME and XDG folders of the user who called it: root is then refused that
// user's folders, and told to run sudo without -E. Another user's folder says nothing more.
TEST(Ownership, RootIsToldToRunSudoWithoutKeepingTheCallersFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempFolder dir;
  ::chmod(qPrintable(dir.path()), 0755);
  QDir().mkpath(dir.file("home"));
  ASSERT_EQ(::chown(qPrintable(dir.file("home")), NobodyId, NobodyId), 0);
  const QByteArray kept = qgetenv("SUDO_UID");
  for (const char* caller : {"65534", "1000", ""}) {
    SCOPED_TRACE(caller);
    if (*caller) qputenv("SUDO_UID", caller);
    else qunsetenv("SUDO_UID");
    SaveFolder home(dir.file("home/.config"));
    EXPECT_FALSE(home.OpenOwn());
    const bool called = QByteArray(caller) == "65534";
    EXPECT_EQ(home.Remedy(), called ? "run sudo without -E" : "");
    EXPECT_EQ(home.FailureReason(),
              QString("it belongs to another user (nobody)") + (called ? "; run sudo without -E" : ""));
  }
  if (kept.isNull()) qunsetenv("SUDO_UID");
  else qputenv("SUDO_UID", kept);
}
