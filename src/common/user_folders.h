#pragma once
#include <QString>

// The user's home and the base folders below it, worked out in one place for every reader, and
// the one rule for making the folders that lead to ours. All folder texts end with "/".

// $HOME when it is an absolute path, else the home the password database gives this user, else
// "/" (as the toolkit falls back).
QString HomeFolder();
// Sets HOME to HomeFolder() when HOME is not an absolute path, so that the toolkit's folders
// (documents, desktop) and the programs we start see the same home. Call before threads start.
void ExportHomeFolder();

// The base folders: the variable when it is an absolute path, else their place in the home.
QString ConfigHome();  // $XDG_CONFIG_HOME, else ~/.config/
QString CacheHome();   // $XDG_CACHE_HOME, else ~/.cache/
QString DataHome();    // $XDG_DATA_HOME, else ~/.local/share/

// The start points the variable of a base folder that fails the rule of the program's own folders
// at a private replacement of the run (base/folders.h, ReplaceRefusedBaseFolders): the toolkit,
// the font library, the programs we start and the readers above use that. What the user keeps
// (the settings, the trash, the desktop entries, the cache folder of ours) is never put into a
// replacement, which goes at the run's end: it stays with the folder the user named, which these
// give (the same as above where nothing was replaced), judged by the rule where it is used.
QString UsersConfigHome();
QString UsersCacheHome();
QString UsersDataHome();
// Why the user's data folder (UsersDataHome: the trash, the desktop entries) is not used: a level
// of it fails the rule of the program's own folders. "LEVEL: reason; remedy" naming XDG_DATA_HOME
// as the way out; empty when it may be used (also when it is not there yet).
QString UsersDataHomeRefusal();
// Keeps the user's own value of the base folder's `variable` ("XDG_CONFIG_HOME", "XDG_CACHE_HOME",
// "XDG_DATA_HOME" or "XDG_STATE_HOME"; set or not) before the start points it elsewhere; called
// before threads start. A second call for the same variable keeps the first value.
void KeepUsersBaseFolder(const char* variable);
// For tests: each kept variable set back to the user's value, and nothing kept any more.
void RestoreUsersBaseFolders();

// Makes the missing folders that lead to `folder` (not `folder` itself) with mode 0700, so that
// a first run on a new account finds the settings and cache folders' parents. Only folders below
// the home are made, and only when the home exists as a folder of the user's own (never the home
// itself, nor anything outside it, nor below "/" as a home); the levels are walked and made by
// the save function's link rule (common/file_save.h), so a link of another user on the way
// leads nothing elsewhere. True when the folder that holds `folder` exists afterwards.
bool MakeMissingParents(const QString& folder);
// The home, with "/", when `folder` lies below it and the home is not "/": the folder below which
// the levels that lead to `folder` may be made (MakeMissingParents's rule). Empty otherwise.
QString HomeToMakeBelow(const QString& folder);
