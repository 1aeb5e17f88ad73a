/*
 * Finds installed fonts through fontconfig and reads their TrueType programs so that documents can
 * embed them. ReadSystemFontProgram walks fontconfig's sorted candidates for a family and copies
 * the first stand-alone glyf-outline file whole. FontFaceFile keeps an open descriptor and the
 * face's table directory, so later calls read single tables or parts of them. FindFallbackFace
 * searches a monospace preference order, cached per weight, for a face that holds a character and
 * that FontFaceFile can open; that answer is cached per path and face. Its `from` argument lets a
 * caller resume the search after a face it rejects.
 */
#include "platform/font_data.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "common/file_read.h"
#include "common/paths.h"

namespace {
// Limit for a whole-file read: 256 << 20 = 268,435,456 bytes.
constexpr size_t MaxFontProgram = size_t(256) << 20;

// Reads four bytes as a big-endian word, so 00 01 00 00 gives 0x00010000; the caller must make
// sure four bytes are there.
uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Candidates for the family in fontconfig's order of preference (best first).
FcFontSet* SortedCandidates(const QString& family, bool bold) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  const QByteArray name = family.toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
  // The program asks for a Windows programming face; here it means whatever monospaced face
  // is installed.
  if (family.compare(u"Consolas", Qt::CaseInsensitive) == 0) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
    FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  }
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Configuration rules run first, then defaults fill the properties still unset; FcFontSort is
  // meant to get a pattern prepared this way.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // With trim off, every installed font comes back in order of match, not only those that add
  // coverage; the caller owns the set and frees it with FcFontSetDestroy.
  FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  return set;
}

// The outputs are written only on success, so a rejected candidate leaves the earlier values
// untouched.
bool TryCandidate(FcPattern* font, QString& faceName, unsigned char*& data, int64_t& size) {
  FcChar8* file = nullptr;
  FcChar8* familyName = nullptr;
  int index = 0;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
  // A nonzero index is one face inside a file, which cannot be embedded as the whole file; a
  // pattern without FC_INDEX keeps index 0.
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch && index != 0) return false;
  if (FcPatternGetString(font, FC_FAMILY, 0, &familyName) != FcResultMatch || !familyName) return false;
  const char* fileName = reinterpret_cast<const char*>(file);
  const QString path = PathFromNative(fileName, std::strlen(fileName));
  // The table directory first, so that unusable candidates cost one small read.
  std::string head;
  // 12 + 16 * 4096 = 65,548 bytes is the offset table plus 4096 directory records; only the
  // version word is checked here, which turns away collections ("ttcf") and CFF fonts cheaply.
  if (!ReadRegularFile(path, 12 + 16 * 4096, &head)) return false;
  if (head.size() < 12 || BigEndian32(reinterpret_cast<const unsigned char*>(head.data())) != 0x00010000) return false;
  std::string whole;
  // A result of MaxFontProgram bytes or more is rejected, so only files under 256 MiB pass.
  if (!ReadRegularFile(path, MaxFontProgram, &whole) || whole.size() >= MaxFontProgram) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(whole.data());
  if (!IsGlyfTrueTypeProgram(bytes, int64_t(whole.size()))) return false;
  // The program is copied into a std::malloc block because the caller releases it with std::free.
  auto* block = static_cast<unsigned char*>(std::malloc(whole.size()));
  if (!block) return false;
  std::memcpy(block, whole.data(), whole.size());
  data = block;
  size = int64_t(whole.size());
  faceName = QString::fromUtf8(reinterpret_cast<const char*>(familyName));
  return true;
}
}  // namespace

bool IsGlyfTrueTypeProgram(const unsigned char* bytes, int64_t size) {
  if (!bytes || size < 12 || BigEndian32(bytes) != 0x00010000) return false;
  // The table count is the 16-bit word at bytes 4 and 5; with 10 tables the directory needs 12 +
  // 160 = 172 bytes.
  const int64_t tables = int64_t(bytes[4]) << 8 | bytes[5];
  if (12 + 16 * tables > size) return false;
  bool glyf = false, loca = false;
  for (int64_t i = 0; i < tables; ++i) {
    const unsigned char* record = bytes + 12 + 16 * i;
    const int64_t offset = BigEndian32(record + 8), length = BigEndian32(record + 12);
    // A record whose data runs past the end is skipped, so it cannot count as glyf or loca. Both
    // tags must be found.
    if (offset + length > size) continue;
    if (std::memcmp(record, "glyf", 4) == 0) glyf = true;
    if (std::memcmp(record, "loca", 4) == 0) loca = true;
  }
  return glyf && loca;
}

bool ReadSystemFontProgram(const QString& family, bool bold, QString& faceName, unsigned char*& data,
                           int64_t& size) {
  // The outputs are cleared first, so any failure returns null and 0.
  data = nullptr;
  size = 0;
  if (!FcInit()) return false;
  const QString families[] = {family, QStringLiteral("DejaVu Sans Mono")};
  for (const QString& f : families) {
    FcFontSet* set = SortedCandidates(f, bold);
    if (!set) continue;
    bool found = false;
    // The loop stops at the first candidate accepted. Destroying the set afterwards is harmless,
    // because the data and the face name were already copied.
    for (int i = 0; i < set->nfont && !found; ++i) found = TryCandidate(set->fonts[i], faceName, data, size);
    FcFontSetDestroy(set);
    if (found) return true;
  }
  return false;
}

namespace {
// Reads exactly `length` bytes at `offset`.
bool ReadAt(int fd, int64_t offset, int64_t length, std::string& out) {
  out.resize(size_t(length));
  return ReadFileAt(fd, offset, out.data(), size_t(length));
}

// Caps the directory read at 16 * 4096 = 65,536 bytes.
constexpr int64_t MaxTables = 4096;
}  // namespace

FontFaceFile::~FontFaceFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Reopening closes the earlier file. After a failure past the open, fd_ stays set and tables_ is
// empty; the next Open or the destructor closes it.
bool FontFaceFile::Open(const QString& path, int face) {
  if (fd_ >= 0) ::close(fd_);
  tables_.clear();
  struct stat st{};
  fd_ = OpenRegularFile(path, &st);
  if (fd_ < 0) return false;
  const int64_t size = st.st_size;
  std::string bytes;
  int64_t start = 0;
  if (!ReadAt(fd_, 0, 12, bytes)) return false;
  auto u8 = [&](size_t i) { return reinterpret_cast<const unsigned char*>(bytes.data()) + i; };
  // In a collection header, the face count is at byte 8 and face k's offset is at 12 + 4k; face 2
  // reads its offset at byte 20.
  if (std::memcmp(bytes.data(), "ttcf", 4) == 0) {
    const uint32_t faces = BigEndian32(u8(8));
    if (face < 0 || uint32_t(face) >= faces || !ReadAt(fd_, 12 + 4 * int64_t(face), 4, bytes)) return false;
    start = BigEndian32(u8(0));
    if (start + 12 > size || !ReadAt(fd_, start, 12, bytes)) return false;
  } else if (face != 0) {
    return false;
  }
  // Version 1.0 and the "true" tag are accepted; other tags, such as CFF's, fail.
  if (BigEndian32(u8(0)) != 0x00010000 && std::memcmp(bytes.data(), "true", 4) != 0) return false;
  const int64_t count = int64_t(*u8(4)) << 8 | *u8(5);
  // The u8 lambda calls bytes.data() each time, so it stays valid after ReadAt resizes bytes.
  if (count > MaxTables || !ReadAt(fd_, start + 12, 16 * count, bytes)) return false;
  for (int64_t i = 0; i < count; ++i) {
    Table t{};
    std::memcpy(t.tag, bytes.data() + 16 * i, 4);
    t.offset = BigEndian32(u8(size_t(16 * i + 8)));
    t.length = BigEndian32(u8(size_t(16 * i + 12)));
    // The check subtracts instead of adding. A record outside the file is dropped, so Find treats
    // that table as absent.
    if (t.offset > size || t.length > size - t.offset) continue;
    tables_.push_back(t);
  }
  // If any required table is missing, the whole directory is dropped, so no table of a failed face
  // can be read.
  for (const char* tag : {"glyf", "loca", "head", "hhea", "hmtx", "maxp", "cmap"})
    if (!Find(tag)) {
      tables_.clear();
      return false;
    }
  return true;
}

// Linear search; when a tag appears twice, the first record kept wins.
const FontFaceFile::Table* FontFaceFile::Find(const char tag[4]) const {
  for (const Table& t : tables_)
    if (std::memcmp(t.tag, tag, 4) == 0) return &t;
  return nullptr;
}

bool FontFaceFile::HasTable(const char tag[4]) const { return Find(tag) != nullptr; }

bool FontFaceFile::ReadTable(const char tag[4], std::string& out, int64_t limit) const {
  const Table* t = Find(tag);
  if (!t || t->length > limit) return false;
  return ReadAt(fd_, t->offset, t->length, out);
}

bool FontFaceFile::ReadTablePart(const char tag[4], int64_t offset, int64_t length, std::string& out) const {
  const Table* t = Find(tag);
  // Bounds are relative to the table: with length 100, offset 90 and length 10 pass, but length 11
  // fails.
  if (!t || offset < 0 || length < 0 || offset > t->length || length > t->length - offset) return false;
  return ReadAt(fd_, t->offset + offset, length, out);
}

namespace {
// The installed fonts sorted for a monospaced text, once per weight.
FcFontSet* PreferenceOrder(bool bold) {
  // Index 1 holds bold. The sets live for the whole process; a failed build stays null and is
  // tried again on the next call.
  static FcFontSet* sets[2] = {nullptr, nullptr};
  FcFontSet*& set = sets[bold ? 1 : 0];
  if (!set && FcInit()) set = SortedCandidates(QStringLiteral("monospace"), bold);
  return set;
}

// Whether a face's outlines can be embedded, asked once per face.
bool Embeddable(const QString& path, int face) {
  // Failures are cached too, and a result is never refreshed, so a font file changed later keeps
  // its first answer.
  static std::map<std::pair<QString, int>, bool> known;
  const auto key = std::make_pair(path, face);
  const auto at = known.find(key);
  if (at != known.end()) return at->second;
  FontFaceFile file;
  // The probe's descriptor closes when `file` leaves scope.
  return known[key] = file.Open(path, face);
}
}  // namespace

bool FindFallbackFace(char32_t c, bool bold, int& from, FallbackFace& found) {
  FcFontSet* set = PreferenceOrder(bold);
  if (!set) return false;
  // A negative `from` starts at 0; the pattern pointers stay valid because the cached set is never
  // freed.
  for (int i = std::max(from, 0); i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !FcCharSetHasChar(charset, c)) continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    // A missing FC_INDEX leaves index 0.
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // A named instance of a variable font has no outlines of its own.
    if (index < 0 || index > 0xFFFF) continue;
    const char* fileName = reinterpret_cast<const char*>(file);
    const QString path = PathFromNative(fileName, std::strlen(fileName));
    if (!Embeddable(path, index)) continue;
    FcChar8* name = nullptr;
    // The PostScript name is preferred, then the family; if neither exists, "Fallback" is used.
    if (FcPatternGetString(font, FC_POSTSCRIPT_NAME, 0, &name) != FcResultMatch || !name)
      FcPatternGetString(font, FC_FAMILY, 0, &name);
    found.path = path;
    found.face = index;
    found.name = name ? QString::fromUtf8(reinterpret_cast<const char*>(name)) : QStringLiteral("Fallback");
    // The caller resumes with from + 1 to skip this face.
    from = i;
    return true;
  }
  return false;
}
