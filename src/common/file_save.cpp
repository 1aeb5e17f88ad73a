#include "common/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "common/paths.h"

namespace {
// The file a name stands for: through a symbolic link, the file it points at, so that saving
// updates that file instead of putting a new one in the link's place.
std::string FollowLinks(const std::string& name) {
  char* real = ::realpath(name.c_str(), nullptr);
  if (!real) return name;  // not there yet
  std::string resolved(real);
  std::free(real);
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
  const std::string native = NativePath(path_);
  if (native.empty()) return Fail(QStringLiteral("no file name"), 0);
  target_ = FollowLinks(native);
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return Fail(DisplayPath(path_) + QStringLiteral(" is not a regular file"), 0);
  const size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::random_device random;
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

bool SavedFile::Commit() {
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
