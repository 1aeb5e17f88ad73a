/*
 * Defines the listing engine's shared globals with their starting values, turns unread entries and
 * tool losses into one-line texts, and implements FolderEntries. FolderEntries keeps a folder's
 * entries as parallel lists: records, one name buffer, and optional time, duration and link-target
 * lists. Its copying, moving and cutting methods touch an optional list only when it is not empty,
 * so a list the run does not want costs nothing. AnswerLimitMs and AnswerCeilingMs turn a file
 * size and a processor budget into tool time limits.
 */
#include "engine/state.h"

#include <algorithm>
#include <cstring>

#include "base/text_table.h"
#include "common/paths.h"
#include "platform/process.h"

QHash<QString, ActiveColumn> ActiveColumnMap;
QString HeaderTitles;
quint8 FiltersActive = 0;
int DateFormatIndex = 0;
int TimeFormatIndex = 0;
quint8 ListingCancelled = 0;
// Starts as ListingNotMade, so nothing counts as a complete listing before the first run ends.
quint8 LastListingEnd = ListingNotMade;
QString ListingFailure;
std::vector<UnreadEntry> ListingUnread;

QString UnreadEntryLine(const UnreadEntry& entry) {
  return T(entry.folder ? Text::TXT00475 : Text::TXT00476) + u' ' + DisplayPath(entry.path) +
         QStringLiteral(": ") + entry.reason;
}

// TXT00477e is the default for a cause the switch does not name. ShortOfResources shares
// NotStarted's text, and only these two append the system's error words, and only when an errno
// was recorded.
QString ToolLossLine(const ToolLoss& loss) {
  Text::TextKey why = Text::TXT00477e;
  switch (loss.cause) {
    case ToolLossCause::NotInstalled: why = Text::TXT00477b; break;
    case ToolLossCause::NotStarted: why = Text::TXT00477c; break;
    case ToolLossCause::NoFirstAnswer: why = Text::TXT00477g; break;
    case ToolLossCause::GivenUp: why = Text::TXT00477d; break;
    case ToolLossCause::EndedWhileAnswering: why = Text::TXT00477e; break;
    case ToolLossCause::ShortOfResources: why = Text::TXT00477c; break;
    // The text differs for one file against several, chosen by loss.files.
    case ToolLossCause::ShortOfMemory: why = loss.files > 1 ? Text::TXT00477j : Text::TXT00477i; break;
    case ToolLossCause::FailedControlSample: why = Text::TXT00477h; break;
  }
  QString text = T(why);
  if ((loss.cause == ToolLossCause::ShortOfResources || loss.cause == ToolLossCause::NotStarted) && loss.error != 0)
    text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(loss.error));
  if (loss.cause == ToolLossCause::ShortOfMemory) {
    if (!loss.file.isEmpty()) text += u' ' + DisplayPath(loss.file);
    // Adds a further note only when the program's own address space is below
    // DocumentToolAddressSpace.
    if (OwnAddressSpaceBelow(DocumentToolAddressSpace)) text += u' ' + T(Text::TXT00477k);
  }
  return loss.tool + u' ' + text + QStringLiteral(". ") + T(Text::TXT00477f) + u' ' + QString::number(loss.files);
}

void NoteUnreadEntry(const QString& path, int errorNumber, bool folder) {
  // FileShrankWhileRead (-1) is no errno, so it gets its own reason instead of strerror.
  ListingUnread.push_back({path,
                           errorNumber == FileShrankWhileRead ? QStringLiteral("the file became shorter while it was read")
                                                              : QString::fromLocal8Bit(std::strerror(errorNumber)),
                           folder});
}
std::vector<int> ColumnWidths;

std::vector<DirectoryRecord> DirectoryArray;
int DirectoryCount = 0;
FolderEntries FileEntryList;

// Only the wanted time lists and the link targets are sized here; the others stay empty, which
// EntryInto, Move, Truncate and Reorder read as "not kept". Neither names nor durations are
// touched.
void FolderEntries::Resize(size_t count, unsigned timesWanted, bool links) {
  records.resize(count);
  if (links) linkTargets.resize(count);
  // The TimeNeed bits: created 1, modified 2, accessed 4, changed 8.
  if (timesWanted & 1) created.resize(count);
  if (timesWanted & 2) modified.resize(count);
  if (timesWanted & 4) accessed.resize(count);
  if (timesWanted & 8) changed.resize(count);
}

QString FolderEntries::Name(size_t i) const {
  QString name;
  NameInto(i, name);
  return name;
}

void FolderEntries::NameInto(size_t i, QString& name) const {
  const char* native = NativeName(i);
  const size_t length = std::strlen(native);
  // resize(0) keeps the string's buffer when it is not shared, so rows made one by one can reuse
  // one allocation.
  name.resize(0);
  if (records[i].flags & EntryRecord::Folder) name += u'/';
  AppendPathFromNative(native, length, name);
}

FileEntry FolderEntries::Entry(size_t i) const {
  FileEntry e;
  EntryInto(i, e);
  return e;
}

void FolderEntries::EntryInto(size_t i, FileEntry& e) const {
  const EntryRecord& r = records[i];
  NameInto(i, e.name);
  // A value whose list is empty comes out as 0.
  e.created = created.empty() ? 0 : created[i];
  e.modified = modified.empty() ? 0 : modified[i];
  e.accessed = accessed.empty() ? 0 : accessed[i];
  e.changed = changed.empty() ? 0 : changed[i];
  e.durationMs = durations.empty() ? 0 : durations[i];
  e.size = r.size;
  e.attributes = r.attributes;
  e.allocated = r.allocated;
  e.uid = r.uid;
  e.statOk = r.flags & EntryRecord::StatOk;
  e.isLink = r.flags & EntryRecord::Link;
  e.linkLed = r.flags & EntryRecord::LinkLed;
  e.device = r.device;
  e.inode = r.inode;
  e.linkDevice = linkTargets.empty() ? 0 : linkTargets[i].device;
  e.linkInode = linkTargets.empty() ? 0 : linkTargets[i].inode;
}

void FolderEntries::Move(size_t to, size_t from) {
  records[to] = records[from];
  if (!linkTargets.empty()) linkTargets[to] = linkTargets[from];
  if (!created.empty()) created[to] = created[from];
  if (!modified.empty()) modified[to] = modified[from];
  if (!accessed.empty()) accessed[to] = accessed[from];
  if (!changed.empty()) changed[to] = changed[from];
  if (!durations.empty()) durations[to] = durations[from];
}

void FolderEntries::Truncate(size_t count) {
  // Truncate only shrinks: a count at or beyond the current size leaves everything as it is.
  if (count >= records.size()) return;
  records.resize(count);
  for (std::vector<date64>* times : {&created, &modified, &accessed})
    if (!times->empty()) times->resize(count);
  if (!changed.empty()) changed.resize(count);
  if (!durations.empty()) durations.resize(count);
  if (!linkTargets.empty()) linkTargets.resize(count);
}

// Exchanges all eight members, which lets Release empty an object by swapping with a fresh one.
void FolderEntries::Swap(FolderEntries& other) {
  names.swap(other.names);
  records.swap(other.records);
  created.swap(other.created);
  modified.swap(other.modified);
  accessed.swap(other.accessed);
  changed.swap(other.changed);
  durations.swap(other.durations);
  linkTargets.swap(other.linkTargets);
}
date64 FileTimeCreated = 0, FileTimeModified = 0, FileTimeAccessed = 0;

bool ImageTagsWanted = false, MediaDataWanted = false, DocumentDataWanted = false;
QString ListingDateMask, ListingTimeMask, ListingTwelveHourMask;
QString ListingVolumeName, ListingVolumeFree;
qint32 RowCounter = 0, IndexCounter = 0;
qint64 ListedCount = 0;
EntrySums FolderSums, RunSums;
int StartDepth = 0;
int ListingPollIntervalMs = 30;
int ListingWorkerThreads = -1;
QHash<QString, SubtreeSums> SubtreeMap;
QString RunFolder;
int ListingBusyMutex = -1;

ExifToolRun* ExifToolProcess = nullptr;
QHash<QString, QString> ExifToolTags;
int ExifToolAnswerLimitMs = 20000, ExifToolStartLimitMs = 20000;
int ExifToolStartCeilingMs = CeilingFloorMs;
int MediaAnswerLimitMs = 20000;

// The size is clamped to 0 .. 2^40 bytes, and the kibibyte count is truncated before scaling. For
// example, 5 MiB gives 5242880 / 1024 = 5120, then 5120 * 1000 / 1024 = 5000, so 2000 + 5000 =
// 7000 ms, within a cap of 20000. A negative size gives the base 2000. A capMs below 1 counts as
// 1.
int AnswerLimitMs(qint64 size, int capMs) {
  constexpr qint64 BaseMs = 2000, MsPerMiB = 1000;
  const qint64 bytes = std::clamp<qint64>(size, 0, qint64(1) << 40);
  const qint64 grown = BaseMs + bytes / 1024 * MsPerMiB / 1024;
  return int(std::clamp<qint64>(grown, 1, std::max(capMs, 1)));
}

int AnswerCeilingFloorMs = CeilingFloorMs;

// The floor is read at every call, so a test that lowers AnswerCeilingFloorMs changes every later
// ceiling.
int AnswerCeilingMs(int budgetMs) { return ProcessorBudgetCeilingMs(budgetMs, AnswerCeilingFloorMs); }

ContentValuesRecord ContentValues;
std::vector<FileSignatureRecord> FileSignatureTable;
DsfAudioTagsRecord DsfAudioTags;
DocumentValuesRecord DocumentValues;
MailHeadersRecord MailHeaders;
int PdfToolIdleLimitMs = 3000, PdfToolTimeLimitMs = 30000, PdfPageImageLimitMs = 20000, MailConverterLimitMs = 30000;
