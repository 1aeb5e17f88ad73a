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
    EXPECT_EQ(ConfigHome(), c.wantConfig);
    EXPECT_EQ(CacheHome(), c.wantHome + ".cache/");
    EXPECT_EQ(DataHome(), c.wantHome + ".local/share/");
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
