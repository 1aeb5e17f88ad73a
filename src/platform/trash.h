#pragma once
// The desktop's trash (the freedesktop.org trash layout) in place of the recycle bin.
//
// A file goes to the trash of its own volume, so that it is renamed, never copied:
// - the home trash ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash, of the data folder the user
//   named) when the file lies on the volume of that folder; where that folder fails the rule of
//   the program's own folders (common/file_save.h: another user's link on the way, a level others
//   may change), files of that volume are not trashed at all, and the failure says why;
// - else the trash at the top of the file's volume: $topdir/.Trash/$uid when the administrator
//   made $topdir/.Trash (a real folder with the sticky bit), else $topdir/.Trash-$uid.
// The description (info/NAME.trashinfo: the original path and the deletion date) is written
// first and exclusively, then the file is renamed into files/NAME; when that rename fails the
// description is removed again. Where no trash can be used the file stays where it is: it is
// never deleted instead.
// The original path is recorded as the name's own bytes, percent-encoded (names need not be
// UTF-8). NAME is the file's name where it fits, else a shortened one ("NAME.trashinfo" must be
// a name the file system takes), numbered where taken: the description keeps the whole path.
#include <string>

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Moves the entry `name` (its own bytes; a symbolic link itself, not followed) of the open
// folder `folderFd` to the trash: the folder of the descriptor, whatever its path has become.
// False, with `why` saying why, when it could not be trashed; the entry is then untouched.
bool MoveToTrashAt(int folderFd, const std::string& name, QString* why = nullptr);

// The trash's record of an original path: its bytes, those other than letters, digits,
// "-._~" and "/" as %XX.
QByteArray TrashPathEncoding(const std::string& path);
// The trash's name of a file named `name` for its number-th try (1 = the name itself, else
// NAME.n.EXT), shortened to leave room for ".trashinfo" within a file name's 255 bytes.
std::string TrashEntryName(const std::string& name, int number);

// The trash folder (with "/") a file of this path would be moved to, made where it is missing
// only when `create` is set; empty when no trash can be used for it.
QString TrashFolderFor(const QString& path, bool create = false);

// Why no trash is offered for files of this path's volume when that is the volume of a refused
// home trash (its data folder fails the rule of the program's own folders); empty otherwise.
QString TrashRefusalFor(const QString& path);

// The home trash folder, with "/"; it need not exist yet.
QString HomeTrashFolder();

// Mount points (with "/") of the mounted volumes, in mount order, where a trash can be used:
// the volume of the home trash and every writable volume of a real file system with a usable
// or creatable trash at its top. Read afresh at every call.
QStringList RecycleBinDrives();

// The size limit in bytes the desktop sets for a trash folder (KDE's ktrashrc: a percentage of
// the volume); 0 when none is configured, as with GNOME, which has no size limit.
qint64 TrashSizeLimit(const QString& trashFolder);
