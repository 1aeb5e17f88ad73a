#pragma once
// Shared state of the listing engine. Set up by StartListing and the listing run, read by the
// column readers while a run lasts and by the outputs between runs.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <string>
#include <vector>

#include "base/dates.h"
#include "base/formatting.h"
#include "common/tool_losses.h"

struct ColumnDefinition;
struct ExifToolRun;

// One column of the current listing.
struct ActiveColumn {
  QString header;      // title in the column-header row
  QString formatMask;  // "@", "#", "AS DATE", "AS TIME", a number or duration mask, or empty
  QString width;       // characters, as digits
  QString fieldName;
  QString folderFlag;  // "j": also offered in the folder-sizes-only mode
  QString lengthFlag;  // "f" or "v", kept for the outputs
  const ColumnDefinition* definition = nullptr;  // none for the TOT columns
  int position = 0;    // 1-based field index in a row
  QString exportWidth;
  QString wrapMark;    // "x" when an export width was given
};
// The columns of the current listing by column identifier ("BASE Name", "TOT Directory", ...).
// Nobody relies on the walk order: a column is looked up by identifier and placed by position.
extern QHash<QString, ActiveColumn> ActiveColumnMap;
// The headers of the active columns in position order, joined by TAB.
extern QString HeaderTitles;
// 1 when a filter was switched on for the current listing.
extern quint8 FiltersActive;
// The date and time format chosen for the listing (0 when the option is off).
extern int DateFormatIndex;
extern int TimeFormatIndex;
// 0 normal end, 1 stopped with Escape, 2 "No" to the large-listing question.
extern quint8 ListingCancelled;
// How the last listing ended, kept until the next one starts (a batch run puts out only a
// complete listing), and why it is not complete, one line.
enum ListingEnd : quint8 { ListingNotMade = 0, ListingComplete = 1, ListingStopped = 2, ListingTableFailed = 3 };
extern quint8 LastListingEnd;
extern QString ListingFailure;
// What the last listing could not read, kept like LastListingEnd: each folder (listed as empty)
// and file (listed without the values its status or content gives) by its path, with the
// reason, in the order met. Filled on the listing's thread only.
struct UnreadEntry {
  QString path;    // a folder's ends with "/"
  QString reason;  // the system's words, such as "Permission denied"
  bool folder = false;  // the folder itself could not be opened or read (not an entry of one)
};
extern std::vector<UnreadEntry> ListingUnread;
// Notes one for the listing running; `errorNumber` is an errno, or FileShrankWhileRead.
void NoteUnreadEntry(const QString& path, int errorNumber, bool folder = false);
constexpr int FileShrankWhileRead = -1;
// One of them as one line: what (a folder or another entry), its path and the reason.
QString UnreadEntryLine(const UnreadEntry& entry);
// A program whose values files lack (common/tool_losses.h) as one line: its name, why, and how
// many files have none of its values.
QString ToolLossLine(const ToolLoss& loss);

// Width in characters of each column of the current listing: entry k for column k (from 1;
// entry 0 is not used). Made anew at every listing start.
extern std::vector<int> ColumnWidths;

// ---- The run ----

// A folder to list; its dates serve only the folder sort (0 for the start folder).
struct DirectoryRecord {
  QString path;  // ends with "/"
  date64 created = 0;
  date64 modified = 0;
  date64 accessed = 0;
  int folderId = -1;  // how it is opened (folder_handles.h)
  // Why the walk could not open it or read it to its end (errno; 0 when it could): its subfolders
  // are not known, and the folder loop lists it as a folder that could not be read.
  int readError = 0;
};
extern std::vector<DirectoryRecord> DirectoryArray;
extern int DirectoryCount;

// Attribute bits as the listing speaks of them.
enum FileAttributeBits : quint32 {
  AttribReadOnly = 0x1, AttribHidden = 0x2, AttribSystem = 0x4, AttribDirectory = 0x10,
  AttribArchive = 0x20, AttribTemporary = 0x100, AttribSparse = 0x200, AttribReparsePoint = 0x400,
  AttribCompressed = 0x800, AttribOffline = 0x1000, AttribNotIndexed = 0x2000, AttribEncrypted = 0x4000,
  AttribPinned = 0x80000, AttribRecallOnAccess = 0x400000,
};
constexpr quint32 AttributesUnknown = 0xFFFFFFFF;

// One entry of the folder being processed.
struct FileEntry {
  QString name;  // a subfolder's name begins with "/"
  date64 modified = 0;
  date64 created = 0;
  date64 accessed = 0;
  qint64 size = -1;  // -1: unknown (no status, or a link that leads nowhere): no size, not summed
  quint32 attributes = AttributesUnknown;
  qint64 durationMs = 0;
  // What the one status call of the entry gave besides, so that no column asks again.
  qint64 allocated = -1;  // bytes on disk; -1 unknown
  quint32 uid = 0;
  bool statOk = false;
  // Which entry it is, so that the file operations act on it alone (with statOk): its own device
  // and inode (a link's own), and for a link those of the file it led to (linkLed false when it
  // led nowhere).
  bool isLink = false, linkLed = false;
  quint64 device = 0, inode = 0, linkDevice = 0, linkInode = 0;
  // The change time of what the status call answered for (a link's target where it led to one),
  // as FileChangeStamp makes it; 0 unless the run needs it (checksums).
  quint64 changed = 0;
};

// One entry of the folder being processed as the run holds it until its row is made: small,
// because a large folder's entries are all held at once (a million take 48 MB); its name lives
// in the folder's one name buffer, its times and its link's target in lists of their own, made
// only when wanted.
struct EntryRecord {
  enum Flag : quint8 { Kept = 1, Folder = 2, StatOk = 4, Link = 8, LinkLed = 16 };
  quint32 nameAt = 0;  // where its name (the entry's own bytes, ended by NUL) begins in `names`
  quint32 uid = 0;
  quint32 attributes = AttributesUnknown;
  quint8 flags = 0;
  quint16 statError = 0;  // a kept entry without status: why (errno)
  qint64 size = -1, allocated = -1;
  quint64 device = 0, inode = 0;
};
static_assert(sizeof(EntryRecord) == 48);
// The device and inode of the file a link led to.
struct LinkTarget {
  quint64 device = 0, inode = 0;
};

// The entries of one folder, side by side: records, the names they point into, and the times
// and lengths the run needs (each list empty when it needs none of that value).
struct FolderEntries {
  std::string names;
  std::vector<EntryRecord> records;
  std::vector<date64> created, modified, accessed;
  std::vector<quint64> changed;  // FileEntry::changed
  std::vector<qint64> durations;
  std::vector<LinkTarget> linkTargets;  // empty when no entry is a link that led somewhere

  size_t size() const { return records.size(); }
  bool empty() const { return records.empty(); }
  // Room for `count` entries, with the times `timesWanted` (TimeNeed bits of folder_read_ahead.h)
  // and, with `links`, the targets of links.
  void Resize(size_t count, unsigned timesWanted, bool links);
  // The entry's own bytes.
  const char* NativeName(size_t i) const { return names.data() + records[i].nameAt; }
  // The name as the rows show it: a subfolder's begins with "/".
  QString Name(size_t i) const;
  // The same into `name`, whose memory serves again when it is not shared.
  void NameInto(size_t i, QString& name) const;
  // The entry with every value, for the column readers and the filters.
  FileEntry Entry(size_t i) const;
  // The same into `e`, whose name's memory serves again (the rows of a folder made one by one).
  void EntryInto(size_t i, FileEntry& e) const;
  // Entry `from`'s values into place `to`.
  void Move(size_t to, size_t from);
  // Keeps the first `count` entries.
  void Truncate(size_t count);
  // Puts the entries in the order `order` gives (order[k]: the entry that goes to place k);
  // `order` is used up.
  template <class Index>
  void Reorder(std::vector<Index>& order);
  // Lets go of everything.
  void Release() { FolderEntries().Swap(*this); }
  void Swap(FolderEntries& other);
};
extern FolderEntries FileEntryList;

template <class Index>
void FolderEntries::Reorder(std::vector<Index>& order) {
  // Cycle by cycle in place: a sorted copy would hold a second list of a large folder.
  struct Held {
    EntryRecord record;
    date64 created = 0, modified = 0, accessed = 0;
    quint64 changed = 0;
    qint64 duration = 0;
    LinkTarget link;
  };
  auto take = [this](size_t i) {
    Held h;
    h.record = records[i];
    if (!linkTargets.empty()) h.link = linkTargets[i];
    if (!created.empty()) h.created = created[i];
    if (!modified.empty()) h.modified = modified[i];
    if (!accessed.empty()) h.accessed = accessed[i];
    if (!changed.empty()) h.changed = changed[i];
    if (!durations.empty()) h.duration = durations[i];
    return h;
  };
  auto put = [this](size_t i, const Held& h) {
    records[i] = h.record;
    if (!linkTargets.empty()) linkTargets[i] = h.link;
    if (!created.empty()) created[i] = h.created;
    if (!modified.empty()) modified[i] = h.modified;
    if (!accessed.empty()) accessed[i] = h.accessed;
    if (!changed.empty()) changed[i] = h.changed;
    if (!durations.empty()) durations[i] = h.duration;
  };
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    const Held held = take(start);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      Move(at, from);
      order[at] = Index(at);
      at = from;
    }
    put(at, held);
    order[at] = Index(at);
  }
}

// Written by every ReadFileTimes and read right after it.
extern date64 FileTimeCreated, FileTimeModified, FileTimeAccessed;

// Listing-wide values, set at the start of the run.
extern bool ImageTagsWanted, MediaDataWanted, DocumentDataWanted;
extern QString ListingDateMask, ListingTimeMask, ListingTwelveHourMask;
extern QString ListingVolumeName, ListingVolumeFree;
extern qint32 RowCounter, IndexCounter;
// The number shown in the status count.
extern qint64 ListedCount;

// Counts and sums of the kept entries, of the folder being processed and of the whole run.
// Sizes are summed in 128 bits: no count of 63-bit file sizes can make them wrap.
struct EntrySums {
  qint64 subDirs = 0;
  qint64 files = 0;
  WideCount size = 0;
  qint64 durationMs = 0;  // added by the duration column for each file it handles, held at the ends
};
extern EntrySums FolderSums, RunSums;
// Number of "/" in StartFolder.
extern int StartDepth;
// Worker threads that read folders and checksum files ahead of the rows: 0 reads everything on
// the listing's own thread, less than 0 takes one for every two processors for the folders and
// one per processor for the checksums (at most eight each). The listing is the same for every
// value; tests compare them.
extern int ListingWorkerThreads;
// Least time in milliseconds between two looks at the window events during a run.
extern int ListingPollIntervalMs;

// Sums of a folder's whole subtree, for the folder-sizes-only mode, by folder path: each folder
// row adds its own sums while the run goes, the subtree-totals pass adds them up the tree.
struct SubtreeSums {
  WideCount size = 0;
  qint64 subDirs = 0;
  qint64 files = 0;
};
extern QHash<QString, SubtreeSums> SubtreeMap;

// The folder the run going on (or the last run) lists, with "/". The listing's own: the window's
// StartFolder says only where the next listing starts.
extern QString RunFolder;

// The lock that tells a second start that a listing runs; -1 when none is held.
extern int ListingBusyMutex;

// The image-metadata tools of the current run (null when none was started; see exiftool.h) and
// the tags of the file last asked for: "[Group] Name" keys, and "{ThisFile}" holding that file's
// path once its answer is complete.
extern ExifToolRun* ExifToolProcess;
extern QHash<QString, QString> ExifToolTags;
// The most processor time exiftool gets for one answer, and for its start (loading its modules,
// up to its first answer), before it is ended (milliseconds; tests shorten them).
extern int ExifToolAnswerLimitMs, ExifToolStartLimitMs;
// The wall-clock ceiling of exiftool's start for a process that spends no processor time on it:
// 30 s (CeilingFloorMs). Apart from the answers' ceilings, so that tests may keep the starts'
// long on a busy machine while the files' are short, or shorten a start that hangs.
extern int ExifToolStartCeilingMs;
// The most time a media describer (see media_describers.h) gets for one description before it
// is killed (milliseconds; tests shorten it).
extern int MediaAnswerLimitMs;
// The processor time an answer about a file of `size` bytes may take: 2 seconds and one more per
// MiB, at most `capMs` (one of the two above). A damaged small file that holds a parser costs
// seconds, however many of them a folder holds; a large file keeps the time its parse needs. It is
// counted in the time the tool spends on a processor, so a busy machine gives the same answers.
int AnswerLimitMs(qint64 size, int capMs);
// The wall-clock time an answer with the processor-time budget `budgetMs` may take at most, for a
// tool that spends none while it waits for something that never comes: the larger of
// AnswerCeilingFloorMs and five times the budget, at most 120 seconds.
int AnswerCeilingMs(int budgetMs);
extern int AnswerCeilingFloorMs;  // 30 s; tests shorten it

// What the content branch of the current entry found (documents, images, audio or video), for
// the combined content columns and the audio and video property filter. Emptied before every
// entry's branch; written by at most one branch.
struct ContentValuesRecord {
  QString duration;  // milliseconds, decimal
  QString format;
  QString description;  // the branch's own title or description; nobody else reads it
  QString standard;     // video standard
  QString width, height;
  QString depth;  // bits per pixel
  QString resolutionX, resolutionY;  // dots per inch
  QString formatProfile;
  QString samplingRate;
  QString bitRateMode;
  QString bitRate;
  QString frameRate;
  QString dimensionText;  // set by the document block
  QString contentTitle;   // set by the document block
  QString readability;    // "text" or "image", PDF files only
};
extern ContentValuesRecord ContentValues;

// The document values of the current entry, filled by the document block's readers (PDF, office
// packages, legacy office files, HTML pages, programs, mail) and written to the DOCS and EMAIL
// columns. Cleared before every document, except `unitLabel`, which keeps the word of the last
// document until a reader sets it (it is read only together with `pages`).
struct DocumentValuesRecord {
  QString title, pages, subject, keywords, author, encryption, version, software, categories, comments;
  QString modifiedBy, revision, status, characters, words, lines;
  QString pageSize, pageFormat, widthCm, widthInch, heightCm, heightInch;
  date64 created = 0;   // content created; 0 when none
  date64 modified = 0;  // last saved; 0 when none
  QString mailFrom, mailTo, mailSubject, mailDate;
  QString company, manager, editingTime;
  QString unitLabel;  // "Pages", "Sheets", "Slides", "Executable" or empty
};
extern DocumentValuesRecord DocumentValues;

// The header texts of the mail file read last.
struct MailHeadersRecord {
  QString subject, from, to;
  QString date;     // "2024-02-05 09:15:00", empty when the header was not readable
  QString rawDate;  // the header's text as it stands; set only together with `date`
  QString organization, mailer;
};
extern MailHeadersRecord MailHeaders;

// Limits of the document tools, in milliseconds of processor time (tests shorten them): the PDF
// information and font tools end after PdfToolIdleLimitMs spent without output and after
// PdfToolTimeLimitMs in all; a page-image run gets PdfPageImageLimitMs; the mail converter
// MailConverterLimitMs. Each has a wall-clock ceiling for a tool that spends none
// (AnswerCeilingMs of the limit).
extern int PdfToolIdleLimitMs, PdfToolTimeLimitMs, PdfPageImageLimitMs, MailConverterLimitMs;

// The file-signature table as carried by the program: one record per line, eight fields
// (extension, pattern, description, pattern length, offset, container key, search text, search
// range), each kept in its stored (scrambled) form; see signature_check.h.
struct FileSignatureRecord {
  QByteArray fields[8];
};
extern std::vector<FileSignatureRecord> FileSignatureTable;

// The values of the DSF file last read (dsf_reader.h), as decimal or plain texts; all empty when
// it could not be read.
struct DsfAudioTagsRecord {
  QString channels, samplingRate, bitsPerSample, sampleCount;
  QString lengthMs;  // sample count / sampling rate in whole milliseconds, rounded; empty at rate 0
  QString title, artist, albumArtist, album, comment, year, genre, composer, url, originalArtist, publisher,
      copyright, encodedBy, encoderSettings, track, tagLength, bpm;
  QString rating;  // the rating byte of the popularimeter frame, 0 to 255
};

// Filled by every ReadDsfFile (dsf_reader.h) and read right after it.
extern DsfAudioTagsRecord DsfAudioTags;
