#pragma once
// The listing as plain text: on the clipboard, and in a text editor.
#include <QString>
#include <QStringList>

struct OutputOptions;

// The text of all rows of options.listing as the clipboard gets it: the column titles and the
// entries as fields joined by options.columnSeparator (TAB when empty), padded or cut to their
// column widths when alignWithBlanks is on, else trimmed; folder headings, sums and totals as they
// are stored; CR LF after every row. Escape stops it with the rows so far. False when there is
// no listing, or (after the message TXT00003) when memory ran out.
bool BuildListText(const OutputOptions& options, QString* text, int noAsk = 0);

// Puts the listing on the clipboard. A window run (noAsk 0) owns the clipboard itself; a batch
// run, which ends at once, hands the text to wl-copy (Wayland) or xclip (X11) so that it stays.
// True when the text is on the clipboard; otherwise ExportFailure says why.
bool CopyListToClipboard(const OutputOptions& options, int noAsk);

// Writes the listing as UTF-8 to a file of a name of its own ("Listing-<date>-<time>-XXXXXX.txt",
// made exclusively) in LastingWorkFolder(), puts it on the clipboard too and starts the editor on
// the file: options.editor, or for "notepad.exe" the desktop's default text editor. An editor
// that cannot be found or started shows GAD00179 (and the file goes again). True when it started.
bool OpenListInEditor(const OutputOptions& options, int noAsk);
// Start-up: removes the editor's files of earlier runs that are a day old (LastingWorkFolders).
void RemoveOldEditorFiles();

// The program and arguments that open `file` in `editor`; empty when there is none.
QStringList EditorCommand(const QString& editor, const QString& file);
// The desktop's default application for text/plain (xdg-mime), as the program and arguments of
// its desktop entry with `file` put in; empty when there is none.
QStringList DesktopTextEditorCommand(const QString& file);
// The arguments of a desktop entry's Exec value (quoting and escapes undone) with the field codes
// for files and URLs replaced by `file` (appended when it has none) and the others left out.
QStringList ExpandDesktopExec(const QString& exec, const QString& file, const QString& entryFile = QString());
