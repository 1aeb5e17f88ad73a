#pragma once
// The list database of a run (TempList-<pid>-<random>.data in the cache folder, the run's own:
// two runs of the same user never share one): every line of a listing in display order, and the
// folders the run listed. CreateListDatabase is the one place that makes its tables.
//
// Table `liste`, one row per line, ROWID = display order:
//   pfad_datei  BLOB     the folder or file the row stands for, or empty       } the UTF-16LE code
//   marker      TEXT     "T", "Z", "S", "X" or empty (bound as a blob)          } units of a text,
//   zeile       BLOB     the row's text, its fields joined by TAB              } no terminator
//   folder_id   INTEGER  entry rows (files and subfolders): the `id` in table `folders` of the
//                        folder that holds the entry; NULL on every other row
//   device      INTEGER  entry rows: the device and inode of the entry itself (a link's own, not
//   inode       INTEGER  its target's) as the listing saw it; NULL when it had no status
//   link        INTEGER  entry rows: 1 when the entry itself is a symbolic link, else 0
//   link_device INTEGER  entry rows that are links: device and inode of the file the link led to;
//   link_inode  INTEGER  NULL when it led nowhere
//   padding     BLOB     how many blanks at the ends of each field the table added (FieldPadding,
//                        encoded by EncodePadding): written for the rows whose fields hold blanks
//                        of their own at an end (a name " a" or "b "); NULL on every other row,
//                        where every blank at the ends of a field is padding
// The identity columns let the file operations act only on what was listed: an entry replaced or
// reached another way since is refused (EntryIdentity is their one form, written and read). The
// padding lets every output take a value without the blanks that align it, and keep a name's own.
//
// Table `folders`, one row per folder the run named (written once the folder loop is over):
//   id        INTEGER PRIMARY KEY  the run's folder id
//   parent    INTEGER              the folder it was found in; NULL for the start folder
//   name      BLOB                 the entry's own bytes (the start folder: its full path)
//   device    INTEGER              the folder as the listing opened it (through a link: the
//   inode     INTEGER              link's target); NULL when it could not be opened
//   via_link  INTEGER              1 when it was reached through a symbolic link to a folder
#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <vector>

class RowCells;
struct sqlite3;
struct sqlite3_stmt;

// The open list database of the current run; null outside a run.
extern sqlite3* ListDatabase;

// This run's list database: LargeWorkFolder() + "TempList-" + process id + "-" + a random
// ending + ".data". Runs that share the cache folder (a cron job and the desktop session, which
// may keep their locks in different runtime folders) never share a database.
QString ListTableFile();
// Removes the databases in the open folder `dir` that no run uses any more: this run's own (at
// its end), those of runs that have ended (crashed or killed), and the one of older versions.
// A database of a run that is still going is never touched.
void RemoveListDatabases(int dir);

// Creates the file anew (empty), opens it, makes the table and begins the transaction. Shows
// the message and returns false when the file or the database cannot be made. When the run's
// first database finds no room in the cache folder, the run's large work files move to the
// temporary folder first (MoveLargeWorkToTemporaryFolder) and the database is made there.
bool CreateListDatabase();
// Ends the open transaction; false (after the message) when the rows could not be kept.
bool EndListTransaction();
void CloseListDatabase();
// The rows in the open database's table `liste`; 0 when none is open.
int ListTableRowCount();

// Which entry an entry row stands for (the columns folder_id to link_inode of `liste`).
struct EntryIdentity {
  qint64 folderId = -1;  // -1: not an entry row (NULL)
  bool known = false;    // device and inode were read (else NULL)
  quint64 device = 0, inode = 0;
  bool link = false;
  bool linkLed = false;  // link_device and link_inode were read (else NULL)
  quint64 linkDevice = 0, linkInode = 0;
};

// The blanks the table put before (lead) and after (trail) the value of one field; -1 when every
// blank at that end is padding. A name or path has none: its blanks are its own.
struct FieldPadding {
  int lead = -1, trail = -1;
};
// Column `padding` of a row: per field, lead + 1 and trail + 1 as unsigned LEB128 numbers.
QByteArray EncodePadding(const std::vector<FieldPadding>& fields);
// Empty when `bytes` are none (NULL) or not of that form: every field is then trimmed.
void DecodePadding(const void* bytes, int byteCount, std::vector<FieldPadding>* fields);
// A field without its padding (blanks only; other white space is a value's own).
QStringView FieldValue(QStringView field, const FieldPadding& padding = FieldPadding());

// Inserts one row. A failed insert (a full disk) shows its message once and sets
// ListTableWriteFailed; the run then stops instead of losing rows unnoticed.
bool WriteListRow(QStringView path, QStringView marker, QStringView zeile, const EntryIdentity& identity = EntryIdentity(),
                  const QByteArray& padding = QByteArray());
extern bool ListTableWriteFailed;
extern const QString ListWriteFailedText;
void ReportListWriteFailure();
// Binds a text as its UTF-16LE blob (the text must live until the statement has run).
void BindTextBlob(sqlite3_stmt* statement, int index, const QString& text);

// The row kinds.
bool WriteBlankRow();
bool WriteColumnHeaderRow();
bool WriteFolderHeading(const QString& folderPath);
// What is known of the cells of a column position (flags, for WriteEntryRow).
enum CellFlag : char {
  CellPlain = 1,      // its texts can never hold TAB, CR, LF or a kept byte
  CellOwnBlanks = 2,  // a name or path: blanks at its ends are its own, never padding
  // A value read from the file's content (metadata): the control characters it may bring (NUL to
  // US but TAB, CR and LF, and DEL) are written as "\xNN", so every output shows them alike and
  // none holds a byte its format cannot, or cuts the value at it.
  CellContent = 4,
};
// An entry row of the cells 1..n: each cell made one line (a content cell's control characters
// escaped), measured into ColumnWidths and joined by TAB. `flags` (per position, optional): CellFlag bits.
bool WriteEntryRow(QStringView path, const RowCells& cells, const std::vector<char>* flags = nullptr,
                   const EntryIdentity& identity = EntryIdentity());
// Writes table `folders` from the folders the run named (folder_handles.h), after every row of
// `liste` is in; false (after the message) when that failed.
bool WriteListedFolders();

// A value as it may stand in a cell: TAB, CR and LF become blanks (they would break the row
// apart), bytes of undecodable names show as U+FFFD.
QString CellText(const QString& value);
// The same in place, on `count` units.
void MakeCellText(char16_t* units, qsizetype count);
// The heading text of a folder in the chosen form (full, relative to the start folder, or
// without the trailing "/"), as the listing on show was made (its options stay after its run).
QString FolderHeadingText(const QString& folderPath);
// The same in the form given: `relative` "./Sub" below `listedFolder`, else without the "/" when
// `noSlash`.
QString FolderHeadingText(const QString& folderPath, const QString& listedFolder, bool relative, bool noSlash);

// Blob helpers for every reader of the table.
QString TextFromBlob(const void* bytes, int byteCount);
