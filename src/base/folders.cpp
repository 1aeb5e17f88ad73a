#include "base/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/state.h"
#include "base/text_table.h"
#include "common/failure_line.h"
#include "common/file_save.h"
#include "common/ownership.h"
#include "common/paths.h"
#include "common/run_folders.h"
#include "common/user_folders.h"
#include "platform/program_home.h"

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

// The name of the program's own folders ("tabulon").
QString OwnName() { return SubfolderName(Text::Temp_Subdir, QStringLiteral("tabulon")); }

// The user's lasting private folder in a temporary folder, "tabulon-<uid>/": the work folder
// without a runtime folder, the lasting work folder without a cache folder, and where the run's
// stand-ins go.
QString UsersFolderIn(const QString& temporary) {
  return WithSlash(temporary) + OwnName() + u'-' + QString::number(::geteuid()) + u'/';
}

// The folders a run makes for itself, each held while it lives (common/run_folders.h) and named
// for what it holds: the work folder where the usual one is refused, the cache folder where the
// usual one is refused or has no room, and the stand-in that holds the run's own home and the
// replacements of refused base folders.
enum class RunFolder { Work, Cache, StandIn };

QString KindOf(RunFolder what) {
  switch (what) {
    case RunFolder::Work: return QStringLiteral("tabulon-work");
    case RunFolder::Cache: return QStringLiteral("tabulon-cache");
    case RunFolder::StandIn: break;
  }
  return QLatin1String(StandInKind);
}

// A folder of the run of that kind in `parent`; empty when none can be made there.
QString MakeFolderOfRun(RunFolder what, const QString& parent, KeepFolder keep = {}) {
  if (parent.isEmpty() || !IsExistingFolder(parent)) return QString();
  return MakeHeldFolder(parent, KindOf(what), std::move(keep));
}

// Those of that kind in `parent` that no run holds any more (a crashed run's, or one a signal
// ended).
void RemoveLeftFolders(RunFolder what, const QString& parent) { RemoveUnheldFolders(parent, KindOf(what)); }
}  // namespace

QString PrepareWorkDir(const QString& tempFolder) {
  lastFailure.clear();
  const QString sub = OwnName();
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
  const QString dir = PrivateFolderIn(temp, FileNamePart(UsersFolderIn(temp.RealPath())));
  if (!dir.isEmpty()) return dir;
  // The usual name is a file, a symlink, another user's folder or one that was open to others:
  // never use it; take one of the run's own.
  const QString fallback = MakeFolderOfRun(RunFolder::Work, temp.RealPath());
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
  RemoveLeftFolders(RunFolder::Cache, cache.RealPath());
  const QString dir = PrivateFolderIn(cache, OwnName());
  // One that is there from before on a home that has become read-only (or is full) holds nothing
  // new.
  if (!dir.isEmpty()) return CanMakeFolderIn(dir) ? dir : QString();
  return MakeFolderOfRun(RunFolder::Cache, cache.RealPath());
}

namespace {
// CacheDir is the run's own folder in the temporary folder, not one below the cache folder.
bool cacheIsTemporary = false;

// ---- The stand-ins

// Whether a process other than this one, of those this user may look at, was started with
// `folder` (real bytes, no "/" at its end) or a folder below it as the value of an environment
// variable: a program the run gave a stand-in to (the office, the editor, what xdg-open
// started) that still runs. Without /proc nothing can be told: no.
bool GivenToARunningProgram(const std::string& folder) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  const std::string self = std::to_string(::getpid());
  std::string environment;
  // Whether process `pid` has `folder` in its environment; `empty`: it may be looked at, runs a
  // program and showed no environment.
  auto uses = [&](const std::string& pid, bool* empty) {
    environment.clear();
    *empty = false;
    const int fd = ::openat(::dirfd(proc), (pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[16384];
    ssize_t n;
    while (environment.size() < (8u << 20) && ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
      if (n > 0) environment.append(buffer, size_t(n));
    ::close(fd);
    // Kernel threads and ended processes show none for good; they have no program either.
    char exe[8];
    *empty = environment.empty() && ::readlinkat(::dirfd(proc), (pid + "/exe").c_str(), exe, sizeof exe) > 0;
    for (size_t at = environment.find(folder); at != std::string::npos; at = environment.find(folder, at + 1)) {
      const size_t after = at + folder.size();
      if (at > 0 && environment[at - 1] == '=' &&
          (after == environment.size() || environment[after] == '/' || environment[after] == '\0'))
        return true;
    }
    return false;
  };
  // A program in the middle of an exec (a script that execs its program, as editors' launchers
  // do) shows no environment for a moment: those that showed none are read once more.
  std::vector<std::string> none;
  bool used = false;
  while (!used) {
    const dirent* e = ::readdir(proc);
    if (!e) break;
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    bool empty = false;
    used = uses(pid, &empty);
    if (empty) none.push_back(pid);
  }
  if (!used && !none.empty()) {
    ::usleep(50'000);
    bool empty = false;
    for (size_t i = 0; i < none.size() && !used; ++i) used = uses(none[i], &empty);
  }
  ::closedir(proc);
  return used;
}

// Whether the open folder `dir` (closed here) holds a regular file, below it or in it, outside
// its hidden top-level entries when `top`: the hidden ones are the programs' own (their settings,
// caches, trash), anything else is what a user saved from a program that had the folder as home.
bool HoldsUsersFiles(int dir, bool top, int depth = 0) {
  DIR* d = ::fdopendir(dir);
  if (!d) {
    ::close(dir);
    return false;
  }
  bool holds = false;
  while (const dirent* e = ::readdir(d)) {
    if (holds) break;
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || (top && name[0] == '.')) continue;
    struct stat st{};
    if (::fstatat(::dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) holds = true;
    else if (S_ISDIR(st.st_mode) && depth < 64) {
      const int sub = ::openat(::dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) holds = HoldsUsersFiles(sub, false, depth + 1);
    }
  }
  ::closedir(d);
  return holds;
}

// The home a stand-in holds (older builds made their temporary home the folder itself).
std::string StandInsHome(const std::string& standIn) {
  return FileNamePart(PathFromNative(standIn)).startsWith(QLatin1String("tabulon-home-")) ? standIn : standIn + "/home";
}

QStringList keptStandIns;

// Whether a stand-in stays: a program given it still runs, or its home holds what the user saved
// there (kept for good, and named by the window).
bool KeepStandIn(const std::string& standIn) {
  const std::string home = StandInsHome(standIn);
  const int dir = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0 && HoldsUsersFiles(dir, true)) {
    const QString kept = PathFromNative(home);
    if (!keptStandIns.contains(kept)) keptStandIns << kept;
    return true;
  }
  return GivenToARunningProgram(standIn);
}

// Older builds held no lock on theirs: while a process has the id in its name, it stays too.
bool KeepOlderStandIn(const std::string& standIn, const char* kind) {
  const long pid = RunFolderProcess(NativePath(FileNamePart(PathFromNative(standIn))).c_str(), kind);
  return pid <= 0 || pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH || KeepStandIn(standIn);
}

// A private folder of the user's where a stand-in may go: its name, and the way to open it (made
// where missing with `make`), which gives its real path with "/", or empty (errno says why).
struct StandInPlace {
  QString named;
  std::function<QString(bool make)> open;
};

// The places of stand-ins, first to last: "tabulon-<uid>/" in the temporary folder and in /tmp, the
// runtime folder's own "tabulon/" (only a runtime folder of the user's own with mode 0700),
// "tabulon-<uid>/" in /dev/shm. Only this user can make names in them, so nobody can make a
// stand-in's name again after its removal while a program given it still runs; and a run that
// finds one full (filled by another user, as /tmp can be) goes on to the next.
std::vector<StandInPlace> StandInPlaces() {
  std::vector<StandInPlace> places;
  auto add = [&places](const QString& named, std::function<QString(bool)> open) {
    for (const StandInPlace& place : places)
      if (place.named == named) return;
    places.push_back({named, std::move(open)});
  };
  for (const QString& temporary : {SystemTempFolder(), QStringLiteral("/tmp/"), QStringLiteral("/dev/shm/")}) {
    const QString named = UsersFolderIn(temporary);
    add(named, [named](bool make) { return OwnPrivateFolder(named, make); });
    // The runtime folder's comes before /dev/shm: it is the user's own.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (temporary != QLatin1String("/tmp/") || !IsLocalPath(runtime)) continue;
    add(WithSlash(runtime) + OwnName() + u'/', [runtime](bool make) {
      SaveFolder run(runtime);
      if (!run.OpenOwn()) return QString();
      if (IsOwnPrivateFolder(run)) return PrivateFolderIn(run, OwnName(), make);
      errno = EACCES;
      return QString();
    });
  }
  return places;
}

// The stand-ins that no run holds any more, but for those KeepStandIn keeps; and those of older
// builds ("tabulon-xdg-" in the user's folders, "tabulon-home-" in the temporary folder).
void RemoveLeftStandIns() {
  keptStandIns.clear();
  for (const StandInPlace& place : StandInPlaces())
    RemoveUnheldFolders(place.open(false), QLatin1String(StandInKind), KeepStandIn);
  for (const QString& temporary : {SystemTempFolder(), QStringLiteral("/tmp/")}) {
    RemoveUnheldFolders(UsersFolderIn(temporary), QStringLiteral("tabulon-xdg"),
                        [](const std::string& folder) { return KeepOlderStandIn(folder, "tabulon-xdg"); });
    RemoveUnheldFolders(temporary, QStringLiteral("tabulon-home"),
                        [](const std::string& folder) { return KeepOlderStandIn(folder, "tabulon-home"); });
  }
}

// Whether a folder of ours in `folder` has room: a file of a few pages can be written there. A
// full file system may still let a folder be made, and the libraries given it would then fail
// (a font cache that cannot be written is said on stderr).
bool HasRoom(const QString& folder) {
  std::string probe = NativePath(folder) + ".room-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  static const char page[16384] = {};
  const bool room = ::write(fd, page, sizeof page) == ssize_t(sizeof page);
  const int error = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  errno = room ? 0 : (error ? error : ENOSPC);
  return room;
}

// The run's stand-in, made at its first need in the first private place with room, and the
// folders in it by name ("home", "config", "cache", "data", "state").
class StandIn {
 public:
  // The folder `name` in the stand-in (made, mode 0700); empty when no private place of the run
  // has room for it (Failure says where and why).
  QString Folder(const char* name) {
    QStringList tried;
    if (!folder_.isEmpty() && Make(folder_, name)) return folder_ + QLatin1String(name);
    if (!folder_.isEmpty()) tried << DisplayPath(NoSlash(folder_)) + QStringLiteral(": ") + ErrorText(errno);
    for (const StandInPlace& place : StandInPlaces()) {
      errno = 0;
      const QString parent = place.open(true);
      if (parent.isEmpty()) {
        tried << DisplayPath(NoSlash(place.named)) + QStringLiteral(": ") + ErrorText(errno ? errno : EACCES);
        continue;
      }
      errno = 0;
      const QString made = MakeFolderOfRun(RunFolder::StandIn, parent, KeepStandIn);
      if (!made.isEmpty() && Make(made, name)) {
        folder_ = made;
        return folder_ + QLatin1String(name);
      }
      tried << DisplayPath(NoSlash(parent)) + QStringLiteral(": ") + ErrorText(errno ? errno : ENOSPC);
      if (!made.isEmpty()) RemoveHeldFolder(made);
    }
    failure_ = tried.join(QStringLiteral("; "));
    return QString();
  }
  const QString& Failure() const { return failure_; }

 private:
  static bool Make(const QString& standIn, const char* name) {
    const QString folder = standIn + QLatin1String(name);
    if (::mkdir(NativePath(folder).c_str(), 0700) != 0 && errno != EEXIST) return false;
    return HasRoom(WithSlash(folder));
  }
  QString folder_;
  QString failure_;
};

// The run's stand-in: one for the run, also where the start is asked again (tests).
StandIn& RunsStandIn() {
  static StandIn standIn;
  return standIn;
}
}  // namespace

namespace {
// What the start refused, for the window: "VARIABLE: FOLDER: reason", with the level on the way
// that failed where it is not the folder itself; the folder lists' entries, judged first, are
// said after the folders.
QStringList refusedFolders, refusedEntries;

void NoteRefused(const char* variable, const QString& folder, const QString& level, const QString& reason,
                 const QString& remedy, const QString& alternative, QStringList* into = &refusedFolders) {
  QString line = QLatin1String(variable) + QStringLiteral(": ") + DisplayPath(NoSlash(folder)) + QStringLiteral(": ");
  if (!level.isEmpty() && NoSlash(level) != NoSlash(folder)) line += QStringLiteral("on its way, ") + DisplayPath(NoSlash(level)) + QStringLiteral(": ");
  *into << line + WithAlternative(reason, remedy, alternative);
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

// A base folder or home as the libraries or programs may use it: refused, or missing where others
// could make it first and not to be made now.
ReadFolderJudgement JudgeUsersFolder(const QString& folder) {
  ReadFolderJudgement j = JudgeReadFolder(folder);
  if (j.outcome == ReadFolderJudgement::Missing && j.nearestShared) j = MakeBeforeOthers(folder, j);
  return j;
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
        NoteRefused(variable, folder, j.level, j.reason, j.remedy, alternative, &refusedEntries);
      } else if (j.outcome == ReadFolderJudgement::Missing && j.nearestShared) {
        pass = false;
        NoteRefused(variable, folder, QString(),
                    QStringLiteral("it is not there, and other users can make it in ") + DisplayPath(j.nearest), QString(),
                    alternative, &refusedEntries);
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

// The home the password database gives this user; empty without one.
QString AccountsHome() {
  const passwd* pw = ::getpwuid(::geteuid());
  const QString home = pw && pw->pw_dir ? PathFromNative(pw->pw_dir, std::strlen(pw->pw_dir)) : QString();
  return IsLocalPath(home) && !IsRootFolder(home) ? WithSlash(NoSlash(home)) : QString();
}

QString Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? PathFromNative(value, std::strlen(value)) : QString();
}

// A refused folder that no stand-in can replace: the start's failure, with why and the remedy.
bool CannotReplace(const char* variable, const QString& folder, const ReadFolderJudgement& j, const QString& where,
                   QString* failedFolder, QString* reason) {
  if (failedFolder) *failedFolder = NoSlash(j.level.isEmpty() ? folder : j.level);
  if (reason)
    *reason = QStringLiteral("it is refused as ") + QLatin1String(variable) +
              QStringLiteral(", and no private folder of this run can take its place (") + where + QStringLiteral("): ") +
              WithAlternative(j.reason, j.remedy, QStringLiteral("name a folder of your own with ") + QLatin1String(variable));
  return false;
}

// What the programs started for the user get where the libraries' home is the run's own: the
// account's home where it passes, with the base folders that were not named derived from it (a
// stand-in for one that is refused there). Nothing where it does not pass: they get the run's.
bool ProgramsHomeChanges(const bool named[], QStringList* changes, QString* failedFolder, QString* reason) {
  const QString home = AccountsHome();
  if (home.isEmpty() || JudgeReadFolder(home).outcome != ReadFolderJudgement::Accepted) return true;
  changes->clear();
  *changes << QStringLiteral("HOME=") + NoSlash(home);
  for (size_t i = 0; i < std::size(BaseFolderVariables); ++i) {
    const BaseFolderVariable& base = BaseFolderVariables[i];
    if (named[i]) continue;
    const QString folder = home + QLatin1String(base.belowHome);
    const ReadFolderJudgement j = JudgeUsersFolder(folder);
    if (j.outcome != ReadFolderJudgement::Refused) {
      *changes << QLatin1String(base.variable) + u'=';
      continue;
    }
    const QString standIn = RunsStandIn().Folder(base.replacement);
    if (standIn.isEmpty()) return CannotReplace(base.variable, folder, j, RunsStandIn().Failure(), failedFolder, reason);
    *changes << QLatin1String(base.variable) + u'=' + standIn;
  }
  return true;
}
}  // namespace

bool ReplaceRefusedFolders(QString* failedFolder, QString* reason) {
  refusedFolders.clear();
  refusedEntries.clear();
  SetProgramsHome({});
  ExportHomeFolder();
  // The base-directory rules ignore a relative path; the toolkit would make it in the current
  // folder.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && !IsLocalPath(PathFromNative(runtime, std::strlen(runtime)))) ::unsetenv("XDG_RUNTIME_DIR");
  RemoveLeftStandIns();
  // The lists first: whatever follows, no refused entry reaches a library or a program.
  FilterFolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  FilterFolderList("XDG_CONFIG_DIRS", "/etc/xdg");

  // Which base folders the user named; those the run's own home takes in are its own from then.
  bool named[std::size(BaseFolderVariables)] = {};
  for (size_t i = 0; i < std::size(BaseFolderVariables); ++i) named[i] = IsLocalPath(Variable(BaseFolderVariables[i].variable));

  // A home that is not there (or "/"): the run's own, with the base folders that are not there.
  // Without one, the home stays as it is.
  bool runsHome = false;
  if (IsRootFolder(HomeFolder()) || !IsExistingFolder(HomeFolder())) {
    const QString own = RunsStandIn().Folder("home");
    if (!own.isEmpty()) {
      ::setenv("HOME", NativePath(own).c_str(), 1);
      for (const BaseFolderVariable& base : BaseFolderVariables) {
        const QString set = Variable(base.variable);
        if (IsLocalPath(set) && IsExistingFolder(set)) continue;
        ::setenv(base.variable, (NativePath(own) + '/' + base.belowHome).c_str(), 1);
      }
      runsHome = true;
    }
  }

  // HOME first: the base folders that are unset lie in it.
  bool homeReplaced = false;
  const QString home = HomeFolder();
  ReadFolderJudgement homeJudged = JudgeReadFolder(home);
  // A missing home others could make first is no home to read.
  if (homeJudged.outcome == ReadFolderJudgement::Missing && homeJudged.nearestShared) {
    homeJudged.outcome = ReadFolderJudgement::Refused;
    homeJudged.reason = QStringLiteral("it is not there, and other users can make it in ") + DisplayPath(homeJudged.nearest);
  }
  if (homeJudged.outcome == ReadFolderJudgement::Refused) {
    const QString replacement = RunsStandIn().Folder("home");
    if (replacement.isEmpty()) return CannotReplace("HOME", home, homeJudged, RunsStandIn().Failure(), failedFolder, reason);
    NoteRefused("HOME", home, homeJudged.level, homeJudged.reason, homeJudged.remedy,
                QStringLiteral("name a folder of your own with HOME"));
    ReplaceUsersFolder("HOME", replacement);
    homeReplaced = true;
  }
  for (size_t i = 0; i < std::size(BaseFolderVariables); ++i) {
    const BaseFolderVariable& base = BaseFolderVariables[i];
    const bool namedNow = IsLocalPath(Variable(base.variable));
    const QString folder = UsersBaseFolder(base.folder);
    const ReadFolderJudgement j = JudgeUsersFolder(folder);
    if (j.outcome != ReadFolderJudgement::Refused) {
      // A folder that passes (or is missing below folders only the user and root may change, to
      // be made where it is needed) stays the libraries' too, also where the home they see is a
      // replacement.
      if (homeReplaced && !namedNow) ::setenv(base.variable, NativePath(NoSlash(folder)).c_str(), 1);
      continue;
    }
    const QString replacement = RunsStandIn().Folder(base.replacement);
    if (replacement.isEmpty()) return CannotReplace(base.variable, folder, j, RunsStandIn().Failure(), failedFolder, reason);
    // One refused for the home's sake, the home's line says.
    if (!(homeReplaced && !namedNow && NoSlash(j.level) == NoSlash(homeJudged.level)))
      NoteRefused(base.variable, folder, j.level, j.reason, j.remedy,
                  QStringLiteral("name a folder of your own with ") + QLatin1String(base.variable));
    ReplaceUsersFolder(base.variable, replacement);
  }

  // The programs started for the user keep what they save, and their profiles, beyond the run.
  if (runsHome || homeReplaced) {
    QStringList changes;
    if (!ProgramsHomeChanges(named, &changes, failedFolder, reason)) return false;
    SetProgramsHome(changes);
  }
  return true;
}

QStringList RefusedStartFolders() { return refusedFolders + refusedEntries; }

QStringList KeptStandIns() { return keptStandIns; }

bool SetupFolders(QString* failedFolder, QString* reason) {
  auto failed = [&](const QString& folder, const QString& why) {
    if (failedFolder) *failedFolder = folder;
    if (reason) *reason = why;
    return false;
  };
  const QString temp = SystemTempFolder();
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
  for (const QString& temporary : {temp, QStringLiteral("/tmp/")}) {
    RemoveLeftFolders(RunFolder::Work, temporary);
    RemoveLeftFolders(RunFolder::Cache, temporary);
  }
  WorkDir = PrepareWorkDir(temp);
  if (WorkDir.isEmpty()) return failed(NoSlash(UsersFolderIn(temp)), lastFailure);
  // The large work files never go to the runtime folder, which lives in memory and is small:
  // without a usable cache folder (a read-only home) they go to a folder of this run in the
  // temporary folder.
  CacheDir = PrepareCacheDir();
  cacheIsTemporary = CacheDir.isEmpty();
  if (CacheDir.isEmpty()) CacheDir = MakeFolderOfRun(RunFolder::Cache, temp);
  if (CacheDir.isEmpty() && temp != QLatin1String("/tmp/")) CacheDir = MakeFolderOfRun(RunFolder::Cache, QStringLiteral("/tmp/"));
  if (CacheDir.isEmpty()) return failed(temp + KindOf(RunFolder::Cache) + u'-' + QString::number(::getpid()), ErrorText(errno));
  return true;
}

namespace {
QString UsersTemporaryFolder() { return UsersFolderIn(SystemTempFolder()); }
// The private folder below the cache folder, as the system has it; empty when there is none (never
// made here).
QString UsualCacheFolder() { return OwnPrivateFolder(UsersCacheHome() + OwnName(), false); }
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
    const QString folder = MakeFolderOfRun(RunFolder::Cache, temp);
    if (folder.isEmpty()) continue;
    CacheDir = folder;
    cacheIsTemporary = true;
    return true;
  }
  return false;
}
