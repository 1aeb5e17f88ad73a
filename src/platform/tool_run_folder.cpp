#include "platform/tool_run_folder.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>

#include "common/paths.h"
#include "common/run_folders.h"
#include "common/work_folders.h"
#include "platform/termination.h"

ToolRunFolder::ToolRunFolder(const QString& kind) {
  if (LargeWorkFolder().isEmpty()) return;
  path_ = MakeHeldFolder(LargeWorkFolder(), kind);
  // A signal that ends the run (a batch run) takes it along, as it takes the list database.
  if (!path_.isEmpty()) RemoveTreeAtTermination(NativePath(NoSlash(path_)));
}

ToolRunFolder::~ToolRunFolder() {
  if (path_.isEmpty()) return;
  RemoveHeldFolder(path_);
  ForgetAtTermination(NativePath(NoSlash(path_)));
}

QString RunWorkFolder() {
  // Made again when the cache folder changed (a fallback after start-up) or the folder went.
  static std::mutex mutex;
  static std::unique_ptr<ToolRunFolder> folder;
  static QString parent;
  std::lock_guard<std::mutex> lock(mutex);
  struct stat st{};
  if (!folder || parent != LargeWorkFolder() ||
      (folder->Valid() && ::lstat(NativePath(NoSlash(folder->Path())).c_str(), &st) != 0)) {
    folder.reset();
    parent = LargeWorkFolder();
    folder = std::make_unique<ToolRunFolder>(QStringLiteral("Run"));
  }
  return folder->Path();
}

void RemoveStaleToolRunFolders() {
  for (const QString& parent : {LargeWorkFolder(), WorkDir == LargeWorkFolder() ? QString() : WorkDir})
    for (const char* kind : {"PdfRun", "MailRun", "OfficeTemp", "Run"}) RemoveUnheldFolders(parent, QLatin1String(kind), {}, true);
}
