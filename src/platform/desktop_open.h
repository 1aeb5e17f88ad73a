#pragma once
// The desktop's "open" and "properties" verbs. "Open" hands a file, folder or address to the
// desktop's program for it (xdg-open, through Qt); "properties" asks the file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItemProperties).
#include <QString>
#include <QUrl>
#include <functional>

// The file:// address of a path made of the file system's own bytes (a name that is not UTF-8
// keeps its bytes, percent-encoded).
QUrl FileAddressOf(const QString& path);

// Opens a path with the desktop's program for it; false when nothing could be started.
bool OpenPathWithDesktop(const QString& path);
// Opens an address (http, mailto, ...) with the desktop's program for it.
bool OpenAddressWithDesktop(const QUrl& address);

// Asks a file manager on the session bus to show the properties of the path; false when there is
// no session bus, no file manager answered within a few seconds, or it refused.
bool ShowPropertiesOverDBus(const QString& path);

// For tests: what opening does instead of starting programs (null restores the desktop), and
// whether the D-Bus file manager is asked at all.
void SetDesktopOpenHook(std::function<bool(const QUrl&)> hook);
void SetPropertiesOverDBusEnabled(bool enabled);
