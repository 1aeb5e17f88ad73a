/*
 * Keeps FavouriteEntries as nine built-in folders followed by the user's own.
 * BuiltinFavouritesCount marks the end of the built-ins and FavouritesCount the end of the list.
 * Gadget item i always stands for entry i, because each change either adds one item at the end or
 * refills the whole gadget. Adding and removing always save the settings; sorting saves only when
 * there is something to sort. PushRecentConfigFile works on the menu texts alone.
 */
#include "ui/favourites.h"

#include <algorithm>

#include "base/folders.h"
#include "base/state.h"
#include "common/paths.h"
#include "common/user_folders.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/settings.h"
#include "ui/state.h"
#include "ui/text_input.h"
#include "base/text_table.h"

namespace {

constexpr int BuiltinCount = 9;
const QString Crlf = QStringLiteral("\r\n");

// Empty for a folder that does not exist, so callers test for an empty path.
QString ExistingFolder(const QString& folder) { return IsExistingFolder(folder) ? WithSlash(folder) : QString(); }

// Where built-in entry `position` leads, whether it exists or not; empty for the favourites
// folder, which the desktop does not have.
QString BuiltinFavouriteLocation(int position) {
  switch (position) {
    // Positions follow the order of the names in ResetFavouritesList.
    case 0: return NoSlash(UsersDirectory("DOCUMENTS"));
    case 1: return NoSlash(UsersDirectory("PUBLICSHARE"));
    case 2: return QString();
    case 3: return SystemTempFolder();
    case 4: return UsersConfigHome();
    case 5: return ProgramFilesDir;
    case 6: return HomeFolder() + QStringLiteral(".local/share/fonts");
    case 7: return QStringLiteral("/");
    case 8: return NoSlash(UsersDirectory("DESKTOP"));
    default: return QString();
  }
}

}  // namespace

QString BuiltinFavouritePath(int position) { return ExistingFolder(BuiltinFavouriteLocation(position)); }

void ResetFavouritesList() {
  static const Text::TextKey names[BuiltinCount] = {Text::TXT00050, Text::TXT00051, Text::TXT00052, Text::TXT00053, Text::TXT00054,
                                                  Text::TXT00055, Text::TXT00057, Text::TXT00056, Text::TXT00058};
  FavouriteEntries.clear();
  for (int i = 0; i < BuiltinCount; ++i)
    FavouriteEntries.push_back({u'[' + T(names[i]) + u']', BuiltinFavouritePath(i)});
  BuiltinFavouritesCount = BuiltinCount;
  FavouritesCount = BuiltinCount;
}

void RefillFavouritesGadget() {
  ClearGadgetItems(FavouritesList);
  for (const FavouriteEntry& entry : FavouriteEntries) AddGadgetItem(FavouritesList, -1, entry.name);
}

void ChooseFavourite(int eventType) {
  if (eventType != EventTypeLeftClick) return;
  const int i = GetGadgetState(FavouritesList);
  // Checked against both counts, so a selection past the list, or no selection at all (-1), does
  // nothing.
  if (i < 0 || i >= FavouritesCount || i >= int(FavouriteEntries.size())) return;
  const FavouriteEntry& entry = FavouriteEntries[std::size_t(i)];
  // A built-in folder made since the list was read counts.
  const bool builtin = i < BuiltinFavouritesCount;
  const QString path = builtin && entry.path.isEmpty() ? BuiltinFavouritePath(i) : entry.path;
  // A stored path whose folder has gone since is refused as well.
  if (path.isEmpty() || !IsExistingFolder(path)) {
    // Named by its folder, or by the entry where it has none at all.
    QString named = !path.isEmpty() ? path : builtin ? BuiltinFavouriteLocation(i) : QString();
    // Example: built-in position 2 has no location, so the message names the entry itself.
    named = named.isEmpty() ? entry.name : DisplayPath(named);
    MessageRequester(T(Text::TXT00013), T(Text::TXT00551) + Crlf + named, ReqOk | ReqIconInfo);
    return;
  }
  // The chosen folder becomes the start folder and is shown in the folder tree.
  StartFolder = path;
  SetGadgetText(FolderTreeGadget, path);
  SetActiveGadget(FolderTreeGadget);
}

void AddFavourite() {
  const QString path = PathRequester(T(Text::GAD00048), StartFolder);
  if (!path.isEmpty()) {
    // Only local paths are accepted; for any other, the user gets an explanation and nothing is
    // added.
    if (!IsLocalPath(path)) {
      MessageRequester(T(Text::GAD00049), T(Text::GAD00050) + Crlf + T(Text::GAD00051));
    } else {
      QString name = RequestText(T(Text::GAD00049), T(Text::GAD00052), QString(), 300);
      // Square brackets mark the built-in entries only.
      name.remove(u'[').remove(u']');
      // A name that is empty, or was only brackets, adds nothing.
      if (!name.isEmpty()) {
        FavouriteEntries.push_back({name, WithSlash(path)});
        FavouritesCount = int(FavouriteEntries.size());
        AddGadgetItem(FavouritesList, -1, name);
      }
    }
  }
  // Saved in every case, also when nothing was added.
  SaveSettings();
}

void RemoveFavourite() {
  const int i = GetGadgetState(FavouritesList);
  if (i >= 0 && i < int(FavouriteEntries.size())) {
    // Built-in entries cannot be removed; the user is only told so.
    if (i < BuiltinFavouritesCount) {
      MessageRequester(T(Text::GAD00053), T(Text::GAD00054));
    } else if (MessageRequester(T(Text::GAD00053), T(Text::GAD00055) + Crlf + Crlf + FavouriteEntries[std::size_t(i)].name,
                                ReqYesNo) == AnswerYes) {
      FavouriteEntries.erase(FavouriteEntries.begin() + i);
      FavouritesCount = int(FavouriteEntries.size());
      // The whole gadget is refilled, because the items after the removed one move up by one.
      RefillFavouritesGadget();
    }
  }
  SaveSettings();
}

void SortFavourites() {
  // With no user entries there is nothing to sort, and the settings are not saved.
  if (FavouritesCount <= BuiltinFavouritesCount) return;
  // Only the user entries are sorted, case-insensitively, so the built-ins stay first. The sort is
  // stable, so equal names keep their order.
  std::stable_sort(FavouriteEntries.begin() + BuiltinFavouritesCount, FavouriteEntries.begin() + FavouritesCount,
                   [](const FavouriteEntry& a, const FavouriteEntry& b) {
                     return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
                   });
  RefillFavouritesGadget();
  SaveSettings();
}

void PushRecentConfigFile(const QString& path) {
  // One slot more than the menu, so the new path and every old text fit when none is dropped.
  QStringList texts(MenuRecentCount + 1);
  texts[0] = path;
  int k = 1;
  for (int i = 0; i < MenuRecentCount; ++i) {
    texts[k] = GetMenuItemText(MainMenu, MenuRecentFirst + i);
    // An older copy of the same path is overwritten by the entry after it.
    if (texts[k] != path) ++k;
  }
  // Example with three items a, p, b and path p: the texts become p, a, b, because b overwrote the
  // old copy of p at slot 2. With a, b, c the last text c falls off.
  for (int i = 0; i < MenuRecentCount; ++i) SetMenuItemText(MainMenu, MenuRecentFirst + i, texts[i]);
}
