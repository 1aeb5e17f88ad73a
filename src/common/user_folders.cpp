#include "common/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_save.h"
#include "common/ownership.h"
#include "common/paths.h"

namespace {

// An environment variable with its real bytes (names that are not UTF-8 stay reachable).
QString Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? PathFromNative(value, std::strlen(value)) : QString();
}

QString HomeOfPasswordDatabase() {
  const passwd* pw = ::getpwuid(::geteuid());
  if (!pw || !pw->pw_dir) return QString();
  const QString dir = PathFromNative(pw->pw_dir, std::strlen(pw->pw_dir));
  return IsLocalPath(dir) ? dir : QString();
}

QString BaseFolderOf(const QString& set, const char* belowHome) {
  return WithSlash(NoSlash(IsLocalPath(set) ? set : HomeFolder() + QLatin1String(belowHome)));
}

QString BaseFolder(const char* variable, const char* belowHome) { return BaseFolderOf(Variable(variable), belowHome); }

// The user's own values of the base folders the start pointed elsewhere.
struct KeptVariable {
  explicit KeptVariable(const char* name) : variable(name) {}
  const char* variable;
  bool kept = false;
  bool set = false;
  std::string value;
};
KeptVariable keptVariables[] = {KeptVariable("XDG_CONFIG_HOME"), KeptVariable("XDG_CACHE_HOME"),
                                KeptVariable("XDG_DATA_HOME"), KeptVariable("XDG_STATE_HOME")};

KeptVariable* KeptFor(const char* variable) {
  for (KeptVariable& k : keptVariables)
    if (std::strcmp(k.variable, variable) == 0) return &k;
  return nullptr;
}

QString UsersBaseFolder(const char* variable, const char* belowHome) {
  const KeptVariable* k = KeptFor(variable);
  if (!k || !k->kept) return BaseFolder(variable, belowHome);
  return BaseFolderOf(k->set ? PathFromNative(k->value.data(), k->value.size()) : QString(), belowHome);
}

}  // namespace

QString HomeFolder() {
  QString home = Variable("HOME");
  if (!IsLocalPath(home)) home = HomeOfPasswordDatabase();
  if (home.isEmpty()) home = QStringLiteral("/");
  return WithSlash(NoSlash(home));
}

void ExportHomeFolder() {
  if (IsLocalPath(Variable("HOME"))) return;
  const QString home = HomeOfPasswordDatabase();
  if (!home.isEmpty()) ::setenv("HOME", NativePath(NoSlash(home)).c_str(), 1);
}

QString ConfigHome() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }
QString CacheHome() { return BaseFolder("XDG_CACHE_HOME", ".cache"); }
QString DataHome() { return BaseFolder("XDG_DATA_HOME", ".local/share"); }

QString UsersConfigHome() { return UsersBaseFolder("XDG_CONFIG_HOME", ".config"); }
QString UsersCacheHome() { return UsersBaseFolder("XDG_CACHE_HOME", ".cache"); }
QString UsersDataHome() { return UsersBaseFolder("XDG_DATA_HOME", ".local/share"); }

QString UsersDataHomeRefusal() {
  const QString data = UsersDataHome();
  SaveFolder folder(data);
  if (folder.OpenOwn() || !folder.Refused()) return QString();
  const QString level = folder.FailedLevel().isEmpty() ? data : folder.FailedLevel();
  return DisplayPath(level) + QStringLiteral(": ") +
         WithAlternative(folder.FailureReason(), folder.Remedy(), QStringLiteral("name a folder of your own with XDG_DATA_HOME"));
}

void KeepUsersBaseFolder(const char* variable) {
  KeptVariable* k = KeptFor(variable);
  if (!k || k->kept) return;
  const char* value = std::getenv(variable);
  k->kept = true;
  k->set = value != nullptr;
  k->value = value ? value : "";
}

void RestoreUsersBaseFolders() {
  for (KeptVariable& k : keptVariables) {
    if (!k.kept) continue;
    if (k.set) ::setenv(k.variable, k.value.c_str(), 1);
    else ::unsetenv(k.variable);
    k.kept = false;
  }
}

QString HomeToMakeBelow(const QString& folder) {
  const QString target = QDir::cleanPath(NoSlash(folder));
  const QString home = QDir::cleanPath(NoSlash(HomeFolder()));
  if (!IsLocalPath(target) || IsRootFolder(home) || !target.startsWith(home + u'/')) return QString();
  return WithSlash(home);
}

bool MakeMissingParents(const QString& folder) {
  const QString target = QDir::cleanPath(NoSlash(folder));
  const QString parent = NoSlash(ParentFolder(target));
  if (!IsLocalPath(target) || parent.isEmpty()) return false;
  if (IsExistingFolder(parent)) return true;
  // A home of "/" would put folders at the top of the file system; nothing outside the home is
  // made, and a missing home is never made.
  const QString home = HomeToMakeBelow(parent);
  if (home.isEmpty()) return false;
  SaveFolder homeFolder(home);
  struct stat st{};
  if (!homeFolder.Open() || ::fstat(homeFolder.Descriptor(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  SaveFolder levels(parent);
  levels.SetMadeMode(0700);
  return levels.OpenBelow(homeFolder, parent.mid(home.size()), true);
}
