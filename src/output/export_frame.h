#pragma once
// The road every output of a listing shares: the overwrite question, the list database, the row
// count and the progress bar, the rows in stored order, Escape after each row, an orderly end.
#include <QByteArray>
#include <QString>
#include <vector>

#include "common/file_save.h"
#include "engine/list_table.h"
#include "base/text_table.h"

class Listing;
struct sqlite3;
struct sqlite3_stmt;

// One row of the list table as an output reads it.
struct ExportRow {
  // `zeile`, fields joined by TAB; its trailing blanks removed unless a value of the row holds
  // blanks of its own at an end (then `padding` says which are whose)
  QString text;
  QString marker;  // "T", "Z", "S", "X" or empty
  QString path;    // `pfad_datei`, the real path as stored (a name may end in blanks)
  EntryIdentity identity;  // which entry an entry row stands for (read with Identity)
  // Per field (from 0), the blanks the table put around the value; empty when every blank at
  // the ends of every field is padding. Read with Text.
  std::vector<FieldPadding> padding;
  // Field k (from 0) of the text without its padding: a name keeps its own blanks. With
  // `keepLeading` the blanks before the value all stay (the folder-sizes-only indentation).
  QStringView Value(QStringView field, int k, bool keepLeading = false) const {
    FieldPadding p = k >= 0 && size_t(k) < padding.size() ? padding[size_t(k)] : FieldPadding();
    if (keepLeading) p.lead = 0;
    return FieldValue(field, p);
  }
};

// The real path a path shown in a cell of `row` stands for: the shown value has lost what a name
// may hold (TAB, CR and LF show as blanks, undecodable bytes as U+FFFD), so when it shows the
// row's own path, its folder, or either without its "/", the real one is taken. Other paths (a
// link's target read from the file) are taken as shown.
QString RealPathOf(const QString& value, const ExportRow& row);

// Whether to go on: asks (Yes/No, No the default) only when noAsk is 0 and `path` is an existing
// file. `flags` are the requester's flags of the question.
bool ConfirmOverwrite(const QString& path, int noAsk, int flags);
bool ConfirmOverwrite(const QString& path, int noAsk);

// The list database of a listing, opened read-only; null when none is open.
extern sqlite3* ExportDatabase;
// Opens the table of `listing`; false when there is none (no listing, or one whose table a later
// run has taken over).
bool OpenListDatabase(const Listing* listing);
// Whether `listing` is one to put out or act on. When not: ExportFailure says so and, from the
// window (noAsk 0), a message asks the user to create a list first. When it is, the number
// format and the cut rule of its cells (base/formatting.h) are its own from now on, so that an
// output reads its numbers as they were written, whatever the pages say by now.
bool ListingToPutOut(const Listing* listing, int noAsk);
void CloseExportDatabase();
// SELECT COUNT(*) FROM liste; 0 when that fails.
int CountListRows();

// Reads "SELECT * FROM liste" in stored order; only the columns asked for are decoded.
class ListRowReader {
 public:
  // TextAsStored with Text: the text keeps its trailing blanks.
  enum Columns { Text = 1, Marker = 2, Path = 4, TextAsStored = 8, Identity = 16 };
  explicit ListRowReader(int columns);
  ~ListRowReader();
  ListRowReader(const ListRowReader&) = delete;
  ListRowReader& operator=(const ListRowReader&) = delete;
  bool Next(ExportRow& row);  // false after the last row or when the query failed
  // The next row's `zeile` as its stored UTF-16LE bytes, for outputs that write it straight on
  // without making a text of it; the bytes live until the next call.
  bool NextRaw(const unsigned char*& bytes, int& byteCount);
  // The padding of the row NextRaw gave last (see ExportRow::padding).
  const std::vector<FieldPadding>& Padding() const { return padding_; }
  void Finish();

 private:
  bool Step();
  sqlite3_stmt* statement_ = nullptr;
  int columns_;
  int textIndex_ = -1, markerIndex_ = -1, pathIndex_ = -1, paddingIndex_ = -1;
  std::vector<FieldPadding> padding_;
  void ReadPadding(std::vector<FieldPadding>* padding);
  // folder_id, device, inode, link, link_device, link_inode
  int identityIndex_[6] = {-1, -1, -1, -1, -1, -1};
};

// True when the rows of the last read ended in a database error instead of at the table's end.
extern bool ListReadFailed;

// Where an output shows how far it is (the window's progress bar): `percent` from 0 on, or -1 to
// hide it. The window sets it when it is built; without it nothing is shown.
using OutputProgressDisplay = void (*)(int percent);
void SetOutputProgressDisplay(OutputProgressDisplay display);
void ShowOutputProgress(int percent);

// The main window's progress bar in one of the two schemes: steps of count / 100 rows, used
// only beyond `limit` steps; or whole percents, used from `threshold` rows on (`scale` is the
// percent's full value, 90 for the workbook output).
class ExportProgress {
 public:
  static ExportProgress Steps(int count, int limit);
  static ExportProgress Percent(int count, int threshold, int scale = 100);
  void Row(int counter);  // after a row was read, its counter from 0
  void End();
  bool Shown() const { return shown_; }

 private:
  bool percent_ = false;
  int count_ = 0, step_ = 0, value_ = 0, scale_ = 100;
  bool shown_ = false;
};

// Looks for Escape among the window events (at most every few hundredths of a second, so long
// outputs do not spend their time in the event loop) and asks whether to stop; true on Yes.
bool PollEscape();
// Restarts the poll's clock so the first row of a run looks at once.
void ResetEscapePoll();

// The target name that stands for standard output (a batch run's "-"): an OutputFile of that
// name streams its bytes there instead of saving a file.
extern const QString StandardOutputTarget;
// Set once a write to standard output found it closed (the reading end of a pipe went away);
// the run then ends quietly, as shell tools do.
extern bool StandardOutputClosed;

// A text file saved through SavedFile (a temporary file put in place when it is closed, so an
// existing file is never left half overwritten); writes go through a buffer. Named
// StandardOutputTarget, it streams to standard output instead: what is written goes out as the
// buffer fills, except what lies from a held position on (HoldFrom), which may still be
// overwritten.
class OutputFile {
 public:
  explicit OutputFile(const QString& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  bool Open();  // false, with Error() saying why, when the file must not or cannot be made
  void Write(const QString& text);
  void WriteBytes(const QByteArray& bytes);
  void WriteLine(const QString& text);  // text and CR LF
  // Room for `bytes` more bytes at the end of the buffer; Commit says how many were used.
  char* Reserve(qsizetype bytes);
  void Commit(qsizetype used);
  // Current byte position, and overwriting bytes already written (for reserved space).
  qint64 Position() const;
  void Overwrite(qint64 position, const QByteArray& bytes);
  // Keeps the bytes from `position` on (-1: none) in the buffer, for an Overwrite to come; only
  // standard output needs it, a file is written over where it lies.
  void HoldFrom(qint64 position) { holdFrom_ = position; }
  // True once a write failed; what is written afterwards goes nowhere.
  bool Failed() const { return failed_; }
  // Puts the file in place; false when anything failed on the way (the old file then stays).
  bool Close();
  const QString& Error() const { return stream_ ? streamError_ : file_.Error(); }

 private:
  void Flush();
  void FlushStream();
  SavedFile file_;
  bool stream_ = false;
  qint64 holdFrom_ = -1;
  QString streamError_;
  QByteArray buffer_;
  qint64 flushed_ = 0;
  qsizetype reserved_ = 0;
  bool failed_ = false;
};

// Why the last output wrote nothing, one line for a batch run's stderr; empty after a run that
// wrote.
extern QString ExportFailure;
// From the window (noAsk 0): the message that the file could not be written, with the reason.
void ReportExportFailure(const QString& path, int noAsk);

// What an output that did write its target left out, by kind: how much and the first reason.
// Every output records its losses here and nowhere else; the window shows them in one message
// (ShowOutputLosses), a batch run prints one line each on stderr and ends with exit code 3. An
// output begins with none (BeginExport, or ClearOutputLosses for the outputs that do not use it).
struct OutputLoss {
  Text::TextKey kind;     // the text key that names the kind; one entry per kind
  qint64 count = 0;
  QString firstReason;  // may be empty where the count says all
};
void ClearOutputLosses();
void RecordOutputLoss(Text::TextKey kind, const QString& reason, qint64 count = 1);
const std::vector<OutputLoss>& OutputLosses();
// The text of the kinds every output may record.
extern const Text::TextKey LostRows;         // rows that did not reach the output
extern const Text::TextKey RefusedCalls;     // calls the office refused (formatting, cells, layout)
// The rows after a read of the list table that ended in a database error (ListReadFailed):
// `count` rows in the table, `read` of them read.
void RecordUnreadRows(int count, int read);
// One loss as a line: the kind's text, the count and the reason in brackets, after `first`
// when more than one was lost.
QString OutputLossLine(const OutputLoss& loss, const QString& first = QString());
// From the window (noAsk 0), when anything was lost: one message, `title` over `heading` (when
// given) and a line per kind. Nothing in a batch run, which says them on stderr.
void ShowOutputLosses(int noAsk, const QString& title, const QString& heading = QString());

// Reads the rows in stored order with the progress bar and Escape kept: `write` gets every row
// to be written, and a stop by Escape ends the loop before that row.
template <typename Write>
void ForEachListRow(int columns, ExportProgress& progress, Write write) {
  ResetEscapePoll();
  ListRowReader reader(columns);
  ExportRow row;
  for (int counter = 0; reader.Next(row); ++counter) {
    progress.Row(counter);
    if (PollEscape()) break;
    write(row);
  }
}

// The common start of an output of `listing` to `path`: the listing checked (ListingToPutOut),
// the overwrite question, the list database and, when `file` is given, the file; then the wait
// cursor. False, with ExportFailure said and nothing left open, when the output must end here; a
// file that cannot be made is also reported in the window.
bool BeginExport(const Listing* listing, const QString& path, int noAsk, OutputFile* file);
// The common end of a file output: the file put in place, the progress bar hidden, the arrow
// cursor, the database closed. True when the file was written; when the database failed to give
// every row the file would lack them, so it is not put in place. A failure is reported in the
// window when the output was started there.
bool EndExport(const QString& path, OutputFile& file, ExportProgress& progress);
