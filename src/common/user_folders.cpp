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

QString BaseFolder(const char* variable, const char* belowHome) {
  const QString set = Variable(variable);
  return WithSlash(NoSlash(IsLocalPath(set) ? set : HomeFolder() + QLatin1String(belowHome)));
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
