/*
 * Sets up the folder paths the program keeps in shared globals and makes its private work folder.
 * SetupFolders checks the temporary folder, fills the desktop, documents, settings and program
 * paths, and then calls PrepareWorkDir. PrepareWorkDir tries a folder below $XDG_RUNTIME_DIR
 * first, then a per-user name in the temporary folder, then a fresh mkdtemp folder.
 * EnsurePrivateFolder checks the first two choices before they are used.
 */
#include "shell/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>

#include "common/paths.h"
#include "shell/state.h"
#include "shell/text_table.h"

QString SystemTempFolder() {
  const QString tmp = qEnvironmentVariable("TMPDIR");
  return WithSlash(IsLocalPath(tmp) ? tmp : QStringLiteral("/tmp"));
}

bool EnsurePrivateFolder(const QString& folder) {
  const std::string path = NativePath(NoSlash(folder));
  // EEXIST is accepted because whatever already has this name is checked next.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  // lstat does not follow a symlink, so a symlink fails S_ISDIR and is refused.
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // chmod runs only when group or other bits are set; a 0700 folder is left unchanged.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

namespace {
QString SubfolderName(const QString& constant, const QString& fallback) {
  QString s = Txt(constant);
  if (s.isEmpty()) s = fallback;
  return NoSlash(s);
}

bool IsOwnPrivateRuntimeDir(const QString& dir) {
  if (!IsLocalPath(dir)) return false;
  struct stat st{};
  return ::lstat(NativePath(NoSlash(dir)).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}
}  // namespace

QString PrepareWorkDir(const QString& tempFolder) {
  const QString sub = SubfolderName(QStringLiteral("Temp_Subdir"), QStringLiteral("tabulon"));
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (IsOwnPrivateRuntimeDir(runtime)) {
    const QString dir = WithSlash(runtime) + sub + u'/';
    if (EnsurePrivateFolder(dir)) return dir;
  }
  const QString user = QString::number(::geteuid());
  // For example, with tempFolder "/tmp/", sub "tabulon" and euid 1000, this gives
  // "/tmp/tabulon-1000/".
  const QString dir = tempFolder + sub + u'-' + user + u'/';
  if (EnsurePrivateFolder(dir)) return dir;
  // The usual name is a file, a symlink or another user's folder: never use it; take a fresh one.
  std::string tmpl = NativePath(tempFolder + sub + u'-' + user + QStringLiteral("-XXXXXX"));
  // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700.
  if (::mkdtemp(tmpl.data())) return WithSlash(PathFromNative(tmpl));
  return QString();
}

bool SetupFolders() {
  const QString temp = SystemTempFolder();
  if (!IsExistingFolder(temp)) return false;
  auto standard = [](QStandardPaths::StandardLocation where) {
    return WithSlash(QStandardPaths::writableLocation(where));
  };
  DesktopDir = standard(QStandardPaths::DesktopLocation);
  DocumentsDir = standard(QStandardPaths::DocumentsLocation);
  ProgramFilesDir = QStringLiteral("/usr/");
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!IsLocalPath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  AppDataDir = WithSlash(config) + SubfolderName(QStringLiteral("AppData_Subdir"), QStringLiteral("tabulon")) + u'/';
  ProgramDir = WithSlash(QCoreApplication::applicationDirPath());
  // One level each, as the settings and work folders hang below existing folders; a failure
  // here is silent: the settings are then just not kept.
  ::mkdir(NativePath(NoSlash(AppDataDir)).c_str(), 0700);
  WorkDir = PrepareWorkDir(temp);
  // An empty WorkDir means all three choices failed.
  return !WorkDir.isEmpty();
}
