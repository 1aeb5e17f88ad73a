// Steps of a save:
//  1. Walk the target's name component by component from "/" through descriptors (WalkPath):
//     each component opened from its parent's descriptor with O_PATH | O_NOFOLLOW, a link judged
//     by fstat of that descriptor (the user's own or root's) and read by readlinkat(fd, "").
//  2. Keep the target's folder open as the walk reached it; look at the target through it:
//     missing, or a regular file the user could truncate and replace.
//  3. Make the temporary file in that folder: unnamed where possible, else under a short name
//     created exclusively. Owner, group and mode are set before the first byte is written.
//  4. Writes go straight to the descriptor and are checked.
//  5. Commit: fsync, then give the unnamed file a name (the target's own when it is free, else a
//     temporary one that is renamed over the target), or rename the named temporary file; then
//     sync the folder. A commit that must not replace (a copy that keeps existing files) only
//     ever takes a free name: link, or rename with RENAME_NOREPLACE.
// The object owns the folder descriptor, the file descriptor and the temporary name; Commit and
// Cancel release all three. Invariant: at every moment the target's name holds either the old
// file whole or the new file whole, and after Cancel no temporary file remains.
//
// In a SaveFolder, steps 1 and 2 shrink to a look at the name through the folder's descriptor,
// which the SaveFolder reached by the same walk and owns (the SavedFile only borrows it). A link
// at the name is walked on from the folder's descriptor, so no link is ever followed but by the
// rule. A folder opened below another (OpenBelow) is walked from that one's descriptor. Everything
// from the checks of an existing target on is the same code. The commit syncs the file's data as
// ever but leaves the folder to SaveFolder::Sync(), which syncs it (and the parents of the levels
// Open made) once for all the files committed since.
// A SaveBatch runs step 5 for many files at once: first the data of all (one syncfs of each
// file system, which since Linux 5.8 reports every failed write-back there since the descriptor
// it is given was opened: that of the batch's file opened first; on a failure, or an older
// kernel, each file is fsynced alone), then the names one by one, then each folder once (one
// syncfs for several folders of a file system). Nothing is named before its data is synced.
// Why that keeps the promise: the data is synced before the name exists, so a crash can lose a
// name that was not yet synced, never leave a name on an empty or partial file; and a caller that
// must not lose a file (a move removing its source) syncs the folder before it goes on.
#include "common/file_save.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "common/file_read.h"
#include "common/file_utils.h"
#include "common/ownership.h"
#include "common/paths.h"

namespace {

constexpr int MaxLinksFollowed = 40;  // as the kernel's ELOOP limit
constexpr size_t MaxNameBytes = 255;

dev_t DeviceOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_dev : dev_t(0);
}

QString Reason(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

QString Shown(const std::string& native) { return DisplayPath(PathFromNative(native)); }

// The one rule for a symbolic link on the way to anything the program writes: followed only when
// it is the writing user's own or root's. Anyone else's may have been planted where that user can
// write (a shared folder, a group's project folder, a folder open to all without the sticky bit)
// to lead the write elsewhere; where it lies does not matter.
bool MayFollowLink(const struct stat& link) { return link.st_uid == ::geteuid() || link.st_uid == 0; }

QString ForeignLink(const std::string& native) {
  return Shown(native) + QStringLiteral(" is a link of another user; it is not followed: name the folder it leads to instead");
}

std::string ParentOf(const std::string& resolved) {
  const size_t slash = resolved.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : resolved.substr(0, slash);
}

std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// A hidden name for the temporary file: as long as the target's name (so that a name the file
// system takes is never too long for it), but at least 8 bytes.
std::string TemporaryName(const std::string& name) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const size_t length = std::min(MaxNameBytes, std::max<size_t>(8, name.size()));
  std::string temp = ".";
  while (temp.size() < length) temp += alphabet[random() % (sizeof alphabet - 1)];
  return temp;
}

// Why the existing entry `old` (looked at without following it) named `name` in the open folder
// `dirFd` must not be replaced by a save; empty when it may.
QString ReplaceRefusal(int dirFd, const std::string& name, const struct stat& old, bool replaceWriteProtected,
                       const QString& shown) {
  if (!S_ISREG(old.st_mode)) return shown + QStringLiteral(" is not a regular file");
  struct stat dir {};
  if (::fstat(dirFd, &dir) != 0) return QStringLiteral("cannot create ") + shown + QStringLiteral(": ") + Reason(errno);
  // What the user could not truncate is not replaced either: a write-protected file, an
  // immutable one, another user's file.
  if (::faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS) != 0) {
    const int e = errno;
    // Write-protected by its owner, who may replace it: the rename does, without a write.
    if (!(replaceWriteProtected && e == EACCES && old.st_uid == ::geteuid()))
      return QStringLiteral("cannot write ") + shown + QStringLiteral(": ") + Reason(e);
  }
  // In a sticky folder only the file's or the folder's owner may replace it.
  if ((dir.st_mode & S_ISVTX) && ::geteuid() != 0 && old.st_uid != ::geteuid() && dir.st_uid != ::geteuid())
    return QStringLiteral("cannot replace ") + shown + QStringLiteral(", another user's file in a shared folder");
  return QString();
}

}  // namespace

std::string DescriptorPath(int fd) {
  if (fd < 0) return std::string();
  char path[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
  if (n <= 0 || size_t(n) >= sizeof path || path[0] != '/') return std::string();
  return std::string(path, size_t(n));
}

// Where a walk of a path by the rule ended: the folder reached, open, and (for a file) the last
// name in it; or the level where it stopped, and why.
struct SaveWalk {
  int fd = -1;                     // O_PATH descriptor of `folder`
  std::string folder;              // resolved, "/" for the root
  std::string name;                // a file's name in it; empty when the path named a folder
  std::vector<std::string> made;   // folders a level was made in, deepest first
  std::string failedAt;            // the level the walk stopped at
  int error = 0;                   // and the system's reason; 0 when the rule refused
  QString reason;                  // why, without the path
  QString remedy;                  // what the user can do about a level the rule refused, if anything
  bool refused = false;            // a rule refused (a link of another user, a level others may change)
  SaveWalk() = default;
  SaveWalk(const SaveWalk&) = delete;
  SaveWalk& operator=(const SaveWalk&) = delete;
  ~SaveWalk() {
    if (fd >= 0) ::close(fd);
  }
  int Take() {
    const int taken = fd;
    fd = -1;
    return taken;
  }
};

namespace {

struct WalkRule {
  bool toFolder = false;     // every component is a folder, the last one included
  bool followLast = true;    // a link at a file's own name is followed (else it is the name)
  bool makeMissing = false;  // missing folders are made
  mode_t madeMode = 0777;    // with this mode (before the umask)
  bool judge = false;        // every folder reached must pass OthersMayChange
  // With `judge`: the folder the walk ends at is one the program only makes private folders in
  // (a temporary folder), so it is judged as a level on the way.
  bool lastOnTheWay = false;
};

// Walks `rest` from the open folder `fd` (taken over), whose resolved path is `at` ("" for the
// root). Each component is opened from its parent's descriptor without following it
// (O_PATH | O_NOFOLLOW), and a link is judged by the status of what was opened and read through
// that same descriptor: what is followed is what was judged, whatever another user swaps in at
// the name meanwhile. `whole` is the path as named, for the message of a loop.
bool WalkPath(int fd, std::string at, std::deque<std::string> rest, const WalkRule& rule, const std::string& whole,
              SaveWalk* out, QString* why) {
  auto stop = [&](const std::string& level, int errorNumber, const QString& text) {
    if (fd >= 0) ::close(fd);
    out->failedAt = level;
    out->error = errorNumber;
    if (out->reason.isEmpty()) out->reason = errorNumber ? Reason(errorNumber) : text;
    if (why) *why = text;
    return false;
  };
  auto cannot = [&](const char* what, const std::string& level, int errorNumber) {
    return stop(level, errorNumber, QString::fromLatin1(what) + Shown(level) + QStringLiteral(": ") + Reason(errorNumber));
  };
  auto refuse = [&](const std::string& level, const QString& reason, const QString& text, const QString& remedy = QString()) {
    out->reason = reason;
    out->remedy = remedy;
    out->refused = true;
    return stop(level, 0, text);
  };
  // A folder others may change is no level of a folder of the program's own. `parent`: the
  // folder it was reached from (null for "/"), when it is a level on the way to the last one.
  auto othersMayChange = [&](int folder, const std::string& level, const struct stat* parent, bool onTheWay) {
    if (!rule.judge) return false;
    struct stat st {};
    if (::fstat(folder, &st) != 0) {
      cannot("cannot reach ", level, errno);
      return true;
    }
    QString remedy;
    const QString shown = Shown(level);
    const QString reason = onTheWay ? OthersMayChangeOnTheWay(folder, st, parent, shown, &remedy)
                                    : OthersMayChange(folder, st, shown, &remedy);
    if (reason.isEmpty()) return false;
    refuse(level, reason, shown + QStringLiteral(": ") + reason, remedy);
    return true;
  };
  auto onTheWay = [&] { return !rest.empty() || !rule.toFolder || rule.lastOnTheWay; };
  auto reached = [&](std::string name) {
    out->fd = fd;
    out->folder = at.empty() ? std::string("/") : at;
    out->name = std::move(name);
    return true;
  };
  if (fd < 0) return cannot("cannot open ", at.empty() ? std::string("/") : at, errno);
  if (at.empty() && othersMayChange(fd, "/", nullptr, onTheWay())) return false;
  int links = 0;
  while (!rest.empty()) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (up < 0) return cannot("cannot reach ", at + "/..", errno);
      ::close(fd);
      fd = up;
      at = at.empty() || ParentOf(at) == "/" ? std::string() : ParentOf(at);
      continue;
    }
    const std::string candidate = at + "/" + part;
    const bool fileName = rest.empty() && !rule.toFolder;
    // A level on the way is opened as a folder first, which also mounts an automount point there
    // (O_PATH alone would stop on it); anything else, a link among them, is opened as itself.
    auto openPart = [&] {
      if (!fileName) {
        const int folder = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder >= 0 || (errno != ENOTDIR && errno != ELOOP)) return folder;
      }
      return ::openat(fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    };
    int next = openPart();
    if (next < 0 && errno == ENOENT) {
      if (fileName) return reached(part);
      if (rule.makeMissing) {
        if (::mkdirat(fd, part.c_str(), rule.madeMode) == 0) out->made.insert(out->made.begin(), at.empty() ? std::string("/") : at);
        else if (errno != EEXIST) return cannot("cannot create ", candidate, errno);
        next = openPart();
      }
    }
    if (next < 0) return cannot("cannot reach ", candidate, errno);
    struct stat st {};
    if (::fstat(next, &st) != 0) {
      const int e = errno;
      ::close(next);
      return cannot("cannot reach ", candidate, e);
    }
    if (S_ISLNK(st.st_mode) && !(fileName && !rule.followLast)) {
      if (!MayFollowLink(st)) {
        ::close(next);
        return refuse(candidate, QStringLiteral("it is a link of ") + OtherOwner(st.st_uid), ForeignLink(candidate));
      }
      if (++links > MaxLinksFollowed) {
        ::close(next);
        return cannot("cannot reach ", whole, ELOOP);
      }
      std::string target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
      const ssize_t n = ::readlinkat(next, "", target.data(), target.size());
      ::close(next);
      if (n <= 0 || size_t(n) >= target.size())
        return stop(candidate, n < 0 ? errno : 0, QStringLiteral("cannot read the link ") + Shown(candidate));
      target.resize(size_t(n));
      const std::deque<std::string> more = Components(target);
      rest.insert(rest.begin(), more.begin(), more.end());
      if (target[0] == '/') {
        ::close(fd);
        fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        at.clear();
        if (fd < 0) return cannot("cannot open ", "/", errno);
        if (othersMayChange(fd, "/", nullptr, onTheWay())) return false;
      }
      continue;
    }
    if (fileName) {
      ::close(next);
      return reached(part);
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(next);
      // Where a folder was to be made, the name is taken, as mkdir says.
      return cannot("cannot reach ", candidate, rule.makeMissing ? EEXIST : ENOTDIR);
    }
    struct stat parent {};
    const int parentError = !rule.judge || ::fstat(fd, &parent) == 0 ? 0 : errno;
    ::close(fd);
    fd = next;
    at = candidate;
    if (parentError) return cannot("cannot reach ", at, parentError);
    if (othersMayChange(fd, at, &parent, onTheWay())) return false;
  }
  return reached(std::string());
}

// The same from the top: `path` made absolute (relative to the current folder), walked from "/".
// A name that ends in "/" names a folder, never a file to write.
bool WalkFromTop(const std::string& path, WalkRule rule, SaveWalk* out, QString* why) {
  std::string start = path;
  if (start.empty() || start[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) {
      if (why) *why = QStringLiteral("cannot find the current folder: ") + Reason(errno);
      return false;
    }
    start = std::string(cwd) + "/" + start;
  }
  if (start.size() > 1 && start.back() == '/') rule.toFolder = true;
  return WalkPath(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), std::string(), Components(start), rule, path, out, why);
}

}  // namespace

SaveFolder::SaveFolder(const QString& folder) : path_(folder) {}

SaveFolder::~SaveFolder() {
  Sync();
  if (fd_ >= 0) ::close(fd_);
}

void SaveFolder::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_ = false;
  inMemory_ = false;
  syncable_ = false;
  madeIn_.clear();
  error_.clear();
  failedLevel_.clear();
  reason_.clear();
  remedy_.clear();
  errorNumber_ = 0;
  refused_ = false;
}

bool SaveFolder::Take(SaveWalk& walk, bool walked, const QString& why) {
  madeIn_ = walk.made;
  if (!walked) {
    error_ = why;
    failedLevel_ = PathFromNative(walk.failedAt);
    errorNumber_ = walk.error;
    reason_ = walk.reason;
    remedy_ = walk.remedy;
    refused_ = walk.refused;
    return false;
  }
  resolved_ = walk.folder;
  // Read access where the user has it, so that the folder can be synced; the same folder (no
  // name is looked up again).
  fd_ = ::openat(walk.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  syncable_ = fd_ >= 0;
  if (fd_ < 0) fd_ = walk.Take();
  struct statfs fs {};
  inMemory_ = syncable_ && ::fstatfs(fd_, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
  device_ = DeviceOf(fd_);
  return true;
}

bool SaveFolder::Open(bool makeMissing) {
  Reset();
  const std::string native = NativePath(path_);
  if (native.empty()) {
    error_ = QStringLiteral("no folder name");
    return false;
  }
  SaveWalk walk;
  QString why;
  const bool walked = WalkFromTop(
      native, {.toFolder = true, .followLast = true, .makeMissing = makeMissing, .madeMode = madeMode_}, &walk, &why);
  return Take(walk, walked, why);
}

bool SaveFolder::OpenOwn(const QString& makeBelow, Own use) {
  Reset();
  const std::string native = NativePath(path_);
  if (native.empty() || native[0] != '/') {
    error_ = reason_ = QStringLiteral("no absolute folder name");
    failedLevel_ = path_;
    return false;
  }
  const WalkRule rule{.toFolder = true,
                      .followLast = true,
                      .makeMissing = false,
                      .madeMode = 0700,
                      .judge = true,
                      .lastOnTheWay = use == Own::HoldsPrivateFolders};
  SaveWalk walk;
  QString why;
  std::string base = NativePath(makeBelow);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Nothing is made on the way to `makeBelow`: only below it.
  if (!base.empty() && native.size() > base.size() && native.compare(0, base.size(), base) == 0 &&
      (native[base.size()] == '/' || base == "/")) {
    SaveWalk first;
    WalkRule toBase = rule;
    toBase.lastOnTheWay = true;  // the folder is below it
    if (!WalkFromTop(base, toBase, &first, &why)) return Take(first, false, why);
    WalkRule making = rule;
    making.makeMissing = true;
    const std::string top = first.folder == "/" ? std::string() : first.folder;
    const bool walked = WalkPath(first.Take(), top, Components(native.substr(base.size())), making, native, &walk, &why);
    return Take(walk, walked, why);
  }
  const bool walked = WalkFromTop(native, rule, &walk, &why);
  return Take(walk, walked, why);
}

QString SaveFolder::RealPath() const {
  if (fd_ < 0) return QString();
  std::string real = DescriptorPath(fd_);
  if (real.empty()) real = resolved_;
  return WithSlash(PathFromNative(real));
}

bool SaveFolder::OpenBelow(const SaveFolder& base, const QString& relative, bool makeMissing) {
  Reset();
  if (base.fd_ < 0) {
    error_ = base.Error().isEmpty() ? QStringLiteral("cannot open ") + DisplayPath(base.Path()) : base.Error();
    return false;
  }
  const std::string top = base.resolved_ == "/" ? std::string() : base.resolved_;
  const std::deque<std::string> levels = Components(NativePath(relative));
  for (const std::string& level : levels)
    if (level == "..") {
      error_ = QStringLiteral("cannot reach ") + Shown(top + "/" + level) + QStringLiteral(": ") + Reason(EINVAL);
      return false;
    }
  SaveWalk walk;
  QString why;
  const bool walked = WalkPath(::fcntl(base.fd_, F_DUPFD_CLOEXEC, 0), top, levels,
                               {.toFolder = true, .followLast = true, .makeMissing = makeMissing, .madeMode = madeMode_},
                               NativePath(WithSlash(base.Path()) + relative), &walk, &why);
  return Take(walk, walked, why);
}

bool SaveFolder::Sync() {
  if (fd_ < 0) return true;
  if (pending_ && syncable_ && ::fsync(fd_) != 0) {
    error_ = QStringLiteral("cannot write ") + Shown(resolved_) + QStringLiteral(": ") + Reason(errno);
    return false;
  }
  pending_ = false;
  while (!madeIn_.empty()) {
    // A parent we may not read cannot be synced by us: the level stays as the system keeps it.
    const int parent = ::open(madeIn_.front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
      const int synced = ::fsync(parent);
      const int e = errno;
      ::close(parent);
      if (synced != 0) {
        error_ = QStringLiteral("cannot write ") + Shown(madeIn_.front()) + QStringLiteral(": ") + Reason(e);
        return false;
      }
    }
    madeIn_.erase(madeIn_.begin());
  }
  return true;
}

bool SaveFolder::SyncAfterFileSystem(dev_t synced) {
  pending_ = false;
  while (!madeIn_.empty()) {
    const int parent = ::open(madeIn_.front().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent >= 0) {
      struct stat st {};
      const bool covered = ::fstat(parent, &st) == 0 && st.st_dev == synced;
      const int result = covered ? 0 : ::fsync(parent);
      const int e = errno;
      ::close(parent);
      if (result != 0) {
        error_ = QStringLiteral("cannot write ") + Shown(madeIn_.front()) + QStringLiteral(": ") + Reason(e);
        return false;
      }
    }
    madeIn_.erase(madeIn_.begin());
  }
  return true;
}

bool SaveFolder::PlaceLink(const QString& name, const std::string& linkText, bool replaceExisting,
                           const struct timespec* times, QString* why, const struct stat* ownerOf) {
  const std::string own = NativePath(name);
  const std::string whole = (resolved_ == "/" ? std::string() : resolved_) + "/" + own;
  auto fail = [&](const QString& what, int errorNumber) {
    *why = what;
    if (errorNumber) *why += QStringLiteral(": ") + Reason(errorNumber);
    return false;
  };
  if (fd_ < 0) return fail(error_.isEmpty() ? QStringLiteral("cannot create ") + Shown(whole) : error_, 0);
  if (own.empty() || own == "." || own == ".." || own.find('/') != std::string::npos || linkText.empty())
    return fail(QStringLiteral("cannot create ") + Shown(whole), EINVAL);
  std::string temp;
  for (int attempt = 0; attempt < 100 && temp.empty(); ++attempt) {
    temp = TemporaryName(own);
    if (::symlinkat(linkText.c_str(), fd_, temp.c_str()) == 0) break;
    const int e = errno;
    temp.clear();
    if (e != EEXIST) return fail(QStringLiteral("cannot create ") + Shown(whole), e);
  }
  if (temp.empty()) return fail(QStringLiteral("cannot create ") + Shown(whole), EEXIST);
  // Owner and times go on the link itself, before its name shows it; an owner the user may not
  // give leaves the link his own, a group he is not in the link's group his.
  if (ownerOf && ::fchownat(fd_, temp.c_str(), ownerOf->st_uid, ownerOf->st_gid, AT_SYMLINK_NOFOLLOW) != 0)
    ::fchownat(fd_, temp.c_str(), uid_t(-1), ownerOf->st_gid, AT_SYMLINK_NOFOLLOW);
  if (times) ::utimensat(fd_, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
  int rc = replaceExisting ? ::renameat(fd_, temp.c_str(), fd_, own.c_str())
                           : ::renameat2(fd_, temp.c_str(), fd_, own.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && !replaceExisting && (errno == EINVAL || errno == ENOSYS)) {
    // A file system that cannot refuse in one step: a hard link never replaces.
    rc = ::linkat(fd_, temp.c_str(), fd_, own.c_str(), 0);
    if (rc == 0) ::unlinkat(fd_, temp.c_str(), 0);
  }
  if (rc != 0) {
    const int e = errno;
    ::unlinkat(fd_, temp.c_str(), 0);
    return e == EEXIST ? fail(Shown(whole) + QStringLiteral(" exists already"), 0)
                       : fail(QStringLiteral("cannot create ") + Shown(whole), e);
  }
  pending_ = true;
  return true;
}

OwnFile::OwnFile(OwnFile&& other) noexcept
    : outcome(other.outcome), fd(std::exchange(other.fd, -1)), status(other.status), level(std::move(other.level)),
      reason(std::move(other.reason)), remedy(std::move(other.remedy)), error(other.error) {}

OwnFile::~OwnFile() {
  if (fd >= 0) ::close(fd);
}

OwnFile OpenOwnFile(const SaveFolder& folder, const QString& name) {
  OwnFile out;
  const std::string top = folder.resolved_ == "/" ? std::string() : folder.resolved_;
  const std::string own = NativePath(name);
  auto fail = [&](OwnFile::Outcome outcome, const std::string& level, const QString& reason, int error = 0) {
    if (out.fd >= 0) ::close(out.fd);
    out.fd = -1;
    out.outcome = outcome;
    out.level = PathFromNative(level);
    out.reason = reason;
    out.error = error;
    return std::move(out);
  };
  auto failWith = [&](int error, const std::string& level) {
    return fail(error == ENOENT ? OwnFile::Missing : OwnFile::Failed, level, Reason(error), error);
  };
  if (folder.fd_ < 0) {
    out.remedy = folder.Remedy();
    return fail(folder.ErrorNumber() == ENOENT ? OwnFile::Missing : folder.Refused() ? OwnFile::Refused : OwnFile::Failed,
                NativePath(folder.FailedLevel().isEmpty() ? folder.Path() : folder.FailedLevel()), folder.FailureReason(),
                folder.ErrorNumber());
  }
  const std::string whole = top + "/" + own;
  if (own.empty() || own == "." || own == ".." || own.find('/') != std::string::npos) return failWith(EINVAL, whole);
  // A link at the name is followed by the rule, every folder it leads through judged.
  SaveWalk walk;
  QString why;
  if (!WalkPath(::fcntl(folder.fd_, F_DUPFD_CLOEXEC, 0), top, {own}, {.followLast = true, .judge = true}, whole, &walk,
                &why)) {
    out.remedy = walk.remedy;
    return fail(walk.error == ENOENT ? OwnFile::Missing : walk.refused ? OwnFile::Refused : OwnFile::Failed, walk.failedAt,
                walk.reason, walk.error);
  }
  const std::string reached = (walk.folder == "/" ? std::string() : walk.folder) + "/" + walk.name;
  // Looked at before it is opened: a FIFO would wait for a writer, a device could act.
  struct stat st {};
  if (::fstatat(walk.fd, walk.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failWith(errno, reached);
  if (!S_ISREG(st.st_mode)) return fail(OwnFile::Failed, reached, NotRegularFileReason(st.st_mode));
  // Opened without following and looked at again: a file swapped in meanwhile is judged, not
  // the one looked at before.
  out.fd = ::openat(walk.fd, walk.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (out.fd < 0) return failWith(errno, reached);
  if (::fstat(out.fd, &out.status) != 0) return failWith(errno, reached);
  if (!S_ISREG(out.status.st_mode)) return fail(OwnFile::Failed, reached, NotRegularFileReason(out.status.st_mode));
  const QString reason = OthersMayChange(out.fd, out.status, Shown(reached), &out.remedy);
  if (!reason.isEmpty()) return fail(OwnFile::Refused, reached, reason);
  out.outcome = OwnFile::Opened;
  return out;
}

bool SaveFolder::MayRenameOver(const QString& name, bool* exists, struct stat* leadsTo, QString* why) const {
  const std::string own = NativePath(name);
  const std::string whole = (resolved_ == "/" ? std::string() : resolved_) + "/" + own;
  struct stat entry {};
  *exists = fd_ >= 0 && ::fstatat(fd_, own.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  if (!*exists) return true;
  *leadsTo = entry;
  if (S_ISLNK(entry.st_mode)) {
    if (!MayFollowLink(entry)) {
      *why = ForeignLink(whole);
      return false;
    }
    // What an own link leads to, by the rule (a link of another user further on is not
    // followed: then only the link itself is known).
    SaveWalk walk;
    if (WalkPath(::fcntl(fd_, F_DUPFD_CLOEXEC, 0), resolved_ == "/" ? std::string() : resolved_, {own}, {},
                            whole, &walk, nullptr)) {
      struct stat followed {};
      if (::fstatat(walk.fd, walk.name.c_str(), &followed, AT_SYMLINK_NOFOLLOW) == 0) *leadsTo = followed;
    }
    return true;
  }
  if (entry.st_uid == ::geteuid()) return true;
  *why = ReplaceRefusal(fd_, own, entry, false, Shown(whole));
  return why->isEmpty();
}

bool SaveFolder::Gone() const {
  struct stat st {};
  return fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

SavedFile::SavedFile(const QString& path, LastLink lastLink) : path_(path), lastLink_(lastLink) {}

SavedFile::SavedFile(SaveFolder& folder, const QString& name, LastLink lastLink)
    : path_(WithSlash(folder.Path()) + name), folder_(&folder), nameInFolder_(name), lastLink_(lastLink) {}

SavedFile::~SavedFile() { Cancel(); }

bool SavedFile::Fail(const QString& what, int errorNumber) {
  failed_ = true;
  error_ = what;
  if (errorNumber) error_ += QStringLiteral(": ") + Reason(errorNumber);
  return false;
}

// The whole road: the target's folder reached by the rule from the top, opened.
bool SavedFile::OpenFolderOfPath(const std::string& native, struct stat* old, bool* exists) {
  if (native.empty()) return Fail(QStringLiteral("no file name"), 0);
  SaveWalk walk;
  QString why;
  const bool walked = WalkFromTop(native, {.followLast = lastLink_ == LastLink::WriteThrough}, &walk, &why);
  return TakeWalk(walk, walked, why, old, exists);
}

// The end of a walk: the folder it reached kept open, the target's name looked at in it.
bool SavedFile::TakeWalk(SaveWalk& walk, bool walked, const QString& why, struct stat* old, bool* exists) {
  if (!walked) {
    failed_ = true;
    error_ = why;
    return false;
  }
  if (walk.name.empty()) return Fail(DisplayPath(path_) + QStringLiteral(" is not a regular file"), 0);
  target_ = (walk.folder == "/" ? std::string() : walk.folder) + "/" + walk.name;
  name_ = walk.name;
  ownDir_ = true;
  // The folder the walk reached, opened for reading (to sync it) where the user may.
  dirFd_ = ::openat(walk.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  dirSyncable_ = dirFd_ >= 0;
  if (dirFd_ < 0) dirFd_ = walk.Take();
  *exists = ::fstatat(dirFd_, name_.c_str(), old, AT_SYMLINK_NOFOLLOW) == 0;
  return true;
}

// In a SaveFolder: the name looked at through the folder's descriptor.
bool SavedFile::OpenInFolder(struct stat* old, bool* exists) {
  if (!folder_->IsOpen()) {
    failed_ = true;
    error_ = folder_->Error().isEmpty() ? QStringLiteral("cannot create ") + DisplayPath(path_) : folder_->Error();
    return false;
  }
  const std::string& folder = folder_->resolved_;
  name_ = NativePath(nameInFolder_);
  const std::string whole = (folder == "/" ? std::string() : folder) + "/" + name_;
  // Only a plain name is looked up here; anything else takes the whole road from the folder.
  if (name_.empty() || name_ == "." || name_ == ".." || name_.find('/') != std::string::npos)
    return OpenFolderOfPath(whole, old, exists);
  *exists = ::fstatat(folder_->fd_, name_.c_str(), old, AT_SYMLINK_NOFOLLOW) == 0;
  // A link to write through is followed by the rule from the folder's descriptor.
  if (*exists && S_ISLNK(old->st_mode) && lastLink_ == LastLink::WriteThrough) {
    SaveWalk walk;
    QString why;
    const bool walked = WalkPath(::fcntl(folder_->fd_, F_DUPFD_CLOEXEC, 0), folder == "/" ? std::string() : folder,
                                 {name_}, {}, whole, &walk, &why);
    return TakeWalk(walk, walked, why, old, exists);
  }
  target_ = whole;
  ownDir_ = false;
  dirFd_ = folder_->fd_;
  dirSyncable_ = folder_->syncable_;
  return true;
}

namespace {
// The mode a private save gives the file it replaces, `name` in the folder `dirFd` with the
// status `old` (ModeWithoutAcl); 0600 where that file cannot be looked at as it was.
mode_t PrivateModeOf(int dirFd, const std::string& name, const struct stat& old) {
  if (!S_ISREG(old.st_mode)) return 0600;
  // Opened for reading where it may be, so that its ACL is read without /proc.
  int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = ::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0600;
  struct stat now {};
  const bool same = ::fstat(fd, &now) == 0 && now.st_dev == old.st_dev && now.st_ino == old.st_ino;
  const mode_t mode = same ? ModeWithoutAcl(fd, now) : 0600;
  ::close(fd);
  return mode;
}
}  // namespace

bool SavedFile::Open() {
  Cancel();
  failed_ = false;
  error_.clear();
  size_ = 0;
  exists_ = false;
  refusedExisting_ = false;
  const QString shown = DisplayPath(path_);
  struct stat old {};
  bool exists = false;
  if (!(folder_ ? OpenInFolder(&old, &exists) : OpenFolderOfPath(NativePath(path_), &old, &exists))) return false;
  // A link that is to be replaced has nothing to hand on to the new file.
  if (exists && S_ISLNK(old.st_mode) && lastLink_ == LastLink::Replace) exists = false;
  if (exists) {
    const QString refusal = ReplaceRefusal(dirFd_, name_, old, replaceWriteProtected_, shown);
    if (!refusal.isEmpty()) {
      refusedExisting_ = S_ISREG(old.st_mode) && old.st_size > 0;
      return Fail(refusal, 0);
    }
  }

  // The unnamed file first; file systems without it (and old kernels) take a named one. Giving
  // it a name later goes through /proc (or needs root): without either it could not be kept.
  static const bool canLinkUnnamed = ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
  const mode_t createMode = exists || private_ ? 0600 : 0666;
  fd_ = canLinkUnnamed ? ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode) : -1;
  int createError = errno;
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temp_ = TemporaryName(name_);
    fd_ = ::openat(dirFd_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
    createError = errno;
    if (fd_ < 0) temp_.clear();
    if (fd_ < 0 && createError != EEXIST) break;
  }
  if (fd_ < 0) return Fail(QStringLiteral("cannot create ") + shown, createError);
  static std::atomic<unsigned long long> openings{0};
  opened_ = ++openings;
  exists_ = exists;
  if (exists) existing_ = old;

  // A default ACL of the folder gave the new file an access ACL, whose entries the mode's group
  // bits (its mask) let in: gone, the mode alone says who may write. Removed before the mode is
  // set, since a chmod of a file with an ACL sets its mask: a replaced 0664 file's mode would let
  // those entries write until the removal.
  if (private_ && ::fremovexattr(fd_, "system.posix_acl_access") != 0 && errno != ENODATA && errno != EOPNOTSUPP) {
    const int e = errno;
    Cancel();
    return Fail(QStringLiteral("cannot keep ") + shown + QStringLiteral(" to yourself"), e);
  }
  if (exists) {
    // Owner, group and mode of the old file, before any byte is written, so that a private
    // file's content is never open to others. Root gives the file back to its owner; a user
    // keeps the group where a member. Some file systems keep none of this: the save goes on.
    mode_t mode = old.st_mode & 07777;
    // A private file loses the old file's ACL too: its group bits were the mask, which would give
    // the owning group what the named entries had.
    if (private_) mode = PrivateModeOf(dirFd_, name_, old);
    struct stat now {};
    if (::fstat(fd_, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
      if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
        const bool groupKept = ::fchown(fd_, uid_t(-1), old.st_gid) == 0 || now.st_gid == old.st_gid;
        if (now.st_uid != old.st_uid) mode &= ~mode_t(S_ISUID);
        // A group the file cannot keep gets no more than everybody.
        if (!groupKept) mode = (mode & ~mode_t(S_ISGID | 070)) | ((mode & 07) << 3);
      }
    }
    ::fchmod(fd_, mode);
  }
  return true;
}

bool SavedFile::Write(const char* data, qint64 length) {
  if (fd_ < 0 || failed_) return false;
  while (length > 0) {
    const ssize_t n = ::write(fd_, data, size_t(length > (1 << 30) ? (1 << 30) : length));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(QStringLiteral("cannot write ") + DisplayPath(path_), n < 0 ? errno : ENOSPC);
    data += n;
    length -= n;
    size_ += n;
  }
  return true;
}

bool SavedFile::WriteFromFile(int sourceFd, qint64 length, qint64* copied, const struct stat* sourceStatus) {
  qint64 done = 0;
  auto finish = [&](bool ok) {
    if (copied) *copied = done;
    return ok;
  };
  if (fd_ < 0 || failed_) return finish(false);
  bool inKernel = true;
  std::string buffer;
  // The holes of a sparse source stay holes: only its data is copied, the copy's offset jumps
  // over the rest (`at` follows the source). A file system that cannot tell holes from data
  // shows all of it as data.
  // A file with a block for every byte has none to look for.
  struct stat source {};
  const bool known = sourceStatus || ::fstat(sourceFd, &source) == 0;
  if (sourceStatus) source = *sourceStatus;
  bool holes = known && qint64(source.st_blocks) * 512 < qint64(source.st_size);
  off_t at = holes ? ::lseek(sourceFd, 0, SEEK_CUR) : 0;
  holes = holes && at >= 0;
  while (length < 0 || done < length) {
    qint64 want = std::min<qint64>(length < 0 ? (qint64(1) << 30) : length - done, qint64(1) << 30);
    if (holes) {
      const off_t data = ::lseek(sourceFd, at, SEEK_DATA);
      if (data < 0 && errno != ENXIO) {
        holes = false;  // no such look here: every byte is copied
        ::lseek(sourceFd, at, SEEK_SET);
        continue;
      }
      // No data after `at`: a hole up to the end, or the end itself.
      const off_t end = data >= 0 ? data : ::lseek(sourceFd, 0, SEEK_END);
      if (end < 0) return finish(Fail(QStringLiteral("cannot read the source of ") + DisplayPath(path_), errno));
      if (end > at) {
        const qint64 hole = std::min<qint64>(end - at, want);
        // The copy grows over the hole without a block of its own.
        if (::ftruncate(fd_, off_t(size_ + hole)) != 0 || ::lseek(fd_, off_t(size_ + hole), SEEK_SET) < 0)
          return finish(Fail(QStringLiteral("cannot write ") + DisplayPath(path_), errno));
        size_ += hole;
        at += off_t(hole);
        done += hole;
        ::lseek(sourceFd, at, SEEK_SET);
        continue;
      }
      if (data < 0) break;  // at the end
      // Data from `at` on, up to the next hole (the end counts as one).
      const off_t next = ::lseek(sourceFd, at, SEEK_HOLE);
      if (next > at) want = std::min<qint64>(want, next - at);
      ::lseek(sourceFd, at, SEEK_SET);
    }
    ssize_t n = -1;
    if (inKernel) {
      n = ::copy_file_range(sourceFd, nullptr, fd_, nullptr, size_t(want), 0);
      // Not between these two files (another file system, an old kernel, a special file):
      // the same bytes through a buffer.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
        inKernel = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Which side failed decides the message: a full disk is the target's, EIO either's.
        const int e = errno;
        if (e == ENOSPC || e == EDQUOT || e == EFBIG) return finish(Fail(QStringLiteral("cannot write ") + DisplayPath(path_), e));
        return finish(Fail(QStringLiteral("cannot read the source of ") + DisplayPath(path_), e));
      }
      if (n == 0) break;
      size_ += n;
    } else {
      if (buffer.empty()) buffer.resize(1 << 20);
      const ssize_t r = ::read(sourceFd, buffer.data(), size_t(std::min<qint64>(want, qint64(buffer.size()))));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return finish(Fail(QStringLiteral("cannot read the source of ") + DisplayPath(path_), errno));
      if (r == 0) break;
      if (!Write(buffer.data(), r)) return finish(false);
      n = r;
    }
    done += n;
    at += off_t(n);
  }
  return finish(true);
}

bool SavedFile::SetMode(unsigned mode) {
  if (fd_ < 0 || failed_) return false;
  return ::fchmod(fd_, mode_t(mode & 07777)) == 0;
}

bool SavedFile::SetOwner(uid_t owner, gid_t group) {
  if (fd_ < 0 || failed_) return false;
  struct stat now {};
  if (::fstat(fd_, &now) != 0) return false;
  if (now.st_uid == owner && now.st_gid == group) return true;
  if (::fchown(fd_, owner, group) == 0) return true;
  // Not both: the group alone where the user is one of it.
  if (now.st_gid != group) ::fchown(fd_, uid_t(-1), group);
  return false;
}

bool SavedFile::SetModificationTime(const struct timespec& time) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, time};
  return SetTimes(times);
}

bool SavedFile::SetTimes(const struct timespec times[2]) {
  if (fd_ < 0 || failed_) return false;
  return ::futimens(fd_, times) == 0;
}

bool SavedFile::WriteAt(qint64 position, const char* data, qint64 length) {
  if (fd_ < 0 || failed_) return false;
  if (position < 0 || position + length > size_) return Fail(QStringLiteral("cannot write ") + DisplayPath(path_), EINVAL);
  while (length > 0) {
    const ssize_t n = ::pwrite(fd_, data, size_t(length), off_t(position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(QStringLiteral("cannot write ") + DisplayPath(path_), n < 0 ? errno : ENOSPC);
    data += n;
    length -= n;
    position += n;
  }
  return true;
}

// Gives the unnamed file the target's name: straight when the name is free, else (when it may
// replace) under a temporary name that is then renamed over the target.
bool SavedFile::LinkInPlace(bool replaceExisting) {
  // The descriptor itself where the process may name a file by it (the right to find any file,
  // as root has): no lookup of a /proc path for every file. Where it may not, /proc is taken
  // from then on.
  static std::atomic<bool> byDescriptor{true};
  auto link = [&](const std::string& name) {
    if (byDescriptor.load(std::memory_order_relaxed)) {
      if (::linkat(fd_, "", dirFd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT) return errno;
      byDescriptor.store(false, std::memory_order_relaxed);
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
    if (::linkat(AT_FDCWD, self, dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc: the descriptor itself once more (it may have been refused for a moment).
    if (errno == ENOENT && ::linkat(fd_, "", dirFd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return errno;
  };
  int e = link(name_);
  if (e == 0) return true;
  if (e == EEXIST && !replaceExisting) return Fail(DisplayPath(path_) + QStringLiteral(" exists already"), 0);
  if (e != EEXIST) return Fail(QStringLiteral("cannot write ") + DisplayPath(path_), e);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TemporaryName(name_);
    e = link(temp_);
    if (e == 0) break;
    temp_.clear();
    if (e != EEXIST) return Fail(QStringLiteral("cannot write ") + DisplayPath(path_), e);
  }
  if (temp_.empty()) return Fail(QStringLiteral("cannot write ") + DisplayPath(path_), EEXIST);
  if (::renameat(dirFd_, temp_.c_str(), dirFd_, name_.c_str()) != 0) {
    const int renameError = errno;
    ::unlinkat(dirFd_, temp_.c_str(), 0);
    temp_.clear();
    return Fail(QStringLiteral("cannot replace ") + DisplayPath(path_), renameError);
  }
  temp_.clear();
  return true;
}

bool SavedFile::ReadyToCommit() {
  if (fd_ < 0) return failed_ ? false : Fail(QStringLiteral("cannot write ") + DisplayPath(path_), 0);
  if (failed_) {
    Cancel();
    return false;
  }
  return true;
}

dev_t SavedFile::Device() const { return !ownDir_ && folder_ ? folder_->device_ : DeviceOf(fd_); }

// A file system in memory has no disk and reports a full one at the write itself.
bool SavedFile::NeedsDataSync() const { return !(folder_ && folder_->inMemory_); }

// The data must be on the disk before the name points at it, or a crash could leave an empty
// file; a delayed write that fails (a full disk) is reported here.
bool SavedFile::SyncData() {
  if (NeedsDataSync() && ::fsync(fd_) != 0) {
    const int e = errno;
    Cancel();
    return Fail(QStringLiteral("cannot write ") + DisplayPath(path_), e);
  }
  return true;
}

namespace {
std::mutex watchLock;
CommitWatch* activeWatch = nullptr;  // under watchLock
std::atomic<bool> watching{false};    // whether there is one, looked at without the lock
}  // namespace

CommitWatch::CommitWatch(const QString& path, void (*before)(), void (*after)(bool placed))
    : path_(path), before_(before), after_(after) {
  std::lock_guard<std::mutex> hold(watchLock);
  activeWatch = this;
  watching.store(true);
}

CommitWatch::~CommitWatch() {
  std::lock_guard<std::mutex> hold(watchLock);
  if (activeWatch == this) {
    activeWatch = nullptr;
    watching.store(false);
  }
}

CommitWatch* CommitWatch::For(const QString& path) {
  if (!watching.load()) return nullptr;
  std::lock_guard<std::mutex> hold(watchLock);
  return activeWatch && activeWatch->path_ == path ? activeWatch : nullptr;
}

bool SavedFile::PutInPlace(bool replaceExisting) {
  CommitWatch* const watch = CommitWatch::For(path_);
  if (watch && watch->before_) watch->before_();
  bool ok;
  if (temp_.empty()) {
    ok = LinkInPlace(replaceExisting);
  } else if (!replaceExisting) {
    // A name taken meanwhile is kept; where the file system cannot say so in one step, a hard
    // link (which never replaces) stands in.
    int rc = ::renameat2(dirFd_, temp_.c_str(), dirFd_, name_.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      rc = ::linkat(dirFd_, temp_.c_str(), dirFd_, name_.c_str(), 0);
      if (rc == 0) ::unlinkat(dirFd_, temp_.c_str(), 0);
    }
    if (rc != 0)
      ok = errno == EEXIST ? Fail(DisplayPath(path_) + QStringLiteral(" exists already"), 0)
                           : Fail(QStringLiteral("cannot write ") + DisplayPath(path_), errno);
    else {
      temp_.clear();
      ok = true;
    }
  } else if (::renameat(dirFd_, temp_.c_str(), dirFd_, name_.c_str()) != 0) {
    ok = Fail(QStringLiteral("cannot replace ") + DisplayPath(path_), errno);
  } else {
    temp_.clear();
    ok = true;
  }
  const bool placed = ok;
  if (watch && placed) watch->placed_.store(true);
  const int closed = ::close(fd_);
  const int closeError = errno;
  fd_ = -1;
  if (ok && closed != 0) ok = Fail(QStringLiteral("cannot write ") + DisplayPath(path_), closeError);
  // The new name must survive a crash as well: here, or for a SaveFolder's files at its Sync.
  if (ok && dirSyncable_) {
    if (ownDir_) ::fsync(dirFd_);
    else folder_->pending_ = true;
  }
  Cancel();
  // Told once nothing of a failed commit is left (a named temporary file is gone by now).
  if (watch && watch->after_) watch->after_(placed);
  return ok;
}

bool SavedFile::Commit(bool replaceExisting) {
  return ReadyToCommit() && SyncData() && PutInPlace(replaceExisting);
}

void SavedFile::Cancel() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty() && dirFd_ >= 0) ::unlinkat(dirFd_, temp_.c_str(), 0);
  temp_.clear();
  if (dirFd_ >= 0 && ownDir_) ::close(dirFd_);
  dirFd_ = -1;
}

bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* why, SavedFile::LastLink lastLink) {
  SavedFile file(path, lastLink);
  const bool ok = file.Open() && file.Write(bytes) && file.Commit();
  if (!ok && why) *why = file.Error();
  return ok;
}

bool SaveFileCopy(const QString& path, const QString& source, QString* why) {
  auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  const int in = ::open(NativePath(source).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return fail(QStringLiteral("cannot read ") + DisplayPath(source) + QStringLiteral(": ") +
                          QString::fromLocal8Bit(std::strerror(errno)));
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return fail(DisplayPath(source) + QStringLiteral(" is not a regular file"));
  }
  SavedFile file(path);
  bool ok = file.Open();
  static constexpr qint64 ChunkBytes = 1 << 20;
  QByteArray chunk(ChunkBytes, Qt::Uninitialized);
  while (ok) {
    const ssize_t n = ::read(in, chunk.data(), size_t(ChunkBytes));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const QString reason = QString::fromLocal8Bit(std::strerror(errno));
      ::close(in);
      return fail(QStringLiteral("cannot read ") + DisplayPath(source) + QStringLiteral(": ") + reason);
    }
    if (n == 0) break;
    ok = file.Write(chunk.constData(), n);
  }
  ::close(in);
  if (ok) ok = file.Commit();
  if (!ok) return fail(file.Error());
  return true;
}

namespace {

// Whether syncfs() tells of every failed write-back on its file system since the descriptor it is
// given was opened (Linux 5.8 on); before, it said nothing of them and each file is synced alone.
bool FileSystemSyncReportsFailures() {
  static const bool reports = [] {
    struct utsname name {};
    int major = 0, minor = 0;
    return ::uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &major, &minor) == 2 &&
           (major > 5 || (major == 5 && minor >= 8));
  }();
  return reports;
}

}  // namespace

SaveBatch::SaveBatch() {
  // Every file waits with its descriptor open: a quarter of what the process may hold at most.
  struct rlimit limit {};
  const rlim_t open = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  mostFiles_ = size_t(std::clamp<rlim_t>(open / 4, 16, 4096));
}

SaveBatch::~SaveBatch() {
  if (committer_.joinable()) committer_.join();
}

void SaveBatch::Add(std::unique_ptr<SavedFile> file, bool replaceExisting) {
  // One that failed gives back what it took of the disk at once: it only waits to be reported.
  if (!file->Ready()) file->Cancel();
  else bytes_ += file->Size();
  files_.push_back({std::move(file), replaceExisting});
}

bool SaveBatch::Full() const { return files_.size() >= mostFiles_ || bytes_ >= (qint64(256) << 20); }

std::vector<SaveBatch::Result> SaveBatch::Commit() {
  if (committer_.joinable()) committer_.join();
  std::vector<Pending> files;
  files.swap(files_);
  bytes_ = 0;
  return CommitFiles(files);
}

void SaveBatch::Start() {
  if (committer_.joinable()) committer_.join();
  committing_.clear();
  committing_.swap(files_);
  bytes_ = 0;
  results_.clear();
  done_.store(false, std::memory_order_relaxed);
  if (committing_.empty()) {
    done_.store(true, std::memory_order_release);
    return;
  }
  try {
    committer_ = std::thread([this] {
      results_ = CommitFiles(committing_);
      done_.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    // No thread to be had: the same commit, here and now.
    results_ = CommitFiles(committing_);
    done_.store(true, std::memory_order_release);
  }
}

std::vector<SaveBatch::Result> SaveBatch::Finish() {
  if (committer_.joinable()) committer_.join();
  committing_.clear();
  std::vector<Result> results;
  results.swap(results_);
  return results;
}

std::vector<SaveBatch::Result> SaveBatch::CommitFiles(std::vector<Pending>& files) {
  const size_t n = files.size();
  std::vector<Result> results(n);
  std::vector<bool> live(n, false);

  // 1. The data of every file on the disk: one sync of each file system, through the descriptor of
  // its file that was opened first (so that a failed write-back of any of them since is reported).
  std::map<dev_t, std::vector<size_t>> byDevice;
  for (size_t i = 0; i < n; ++i) {
    SavedFile& f = *files[i].file;
    live[i] = f.ReadyToCommit();
    if (live[i] && f.NeedsDataSync()) byDevice[f.Device()].push_back(i);
  }
  for (const auto& [device, members] : byDevice) {
    size_t first = members.front();
    for (size_t i : members)
      if (files[i].file->opened_ < files[first].file->opened_) first = i;
    const bool whole = members.size() > 1 && FileSystemSyncReportsFailures() && ::syncfs(files[first].file->fd_) == 0;
    if (whole) continue;
    // One file, an old kernel, or a failure somewhere: each file answers for itself.
    for (size_t i : members) {
      SavedFile& f = *files[i].file;
      live[i] = ::fsync(f.fd_) == 0;
      if (!live[i]) {
        const int e = errno;
        f.Cancel();
        f.Fail(QStringLiteral("cannot write ") + DisplayPath(f.path_), e);
      }
    }
  }

  // 2. Each named; 3. their folders synced once.
  std::vector<SaveFolder*> folderOf(n, nullptr);
  std::map<dev_t, std::set<SaveFolder*>> folders;
  for (size_t i = 0; i < n; ++i) {
    if (!live[i]) continue;
    SavedFile& f = *files[i].file;
    if (!f.ownDir_) folderOf[i] = f.folder_;
    live[i] = f.PutInPlace(files[i].replaceExisting);
    if (live[i] && folderOf[i] && folderOf[i]->pending_) folders[folderOf[i]->device_].insert(folderOf[i]);
  }
  std::set<SaveFolder*> unsynced;
  for (const auto& [device, group] : folders) {
    const bool whole = group.size() > 1 && ::syncfs((*group.begin())->fd_) == 0;
    for (SaveFolder* folder : group)
      if (!(whole ? folder->SyncAfterFileSystem(device) : folder->Sync())) unsynced.insert(folder);
  }

  for (size_t i = 0; i < n; ++i) {
    SavedFile& f = *files[i].file;
    if (live[i] && folderOf[i] && unsynced.count(folderOf[i])) {
      live[i] = false;
      f.error_ = folderOf[i]->Error();
    }
    results[i] = {bool(live[i]), live[i] ? QString() : f.Error()};
  }
  return results;
}
