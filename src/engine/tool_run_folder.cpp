#include "engine/tool_run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/paths.h"
#include "shell/state.h"

namespace {

constexpr const char* RunFolderKinds[] = {"PdfRun-", "MailRun-"};

// Unlinks every entry of the folder (never following one) and then the folder itself.
void RemoveFolder(const std::string& folder) {
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd >= 0) {
    if (DIR* dir = ::fdopendir(dirFd)) {
      while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (::unlinkat(dirFd, e->d_name, 0) != 0) ::unlinkat(dirFd, e->d_name, AT_REMOVEDIR);
      }
      ::closedir(dir);  // closes dirFd too
    } else {
      ::close(dirFd);
    }
  }
  ::rmdir(folder.c_str());
}

}  // namespace

ToolRunFolder::ToolRunFolder(const QString& kind) {
  if (WorkDir.isEmpty()) return;
  std::string pattern = NativePath(WorkDir + kind + QStringLiteral("-XXXXXX"));
  if (::mkdtemp(pattern.data())) path_ = PathFromNative(pattern) + u'/';
}

ToolRunFolder::~ToolRunFolder() {
  if (Valid()) RemoveFolder(NativePath(NoSlash(path_)));
}

void RemoveStaleToolRunFolders() {
  if (WorkDir.isEmpty()) return;
  const std::string work = NativePath(NoSlash(WorkDir));
  DIR* dir = ::opendir(work.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    for (const char* kind : RunFolderKinds) {
      if (std::strncmp(e->d_name, kind, std::strlen(kind)) != 0) continue;
      const std::string folder = work + "/" + e->d_name;
      struct stat st{};
      // Only folders of ours: a link or another user's entry of that name is left alone.
      if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) RemoveFolder(folder);
    }
  }
  ::closedir(dir);
}
