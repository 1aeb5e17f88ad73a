#include "engine/file_columns.h"

#include <mntent.h>
#include <sys/statvfs.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "base/formatting.h"
#include "common/file_utils.h"
#include "common/paths.h"
#include "engine/audio_columns.h"
#include "engine/cell_text.h"
#include "engine/column_slots.h"
#include "engine/combined_columns.h"
#include "engine/content_branch.h"
#include "engine/digest_read_ahead.h"
#include "engine/document_block.h"
#include "engine/exiftool.h"
#include "engine/file_digests.h"
#include "engine/image_columns.h"
#include "engine/list_table.h"
#include "engine/listing_context.h"
#include "engine/listing_options.h"
#include "engine/media_values.h"
#include "engine/pdf_columns.h"
#include "engine/property_columns.h"
#include "engine/property_filter.h"
#include "engine/row_cells.h"
#include "engine/signature_check.h"
#include "engine/state.h"
#include "engine/video_columns.h"

namespace {

// Every column this file computes.
enum class FileColumn : int {
  LineNumber, IndexNumber, Name, PathName, Path, DirectoryName,
  DateCreated, TimeCreated, DateModified, TimeModified, DateAccessed, TimeAccessed,
  Size, SizeKB, SizeMB, SizeGB, FileType,
  SizeAuto, SizeDisk, SizeDiskKB, Attrib, Availability, Owner, UserAccessRights, NameLength, PathLength,
  Crc32, Crc32Max, Md5, Md5Max, Sha1, Sha1Max, Sha256, Sha256Max, Sha512, Sha512Max,
  VolumeName, VolumeFree,
};

struct FileColumnName {
  const char* identifier;
  FileColumn column;
};
constexpr FileColumnName FileColumnNames[] = {
    {"BASE LineNumber", FileColumn::LineNumber},   {"BASE IndexNumber", FileColumn::IndexNumber},
    {"BASE Name", FileColumn::Name},               {"BASE PathName", FileColumn::PathName},
    {"BASE Path", FileColumn::Path},               {"BASE DirectoryName", FileColumn::DirectoryName},
    {"BASE DateCreated", FileColumn::DateCreated}, {"BASE TimeCreated", FileColumn::TimeCreated},
    {"BASE DateModified", FileColumn::DateModified}, {"BASE TimeModified", FileColumn::TimeModified},
    {"BASE DateAccessed", FileColumn::DateAccessed}, {"BASE TimeAccessed", FileColumn::TimeAccessed},
    {"BASE Size", FileColumn::Size},               {"BASE SizeKB", FileColumn::SizeKB},
    {"BASE SizeMB", FileColumn::SizeMB},           {"BASE SizeGB", FileColumn::SizeGB},
    {"BASE FileType", FileColumn::FileType},       {"EXT SizeAuto", FileColumn::SizeAuto},
    {"EXT SizeDisk", FileColumn::SizeDisk},        {"EXT SizeDiskKB", FileColumn::SizeDiskKB},
    {"EXT Attrib", FileColumn::Attrib},            {"EXT Availability", FileColumn::Availability},
    {"EXT Owner", FileColumn::Owner},              {"EXT UserAccessRights", FileColumn::UserAccessRights},
    {"EXT NameLength", FileColumn::NameLength},    {"EXT PathLength", FileColumn::PathLength},
    {"EXT CRC32", FileColumn::Crc32},              {"EXT CRC32max", FileColumn::Crc32Max},
    {"EXT MD5", FileColumn::Md5},                  {"EXT MD5max", FileColumn::Md5Max},
    {"EXT SHA1", FileColumn::Sha1},                {"EXT SHA1max", FileColumn::Sha1Max},
    {"EXT SHA256", FileColumn::Sha256},            {"EXT SHA256max", FileColumn::Sha256Max},
    {"EXT SHA512", FileColumn::Sha512},            {"EXT SHA512max", FileColumn::Sha512Max},
    {"EXT VolumeName", FileColumn::VolumeName},    {"EXT VolumeFree", FileColumn::VolumeFree},
};

using FileColumnSlot = ColumnSlot<FileColumnName>;
// The chosen columns of this family in a fixed order, and the digests they need.
std::vector<FileColumnSlot> fileSlots;
unsigned digestsFull = 0, digestsLimited = 0;
// Check boxes 24 (names without extension) and 66 (no trailing "/"), read once per run: the run
// drops all input, so they cannot change meanwhile.
bool namesWithoutExtension = false, noSlash = false;
// Per position: the CellFlag bits of the column (list_table.h).
std::vector<char> cellFlags;
// The number marks of the run's sizes, read once (the run's options hold them).
NumberMarks numberMarks;

// Sizes above this get the wider fields.
constexpr qint64 WideSizeLimit = 966'367'641'600;

bool IsDigest(FileColumn c) { return c >= FileColumn::Crc32 && c <= FileColumn::Sha512Max; }
// Index 0..4 of a digest column and whether it is the limited one.
int DigestIndex(FileColumn c) { return (int(c) - int(FileColumn::Crc32)) / 2; }
bool DigestLimited(FileColumn c) { return (int(c) - int(FileColumn::Crc32)) % 2 == 1; }

// Everything a block needs to know about the entry.
struct EntryView {
  const QString& folderPath;
  const FileEntry& entry;
  bool isFolder;
  QString name;            // without a subfolder's "/"
  const QString& rowPath;  // the row's path: a subfolder's with "/" at its end
  QString Path() const { return isFolder ? rowPath.chopped(1) : rowPath; }
};

QString NameValue(const EntryView& e) {
  if (e.isFolder) {
    if (namesWithoutExtension || noSlash) return e.name;
    return e.name + u'/';
  }
  if (!namesWithoutExtension) return e.name;
  const QString ext = ColumnExtension(e.name);
  QString shown = e.name;
  if (!ext.isEmpty()) shown.chop(ext.size() + 1);
  else if (shown.endsWith(u'.')) shown.chop(1);
  // A name that is all extension (".profile") would show as nothing.
  return shown.isEmpty() ? e.name : shown;
}

QString DigestCell(const QString& digest, int digits) {
  // Digests always show every byte; an unreadable file shows nothing rather than zeros.
  return digest.isEmpty() ? QString() : digest.rightJustified(digits, u'0');
}

// The owner's name as its cell shows it; entries mostly share one owner.
QStringView OwnerCell(quint32 uid) {
  thread_local quint32 lastUid = 0;
  thread_local QString lastName;
  if (lastName.isNull() || uid != lastUid) {
    lastUid = uid;
    lastName = UserNameOrNumber(uid).left(24);
  }
  return lastName;
}

void FillFileColumns(const EntryView& e, RowCells& cells) {
  const FileEntry& f = e.entry;
  QString digests[5];
  bool digestsDone = false;
  for (const FileColumnSlot& slot : fileSlots) {
    const int at = slot.position;
    // An entry of unknown size (no status, a link that leads nowhere) has empty size cells.
    const bool sized = !e.isFolder && f.size >= 0;
    const bool wide = f.size > WideSizeLimit;
    switch (slot.row->column) {
      case FileColumn::Path:
        if (noSlash) cells.Set(at, NoSlash(e.folderPath));
        else cells.Set(at, e.folderPath);
        break;
      case FileColumn::Name:
        if (!e.isFolder && !namesWithoutExtension) {
          cells.Set(at, e.name);
        } else if (e.isFolder && !namesWithoutExtension && !noSlash) {
          char16_t* out = cells.Open(at, size_t(e.name.size()) + 1);
          out = std::copy_n(QStringView(e.name).utf16(), e.name.size(), out);
          *out++ = u'/';
          cells.Close(out);
        } else {
          cells.Set(at, NameValue(e));
        }
        break;
      case FileColumn::PathName:
        cells.Set(at, e.isFolder && noSlash ? QStringView(e.rowPath).chopped(1) : QStringView(e.rowPath));
        break;
      case FileColumn::DirectoryName: cells.Set(at, FileNamePart(e.folderPath)); break;
      case FileColumn::NameLength: PutRightAlignedNumber(cells, at, quint64(e.name.size()), 8); break;
      case FileColumn::PathLength: PutRightAlignedNumber(cells, at, quint64(e.folderPath.size() + f.name.size()), 8); break;
      case FileColumn::LineNumber: PutRightAlignedNumber(cells, at, quint64(++RowCounter), 8); break;
      case FileColumn::IndexNumber: PutRightAlignedNumber(cells, at, quint64(++IndexCounter), 8); break;
      case FileColumn::DateCreated: PutListingDate(cells, at, f.created); break;
      case FileColumn::DateModified: PutListingDate(cells, at, f.modified); break;
      case FileColumn::DateAccessed: PutListingDate(cells, at, f.accessed); break;
      case FileColumn::TimeCreated: PutListingTime(cells, at, f.created); break;
      case FileColumn::TimeModified: PutListingTime(cells, at, f.modified); break;
      case FileColumn::TimeAccessed: PutListingTime(cells, at, f.accessed); break;
      case FileColumn::Size:
        if (sized) PutBinarySize(cells, at, f.size, 0, numberMarks, wide ? 19 : 15);
        break;
      case FileColumn::SizeKB:
        if (sized) PutBinarySize(cells, at, f.size, 10, numberMarks, wide ? 18 : 14);
        break;
      case FileColumn::SizeMB:
        if (sized) PutBinarySize(cells, at, f.size, 20, numberMarks, wide ? 14 : 12);
        break;
      case FileColumn::SizeGB:
        if (sized) PutBinarySize(cells, at, f.size, 30, numberMarks, wide ? 14 : 12);
        break;
      case FileColumn::FileType: cells.Set(at, ColumnExtension(e.name).toLower()); break;
      case FileColumn::SizeAuto:
        if (!sized) break;
        if (f.size < 1024) PutBinarySize(cells, at, f.size, 0, numberMarks, 12, u" Bytes");
        else if (f.size < 1048576) PutBinarySize(cells, at, f.size, 10, numberMarks, 12, u" KiB");
        else if (f.size < 1073741824) PutBinarySize(cells, at, f.size, 20, numberMarks, 12, u" MiB");
        else PutBinarySize(cells, at, f.size, 30, numberMarks, 12, u" GiB");
        break;
      case FileColumn::SizeDisk:
        if (!e.isFolder && f.allocated >= 0)
          PutBinarySize(cells, at, f.allocated, 0, numberMarks, f.allocated > WideSizeLimit ? 19 : 15);
        break;
      case FileColumn::SizeDiskKB:
        if (!e.isFolder && f.allocated >= 0)
          PutBinarySize(cells, at, f.allocated, 10, numberMarks, f.allocated > WideSizeLimit ? 18 : 14);
        break;
      case FileColumn::Attrib: cells.Set(at, AttributeLetters(f.attributes)); break;
      case FileColumn::Availability: cells.Set(at, AvailabilityText(f.attributes)); break;
      case FileColumn::Owner:
        if (f.statOk) cells.Set(at, OwnerCell(f.uid));
        break;
      case FileColumn::UserAccessRights: {
        const qint64 granted = CheckFileAccess(e.Path(), MaximumAllowed);
        if (granted < 0) break;
        auto has = [&](quint32 mask) { return (quint32(granted) & mask) == mask; };
        char16_t* out = cells.Open(at, 4);
        if (has(FileAccessRead)) *out++ = u'R';
        if (has(FileAccessWrite)) *out++ = u'W';
        if (has(FileAccessExecute)) *out++ = u'X';
        if (has(FileAccessAll)) *out++ = u'F';
        cells.Close(out);
        break;
      }
      case FileColumn::VolumeName: cells.Set(at, CutTextAtWord(ListingVolumeName, slot.width, CutMark)); break;
      // A number with its unit: never cut (ListingVolumeFree is empty when unknown).
      case FileColumn::VolumeFree: cells.Set(at, ListingVolumeFree); break;
      default:
        if (IsDigest(slot.row->column) && !e.isFolder) {
          const bool limited = DigestLimited(slot.row->column);
          if (limited && f.size >= DigestMaxSize) break;
          if (!digestsDone) {
            // One read of the file serves every chosen digest.
            int readError = 0;
            // An entry without status was named already.
            // The file the row's status came from: a checksum read ahead of another is read again.
            DigestFileIdentity seen;
            if (f.statOk) {
              const bool target = f.isLink && f.linkLed;
              seen = {true, target ? f.linkDevice : f.device, target ? f.linkInode : f.inode, f.size, f.changed};
            }
            // A run stopped meanwhile gives the file up: one of many gigabytes takes minutes.
            if (!TakeFileDigests(e.Path(), DigestsWantedFor(f), digests, &readError, seen, ListingStopRequested) &&
                readError && f.statOk)
              NoteUnreadEntry(e.Path(), readError);
            digestsDone = true;
          }
          static constexpr int digits[5] = {8, 32, 40, 64, 128};
          const int i = DigestIndex(slot.row->column);
          cells.Set(at, DigestCell(digests[i], digits[i]));
        }
        break;
    }
  }
}

}  // namespace

void PrepareColumnReaders(const ColumnOptions& options) {
  // The families below declare the image-metadata tool's tags their columns may ask.
  ExifToolBeginDeclaration();
  fileSlots = ChosenColumns(FileColumnNames);
  namesWithoutExtension = options.namesWithoutExtension;
  noSlash = options.noSlash;
  numberMarks = CurrentNumberMarks();
  ContentValues = ContentValuesRecord();
  digestsFull = digestsLimited = 0;
  for (const FileColumnSlot& slot : fileSlots)
    if (IsDigest(slot.row->column))
      (DigestLimited(slot.row->column) ? digestsLimited : digestsFull) |= 1u << DigestIndex(slot.row->column);
  // Numbers, dates, checksums and attribute letters are made of the masks', the separators'
  // and our own characters: when those are plain, so are the cells. Every other family reads its
  // values from the files' content.
  cellFlags.assign(size_t(ActiveColumnMap.size()) + 1, CellContent);
  const bool numbersPlain = NumberSeparatorsPlain();
  const bool datesPlain = MaskIsPlain(ListingDateMask);
  const bool timesPlain = MaskIsPlain(ListingTimeMask) && MaskIsPlain(ListingTwelveHourMask);
  for (const FileColumnSlot& slot : fileSlots) {
    bool plain = false, own = false;
    switch (slot.row->column) {
      case FileColumn::Name: case FileColumn::PathName: case FileColumn::Path: case FileColumn::DirectoryName:
        own = true;
        break;
      case FileColumn::LineNumber: case FileColumn::IndexNumber: case FileColumn::NameLength:
      case FileColumn::PathLength: case FileColumn::Attrib: case FileColumn::Availability:
        plain = true;
        break;
      case FileColumn::Size: case FileColumn::SizeKB: case FileColumn::SizeMB: case FileColumn::SizeGB:
      case FileColumn::SizeAuto: case FileColumn::SizeDisk: case FileColumn::SizeDiskKB:
        plain = numbersPlain;
        break;
      case FileColumn::DateCreated: case FileColumn::DateModified: case FileColumn::DateAccessed:
        plain = datesPlain;
        break;
      case FileColumn::TimeCreated: case FileColumn::TimeModified: case FileColumn::TimeAccessed:
        plain = timesPlain;
        break;
      default: plain = IsDigest(slot.row->column); break;
    }
    if (size_t(slot.position) < cellFlags.size())
      cellFlags[size_t(slot.position)] = char((plain ? CellPlain : 0) | (own ? CellOwnBlanks : 0));
  }
  PrepareSignatureColumns();
  PreparePropertyColumns(options);
  PrepareImageColumns(options);
  PrepareColourColumns();
  PrepareDocumentColumns();
  PrepareAudioColumns();
  PrepareVideoColumns();
  PrepareCombinedColumns();
  SetDurationFormat(options.durationFormat);
}

const std::vector<char>& CellFlagPositions() { return cellFlags; }

bool ComputeEntryRow(const QString& folderPath, const FileEntry& entry, const QString& rowPath, RowCells& cells) {
  cells.Clear(cellFlags.empty() ? 0 : cellFlags.size() - 1);
  const bool isFolder = entry.name.startsWith(u'/');
  const EntryView view{folderPath, entry, isFolder, isFolder ? entry.name.mid(1) : entry.name, rowPath};
  // The blocks run in a fixed order: the file's own data first; the signature, property and
  // content readers (documents, images, audio, video), the property filter and the combined
  // content columns follow here, each behind its own family of columns.
  FillFileColumns(view, cells);
  const QString path = view.Path();
  FillSignatureColumns(path, view.name, isFolder, cells);
  FillPropertyColumns(folderPath, entry.name, isFolder, cells);
  FillColourColumns(path, view.name, cells);
  // At most one content branch per file; what it finds serves the property filter and the
  // combined columns after it. Without a content column or filter no branch is taken (the
  // extension need not be looked at), and the values stay as the run's start left them.
  const bool contentWanted = DocumentDataWanted || ImageTagsWanted || MediaDataWanted;
  if (contentWanted) ContentValues = ContentValuesRecord();
  if (!isFolder && contentWanted) {
    const QString extensionText = EntryExtensionText(view.name);
    switch (ChooseContentBranch(extensionText)) {
      case ContentBranch::Image: FillImageColumns(path, extensionText, cells); break;
      case ContentBranch::Document: FillDocumentColumns(folderPath, entry, extensionText, cells); break;
      case ContentBranch::Audio: FillAudioColumns(folderPath, view.name, cells); break;
      case ContentBranch::Video: FillVideoColumns(folderPath, view.name, extensionText, cells); break;
      case ContentBranch::None: break;
    }
  }
  // An entry the property filter drops gets no row and no combined values.
  if (PropertyFilterDrops()) return false;
  FillCombinedColumns(folderPath, entry.name, cells);
  return true;
}

bool ChecksumColumnsChosen() { return (digestsFull | digestsLimited) != 0; }

unsigned DigestsWantedFor(const FileEntry& entry) {
  if (entry.name.startsWith(u'/')) return 0;
  // A link that leads nowhere has no content to sum, as a FIFO has none: no loss to report.
  if (entry.isLink && !entry.linkLed) return 0;
  return digestsFull | (entry.size < DigestMaxSize ? digestsLimited : 0);
}

namespace {
// Mount source of the mount point `root`; empty when not found. The C library reads the table
// and undoes its escapes (blank, TAB, newline, backslash), so any mount point is found.
QString MountSourceOf(const QString& root) {
  const std::string want = NativePath(NoSlash(root));
  FILE* f = ::setmntent("/proc/self/mounts", "r");
  if (!f) return QString();
  std::vector<char> buffer(size_t(1) << 16);
  struct mntent entry{};
  QString source;
  while (::getmntent_r(f, &entry, buffer.data(), int(buffer.size())))
    if (want == entry.mnt_dir) source = PathFromNative(entry.mnt_fsname, std::strlen(entry.mnt_fsname));  // later mounts win
  ::endmntent(f);
  return source;
}
}  // namespace

QString VolumeNameOf(const QString& path) {
  const QString root = VolumeRootOf(path);
  const QString source = MountSourceOf(root);
  if (source.startsWith(u'/')) {
    // The label is the name of the link in /dev/disk/by-label that leads to the device.
    const QString device = QFileInfo(source).canonicalFilePath();
    const QDir labels(QStringLiteral("/dev/disk/by-label"));
    for (const QFileInfo& link : labels.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
      if (!device.isEmpty() && link.canonicalFilePath() == device) {
        QString label = link.fileName();
        // udev escapes blanks and slashes as \x20 and \x2f.
        label.replace(QStringLiteral("\\x20"), QStringLiteral(" "));
        label.replace(QStringLiteral("\\x2f"), QStringLiteral("/"));
        return label;
      }
    }
  }
  return source;
}

qint64 VolumeFreeBytesOf(const QString& path) {
  struct statvfs sv{};
  if (::statvfs(NativePath(path).c_str(), &sv) != 0) return -1;
  return qint64(sv.f_bfree) * qint64(sv.f_frsize);
}
