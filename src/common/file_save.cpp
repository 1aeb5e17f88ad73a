// Steps of a save:
//  1. Resolve the target's name component by component, following links by the
//     protected-symlinks rule (ResolveSaveTarget).
//  2. Open the target's folder; look at the target through it: missing, or a regular file the
//     user could truncate and replace.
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
// which the SaveFolder resolved by the same rule and owns (the SavedFile only borrows it). A link
// at the name goes the whole road from the resolved folder, so no link is ever followed but by
// the rule. A folder opened below another (OpenBelow, for a tree other users may write in) is
// reached level by level through descriptors, and there a link, on the way or at the name, is
// followed only when it is the user's own. Everything from the checks of an existing target on
// is the same code. The commit
// syncs the file's data as ever but leaves the folder to SaveFolder::Sync(), which syncs it
// (and the parents of the levels Open made) once for all the files committed since.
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
#include <set>
#include <random>
#include <system_error>
#include <thread>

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

// The kernel's rule for links in sticky, world-writable folders: such a link is followed only
// when it belongs to the user who follows it or to the folder's owner. Elsewhere every link is
// followed.
bool MayFollowLink(const struct stat& folder, const struct stat& link) {
  if (!(folder.st_mode & S_ISVTX) || (folder.st_mode & S_IWOTH) != S_IWOTH) return true;
  return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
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

}  // namespace

bool ResolveSaveTarget(const std::string& path, std::string* resolved, QString* why, bool followLast) {
  std::string start = path;
  if (start.empty() || start[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) {
      if (why) *why = QStringLiteral("cannot find the current folder: ") + Reason(errno);
      return false;
    }
    start = std::string(cwd) + "/" + start;
  }
  std::deque<std::string> rest = Components(start);
  // A name that ends in "/" names a folder, never a file to write.
  const bool namesFolder = start.size() > 1 && start.back() == '/';
  std::string done;  // resolved so far; "" is the root
  int links = 0;
  while (!rest.empty()) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      done = done.empty() ? done : ParentOf(done) == "/" ? std::string() : ParentOf(done);
      continue;
    }
    const std::string candidate = done + "/" + part;
    const bool last = rest.empty();
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      const int e = errno;
      if (last && e == ENOENT && !namesFolder) {
        *resolved = candidate;
        return true;
      }
      if (why) *why = QStringLiteral("cannot reach ") + Shown(candidate) + QStringLiteral(": ") + Reason(e);
      return false;
    }
    if (S_ISLNK(st.st_mode) && last && !followLast && !namesFolder) {
      *resolved = candidate;
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat folder {};
      if (::stat(done.empty() ? "/" : done.c_str(), &folder) != 0 || !MayFollowLink(folder, st)) {
        if (why)
          *why = Shown(candidate) + QStringLiteral(" is a link of another user in a shared folder; it is not followed");
        return false;
      }
      if (++links > MaxLinksFollowed) {
        if (why) *why = QStringLiteral("cannot reach ") + Shown(path) + QStringLiteral(": ") + Reason(ELOOP);
        return false;
      }
      std::string target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
      const ssize_t n = ::readlink(candidate.c_str(), target.data(), target.size());
      if (n <= 0 || size_t(n) >= target.size()) {
        if (why) *why = QStringLiteral("cannot read the link ") + Shown(candidate);
        return false;
      }
      target.resize(size_t(n));
      std::deque<std::string> more = Components(target);
      rest.insert(rest.begin(), more.begin(), more.end());
      if (target[0] == '/') done.clear();
      continue;
    }
    if (!last && !S_ISDIR(st.st_mode)) {
      if (why) *why = QStringLiteral("cannot reach ") + Shown(candidate) + QStringLiteral(": ") + Reason(ENOTDIR);
      return false;
    }
    done = candidate;
  }
  *resolved = done.empty() ? std::string("/") : done;
  return true;
}

SaveFolder::SaveFolder(const QString& folder) : path_(folder) {}

SaveFolder::~SaveFolder() {
  Sync();
  if (fd_ >= 0) ::close(fd_);
}

bool SaveFolder::Open(bool makeMissing) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_ = false;
  inMemory_ = false;
  ownLinksOnly_ = false;
  madeIn_.clear();
  error_.clear();
  std::string native = NativePath(path_);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) {
    error_ = QStringLiteral("no folder name");
    return false;
  }
  auto fail = [this](const QString& why) {
    error_ = why;
    return false;
  };
  QString why;
  struct stat st {};
  const bool resolved = ResolveSaveTarget(native, &resolved_, &why);
  const bool whole = resolved && ::lstat(resolved_.c_str(), &st) == 0;
  if (!whole && !makeMissing)
    return fail(resolved ? QStringLiteral("cannot reach ") + Shown(resolved_) + QStringLiteral(": ") + Reason(errno) : why);
  if (!whole) {
    // Level by level from the top: each resolved by the rule, the missing ones made.
    for (size_t slash = native.find('/', 1);; slash = native.find('/', slash + 1)) {
      const std::string level = native.substr(0, slash);
      if (!ResolveSaveTarget(level, &resolved_, &why)) return fail(why);
      if (::lstat(resolved_.c_str(), &st) != 0) {
        if (errno != ENOENT || (::mkdir(resolved_.c_str(), 0777) != 0 && errno != EEXIST) || ::lstat(resolved_.c_str(), &st) != 0)
          return fail(QStringLiteral("cannot create ") + Shown(resolved_) + QStringLiteral(": ") + Reason(errno));
        madeIn_.insert(madeIn_.begin(), ParentOf(resolved_));
      }
      if (!S_ISDIR(st.st_mode)) return fail(QStringLiteral("cannot reach ") + Shown(resolved_) + QStringLiteral(": ") + Reason(ENOTDIR));
      if (slash == std::string::npos) break;
    }
  }
  if (!S_ISDIR(st.st_mode)) return fail(QStringLiteral("cannot reach ") + Shown(resolved_) + QStringLiteral(": ") + Reason(ENOTDIR));
  // The resolved folder itself is no link: one swapped in meanwhile is not followed.
  fd_ = ::open(resolved_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  syncable_ = fd_ >= 0;
  struct statfs fs {};
  inMemory_ = syncable_ && ::fstatfs(fd_, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
  if (fd_ < 0) fd_ = ::open(resolved_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) return fail(QStringLiteral("cannot open ") + Shown(resolved_) + QStringLiteral(": ") + Reason(errno));
  device_ = DeviceOf(fd_);
  return true;
}

bool SaveFolder::OpenBelow(const SaveFolder& base, const QString& relative, bool makeMissing) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pending_ = false;
  inMemory_ = false;
  syncable_ = false;
  ownLinksOnly_ = true;
  madeIn_.clear();
  error_.clear();
  int fd = -1;
  auto fail = [&](const QString& why) {
    if (fd >= 0) ::close(fd);
    error_ = why;
    return false;
  };
  if (base.fd_ < 0) return fail(base.Error().isEmpty() ? QStringLiteral("cannot open ") + DisplayPath(base.Path()) : base.Error());
  fd = ::fcntl(base.fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(QStringLiteral("cannot open ") + Shown(base.resolved_) + QStringLiteral(": ") + Reason(errno));
  std::string resolved = base.resolved_;
  bool syncable = base.syncable_;
  for (const std::string& level : Components(NativePath(relative))) {
    if (level == ".") continue;
    const std::string here = (resolved == "/" ? std::string() : resolved) + "/" + level;
    if (level == "..") return fail(QStringLiteral("cannot reach ") + Shown(here) + QStringLiteral(": ") + Reason(EINVAL));
    // Never through a link: a level is a real folder, or a link of the user's own (below).
    auto openLevel = [&](bool* readable) {
      *readable = true;
      int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0 && errno == EACCES) {
        *readable = false;
        next = ::openat(fd, level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      return next;
    };
    bool readable = true;
    int next = openLevel(&readable);
    if (next < 0 && errno == ENOENT && makeMissing) {
      if (::mkdirat(fd, level.c_str(), 0777) == 0) madeIn_.insert(madeIn_.begin(), resolved);
      else if (errno != EEXIST) return fail(QStringLiteral("cannot create ") + Shown(here) + QStringLiteral(": ") + Reason(errno));
      next = openLevel(&readable);
    }
    std::string reached = here;
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      const int e = errno;
      struct stat link {};
      if (::fstatat(fd, level.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
        return fail(QStringLiteral("cannot reach ") + Shown(here) + QStringLiteral(": ") + Reason(e == ELOOP ? ENOTDIR : e));
      if (link.st_uid != ::geteuid())
        return fail(Shown(here) + QStringLiteral(" is a link of another user; it is not followed"));
      // The user's own link: followed by the rule of the whole road.
      QString why;
      if (!ResolveSaveTarget(here, &reached, &why)) return fail(why);
      readable = true;
      next = ::open(reached.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0 && errno == EACCES) {
        readable = false;
        next = ::open(reached.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
    }
    if (next < 0) return fail(QStringLiteral("cannot reach ") + Shown(here) + QStringLiteral(": ") + Reason(errno));
    ::close(fd);
    fd = next;
    resolved = reached;
    syncable = readable;
  }
  fd_ = fd;
  resolved_ = resolved;
  syncable_ = syncable;
  struct statfs fs {};
  inMemory_ = syncable_ && ::fstatfs(fd_, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
  device_ = DeviceOf(fd_);
  return true;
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

// The whole road: the target resolved by the rule, its folder opened.
bool SavedFile::OpenFolderOfPath(const std::string& native, struct stat* old, bool* exists) {
  const QString shown = DisplayPath(path_);
  if (native.empty()) return Fail(QStringLiteral("no file name"), 0);
  QString why;
  if (!ResolveSaveTarget(native, &target_, &why, lastLink_ == LastLink::WriteThrough)) {
    failed_ = true;
    error_ = why;
    return false;
  }
  const std::string folder = ParentOf(target_);
  name_ = target_.substr(target_.rfind('/') + 1);
  if (name_.empty()) return Fail(shown + QStringLiteral(" is not a regular file"), 0);

  ownDir_ = true;
  dirFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  dirSyncable_ = dirFd_ >= 0;
  if (dirFd_ < 0) dirFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return Fail(QStringLiteral("cannot create ") + shown, errno);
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
  // A link to write through is followed by the rule, wherever it leads; in a tree others may
  // write in, only the user's own.
  if (*exists && S_ISLNK(old->st_mode) && lastLink_ == LastLink::WriteThrough) {
    if (folder_->ownLinksOnly_ && old->st_uid != ::geteuid())
      return Fail(Shown(whole) + QStringLiteral(" is a link of another user; it is not followed"), 0);
    return OpenFolderOfPath(whole, old, exists);
  }
  target_ = whole;
  ownDir_ = false;
  dirFd_ = folder_->fd_;
  dirSyncable_ = folder_->syncable_;
  return true;
}

bool SavedFile::Open() {
  Cancel();
  failed_ = false;
  error_.clear();
  size_ = 0;
  exists_ = false;
  const QString shown = DisplayPath(path_);
  struct stat old {};
  bool exists = false;
  if (!(folder_ ? OpenInFolder(&old, &exists) : OpenFolderOfPath(NativePath(path_), &old, &exists))) return false;
  // A link that is to be replaced has nothing to hand on to the new file.
  if (exists && S_ISLNK(old.st_mode) && lastLink_ == LastLink::Replace) exists = false;
  if (exists) {
    if (!S_ISREG(old.st_mode)) return Fail(shown + QStringLiteral(" is not a regular file"), 0);
    struct stat dir {};
    if (::fstat(dirFd_, &dir) != 0) return Fail(QStringLiteral("cannot create ") + shown, errno);
    // What the user could not truncate is not replaced either: a write-protected file, an
    // immutable one, another user's file.
    if (::faccessat(dirFd_, name_.c_str(), W_OK, AT_EACCESS) != 0) {
      const int e = errno;
      // Write-protected by its owner, who may replace it: the rename does, without a write.
      if (!(replaceWriteProtected_ && e == EACCES && old.st_uid == ::geteuid()))
        return Fail(QStringLiteral("cannot write ") + shown, e);
    }
    // In a sticky folder only the file's or the folder's owner may replace it.
    if ((dir.st_mode & S_ISVTX) && ::geteuid() != 0 && old.st_uid != ::geteuid() && dir.st_uid != ::geteuid())
      return Fail(QStringLiteral("cannot replace ") + shown + QStringLiteral(", another user's file in a shared folder"), 0);
  }

  // The unnamed file first; file systems without it (and old kernels) take a named one. Giving
  // it a name later goes through /proc (or needs root): without either it could not be kept.
  static const bool canLinkUnnamed = ::access("/proc/self/fd", X_OK) == 0 || ::geteuid() == 0;
  const mode_t createMode = exists ? 0600 : 0666;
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

  if (exists) {
    // Owner, group and mode of the old file, before any byte is written, so that a private
    // file's content is never open to others. Root gives the file back to its owner; a user
    // keeps the group where a member. Some file systems keep none of this: the save goes on.
    mode_t mode = old.st_mode & 07777;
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
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  auto link = [&](const std::string& name) {
    if (::linkat(AT_FDCWD, self.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc: the descriptor itself, which needs the right to find any file.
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

bool SavedFile::PutInPlace(bool replaceExisting) {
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
