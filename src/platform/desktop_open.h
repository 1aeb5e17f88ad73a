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
// false when it could not be handed on (no xdg-open, or it could not be started), with the reason
// in `why` when given. Nothing is waited for: xdg-open is watched to its end, which may come after
// many seconds (or once the program it started has ended), and when it then reports that nothing
// took the address or that the program failed, `failedLater` is called from the event loop with
// the reason.
bool OpenAddressWithDesktop(const QUrl& address, QString* why = nullptr,
                            std::function<void(const QString& why)> failedLater = {});

// Asks a file manager on the session bus to show the properties of the path; false when there is
// no session bus, no file manager answered within a few seconds, or it refused.
bool ShowPropertiesOverDBus(const QString& path);

// For tests: what opening does instead of starting programs (null restores the desktop), and
// whether the D-Bus file manager is asked at all.
void SetDesktopOpenHook(std::function<bool(const QUrl&)> hook);
void SetPropertiesOverDBusEnabled(bool enabled);
