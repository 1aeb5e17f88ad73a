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
#include <iterator>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "common/file_read.h"
#include "common/file_utils.h"
#include "common/formatting.h"
#include "common/paths.h"
#include "engine/audio_columns.h"
#include "engine/combined_columns.h"
#include "engine/content_branch.h"
#include "engine/digest_read_ahead.h"
#include "engine/document_block.h"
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

// Sizes as the columns show them: whole bytes, or KiB, MiB and GiB with two decimals.
QString SizeText(qint64 bytes, int shift) { return FormatBinaryFractionLocalized(bytes, shift, shift == 0 ? 0 : 2); }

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
        if (!e.isFolder && f.size >= 0) cell = RightAligned(SizeText(f.size, 0), f.size > WideSizeLimit ? 19 : 15);
        break;
      case FileColumn::SizeKB:
        if (!e.isFolder && f.size >= 0)
          cell = RightAligned(SizeText(f.size, 10), f.size > WideSizeLimit ? 18 : 14);
        break;
      case FileColumn::SizeMB:
        if (!e.isFolder && f.size >= 0)
          cell = RightAligned(SizeText(f.size, 20), f.size > WideSizeLimit ? 14 : 12);
        break;
      case FileColumn::SizeGB:
        if (!e.isFolder && f.size >= 0)
          cell = RightAligned(SizeText(f.size, 30), f.size > WideSizeLimit ? 14 : 12);
        break;
      case FileColumn::FileType: cell = ColumnExtension(e.name).toLower(); break;
      case FileColumn::SizeAuto:
        if (!e.isFolder && f.size >= 0) cell = RightAligned(AutoSizeText(f.size), 12);
        break;
      case FileColumn::SizeDisk:
        if (!e.isFolder && f.allocated >= 0)
          cell = RightAligned(SizeText(f.allocated, 0), f.allocated > WideSizeLimit ? 19 : 15);
        break;
      case FileColumn::SizeDiskKB:
        if (!e.isFolder && f.allocated >= 0)
          cell = RightAligned(SizeText(f.allocated, 10), f.allocated > WideSizeLimit ? 18 : 14);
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
      // A number with its unit: never cut (ListingVolumeFree is empty when unknown).
      case FileColumn::VolumeFree: cell = ListingVolumeFree; break;
      default:
        if (IsDigest(slot.column) && !e.isFolder) {
          const bool limited = DigestLimited(slot.column);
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

bool IsNumberText(const QString& text) {
  if (text.size() > LongestNumberText) return false;
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  qsizetype unit = end;
  while (unit > 0 && text[unit - 1].isLetter()) --unit;
  // A unit stands apart from the digits ("1.00 KiB"); letters among them make a word ("3 of 12").
  if (unit < end && (unit == 0 || !text[unit - 1].isSpace())) return false;
  bool digit = false;
  for (qsizetype i = 0; i < unit; ++i) {
    if (text[i].isLetter()) return false;
    digit = digit || (text[i] >= u'0' && text[i] <= u'9');
  }
  return digit;
}

QString RightAligned(const QString& text, int width) {
  if (width < 0) width = 0;
  // A number cut to the width would show another number: its field widens instead.
  if (text.size() > width) return IsNumberText(text) ? text : text.left(width);
  return QString(width - text.size(), u' ') + text;
}

namespace {
// A date or time mask taken apart once per listing: literal runs and the fields between them.
// The texts are those of FormatDate64.
enum class MaskField : quint8 { Literal, Year4, Year2, Month, Day, Hour, Minute, Second, MonthName, DayName };
struct MaskPart {
  MaskField field;
  QString literal;
};
struct CompiledMask {
  QString source;
  std::vector<MaskPart> parts;
  bool compiled = false;
};

std::vector<MaskPart> CompileMask(const QString& mask) {
  static constexpr struct {
    const char16_t* code;
    MaskField field;
  } codes[] = {{u"%yyyy", MaskField::Year4}, {u"%yy", MaskField::Year2},    {u"%mm", MaskField::Month},
               {u"%dd", MaskField::Day},     {u"%hh", MaskField::Hour},     {u"%ii", MaskField::Minute},
               {u"%ss", MaskField::Second},  {u"%mon", MaskField::MonthName}, {u"%day", MaskField::DayName}};
  std::vector<MaskPart> parts;
  QString literal;
  const QStringView m(mask);
  for (qsizetype p = 0; p < m.size();) {
    bool matched = false;
    if (m[p] == u'%') {
      const QStringView rest = m.mid(p);
      for (const auto& c : codes) {
        const QStringView code(c.code);
        if (!rest.startsWith(code)) continue;
        if (!literal.isEmpty()) parts.push_back({MaskField::Literal, std::exchange(literal, QString())});
        parts.push_back({c.field, QString()});
        p += code.size();
        matched = true;
        break;
      }
    }
    if (!matched) literal += m[p++];
  }
  if (!literal.isEmpty()) parts.push_back({MaskField::Literal, literal});
  return parts;
}

const std::vector<MaskPart>& CompiledFor(CompiledMask& cache, const QString& mask) {
  // The masks are set once per listing; a changed one is taken apart again.
  if (!cache.compiled || cache.source != mask) {
    cache.source = mask;
    cache.parts = CompileMask(mask);
    cache.compiled = true;
  }
  return cache.parts;
}

CompiledMask dateMaskCache, timeMaskCache;

QString FormatListingMask(const std::vector<MaskPart>& parts, date64 d) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  SplitDate64(d, year, month, day, &hour, &minute, &second);
  char16_t buffer[64];
  QString out;
  qsizetype n = 0;
  auto flush = [&] {
    out.append(reinterpret_cast<const QChar*>(buffer), n);
    n = 0;
  };
  auto digits = [&](int value, int width) {
    if (n > 48) flush();
    char16_t reversed[12];
    int k = 0;
    unsigned v = unsigned(value < 0 ? 0 : value);
    do {
      reversed[k++] = char16_t(u'0' + v % 10);
      v /= 10;
    } while (v);
    for (int z = k; z < width; ++z) buffer[n++] = u'0';
    while (k) buffer[n++] = reversed[--k];
  };
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  static const char weekdays[] = "SunMonTueWedThuFriSat";
  auto three = [&](const char* letters) {
    if (n > 48) flush();
    for (int k = 0; k < 3; ++k) buffer[n++] = char16_t(letters[k]);
  };
  for (const MaskPart& part : parts) {
    switch (part.field) {
      case MaskField::Literal:
        // Short separators go into the buffer too: the text is then made in one piece.
        if (n + part.literal.size() > qsizetype(std::size(buffer))) {
          flush();
          out += part.literal;
        } else {
          for (const QChar c : part.literal) buffer[n++] = c.unicode();
        }
        break;
      case MaskField::Year4: digits(year, 4); break;
      case MaskField::Year2: digits(year % 100, 2); break;
      case MaskField::Month: digits(month, 2); break;
      case MaskField::Day: digits(day, 2); break;
      case MaskField::Hour: digits(hour, 2); break;
      case MaskField::Minute: digits(minute, 2); break;
      case MaskField::Second: digits(second, 2); break;
      case MaskField::MonthName: three(months + 3 * (month - 1)); break;
      // Day 0, 1 January 1601, was a Monday.
      case MaskField::DayName: three(weekdays + 3 * ((d / DateSecondsPerDay + 1) % 7)); break;
    }
  }
  if (out.isEmpty()) return QString(reinterpret_cast<const QChar*>(buffer), n);
  flush();
  return out;
}

bool MaskPlain(const QString& mask) {
  for (const QChar c : mask)
    if (c == u'\t' || c == u'\r' || c == u'\n' || (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)) return false;
  return true;
}
}  // namespace

QString ListingDateText(date64 d) {
  return d > 0 ? FormatListingMask(CompiledFor(dateMaskCache, ListingDateMask), d) : QString();
}

QString ListingTimeText(date64 d) {
  if (d <= 0) return QString();
  if (!ListingTwelveHourMask.isEmpty()) return FormatTime12h(d, ListingTwelveHourMask);
  return FormatListingMask(CompiledFor(timeMaskCache, ListingTimeMask), d);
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
  if (size < 1024) return SizeText(size, 0) + QStringLiteral(" Bytes");
  if (size < 1048576) return SizeText(size, 10) + QStringLiteral(" KiB");
  if (size < 1073741824) return SizeText(size, 20) + QStringLiteral(" MiB");
  return SizeText(size, 30) + QStringLiteral(" GiB");
}

void PrepareColumnReaders(const ColumnOptions& options) {
  fileSlots.clear();
  namesWithoutExtension = options.namesWithoutExtension;
  noSlash = options.noSlash;
  digestsFull = digestsLimited = 0;
  for (const FileColumnName& n : FileColumnNames) {
    const auto it = ActiveColumnMap.constFind(QLatin1String(n.identifier));
    if (it == ActiveColumnMap.cend()) continue;
    fileSlots.push_back({n.column, it->position, it->width.toInt()});
    if (IsDigest(n.column)) (DigestLimited(n.column) ? digestsLimited : digestsFull) |= 1u << DigestIndex(n.column);
  }
  // Numbers, dates, checksums and attribute letters are made of the masks', the separators'
  // and our own characters: when those are plain, so are the cells.
  cellFlags.assign(size_t(ActiveColumnMap.size()) + 1, 0);
  const bool numbersPlain = NumberSeparatorsPlain();
  const bool datesPlain = MaskPlain(ListingDateMask);
  const bool timesPlain = MaskPlain(ListingTimeMask) && MaskPlain(ListingTwelveHourMask);
  for (const FileColumnSlot& slot : fileSlots) {
    bool plain = false, own = false;
    switch (slot.column) {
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
      default: plain = IsDigest(slot.column); break;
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
  return digestsFull | (entry.size < DigestMaxSize ? digestsLimited : 0);
}

bool ComputeFileDigests(const QString& path, unsigned wanted, QString out[5], const std::atomic<bool>* stop,
                        int* readError) {
  for (int i = 0; i < 5; ++i) out[i].clear();
  if (readError) *readError = 0;
  if (!wanted) return false;
  // Only regular files: a FIFO or a device would block or never end (and has no checksum to
  // miss: errno stays 0 for it).
  struct stat st{};
  errno = 0;
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) {
    if (readError) *readError = errno;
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
    if (stop && *stop) {
      ok = false;
      break;
    }
    const ssize_t n = ::read(fd, buffer.data(), size_t(std::min<qint64>(remaining, qint64(buffer.size()))));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (readError) *readError = n < 0 ? errno : FileShrankWhileRead;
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
