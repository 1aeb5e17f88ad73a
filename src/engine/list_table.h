#pragma once
// The table `liste` in TempList.data: every line of a listing, in display order. All three
// columns hold the UTF-16LE code units of a text without terminator.
#include <QString>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The open list database of the current run; null outside a run.
extern sqlite3* ListDatabase;

QString ListTableFile();  // WorkDir + "TempList.data"

// Creates the file anew (empty), opens it, makes the table and begins the transaction. Shows
// the message and returns false when the file or the database cannot be made.
bool CreateListDatabase();
// Ends the open transaction; false (after the message) when the rows could not be kept.
bool EndListTransaction();
void CloseListDatabase();

// Inserts one row. A failed insert (a full disk) shows its message once and sets
// ListTableWriteFailed; the run then stops instead of losing rows unnoticed.
bool WriteListRow(const QString& path, const QString& marker, const QString& zeile);
extern bool ListTableWriteFailed;
extern const QString ListWriteFailedText;
void ReportListWriteFailure();
// Binds a text as its UTF-16LE blob (the text must live until the statement has run).
void BindTextBlob(sqlite3_stmt* statement, int index, const QString& text);

// The row kinds.
bool WriteBlankRow();
bool WriteColumnHeaderRow();
bool WriteFolderHeading(const QString& folderPath);
// An entry row of fields 1..n (fields[0] unused): each cell made one line, measured into
// ColumnWidths and joined by TAB.
// `plain` (per position, optional) marks the cells that cannot need those rules.
bool WriteEntryRow(const QString& path, const std::vector<QString>& fields, const std::vector<char>* plain = nullptr);

// A value as it may stand in a cell: TAB, CR and LF become blanks (they would break the row
// apart), bytes of undecodable names show as U+FFFD.
QString CellText(const QString& value);
// The heading text of a folder in the chosen form (full, relative to the start folder, or
// without the trailing "/").
QString FolderHeadingText(const QString& folderPath);

// Blob helpers for every reader of the table.
QString TextFromBlob(const void* bytes, int byteCount);
