#include "common/file_save.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/paths.h"

namespace {
// The file a name stands for: through a symbolic link, the file it points at, so that saving
// updates that file instead of putting a new one in the link's place. `st` gets that file's
// status, `exists` whether it is there.
std::string FollowLinks(const std::string& name, struct stat* st, bool* exists) {
  // Only a link in the last place changes what the rename replaces; links among the folders
  // above are followed by the rename itself. So most saves need no walk of the whole path.
  *exists = ::lstat(name.c_str(), st) == 0;
  if (!*exists || !S_ISLNK(st->st_mode)) return name;
  char* real = ::realpath(name.c_str(), nullptr);
  std::string resolved = real ? std::string(real) : name;  // a dangling link: replaced itself
  std::free(real);
  *exists = ::stat(resolved.c_str(), st) == 0;
  return resolved;
}
}  // namespace

SavedFile::SavedFile(const QString& path) : path_(path) {}

SavedFile::~SavedFile() { Cancel(); }

bool SavedFile::Fail(const QString& why, int errorNumber) {
  failed_ = true;
  error_ = why;
  if (errorNumber) error_ += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errorNumber));
  return false;
}

bool SavedFile::Open() {
  Cancel();
  failed_ = false;
  error_.clear();
  size_ = 0;
  exists_ = false;
  const std::string native = NativePath(path_);
  if (native.empty()) return Fail(QStringLiteral("no file name"), 0);
  struct stat& existing = existing_;
  bool& exists = exists_;
  target_ = FollowLinks(native, &existing, &exists);
  if (exists && !S_ISREG(existing.st_mode)) return Fail(DisplayPath(path_) + QStringLiteral(" is not a regular file"), 0);
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  // One generator per thread, seeded once: drawing a seed for every file costs more than a
  // small file's copy.
  thread_local std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(random()));
    temp_ = folder + "." + name.substr(0, 200) + suffix;
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0 && errno != EEXIST) {
      const int e = errno;
      temp_.clear();
      return Fail(QStringLiteral("cannot create ") + DisplayPath(path_), e);
    }
  }
  if (fd_ < 0) return Fail(QStringLiteral("cannot create ") + DisplayPath(path_), EEXIST);
  // Before any byte is written, so a private file's content is never open to others. Some file
  // systems keep no permissions; there the save goes on without.
  if (exists) ::fchmod(fd_, existing.st_mode & 07777);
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

bool SavedFile::WriteFromFile(int sourceFd, qint64 length, qint64* copied) {
  qint64 done = 0;
  auto finish = [&](bool ok) {
    if (copied) *copied = done;
    return ok;
  };
  if (fd_ < 0 || failed_) return finish(false);
  bool inKernel = true;
  std::string buffer;
  while (length < 0 || done < length) {
    const qint64 want = std::min<qint64>(length < 0 ? (qint64(1) << 30) : length - done, qint64(1) << 30);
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
    } else {
      if (buffer.empty()) buffer.resize(1 << 20);
      const ssize_t r = ::read(sourceFd, buffer.data(), size_t(std::min<qint64>(want, qint64(buffer.size()))));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return finish(Fail(QStringLiteral("cannot read the source of ") + DisplayPath(path_), errno));
      if (r == 0) break;
      const qint64 before = size_;
      if (!Write(buffer.data(), r)) return finish(false);
      size_ = before;  // counted once, below
      n = r;
    }
    done += n;
    size_ += n;
  }
  return finish(true);
}

bool SavedFile::SetMode(unsigned mode) {
  if (fd_ < 0 || failed_) return false;
  return ::fchmod(fd_, mode_t(mode & 07777)) == 0;
}

bool SavedFile::SetModificationTime(const struct timespec& time) {
  if (fd_ < 0 || failed_) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, time};
  return ::futimens(fd_, times) == 0;
}

bool SavedFile::WriteAt(qint64 position, const char* data, qint64 length) {
  if (fd_ < 0 || failed_) return false;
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

bool SavedFile::Commit(bool replaceExisting) {
  if (fd_ < 0) return failed_ ? false : Fail(QStringLiteral("cannot write ") + DisplayPath(path_), 0);
  if (failed_) {
    Cancel();
    return false;
  }
  // The data must be on the disk before the name points at it, or a crash could leave an empty file.
  if (::fsync(fd_) != 0) {
    const int e = errno;
    Cancel();
    return Fail(QStringLiteral("cannot write ") + DisplayPath(path_), e);
  }
  const int closed = ::close(fd_);
  const int closeError = errno;
  fd_ = -1;
  if (closed != 0) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return Fail(QStringLiteral("cannot write ") + DisplayPath(path_), closeError);
  }
  if (!replaceExisting) {
    // Atomically: a name that exists at this moment is kept. Where the file system cannot say so
    // in one step, a hard link (which never replaces) stands in.
    int rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      rc = ::link(temp_.c_str(), target_.c_str());
      if (rc == 0) ::unlink(temp_.c_str());
    }
    if (rc != 0) {
      const int e = errno;
      ::unlink(temp_.c_str());
      temp_.clear();
      return Fail(e == EEXIST ? DisplayPath(path_) + QStringLiteral(" exists already") : QStringLiteral("cannot write ") + DisplayPath(path_),
                  e == EEXIST ? 0 : e);
    }
    temp_.clear();
    return true;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    return Fail(QStringLiteral("cannot replace ") + DisplayPath(path_), e);
  }
  temp_.clear();
  return true;
}

void SavedFile::Cancel() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* why) {
  SavedFile file(path);
  const bool ok = file.Open() && file.Write(bytes) && file.Commit();
  if (!ok && why) *why = file.Error();
  return ok;
}
