#include "engine/tool_run_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/paths.h"
#include "shell/folders.h"
#include "shell/state.h"

namespace {

constexpr const char* RunFolderKinds[] = {"PdfRun-", "MailRun-", "OfficeTemp-"};

void RemoveStaleIn(const QString& parent) {
  if (parent.isEmpty()) return;
  const std::string folder = NativePath(NoSlash(parent));
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // Removing entries while reading the folder may skip some, so the names are gathered first.
  std::vector<std::string> doomed;
  while (const dirent* e = ::readdir(dir)) {
    for (const char* kind : RunFolderKinds) {
      if (std::strncmp(e->d_name, kind, std::strlen(kind)) != 0) continue;
      const std::string path = folder + "/" + e->d_name;
      struct stat st{};
      // Only folders of ours: a link or another user's entry of that name is left alone.
      if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) doomed.push_back(path);
    }
  }
  ::closedir(dir);
  for (const std::string& path : doomed) RemoveFolderTree(PathFromNative(path));
}

}  // namespace

ToolRunFolder::ToolRunFolder(const QString& kind) {
  if (!LargeWorkFolder().isEmpty()) path_ = MakeRunFolder(LargeWorkFolder() + kind);
}

ToolRunFolder::~ToolRunFolder() { RemoveFolderTree(path_); }

void RemoveStaleToolRunFolders() {
  RemoveStaleIn(LargeWorkFolder());
  if (WorkDir != LargeWorkFolder()) RemoveStaleIn(WorkDir);
}
