#include "platform/tool_run_folder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/work_folders.h"
#include "platform/termination.h"

namespace {

constexpr const char* RunFolderKinds[] = {"PdfRun-", "MailRun-", "OfficeTemp-", "Run-"};

// The process a run folder "KIND-PID-XXXXXX" belongs to; 0 for a name without one (older
// versions made "KIND-XXXXXX").
pid_t OwnerOf(const char* rest) {
  char* end = nullptr;
  const long pid = std::strtol(rest, &end, 10);
  return end != rest && *end == '-' && pid > 0 ? pid_t(pid) : 0;
}

// Whether the process of that id may still be running (another run of ours shares the cache
// folder when its runtime folder differs): its folders stay.
bool MayBeRunning(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH; }

void RemoveStaleIn(const QString& parent) {
  if (parent.isEmpty()) return;
  const std::string folder = NativePath(NoSlash(parent));
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  // Removing entries while reading the folder may skip some, so the names are gathered first.
  std::vector<std::string> doomed;
  while (const dirent* e = ::readdir(dir)) {
    for (const char* kind : RunFolderKinds) {
      const size_t length = std::strlen(kind);
      if (std::strncmp(e->d_name, kind, length) != 0) continue;
      const pid_t owner = OwnerOf(e->d_name + length);
      if (owner != 0 && MayBeRunning(owner)) continue;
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
  if (LargeWorkFolder().isEmpty()) return;
  path_ = MakeRunFolder(LargeWorkFolder() + kind + u'-' + QString::number(::getpid()));
  // A signal that ends the run (a batch run) takes it along, as it takes the list database.
  if (!path_.isEmpty()) RemoveTreeAtTermination(NativePath(NoSlash(path_)));
}

ToolRunFolder::~ToolRunFolder() {
  if (path_.isEmpty()) return;
  RemoveFolderTree(path_);
  ForgetAtTermination(NativePath(NoSlash(path_)));
}

const QString& RunWorkFolder() {
  // Made again when the cache folder changed (a fallback after start-up) or the folder went.
  static std::unique_ptr<ToolRunFolder> folder;
  static QString parent;
  static const QString none;
  struct stat st{};
  if (!folder || parent != LargeWorkFolder() ||
      (folder->Valid() && ::lstat(NativePath(NoSlash(folder->Path())).c_str(), &st) != 0)) {
    folder.reset();
    parent = LargeWorkFolder();
    folder = std::make_unique<ToolRunFolder>(QStringLiteral("Run"));
  }
  return folder ? folder->Path() : none;
}

void RemoveStaleToolRunFolders() {
  RemoveStaleIn(LargeWorkFolder());
  if (WorkDir != LargeWorkFolder()) RemoveStaleIn(WorkDir);
}
