#pragma once
#include <QString>

// The program's private folders on the ground: where its work files go, and the one rule for
// making and removing a folder of ours. The folder set-up at start-up fills WorkDir and CacheDir;
// everything that writes work files (lock files, the office's profile, thumbnails, tool runs)
// reads them here. Every folder ends with "/".

// The program's private work folder below the runtime or temporary folder.
extern QString WorkDir;
// The private folder below the user's cache folder, or the run's own in the temporary folder
// when that cannot be used or has no room for the run's first list database (see
// LargeWorkFolder). Empty before the folders are set up.
extern QString CacheDir;
// Where every large work file goes: the list database, the office's profile, temporary files and
// finished documents, page images, thumbnail files, downloads. The runtime folder that usually
// holds WorkDir lives in memory and is small, so this is CacheDir (a private folder of the run in
// the temporary folder when the cache folder cannot be used); WorkDir only before the folders are
// set up (and in tests that set up none).
const QString& LargeWorkFolder();

// The one rule for a private folder of ours that nobody else could have planted things in: a
// real folder (no symlink at its name), owned by this user, that nobody else may write in (its
// mode and access ACL judged as the settings folders are, OthersMayChange in common/ownership.h,
// and sticky or not: a read entry for a backup group passes), in a folder reached by the rule of
// the program's own folders (SaveFolder::OpenOwn: links only of the user's own or root's, and no
// level on the way that others may change). Made with mode 0700 when missing. An existing folder
// that breaks the rule is refused, never repaired: locks, sockets or databases others could have
// put there must not be trusted.
bool EnsurePrivateFolder(const QString& folder);
// The same, giving the folder's real path (no link on it, with "/"); with `make` false a missing
// folder is not made. Empty when there is none by the rule.
QString OwnPrivateFolder(const QString& folder, bool make = true);
// The private folder `name` (one level) in the open folder `base`, made with mode 0700 when
// missing: its real path, with "/"; empty when something else is at that name.
class SaveFolder;
QString PrivateFolderIn(const SaveFolder& base, const QString& name, bool make = true);
// Whether a private folder of ours can be made in `folder` (one is made and removed again): what
// makes a temporary or cache folder usable. A read-only, full or foreign folder is not.
bool CanMakeFolderIn(const QString& folder);
// The folders of one run (a fallback for a refused usual folder, a tool's run) are made by
// common/run_folders.h, held while the run lives.
// Removes `folder` and everything below it, never following a link (a link is removed as a link).
void RemoveFolderTree(const QString& folder);
