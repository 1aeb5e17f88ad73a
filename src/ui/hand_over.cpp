#include "ui/hand_over.h"

#include <sys/stat.h>

#include "base/state.h"
#include "common/paths.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/windows.h"
#include "platform/hand_over.h"
#include "platform/preferences.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/settings.h"

namespace {

// Only a list configuration may replace the settings: a regular, non-empty ".tbu" file.
bool IsConfigurationFile(const QString& path) {
  if (!IsLocalPath(path) || ExtensionPart(path).toLower() != u"tbu") return false;
  struct stat st{};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

void ShowStartFolder() {
  SetGadgetState(FavouritesList, -1);
  SetGadgetText(FolderTreeGadget, StartFolder);
  SetActiveGadget(FolderTreeGadget);
  BringMainWindowToFront();
}

}  // namespace

void BringMainWindowToFront() {
  if (!IsWindow(MainWindow)) return;
  if (GetWindowState(MainWindow) == WindowStateMinimize) SetWindowState(MainWindow, WindowStateNormal);
  SetActiveWindow(MainWindow);
}

void ReceiveHandOver(const QString& folder, const QString& configuration) {
  if (IsConfigurationFile(configuration)) {
    SetGadgetText(FolderTreeGadget, GetGadgetText(FolderTreeGadget) + QStringLiteral("*.*"));
    // The menu check marks and window geometry of this run are kept, as when a configuration
    // is opened from the menu.
    SaveSettings();
    // Applied from its own file: the copy kept as the settings file may fail (a read-only or
    // full settings folder) without changing what is applied.
    Preferences options;
    QString why;
    if (ReadListConfiguration(configuration, &options, &why)) {
      CopyOverSettingsFile(configuration);
      LoadSettings(&options);
      if (IsExistingFolder(RememberedFolder)) {
        StartFolder = WithSlash(RememberedFolder);
        ShowStartFolder();
      }
    }
  }
  if (IsLocalPath(folder) && IsExistingFolder(folder)) {
    StartFolder = WithSlash(folder);
    ShowStartFolder();
    StartListing();
  }
}

void HandlePendingHandOvers() {
  QString folder, configuration;
  while (TakeHandOver(&folder, &configuration)) {
    ReceiveHandOver(folder, configuration);
    AnswerHandOver();
  }
}
