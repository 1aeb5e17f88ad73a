#include "common/ownership.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QtEndian>

#include "common/file_save.h"
#include "common/paths.h"
#include "test_support.h"

// With an access ACL the group bits are its mask, and its entries say who may write: a named user
// other than the user and root, a named group other than the user's own private group, or the
// owning group when it is not that group, each with write the mask lets through. Such a file or
// folder, also one on the way, is refused, naming the entries, and the remedy takes away only
// their write. An ACL that gives others no write passes: read for a backup group on a folder of
// the user's private group with umask 002 (0775), entries for the user and root.
TEST(Ownership, AnAclIsRefusedForTheEntriesThatLetOthersWrite) {
  TempFolder dir;
  if (!AclsWorkIn(dir.path())) GTEST_SKIP() << "no setfacl, or no POSIX ACLs on this file system";
  const QString top = dir.file("acl files/");  // a name a shell needs quotes for
  const QString nobody = QString::number(NobodyId);  // nobody, and the group nogroup
  const QString me = QString::number(::geteuid());
  const bool root = ::geteuid() == 0;
  const bool privateGroup = IsOwnPrivateGroup(::getegid());
  auto made = [&](const QString& name, bool folder, mode_t mode, const QString& acl, gid_t group = gid_t(-1)) {
    const QString path = top + name;
    if (folder) QDir().mkpath(path);
    else WriteFile(path, "settings");
    if (group != gid_t(-1)) {
      EXPECT_EQ(::chown(NativePath(path).c_str(), uid_t(-1), group), 0) << name.toStdString();
    }
    ::chmod(NativePath(path).c_str(), mode);
    if (!acl.isEmpty()) {
      EXPECT_TRUE(SetAcl({"-m", acl, path})) << name.toStdString();
    }
  };
  QDir().mkpath(top);
  made("userWrites", false, 0644, "u:" + nobody + ":rw");
  made("groupWrites", false, 0644, "g:" + nobody + ":rwx");
  made("userReads", false, 0644, "u:" + nobody + ":r");
  made("maskWithoutWrite", false, 0644, "u:" + nobody + ":rw,m::r");
  made("mineAndRoots", false, 0644, "u:" + me + ":rw,u:0:rw");
  made("sharedFolder", true, 0755, "u:" + nobody + ":rwx");
  made("sharedFolder/inner", true, 0755, "");
  made("readFolder", true, 0755, "u:" + nobody + ":rx");
  made("readFolder/settings", false, 0644, "");
  made("twoWriters", true, 0755, "u:" + nobody + ":rwx,g:" + nobody + ":w");
  made("backupReads", true, 0775, "g:" + nobody + ":rx");  // the user's own group writes
  if (root) made("groupOwnsIt", true, 0775, "u:" + nobody + ":rx", gid_t(NobodyId));

  const struct Case {
    const char* folder;   // below the test's folder
    const char* name;     // a file in it, or none
    const char* level;    // the level refused; none: opened
    const char* whom;     // who may write, as the reason names them
    const char* entries;  // what setfacl -m is given
  } cases[] = {
      {"", "userWrites", "userWrites", "the user nobody", "u:nobody:r--"},
      {"", "groupWrites", "groupWrites", "the group nogroup", "g:nogroup:r-x"},
      {"sharedFolder", nullptr, "sharedFolder", "the user nobody", "u:nobody:r-x"},
      {"sharedFolder/inner", nullptr, "sharedFolder", "the user nobody", "u:nobody:r-x"},
      {"twoWriters", nullptr, "twoWriters", "the user nobody and the group nogroup", "u:nobody:r-x,g:nogroup:---"},
      {"groupOwnsIt", nullptr, "groupOwnsIt", "its group nogroup", "g::r-x"},
      {"", "userReads", nullptr, nullptr, nullptr},
      {"", "maskWithoutWrite", nullptr, nullptr, nullptr},
      {"", "mineAndRoots", nullptr, nullptr, nullptr},
      {"readFolder", "settings", nullptr, nullptr, nullptr},
      {"backupReads", nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + (c.name ? c.name : ""));
    if (QByteArray(c.folder) == "groupOwnsIt" && !root) continue;  // needs root to give the folder a group
    if (QByteArray(c.folder) == "backupReads" && !privateGroup) continue;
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
    EXPECT_EQ(remedy, check + "remove that write: setfacl -m " + c.entries + " " + quoted);
    EXPECT_EQ(reason, QString("its ACL lets ") + c.whom + " write in it; " + remedy);
  }
}

// An entry for the user on a folder of root's on the way to the user's own passes, as it would
// were the folder the user's; another user's entry with write there is refused.
TEST(Ownership, AnAclEntryForTheUserOnRootsFolderOnTheWayPasses) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to try a folder of root's as another user";
  TempFolder dir;
  if (!AclsWorkIn(dir.path())) GTEST_SKIP() << "no setfacl, or no POSIX ACLs on this file system";
  ::chmod(NativePath(dir.path()).c_str(), 0755);
  for (const char* name : {"forNobody/own", "forAnother/own"}) {
    QDir().mkpath(dir.file(name));
    ASSERT_EQ(::chown(NativePath(dir.file(name)).c_str(), NobodyId, NobodyId), 0);
    ::chmod(NativePath(dir.file(name)).c_str(), 0700);
  }
  ASSERT_TRUE(SetAcl({"-m", QStringLiteral("u:%1:rwx").arg(NobodyId), dir.file("forNobody")}));
  ASSERT_TRUE(SetAcl({"-m", "u:1:rwx", dir.file("forAnother")}));
  const QString another = "its ACL lets the user " + UserNameOrNumber(1) + " write in it";
  EXPECT_EQ(RunAsNobody([&] { return SaveFolder(dir.file("forNobody/own")).OpenOwn() ? 0 : 1; }), 0);
  EXPECT_EQ(RunAsNobody([&] {
              SaveFolder folder(dir.file("forAnother/own"));
              if (folder.OpenOwn()) return 1;
              return folder.FailedLevel() == dir.file("forAnother") && folder.FailureReason().startsWith(another) ? 0 : 2;
            }),
            0);
}

// An ACL is read from its bytes (a version, then entries of a tag, permissions and an id, 8 bytes
// each): a value of any other form, or length, is no ACL to go by.
TEST(Ownership, AnAclIsReadOnlyInItsKnownForm) {
  auto entry = [](quint16 tag, quint16 permissions, quint32 id) {
    QByteArray bytes(8, '\0');
    qToLittleEndian(tag, bytes.data());
    qToLittleEndian(permissions, bytes.data() + 2);
    qToLittleEndian(id, bytes.data() + 4);
    return bytes;
  };
  QByteArray version(4, '\0');
  qToLittleEndian(quint32(2), version.data());
  const QByteArray base = entry(0x01, 6, ~0u) + entry(0x04, 4, ~0u) + entry(0x20, 4, ~0u);
  const QByteArray nobodyWrites = entry(0x02, 7, NobodyId) + entry(0x10, 7, ~0u);
  const struct {
    const char* name;
    QByteArray value;
    bool known;
    QStringList whom;
  } cases[] = {
      {"a named user's write", version + base + nobodyWrites, true, {"the user nobody"}},
      {"the mask takes it", version + base + entry(0x02, 7, NobodyId) + entry(0x10, 5, ~0u), true, {}},
      {"nothing", QByteArray(), false, {}},
      {"a cut version", version.left(3), false, {}},
      {"another version", QByteArray("\1\0\0\0", 4) + base, false, {}},
      {"a cut entry", version + base + nobodyWrites.left(15), false, {}},
      {"an unknown tag", version + base + entry(0x40, 7, NobodyId), false, {}},
      {"two tags in one", version + base + entry(0x06, 7, NobodyId), false, {}},
  };
  for (const auto& c : cases) {
    QStringList whom, without;
    EXPECT_EQ(ownership_detail::AclWriters(c.value, gid_t(NobodyId), &whom, &without), c.known) << c.name;
    EXPECT_EQ(whom, c.whom) << c.name;
  }
}

// Inside a user namespace, owners it does not map show as the overflow uid; only a namespace that
// maps neither host root nor that uid lets such a folder on the way count as root's. Where the map
// puts 0 outside on another id, host root made a user and a user's namespace nested in one where
// it is root read alike: what the kernel's own folder shows host root as tells them apart.
TEST(Ownership, OnlyANamespaceThatMapsNeitherHostRootNorTheOverflowUidCountsItsFoldersAsRoots) {
  constexpr uid_t overflow = 65534;
  const std::optional<uid_t> unseen;
  const struct {
    const char* map;
    std::optional<uid_t> hostRoot;  // what the kernel's sysctl folder shows host root as
    bool holds;
  } cases[] = {
      {"         0          0 4294967295\n", 0, false},  // no namespace
      {"      1000       1000          1\n", overflow, true},  // unshare -U --map-current-user, bwrap
      {"         0       1000          1\n", overflow, true},  // unshare -U -r, bwrap --uid 0 --gid 0
      {"         0          0          1\n", 0, false},         // root's unshare -U -r
      // nested in a namespace where the user is root (bwrap --uid 0 --dev /dev): not told from host root
      {"         0          0          1\n", overflow, false},
      {"      1000          0          1\n", 1000, false},      // root's unshare -U --map-user=1000
      {"      1000          0          1\n", overflow, true},   // bwrap --dev /dev, nested: 0 outside is the user
      {"      1000          0          1\n", unseen, false},     // no /proc to tell
      {"         0       1000          1\n", 0, false},         // nested in root's --map-user=1000
      {"         0       1000          1\n", unseen, true},
      {"         0     100000      65536\n", overflow, false},  // a rootless container: nobody is mapped
      {"         0       1000          1\n         1     100000      65536\n", overflow, false},
      {"     65534      65534          1\n", overflow, false},  // nobody's own namespace: nobody is mapped
      {"      1000       1000          1\n     65533     100000          2\n", overflow, false},
      {"         1     100000      65533\n", overflow, true},   // 1 to 65533
      {"         1     100000      65534\n", overflow, false},  // 1 to 65534
  };
  for (const auto& c : cases)
    EXPECT_EQ(ownership_detail::OverflowRuleHolds(c.map, overflow, c.hostRoot), c.holds)
        << c.map << " host root seen as " << (c.hostRoot ? int(*c.hostRoot) : -1);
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
