/*
 * Holds the shared frame that file outputs run in: the listing's SQLite table opened read-only, a
 * row reader over it, a buffered UTF-8 writer for a file or standard output, progress display, and
 * records of lost rows. BeginExport checks the listing, asks about overwriting, opens
 * ExportDatabase and the OutputFile, in that order. The caller then reads rows with ListRowReader,
 * writes through OutputFile and advances ExportProgress. EndExport closes the file and the
 * database and reports any failure. ExportDatabase, ExportFailure and ListReadFailed are shared by
 * all of these, so only one output runs at a time.
 */
#include "output/export_frame.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <QFileInfo>

#include "base/formatting.h"
#include "base/text_table.h"
#include "common/failure_line.h"
#include "common/paths.h"
#include "engine/list_table.h"
#include "engine/listing.h"
#include "platform/gui/events.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"

// At most one connection is open: OpenListDatabase closes any earlier one first, and null means no
// listing table is available.
sqlite3* ExportDatabase = nullptr;
QString ExportFailure;
// Set when a step of the row query fails; each new ListRowReader clears it, and EndExport turns it
// into the run's failure.
bool ListReadFailed = false;

namespace {
EscapePoll outputPoll{QElapsedTimer(), 25};
// Bytes collect in the buffer until they reach 1 MiB and are then written out in one go.
constexpr qsizetype OutputBufferBytes = 1 << 20;
// How the running output was started: its failures are reported in the window only from there.
int exportNoAsk = 1;

// Removes only trailing spaces; tabs and other blanks stay.
QString RightTrimmed(QString s) {
  qsizetype n = s.size();
  while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
  s.truncate(n);
  return s;
}
}  // namespace

// A batch run never asks. A missing path, or one naming a folder, is taken as nothing to
// overwrite. Only a Yes answer returns true.
bool ConfirmOverwrite(const QString& path, int noAsk, int flags) {
  if (noAsk != 0) return true;
  // By the name's real bytes: a name that is not UTF-8 is asked about too.
  struct stat st {};
  if (::stat(NativePath(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
  const QString text = T(Text::TXT00091) + QStringLiteral("\r\n\r\n") + DisplayPath(FileNamePart(path));
  return MessageRequester(T(Text::TXT00090), text, flags) == AnswerYes;
}

bool ConfirmOverwrite(const QString& path, int noAsk) {
  return ConfirmOverwrite(path, noAsk, ReqYesNo | ReqDefaultSecond);
}

// Copies the listing's number and ellipsis settings into the globals the formatting code reads, so
// the output formats as the listing did.
bool ListingToPutOut(const Listing* listing, int noAsk) {
  if (listing && !listing->tableFile.isEmpty() && !listing->Stale()) {
    NumberFormatOn = listing->options.numberFormatOn;
    NumberFormatIndex = listing->options.numberFormat;
    NoStringEllipsis = listing->options.noStringEllipsis;
    return true;
  }
  ExportFailure = QStringLiteral("there is no listing to put out");
  if (noAsk == 0) MessageRequester(T(Text::TXT00013), T(Text::TXT00541), ReqOk | ReqIconInfo);
  return false;
}

bool OpenListDatabase(const Listing* listing) {
  CloseExportDatabase();
  if (!listing || listing->tableFile.isEmpty() || listing->Stale()) return false;
  const std::string file = NativePath(listing->tableFile);
  // Only the table the listing left: never created here, never written.
  // One thread reads it: no locking inside SQLite. The file is read, not mapped: a mapping would
  // count every page of a large list as the program's own memory for a few percent of speed.
  if (sqlite3_open_v2(file.c_str(), &ExportDatabase, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    CloseExportDatabase();
    return false;
  }
  sqlite3_stmt* probe = nullptr;
  // Preparing the probe succeeds only if the table "liste" exists, so an unrelated or empty file
  // is rejected and the database closed.
  const bool hasTable =
      sqlite3_prepare_v2(ExportDatabase, "SELECT 1 FROM liste LIMIT 1", -1, &probe, nullptr) == SQLITE_OK;
  sqlite3_finalize(probe);
  if (!hasTable) CloseExportDatabase();
  return hasTable;
}

void CloseExportDatabase() {
  if (ExportDatabase) sqlite3_close(ExportDatabase);
  ExportDatabase = nullptr;
}

int CountListRows() {
  sqlite3_stmt* statement = nullptr;
  int count = 0;
  // Rows are only ever appended (numbered from 1) and never deleted, so the last number is the
  // count, found without reading the whole table.
  if (ExportDatabase &&
      sqlite3_prepare_v2(ExportDatabase, "SELECT COALESCE(MAX(ROWID), 0) FROM liste", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    count = int(sqlite3_column_int64(statement, 0));
  sqlite3_finalize(statement);
  return count;
}

// Builds the column list from the requested bits, e.g. Text|Marker gives "SELECT
// zeile,padding,marker FROM liste"; no bits gives "SELECT ROWID". The indices are then found by
// column name, so the named query and the SELECT * fallback map the same way. A column absent from
// the result keeps a negative index and reads as empty or unknown.
ListRowReader::ListRowReader(int columns) : columns_(columns) {
  ListReadFailed = false;
  if (!ExportDatabase) return;
  // Only the columns asked for: each column named is read out of every row.
  std::string names;
  auto want = [&names](const char* name) {
    if (!names.empty()) names += ',';
    names += name;
  };
  if (columns & Text) {
    want("zeile");
    want("padding");
  }
  if (columns & Marker) want("marker");
  if (columns & Path) want("pfad_datei");
  if (columns & Identity)
    for (const char* name : {"folder_id", "device", "inode", "link", "link_device", "link_inode"}) want(name);
  const std::string query = "SELECT " + (names.empty() ? std::string("ROWID") : names) + " FROM liste";
  // A table without one of them (made by an older version) is read whole: its missing columns
  // are "not known".
  if (sqlite3_prepare_v2(ExportDatabase, query.c_str(), -1, &statement_, nullptr) != SQLITE_OK &&
      sqlite3_prepare_v2(ExportDatabase, "SELECT * FROM liste", -1, &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    return;
  }
  static const char* const identityColumns[6] = {"folder_id", "device", "inode", "link", "link_device", "link_inode"};
  for (int i = 0; i < sqlite3_column_count(statement_); ++i) {
    const QByteArray name = sqlite3_column_name(statement_, i);
    if (name == "zeile") textIndex_ = i;
    else if (name == "marker") markerIndex_ = i;
    else if (name == "pfad_datei") pathIndex_ = i;
    else if (name == "padding") paddingIndex_ = i;
    for (int k = 0; k < 6; ++k)
      if (name == identityColumns[k]) identityIndex_[k] = i;
  }
}

ListRowReader::~ListRowReader() { Finish(); }

// Any result other than a row or the end marks ListReadFailed, so a truncated read is not taken
// for a complete one.
bool ListRowReader::Step() {
  if (!statement_) return false;
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) ListReadFailed = true;
  return false;
}

// Padding is read before the text because it decides whether trailing blanks are trimmed. Identity
// fields are reset for every row. Device and inode count as known only when both are integers, and
// link data the same way.
bool ListRowReader::Next(ExportRow& row) {
  if (!Step()) return false;
  auto read = [this](int index) {
    if (index < 0) return QString();
    const void* bytes = sqlite3_column_blob(statement_, index);
    return TextFromBlob(bytes, sqlite3_column_bytes(statement_, index));
  };
  if (columns_ & Text) {
    ReadPadding(&row.padding);
    // The blanks at the end of a row are padding, unless a value there holds its own.
    row.text = (columns_ & TextAsStored) || !row.padding.empty() ? read(textIndex_) : RightTrimmed(read(textIndex_));
  }
  if (columns_ & Marker) row.marker = read(markerIndex_).trimmed();
  // The real path as it is: a name may end in blanks, and links must reach it.
  if (columns_ & Path) row.path = read(pathIndex_);
  if (columns_ & Identity) {
    // NULL (or a missing column) is "not known".
    auto number = [this](int k, quint64* value) {
      const int index = identityIndex_[k];
      if (index < 0 || sqlite3_column_type(statement_, index) != SQLITE_INTEGER) return false;
      *value = quint64(sqlite3_column_int64(statement_, index));
      return true;
    };
    EntryIdentity& id = row.identity;
    id = EntryIdentity();
    quint64 folder = 0, link = 0;
    if (number(0, &folder)) id.folderId = qint64(folder);
    id.known = number(1, &id.device) && number(2, &id.inode);
    id.link = number(3, &link) && link != 0;
    id.linkLed = number(4, &id.linkDevice) && number(5, &id.linkInode);
  }
  return true;
}

// A missing column or a non-blob value yields an empty list, which Next treats as a row with no
// padding record.
void ListRowReader::ReadPadding(std::vector<FieldPadding>* padding) {
  if (paddingIndex_ < 0 || sqlite3_column_type(statement_, paddingIndex_) != SQLITE_BLOB) {
    padding->clear();
    return;
  }
  DecodePadding(sqlite3_column_blob(statement_, paddingIndex_), sqlite3_column_bytes(statement_, paddingIndex_), padding);
}

// The returned bytes point into SQLite's row and stay valid only until the next step or Finish.
// The row's padding is kept in padding_.
bool ListRowReader::NextRaw(const unsigned char*& bytes, int& byteCount) {
  if (textIndex_ < 0 || !Step()) return false;
  ReadPadding(&padding_);
  bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement_, textIndex_));
  byteCount = bytes ? sqlite3_column_bytes(statement_, textIndex_) : 0;
  return true;
}

void ListRowReader::Finish() {
  if (statement_) sqlite3_finalize(statement_);
  statement_ = nullptr;
}

// Tries the stored path, the path without its trailing slash, its parent folder, and the parent
// without its slash. The first one whose cell text equals the shown value wins; otherwise the
// value is returned unchanged.
QString RealPathOf(const QString& value, const ExportRow& row) {
  if (row.path.isEmpty()) return value;
  const QString& own = row.path;
  const QString folder = ParentFolder(NoSlash(own));
  for (const QString& candidate : {own, NoSlash(own), folder, NoSlash(folder)}) {
    const QString shown = CellText(candidate);
    // A row without a record of its padding has lost the blanks at the ends of its values.
    if (shown == value || (row.padding.empty() && FieldValue(shown) == value)) return candidate;
  }
  return value;
}

namespace {
OutputProgressDisplay progressDisplay = nullptr;
}  // namespace

void SetOutputProgressDisplay(OutputProgressDisplay display) { progressDisplay = display; }

void ShowOutputProgress(int percent) {
  if (progressDisplay) progressDisplay(percent);
}

// Progress appears only when a hundredth of the count exceeds `limit`. Row then shows counter /
// step + 1 at each multiple of the step, e.g. count 5000 gives a step of 50, and row 100 shows 3.
ExportProgress ExportProgress::Steps(int count, int limit) {
  ExportProgress p;
  p.count_ = count;
  p.step_ = count / 100;
  if (p.step_ > limit) {
    p.shown_ = true;
    ShowOutputProgress(0);
  }
  return p;
}

// Shown only for a positive count at or above `threshold`, starting at 1. Row sends a value only
// when it rises, e.g. count 2000 and scale 100: row 30 gives 1 (nothing new), row 40 gives 2. The
// product is taken in 64 bits so a large counter times the scale does not overflow.
ExportProgress ExportProgress::Percent(int count, int threshold, int scale) {
  ExportProgress p;
  p.percent_ = true;
  p.count_ = count;
  p.scale_ = scale;
  if (count >= threshold && count > 0) {
    p.value_ = 1;
    p.shown_ = true;
    ShowOutputProgress(1);
  }
  return p;
}

void ExportProgress::Row(int counter) {
  if (!shown_) return;
  if (!percent_) {
    if (counter % step_ == 0) ShowOutputProgress(counter / step_ + 1);
    return;
  }
  const int value = int(qint64(counter) * scale_ / count_);
  if (value > value_) {
    value_ = value;
    ShowOutputProgress(value);
  }
}

// -1 tells the display that the progress has ended; calling End again does nothing.
void ExportProgress::End() {
  if (shown_) ShowOutputProgress(-1);
  shown_ = false;
}

void ResetEscapePoll() { outputPoll.Restart(); }

bool PollEscape() { return EscapeStopRequested(outputPoll, 0); }

// "-" as a target means standard output instead of a file.
const QString StandardOutputTarget = QStringLiteral("-");
bool StandardOutputClosed = false;

OutputFile::OutputFile(const QString& path) : file_(path), stream_(path == StandardOutputTarget) {}

// The reserve leaves 4 KiB beyond the flush threshold, so a write that crosses it does not
// reallocate. A file target delegates to file_. Standard output must be open and not read-only.
bool OutputFile::Open() {
  buffer_.reserve(OutputBufferBytes + 4096);
  flushed_ = 0;
  failed_ = false;
  holdFrom_ = -1;
  if (!stream_) return file_.Open();
  if (StandardOutputWasClosed()) {
    streamError_ = QStringLiteral("standard output is closed (the run was started with it closed)");
    return false;
  }
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    streamError_ = QStringLiteral("standard output is not open for writing");
    return false;
  }
  // A reader that goes away is a failed write here, not the end of the process: the run
  // still ends in order.
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

// While a position is held (holdFrom_ >= 0), only bytes before it are sent, e.g. holdFrom_ 1500,
// flushed_ 1000 and 800 buffered sends 500 and keeps 300. After a failure the bytes are dropped
// but still counted, so Position stays consistent. A write returning 0 is treated as EIO.
void OutputFile::FlushStream() {
  const qsizetype ready = holdFrom_ >= 0 ? qsizetype(std::max<qint64>(holdFrom_ - flushed_, 0)) : buffer_.size();
  if (ready == 0) return;
  const char* data = buffer_.constData();
  qsizetype left = failed_ ? 0 : ready;
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      failed_ = true;
      if (e == EPIPE) StandardOutputClosed = true;
      streamError_ = QStringLiteral("cannot write to standard output: ") + QString::fromLocal8Bit(std::strerror(e));
      break;
    }
    data += n;
    left -= n;
  }
  buffer_.remove(0, ready);
  flushed_ += ready;
}

// flushed_ advances even when the file write fails; failed_ then makes Close cancel the file.
void OutputFile::Flush() {
  if (stream_) {
    FlushStream();
    return;
  }
  if (buffer_.isEmpty()) return;
  if (!file_.Write(buffer_)) failed_ = true;
  flushed_ += buffer_.size();
  // Emptied, not freed: the next rows fill the same memory.
  buffer_.resize(0);
}

void OutputFile::Write(const QString& text) {
  buffer_ += text.toUtf8();
  if (buffer_.size() >= OutputBufferBytes) Flush();
}

void OutputFile::WriteBytes(const QByteArray& bytes) {
  buffer_ += bytes;
  if (buffer_.size() >= OutputBufferBytes) Flush();
}

void OutputFile::WriteLine(const QString& text) {
  buffer_ += text.toUtf8();
  buffer_ += "\r\n";
  if (buffer_.size() >= OutputBufferBytes) Flush();
}

// Returns a pointer into the buffer that stays valid only until the buffer next changes. Commit
// must follow before any other write, because it trims by the size reserved here.
char* OutputFile::Reserve(qsizetype bytes) {
  if (buffer_.size() >= OutputBufferBytes) Flush();
  const qsizetype used = buffer_.size();
  buffer_.resize(used + bytes);
  reserved_ = bytes;
  return buffer_.data() + used;
}

void OutputFile::Commit(qsizetype used) {
  // Reserve grew the buffer by its whole request; keep only what was written.
  buffer_.truncate(buffer_.size() - (reserved_ - used));
  reserved_ = 0;
}

// The number of bytes written so far, counting both the flushed bytes and those still in the
// buffer.
qint64 OutputFile::Position() const { return flushed_ + buffer_.size(); }

// A position still in the buffer is patched in place. For a file, an earlier position is patched
// on disk after a flush. Standard output cannot take back sent bytes.
void OutputFile::Overwrite(qint64 position, const QByteArray& bytes) {
  if (position >= flushed_) {
    buffer_.replace(position - flushed_, bytes.size(), bytes);
    return;
  }
  if (stream_) {
    // Gone out already: only a held position can be written over.
    failed_ = true;
    streamError_ = QStringLiteral("cannot write to standard output: the bytes were sent already");
    return;
  }
  Flush();
  if (!file_.WriteAt(position, bytes.constData(), bytes.size())) failed_ = true;
}

// The hold is dropped first so every buffered byte goes out. A failed file is cancelled rather
// than committed.
bool OutputFile::Close() {
  holdFrom_ = -1;
  Flush();
  if (stream_) return !failed_;
  if (failed_) {
    file_.Cancel();
    return false;
  }
  return file_.Commit();
}

// Only a window run shows the message; the reason from ExportFailure is added when there is one.
void ReportExportFailure(const QString& path, int noAsk) {
  if (noAsk != 0) return;
  NoteFailedSave(path);
  QString text = T(Text::TXT00093) + QStringLiteral("\r\n\r\n") + DisplayPath(path);
  if (!ExportFailure.isEmpty()) text += QStringLiteral("\r\n\r\n(") + DisplayPath(ExportFailure) + u')';
  MessageRequester(T(Text::TXT00013), text, ReqOk | ReqIconError);
}

namespace {
// Holds one entry per kind, with counts summed and only the first reason kept.
std::vector<OutputLoss> outputLosses;
}  // namespace

const Text::TextKey LostRows = Text::TXT00471;
const Text::TextKey RefusedCalls = Text::TXT00472;

void ClearOutputLosses() { outputLosses.clear(); }

// A count of zero or less is ignored. A repeated kind adds to its entry, e.g. 3 and then 2 lost
// rows give one entry of 5.
void RecordOutputLoss(Text::TextKey kind, const QString& reason, qint64 count) {
  if (count <= 0) return;
  for (OutputLoss& loss : outputLosses)
    if (loss.kind == kind) {
      loss.count += count;
      if (loss.firstReason.isEmpty()) loss.firstReason = reason;
      return;
    }
  outputLosses.push_back({kind, count, reason});
}

const std::vector<OutputLoss>& OutputLosses() { return outputLosses; }

// Counts at least one row, even when `read` reaches `count`.
void RecordUnreadRows(int count, int read) {
  RecordOutputLoss(LostRows, QStringLiteral("the listing could not be read to its end"), std::max(1, count - read));
}

// The `first` prefix goes before the reason only when more than one item was lost.
QString OutputLossLine(const OutputLoss& loss, const QString& first) {
  QString line = T(loss.kind) + u' ' + QString::number(loss.count);
  if (!loss.firstReason.isEmpty())
    line += QStringLiteral(" (") + (loss.count > 1 ? first : QString()) + DisplayPath(loss.firstReason) + u')';
  return line;
}

// Only a window run shows the summary, and only when something was recorded.
void ShowOutputLosses(int noAsk, const QString& title, const QString& heading) {
  if (noAsk != 0 || outputLosses.empty()) return;
  QStringList lines;
  for (const OutputLoss& loss : outputLosses) lines << OutputLossLine(loss);
  const QString text = (heading.isEmpty() ? QString() : heading + QStringLiteral("\r\n\r\n")) + lines.join(QStringLiteral("\r\n"));
  MessageRequester(title, text, ReqOk | ReqIconWarning);
}

// The noAsk value is kept for EndExport. A null `file` skips opening a file. When the file fails
// to open, the database is closed again and the failure is reported.
bool BeginExport(const Listing* listing, const QString& path, int noAsk, OutputFile* file) {
  ExportFailure.clear();
  ClearOutputLosses();
  exportNoAsk = noAsk;
  if (!ListingToPutOut(listing, noAsk)) return false;
  if (!ConfirmOverwrite(path, noAsk)) {
    ExportFailure = QStringLiteral("the file was not overwritten");
    return false;
  }
  if (!OpenListDatabase(listing)) {
    ExportFailure = QStringLiteral("there is no listing to write");
    return false;
  }
  if (file && !file->Open()) {
    CloseExportDatabase();
    ExportFailure = file->Error();
    ReportExportFailure(path, noAsk);
    return false;
  }
  ShowWaitCursor();
  return true;
}

// A read failure takes precedence over a write error as the reported reason. Progress, cursor and
// database are ended in every case.
bool EndExport(const QString& path, OutputFile& file, ExportProgress& progress) {
  const bool written = !ListReadFailed && file.Close();
  progress.End();
  ShowArrowCursor();
  CloseExportDatabase();
  if (ListReadFailed) ExportFailure = QStringLiteral("the listing could not be read to its end");
  else if (!written) ExportFailure = file.Error();
  if (!written) ReportExportFailure(path, exportNoAsk);
  return written;
}
