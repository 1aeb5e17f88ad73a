#pragma once
// The program's ties to the desktop, started from the Extras menu and the folders page: the
// "List with Tabulon" entry of folders in the file managers, a launcher on the desktop, network
// locations, and the properties of a file.
//
// The folder entry is kept as registry keys of the folder classes: the keys are written into and
// deleted from the program's key store with the registry calls, and a desktop entry file in
// $XDG_DATA_HOME/applications goes with them, which is what the desktop reads
// ("tabulon-folder.desktop"; the older form of the entry is "tabulon-directory.desktop"). A form
// counts as present while its keys or its file exist, and as removed once neither does.
#include <QString>

// Menu items 5 and 6.
void SwitchFolderEntryOn();
void SwitchFolderEntryOff();
// Menu item 7.
void CreateDesktopShortcut();
// Menu item 8 and gadget 15: mounts an address with "gio mount"; menu item 9 and gadget 16:
// unmounts one of the network locations "gio mount -l" lists.
void ConnectNetworkDrive();
void DisconnectNetworkDrive();

// The shell's "open" verb is ShellOpenAddress (ui/open_with_desktop.h), which the outputs' window
// uses as well.

// A launcher file (the shell's link): 1 when it was written, else 0. `iconPath` an absolute icon
// file or an icon name; the show command and icon index have no meaning here.
int CreateShellLink(const QString& target, const QString& linkPath, const QString& arguments, const QString& description,
                    const QString& workingDir, int showCommand, const QString& iconPath, int iconIndex);
// The properties of a file or folder: the file manager's page over D-Bus, else the program's
// own properties window. `pageName` is not used (file managers open on their first page).
int ShowFileProperties(int window, const QString& path, const QString& pageName);

// Paths of the files involved, for tests and messages.
QString FolderEntryFile();
QString OlderFolderEntryFile();
QString DesktopShortcutFile();
// The program's icon as the desktop entries name it: written into the user's icon folder when
// missing; empty when it cannot be.
QString ProgramIconFile();
// The network locations of "gio mount -l": (name shown, address) in the order listed.
struct NetworkLocation {
  QString name, address;
};
std::vector<NetworkLocation> ParseGioMountList(const QString& listing);
