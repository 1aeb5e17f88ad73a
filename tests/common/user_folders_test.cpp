// The user's home and base folders, and the making of the folders that lead to ours.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "common/paths.h"
#include "common/user_folders.h"
#include "test_support.h"

namespace {

// Environment variables set (or removed, with no value) for one case and restored after it.
struct ScopedVariables {
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
  void Set(const char* name, std::optional<QString> value) {
    saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    if (value) qputenv(name, NativePath(*value).c_str());
    else qunsetenv(name);
  }
  ~ScopedVariables() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second) qputenv(it->first.constData(), *it->second);
      else qunsetenv(it->first.constData());
    }
  }
};

QString PasswordHome() { return WithSlash(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_dir)); }

unsigned ModeOf(const QString& path) {
  struct stat st{};
  return ::lstat(NativePath(NoSlash(path)).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(UserFolders, HomeAndBaseFoldersFollowTheEnvironment) {
  const struct {
    std::optional<QString> home, config;
    QString wantHome, wantConfig;
  } cases[] = {
      {"/srv/u", std::nullopt, "/srv/u/", "/srv/u/.config/"},
      {"/srv/u//", "/etc/cfg//", "/srv/u/", "/etc/cfg/"},
      // Unset, empty or relative: the password database; a relative base folder counts as unset.
      {std::nullopt, "relative/cfg", PasswordHome(), PasswordHome() + ".config/"},
      {"", std::nullopt, PasswordHome(), PasswordHome() + ".config/"},
      {"home", std::nullopt, PasswordHome(), PasswordHome() + ".config/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.home ? *c.home : QStringLiteral("(unset)")).toStdString());
    ScopedVariables env;
    env.Set("HOME", c.home);
    env.Set("XDG_CONFIG_HOME", c.config);
    env.Set("XDG_CACHE_HOME", std::nullopt);
    env.Set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(HomeFolder(), c.wantHome);
    EXPECT_EQ(LibrariesConfigHome(), c.wantConfig);
    EXPECT_EQ(LibrariesCacheHome(), c.wantHome + ".cache/");
    EXPECT_EQ(LibrariesDataHome(), c.wantHome + ".local/share/");
    EXPECT_EQ(UsersConfigHome(), c.wantConfig);
  }
}

// Without HOME the toolkit's own folders (documents, desktop) would lie below "/".
TEST(UserFolders, AMissingHomeVariableIsSetForTheToolkitAndOurPrograms) {
  {
    ScopedVariables env;
    env.Set("HOME", std::nullopt);
    ExportHomeFolder();
    EXPECT_EQ(WithSlash(QDir::homePath()), PasswordHome());
    EXPECT_EQ(WithSlash(qEnvironmentVariable("HOME")), PasswordHome());
  }
  ScopedVariables env;
  env.Set("HOME", QStringLiteral("/srv/u"));
  ExportHomeFolder();
  EXPECT_EQ(qEnvironmentVariable("HOME"), "/srv/u") << "a home that is set stays";
}

TEST(UserFolders, MissingParentsAreMadeOnlyBelowTheUsersOwnHome) {
  TempFolder t;
  ::chmod(qPrintable(t.path()), 0755);  // for the run as another user below
  const QString home = t.file("home/");
  QDir().mkpath(home);
  ScopedVariables env;
  env.Set("HOME", home);

  // Every missing level below the home, private; the folder itself is left to its caller.
  EXPECT_TRUE(MakeMissingParents(home + "a/b/c/"));
  EXPECT_EQ(ModeOf(home + "a"), 0700u);
  EXPECT_EQ(ModeOf(home + "a/b"), 0700u);
  EXPECT_FALSE(QFileInfo::exists(home + "a/b/c"));
  // Folders that are there keep their mode.
  ::chmod(qPrintable(home + "a"), 0755);
  EXPECT_TRUE(MakeMissingParents(home + "a/x/y"));
  EXPECT_EQ(ModeOf(home + "a"), 0755u);
  EXPECT_EQ(ModeOf(home + "a/x"), 0700u);

  // Nothing outside the home, also not by way of "..", and never a missing home itself.
  EXPECT_FALSE(MakeMissingParents(t.file("elsewhere/a/b")));
  EXPECT_FALSE(MakeMissingParents(home + "../escape/a/b"));
  EXPECT_TRUE(MakeMissingParents(t.file("direct"))) << "its folder is there";
  env.Set("HOME", t.file("gone"));
  EXPECT_FALSE(MakeMissingParents(t.file("gone/.config/tabulon")));
  EXPECT_EQ(QDir(t.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"home"});

  if (::geteuid() != 0) GTEST_SKIP() << "needs root for another user's home";
  // Another user's home (root started with somebody's HOME): nothing of root's goes into it.
  const QString others = t.file("others/");
  QDir().mkpath(others);
  ASSERT_EQ(::chown(qPrintable(others), NobodyId, NobodyId), 0);
  env.Set("HOME", others);
  EXPECT_FALSE(MakeMissingParents(others + ".config/tabulon/"));
  EXPECT_TRUE(QDir(others).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  // The user's own home, but not writable: nothing made, no harm.
  ::chmod(qPrintable(others), 0555);
  EXPECT_EQ(RunAsNobody([&] { return MakeMissingParents(others + ".config/tabulon/") ? 1 : 0; }), 0);
  EXPECT_TRUE(QDir(others).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The folders whose entries libraries read as they find them: the rule of the program's own
// folders, and a sticky folder open to others refused as the folder itself (fine on the way). A
// missing one tells whether others could make it first.
TEST(UserFolders, FoldersLibrariesReadAreJudgedWithSharedStickyFoldersRefused) {
  TempFolder t;
  const QString own = t.file("own/"), open = t.file("open/"), sticky = t.file("sticky/");
  QDir().mkpath(own);
  QDir().mkpath(open);
  QDir().mkpath(sticky + "mine");
  ::chmod(qPrintable(own), 0700);
  ::chmod(qPrintable(open), 0777);
  ::chmod(qPrintable(sticky), 01777);
  ::chmod(qPrintable(sticky + "mine"), 0700);
  const struct {
    QString folder;
    ReadFolderJudgement::Outcome outcome;
    QString level, reason, nearest;
    bool nearestShared;
  } cases[] = {
      {own, ReadFolderJudgement::Accepted, NoSlash(own), "", "", false},
      {sticky + "mine", ReadFolderJudgement::Accepted, sticky + "mine", "", "", false},
      {sticky, ReadFolderJudgement::Refused, NoSlash(sticky), "it is a shared folder in which other users can make files", "", false},
      {open + "below", ReadFolderJudgement::Refused, NoSlash(open),
       "other users can write in it; check what is in it, then remove their write: chmod go-w " + NoSlash(open), "", false},
      {sticky + "missing/deeper", ReadFolderJudgement::Missing, sticky + "missing", "No such file or directory", sticky, true},
      {own + "missing", ReadFolderJudgement::Missing, own + "missing", "No such file or directory", own, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    const ReadFolderJudgement j = JudgeReadFolder(c.folder);
    EXPECT_EQ(j.outcome, c.outcome);
    EXPECT_EQ(j.level, c.level);
    EXPECT_EQ(j.reason, c.reason);
    EXPECT_EQ(j.nearest, c.nearest);
    EXPECT_EQ(j.nearestShared, c.nearestShared);
  }
}

// The start gives the libraries a replacement home: the program's own uses keep the user's home
// and what derives from it (the base folders that are unset, Desktop and Documents as the user's
// user-dirs.dirs names them), for as long as HOME holds the replacement. A user-dirs.dirs others
// may have changed is not read.
TEST(UserFolders, TheUsersHomeIsKeptWhereTheLibrariesGetAReplacement) {
  TempFolder t;
  const QString home = t.file("home/"), replacement = t.file("replacement/");
  QDir().mkpath(home + ".config");
  QDir().mkpath(replacement);
  ScopedVariables env;
  env.Set("HOME", home);
  for (const char* unset : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) env.Set(unset, std::nullopt);
  WriteFile(home + ".config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  ::chmod(qPrintable(home + ".config/user-dirs.dirs"), 0600);
  ReplaceUsersFolder("HOME", replacement);
  EXPECT_EQ(qEnvironmentVariable("HOME"), NoSlash(replacement));
  EXPECT_EQ(HomeFolder(), home);
  EXPECT_EQ(UsersConfigHome(), home + ".config/");
  EXPECT_EQ(LibrariesConfigHome(), replacement + ".config/");
  EXPECT_EQ(UsersDirectory("DESKTOP"), home + "Schreibtisch/");
  EXPECT_EQ(UsersDirectory("DOCUMENTS"), "/srv/docs/");
  EXPECT_EQ(UsersDirectory("PUBLICSHARE"), home + "Public/") << "not named: its usual place";
  ::chmod(qPrintable(home + ".config/user-dirs.dirs"), 0666);
  EXPECT_EQ(UsersDirectory("DESKTOP"), home + "Desktop/") << "a file others may write is not read";
  // Once HOME holds something else (set back), that is the user's again.
  env.Set("HOME", t.file("other"));
  EXPECT_EQ(HomeFolder(), t.file("other/"));
}
