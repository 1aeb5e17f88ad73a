#pragma once
#include <QString>

// The favourite folders (list 21 of the folders page) and the recent list configurations (the
// texts of menu items 42 to 49).

// Empties FavouriteEntries and puts the nine built-in folders in; sets both counters.
void ResetFavouritesList();
// The folder of built-in entry `position` (0 to 8) with trailing "/"; empty when the system has
// no such folder.
QString BuiltinFavouritePath(int position);
// Shows FavouriteEntries in gadget 21, one item per entry.
void RefillFavouritesGadget();

// Commands of the folders page.
void ChooseFavourite(int eventType);
void AddFavourite();
void RemoveFavourite();
void SortFavourites();

// Puts a configuration file at the top of the recent list; an older copy of it goes away.
void PushRecentConfigFile(const QString& path);
