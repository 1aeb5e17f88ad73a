#pragma once
#include <QString>

// The program's own properties window of a file or folder, for desktops without a file manager
// that shows one: path, kind, size, owner and group, permissions and the three times, as the
// file system reports them. Modal; OK, Return, Escape or the close box end it.
void OpenPropertiesWindow(int ownerWindow, const QString& path);

// The rows the window shows: (label, value); empty when the path cannot be examined.
struct PropertyRow {
  QString label, value;
};
std::vector<PropertyRow> FileProperties(const QString& path);
