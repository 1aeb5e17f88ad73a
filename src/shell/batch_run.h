#pragma once
#include "shell/command_line.h"

// A batch run ("tabulon FOLDER [CONFIG] output,KIND,TARGET"): everything after help and version,
// without a window. It makes a QCoreApplication (an offscreen QGuiApplication only for the
// default printer, which draws with QPainter), reads the settings into records, lists the folder
// with a host that shows nothing and puts the listing out. No window, widget, desktop font,
// cursor or pixmap is made. The configuration given replaces the stored settings only when the
// run ends with 0 or 3; nothing else of the settings is saved. Returns the exit code (see
// RunBatchOutput).
int RunBatch(int argc, char** argv, const EarlyArguments& early);

// Whether a batch output kind puts something on the user's screen (the editor, the clipboard):
// such a run needs a display that answers.
bool KindNeedsDisplay(const QString& kind);

// An identifier from a settings file as a failure line shows it: characters that stood for bytes
// that are not UTF-8 written as \xNN. `fromWindows1252`: the file had no byte-order mark and was
// read as Windows-1252, so its non-ASCII characters are turned back into the file's bytes first
// (valid UTF-8 in them is shown as text). A line shows at most its first 80 characters (a \xNN
// counts as its four), cut between two of them, and "…" after them.
QString IdentifierForLine(const QString& identifier, bool fromWindows1252);
