#pragma once
// Desktop entry files (the freedesktop.org format) that stand in for the shell's links and for
// the folder context-menu entry: launchers on the desktop and "Open With" entries of folders.
#include <QString>
#include <QStringList>

struct DesktopEntry {
  QString name;         // Name=
  QString comment;      // Comment= (left out when empty)
  QString program;      // the program's absolute path
  QStringList arguments;  // after the program; field codes such as "%f" are passed as they are
  QString workingDir;   // Path= (left out when empty)
  QString icon;         // Icon=: an icon name or an absolute path (left out when empty)
  QString mimeTypes;    // MimeType=, such as "inode/directory;" (left out when empty)
  bool noDisplay = false;  // NoDisplay=true: offered for its types only, not in the menus
};

// One argument of an Exec line, quoted where the format asks for it. Empty when the text cannot
// stand there (a line break or a control character).
QString DesktopExecArgument(const QString& argument);
// The file's text; empty when a value cannot be written (not UTF-8 text, a line break, a program
// that is not an absolute path).
QByteArray DesktopEntryText(const DesktopEntry& entry);
// Writes the entry whole (temporary file, rename); `executable` makes it 0755, as desktops want
// of launchers. False with `why` set when it could not be written.
bool WriteDesktopEntry(const QString& path, const DesktopEntry& entry, bool executable, QString* why = nullptr);

// $XDG_DATA_HOME (else ~/.local/share) with trailing "/": the folder the user named, never a
// replacement the start gave the libraries (common/user_folders.h).
QString UserDataFolder();
// Why nothing is written into UserDataFolder(): it fails the rule of the program's own folders
// (another user's link on the way, a level others may change), as "LEVEL: reason". Empty when it
// may be written (also when it is not there yet).
QString UserDataFolderRefusal();
// The folder of the user's own desktop entries: UserDataFolder() + "applications/".
QString UserApplicationsFolder();
