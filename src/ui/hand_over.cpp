#include "ui/hand_over.h"

#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "platform/hand_over.h"
#include "platform/preferences.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/settings.h"

namespace {

// Only a list configuration may replace the settings: a local ".tbu" file (what it holds is
// looked at when it is read).
bool IsConfigurationFile(const QString& path) { return IsFullPath(path) && ExtensionPart(path).toLower() == u"tbu"; }

void ShowStartFolder() {
  SetGadgetState(FavouritesList, -1);
  SetGadgetText(FolderTreeGadget, StartFolder);
  SetActiveGadget(FolderTreeGadget);
  BringMainWindowToFront();
}

void TellRefusedConfiguration(const QString& text) {
  BringMainWindowToFront();
  MessageRequester(T(Text::TXT00013), text, ReqOk | ReqIconWarning);
}

}  // namespace

void BringMainWindowToFront() {
  if (!IsWindow(MainWindow)) return;
  if (GetWindowState(MainWindow) == WindowStateMinimize) SetWindowState(MainWindow, WindowStateNormal);
  SetActiveWindow(MainWindow);
}

void ReceiveHandOver(const QString& folder, const QString& configuration, QString* complaint) {
  if (IsConfigurationFile(configuration)) {
    // Applied from its own file; the settings file keeps what the window shows until the next
    // save. A file that is no configuration changes nothing.
    SettingsRecords options;
    QString why;
    if (ReadSettingsRecords(configuration, &options, &why)) {
      // The menu check marks and window geometry of this run are kept, as when a configuration
      // is opened from the menu.
      SaveSettings();
      SetGadgetText(FolderTreeGadget, GetGadgetText(FolderTreeGadget) + QStringLiteral("*.*"));
      LoadSettings(options);
      if (IsExistingFolder(RememberedFolder)) {
        StartFolder = WithSlash(RememberedFolder);
        ShowStartFolder();
      }
    } else {
      const QString text = T(Text::TXT00147) + QStringLiteral("\r\n") + DisplayPath(configuration) + QStringLiteral("\r\n") + why;
      if (complaint) *complaint = text;
      else TellRefusedConfiguration(text);
    }
  }
  // The name arrives whole (line breaks included) and is listed as the command line names it.
  if (IsFullPath(folder) && IsExistingFolder(folder)) {
    StartFolder = WithSlash(folder);
    ShowStartFolder();
    StartListing();
  }
}

void HandlePendingHandOvers() {
  QString folder, configuration;
  while (TakeHandOver(&folder, &configuration)) {
    QString complaint;
    ReceiveHandOver(folder, configuration, &complaint);
    // The second start has its answer before anybody reads the message.
    AnswerHandOver();
    if (!complaint.isEmpty()) TellRefusedConfiguration(complaint);
  }
}
