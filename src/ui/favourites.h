#pragma once
#include <QString>

// The favourite folders (list 21 of the folders page) and the recent list configurations (the
// texts of menu items 42 to 49).

// Empties FavoritesList and puts the nine built-in folders in; sets both counters.
void ResetFavoritesList();
// The folder of built-in entry `position` (0 to 8) with trailing "/"; empty when the system has
// no such folder.
QString BuiltinFavoritePath(int position);
// Shows FavoritesList in gadget 21, one item per entry.
void RefillFavoritesGadget();

// Commands of the folders page.
void ChooseFavorite(int eventType);
void AddFavorite();
void RemoveFavorite();
void SortFavorites();

// Puts a configuration file at the top of the recent list; an older copy of it goes away.
void PushRecentConfigFile(const QString& path);
