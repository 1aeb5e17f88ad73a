#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/paths.h"
#include "shell/state.h"

int CreateNamedMutex(const QString& name, bool initialOwner, bool* existed) {
  if (existed) *existed = false;
  QString file = name;
  file.replace(u'/', u'_');
  const std::string path = NativePath(WorkDir + file + QStringLiteral(".lock"));
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (existed) *existed = true;
    return fd;
  }
  if (!initialOwner) ::flock(fd, LOCK_SH);  // converts: keeps it existing without owning it
  return fd;
}

void ReleaseNamedMutex(int handle) {
  if (handle >= 0) ::flock(handle, LOCK_SH);
}

void CloseNamedMutex(int handle) {
  if (handle >= 0) ::close(handle);
}
