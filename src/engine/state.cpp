#include "engine/state.h"

#include <algorithm>
#include <cstring>

#include "base/text_table.h"
#include "common/paths.h"

QHash<QString, ActiveColumn> ActiveColumnMap;
QString HeaderTitles;
quint8 FiltersActive = 0;
int DateFormatIndex = 0;
int TimeFormatIndex = 0;
quint8 ListingCancelled = 0;
quint8 LastListingEnd = ListingNotMade;
QString ListingFailure;
std::vector<UnreadEntry> ListingUnread;

QString UnreadEntryLine(const UnreadEntry& entry) {
  return T(entry.folder ? Text::TXT00475 : Text::TXT00476) + u' ' + DisplayPath(entry.path) +
         QStringLiteral(": ") + entry.reason;
}

void NoteUnreadEntry(const QString& path, int errorNumber, bool folder) {
  ListingUnread.push_back({path,
                           errorNumber == FileShrankWhileRead ? QStringLiteral("the file became shorter while it was read")
                                                              : QString::fromLocal8Bit(std::strerror(errorNumber)),
                           folder});
}
std::vector<int> ColumnWidths;

std::vector<DirectoryRecord> DirectoryArray;
int DirectoryCount = 0;
std::vector<FileEntry> FileEntryList;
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
int ExifToolAnswerLimitMs = 20000;
int MediaAnswerLimitMs = 20000;

int AnswerLimitMs(qint64 size, int capMs) {
  constexpr qint64 BaseMs = 2000, MsPerMiB = 1000;
  const qint64 bytes = std::clamp<qint64>(size, 0, qint64(1) << 40);
  const qint64 grown = BaseMs + bytes / 1024 * MsPerMiB / 1024;
  return int(std::clamp<qint64>(grown, 1, std::max(capMs, 1)));
}

ContentValuesRecord ContentValues;
std::vector<FileSignatureRecord> FileSignatureTable;
DsfAudioTagsRecord DsfAudioTags;
DocumentValuesRecord DocumentValues;
MailHeadersRecord MailHeaders;
int PdfToolIdleLimitMs = 3000, PdfToolTimeLimitMs = 30000, PdfPageImageLimitMs = 20000, MailConverterLimitMs = 30000;
