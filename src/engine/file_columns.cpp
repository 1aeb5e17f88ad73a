#include "engine/file_columns.h"

#include <fcntl.h>
#include <mntent.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/file_utils.h"
#include "common/formatting.h"
#include "common/paths.h"
#include "engine/audio_columns.h"
#include "engine/combined_columns.h"
#include "engine/content_branch.h"
#include "engine/document_block.h"
#include "engine/image_columns.h"
#include "engine/media_values.h"
#include "engine/pdf_columns.h"
#include "engine/property_columns.h"
#include "engine/property_filter.h"
#include "engine/signature_check.h"
#include "engine/state.h"
#include "engine/video_columns.h"
#include "platform/gui/gadgets.h"
#include "ui/gadgets.h"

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

struct FileColumnSlot {
  FileColumn column;
  int position;
  int width;
};
// The chosen columns of this family in a fixed order, and the digests they need.
std::vector<FileColumnSlot> fileSlots;
unsigned digestsFull = 0, digestsLimited = 0;
// Check boxes 24 (names without extension) and 66 (no trailing "/"), read once per run: the run
// drops all input, so they cannot change meanwhile.
bool namesWithoutExtension = false, noSlash = false;

// Sizes above this get the wider fields.
constexpr qint64 WideSizeLimit = 966'367'641'600;

bool IsDigest(FileColumn c) { return c >= FileColumn::Crc32 && c <= FileColumn::Sha512Max; }
// Index 0..4 of a digest column and whether it is the limited one.
int DigestIndex(FileColumn c) { return (int(c) - int(FileColumn::Crc32)) / 2; }
bool DigestLimited(FileColumn c) { return (int(c) - int(FileColumn::Crc32)) % 2 == 1; }

QString Number(double value, int decimals) { return FormatNumberLocalized(value, decimals); }

// Everything a block needs to know about the entry.
struct EntryView {
  const QString& folderPath;
  const FileEntry& entry;
  bool isFolder;
  QString name;  // without a subfolder's "/"
  QString Path() const { return folderPath + name; }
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
    switch (slot.column) {
      case FileColumn::Path:
        cell = noSlash ? NoSlash(e.folderPath) : e.folderPath;
        break;
      case FileColumn::Name: cell = NameValue(e); break;
      case FileColumn::PathName:
        if (!e.isFolder) cell = e.Path();
        else cell = noSlash ? e.Path() : e.Path() + u'/';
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
      case FileColumn::Size:
        if (!e.isFolder) cell = RightAligned(Number(double(f.size), 0), f.size > WideSizeLimit ? 19 : 15);
        break;
      case FileColumn::SizeKB:
        if (!e.isFolder) cell = RightAligned(Number(double(f.size) / 1024.0, 2), f.size > WideSizeLimit ? 18 : 14);
        break;
      case FileColumn::SizeMB:
        if (!e.isFolder) cell = RightAligned(Number(double(f.size) / 1048576.0, 2), f.size > WideSizeLimit ? 14 : 12);
        break;
      case FileColumn::SizeGB:
        if (!e.isFolder)
          cell = RightAligned(Number(double(f.size) / 1073741824.0, 2), f.size > WideSizeLimit ? 14 : 12);
        break;
      case FileColumn::FileType: cell = ColumnExtension(e.name).toLower(); break;
      case FileColumn::SizeAuto:
        if (!e.isFolder) cell = RightAligned(AutoSizeText(f.size), 12);
        break;
      case FileColumn::SizeDisk:
        if (!e.isFolder) {
          const qint64 disk = std::max<qint64>(f.allocated, 0);
          cell = RightAligned(Number(double(disk), 0), disk > WideSizeLimit ? 19 : 15);
        }
        break;
      case FileColumn::SizeDiskKB:
        if (!e.isFolder) {
          const qint64 disk = std::max<qint64>(f.allocated, 0);
          cell = RightAligned(Number(double(disk) / 1024.0, 2), disk > WideSizeLimit ? 18 : 14);
        }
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
      case FileColumn::VolumeName: cell = CutTextAtWord(ListingVolumeName, slot.width, QChar(0x00B4)); break;
      case FileColumn::VolumeFree: cell = CutTextAtWord(ListingVolumeFree, slot.width, QChar(0x00B4)); break;
      default:
        if (IsDigest(slot.column) && !e.isFolder) {
          const bool limited = DigestLimited(slot.column);
          if (limited && f.size >= DigestMaxSize) break;
          if (!digestsDone) {
            // One read of the file serves every chosen digest.
            unsigned wanted = digestsFull | (f.size < DigestMaxSize ? digestsLimited : 0);
            ComputeFileDigests(e.Path(), wanted, digests);
            digestsDone = true;
          }
          static constexpr int digits[5] = {8, 32, 40, 64, 128};
          const int i = DigestIndex(slot.column);
          cell = DigestCell(digests[i], digits[i]);
        }
        break;
    }
  }
}

QString HexOf(const unsigned char* bytes, unsigned n) {
  static const char hex[] = "0123456789abcdef";
  QString s(qsizetype(n) * 2, Qt::Uninitialized);
  for (unsigned i = 0; i < n; ++i) {
    s[qsizetype(2 * i)] = QLatin1Char(hex[bytes[i] >> 4]);
    s[qsizetype(2 * i + 1)] = QLatin1Char(hex[bytes[i] & 15]);
  }
  return s;
}

struct EvpFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

QString RightAligned(const QString& text, int width) {
  if (width < 0) width = 0;
  if (text.size() >= width) return text.left(width);
  return QString(width - text.size(), u' ') + text;
}

namespace {
// The same text as FormatDate64, made in one pass over the mask: it runs for every row.
QString FormatListingMask(const QString& mask, date64 d) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  SplitDate64(d, year, month, day, &hour, &minute, &second);
  QString out;
  out.reserve(mask.size() + 4);
  auto digits = [&out](int value, int width) {
    char buffer[12];
    int n = 0;
    unsigned v = unsigned(value < 0 ? 0 : value);
    do {
      buffer[n++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    for (int k = n; k < width; ++k) out += u'0';
    while (n) out += QLatin1Char(buffer[--n]);
  };
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  static const char weekdays[] = "SunMonTueWedThuFriSat";
  const QStringView m(mask);
  for (qsizetype p = 0; p < m.size();) {
    if (m[p] == u'%') {
      const QStringView rest = m.mid(p);
      if (rest.startsWith(u"%yyyy")) { digits(year, 4); p += 5; continue; }
      if (rest.startsWith(u"%yy")) { digits(year % 100, 2); p += 3; continue; }
      if (rest.startsWith(u"%mm")) { digits(month, 2); p += 3; continue; }
      if (rest.startsWith(u"%dd")) { digits(day, 2); p += 3; continue; }
      if (rest.startsWith(u"%hh")) { digits(hour, 2); p += 3; continue; }
      if (rest.startsWith(u"%ii")) { digits(minute, 2); p += 3; continue; }
      if (rest.startsWith(u"%ss")) { digits(second, 2); p += 3; continue; }
      if (rest.startsWith(u"%mon")) { out += QLatin1String(months + 3 * (month - 1), 3); p += 4; continue; }
      if (rest.startsWith(u"%day")) {
        // Day 0, 1 January 1601, was a Monday.
        out += QLatin1String(weekdays + 3 * ((d / DateSecondsPerDay + 1) % 7), 3);
        p += 4;
        continue;
      }
    }
    out += m[p++];
  }
  return out;
}
}  // namespace

QString ListingDateText(date64 d) { return d > 0 ? FormatListingMask(ListingDateMask, d) : QString(); }

QString ListingTimeText(date64 d) {
  if (d <= 0) return QString();
  if (!ListingTwelveHourMask.isEmpty()) return FormatTime12h(d, ListingTwelveHourMask);
  return FormatListingMask(ListingTimeMask, d);
}

QString ColumnExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return QString();
  const QString ext = name.mid(dot + 1);
  if (ext.contains(u' ') || ext.contains(u'/') || ext.contains(u'\\')) return QString();
  return ext;
}

QString AttributeLetters(quint32 a) {
  if (a == AttributesUnknown) return QString();
  static constexpr struct {
    quint32 bit;
    char16_t letter;
  } letters[] = {{AttribDirectory, u'D'}, {AttribArchive, u'A'},    {AttribReadOnly, u'R'},   {AttribHidden, u'H'},
                 {AttribSystem, u'S'},    {AttribCompressed, u'C'}, {AttribEncrypted, u'E'},  {AttribTemporary, u'T'},
                 {AttribSparse, u'P'},    {AttribReparsePoint, u'L'}, {AttribOffline, u'O'}, {AttribNotIndexed, u'I'}};
  QString s;
  for (const auto& l : letters)
    if (a & l.bit) s += QChar(l.letter);
  return s;
}

QString AvailabilityText(quint32 a) {
  if (a == AttributesUnknown) return QString();
  if (a & AttribPinned) return QStringLiteral("always");
  if (a & (AttribOffline | AttribRecallOnAccess)) return QStringLiteral("online");
  return QStringLiteral("local");
}

QString AutoSizeText(qint64 size) {
  if (size < 1024) return Number(double(size), 0) + QStringLiteral(" Bytes");
  if (size < 1048576) return Number(double(size) / 1024.0, 2) + QStringLiteral(" KiB");
  if (size < 1073741824) return Number(double(size) / 1048576.0, 2) + QStringLiteral(" MiB");
  return Number(double(size) / 1073741824.0, 2) + QStringLiteral(" GiB");
}

void PrepareColumnReaders() {
  fileSlots.clear();
  namesWithoutExtension = GetGadgetState(ExtensionsCheck) == 1;
  noSlash = GetGadgetState(NoSlashCheck) == 1;
  digestsFull = digestsLimited = 0;
  for (const FileColumnName& n : FileColumnNames) {
    const auto it = ActiveColumnMap.constFind(QLatin1String(n.identifier));
    if (it == ActiveColumnMap.cend()) continue;
    fileSlots.push_back({n.column, it->position, it->width.toInt()});
    if (IsDigest(n.column)) (DigestLimited(n.column) ? digestsLimited : digestsFull) |= 1u << DigestIndex(n.column);
  }
  PrepareSignatureColumns();
  PreparePropertyColumns();
  PrepareImageColumns();
  PrepareColourColumns();
  PrepareDocumentColumns();
  PrepareAudioColumns();
  PrepareVideoColumns();
  PrepareCombinedColumns();
  ReadDurationFormat();
}

bool ComputeEntryRow(const QString& folderPath, const FileEntry& entry, std::vector<QString>& fields) {
  const bool isFolder = entry.name.startsWith(u'/');
  const EntryView view{folderPath, entry, isFolder, isFolder ? entry.name.mid(1) : entry.name};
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
  if (!isFolder) {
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

bool ComputeFileDigests(const QString& path, unsigned wanted, QString out[5]) {
  for (int i = 0; i < 5; ++i) out[i].clear();
  if (!wanted) return false;
  // Only regular files: a FIFO or a device would block or never end.
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  uLong crc = crc32(0L, Z_NULL, 0);
  const EVP_MD* kinds[5] = {nullptr, EVP_md5(), EVP_sha1(), EVP_sha256(), EVP_sha512()};
  std::unique_ptr<EVP_MD_CTX, EvpFree> contexts[5];
  bool ok = true;
  for (int i = 1; i < 5; ++i) {
    if (!(wanted & (1u << i))) continue;
    contexts[i].reset(EVP_MD_CTX_new());
    if (!contexts[i] || EVP_DigestInit_ex(contexts[i].get(), kinds[i], nullptr) != 1) ok = false;
  }
  std::vector<unsigned char> buffer(1 << 20);
  // Read what the file held when it was looked at; a file that shrinks meanwhile is unreadable.
  qint64 remaining = st.st_size;
  while (ok && remaining > 0) {
    const ssize_t n = ::read(fd, buffer.data(), size_t(std::min<qint64>(remaining, qint64(buffer.size()))));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    remaining -= n;
    if (wanted & DigestCrc32) crc = crc32_z(crc, buffer.data(), size_t(n));
    for (int i = 1; i < 5; ++i)
      if (contexts[i] && EVP_DigestUpdate(contexts[i].get(), buffer.data(), size_t(n)) != 1) ok = false;
  }
  ::close(fd);
  if (!ok) return false;
  if (wanted & DigestCrc32) {
    const unsigned char bytes[4] = {uchar(crc >> 24), uchar(crc >> 16), uchar(crc >> 8), uchar(crc)};
    out[0] = HexOf(bytes, 4);
  }
  for (int i = 1; i < 5; ++i) {
    if (!contexts[i]) continue;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(contexts[i].get(), md, &len) != 1) return false;
    out[i] = HexOf(md, len);
  }
  return true;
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
