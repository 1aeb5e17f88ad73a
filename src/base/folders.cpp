#include "base/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/state.h"
#include "base/text_table.h"
#include "common/failure_line.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "common/user_folders.h"

namespace {
QString AskedTempFolder() {
  const char* value = std::getenv("TMPDIR");
  return value ? PathFromNative(value, std::strlen(value)) : QString();
}

// The real path of `folder` as a temporary folder: reached by the rule of the program's own
// folders (no link of another user, no level on the way that others may change; a sticky folder
// open to all such as /tmp is fine) and one in which a folder of ours can be made (not
// read-only, not full). Empty when it is none.
QString UsableTemporaryFolder(const QString& folder) {
  if (!IsLocalPath(folder)) return QString();
  SaveFolder open(folder);
  if (!open.OpenOwn(QString(), SaveFolder::Own::HoldsPrivateFolders)) return QString();
  const QString real = open.RealPath();
  return CanMakeFolderIn(real) ? real : QString();
}
}  // namespace

QString SystemTempFolder() {
  // A TMPDIR that names no folder (removed, mistyped, not made yet), one where no folder of ours
  // can be made (read-only, full), or one reached through another user's link or a folder others
  // may change, is passed over as an unset one.
  const QString asked = UsableTemporaryFolder(AskedTempFolder());
  if (!asked.isEmpty()) return asked;
  // /tmp as the system has it (a link of root's may lead elsewhere); as named when it is refused,
  // which the folder set-up then reports.
  SaveFolder tmp(QStringLiteral("/tmp"));
  return tmp.OpenOwn(QString(), SaveFolder::Own::HoldsPrivateFolders) ? tmp.RealPath() : QStringLiteral("/tmp/");
}

void ExportTempFolder() {
  const char* value = std::getenv("TMPDIR");
  if (!value) return;
  const QString asked = AskedTempFolder();
  // One below the home is made as the other base folders are (a new account's first run), by
  // the rule of the program's own folders.
  const QString home = HomeToMakeBelow(asked);
  if (!home.isEmpty()) SaveFolder(asked).OpenOwn(home, SaveFolder::Own::HoldsPrivateFolders);
  if (!UsableTemporaryFolder(asked).isEmpty()) return;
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
bool IsOwnPrivateFolder(const SaveFolder& folder) {
  struct stat st{};
  return folder.IsOpen() && ::fstat(folder.Descriptor(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// The folder below which the missing levels of one of the base folders may be made: the home
// (below it, as on a new account's first run), else only the folder itself.
QString MakeBelow(const QString& folder) {
  const QString home = HomeToMakeBelow(folder);
  return home.isEmpty() ? ParentFolder(NoSlash(folder)) : home;
}

// Why the last folder could not be had, for the start-up failure.
QString lastFailure;

// Why the temporary folder was refused, with what the user can do: mend the level, or name
// another folder.
QString TemporaryFolderRefusal(const SaveFolder& folder) {
  if (!folder.Refused()) return folder.FailureReason();
  return WithAlternative(folder.FailureReason(), folder.Remedy(), QStringLiteral("name a folder of your own with TMPDIR"));
}
}  // namespace

QString PrepareWorkDir(const QString& tempFolder) {
  lastFailure.clear();
  const QString sub = SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon"));
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (IsLocalPath(runtime)) {
    SaveFolder run(runtime);
    if (run.OpenOwn() && IsOwnPrivateFolder(run)) {
      const QString dir = PrivateFolderIn(run, sub);
      if (!dir.isEmpty()) return dir;
    }
  }
  SaveFolder temp(tempFolder);
  if (!temp.OpenOwn(QString(), SaveFolder::Own::HoldsPrivateFolders)) {
    lastFailure = TemporaryFolderRefusal(temp);
    return QString();
  }
  const QString name = sub + u'-' + QString::number(::geteuid());
  const QString dir = PrivateFolderIn(temp, name);
  if (!dir.isEmpty()) return dir;
  // The usual name is a file, a symlink, another user's folder or one that was open to others:
  // never use it; take a fresh one for this run.
  const QString fallback = MakeFallbackFolder(temp.RealPath() + name);
  if (fallback.isEmpty()) lastFailure = ErrorText(errno);
  return fallback;
}

QString PrepareCacheDir() {
  // The user's own cache folder, never a replacement of the run (which goes at its end): one that
  // fails the rule leaves the large work files to a folder of the run, as said below.
  const QString base = UsersCacheHome();
  // The cache folder itself, as the XDG rules make it, when it is not there yet; a cache folder
  // reached through another user's link, or below a folder others may change, is none.
  SaveFolder cache(base);
  if (!cache.OpenOwn(MakeBelow(base))) return QString();
  const QString sub = SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon"));
  const QString dir = PrivateFolderIn(cache, sub);
  // One that is there from before on a home that has become read-only (or is full) holds nothing
  // new.
  if (!dir.isEmpty()) return CanMakeFolderIn(dir) ? dir : QString();
  return MakeFallbackFolder(cache.RealPath() + sub);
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

namespace {
constexpr char ReplacementStem[] = "tabulon-xdg-";

// A private folder of the run for the replacements: in the user's lasting private folder of the
// temporary folder, whose name only this user can make, so that nobody can make the replacement's
// name again after its removal while an office started with it still runs; else in the temporary
// folder itself, else in /tmp. Empty when none can be made.
QString MakeReplacementFolder() {
  const QString own = OwnPrivateFolder(SystemTempFolder() + SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon")) +
                                       u'-' + QString::number(::geteuid()) + u'/');
  for (const QString& parent : {own, SystemTempFolder(), QStringLiteral("/tmp/")}) {
    if (parent.isEmpty()) continue;
    const QString folder = MakeTemporaryFolder(parent, ReplacementStem);
    if (!folder.isEmpty()) return folder;
  }
  return QString();
}
}  // namespace

void ReplaceRefusedBaseFolders() {
  static const struct {
    const char* variable;
    const char* belowHome;
    const char* replacement;
  } bases[] = {{"XDG_CONFIG_HOME", ".config", "config"},
               {"XDG_CACHE_HOME", ".cache", "cache"},
               {"XDG_DATA_HOME", ".local/share", "data"},
               {"XDG_STATE_HOME", ".local/state", "state"}};
  QString replacements;
  for (const auto& base : bases) {
    const char* set = std::getenv(base.variable);
    const QString named = set ? PathFromNative(set, std::strlen(set)) : QString();
    const QString folder = IsLocalPath(named) ? named : HomeFolder() + QLatin1String(base.belowHome);
    // A folder that is not there yet (a new account's) is made by whoever needs it, below a way
    // the rule passed; only a refusal counts.
    SaveFolder judged(folder);
    if (judged.OpenOwn() || !judged.Refused()) continue;
    if (replacements.isEmpty()) replacements = MakeReplacementFolder();
    // Without any (no temporary folder at all) the start fails on its folders before it reads
    // anything there.
    if (replacements.isEmpty()) return;
    // Named even where it could not be made (a full disk): what cannot be made there holds
    // nothing, and nothing goes to the refused folder.
    const std::string replacement = NativePath(replacements) + base.replacement;
    ::mkdir(replacement.c_str(), 0700);
    KeepUsersBaseFolder(base.variable);
    ::setenv(base.variable, replacement.c_str(), 1);
  }
}

bool SetupFolders(QString* failedFolder, QString* reason) {
  auto failed = [&](const QString& folder, const QString& why) {
    if (failedFolder) *failedFolder = folder;
    if (reason) *reason = why;
    return false;
  };
  const QString temp = SystemTempFolder();
  const QString workSub = SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon"));
  {
    SaveFolder open(temp);
    if (!open.OpenOwn(QString(), SaveFolder::Own::HoldsPrivateFolders)) {
      const QString level = open.FailedLevel().isEmpty() ? temp : open.FailedLevel();
      return failed(level, TemporaryFolderRefusal(open));
    }
  }
  auto standard = [](QStandardPaths::StandardLocation where) {
    return WithSlash(QStandardPaths::writableLocation(where));
  };
  DesktopDir = standard(QStandardPaths::DesktopLocation);
  DocumentsDir = standard(QStandardPaths::DocumentsLocation);
  ProgramFilesDir = QStringLiteral("/usr/");
  // The folder the user named, also where the start gave the libraries a replacement: settings
  // others may have changed are refused there, never swapped for fresh ones saved elsewhere.
  AppDataDir = UsersConfigHome() + SubfolderName(Text::AppData_Subdir, QStringLiteral("tabulon")) + u'/';
  ProgramDir = WithSlash(QCoreApplication::applicationDirPath());
  // A new account may have no ~/.config yet: its first run, often an unattended one, must keep
  // its settings like every later run. Made by the rule of the program's own folders: nothing is
  // made where another user's link leads or where others may change it (the settings are then
  // refused when they are read). A failure here is silent: the settings are then just not kept.
  SaveFolder(AppDataDir).OpenOwn(MakeBelow(AppDataDir));
  WorkDir = PrepareWorkDir(temp);
  if (WorkDir.isEmpty()) return failed(temp + workSub + u'-' + QString::number(::geteuid()), lastFailure);
  // The large work files never go to the runtime folder, which lives in memory and is small:
  // without a usable cache folder (a read-only home) they go to a private folder of this run in
  // the temporary folder. Those that runs ended by a signal left go first.
  RemoveAbandonedFolders(temp, CacheStem);
  CacheDir = PrepareCacheDir();
  cacheIsTemporary = CacheDir.isEmpty();
  if (CacheDir.isEmpty()) CacheDir = MakeTemporaryFolder(temp, CacheStem);
  if (CacheDir.isEmpty() && temp != QLatin1String("/tmp/"))
    CacheDir = MakeTemporaryFolder(QStringLiteral("/tmp/"), CacheStem);
  if (CacheDir.isEmpty()) return failed(temp + QLatin1String(CacheStem) + QString::number(::getpid()), ErrorText(errno));
  return true;
}

namespace {
QString UsersTemporaryFolder() {
  return SystemTempFolder() + SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon")) + u'-' +
         QString::number(::geteuid()) + u'/';
}
// The private folder below the cache folder, as the system has it; empty when there is none (never
// made here).
QString UsualCacheFolder() {
  return OwnPrivateFolder(UsersCacheHome() + SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon")), false);
}
}  // namespace

QString LastingWorkFolder() {
  if (!CacheDir.isEmpty() && !cacheIsTemporary && CacheDir == UsualCacheFolder()) return CacheDir;
  return OwnPrivateFolder(UsersTemporaryFolder());
}

QStringList LastingWorkFolders() {
  QStringList folders;
  for (const QString& folder : {UsualCacheFolder(), OwnPrivateFolder(UsersTemporaryFolder(), false), WorkDir})
    if (!folder.isEmpty() && !folders.contains(folder) && !OwnPrivateFolder(folder, false).isEmpty()) folders << folder;
  return folders;
}

bool MoveLargeWorkToTemporaryFolder() {
  if (CacheDir.isEmpty()) return false;
  // A file system that had no room has none now either: only a folder on another one is tried.
  static std::vector<dev_t> full;
  struct stat st{};
  if (::stat(NativePath(NoSlash(CacheDir)).c_str(), &st) == 0) full.push_back(st.st_dev);
  // The temporary folder, then /tmp.
  SaveFolder tmp(QStringLiteral("/tmp"));
  const QString candidates[] = {SystemTempFolder(),
                                tmp.OpenOwn(QString(), SaveFolder::Own::HoldsPrivateFolders) ? tmp.RealPath() : QString()};
  for (const QString& temp : candidates) {
    if (temp.isEmpty() || ::stat(NativePath(NoSlash(temp)).c_str(), &st) != 0 ||
        std::find(full.begin(), full.end(), st.st_dev) != full.end())
      continue;
    const QString folder = MakeTemporaryFolder(temp, CacheStem);
    if (folder.isEmpty()) continue;
    CacheDir = folder;
    cacheIsTemporary = true;
    return true;
  }
  return false;
}
