#include "base/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "common/user_folders.h"

namespace {
QString AskedTempFolder() {
  const char* value = std::getenv("TMPDIR");
  return value ? PathFromNative(value, std::strlen(value)) : QString();
}
}  // namespace

QString SystemTempFolder() {
  const QString tmp = AskedTempFolder();
  // A TMPDIR that names no folder (removed, mistyped, not made yet), or one where no folder of
  // ours can be made (read-only, full), is passed over as an unset one.
  return WithSlash(IsLocalPath(tmp) && IsExistingFolder(tmp) && CanMakeFolderIn(tmp) ? tmp : QStringLiteral("/tmp"));
}

void ExportTempFolder() {
  const char* value = std::getenv("TMPDIR");
  if (!value) return;
  const QString asked = AskedTempFolder();
  // One below the home is made as the other base folders are (a new account's first run).
  if (IsLocalPath(asked))
    MakeMissingParents(WithSlash(asked) + NoSlash(T(Text::Temp_Subdir)));
  if (IsLocalPath(asked) && SystemTempFolder() == WithSlash(asked)) return;
  ::setenv("TMPDIR", "/tmp", 1);
}

namespace {
QString SubfolderName(Text::TextKey constant, const QString& fallback) {
  QString s = T(constant);
  if (s.isEmpty()) s = fallback;
  return NoSlash(s);
}

// The base-directory rules ask for mode 0700: in a runtime folder others may write in, they could
// swap our folder in it for a link while we run.
bool IsOwnPrivateRuntimeDir(const QString& dir) {
  if (!IsLocalPath(dir)) return false;
  struct stat st{};
  return ::lstat(NativePath(NoSlash(dir)).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}
}  // namespace

QString PrepareWorkDir(const QString& tempFolder) {
  const QString sub = SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon"));
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (IsOwnPrivateRuntimeDir(runtime)) {
    const QString dir = WithSlash(runtime) + sub + u'/';
    if (EnsurePrivateFolder(dir)) return dir;
  }
  const QString user = QString::number(::geteuid());
  const QString dir = tempFolder + sub + u'-' + user + u'/';
  if (EnsurePrivateFolder(dir)) return dir;
  // The usual name is a file, a symlink, another user's folder or one that was open to others:
  // never use it; take a fresh one for this run.
  return MakeFallbackFolder(tempFolder + sub + u'-' + user);
}

QString PrepareCacheDir() {
  const QString base = CacheHome();
  // The cache folder itself, as the XDG rules make it, when it is not there yet.
  MakeMissingParents(base);
  if (!IsExistingFolder(base) && ::mkdir(NativePath(NoSlash(base)).c_str(), 0700) != 0) return QString();
  const QString sub = SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon"));
  const QString dir = base + sub + u'/';
  // One that is there from before on a home that has become read-only (or is full) holds nothing
  // new.
  if (EnsurePrivateFolder(dir)) return CanMakeFolderIn(dir) ? dir : QString();
  return MakeFallbackFolder(base + sub);
}

namespace {
constexpr char HomeStem[] = "tabulon-home-";
constexpr char CacheStem[] = "tabulon-cache-";
// CacheDir is the run's own folder in the temporary folder, not one below the cache folder.
bool cacheIsTemporary = false;

// The folders named `stem` + process id + "-XXXXXX" in `tempFolder` that runs ended by a signal
// left: ours, named after a process that is gone.
void RemoveAbandonedFolders(const QString& tempFolder, const char* stem) {
  const std::string folder = NativePath(tempFolder);
  const size_t stemLength = std::strlen(stem);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> abandoned;
  while (const dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (std::strncmp(name, stem, stemLength) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name + stemLength, &end, 10);
    if (pid <= 0 || *end != '-' || pid == long(::getpid())) continue;
    struct stat st{};
    if (::fstatat(::dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) abandoned.push_back(folder + name);
  }
  ::closedir(d);
  for (const std::string& path : abandoned) RemoveFolderTree(PathFromNative(path));
}

// A private folder `stem` + process id below `tempFolder`, removed at the program's end, after
// those of runs that are gone; empty when none can be made there.
QString MakeTemporaryFolder(const QString& tempFolder, const char* stem) {
  if (!IsExistingFolder(tempFolder)) return QString();
  RemoveAbandonedFolders(tempFolder, stem);
  return MakeFallbackFolder(tempFolder + QLatin1String(stem) + QString::number(::getpid()));
}
}  // namespace

QString PrepareHomeFolder() {
  ExportHomeFolder();
  // The base-directory rules ignore a relative path; the toolkit would make it in the current
  // folder.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && !IsLocalPath(PathFromNative(runtime, std::strlen(runtime)))) ::unsetenv("XDG_RUNTIME_DIR");
  const QString home = HomeFolder();
  if (!IsRootFolder(home) && IsExistingFolder(home)) return QString();
  QString temporary = MakeTemporaryFolder(SystemTempFolder(), HomeStem);
  if (temporary.isEmpty()) temporary = MakeTemporaryFolder(QStringLiteral("/tmp/"), HomeStem);
  if (temporary.isEmpty()) return QString();
  ::setenv("HOME", NativePath(NoSlash(temporary)).c_str(), 1);
  static const struct {
    const char* variable;
    const char* belowHome;
  } bases[] = {{"XDG_CONFIG_HOME", ".config"}, {"XDG_CACHE_HOME", ".cache"}, {"XDG_DATA_HOME", ".local/share"},
               {"XDG_STATE_HOME", ".local/state"}};
  for (const auto& base : bases) {
    const char* set = std::getenv(base.variable);
    const QString named = set ? PathFromNative(set, std::strlen(set)) : QString();
    if (IsLocalPath(named) && IsExistingFolder(named)) continue;
    ::setenv(base.variable, (NativePath(temporary) + base.belowHome).c_str(), 1);
  }
  return temporary;
}

bool SetupFolders(QString* failedFolder, int* error) {
  auto failed = [&](const QString& folder, int number) {
    if (failedFolder) *failedFolder = folder;
    if (error) *error = number;
    return false;
  };
  const QString temp = SystemTempFolder();
  const QString workSub = SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon"));
  MakeMissingParents(temp + workSub);
  struct stat st{};
  if (::stat(NativePath(NoSlash(temp)).c_str(), &st) != 0) return failed(temp, errno);
  if (!S_ISDIR(st.st_mode)) return failed(temp, ENOTDIR);
  auto standard = [](QStandardPaths::StandardLocation where) {
    return WithSlash(QStandardPaths::writableLocation(where));
  };
  DesktopDir = standard(QStandardPaths::DesktopLocation);
  DocumentsDir = standard(QStandardPaths::DocumentsLocation);
  ProgramFilesDir = QStringLiteral("/usr/");
  AppDataDir = ConfigHome() + SubfolderName(Text::AppData_Subdir, QStringLiteral("tabulon")) + u'/';
  ProgramDir = WithSlash(QCoreApplication::applicationDirPath());
  // A new account may have no ~/.config yet: its first run, often an unattended one, must keep
  // its settings like every later run. A failure here is silent: the settings are then just not
  // kept.
  MakeMissingParents(AppDataDir);
  ::mkdir(NativePath(NoSlash(AppDataDir)).c_str(), 0700);
  WorkDir = PrepareWorkDir(temp);
  if (WorkDir.isEmpty()) {
    const int why = errno;
    return failed(temp + workSub + u'-' + QString::number(::geteuid()), why);
  }
  // The large work files never go to the runtime folder, which lives in memory and is small:
  // without a usable cache folder (a read-only home) they go to a private folder of this run in
  // the temporary folder. Those that runs ended by a signal left go first.
  RemoveAbandonedFolders(temp, CacheStem);
  CacheDir = PrepareCacheDir();
  cacheIsTemporary = CacheDir.isEmpty();
  if (CacheDir.isEmpty()) CacheDir = MakeTemporaryFolder(temp, CacheStem);
  if (CacheDir.isEmpty() && temp != QLatin1String("/tmp/"))
    CacheDir = MakeTemporaryFolder(QStringLiteral("/tmp/"), CacheStem);
  if (CacheDir.isEmpty()) {
    const int why = errno;
    return failed(temp + QLatin1String(CacheStem) + QString::number(::getpid()), why);
  }
  return true;
}

namespace {
QString UsualCacheFolder() { return CacheHome() + SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon")) + u'/'; }
QString UsersTemporaryFolder() {
  return SystemTempFolder() + SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon")) + u'-' +
         QString::number(::geteuid()) + u'/';
}
// A real folder of ours that nobody else may write in (never made here).
bool IsPrivateFolder(const QString& folder) {
  struct stat st{};
  return !folder.isEmpty() && ::lstat(NativePath(NoSlash(folder)).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}
}  // namespace

QString LastingWorkFolder() {
  if (!CacheDir.isEmpty() && CacheDir == UsualCacheFolder()) return CacheDir;
  const QString temporary = UsersTemporaryFolder();
  return EnsurePrivateFolder(temporary) ? temporary : QString();
}

QStringList LastingWorkFolders() {
  QStringList folders;
  for (const QString& folder : {UsualCacheFolder(), UsersTemporaryFolder(), WorkDir})
    if (!folders.contains(folder) && IsPrivateFolder(folder)) folders << folder;
  return folders;
}

bool MoveLargeWorkToTemporaryFolder() {
  if (cacheIsTemporary || CacheDir.isEmpty()) return false;
  const QString temp = SystemTempFolder();
  QString folder = MakeTemporaryFolder(temp, CacheStem);
  if (folder.isEmpty() && temp != QLatin1String("/tmp/")) folder = MakeTemporaryFolder(QStringLiteral("/tmp/"), CacheStem);
  if (folder.isEmpty()) return false;
  CacheDir = folder;
  cacheIsTemporary = true;
  return true;
}
