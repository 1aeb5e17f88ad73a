#include "common/run_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/paths.h"
#include "common/work_folders.h"

namespace {

struct Held {
  std::string path;  // no "/" at its end
  int lock = -1;     // -1: made without a lock
  KeepFolder keepAtEnd;
};

// Made once and never freed: a folder may be let go from a destructor that runs after the
// program's static objects are gone.
struct HeldFolders {
  std::mutex mutex;
  std::vector<Held> folders;
};
HeldFolders& Table() {
  static HeldFolders* table = new HeldFolders();
  return *table;
}

void RemoveHeldFoldersAtEnd() {
  HeldFolders& table = Table();
  std::vector<Held> left;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    left.swap(table.folders);
  }
  // Removed while still held, so that no other run takes one for abandoned half way.
  for (Held& held : left) {
    if (!held.keepAtEnd || !held.keepAtEnd(held.path)) RemoveFolderTree(PathFromNative(held.path));
    if (held.lock >= 0) ::close(held.lock);
  }
}

bool NoDescriptorFree(int error) { return error == EMFILE || error == ENFILE; }
// The file system keeps no locks for it (a network mount without a lock service).
bool NoLocksThere(int error) { return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP; }

}  // namespace

QString MakeHeldFolder(const QString& parent, const QString& kind, KeepFolder keepAtEnd) {
  if (parent.isEmpty()) return QString();
  const std::string stem = NativePath(WithSlash(parent) + kind + u'-' + QString::number(::getpid())) + "-XXXXXX";
  // A cleaner of another run may come upon the fresh folder before it is locked: it then takes the
  // lock first and removes it, and a new one is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path = stem;
    if (!::mkdtemp(path.data())) return QString();
    Held held;
    held.path = path;
    held.lock = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (held.lock < 0 && !NoDescriptorFree(errno)) {
      const int error = errno;
      ::rmdir(path.c_str());
      errno = error;
      return QString();
    }
    if (held.lock >= 0 && ::flock(held.lock, LOCK_EX | LOCK_NB) != 0) {
      const bool noLocks = NoLocksThere(errno);
      ::close(held.lock);
      held.lock = -1;
      if (!noLocks) continue;
    }
    struct stat st{};
    if (held.lock >= 0 && (::fstat(held.lock, &st) != 0 || st.st_nlink == 0)) {
      ::close(held.lock);
      continue;
    }
    held.keepAtEnd = std::move(keepAtEnd);
    HeldFolders& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    static const bool registered = std::atexit(RemoveHeldFoldersAtEnd) == 0;
    (void)registered;
    table.folders.push_back(std::move(held));
    return WithSlash(PathFromNative(path));
  }
  errno = EEXIST;
  return QString();
}

void RemoveHeldFolder(const QString& folder) {
  if (folder.isEmpty()) return;
  const std::string path = NativePath(NoSlash(folder));
  Held held;
  bool found = false;
  {
    HeldFolders& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (auto it = table.folders.begin(); it != table.folders.end(); ++it)
      if (it->path == path) {
        held = std::move(*it);
        table.folders.erase(it);
        found = true;
        break;
      }
  }
  if (!found) return;
  RemoveFolderTree(folder);
  if (held.lock >= 0) ::close(held.lock);
}

void RemoveUnheldFolders(const QString& parent, const QString& kind, const KeepFolder& keep, bool withoutProcess) {
  if (parent.isEmpty()) return;
  const std::string folder = NativePath(NoSlash(parent));
  const std::string stem = NativePath(kind);
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  // Removing entries while reading the folder may skip some, so the names are gathered first.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d))
    if (RunFolderProcess(e->d_name, stem.c_str()) > 0 || (withoutProcess && OlderRunFolderName(e->d_name, stem.c_str())))
      names.emplace_back(e->d_name);
  for (const std::string& name : names) {
    const int fd = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    // A run still going holds it (this one too: its own lock is another open of the folder).
    const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      const std::string path = folder + '/' + name;
      if (!keep || !keep(path)) RemoveFolderTree(PathFromNative(path));
    }
    ::close(fd);
  }
  ::closedir(d);
}
