#pragma once
#include <QString>
#include <QStringList>

#include "common/file_save.h"

// The user's home and the base folders below it, worked out in one place for every reader, the
// rule for the folders whose entries the libraries and the programs we start read as they find
// them, and the one rule for making the folders that lead to ours. All folder texts end with "/".
//
// Two views of each folder: the start gives the libraries and the programs we start a private
// replacement for a home or base folder others may change (base/folders.h,
// ReplaceRefusedFolders), so the environment then names the replacement; the program's own uses
// (the settings and their store, the cache folder of ours, the trash, the desktop entry, Desktop
// and Documents, the fonts favourite, the dialogs' start folder) keep the user's own folder,
// judged where each is used and refused there, never moved into a replacement, which goes when
// the run and the programs it was given to are gone.

// The user's home: $HOME as the user set it (the user's value where the start replaced it) when
// it is an absolute path, else the home the password database gives this user, else "/" (as the
// toolkit falls back).
QString HomeFolder();
// Sets HOME to HomeFolder() when HOME is not an absolute path, so that the toolkit's folders
// and the programs we start see the same home. Call before threads start.
void ExportHomeFolder();

// The XDG base folders, one table for every reader.
enum class BaseFolder { Config, Cache, Data, State };
struct BaseFolderVariable {
  BaseFolder folder;
  const char* variable;     // "XDG_CONFIG_HOME"
  const char* belowHome;    // its place in the home when the variable is unset: ".config"
  const char* replacement;  // the name of its replacement in the run's folder: "config"
};
extern const BaseFolderVariable BaseFolderVariables[4];

// The folder the libraries and the programs we start use: the variable when it is an absolute
// path, else its place in $HOME, both as the process has them (the run's replacement where the
// start replaced the user's folder).
QString LibrariesBaseFolder(BaseFolder folder);
QString LibrariesConfigHome();
QString LibrariesCacheHome();
QString LibrariesDataHome();
// The data folders the libraries and the programs we start search, first to last:
// LibrariesDataHome, then each absolute entry of XDG_DATA_DIRS (as the start left it), else
// /usr/local/share/ and /usr/share/.
QStringList LibrariesDataFolders();

// The folder the user named (the same as above where nothing was replaced): the variable as the
// user set it when it is an absolute path, else its place in the user's home.
QString UsersBaseFolder(BaseFolder folder);
QString UsersConfigHome();
QString UsersCacheHome();
QString UsersDataHome();
// Why the user's data folder (UsersDataHome: the trash, the desktop entries) is not used: a level
// of it fails the rule of the program's own folders. "LEVEL: reason; remedy" naming XDG_DATA_HOME
// as the way out; empty when it may be used (also when it is not there yet).
QString UsersDataHomeRefusal();
// A folder of the user's user-dirs.dirs ("DESKTOP", "DOCUMENTS", "PUBLICSHARE"), read from the
// user's configuration folder by the rule of the settings (a file others may have changed is
// not read), with "$HOME" as the user's home; else its usual place in the user's home
// (~/Desktop, ~/Documents, ~/Public). With "/".
QString UsersDirectory(const char* key);

// Points `variable` ("HOME" or a base folder's) at `replacement` for this process and every
// program it starts, and keeps the user's own value (set or not): HomeFolder and UsersBaseFolder
// give that for as long as the variable holds the replacement. Called at the start, before
// threads start.
void ReplaceUsersFolder(const char* variable, const QString& replacement);

// How the start judges a folder whose entries the libraries and the programs we start read as
// they find them (HOME, the XDG base folders, the entries of XDG_DATA_DIRS and XDG_CONFIG_DIRS,
// EXIFTOOL_HOME): by the rule of the program's own folders (SaveFolder::OpenOwn), and a sticky
// folder open to others (as /tmp), which that rule passes on the way, is refused as the folder
// itself: anyone may put entries into it, which is all such a reader looks at.
struct ReadFolderJudgement {
  enum Outcome { Accepted, Missing, Refused, Failed };
  Outcome outcome = Failed;
  QString level;   // Refused, Failed: the folder or the level on its way that failed
  QString reason;  // and why, with the remedy of that level ("reason; remedy")
  QString remedy;  // the remedy alone (empty when there is none at that level)
  // Missing: the nearest level that is there (with "/"), and whether others may make the folder
  // in it (a sticky folder open to others).
  QString nearest;
  bool nearestShared = false;
};
// `use`: HoldsFiles for the user's own folders (HOME, the base folders, EXIFTOOL_HOME);
// HoldsPrivateFolders for the system's that a list names (/usr/share, /etc/xdg), which a user
// namespace that maps only its user shows as the overflow uid's (common/ownership.h: such a
// folder counts as root's as a level on the way does).
ReadFolderJudgement JudgeReadFolder(const QString& folder, SaveFolder::Own use = SaveFolder::Own::HoldsFiles);
// The same for an entry of XDG_DATA_DIRS or XDG_CONFIG_DIRS: the system's own folders (the lists'
// defaults /usr/local/share, /usr/share and /etc/xdg, the system's flatpak and snap exports, and
// folders below them) as HoldsPrivateFolders, any other as a folder of the user's own (in a user
// namespace, one shown as the overflow uid's is refused, as EXIFTOOL_HOME is).
ReadFolderJudgement JudgeListedFolder(const QString& folder);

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
