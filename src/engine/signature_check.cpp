#include "engine/signature_check.h"

#include <zlib.h>

#include <QStringList>
#include <cstring>
#include <string>

#include "base/formatting.h"
#include "common/file_read.h"
#include "common/zip_entries.h"
#include "engine/cell_text.h"
#include "engine/row_cells.h"
#include "engine/signature_table.h"
#include "engine/state.h"

namespace {

// Bytes of a file the check reads; every record is compared against them.
constexpr size_t SignatureBufferSize = 100'000;

inline uint8_t Plain(char stored) {
  uint8_t b = uint8_t(stored);
  SubstituteBytes(&b, 1);
  return b;
}

// A number field read from its stored form, byte by byte (it runs for every record of every
// file); -1 when it is not a number (the loader keeps no such record, so this is only a guard).
long StoredNumber(const QByteArray& field) {
  if (field.isEmpty() || field.size() > 9) return -1;
  long value = 0;
  for (char stored : field) {
    const uint8_t c = Plain(stored);
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The pattern test of one record against the first n bytes of the file.
bool PatternMatches(const FileSignatureRecord& r, const uint8_t* buffer, size_t n) {
  const long length = StoredNumber(r.fields[SigLength]);
  const long offset = StoredNumber(r.fields[SigOffset]);
  if (length < 0 || offset < 0 || n < size_t(offset) + size_t(length)) return false;
  const QByteArray& p = r.fields[SigPattern];
  if (p.size() < length * 3 - 1) return false;
  for (long j = 0; j < length; ++j) {
    const uint8_t a = Plain(p[qsizetype(j) * 3]), b = Plain(p[qsizetype(j) * 3 + 1]);
    if (a == 'X' && b == 'X') continue;
    const int hi = HexValue(a), lo = HexValue(b);
    if (hi < 0 || lo < 0 || buffer[size_t(offset + j)] != uint8_t(hi * 16 + lo)) return false;
  }
  return true;
}

// The search-text test: the text within the record's range (cut to the bytes read). A record
// with no bytes of its own names a text format (SVG, XMP, HTML, ...): its text found in a range
// that holds a NUL byte is text embedded in a binary file (XMP in a JPEG, an SVG in a PNG
// comment), which its own bytes name better.
bool SearchTextFound(const FileSignatureRecord& r, const uint8_t* buffer, size_t n) {
  long range = StoredNumber(r.fields[SigSearchRange]);
  if (range < 0) return false;
  if (size_t(range) > n) range = long(n);
  if (StoredNumber(r.fields[SigLength]) == 0 && std::memchr(buffer, 0, size_t(range))) return false;
  return FindBytePattern(buffer, size_t(range), DecodeSignatureField(r.fields[SigSearchText])) == 1;
}

QString PlainText(const QByteArray& field) {
  const QByteArray plain = DecodeSignatureField(field);
  return DecodeWindows1252(plain.constData(), size_t(plain.size()));
}

QString TrimSemicolons(QString s) {
  while (s.startsWith(u';')) s.remove(0, 1);
  while (s.endsWith(u';')) s.chop(1);
  return s;
}

struct Slots {
  int signature = 0, suggestion = 0, description = 0, descriptionWidth = 0;
} signatureSlots;

}  // namespace

QByteArray DecodeSignatureField(const QByteArray& field) {
  QByteArray plain = field;
  SubstituteBytes(reinterpret_cast<uint8_t*>(plain.data()), size_t(plain.size()));
  return plain;
}

bool LoadFileSignatureTable(std::string_view packed) {
  FileSignatureTable.clear();
  if (packed.size() < SignatureHeaderSize || std::memcmp(packed.data(), SignatureTableMagic, 4) != 0) return false;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(packed[size_t(4 + i)])) << (8 * i);
  if (size == 0 || size > SignatureTableLimit) return false;
  // The header tells the unpacked size: the buffer is exactly that, and a stream that gives
  // more or less is refused rather than taken cut off.
  std::string text(size, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + SignatureHeaderSize));
  z.avail_in = uInt(packed.size() - SignatureHeaderSize);
  z.next_out = reinterpret_cast<Bytef*>(text.data());
  z.avail_out = uInt(text.size());
  const int result = inflate(&z, Z_FINISH);
  const uLong produced = z.total_out;
  inflateEnd(&z);
  if (result != Z_STREAM_END || produced != size) return false;

  // One record per line ended by CR LF; TAB, CR and LF are the same in the stored form.
  size_t start = 0;
  for (;;) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    const std::string_view line(text.data() + start, end - start);
    start = end + 2;
    std::vector<std::string_view> stored = SplitSignatureLine(line);
    stored.resize(SigFieldCount);  // missing fields are empty
    FileSignatureRecord record;
    std::vector<std::string> plain(SigFieldCount);
    std::vector<std::string_view> plainViews;
    for (int i = 0; i < SigFieldCount; ++i) {
      record.fields[i] = QByteArray(stored[size_t(i)].data(), qsizetype(stored[size_t(i)].size()));
      plain[size_t(i)] = std::string(stored[size_t(i)]);
      SubstituteBytes(reinterpret_cast<uint8_t*>(plain[size_t(i)].data()), plain[size_t(i)].size());
      plainViews.push_back(plain[size_t(i)]);
    }
    if (!SignatureLineFault(plainViews).empty()) continue;
    FileSignatureTable.push_back(std::move(record));
  }
  return true;
}

int FindBytePattern(const uint8_t* buffer, size_t length, const QByteArray& text) {
  const size_t l = size_t(text.size());
  if (l == 0 || l > length) return 0;
  auto lower = [](uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c + 32) : c; };
  const uint8_t first = lower(uint8_t(text[0]));
  for (size_t i = 0; i + l <= length; ++i) {
    if (lower(buffer[i]) != first) continue;
    size_t k = 1;
    while (k < l && lower(buffer[i + k]) == lower(uint8_t(text[qsizetype(k)]))) ++k;
    if (k == l) return 1;
  }
  return 0;
}

int MatchContainerType(const QString& key, const QString& path) {
  auto has = [&path](const char* entry) { return FindPackEntryIndex(path, QLatin1String(entry)) > 0; };
  if (key == QLatin1String("msoffice.xml.word")) return has("word\\document.xml") ? 1 : 0;
  if (key == QLatin1String("msoffice.xml.xl")) return has("xl\\workbook.xml") || has("xl\\workbook.bin") ? 1 : 0;
  if (key == QLatin1String("msoffice.xml.ppt")) return has("ppt\\presentation.xml") ? 1 : 0;
  static const struct {
    const char* key;
    const char* text;
  } mimeKeys[] = {{"oo.mimetype.text", ".text"},
                  {"oo.mimetype.spreadsheet", ".spreadsheet"},
                  {"oo.mimetype.presentation", ".presentation"},
                  {"oo.mimetype.base", ".base"},
                  {"oo.mimetype.template", "-template"}};
  for (const auto& k : mimeKeys) {
    if (key != QLatin1String(k.key)) continue;
    const QByteArray mimetype = ReadPackEntry(path, 0, QStringLiteral("mimetype"));
    return QString::fromUtf8(mimetype).contains(QLatin1String(k.text), Qt::CaseInsensitive) ? 1 : 0;
  }
  return 0;
}

bool CheckFileSignature(const QString& path, const QString& extension, SignatureVerdict* verdict) {
  *verdict = SignatureVerdict();
  std::string data;
  if (!ReadRegularFile(path, SignatureBufferSize, &data) || data.empty()) return false;
  const auto* buffer = reinterpret_cast<const uint8_t*>(data.data());
  const size_t n = data.size();

  // Pass 1, the own extension, compared in the stored form: other records cost no unscrambling.
  const QString upper = extension.toUpper();
  bool plainExtension = !upper.isEmpty();
  for (QChar c : upper)
    if (c.unicode() >= 0x80) plainExtension = false;  // no record has such an extension
  QString confirmed, description;
  if (plainExtension) {
    const QByteArray storedExtension = DecodeSignatureField(upper.toLatin1());
    for (const FileSignatureRecord& r : FileSignatureTable) {
      if (r.fields[SigExtension] != storedExtension || !PatternMatches(r, buffer, n)) continue;
      const bool noKey = r.fields[SigContainerKey].isEmpty();
      const bool noText = r.fields[SigSearchText].isEmpty();
      // A record with both a search text and a container key is judged by the text.
      if ((noKey && noText) || (!noText ? SearchTextFound(r, buffer, n)
                                        : MatchContainerType(QString::fromLatin1(DecodeSignatureField(r.fields[SigContainerKey])), path) == 1)) {
        confirmed = upper;
        description = PlainText(r.fields[SigDescription]);
        break;
      }
    }
  }

  // Pass 2, every record: plain matches until the first verified one, then verified ones only.
  QString suggestions, descriptions;
  if (confirmed.isEmpty()) {
    int verified = 0;
    for (const FileSignatureRecord& r : FileSignatureTable) {
      if (!PatternMatches(r, buffer, n)) continue;
      const bool noKey = r.fields[SigContainerKey].isEmpty();
      const bool noText = r.fields[SigSearchText].isEmpty();
      if (noKey && noText) {
        if (verified > 0) continue;
      } else if (!noText ? SearchTextFound(r, buffer, n)
                         : MatchContainerType(QString::fromLatin1(DecodeSignatureField(r.fields[SigContainerKey])), path) == 1) {
        if (verified == 0) suggestions.clear(), descriptions.clear();
        ++verified;
      } else {
        continue;
      }
      suggestions += PlainText(r.fields[SigExtension]) + u';';
      descriptions += PlainText(r.fields[SigDescription]) + u';';
    }
    if (!suggestions.isEmpty()) confirmed = QString(QChar(0x2021));
  }
  verdict->signature = confirmed;
  verdict->suggestions = TrimSemicolons(suggestions);
  verdict->description = TrimSemicolons(description.isEmpty() ? descriptions : description);
  return true;
}

void PrepareSignatureColumns() {
  signatureSlots = Slots();
  auto find = [](const char* id, int* position, int* width = nullptr) {
    const auto it = ActiveColumnMap.constFind(QLatin1String(id));
    if (it == ActiveColumnMap.cend()) return;
    *position = it->position;
    if (width) *width = it->width.toInt();
  };
  find("EXT FileTypeSignature", &signatureSlots.signature);
  find("EXT FileTypeSuggestion", &signatureSlots.suggestion);
  find("EXT FileTypeDescription", &signatureSlots.description, &signatureSlots.descriptionWidth);
}

void FillSignatureColumns(const QString& path, const QString& name, bool isFolder, RowCells& cells) {
  if (isFolder || (!signatureSlots.signature && !signatureSlots.suggestion && !signatureSlots.description)) return;
  SignatureVerdict v;
  if (!CheckFileSignature(path, ColumnExtension(name), &v)) return;
  if (signatureSlots.signature) cells.Set(signatureSlots.signature, v.signature);
  if (signatureSlots.suggestion) cells.Set(signatureSlots.suggestion, v.suggestions);
  if (signatureSlots.description)
    cells.Set(signatureSlots.description, CutTextAtWord(v.description, signatureSlots.descriptionWidth, QChar(0x00B4)));
}
