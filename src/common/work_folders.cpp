#include "common/work_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_save.h"
#include "common/ownership.h"
#include "common/paths.h"

QString WorkDir;
QString CacheDir;
const QString& LargeWorkFolder() { return CacheDir.isEmpty() ? WorkDir : CacheDir; }

namespace {
// The rule of EnsurePrivateFolder for the folder open as `fd`, with the status `st`.
bool IsPrivateFolder(int fd, const struct stat& st) {
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Others may read it where the user let them (a backup group's ACL entry), never add to it: a
  // sticky folder keeps nobody from making entries, so it is judged as a plain one.
  struct stat plain = st;
  plain.st_mode &= ~mode_t(S_ISVTX);
  return OthersMayChange(fd, plain, QString()).isEmpty();
}
}  // namespace

QString PrivateFolderIn(const SaveFolder& base, const QString& name, bool make) {
  const std::string own = NativePath(NoSlash(name));
  if (!base.IsOpen() || own.empty() || own == "." || own == ".." || own.find('/') != std::string::npos) return QString();
  if (make && ::mkdirat(base.Descriptor(), own.c_str(), 0700) != 0 && errno != EEXIST) return QString();
  const int fd = ::openat(base.Descriptor(), own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return QString();
  struct stat st{};
  const bool isPrivate = ::fstat(fd, &st) == 0 && IsPrivateFolder(fd, st);
  std::string real = isPrivate ? DescriptorPath(fd) : std::string();
  ::close(fd);
  if (isPrivate && real.empty()) real = NativePath(base.RealPath()) + own;
  return real.empty() ? QString() : WithSlash(PathFromNative(real));
}

QString OwnPrivateFolder(const QString& folder, bool make) {
  const QString path = NoSlash(folder);
  if (!IsLocalPath(path) || IsRootFolder(path)) return QString();
  SaveFolder parent(ParentFolder(path));
  if (!parent.OpenOwn(QString(), SaveFolder::Own::HoldsPrivateFolders)) return QString();
  return PrivateFolderIn(parent, FileNamePart(path), make);
}

bool EnsurePrivateFolder(const QString& folder) { return !OwnPrivateFolder(folder).isEmpty(); }

namespace {

// Removes everything below the open folder `dir` (closed here), never following a link.
void RemoveContents(int dir, int depth) {
  DIR* d = ::fdopendir(dir);
  if (!d) {
    ::close(dir);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  for (const std::string& name : names) {
    if (::unlinkat(::dirfd(d), name.c_str(), 0) == 0 || depth > 64) continue;
    const int sub = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    RemoveContents(sub, depth + 1);
    ::unlinkat(::dirfd(d), name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(d);
}

}  // namespace

void RemoveFolderTree(const QString& folder) {
  if (folder.isEmpty()) return;
  const std::string path = NativePath(NoSlash(folder));
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    ::unlink(path.c_str());  // a link or a file in its place goes as itself
    return;
  }
  RemoveContents(dir, 0);
  ::rmdir(path.c_str());
}

bool CanMakeFolderIn(const QString& folder) {
  std::string probe = NativePath(WithSlash(folder)) + "tabulon-probe-XXXXXX";
  if (!::mkdtemp(probe.data())) return false;
  ::rmdir(probe.c_str());
  return true;
}

