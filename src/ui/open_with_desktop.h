#pragma once
// The shell's "open" verb from the window: files, folders and addresses handed to the desktop's
// program for them. Nothing is waited for: the desktop may answer many seconds later, and when
// it then says that it could not open something, the main loop shows so between commands.
#include <QString>
#include <QUrl>

// Hands a file's address (FileAddressOf) or a web or mail address on; when it could not be
// handed on, says so with the reason and returns false.
bool ShellOpenAddress(const QUrl& address);
// Shows a file an output has just written (the PDF, the HTML page). A failure to open it, at once
// or later, is said with `lead`, the file and the reason: the file is written all the same.
void OpenWrittenFile(const QString& path, const QString& lead);
// Shows the failures of openers that have ended since (the main loop calls it between commands).
void ShowLaterOpenFailures();
