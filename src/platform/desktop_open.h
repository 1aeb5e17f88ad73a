#pragma once
// The desktop's "open" and "properties" verbs. "Open" hands a file, folder or address to the
// desktop's program for it (xdg-open); "properties" asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItemProperties).
#include <QString>
#include <QUrl>
#include <functional>

// The file:// address of a path made of the file system's own bytes (a name that is not UTF-8
// keeps its bytes, percent-encoded).
QUrl FileAddressOf(const QString& path);

// Opens an address (a file's FileAddressOf, http, mailto, ...) with the desktop's program for it;
// false when the desktop could not open it (no xdg-open, or it reported that nothing took it),
// with the reason in `why` when given. Waits a few seconds at most, the windows painted meanwhile.
bool OpenAddressWithDesktop(const QUrl& address, QString* why = nullptr);

// Asks a file manager on the session bus to show the properties of the path; false when there is
// no session bus, no file manager answered within a few seconds, or it refused.
bool ShowPropertiesOverDBus(const QString& path);

// For tests: what opening does instead of starting programs (null restores the desktop), how long
// xdg-open is watched, and whether the D-Bus file manager is asked at all.
void SetDesktopOpenHook(std::function<bool(const QUrl&)> hook);
void SetDesktopOpenWatchTime(int ms);
void SetPropertiesOverDBusEnabled(bool enabled);
