#include "shell/list_configurations.h"

#include <QFile>
#include <QFileInfo>

#include "base/state.h"
#include "common/paths.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "platform/preferences.h"
#include "ui/favourites.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/settings.h"
#include "ui/state.h"
#include "base/text_table.h"

namespace {

const QString Crlf = QStringLiteral("\r\n");
const QString ConfigurationPattern = QStringLiteral("Tabulon (*.tbu)|*.tbu");

void RereadFolderTree() { SetGadgetText(FolderTreeGadget, GetGadgetText(FolderTreeGadget) + QStringLiteral("*.*")); }

void TakeRememberedFolder() {
  if (IsExistingFolder(RememberedFolder)) StartFolder = WithSlash(RememberedFolder);
}

void ShowTreeAt(const QString& folder) {
  SetGadgetState(FavouritesList, -1);
  SetGadgetText(FolderTreeGadget, folder);
  SetActiveGadget(FolderTreeGadget);
}

// Loads the configuration from its own file; the settings file keeps what the window shows and
// is written when the settings are saved next. The proposed file name stays the one the user
// chose. False, after saying so, when the file could not be read or is no configuration: the
// settings then stay as they are.
bool ApplyConfiguration(const QString& path) {
  const QString pendingName = path;
  SettingsRecords configuration;
  QString why;
  if (!ReadSettingsRecords(path, &configuration, &why)) {
    MessageRequester(T(Text::TXT00013), T(Text::TXT00147) + Crlf + DisplayPath(path) + Crlf + why, ReqOk | ReqIconWarning);
    return false;
  }
  RereadFolderTree();
  LoadSettings(configuration);
  ConfigDateiName = pendingName;
  return true;
}

// Open and recent item: apply, show the remembered folder, put the file on top of the list. The
// options are those of the next listing: the listing on show stays as it was made until then.
void ApplyAndRemember(const QString& path) {
  if (!ApplyConfiguration(path)) return;
  if (IsExistingFolder(RememberedFolder)) {
    TakeRememberedFolder();
    ShowTreeAt(StartFolder);
  }
  PushRecentConfigFile(path);
}

}  // namespace

void SaveConfiguration() {
  // As for a listing: a date typed that does not exist is not saved as some other date. Its
  // field keeps it, in red, with the focus, and nothing is saved.
  if (RefusedDateGadget() >= 0) return;
  // Settings others may have changed are neither saved nor copied: said before the user chooses
  // a name, not after.
  QString level;
  if (const QString reason = SettingsFolderRefusal(AppDataDir, &level); !reason.isEmpty()) {
    MessageRequester(T(Text::TXT00013), T(Text::TXT00146a) + Crlf + level + Crlf + DisplayPath(reason), ReqOk | ReqIconWarning);
    return;
  }
  SaveSettings();
  QString path = SaveFileRequester(T(Text::TXT00140), ConfigDateiName, ConfigurationPattern, 0);
  if (path.isEmpty()) return;
  if (ExtensionPart(path).toLower() != u"tbu") path += QStringLiteral(".tbu");
  if (QFileInfo::exists(path) &&
      MessageRequester(T(Text::TXT00090), T(Text::TXT00091) + Crlf + Crlf + FileNamePart(DisplayPath(path)), ReqYesNo) != AnswerYes)
    return;
  QString why;
  if (!ReplaceFileWithCopy(SettingsFilePath(), path, &why, false, CopySettings::Source)) {
    // What failed on the way, with the system's reason: a path alone does not say what to mend.
    MessageRequester(T(Text::TXT00013), T(Text::TXT00146) + Crlf + DisplayPath(path) + Crlf + Crlf + DisplayPath(why),
                     ReqOk | ReqIconWarning);
    return;
  }
  ConfigDateiName = path;
  PushRecentConfigFile(path);
}

void OpenConfiguration() {
  SaveSettings();
  const QString path = OpenFileRequester(T(Text::TXT00140), ConfigDateiName, ConfigurationPattern, 0);
  if (path.isEmpty()) return;
  ApplyAndRemember(path);
}

void ApplyRecentConfiguration(int item) {
  SaveSettings();
  const QString path = GetMenuItemText(MainMenu, item);
  if (path.isEmpty()) return;
  ApplyAndRemember(path);
}

void ResetOptions() {
  SaveSettings();
  const QString pendingName = ConfigDateiName;
  RereadFolderTree();
  // A settings folder others may change is left as it is, as every save leaves it.
  if (SettingsFolderRefusal(AppDataDir).isEmpty()) QFile::remove(SettingsFilePath());
  LoadSettings();
  ConfigDateiName = pendingName;
  ShowTreeAt(QString());
}

void ClearRecentList() {
  PreferenceWriter w = CreatePreferences(RecentConfigsFilePath());
  for (int i = 0; i < MenuRecentCount; ++i) WritePreferenceString(w, QStringLiteral("RecentConfigFile%1").arg(i), QString());
  QString why;
  if (!ClosePreferences(w, &why)) {
    MessageRequester(T(Text::TXT00013), T(Text::TXT00093) + Crlf + Crlf + DisplayPath(why), ReqOk | ReqIconError);
    return;
  }
  for (int i = 0; i < MenuRecentCount; ++i) SetMenuItemText(MainMenu, MenuRecentFirst + i, QString());
}

void HandleDroppedFiles(const QStringList& files) {
  if (files.isEmpty()) return;
  const QString first = files.first();
  bool listAfterDrop = false;
  if (ExtensionPart(first).toLower() == u"tbu") {
    // The menu check marks and window geometry of this run are kept, as when a configuration
    // is opened from the menu.
    SaveSettings();
    if (ApplyConfiguration(first)) TakeRememberedFolder();
  } else if (IsExistingFolder(first)) {
    listAfterDrop = true;
    StartFolder = WithSlash(first);
  } else {
    listAfterDrop = true;
    StartFolder = first.left(first.lastIndexOf(u'/') + 1);
  }
  ShowTreeAt(StartFolder);
  SetActiveWindow(MainWindow);
  if (listAfterDrop) StartListing();
}
