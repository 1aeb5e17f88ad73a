#include "engine/listing_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "base/column_table.h"
#include "base/dates.h"
#include "base/formatting.h"
#include "base/local_zone.h"
#include "base/state.h"
#include "base/system_values.h"
#include "base/text_table.h"
#include "common/file_read.h"
#include "common/natural_sort.h"
#include "common/paths.h"
#include "common/step_mark.h"
#include "engine/digest_read_ahead.h"
#include "engine/pdf_read_ahead.h"
#include "engine/exiftool.h"
#include "engine/file_columns.h"
#include "engine/filters.h"
#include "engine/folder_handles.h"
#include "engine/folder_read_ahead.h"
#include "engine/folder_sums.h"
#include "engine/folder_walk.h"
#include "engine/list_table.h"
#include "engine/listing.h"
#include "engine/listing_context.h"
#include "engine/listing_options.h"
#include "engine/media_info.h"
#include "engine/media_values.h"
#include "engine/read_ahead.h"
#include "engine/row_cells.h"
#include "engine/state.h"
#include "platform/instance.h"

namespace {


// Which of the three times the run needs for each entry (columns, date filter, sorts).
unsigned timesWanted = 0;


struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Takes the subfolders of folder `index` of DirectoryArray into it (a link to a folder only when
// its target was not seen before) and returns their indexes in the order the system gave them.
std::vector<size_t> KeepSubfolders(size_t index, FolderSubfolders&& read, std::set<FileId>& visited) {
  std::vector<size_t> found;
  if (read.error || !read.handle) {
    // Said with the reason when the folder loop comes to it, and listed as empty: a folder whose
    // subfolders are not known is never listed as though it had none.
    DirectoryArray[index].readError = read.error ? read.error : ENOENT;
    return found;
  }
  const int folderId = DirectoryArray[index].folderId;
  if (read.identified) {
    visited.insert({read.dev, read.ino});
    SetListedFolderIdentity(folderId, {true, read.dev, read.ino});
  }
  // Its subfolders are opened from it next: it need not be opened again for them.
  KeepListedFolder(folderId, read.handle);
  // The folder loop takes its entries' names from here.
  if (read.namesWhole) KeepFolderNames(folderId, std::move(read.names));
  const QString path = DirectoryArray[index].path;
  for (SubfolderFound& sub : read.subfolders) {
    if (sub.viaLink && !visited.insert({sub.targetDev, sub.targetIno}).second) continue;
    DirectoryRecord rec{path + PathFromNative(sub.name) + u'/', 0, 0, 0, ListedFolderChild(folderId, sub.name, sub.viaLink)};
    if (sub.haveDates) {
      rec.created = sub.created;
      rec.modified = sub.modified;
      rec.accessed = sub.accessed;
    }
    found.push_back(DirectoryArray.size());
    DirectoryArray.push_back(std::move(rec));
  }
  return found;
}

// The walk that collects the folders, depth first, so that the folder whose subfolders are
// opened next is nearly always one just opened. False when the user stopped it.
bool WalkFolders(int recursive) {
  DirectoryArray.clear();
  DirectoryArray.push_back({RunFolder, 0, 0, 0, ListedFolderRoot(RunFolder)});
  DirectoryCount = 1;
  ListingCancelled = 0;
  ListedCount = 0;

  const ListingOptions& options = ListingRunOptions();
  ListingHost& host = ListingRunHost();
  int limit = std::max(options.depthLimit, 0);
  if (limit > 0 && StartDepth > limit) {
    limit = StartDepth;
    host.DepthRaised(StartDepth);
    host.Tell(T(Text::TXT00013), T(Text::TXT00085) + u' ' + QString::number(StartDepth),
              ListingHost::Notice::Info);
    host.ShowBusyCursor();
  }
  const bool followLinks = options.followLinks;
  const int sortKey = options.folderSort.Key();
  const bool datesWanted = sortKey >= 2 && sortKey <= 4;
  // Every folder opened and every link target taken: a link back into them ends there.
  std::set<FileId> visited;

  // Workers read the subfolders of the folders the walk comes to next; it decides on its own.
  SubfolderReadAhead readAhead(recursive > 0 ? ListingWorkerCount() : 0, followLinks, datesWanted, limit);
  auto descends = [&](size_t i) { return recursive > 0 && (limit == 0 || SeparatorCount(DirectoryArray[i].path) < limit); };
  std::vector<size_t> pending{0}, queued;
  std::vector<std::string> queuedNames;
  while (!pending.empty()) {
    const size_t i = pending.back();
    pending.pop_back();
    if (descends(i)) {
      FolderSubfolders read = readAhead.Take(i, DirectoryArray[i].folderId);
      const FolderHandle handle = read.handle;
      const std::vector<size_t> subfolders = KeepSubfolders(i, std::move(read), visited);
      pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
      // Its subfolders are the next folders of the walk.
      queued.clear();
      queuedNames.clear();
      for (const size_t sub : subfolders) {
        if (!descends(sub)) continue;
        queued.push_back(sub);
        queuedNames.push_back(ListedFolderName(DirectoryArray[sub].folderId));
      }
      readAhead.Queue(handle, queued, queuedNames, SeparatorCount(DirectoryArray[i].path) + 1);
    }
    if (ListingStopRequested()) {
      host.ShowBusy(false);
      host.ShowCount(QStringLiteral("0"));
      ListingCancelled = 1;
      return false;
    }
  }
  DirectoryCount = int(DirectoryArray.size());
  DirectoryArray.shrink_to_fit();
  return true;
}

// The folders and the entries of a folder come from the system in no useful order (hash order
// on most file systems). Every sort by another key therefore starts from the natural order of
// the names, so that equal keys list their names in that order.

// The order of `count` texts in natural order (descending: the exact mirror): each text's key
// made once by `appendKey(i, keys)`, all in one buffer of about `room` bytes; equal keys in the
// order of `exact(x, y)` (negative, 0 or positive), then as given.
template <class Index, class AppendKey, class Exact>
std::vector<Index> NaturalOrder(size_t count, size_t room, bool descending, AppendKey appendKey, Exact exact) {
  std::vector<Index> order(count);
  std::iota(order.begin(), order.end(), Index(0));
  std::string keys;
  keys.reserve(room);
  std::vector<Index> starts;
  starts.reserve(count + 1);
  for (size_t i = 0; i < count; ++i) {
    starts.push_back(Index(keys.size()));
    appendKey(i, keys);
  }
  starts.push_back(Index(keys.size()));
  auto key = [&](size_t i) { return std::string_view(keys.data() + starts[i], starts[i + 1] - starts[i]); };
  std::stable_sort(order.begin(), order.end(), [&](Index x, Index y) {
    int c = key(x).compare(key(y));
    if (c == 0) c = exact(x, y);
    return descending ? c > 0 : c < 0;
  });
  return order;
}

void SortFolders() {
  const int key = ListingRunOptions().folderSort.Key();
  const bool descending = ListingRunOptions().folderSort.Descending();
  auto& a = DirectoryArray;
  const bool byName = key < 1 || key > 4;
  // The natural order of the paths, each path's key made once.
  std::vector<size_t> order = NaturalOrder<size_t>(
      a.size(), 0, byName && descending, [&](size_t i, std::string& keys) { AppendNaturalSortKey(a[i].path, keys); },
      [&](size_t x, size_t y) { return QString::compare(a[x].path, a[y].path, Qt::CaseSensitive); });
  std::vector<DirectoryRecord> sorted;
  sorted.reserve(a.size());
  for (const size_t i : order) sorted.push_back(std::move(a[i]));
  a.swap(sorted);
  auto byDate = [&](date64 DirectoryRecord::*field) {
    std::stable_sort(a.begin(), a.end(), [&](const DirectoryRecord& x, const DirectoryRecord& y) {
      return descending ? x.*field > y.*field : x.*field < y.*field;
    });
  };
  switch (key) {
    case 1:
      std::stable_sort(a.begin(), a.end(), [&](const DirectoryRecord& x, const DirectoryRecord& y) {
        const int c = x.path.compare(y.path, Qt::CaseInsensitive);
        return descending ? c > 0 : c < 0;
      });
      break;
    case 2: byDate(&DirectoryRecord::created); break;
    case 3: byDate(&DirectoryRecord::modified); break;
    case 4: byDate(&DirectoryRecord::accessed); break;
    default: break;
  }
}

date64 TimeAt(const std::vector<date64>& times, size_t i) { return times.empty() ? 0 : times[i]; }

// The order of the entries: by their natural order first, with keys made once per name, all in
// one buffer (equal keys fall back to the exact names), then stable by the sort's own key. The
// entries are moved once, into the final order.
template <class Index>
void SortEntriesInOrder(size_t room, int sortKey, bool descending) {
  auto& list = FileEntryList;
  const bool naturalDescending = (sortKey < 1 || sortKey > 6) && descending;
  QString name;  // one buffer for every name on its way to its key
  std::vector<Index> order = NaturalOrder<Index>(
      list.size(), room, naturalDescending,
      [&](size_t i, std::string& keys) {
        list.NameInto(i, name);
        AppendNaturalSortKey(name, keys);
      },
      [&](size_t x, size_t y) { return QString::compare(list.Name(x), list.Name(y), Qt::CaseSensitive); });
  auto byNumber = [&](auto value) {
    std::stable_sort(order.begin(), order.end(), [&](Index x, Index y) {
      return descending ? value(x) > value(y) : value(x) < value(y);
    });
  };
  switch (sortKey) {
    case 1: {
      // The names once each, not at every comparison.
      std::vector<QString> names(list.size());
      for (size_t i = 0; i < list.size(); ++i) names[i] = list.Name(i);
      std::stable_sort(order.begin(), order.end(), [&](Index x, Index y) {
        const int c = names[x].compare(names[y], Qt::CaseInsensitive);
        return descending ? c > 0 : c < 0;
      });
      break;
    }
    case 2: byNumber([&](size_t i) { return list.records[i].size; }); break;
    case 3: byNumber([&](size_t i) { return TimeAt(list.created, i); }); break;
    case 4: byNumber([&](size_t i) { return TimeAt(list.modified, i); }); break;
    case 5: byNumber([&](size_t i) { return TimeAt(list.accessed, i); }); break;
    case 6: byNumber([&](size_t i) { return list.durations.empty() ? qint64(0) : list.durations[i]; }); break;
    default: break;
  }
  list.Reorder(order);
}

void SortEntries() {
  const int key = ListingRunOptions().fileSort.Key();
  const bool descending = ListingRunOptions().fileSort.Descending();
  auto& list = FileEntryList;
  // Room for the keys at once (a byte a character and a number's head, the usual size), so the
  // buffer does not double and copy itself while a large folder's keys are made.
  size_t room = 0;
  for (size_t i = 0; i < list.size(); ++i) room += std::strlen(list.NativeName(i)) + 3;
  // Positions as 32 bits while they surely fit (a key takes at most three bytes a byte of its
  // name): half the memory of a large folder's two lists.
  if (list.size() >= UINT32_MAX || room >= UINT32_MAX / 3) SortEntriesInOrder<size_t>(room, key, descending);
  else SortEntriesInOrder<uint32_t>(room, key, descending);
}

QString RowPath(const QString& folderPath, const QString& name);
void RowPathInto(const QString& folderPath, const QString& name, QString& path);

// The entry pass of one folder: its kept files and subfolders into FileEntryList, counted. The
// kept entries are moved together within the list they came in, which then becomes the list: a
// second list would hold a large folder twice. `folder`: its index in DirectoryArray.
void KeepFolderEntries(FolderEntries read, const QString& folderPath, size_t folder) {
  const bool byDuration = ListingRunOptions().fileSort.Key() == 6;
  // Without a filter on, every entry is kept: no entry is made whole to ask.
  const bool filtered = EntryFiltersOn();
  FolderEntries& list = read;
  std::vector<size_t> timed;  // kept files whose length the sort needs, in list order
  size_t kept = 0;
  for (size_t at = 0; at < list.size(); ++at) {
    const EntryRecord& r = list.records[at];
    if (!(r.flags & EntryRecord::Kept)) continue;
    // Listed by its name only: no size, no dates, no content.
    if (r.statError) NoteUnreadEntry(RowPath(folderPath, list.Name(at)), r.statError);
    if (r.flags & EntryRecord::Folder) {
      if (filtered && SubfolderEntryDropped(folderPath, list.Name(at).mid(1))) continue;
      ++RunSums.subDirs;
      ++FolderSums.subDirs;
    } else {
      if (filtered && FileEntryDropped(folderPath, list.Entry(at))) continue;
      // An entry of unknown size (-1) stays out of the sums.
      if (r.size > 0) {
        RunSums.size += r.size;
        FolderSums.size += r.size;
      }
      ++RunSums.files;
      ++FolderSums.files;
      if (byDuration) timed.push_back(kept);
    }
    if (at != kept) list.Move(kept, at);
    ++kept;
  }
  list.Truncate(kept);
  FileEntryList.Swap(list);
  if (!byDuration) return;
  FileEntryList.durations.assign(kept, 0);
  if (timed.empty()) return;
  // The media describers read the lengths side by side.
  QStringList media;
  for (size_t i : timed) {
    const QString name = FileEntryList.Name(i);
    if (DurationFromMediaLibrary(name)) media << folderPath + name;
  }
  MediaInfoReadAhead(folder, media);
  for (size_t i : timed) {
    const QString name = FileEntryList.Name(i);
    FileEntryList.durations[i] = EntryDurationMs(folderPath + name, name);
  }
}

// The row's path of an entry: a subfolder's ("/" before its name) with "/" at its end.
QString RowPath(const QString& folderPath, const QString& name) {
  QString path;
  RowPathInto(folderPath, name, path);
  return path;
}

// The same into `path`, whose memory serves again when it is not shared.
void RowPathInto(const QString& folderPath, const QString& name, QString& path) {
  const bool folder = name.startsWith(u'/');
  path.resize(folderPath.size() + name.size());
  char16_t* out = std::copy_n(QStringView(folderPath).utf16(), folderPath.size(), reinterpret_cast<char16_t*>(path.data()));
  out = std::copy_n(QStringView(name).utf16() + (folder ? 1 : 0), name.size() - (folder ? 1 : 0), out);
  if (folder) *out = u'/';
}

// Which entry of folder `folderId` a row stands for.
EntryIdentity IdentityOf(int folderId, const FileEntry& e) {
  EntryIdentity id;
  id.folderId = folderId;
  id.known = e.statOk;
  id.device = e.device;
  id.inode = e.inode;
  id.link = e.isLink;
  id.linkLed = e.linkLed;
  id.linkDevice = e.linkDevice;
  id.linkInode = e.linkInode;
  return id;
}

// Entries of the folder `folderPath` the readers of a row could not open for want of a
// descriptor, even after the run's folders gave back theirs (common/file_read.h): each said once,
// as a file that could not be read, never shown without values as though it had none (a file of
// the program's own, such as the zone file, is no entry). `notedBefore`: the notes before the row.
void NoteFilesShortOfDescriptors(size_t notedBefore, const QString& folderPath) {
  for (const auto& [path, error] : TakeFilesShortOfDescriptors()) {
    if (!path.startsWith(folderPath)) continue;
    const bool noted = std::any_of(ListingUnread.begin() + std::ptrdiff_t(notedBefore), ListingUnread.end(),
                                   [&path](const UnreadEntry& u) { return u.path == path; });
    if (!noted) NoteUnreadEntry(path, error);
  }
}

// The question at 5,000 and 10,000 listed entries. False when the user chose to stop.
bool LargeListingGoOn(bool& asked5000, bool& asked10000) {
  if (ListingRunOptions().noWarnings) return true;
  QString text;
  if (ListedCount > 10000 && !asked10000) {
    asked10000 = true;
    text = T(Text::TXT00070) + QStringLiteral("\r\n") + T(Text::TXT00073);
  } else if (ListedCount > 5000 && !asked5000 && !asked10000) {
    asked5000 = true;
    text = T(Text::TXT00071) + QStringLiteral("\r\n") + T(Text::TXT00074);
  } else {
    return true;
  }
  text += QStringLiteral("\r\n \r\n") + T(Text::TXT00080);
  ListingHost& host = ListingRunHost();
  const bool yes = host.Ask(T(Text::TXT00013), text);
  host.ShowBusyCursor();
  if (!yes) return false;
  host.Resumed();
  return true;
}

// The folder loop. Leaves early on a stop, on "No" to the question or on a failed write.
void ListFolders(int recursive) {
  Q_UNUSED(recursive);
  const ListingOptions& options = ListingRunOptions();
  const bool sizesOnly = options.sizesOnly;
  const bool filesWanted = options.files || sizesOnly;
  const bool foldersWanted = options.folders || sizesOnly;
  const bool noHeadings = options.noFolderTitles;
  const std::vector<char>& cellFlags = CellFlagPositions();
  // One entry, its path and its cells, made anew in the same memory for every row.
  FileEntry e;
  QString path;
  RowCells cells;
  bool asked5000 = false, asked10000 = false;
  // Workers read the folders ahead; whatever way this loop is left, they end with it.
  FolderReadAhead readAhead(ListingWorkerCount(), {filesWanted, foldersWanted, timesWanted});
  DigestReadAheadScope digestPool(ChecksumColumnsChosen() ? DigestWorkerCount() : 0);
  PdfReadAheadScope pdfTools(DocumentDataWanted ? PdfReadAheadWorkers() : 0);
  // The next folders' files for every reader, as the folders are read and the filters keep them.
  LookAheadRun lookAhead(readAhead);

  for (int i = 0; i < DirectoryCount; ++i) {
    MarkStep();
    const QString folderPath = DirectoryArray[size_t(i)].path;
    IndexCounter = 0;
    if (ListingStopRequested()) {
      ListingCancelled = 1;
      return;
    }
    FolderSums = EntrySums();
    FileEntryList.Release();
    const int folderId = DirectoryArray[size_t(i)].folderId;
    FolderIdentity identity;
    int readError = 0;
    FolderEntries entries = readAhead.Take(size_t(i), &identity, &readError);
    if (readError) NoteUnreadEntry(folderPath, readError, true);
    // The folder its entry rows come from is the one their identities hang on.
    SetListedFolderIdentity(folderId, identity);
    // An unreadable folder comes back empty and counts as empty.
    const size_t notedBefore = ListingUnread.size();
    KeepFolderEntries(std::move(entries), folderPath, size_t(i));
    NoteFilesShortOfDescriptors(notedBefore, folderPath);
    // Only the sizes row asks the folder itself (for its own dates).
    const FolderHandle folder = sizesOnly ? OpenListedFolder(folderId) : nullptr;

    const bool keptNothing = FolderSums.files == 0 && FolderSums.subDirs == 0;
    if (keptNothing && options.noEmptyFolders) continue;
    const bool hiddenByFilter = FiltersActive && keptNothing;
    const bool framed = !noHeadings && !sizesOnly && !hiddenByFilter;

    if (framed) WriteFolderHeading(folderPath);
    SortEntries();
    if (!sizesOnly) {
      // Entries whose paths are too long to open by name are read through the folder's own
      // descriptor while its rows are made (and by the read-ahead it starts).
      std::optional<LentFolder> lent;
      if (EntriesMayHaveLongPaths(folderPath))
        if (const FolderHandle handle = OpenListedFolder(DirectoryArray[size_t(i)].folderId))
          lent.emplace(folderPath, handle->fd, handle);
      ReadAheadFolder(folderPath, FileEntryList);
      const bool limited = options.limitRows;
      const int maxRows = options.maxRowsPerFolder;
      int written = 0;
      // A stop here: the count says the entries of this folder gone through before it too.
      const auto stop = [](size_t done) {
        ListedCount += qint64(done);
        ListingCancelled = 1;
      };
      for (size_t k = 0; k < FileEntryList.size(); ++k) {
        if (ListingStopRequested()) return stop(k);
        FileEntryList.EntryInto(k, e);
        // One path per entry, for the row and for every column that asks.
        RowPathInto(folderPath, e.name, path);
        const size_t notedBefore = ListingUnread.size();
        const bool made = ComputeEntryRow(folderPath, e, path, cells);
        NoteFilesShortOfDescriptors(notedBefore, folderPath);
        // A stop while the row was made left it short of what it gave up.
        if (ListingStopSeen()) return stop(k);
        if (!made) continue;
        if (limited && written >= maxRows) continue;
        if (!WriteEntryRow(path, cells, &cellFlags, IdentityOf(folderId, e))) return;
        ++written;
      }
    }
    if (framed && options.folderSums) WriteFolderSumRow(FolderSums);
    if (sizesOnly && !(keptNothing && FolderSums.size == 0 && FolderRowExcluded(folderPath)))
      WriteFolderSizesRow(folderPath, FolderSums, folder ? folder->fd : -1);
    if (framed && (options.files || options.folders)) WriteBlankRow();
    if (ListTableWriteFailed) return;

    ListedCount += sizesOnly ? 1 : qint64(FileEntryList.size());
    ListingRunHost().ShowCount(QStringLiteral(". . .  ") + QString::number(ListedCount));
    if (!LargeListingGoOn(asked5000, asked10000)) {
      ListingCancelled = 2;
      return;
    }
  }
}

// Which times the entries need, from the columns, the date filter and the entry sort.
unsigned TimesWanted() {
  unsigned need = 0;
  auto chosen = [](const char* a, const char* b) {
    return ActiveColumnMap.contains(QLatin1String(a)) || ActiveColumnMap.contains(QLatin1String(b));
  };
  if (chosen("BASE DateCreated", "BASE TimeCreated")) need |= NeedCreated;
  if (chosen("BASE DateModified", "BASE TimeModified")) need |= NeedModified;
  if (chosen("BASE DateAccessed", "BASE TimeAccessed")) need |= NeedAccessed;
  // Programs and libraries show the entry's own dates in the document date columns.
  if (chosen("DOCS DateCreated", "DOCS TimeCreated")) need |= NeedCreated;
  if (chosen("DOCS DateModified", "DOCS TimeModified")) need |= NeedModified;
  // A checksum read ahead is taken only for the file the row saw.
  if (ChecksumColumnsChosen()) need |= NeedChanged;
  const ListingOptions& options = ListingRunOptions();
  if (options.dateFilter.on) need |= NeedCreated | NeedModified | NeedAccessed;
  if (options.fileSort.on) {
    const int key = options.fileSort.key;
    if (key == 3) need |= NeedCreated;
    if (key == 4) need |= NeedModified;
    if (key == 5) need |= NeedAccessed;
  }
  return need;
}

void ReadListingMasks() {
  const int dateIndex = ListingRunOptions().DateFormatIndex();
  const int timeIndex = ListingRunOptions().TimeFormatIndex();
  ListingDateMask = DateMasks.value(dateIndex > 0 && dateIndex < DateMasks.size() ? dateIndex : 0);
  ListingTimeMask = TimeMasks.value(timeIndex > 0 && timeIndex < TimeMasks.size() ? timeIndex : 0);
  ListingTwelveHourMask.clear();
  if (ListingTimeMask.contains(QLatin1String("AM"))) {
    ListingTwelveHourMask = ListingTimeMask;
    ListingTwelveHourMask.remove(QStringLiteral(" AM"));
  }
}

void ReadListingVolume() {
  ListingVolumeName.clear();
  ListingVolumeFree.clear();
  // Read only for those who show it: the two volume columns and the grand totals.
  if (!ActiveColumnMap.contains(QStringLiteral("EXT VolumeName")) && !ActiveColumnMap.contains(QStringLiteral("EXT VolumeFree")) &&
      !ListingRunOptions().folderSums)
    return;
  ListingVolumeName = VolumeNameOf(RunFolder).left(255);
  const qint64 free = std::max<qint64>(VolumeFreeBytesOf(RunFolder), 0);
  ListingVolumeFree = FormatNumberLocalized(double(free) / 1024.0 / 1024.0 / 1024.0, 3) + QStringLiteral(" GiB");
}

}  // namespace

namespace {
// In the window, with warnings on: the programs that could not give files their values and what
// the listing could not read, in one message after the listing (a batch run names each on stderr
// with its output).
void ShowListingLosses(const Listing& listing) {
  if ((listing.unread.empty() && listing.toolLosses.empty()) || ListingRunOptions().noWarnings) return;
  const QString paragraph = QStringLiteral("\r\n\r\n");
  QString text;
  if (!listing.toolLosses.empty()) {
    QStringList lines;
    for (const ToolLoss& loss : listing.toolLosses) lines << ToolLossLine(loss);
    text = T(Text::TXT00477a) + paragraph + lines.join(QStringLiteral("\r\n"));
  }
  if (!listing.unread.empty()) {
    constexpr size_t Shown = 10;
    QStringList lines;
    for (size_t i = 0; i < std::min(listing.unread.size(), Shown); ++i) lines << UnreadEntryLine(listing.unread[i]);
    if (listing.unread.size() > Shown) lines << QStringLiteral("... (%1)").arg(listing.unread.size());
    if (!text.isEmpty()) text += paragraph;
    text += T(Text::TXT00477) + paragraph + lines.join(QStringLiteral("\r\n"));
  }
  ListingRunHost().Tell(T(Text::TXT00013), text, ListingHost::Notice::Warning);
}
}  // namespace

bool IsVolumePresent(const QString& path) {
  const QString p = path.trimmed();
  if (p.isEmpty()) return false;
  struct statvfs sv{};
  return ::statvfs(NativePath(VolumeRootOf(p)).c_str(), &sv) == 0;
}

namespace {

// Lets go of the run's folder records and subtree sums.
void ForgetListingFolders() {
  SubtreeMap.clear();
  DirectoryArray.clear();
  DirectoryArray.shrink_to_fit();
  DirectoryCount = 0;
}

// The listed folder's device and inode, as the walk opened it.
void TakeFolderIdentity(Listing& listing) {
  if (ListedFolderCount() <= 0) return;
  const FolderIdentity& id = ListedFolder(0).identity;
  listing.folderKnown = id.known;
  listing.folderDevice = quint64(id.device);
  listing.folderInode = quint64(id.inode);
}

// What a run whose rows are all in the table made: the listing takes its columns, titles and
// widths, which from now on are its own whatever the next run does.
void TakeRows(Listing& listing) {
  listing.columns = ActiveColumnMap;
  listing.headerTitles = HeaderTitles;
  listing.columnWidths = ColumnWidths;
  listing.cellFlags = CellFlagPositions();
  listing.filtered = FiltersActive != 0;
  listing.tableFile = ListTableFile();
  listing.table = ListTableFilling();
  listing.rows = ListTableRowCount();
}

// The end of every run, also of a stopped or failed one: status, busy state, database, what the
// window shows of the list, filters, the metadata tool and the busy lock.
void EndListingRun(Listing& listing) {
  // The last folder's entries (all of a large flat folder) are not held while the list is put out.
  FileEntryList.Release();
  ListingHost& host = ListingRunHost();
  host.ShowCount(QString::number(ListedCount));
  host.ShowBusy(false);
  CloseListDatabase();
  listing.end = ListingEnd(LastListingEnd);
  listing.failure = ListingFailure;
  listing.unread = ListingUnread;
  listing.toolLosses = EndToolLosses();
  listing.listedCount = ListedCount;
  host.RunEnded(listing, ListingCancelled != 0);
  FreeListingFilters();
  SetDescriptorGiveBack(nullptr);
  ClearListedFolders();
  StopExifTool();
  MediaInfoEndReadAhead();
  if (ListingBusyMutex >= 0) {
    ReleaseNamedMutex(ListingBusyMutex);
    CloseNamedMutex(ListingBusyMutex);
  }
  ListingBusyMutex = -1;
}

}  // namespace

void BuildListing(int recursive, const std::shared_ptr<Listing>& made) {
  Listing& listing = *made;
  LastListingEnd = ListingNotMade;
  ListingFailure.clear();
  ListingUnread.clear();
  if (RunFolder.isEmpty() || !IsVolumePresent(RunFolder)) return;
  // The system's zone may have changed since the window started: the dates follow it.
  FollowLocalZoneFile();
  BeginToolLosses();
  // A reader of the rows that finds no descriptor free tries once more after the folders gave
  // back theirs.
  SetDescriptorGiveBack(&GiveBackFolderDescriptors);

  // 1. Busy: a second start refuses while this lock is held.
  bool existed = false;
  ListingBusyMutex = CreateNamedMutex(T(Text::Program_Name) + QStringLiteral(" Working"), true, &existed);
  // 2. An empty listing while the run goes.
  ListingHost& host = ListingRunHost();
  const ListingOptions& options = ListingRunOptions();
  host.RunStarting();

  // 3. Which content readers the columns call for.
  ImageTagsWanted = MediaDataWanted = DocumentDataWanted = false;
  const bool avFilter = options.propertyFilter.on;
  for (auto it = ActiveColumnMap.cbegin(); it != ActiveColumnMap.cend(); ++it) {
    const QString& id = it.key();
    const bool dimensionOrFormat = id.contains(QLatin1String("EXT Dimension")) || id.contains(QLatin1String("EXT Format"));
    if (id.startsWith(QLatin1String("EXIF")) || id.startsWith(QLatin1String("IPTC")) ||
        id.startsWith(QLatin1String("XMP")) || dimensionOrFormat)
      ImageTagsWanted = true;
    if (id.startsWith(QLatin1String("AUDIO")) || id.startsWith(QLatin1String("VIDEO")) || dimensionOrFormat ||
        id.contains(QLatin1String("EXT Duration")))
      MediaDataWanted = true;
    if (id.startsWith(QLatin1String("DOCS")) || id.startsWith(QLatin1String("EMAIL")) ||
        id.contains(QLatin1String("EXT Title")) || id.contains(QLatin1String("EXT Dimension")))
      DocumentDataWanted = true;
  }
  if (avFilter) ImageTagsWanted = MediaDataWanted = true;

  // 4. Filters, masks and the readers of the chosen columns.
  CompileListingFilters();
  ReadListingMasks();
  PrepareColumnReaders(options.columns);
  if (options.fileSort.Key() == 6) PrepareEntryDurations();
  timesWanted = TimesWanted();
  StartDepth = SeparatorCount(RunFolder);

  // 5. Status while the run goes.
  host.ShowBusy(true);
  host.ShowCount(QStringLiteral(". . ."));
  ColumnWidths.assign(size_t(ActiveColumnMap.size()) + 1, 0);
  RowCounter = 0;

  // 6. The table.
  if (!CreateListDatabase()) {
    LastListingEnd = ListingTableFailed;
    EndListingRun(listing);
    return;
  }
    // 7. Header part.
  const bool sizesOnly = options.sizesOnly;
  if (options.headerRow) {
    WriteColumnHeaderRow();
    if (!options.noFolderTitles && !sizesOnly) WriteBlankRow();
  }
  // 8. The volume of the start folder.
  ReadListingVolume();
  // 9. and 10. The folders, sorted.
  const bool walked = WalkFolders(recursive);
  TakeFolderIdentity(listing);
  if (!walked) {
    LastListingEnd = ListingStopped;
    EndListingRun(listing);
    return;
  }
  SortFolders();
  // 11. and 12. Every folder.
  RunSums = EntrySums();
  SubtreeMap.clear();
  ListFolders(recursive);
  if (ListTableWriteFailed) {
    ListingCancelled = 1;
    LastListingEnd = ListingTableFailed;
    EndListingRun(listing);
    return;
  }
  // 13. Grand totals.
  if (options.folderSums && ListingCancelled == 0 && recursive == 1) WriteGrandTotals();
  if (!WriteListedFolders() || !EndListTransaction()) {
    ListingCancelled = 1;
    LastListingEnd = ListingTableFailed;
    EndListingRun(listing);
    return;
  }
  // 14. Subtree totals of the folder-sizes-only mode.
  if (sizesOnly && !RunSubtreeTotalsPass()) {
    if (ListTableWriteFailed) ListingCancelled = 1;
    LastListingEnd = ListingTableFailed;
    EndListingRun(listing);
    return;
  }
  // 15. and 16. The rows are the listing's; the host shows them (a batch run's host does not:
  // its output reads the list table).
  ForgetListingFolders();
  LastListingEnd = ListingCancelled != 0 ? ListingStopped : ListingComplete;
  TakeRows(listing);
  listing.end = ListingEnd(LastListingEnd);
  host.ShowRows(made);
  EndListingRun(listing);
  ShowListingLosses(listing);
}
