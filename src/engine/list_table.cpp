#include "engine/list_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sqlite3.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <QByteArrayView>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "base/folders.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/failure_line.h"
#include "common/paths.h"
#include "common/thread_start.h"
#include "engine/folder_handles.h"
#include "engine/folder_read_ahead.h"
#include "engine/listing.h"
#include "engine/listing_context.h"
#include "engine/row_cells.h"
#include "engine/state.h"
#include "platform/termination.h"
#include "platform/tool_run_folder.h"

sqlite3* ListDatabase = nullptr;
// Fixed like the other messages of the temporary database; the database's path and the reason
// follow on lines of their own.
const QString ListWriteFailedText =
    QStringLiteral("The listing was stopped because the list could not be written to the temporary database.");
bool ListTableWriteFailed = false;

namespace {

// Counted up whenever a run empties the database for its own rows.
quint64 tableFilling = 0;

sqlite3_stmt* insertStatement = nullptr;
// The insert of GroupRows rows at once, for the rows that come in batches: one statement run
// per group instead of per row.
sqlite3_stmt* groupInsertStatement = nullptr;
constexpr int GroupRows = 32, RowValues = 10;

static_assert(sizeof(char16_t) == 2);

// The tables and the row insert; list_table.h says what each column holds.
constexpr const char* CreateListeSql =
    "CREATE TABLE liste (pfad_datei BLOB, marker TEXT, zeile BLOB, folder_id INTEGER, device INTEGER, inode INTEGER, "
    "link INTEGER, link_device INTEGER, link_inode INTEGER, padding BLOB)";
constexpr const char* InsertListeSql =
    "INSERT INTO liste (pfad_datei, marker, zeile, folder_id, device, inode, link, link_device, link_inode, padding) "
    "VALUES (?,?,?,?,?,?,?,?,?,?)";
std::string GroupInsertSql() {
  std::string sql = InsertListeSql;
  for (int k = 1; k < GroupRows; ++k) sql += ",(?,?,?,?,?,?,?,?,?,?)";
  return sql;
}
constexpr const char* CreateFoldersSql =
    "CREATE TABLE folders (id INTEGER PRIMARY KEY, parent INTEGER, name BLOB, device INTEGER, inode INTEGER, "
    "via_link INTEGER)";
constexpr const char* InsertFoldersSql =
    "INSERT INTO folders (id, parent, name, device, inode, via_link) VALUES (?,?,?,?,?,?)";

// A device or inode number kept whole in SQLite's signed 64-bit integer.
void BindNumber(sqlite3_stmt* statement, int index, bool present, quint64 value) {
  if (present) sqlite3_bind_int64(statement, index, sqlite3_int64(value));
  else sqlite3_bind_null(statement, index);
}

bool Exec(const char* sql) { return sqlite3_exec(ListDatabase, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Why the database refused its last call: the system's reason where it had one (a full disk, a
// file grown past its limit), else the database's own words.
QString DatabaseReason(sqlite3* db) {
  if (!db) return QString();
  const int extended = sqlite3_extended_errcode(db);
  // The file is opened without following links: a link on its path (swapped in after the cache
  // folder was opened by its real path) is refused, and the system's number says nothing of it.
  if (extended == SQLITE_CANTOPEN_SYMLINK) return QStringLiteral("a symbolic link is on its path, which is not followed");
  const int code = extended & 0xFF;
  // The system's number belongs to the failure only where a call of the system failed; otherwise
  // it is left from an earlier call, which the database then recovered from.
  const bool systemCall = code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN;
  if (const int error = sqlite3_system_errno(db); error && systemCall) return ErrorText(error);
  const QString words = QString::fromUtf8(sqlite3_errmsg(db));
  // A failed write whose system number the database did not keep: what the file and its file
  // system show (a size limit reached, no room left).
  if (code != SQLITE_IOERR && code != SQLITE_FULL) return words;
  const std::string file = NativePath(ListTableFile());
  constexpr off_t Margin = 1 << 16;
  struct rlimit limit{};
  struct stat st{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && ::stat(file.c_str(), &st) == 0 &&
      rlim_t(st.st_size + Margin) >= limit.rlim_cur)
    return words + QStringLiteral(" (") + ErrorText(EFBIG) + u')';
  struct statvfs fs{};
  if (::statvfs(NativePath(NoSlash(LargeWorkFolder())).c_str(), &fs) == 0 && fs.f_bavail * fs.f_frsize < fsblkcnt_t(Margin))
    return words + QStringLiteral(" (") + ErrorText(ENOSPC) + u')';
  return words;
}

// The reason of the first failed insert, kept by the thread that made it (before it marks the
// inserts failed, so the listing's thread reads it once it sees the mark).
QString firstInsertReason;

// One row as the insert binds it: views of texts that live until the insert has run.
struct PendingRow {
  QStringView path, marker, zeile;
  EntryIdentity identity;
  QByteArrayView padding;
};

void BindUnits(sqlite3_stmt* statement, int index, QStringView text) {
  // An empty text is a zero-length blob, never NULL.
  static const char16_t none = 0;
  if (text.isEmpty()) {
    sqlite3_bind_blob(statement, index, &none, 0, SQLITE_STATIC);
    return;
  }
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
  // Blobs are little-endian whatever the machine; QString holds native-endian units.
  QByteArray swapped(text.size() * 2, Qt::Uninitialized);
  qToLittleEndian<quint16>(text.utf16(), text.size(), swapped.data());
  sqlite3_bind_blob(statement, index, swapped.constData(), int(swapped.size()), SQLITE_TRANSIENT);
#else
  sqlite3_bind_blob(statement, index, text.utf16(), int(text.size() * 2), SQLITE_STATIC);
#endif
}

void BindRow(sqlite3_stmt* statement, int base, const PendingRow& row) {
  BindUnits(statement, base + 1, row.path);
  BindUnits(statement, base + 2, row.marker);
  BindUnits(statement, base + 3, row.zeile);
  const EntryIdentity& id = row.identity;
  const bool entry = id.folderId >= 0;
  BindNumber(statement, base + 4, entry, quint64(id.folderId));
  BindNumber(statement, base + 5, entry && id.known, id.device);
  BindNumber(statement, base + 6, entry && id.known, id.inode);
  BindNumber(statement, base + 7, entry, id.link ? 1 : 0);
  BindNumber(statement, base + 8, entry && id.linkLed, id.linkDevice);
  BindNumber(statement, base + 9, entry && id.linkLed, id.linkInode);
  if (row.padding.isEmpty()) sqlite3_bind_null(statement, base + 10);
  else sqlite3_bind_blob(statement, base + 10, row.padding.data(), int(row.padding.size()), SQLITE_STATIC);
}

bool RunInsert(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE && firstInsertReason.isEmpty()) firstInsertReason = DatabaseReason(ListDatabase);
  sqlite3_reset(statement);
  return rc == SQLITE_DONE;
}

bool InsertRow(const PendingRow& row) {
  BindRow(insertStatement, 0, row);
  return RunInsert(insertStatement);
}

// Rows packed for the insert thread: their texts one after another in one array, their
// paddings in another; a batch's arrays are used again by later batches, so a row costs no
// allocation of its own.
struct RowBatch {
  struct Row {
    qsizetype path, marker, zeile;  // the units of each text, from `at` on
    qsizetype at;
    qsizetype paddingAt, paddingBytes;
    EntryIdentity identity;
  };
  std::vector<Row> rows;
  UnitBuffer units;
  std::vector<char> padding;
  void Add(QStringView path, QStringView marker, QStringView zeile, const EntryIdentity& identity,
           QByteArrayView paddingBytes) {
    const qsizetype at = qsizetype(units.Size());
    units.Append(path);
    units.Append(marker);
    units.Append(zeile);
    const qsizetype paddingAt = qsizetype(padding.size());
    if (!paddingBytes.isEmpty()) padding.insert(padding.end(), paddingBytes.begin(), paddingBytes.end());
    rows.push_back({path.size(), marker.size(), zeile.size(), at, paddingAt, paddingBytes.size(), identity});
  }
  PendingRow Get(const Row& r) const {
    const char16_t* p = units.Data() + r.at;
    return {QStringView(p, r.path), QStringView(p + r.path, r.marker), QStringView(p + r.path + r.marker, r.zeile),
            r.identity, QByteArrayView(padding.data() + r.paddingAt, r.paddingBytes)};
  }
  void Clear() {
    rows.clear();
    units.Clear();
    padding.clear();
  }
};

// The rows of a batch in order, whole groups by the group insert; false at the first failure.
bool InsertRows(const RowBatch& batch) {
  const size_t n = batch.rows.size();
  size_t i = 0;
  if (groupInsertStatement)
    for (; i + GroupRows <= n; i += GroupRows) {
      for (int k = 0; k < GroupRows; ++k) BindRow(groupInsertStatement, k * RowValues, batch.Get(batch.rows[i + size_t(k)]));
      if (!RunInsert(groupInsertStatement)) return false;
    }
  for (; i < n; ++i)
    if (!InsertRow(batch.Get(batch.rows[i]))) return false;
  return true;
}

// The inserts of a run on a thread of their own, so that the listing's thread, which makes every
// row, does not also wait for the database. Rows go over in batches, in order, through a bounded
// queue; the database is touched only by this thread until Drain has returned, and by the
// caller's thread after it. A failed insert ends the inserts; the listing's thread learns of it
// at its next row (or at Drain) and reports it there, as when it inserted itself.
class RowWriter {
 public:
  RowWriter() : batch_(std::make_unique<RowBatch>()) {}
  // Starts the insert thread; false when the system has none to give.
  bool Start() { return StartThread(thread_, [this] { Run(); }); }
  ~RowWriter() {
    if (!thread_.joinable()) return;
    Drain();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  bool Failed() const { return failed_; }
  void Add(QStringView path, QStringView marker, QStringView zeile, const EntryIdentity& identity,
           QByteArrayView padding) {
    batch_->Add(path, marker, zeile, identity, padding);
    if (batch_->rows.size() >= BatchRows) Send();
  }
  // Every row given so far is in the database (or the inserts failed).
  void Drain() {
    Send();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

 private:
  static constexpr size_t BatchRows = 512, MostBatches = 16;
  void Send() {
    if (batch_->rows.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < MostBatches; });
    queue_.push_back(std::move(batch_));
    if (spare_.empty()) {
      batch_ = std::make_unique<RowBatch>();
    } else {
      batch_ = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
  }
  void Run() {
    pthread_setname_np(pthread_self(), "tabulon-rows");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::unique_ptr<RowBatch> batch = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      changed_.notify_all();
      if (!failed_ && !InsertRows(*batch)) failed_ = true;
      batch->Clear();
      lock.lock();
      spare_.push_back(std::move(batch));
      busy_ = false;
      changed_.notify_all();
    }
  }
  std::unique_ptr<RowBatch> batch_;  // the listing's thread's own
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<RowBatch>> queue_;
  std::vector<std::unique_ptr<RowBatch>> spare_;  // emptied batches, their memory kept
  bool busy_ = false;
  bool stop_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

std::unique_ptr<RowWriter> rowWriter;

// Every row given is in the database; false when an insert failed (reported here).
bool DrainRowWriter() {
  if (!rowWriter) return true;
  rowWriter->Drain();
  if (!rowWriter->Failed()) return true;
  ReportListWriteFailure();
  return false;
}

// The table's failures, with the database's path and the reason on lines of their own: the host
// says them (a batch run in its one line on stderr).
void TableFailure(const QString& text, const QString& reason) {
  const QString file = ListTableFile();
  ListingFailure = text + QStringLiteral("\r\n") + (file.isEmpty() ? LargeWorkFolder() : file) + QStringLiteral("\r\n") +
                   (reason.isEmpty() ? QStringLiteral("unknown reason") : reason);
  ListingRunHost().Tell(QStringLiteral("Error"), ListingFailure, ListingHost::Notice::Error);
}

}  // namespace

void ReportListWriteFailure() {
  if (ListTableWriteFailed) return;
  ListTableWriteFailed = true;
  TableFailure(ListWriteFailedText, firstInsertReason.isEmpty() ? DatabaseReason(ListDatabase) : firstInsertReason);
}

void BindTextBlob(sqlite3_stmt* statement, int index, const QString& text) { BindUnits(statement, index, text); }

namespace {
// Older builds put each run's database beside the others in the cache folder, named
// "TempList-<pid>-<random>.data".
constexpr char OlderPrefix[] = "TempList-";
constexpr char OlderSuffix[] = ".data";

// The process id in the name of an older build's database; 0 when the name is not of that form.
pid_t OwnerOfOlderDatabase(const char* name) {
  const size_t prefix = sizeof OlderPrefix - 1, suffix = sizeof OlderSuffix - 1;
  const size_t length = std::strlen(name);
  if (length <= prefix + suffix || std::strncmp(name, OlderPrefix, prefix) != 0 ||
      std::strcmp(name + length - suffix, OlderSuffix) != 0)
    return 0;
  char* end = nullptr;
  const long pid = std::strtol(name + prefix, &end, 10);
  return end && *end == '-' && pid > 0 && pid <= INT_MAX ? pid_t(pid) : 0;
}
}  // namespace

QString ListTableFile() {
  // The run's own folder, held while it runs: no other run takes it for abandoned, whatever its
  // pid namespace.
  const QString folder = RunWorkFolder();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("TempList.data");
}

void RemoveListDatabases(int dir) {
  if (dir < 0) return;
  // Older versions had one fixed name for every run.
  ::unlinkat(dir, "TempList.data", 0);
  const int reading = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = reading >= 0 ? ::fdopendir(reading) : nullptr;
  if (!d) {
    if (reading >= 0) ::close(reading);
    return;
  }
  // Removing entries while reading the folder may skip some, so the names are gathered first.
  std::vector<std::string> doomed;
  while (const dirent* e = ::readdir(d)) {
    const pid_t owner = OwnerOfOlderDatabase(e->d_name);
    if (owner == 0) continue;
    // Those builds held no lock: a database goes once no process has its id any more.
    if (owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    struct stat st{};
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      doomed.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : doomed) ::unlinkat(dir, name.c_str(), 0);
}

quint64 ListTableFilling() { return tableFilling; }

namespace {
// Why a database could not be made, and whether for want of room (a full file system, a quota
// reached).
struct MakeFailure {
  QString text, reason;
  bool noRoom = false;
};

bool NoRoom(int error) { return error == ENOSPC || error == EDQUOT; }

// Makes the file `file` anew (empty), opens it, makes the tables and begins the transaction.
bool MakeListDatabase(const std::string& file, MakeFailure* failure) {
  // A signal that ends the run (a batch run, a start before the window is up) takes it along;
  // known before the file is there, so no moment is left in which it would stay behind.
  if (file.empty()) {
    // No folder of the run could be made (ListTableFile): errno says why.
    *failure = {QStringLiteral("Temporary file not available."), ErrorText(errno), NoRoom(errno)};
    return false;
  }
  RemoveAtTermination(file);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *failure = {QStringLiteral("Temporary file not available."), ErrorText(errno), NoRoom(errno)};
    return false;
  }
  ::close(fd);
  // A journal left by a crashed run would be played back into the new, empty file.
  ::unlink((file + "-journal").c_str());
  auto failed = [failure] {
    const int code = ListDatabase ? sqlite3_extended_errcode(ListDatabase) & 0xFF : SQLITE_OK;
    *failure = {QStringLiteral("Temporary database not available."), DatabaseReason(ListDatabase),
                code == SQLITE_FULL || (ListDatabase && NoRoom(sqlite3_system_errno(ListDatabase)))};
    CloseListDatabase();
    return false;
  };
  // No locking inside SQLite: the connection passes from the insert thread to the listing's
  // thread (RowWriter::Drain) and is never used by both at once.
  if (sqlite3_open_v2(file.c_str(), &ListDatabase, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    return failed();
  // Rows of a few hundred bytes: pages of 16 KiB are filled, and split, a quarter as often as
  // the default 4 KiB (fewer instructions per row measured than 4, 8 or 64 KiB).
  Exec("PRAGMA page_size=16384");
  // A scratch table rebuilt at every listing: no fsync; the journal stays in memory so that an
  // unended transaction still rolls back.
  Exec("PRAGMA synchronous=OFF");
  Exec("PRAGMA journal_mode=MEMORY");
  // Rows are only appended: each page is written once and seldom read again, so a small cache
  // serves as well as a large one, whose growth costs a fault per page.
  Exec("PRAGMA cache_size=-2048");
  if (!Exec(CreateListeSql) || !Exec(CreateFoldersSql) || !Exec("BEGIN TRANSACTION") ||
      sqlite3_prepare_v2(ListDatabase, InsertListeSql, -1, &insertStatement, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(ListDatabase, GroupInsertSql().c_str(), -1, &groupInsertStatement, nullptr) != SQLITE_OK)
    return failed();
  return true;
}
}  // namespace

bool CreateListDatabase() {
  ListTableWriteFailed = false;
  firstInsertReason.clear();
  // From here on the rows of any earlier listing are gone.
  ++tableFilling;
  // Without a work folder the name would be relative: never make or empty a file in whatever
  // folder the program was started from.
  if (LargeWorkFolder().isEmpty()) {
    TableFailure(QStringLiteral("Temporary file not available."), QStringLiteral("no temporary folder is set up"));
    return false;
  }
  // A cache folder without room for the run's first database (a full home, a quota reached, as
  // services often have) gives the run's large work files to a private folder of the run in the
  // temporary folder; a cache folder that fills later is a failure of that listing.
  static bool firstOfRun = true;
  const bool mayMove = std::exchange(firstOfRun, false);
  std::string file = NativePath(ListTableFile());
  MakeFailure failure;
  bool made = MakeListDatabase(file, &failure);
  // On along the chain (the temporary folder, then /tmp) while a folder has no room.
  while (!made && failure.noRoom && mayMove) {
    if (!file.empty()) {
      ::unlink(file.c_str());
      ForgetAtTermination(file);
    }
    if (!MoveLargeWorkToTemporaryFolder()) break;
    file = NativePath(ListTableFile());
    made = MakeListDatabase(file, &failure);
  }
  if (!made) {
    TableFailure(failure.text, failure.reason);
    return false;
  }
  // Without workers for the folders, or without a thread to be had, the rows are inserted here too.
  if (ListingWorkerCount() > 0) {
    rowWriter = std::make_unique<RowWriter>();
    if (!rowWriter->Start()) rowWriter.reset();
  }
  return true;
}

int ListTableRowCount() {
  if (!ListDatabase || !DrainRowWriter()) return 0;
  // Rows are only ever appended: the last ROWID is their number.
  sqlite3_stmt* q = nullptr;
  int rows = 0;
  if (sqlite3_prepare_v2(ListDatabase, "SELECT MAX(ROWID) FROM liste", -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
    rows = sqlite3_column_int(q, 0);
  sqlite3_finalize(q);
  return rows;
}

bool EndListTransaction() {
  if (!ListDatabase) return false;
  if (!DrainRowWriter()) return false;
  if (!Exec("END TRANSACTION")) {
    ReportListWriteFailure();
    return false;
  }
  return true;
}

void CloseListDatabase() {
  // Rows still on their way are written (and then rolled back with the open transaction).
  rowWriter.reset();
  if (insertStatement) sqlite3_finalize(insertStatement);
  insertStatement = nullptr;
  if (groupInsertStatement) sqlite3_finalize(groupInsertStatement);
  groupInsertStatement = nullptr;
  // Closing with the transaction open rolls it back.
  if (ListDatabase) sqlite3_close_v2(ListDatabase);
  ListDatabase = nullptr;
}

bool WriteListRow(QStringView path, QStringView marker, QStringView zeile, const EntryIdentity& identity,
                  const QByteArray& padding) {
  if (!insertStatement || ListTableWriteFailed) return false;
  if (rowWriter) {
    if (rowWriter->Failed()) {
      ReportListWriteFailure();
      return false;
    }
    rowWriter->Add(path, marker, zeile, identity, padding);
    return true;
  }
  if (!InsertRow({path, marker, zeile, identity, padding})) {
    ReportListWriteFailure();
    return false;
  }
  return true;
}

bool WriteBlankRow() { return WriteListRow({}, {}, u" "); }

bool WriteColumnHeaderRow() {
  const bool onlyFirst = ListingRunOptions().sizesOnly && ListingRunOptions().sizesNoInfo;
  const QStringList titles = HeaderTitles.split(u'\t');
  const int columns = onlyFirst ? 1 : int(ActiveColumnMap.size());
  for (int k = 1; k <= columns && k < int(ColumnWidths.size()) && k <= titles.size(); ++k)
    ColumnWidths[size_t(k)] = std::max(ColumnWidths[size_t(k)], int(titles[k - 1].size()));
  return WriteListRow({}, u"T", onlyFirst ? titles.value(0) : HeaderTitles);
}

namespace {
// A kept byte of an undecodable name (U+DC80 + byte). The same units also end a valid pair of
// surrogates (for example U+1F4F7), which must stay as it is.
bool IsKeptByte(const char16_t* d, qsizetype i) {
  const char16_t u = d[i];
  return u >= 0xDC80 && u <= 0xDCFF && !(i > 0 && QChar::isHighSurrogate(d[i - 1]));
}
}  // namespace

namespace {
// The first unit a cell cannot hold as it is (TAB, CR, LF, a kept byte); `n` when there is none.
qsizetype FirstCellBreak(const char16_t* d, qsizetype n) {
  qsizetype i = 0;
#ifdef __SSE2__
  // Eight units at a time past those that stay as they are (no TAB, CR, LF, U+DC80..U+DCFF).
  const __m128i tab = _mm_set1_epi16('\t'), cr = _mm_set1_epi16('\r'), lf = _mm_set1_epi16('\n');
  const __m128i keptBase = _mm_set1_epi16(short(-0xDC80)), high = _mm_set1_epi16(short(0xFF80));
  for (; n - i >= 8; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const __m128i kept = _mm_cmpeq_epi16(_mm_and_si128(_mm_add_epi16(units, keptBase), high), _mm_setzero_si128());
    const __m128i breaks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, tab), _mm_cmpeq_epi16(units, cr)),
                                        _mm_or_si128(_mm_cmpeq_epi16(units, lf), kept));
    if (_mm_movemask_epi8(breaks) != 0) break;
  }
#endif
  for (; i < n; ++i) {
    const char16_t u = d[i];
    if (u == u'\t' || u == u'\r' || u == u'\n' || IsKeptByte(d, i)) break;
  }
  return i;
}

// From `from` on, as CellText makes them: the units before `from` need nothing.
void MakeCellTextFrom(char16_t* d, qsizetype n, qsizetype from) {
  for (qsizetype i = from; i < n; ++i) {
    const char16_t u = d[i];
    if (u == u'\t' || u == u'\r' || u == u'\n') d[i] = u' ';
    else if (IsKeptByte(d, i)) d[i] = char16_t(0xFFFD);
  }
}

// A control character that a value from a file's content brings and no cell keeps as it is: TAB,
// CR and LF become blanks as in every cell.
bool EscapedControl(char16_t u) { return (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == 0x7F; }

qsizetype EscapedControls(QStringView text) {
  qsizetype n = 0;
  for (const QChar c : text) n += EscapedControl(c.unicode());
  return n;
}

// `text` at `out` with each such character as "\xNN" (upper-case hex, as the failure lines name
// bytes): three units more for each.
void WriteControlsEscaped(QStringView text, char16_t* out) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (!EscapedControl(u)) {
      *out++ = u;
      continue;
    }
    *out++ = u'\\', *out++ = u'x', *out++ = char16_t(Hex[u >> 4]), *out++ = char16_t(Hex[u & 0xF]);
  }
}
}  // namespace

QString CellText(const QString& value) {
  const qsizetype n = value.size();
  const qsizetype i = FirstCellBreak(reinterpret_cast<const char16_t*>(value.constData()), n);
  if (i == n) return value;
  QString s = value;
  MakeCellTextFrom(reinterpret_cast<char16_t*>(s.data()), n, i);
  return s;
}

void MakeCellText(char16_t* units, qsizetype count) {
  const qsizetype i = FirstCellBreak(units, count);
  if (i < count) MakeCellTextFrom(units, count, i);
}

QString FolderHeadingText(const QString& folderPath) {
  return FolderHeadingText(folderPath, RunFolder, ListingRunOptions().relativeFolderTitles, ListingRunOptions().columns.noSlash);
}

QString FolderHeadingText(const QString& folderPath, const QString& listedFolder, bool relative, bool noSlash) {
  if (relative) {
    // "./" for the listed folder itself, "./Sub/Folder" below it.
    QString rel = u'.' + folderPath.mid(std::max<qsizetype>(listedFolder.size() - 1, 0));
    while (rel.size() > 2 && rel.endsWith(u'/')) rel.chop(1);
    return rel;
  }
  if (noSlash) return NoSlash(folderPath);
  return folderPath;
}

namespace {
bool BlankAtAnEnd(QStringView text) { return !text.isEmpty() && (text.front() == u' ' || text.back() == u' '); }
}  // namespace

bool WriteFolderHeading(const QString& folderPath) {
  // A heading is the folder's path as it is: a blank at its end (a folder "b ") is its own.
  const QString text = CellText(FolderHeadingText(folderPath));
  const QByteArray padding = BlankAtAnEnd(text) ? EncodePadding({FieldPadding{0, 0}}) : QByteArray();
  return WriteListRow(folderPath, QStringLiteral("Z"), text, EntryIdentity(), padding);
}

bool WriteEntryRow(QStringView path, const RowCells& cells, const std::vector<char>* flags,
                   const EntryIdentity& identity) {
  // Made on the listing's thread only; emptied, not freed, so that rows reuse its memory (the
  // table keeps a copy of each).
  static UnitBuffer zeile;
  zeile.Clear();
  bool ownBlanks = false;
  const size_t positions = cells.Positions();
  for (size_t k = 1; k <= positions; ++k) {
    const char flag = flags && k < flags->size() ? (*flags)[k] : 0;
    const QStringView cell = cells.Cell(k);
    if (k > 1) zeile.Append(u'\t');
    const qsizetype controls = (flag & CellContent) ? EscapedControls(cell) : 0;
    const qsizetype size = cell.size() + 3 * controls;
    char16_t* const out = zeile.Reserve(size_t(size));
    if (controls > 0) WriteControlsEscaped(cell, out);
    else if (!cell.isEmpty()) std::memcpy(out, cell.utf16(), size_t(cell.size()) * 2);
    if (!(flag & CellPlain)) MakeCellText(out, size);
    zeile.Grow(size_t(size));
    if (k < ColumnWidths.size()) ColumnWidths[k] = std::max(ColumnWidths[k], int(size));
    if ((flag & CellOwnBlanks) && BlankAtAnEnd(QStringView(out, size))) ownBlanks = true;
  }
  // Only rows with a name of such blanks say which blanks are padding: all other rows are
  // trimmed by every reader.
  QByteArray padding;
  if (ownBlanks) {
    std::vector<FieldPadding> each(positions);
    for (size_t k = 1; k <= positions; ++k)
      if (k < flags->size() && ((*flags)[k] & CellOwnBlanks)) each[k - 1] = FieldPadding{0, 0};
    padding = EncodePadding(each);
  }
  return WriteListRow(path, {}, zeile.View(), identity, padding);
}

QByteArray EncodePadding(const std::vector<FieldPadding>& fields) {
  QByteArray out;
  auto put = [&out](int count) {
    quint32 v = quint32(count + 1);
    do {
      const char byte = char(v & 0x7F);
      v >>= 7;
      out += v ? char(byte | 0x80) : byte;
    } while (v);
  };
  for (const FieldPadding& f : fields) {
    put(std::max(f.lead, -1));
    put(std::max(f.trail, -1));
  }
  return out;
}

void DecodePadding(const void* bytes, int byteCount, std::vector<FieldPadding>* fields) {
  fields->clear();
  const auto* p = static_cast<const unsigned char*>(bytes);
  if (!p || byteCount <= 0) return;
  const unsigned char* const end = p + byteCount;
  auto get = [&](int* count) {
    quint32 v = 0;
    for (int shift = 0; p < end && shift < 32; shift += 7) {
      const unsigned char byte = *p++;
      v |= quint32(byte & 0x7F) << shift;
      if (!(byte & 0x80)) {
        if (v > quint32(INT_MAX)) return false;
        *count = int(v) - 1;
        return true;
      }
    }
    return false;
  };
  while (p < end) {
    FieldPadding f;
    if (!get(&f.lead) || !get(&f.trail)) {
      fields->clear();
      return;
    }
    fields->push_back(f);
  }
}

QStringView FieldValue(QStringView field, const FieldPadding& padding) {
  qsizetype a = 0, b = field.size();
  if (padding.lead < 0) {
    while (a < b && field[a] == u' ') ++a;
  } else {
    while (a < b && a < padding.lead && field[a] == u' ') ++a;
  }
  if (padding.trail < 0) {
    while (b > a && field[b - 1] == u' ') --b;
  } else {
    for (int n = 0; b > a && n < padding.trail && field[b - 1] == u' '; ++n) --b;
  }
  return field.mid(a, b - a);
}

bool WriteListedFolders() {
  if (!insertStatement || ListTableWriteFailed || !DrainRowWriter()) return false;
  // Every row is in: the database is this thread's again.
  sqlite3_stmt* insert = nullptr;
  bool ok = sqlite3_prepare_v2(ListDatabase, InsertFoldersSql, -1, &insert, nullptr) == SQLITE_OK;
  for (int id = 0; ok && id < ListedFolderCount(); ++id) {
    const ListedFolderNode& folder = ListedFolder(id);
    sqlite3_bind_int64(insert, 1, id);
    BindNumber(insert, 2, folder.parent >= 0, quint64(folder.parent));
    sqlite3_bind_blob(insert, 3, folder.name.data(), int(folder.name.size()), SQLITE_STATIC);
    BindNumber(insert, 4, folder.identity.known, folder.identity.device);
    BindNumber(insert, 5, folder.identity.known, folder.identity.inode);
    sqlite3_bind_int(insert, 6, folder.viaLink ? 1 : 0);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (!ok) ReportListWriteFailure();
  return ok;
}

QString TextFromBlob(const void* bytes, int byteCount) {
  if (!bytes || byteCount < 2) return QString();
  const int n = byteCount / 2;
  QString s(n, Qt::Uninitialized);
  qFromLittleEndian<quint16>(bytes, n, s.data());
  return s;
}
