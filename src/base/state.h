#pragma once
#include <QPen>
#include <QString>

#include "common/work_folders.h"

// Process-wide values of the application shell, set during start-up and read elsewhere.

// Folders; every one ends with "/".
extern QString DesktopDir, DocumentsDir, ProgramFilesDir, AppDataDir, ProgramDir;
// The work folders (WorkDir, CacheDir) are those of common/work_folders.h.

extern bool AnotherInstanceRunning;
extern int BatchMode;
extern QString StartArgFolder, StartArgConfigFile;
// The batch output asked for on the command line: its kind in lower case and its target.
extern QString BatchOutputKind, BatchOutputTarget;
extern QString StartFolder;
extern QString RememberedFolder;
extern int DefaultWindowWidth, DefaultWindowHeight;
// The advance of one character of the monospaced listing font in pixels, as measured: often
// not a whole number (7.2 pixels), and the field layout must add it up as it is.
extern double ListCharWidth;
extern int ListRowHeight;
extern bool WordInstalled, ExcelInstalled, WriterInstalled, CalcInstalled;
// The check for Writer or Calc did not finish: its button is offered and asks again when pressed.
extern bool WriterUnknown, CalcUnknown;
extern int UpdateReady;
extern QPen ListSeparatorPen;
// The main window's placement as the settings keep it ("MainWindowState": 0 normal, 1 maximised;
// position and size of the normal window).
extern int MainWindowState, MainWindowPosX, MainWindowPosY, MainWindowWidth, MainWindowHeight;
// Values of the file-operation policies read at start-up; above 0 disables that operation.
extern quint32 DoNotAllowDeletion, DoNotAllowCopying, DoNotAllowMoving, DoNotAllowReplication;
// The text of the listing's search field as the last search took it, trimmed.
extern QString SearchText;
