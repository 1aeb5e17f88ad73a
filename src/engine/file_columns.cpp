#include "engine/file_columns.h"

#include <mntent.h>
#include <sys/statvfs.h>

#include <QDir>
#include <QFileInfo>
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
#include "engine/listing_options.h"
#include "engine/media_values.h"
#include "engine/pdf_columns.h"
#include "engine/property_columns.h"
#include "engine/property_filter.h"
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

void FillFileColumns(const EntryView& e, std::vector<QString>& fields) {
  const FileEntry& f = e.entry;
  QString digests[5];
  bool digestsDone = false;
  for (const FileColumnSlot& slot : fileSlots) {
    QString& cell = fields[size_t(slot.position)];
    switch (slot.row->column) {
      case FileColumn::Path:
        cell = noSlash ? NoSlash(e.folderPath) : e.folderPath;
        break;
      case FileColumn::Name: cell = NameValue(e); break;
      case FileColumn::PathName:
        cell = e.isFolder && noSlash ? e.Path() : e.rowPath;
        break;
      case FileColumn::DirectoryName: cell = FileNamePart(e.folderPath); break;
      case FileColumn::NameLength: cell = RightAligned(QString::number(e.name.size()), 8); break;
      case FileColumn::PathLength:
        cell = RightAligned(QString::number(e.folderPath.size() + f.name.size()), 8);
        break;
      case FileColumn::LineNumber: cell = RightAligned(QString::number(++RowCounter), 8); break;
      case FileColumn::IndexNumber: cell = RightAligned(QString::number(++IndexCounter), 8); break;
      case FileColumn::DateCreated: cell = ListingDateText(f.created); break;
      case FileColumn::DateModified: cell = ListingDateText(f.modified); break;
      case FileColumn::DateAccessed: cell = ListingDateText(f.accessed); break;
      case FileColumn::TimeCreated: cell = ListingTimeText(f.created); break;
      case FileColumn::TimeModified: cell = ListingTimeText(f.modified); break;
      case FileColumn::TimeAccessed: cell = ListingTimeText(f.accessed); break;
      // An entry of unknown size (no status, a link that leads nowhere) has empty size cells.
      case FileColumn::Size:
        if (!e.isFolder && f.size >= 0) cell = RightAligned(BinarySizeText(f.size, 0), f.size > WideSizeLimit ? 19 : 15);
        break;
      case FileColumn::SizeKB:
        if (!e.isFolder && f.size >= 0)
          cell = RightAligned(BinarySizeText(f.size, 10), f.size > WideSizeLimit ? 18 : 14);
        break;
      case FileColumn::SizeMB:
        if (!e.isFolder && f.size >= 0)
          cell = RightAligned(BinarySizeText(f.size, 20), f.size > WideSizeLimit ? 14 : 12);
        break;
      case FileColumn::SizeGB:
        if (!e.isFolder && f.size >= 0)
          cell = RightAligned(BinarySizeText(f.size, 30), f.size > WideSizeLimit ? 14 : 12);
        break;
      case FileColumn::FileType: cell = ColumnExtension(e.name).toLower(); break;
      case FileColumn::SizeAuto:
        if (!e.isFolder && f.size >= 0) cell = RightAligned(AutoSizeText(f.size), 12);
        break;
      case FileColumn::SizeDisk:
        if (!e.isFolder && f.allocated >= 0)
          cell = RightAligned(BinarySizeText(f.allocated, 0), f.allocated > WideSizeLimit ? 19 : 15);
        break;
      case FileColumn::SizeDiskKB:
        if (!e.isFolder && f.allocated >= 0)
          cell = RightAligned(BinarySizeText(f.allocated, 10), f.allocated > WideSizeLimit ? 18 : 14);
        break;
      case FileColumn::Attrib: cell = AttributeLetters(f.attributes); break;
      case FileColumn::Availability: cell = AvailabilityText(f.attributes); break;
      case FileColumn::Owner:
        if (f.statOk) cell = UserNameOfUid(f.uid).left(24);
        break;
      case FileColumn::UserAccessRights: {
        const qint64 granted = CheckFileAccess(e.Path(), MaximumAllowed);
        if (granted < 0) break;
        auto has = [&](quint32 mask) { return (quint32(granted) & mask) == mask; };
        if (has(FileAccessRead)) cell += u'R';
        if (has(FileAccessWrite)) cell += u'W';
        if (has(FileAccessExecute)) cell += u'X';
        if (has(FileAccessAll)) cell += u'F';
        break;
      }
      case FileColumn::VolumeName: cell = CutTextAtWord(ListingVolumeName, slot.width, CutMark); break;
      // A number with its unit: never cut (ListingVolumeFree is empty when unknown).
      case FileColumn::VolumeFree: cell = ListingVolumeFree; break;
      default:
        if (IsDigest(slot.row->column) && !e.isFolder) {
          const bool limited = DigestLimited(slot.row->column);
          if (limited && f.size >= DigestMaxSize) break;
          if (!digestsDone) {
            // One read of the file serves every chosen digest.
            int readError = 0;
            // An entry without status was named already.
            if (!TakeFileDigests(e.Path(), DigestsWantedFor(f), digests, &readError) && readError && f.statOk)
              NoteUnreadEntry(e.Path(), readError);
            digestsDone = true;
          }
          static constexpr int digits[5] = {8, 32, 40, 64, 128};
          const int i = DigestIndex(slot.row->column);
          cell = DigestCell(digests[i], digits[i]);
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
  digestsFull = digestsLimited = 0;
  for (const FileColumnSlot& slot : fileSlots)
    if (IsDigest(slot.row->column))
      (DigestLimited(slot.row->column) ? digestsLimited : digestsFull) |= 1u << DigestIndex(slot.row->column);
  // Numbers, dates, checksums and attribute letters are made of the masks', the separators'
  // and our own characters: when those are plain, so are the cells.
  cellFlags.assign(size_t(ActiveColumnMap.size()) + 1, 0);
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

bool ComputeEntryRow(const QString& folderPath, const FileEntry& entry, const QString& rowPath,
                     std::vector<QString>& fields) {
  const bool isFolder = entry.name.startsWith(u'/');
  const EntryView view{folderPath, entry, isFolder, isFolder ? entry.name.mid(1) : entry.name, rowPath};
  // The blocks run in a fixed order: the file's own data first; the signature, property and
  // content readers (documents, images, audio, video), the property filter and the combined
  // content columns follow here, each behind its own family of columns.
  FillFileColumns(view, fields);
  const QString path = view.Path();
  FillSignatureColumns(path, view.name, isFolder, fields);
  FillPropertyColumns(folderPath, entry.name, isFolder, fields);
  FillColourColumns(path, view.name, fields);
  // At most one content branch per file; what it finds serves the property filter and the
  // combined columns after it.
  ContentValues = ContentValuesRecord();
  // Without a content column or filter no branch is taken: the extension need not be looked at.
  if (!isFolder && (DocumentDataWanted || ImageTagsWanted || MediaDataWanted)) {
    const QString extensionText = EntryExtensionText(view.name);
    switch (ChooseContentBranch(extensionText)) {
      case ContentBranch::Image: FillImageColumns(path, extensionText, fields); break;
      case ContentBranch::Document: FillDocumentColumns(folderPath, entry, extensionText, fields); break;
      case ContentBranch::Audio: FillAudioColumns(folderPath, view.name, fields); break;
      case ContentBranch::Video: FillVideoColumns(folderPath, view.name, extensionText, fields); break;
      case ContentBranch::None: break;
    }
  }
  // An entry the property filter drops gets no row and no combined values.
  if (PropertyFilterDrops()) return false;
  FillCombinedColumns(folderPath, entry.name, fields);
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
