#include "common/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

bool MakeMissingParents(const QString& folder) {
  const QString target = QDir::cleanPath(NoSlash(folder));
  const QString parent = NoSlash(ParentFolder(target));
  if (!IsLocalPath(target) || parent.isEmpty()) return false;
  if (IsExistingFolder(parent)) return true;
  const QString home = QDir::cleanPath(NoSlash(HomeFolder()));
  // A home of "/" would put folders at the top of the file system; nothing outside the home is
  // made, and a missing home is never made.
  if (IsRootFolder(home) || !parent.startsWith(home + u'/')) return false;
  struct stat st{};
  if (::stat(NativePath(home).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  for (qsizetype at = parent.indexOf(u'/', home.size() + 1);; at = parent.indexOf(u'/', at + 1)) {
    const std::string level = NativePath(at < 0 ? parent : parent.left(at));
    if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at < 0) break;
  }
  return IsExistingFolder(parent);
}
