#include "base/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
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
// another folder (not where "/" failed, which lies on the way to any other).
QString TemporaryFolderRefusal(const SaveFolder& folder) {
  if (!folder.Refused() || IsRootFolder(folder.FailedLevel())) return folder.FailureReason();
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
constexpr char ReplacementStem[] = "tabulon-xdg-";
// CacheDir is the run's own folder in the temporary folder, not one below the cache folder.
bool cacheIsTemporary = false;

// Whether a process other than this one, of those this user may look at, was started with
// `folder` (real bytes, no "/" at its end) or a folder below it as the value of an environment
// variable: a program the run gave a replacement to (the office, the editor, what xdg-open
// started) that still runs. Without /proc nothing can be told: no.
bool GivenToARunningProgram(const std::string& folder) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  const std::string self = std::to_string(::getpid());
  std::string environment;
  bool used = false;
  while (!used) {
    const dirent* e = ::readdir(proc);
    if (!e) break;
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    const int fd = ::openat(::dirfd(proc), (pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    environment.clear();
    char buffer[16384];
    ssize_t n;
    while (environment.size() < (8u << 20) && ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) environment.append(buffer, size_t(n));
    ::close(fd);
    for (size_t at = environment.find(folder); at != std::string::npos && !used; at = environment.find(folder, at + 1)) {
      const size_t after = at + folder.size();
      used = at > 0 && environment[at - 1] == '=' &&
             (after == environment.size() || environment[after] == '/' || environment[after] == '\0');
    }
  }
  ::closedir(proc);
  return used;
}

// The folders named `stem` + process id + "-XXXXXX" in `tempFolder` that runs ended by a signal
// left: ours, named after a process that is gone. With `keepWhileGiven` one that a program still
// running was given (GivenToARunningProgram) stays until a later start.
void RemoveAbandonedFolders(const QString& tempFolder, const char* stem, bool keepWhileGiven = false) {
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
  for (const std::string& path : abandoned)
    if (!keepWhileGiven || !GivenToARunningProgram(path)) RemoveFolderTree(PathFromNative(path));
}

// A private folder `stem` + process id below `tempFolder`, removed at the program's end, after
// those of runs that are gone; empty when none can be made there.
QString MakeTemporaryFolder(const QString& tempFolder, const char* stem) {
  if (!IsExistingFolder(tempFolder)) return QString();
  RemoveAbandonedFolders(tempFolder, stem);
  return MakeFallbackFolder(tempFolder + QLatin1String(stem) + QString::number(::getpid()));
}

// The folders of the run that the libraries and the programs it starts were given in place of
// the user's (a temporary home, the replacements): removed at the program's end, but for one a
// program it started still uses, which a later start removes once that program is gone.
std::vector<std::string>& GivenFolders() {
  static std::vector<std::string> folders;
  return folders;
}

void RemoveGivenFolders() {
  for (const std::string& folder : GivenFolders())
    if (!GivenToARunningProgram(folder)) RemoveFolderTree(PathFromNative(folder));
  GivenFolders().clear();
}

QString MakeGivenFolder(const QString& tempFolder, const char* stem) {
  if (!IsExistingFolder(tempFolder)) return QString();
  const QString folder = MakeRunFolder(tempFolder + QLatin1String(stem) + QString::number(::getpid()));
  if (folder.isEmpty()) return QString();
  if (GivenFolders().empty()) std::atexit(RemoveGivenFolders);
  GivenFolders().push_back(NativePath(NoSlash(folder)));
  return folder;
}

// Where the replacements are made, first to last: the user's lasting private folder of the
// temporary folder, whose name only this user can make, so that nobody can make a replacement's
// name again after its removal while a program given it still runs; the temporary folder itself;
// /tmp. `make`: the first is made when it is missing.
QStringList ReplacementParents(bool make) {
  const QString own = OwnPrivateFolder(SystemTempFolder() + SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon")) +
                                           u'-' + QString::number(::geteuid()) + u'/',
                                       make);
  QStringList parents;
  for (const QString& parent : {own, SystemTempFolder(), QStringLiteral("/tmp/")})
    if (!parent.isEmpty() && !parents.contains(parent)) parents << parent;
  return parents;
}

// The temporary homes and replacements that runs ended by a signal left, once the programs they
// were given to are gone.
void RemoveStaleGivenFolders() {
  for (const QString& parent : ReplacementParents(false)) RemoveAbandonedFolders(parent, ReplacementStem, true);
  for (const QString& parent : {SystemTempFolder(), QStringLiteral("/tmp/")}) RemoveAbandonedFolders(parent, HomeStem, true);
}
}  // namespace

QString PrepareHomeFolder() {
  ExportHomeFolder();
  // The base-directory rules ignore a relative path; the toolkit would make it in the current
  // folder.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && !IsLocalPath(PathFromNative(runtime, std::strlen(runtime)))) ::unsetenv("XDG_RUNTIME_DIR");
  RemoveStaleGivenFolders();
  const QString home = HomeFolder();
  if (!IsRootFolder(home) && IsExistingFolder(home)) return QString();
  QString temporary = MakeGivenFolder(SystemTempFolder(), HomeStem);
  if (temporary.isEmpty()) temporary = MakeGivenFolder(QStringLiteral("/tmp/"), HomeStem);
  if (temporary.isEmpty()) return QString();
  ::setenv("HOME", NativePath(NoSlash(temporary)).c_str(), 1);
  for (const BaseFolderVariable& base : BaseFolderVariables) {
    const char* set = std::getenv(base.variable);
    const QString named = set ? PathFromNative(set, std::strlen(set)) : QString();
    if (IsLocalPath(named) && IsExistingFolder(named)) continue;
    ::setenv(base.variable, (NativePath(temporary) + base.belowHome).c_str(), 1);
  }
  return temporary;
}

namespace {
// A private folder of the run for the replacements (ReplacementParents); empty when none can be
// made.
QString MakeReplacementFolder() {
  for (const QString& parent : ReplacementParents(true)) {
    const QString folder = MakeGivenFolder(parent, ReplacementStem);
    if (!folder.isEmpty()) return folder;
  }
  return QString();
}

// What the start refused, for the window: "VARIABLE: FOLDER: reason", with the level on the way
// that failed where it is not the folder itself.
QStringList refusedFolders;

void NoteRefused(const char* variable, const QString& folder, const QString& level, const QString& reason,
                 const QString& remedy, const QString& alternative) {
  QString line = QLatin1String(variable) + QStringLiteral(": ") + DisplayPath(NoSlash(folder)) + QStringLiteral(": ");
  if (!level.isEmpty() && NoSlash(level) != NoSlash(folder)) line += QStringLiteral("on its way, ") + DisplayPath(NoSlash(level)) + QStringLiteral(": ");
  refusedFolders << line + WithAlternative(reason, remedy, alternative);
}

// The folder a missing one's nearest level lets others make first: made now, level by level and
// private (SaveFolder::OpenOwn), and judged again. The judgement of what is there afterwards.
ReadFolderJudgement MakeBeforeOthers(const QString& folder, const ReadFolderJudgement& missing) {
  SaveFolder made(folder);
  const bool opened = made.OpenOwn(missing.nearest);
  ReadFolderJudgement again = JudgeReadFolder(folder);
  if (!opened && again.outcome != ReadFolderJudgement::Refused) {
    // Not made (a read-only or full file system): others may still make it.
    again.outcome = ReadFolderJudgement::Refused;
    again.level = made.FailedLevel().isEmpty() ? NoSlash(folder) : made.FailedLevel();
    again.reason = QStringLiteral("it is not there, and it could not be made before others make it: ") + made.FailureReason();
    again.remedy.clear();
  }
  return again;
}

// The replacement named `name` in the run's folder of replacements (made at the first need);
// empty when no folder can be had.
QString Replacement(QString* replacements, const char* name) {
  if (replacements->isEmpty()) *replacements = MakeReplacementFolder();
  if (replacements->isEmpty()) return QString();
  // Named even where it could not be made (a full disk): what cannot be made there holds
  // nothing, and nothing goes to the refused folder.
  const QString replacement = *replacements + QLatin1String(name);
  ::mkdir(NativePath(replacement).c_str(), 0700);
  return replacement;
}

// The entries of the folder list `variable` (XDG_DATA_DIRS, XDG_CONFIG_DIRS) that pass: an entry
// others may change, or that is missing where others could make it, is left out (and noted); a
// relative or empty one, which the base-directory rules ignore, too. Without any left, `defaults`.
void FilterFolderList(const char* variable, const char* defaults) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return;
  const std::string all = value;
  std::string kept;
  bool changed = false;
  for (size_t from = 0; from <= all.size();) {
    size_t to = all.find(':', from);
    if (to == std::string::npos) to = all.size();
    const std::string entry = all.substr(from, to - from);
    from = to + 1;
    const QString folder = PathFromNative(entry);
    bool pass = IsLocalPath(folder);
    if (pass) {
      const ReadFolderJudgement j = JudgeListedFolder(folder);
      const QString alternative = QStringLiteral("leave it out of ") + QLatin1String(variable);
      if (j.outcome == ReadFolderJudgement::Refused) {
        pass = false;
        NoteRefused(variable, folder, j.level, j.reason, j.remedy, alternative);
      } else if (j.outcome == ReadFolderJudgement::Missing && j.nearestShared) {
        pass = false;
        NoteRefused(variable, folder, QString(),
                    QStringLiteral("it is not there, and other users can make it in ") + DisplayPath(j.nearest), QString(),
                    alternative);
      }
    }
    if (!pass) {
      changed = true;
      continue;
    }
    if (!kept.empty()) kept += ':';
    kept += entry;
  }
  if (changed) ::setenv(variable, kept.empty() ? defaults : kept.c_str(), 1);
}
}  // namespace

void ReplaceRefusedFolders() {
  refusedFolders.clear();
  QString replacements;
  // HOME first: the base folders that are unset lie in it.
  bool homeReplaced = false;
  const QString home = HomeFolder();
  const ReadFolderJudgement homeJudged = JudgeReadFolder(home);
  if (homeJudged.outcome == ReadFolderJudgement::Refused) {
    const QString replacement = Replacement(&replacements, "home");
    // Without any (no temporary folder at all) the start fails on its folders before it reads
    // anything there.
    if (replacement.isEmpty()) return;
    NoteRefused("HOME", home, homeJudged.level, homeJudged.reason, homeJudged.remedy,
                QStringLiteral("name a folder of your own with HOME"));
    ReplaceUsersFolder("HOME", replacement);
    homeReplaced = true;
  }
  for (const BaseFolderVariable& base : BaseFolderVariables) {
    const char* set = std::getenv(base.variable);
    const bool named = set && IsLocalPath(PathFromNative(set, std::strlen(set)));
    const QString folder = UsersBaseFolder(base.folder);
    ReadFolderJudgement j = JudgeReadFolder(folder);
    if (j.outcome == ReadFolderJudgement::Missing && j.nearestShared) j = MakeBeforeOthers(folder, j);
    if (j.outcome != ReadFolderJudgement::Refused) {
      // A folder that passes (or is missing below folders only the user and root may change, to
      // be made where it is needed) stays the libraries' too, also where the home they see is a
      // replacement.
      if (homeReplaced && !named) ::setenv(base.variable, NativePath(NoSlash(folder)).c_str(), 1);
      continue;
    }
    const QString replacement = Replacement(&replacements, base.replacement);
    if (replacement.isEmpty()) return;
    // One refused for the home's sake, the home's line says.
    if (!(homeReplaced && !named && NoSlash(j.level) == NoSlash(homeJudged.level)))
      NoteRefused(base.variable, folder, j.level, j.reason, j.remedy,
                  QStringLiteral("name a folder of your own with ") + QLatin1String(base.variable));
    ReplaceUsersFolder(base.variable, replacement);
  }
  FilterFolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  FilterFolderList("XDG_CONFIG_DIRS", "/etc/xdg");
}

QStringList RefusedStartFolders() { return refusedFolders; }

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
  // The user's, also where the libraries were given a replacement home.
  DesktopDir = UsersDirectory("DESKTOP");
  DocumentsDir = UsersDirectory("DOCUMENTS");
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
