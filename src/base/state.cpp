/*
 * Defines the values state.h declares. Each starts empty, false or 0 until start-up sets it,
 * except the listing's two measures.
 */
#include "base/state.h"

QString DesktopDir, DocumentsDir, ProgramFilesDir, AppDataDir, ProgramDir;
bool AnotherInstanceRunning = false;
int BatchMode = 0;
QString StartArgFolder, StartArgConfigFile;
QString BatchOutputKind, BatchOutputTarget;
QString StartFolder;
QString RememberedFolder;
int DefaultWindowWidth = 0, DefaultWindowHeight = 0;
// Until the font is measured, the listing is laid out at 7.0 pixels a character and 14 a row.
double ListCharWidth = 7.0;
int ListRowHeight = 14;
bool WordInstalled = false, ExcelInstalled = false, WriterInstalled = false, CalcInstalled = false;
bool WriterUnknown = false, CalcUnknown = false;
int UpdateReady = 0;
QPen ListSeparatorPen;
int MainWindowState = 0, MainWindowPosX = 0, MainWindowPosY = 0, MainWindowWidth = 0, MainWindowHeight = 0;
// 0 leaves each operation allowed until the policies are read.
quint32 DoNotAllowDeletion = 0, DoNotAllowCopying = 0, DoNotAllowMoving = 0, DoNotAllowReplication = 0;
QString SearchText;
