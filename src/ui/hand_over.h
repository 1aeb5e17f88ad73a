#pragma once
#include <QString>

// The main window's side of the hand-over from a second start of the program.

// A hand-over: the configuration is applied first (when it is a list configuration file), then
// the folder is listed (when it exists). Both must be absolute paths; anything else is skipped.
// A ".tbu" file that cannot be read or is no configuration changes nothing; the user is told at
// once, or through `complaint` (to be shown by the caller) when given.
void ReceiveHandOver(const QString& folder, const QString& configuration, QString* complaint = nullptr);
// Handles the hand-overs that arrived, each answered once handled. The main loop calls it when
// no other command runs, so no listing ever starts inside another command's long loop.
void HandlePendingHandOvers();
// A second start without parameters asks for this: the main window comes to the front.
void BringMainWindowToFront();
