/*
 * Named mutexes as lock files in WorkDir: an exclusive non-blocking flock decides whether another
 * process holds the mutex, the owner writes its process id into the file, and a shared lock keeps
 * the mutex existing without owning it.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/paths.h"
#include "common/work_folders.h"

int CreateNamedMutex(const QString& name, bool initialOwner, bool* existed) {
  if (existed) *existed = false;
  QString file = name;
  // Slashes become underscores so each name stays one file directly in WorkDir.
  file.replace(u'/', u'_');
  const std::string path = NativePath(WorkDir + file + QStringLiteral(".lock"));
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Any shared or exclusive lock held elsewhere refuses this one; the open handle is still
  // returned and must be closed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (existed) *existed = true;
    return fd;
  }
  if (!initialOwner) {
    ::flock(fd, LOCK_SH);  // converts: keeps it existing without owning it
    return fd;
  }
  // Who owns it, for a start that is refused (lock files are private to the user).
  const std::string pid = std::to_string(::getpid()) + "\n";
  [[maybe_unused]] const bool written = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) > 0;
  return fd;
}

void ReleaseNamedMutex(int handle) {
  if (handle >= 0) ::flock(handle, LOCK_SH);
}

long NamedMutexOwner(int handle) {
  if (handle < 0) return 0;
  char text[24] = {};
  const ssize_t n = ::pread(handle, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  // "123\n" yields 123; "12x" or a non-positive id yields 0.
  return end != text && (*end == '\n' || *end == 0) && pid > 0 ? pid : 0;
}

void CloseNamedMutex(int handle) {
  if (handle >= 0) ::close(handle);
}
