#pragma once
#include <QPen>
#include <QString>

// Process-wide values of the application shell, set during start-up and read elsewhere.

// Folders; every one ends with "/".
extern QString DesktopDir, DocumentsDir, ProgramFilesDir, AppDataDir, WorkDir, ProgramDir;
// The private folder below the user's cache folder (see LargeWorkFolder). Empty before the
// folders are set up; WorkDir when no such folder could be had.
extern QString CacheDir;
// Where every large work file goes: the list database, the office's profile, temporary files and
// finished documents, page images, thumbnail files, downloads. The runtime folder that usually
// holds WorkDir lives in memory and is small, so this is CacheDir; WorkDir only when there is no
// cache folder (before start-up, and in tests that set up no folders).
const QString& LargeWorkFolder();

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
extern int UpdateReady;
extern QPen ListSeparatorPen;
// The main window's placement as the settings keep it ("MainWindowState": 0 normal, 1 maximised;
// position and size of the normal window).
extern int MainWindowState, MainWindowPosX, MainWindowPosY, MainWindowWidth, MainWindowHeight;
// Values of the file-operation policies read at start-up; above 0 disables that operation.
extern quint32 DoNotAllowDeletion, DoNotAllowCopying, DoNotAllowMoving, DoNotAllowReplication;
// The text of the listing's search field as the last search took it, trimmed.
extern QString SearchText;
