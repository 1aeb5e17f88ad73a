/*
 * Reads a TrueType program held in memory into a PdfFont, looks up single characters in its
 * character map, and builds new programs from tables. TtfFindTable locates each table by tag.
 * TtfReadFont then reads the header fields, the basic character map (TtfReadCmap) and, only when
 * that succeeded, the codes beyond the basic plane (TtfReadFullCmap). It goes on to the advances
 * (TtfReadHmtx) and last the CidToGidMap built from the glyphs' Chars, so that order must be kept.
 * Every field read goes through Field16 or Field32, which check it against its table's length, and
 * TtfWriteProgram assembles a program with its directory and checksums.
 */
#include "pdf/truetype.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Reads of table fields; false when the field does not lie inside the table.
bool Field16(const TtfTable& t, int64_t offset, uint16_t& value) {
  // Offsets count from t.Data: with Length 10 a 16-bit field at 8 is read and one at 9 is refused.
  if (offset < 0 || offset + 2 > t.Length) return false;
  value = TtfSwap16(t.Data + offset);
  return true;
}
bool Field32(const TtfTable& t, int64_t offset, uint32_t& value) {
  if (offset < 0 || offset + 4 > t.Length) return false;
  value = TtfSwap32(t.Data + offset);
  return true;
}

// A damaged character map could send every code through every segment; beyond these counts
// it is no map of a real font and reading stops.
constexpr int64_t MaxCodesExamined = int64_t(1) << 24;
// Both counts run per subtable read: examined counts every code of every segment, mapped only
// those stored into a glyph.
constexpr int64_t MaxCodesMapped = int64_t(1) << 20;

// Format 4 keeps segCountX2 at byte 6, then four arrays of segCount 16-bit values from byte 14:
// end codes, a 2-byte pad, start codes, deltas, range offsets. A code's glyph is code plus delta
// modulo 65536, or, with a nonzero range offset, an entry of the glyph array plus delta. Example:
// start 0x41, end 0x5A, delta -29, range offset 0 gives 'A' (65) glyph 36. Each mapped code is
// appended to its glyph's Chars, so one glyph may collect several codes.
void TtfReadCmapFormat4(PdfFont& font, const TtfTable& sub, const unsigned char* program, int64_t size) {
  uint16_t segCountX2 = 0;
  if (!Field16(sub, 6, segCountX2)) return;
  const int64_t segCount = segCountX2 / 2;
  const int64_t endAt = 14, startAt = 14 + segCountX2 + 2, deltaAt = 14 + 2 * int64_t(segCountX2) + 2,
                rangeAt = 14 + 3 * int64_t(segCountX2) + 2;
  // The range offsets are the last of the four arrays, so this one check covers all of them.
  if (rangeAt + 2 * segCount > sub.Length) return;
  const int64_t glyphCount = int64_t(font.Glyphs.size());
  int64_t examined = 0, mapped = 0;
  for (int64_t i = 0; i < segCount; ++i) {
    uint16_t end = 0, start = 0, deltaRaw = 0, rangeOffset = 0;
    Field16(sub, endAt + 2 * i, end);
    Field16(sub, startAt + 2 * i, start);
    Field16(sub, deltaAt + 2 * i, deltaRaw);
    Field16(sub, rangeAt + 2 * i, rangeOffset);
    const int32_t delta = int16_t(deltaRaw);
    // A range offset counts bytes from the address of its own field, which is why that field's
    // position is kept.
    const unsigned char* rangeField = sub.Data + rangeAt + 2 * i;
    for (int32_t c = start; c <= int32_t(end); ++c) {
      if (++examined > MaxCodesExamined) return;
      int32_t g;
      if (rangeOffset == 0) {
        g = (c + delta) & 0xFFFF;
      } else {
        // Offset in the whole program: the field's position plus the range offset plus two bytes
        // per code after start; it is checked against the program's size, not the subtable's.
        const int64_t at = (rangeField - program) + int64_t(rangeOffset) + 2 * int64_t(c - start);
        if (at < 0 || at + 2 > size) continue;
        g = TtfSwap16(program + at);
        // An array entry of 0 means no glyph, and the delta is added only to nonzero entries.
        if (g != 0) g = (g + delta) & 0xFFFF;
      }
      // Glyph 0 and numbers past the glyph count are not recorded.
      if (g == 0 || g >= glyphCount) continue;
      if (++mapped > MaxCodesMapped) return;
      font.Glyphs[size_t(g)].Chars.push_back(c);
    }
  }
}

// The characters beyond the basic plane from a format-12 subtable (groups of consecutive codes
// and glyphs); those of the basic plane come from format 4.
void TtfReadCmapFormat12(PdfFont& font, const TtfTable& sub) {
  uint32_t groups = 0;
  // The product is taken in 64 bits, so a huge group count fails the length check instead of
  // wrapping.
  if (!Field32(sub, 12, groups) || 16 + int64_t(groups) * 12 > sub.Length) return;
  const int64_t glyphCount = int64_t(font.Glyphs.size());
  int64_t examined = 0;
  auto& mapped = font.SupplementaryGlyphs;
  for (int64_t i = 0; i < groups; ++i) {
    uint32_t first = 0, last = 0, glyph = 0;
    Field32(sub, 16 + 12 * i, first);
    Field32(sub, 16 + 12 * i + 4, last);
    Field32(sub, 16 + 12 * i + 8, glyph);
    if (last > 0x10FFFF) last = 0x10FFFF;
    // Codes are kept within 0x10000 to 0x10FFFF; a group wholly below 0x10000 yields nothing,
    // since c then starts above its last code.
    for (uint32_t c = std::max<uint32_t>(first, 0x10000); c <= last && c >= first; ++c) {
      if (++examined > MaxCodesExamined || int64_t(mapped.size()) >= MaxCodesMapped) return;
      const int64_t g = int64_t(glyph) + (c - first);
      if (g > 0 && g < glyphCount) mapped.emplace_back(char32_t(c), uint16_t(g));
    }
  }
}

// The full character map (format 12: Windows platform with encoding 10, or the Unicode platform
// with encoding 4 or 6), when the font has one.
void TtfReadFullCmap(PdfFont& font, const TtfTable& cmap) {
  // Encoding records are 8 bytes from byte 4: platform, encoding, then a 32-bit offset from the
  // start of cmap; a record outside the table ends the search.
  uint16_t tables = 0;
  if (!Field16(cmap, 2, tables)) return;
  for (int64_t i = 0; i < tables; ++i) {
    uint16_t platform = 0, encoding = 0, format = 0;
    uint32_t offset = 0;
    if (!Field16(cmap, 4 + 8 * i, platform) || !Field16(cmap, 4 + 8 * i + 2, encoding) ||
        !Field32(cmap, 4 + 8 * i + 4, offset))
      return;
    const bool unicode = (platform == 3 && encoding == 10) || (platform == 0 && (encoding == 4 || encoding == 6));
    if (!unicode || int64_t(offset) >= cmap.Length) continue;
    const TtfTable sub{cmap.Data + offset, cmap.Length - int64_t(offset)};
    if (!Field16(sub, 0, format) || format != 12) continue;
    TtfReadCmapFormat12(font, sub);
    // Pairs sort by code and then by glyph, so of a code listed twice the entry kept is the lower
    // glyph number.
    std::sort(font.SupplementaryGlyphs.begin(), font.SupplementaryGlyphs.end());
    // A code listed twice keeps its first glyph.
    font.SupplementaryGlyphs.erase(std::unique(font.SupplementaryGlyphs.begin(), font.SupplementaryGlyphs.end(),
                                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                                   font.SupplementaryGlyphs.end());
    // Only the first format-12 Unicode subtable is read.
    return;
  }
}

// The first encoding record with encodingID 1 whose subtable has format 4, whatever its
// platform. True when such a subtable was read.
bool TtfReadCmap(PdfFont& font, const TtfTable& cmap, const unsigned char* program, int64_t size) {
  uint16_t tables = 0;
  if (!Field16(cmap, 2, tables)) return false;
  for (int64_t i = 0; i < tables; ++i) {
    uint16_t encoding = 0, format = 0;
    uint32_t offset = 0;
    if (!Field16(cmap, 4 + 8 * i + 2, encoding) || !Field32(cmap, 4 + 8 * i + 4, offset)) return false;
    if (encoding != 1) continue;
    if (int64_t(offset) >= cmap.Length) continue;
    const TtfTable sub{cmap.Data + offset, cmap.Length - int64_t(offset)};
    if (!Field16(sub, 0, format) || format != 4) continue;
    TtfReadCmapFormat4(font, sub, program, size);
    return true;
  }
  return false;
}

// HMetricCount records of 4 bytes hold an advance and a side bearing; glyphs after them take the
// last record's advance. The count is clamped to the glyph count and to what the table holds. Only
// positive advances get a Width, scaled to 1/1000 em; the others keep PdfGlyph's default.
void TtfReadHmtx(PdfFont& font, const TtfTable& hmtx) {
  const int64_t glyphCount = int64_t(font.Glyphs.size());
  int64_t metrics = font.HMetricCount;
  if (metrics > glyphCount) metrics = glyphCount;
  if (metrics > hmtx.Length / 4) metrics = hmtx.Length / 4;
  int16_t last = 0;
  for (int64_t i = 0; i < metrics; ++i) {
    last = int16_t(TtfSwap16(hmtx.Data + 4 * i));
    font.Glyphs[size_t(i)].Advance = last;
  }
  for (int64_t i = metrics; i < glyphCount; ++i) font.Glyphs[size_t(i)].Advance = last;
  for (PdfGlyph& glyph : font.Glyphs)
    if (glyph.Advance > 0) glyph.Width = TtfScale(font.UnitsPerEm, glyph.Advance);
}

// Two bytes per code 0 to 65535, high byte first: code 0x41 on glyph 36 sets bytes 130 and 131 to
// 0 and 36. Codes with no glyph stay 0, and when glyphs share a code the highest glyph number
// wins, being written last.
void TtfBuildCidToGidMap(PdfFont& font) {
  font.CidToGidMap.assign(131072, 0);
  for (size_t g = 0; g < font.Glyphs.size(); ++g)
    for (int32_t c : font.Glyphs[g].Chars)
      // The surrogate range is kept for the characters beyond the basic plane.
      if (c >= 0 && c <= 65534 && (c < 0xD800 || c >= 0xE000)) {
        font.CidToGidMap[size_t(2 * c)] = static_cast<unsigned char>(g >> 8);
        font.CidToGidMap[size_t(2 * c + 1)] = static_cast<unsigned char>(g & 0xFF);
      }
}

// Name records are 12 bytes from byte 6 (platform, encoding, language, name id, length, offset),
// the offset counting from the storage start held at byte 4. Platform 3 strings are read as 16-bit
// big-endian units, any other byte by byte, each byte becoming the character of that number.
QString TtfReadName(const TtfTable& name, int platform, int encoding, int language, int nameId) {
  uint16_t count = 0, storage = 0;
  if (!Field16(name, 2, count) || !Field16(name, 4, storage)) return QString();
  for (int64_t i = 0; i < count; ++i) {
    const int64_t record = 6 + 12 * i;
    uint16_t p = 0, e = 0, l = 0, n = 0, length = 0, offset = 0;
    if (!Field16(name, record, p) || !Field16(name, record + 2, e) || !Field16(name, record + 4, l) ||
        !Field16(name, record + 6, n) || !Field16(name, record + 8, length) || !Field16(name, record + 10, offset))
      return QString();
    if (p != platform || e != encoding || l != language || n != nameId) continue;
    const int64_t at = int64_t(storage) + offset;
    // A matching record whose string lies outside the table ends the search; later records are not
    // tried.
    if (at + length > name.Length) return QString();
    QString text;
    if (p == 3) {
      for (int64_t j = 0; j + 1 < length; j += 2) text += QChar(char16_t(TtfSwap16(name.Data + at + j)));
    } else {
      for (int64_t j = 0; j < length; ++j) text += QChar(char16_t(name.Data[at + j]));
    }
    return text;
  }
  return QString();
}

// Resets what TtfReadFont fills from the tables, so a program refused part way leaves no glyphs or
// maps from an earlier read.
void ClearTables(PdfFont& font) {
  font.GlyphCount = font.HMetricCount = font.IndexToLocFormat = font.UnitsPerEm = 0;
  font.BBox = {};
  font.Glyphs.clear();
  font.CidToGidMap.clear();
  font.HasUnicodeMap = 0;
  font.SupplementaryGlyphs.clear();
  font.SupplementaryCodes.clear();
  font.FixedPitch = 0;
  font.Fallbacks.clear();
}
}  // namespace

// Rounds halves away from zero: with 2048 units per em, 1229 gives 600.09, so 600, and -410 gives
// -200; with 2000 units, 1 gives 1 and -1 gives -1.
int32_t TtfScale(int32_t unitsPerEm, int32_t value) {
  if (unitsPerEm <= 0) return 0;
  const double v = 1000.0 / unitsPerEm * value;
  return value > 0 ? int32_t(std::floor(v + 0.5)) : int32_t(std::trunc(v - 0.5));
}

uint16_t TtfSwap16(const unsigned char* bytes) { return uint16_t(bytes[0] << 8 | bytes[1]); }

uint32_t TtfSwap32(const unsigned char* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// Accepts only programs of version 0x00010000, with the table count at byte 4 and 16-byte records
// (tag, checksum, offset, length) from byte 12. A record outside the program or a table that does
// not fit ends the search with false.
bool TtfFindTable(const unsigned char* program, int64_t size, const char tag[4], TtfTable& table) {
  if (!program || size < 12 || TtfSwap32(program) != 0x00010000) return false;
  const int64_t tables = TtfSwap16(program + 4);
  for (int64_t i = 0; i < tables; ++i) {
    const int64_t record = 12 + 16 * i;
    if (record + 16 > size) return false;
    if (std::memcmp(program + record, tag, 4) != 0) continue;
    const int64_t offset = TtfSwap32(program + record + 8), length = TtfSwap32(program + record + 12);
    // The length is compared with size minus offset so that offset plus length cannot overflow.
    if (offset > size || length > size - offset) return false;
    table = TtfTable{program + offset, length};
    return true;
  }
  return false;
}

void TtfReadFont(PdfFont& font, const unsigned char* program, int64_t size) {
  ClearTables(font);
  TtfTable cmap, head, hhea, hmtx, maxp, name, post;
  if (!TtfFindTable(program, size, "cmap", cmap) || !TtfFindTable(program, size, "head", head) ||
      !TtfFindTable(program, size, "hhea", hhea) || !TtfFindTable(program, size, "hmtx", hmtx) ||
      !TtfFindTable(program, size, "maxp", maxp) || !TtfFindTable(program, size, "name", name))
    return;
  const bool hasPost = TtfFindTable(program, size, "post", post);
  uint16_t glyphs = 0, metrics = 0, unitsPerEm = 0, ascender = 0, descender = 0, locFormat = 0;
  uint16_t box[4] = {};
  // Fields read: glyph count at maxp 4, metric count at hhea 34, ascender and descender at hhea 4
  // and 6, units per em at head 18, location format at head 50.
  if (!Field16(maxp, 4, glyphs) || !Field16(hhea, 34, metrics) || !Field16(hhea, 4, ascender) ||
      !Field16(hhea, 6, descender) || !Field16(head, 18, unitsPerEm) || !Field16(head, 50, locFormat))
    return;
  // The box (head 36 to 42) is optional; a field outside the table stays 0.
  for (int i = 0; i < 4; ++i) Field16(head, 36 + 2 * i, box[i]);
  const int32_t indexToLocFormat = int16_t(locFormat);
  // Without units per em no width can be scaled.
  if (unitsPerEm == 0 || (indexToLocFormat != 0 && indexToLocFormat != 1)) return;
  font.GlyphCount = glyphs;
  font.HMetricCount = metrics;
  font.IndexToLocFormat = indexToLocFormat;
  font.UnitsPerEm = unitsPerEm;
  for (int i = 0; i < 4; ++i) font.BBox[size_t(i)] = TtfScale(unitsPerEm, int16_t(box[i]));
  font.Glyphs.assign(glyphs, PdfGlyph{});
  font.HasUnicodeMap = TtfReadCmap(font, cmap, program, size) ? 1 : 0;
  // Codes beyond the basic plane are read only for a font whose basic map was found.
  if (font.HasUnicodeMap == 1) TtfReadFullCmap(font, cmap);
  TtfReadHmtx(font, hmtx);
  // Must follow the map reading, since it is built from each glyph's Chars.
  TtfBuildCidToGidMap(font);
  font.Ascent = TtfScale(unitsPerEm, int16_t(ascender));
  font.Descent = TtfScale(unitsPerEm, int16_t(descender));
  // The cap height is taken to be the ascent.
  font.CapHeight = font.Ascent;
  uint16_t angle = 0;
  // The angle at post 4 is a 16.16 value; only its signed whole part, the high 16 bits, is read.
  font.ItalicAngle = hasPost && Field16(post, 4, angle) ? int16_t(angle) : 0;
  uint32_t fixedPitch = 0;
  font.FixedPitch = hasPost && Field32(post, 12, fixedPitch) && fixedPitch != 0 ? 1 : 0;
  font.Subfamily = TtfReadName(name, 1, 0, 0, 2);
  if (font.Subfamily.isEmpty()) font.Subfamily = TtfReadName(name, 3, 1, 1033, 2);
  const QString lower = font.Subfamily.toLower();
  // A subfamily such as "Bold Italic" gives 120, "Regular" 70.
  font.StemV = lower.contains(u"bold") || lower.contains(u"black") ? 120 : 70;
}

// Candidates are platform 0 with any encoding and platform 3 with encoding 1 or 10. The first
// format-12 subtable wins at once; otherwise the first format 4 is kept. A damaged record stops
// the scan, but a format 4 found before it is still returned.
bool TtfUnicodeSubtable(const TtfTable& cmap, TtfTable& subtable) {
  uint16_t tables = 0;
  if (!Field16(cmap, 2, tables)) return false;
  TtfTable basic{};
  for (int64_t i = 0; i < tables; ++i) {
    uint16_t platform = 0, encoding = 0, format = 0;
    uint32_t offset = 0;
    if (!Field16(cmap, 4 + 8 * i, platform) || !Field16(cmap, 4 + 8 * i + 2, encoding) ||
        !Field32(cmap, 4 + 8 * i + 4, offset) || int64_t(offset) >= cmap.Length)
      break;
    const TtfTable sub{cmap.Data + offset, cmap.Length - int64_t(offset)};
    if (platform != 0 && !(platform == 3 && (encoding == 1 || encoding == 10))) continue;
    if (!Field16(sub, 0, format)) continue;
    if (format == 12) {
      subtable = sub;
      return true;
    }
    if (format == 4 && !basic.Data) basic = sub;
  }
  if (!basic.Data) return false;
  subtable = basic;
  return true;
}

// The glyph number is not checked against the font's glyph count here.
uint32_t TtfSubtableGlyph(const TtfTable& sub, char32_t c) {
  uint16_t format = 0;
  if (!Field16(sub, 0, format)) return 0;
  if (format == 12) {
    uint32_t groups = 0;
    if (!Field32(sub, 12, groups) || 16 + int64_t(groups) * 12 > sub.Length) return 0;
    int64_t low = 0, high = int64_t(groups) - 1;  // groups are sorted by their first code
    while (low <= high) {
      const int64_t mid = (low + high) / 2;
      uint32_t first = 0, last = 0, glyph = 0;
      Field32(sub, 16 + 12 * mid, first);
      Field32(sub, 16 + 12 * mid + 4, last);
      if (c < first) {
        high = mid - 1;
      } else if (c > last) {
        low = mid + 1;
      } else {
        Field32(sub, 16 + 12 * mid + 8, glyph);
        // Example: a group 0x1F600 to 0x1F64F from glyph 900 gives 0x1F602 glyph 902.
        return glyph + (c - first);
      }
    }
    return 0;
  }
  if (format != 4 || c > 0xFFFF) return 0;
  uint16_t segCountX2 = 0;
  if (!Field16(sub, 6, segCountX2)) return 0;
  const int64_t segCount = segCountX2 / 2;
  const int64_t startAt = 14 + segCountX2 + 2, deltaAt = 14 + 2 * int64_t(segCountX2) + 2,
                rangeAt = 14 + 3 * int64_t(segCountX2) + 2;
  if (rangeAt + 2 * segCount > sub.Length) return 0;
  // A lower bound over the end codes: with ends 0x7E, 0xFF, 0xFFFF and c 0xE9, low stops at 1.
  int64_t low = 0, high = segCount - 1;  // the first segment whose end is at or above c
  while (low < high) {
    const int64_t mid = (low + high) / 2;
    uint16_t end = 0;
    Field16(sub, 14 + 2 * mid, end);
    if (end < c) low = mid + 1;
    else high = mid;
  }
  uint16_t end = 0, start = 0, deltaRaw = 0, rangeOffset = 0;
  if (segCount == 0 || !Field16(sub, 14 + 2 * low, end) || end < c) return 0;
  Field16(sub, startAt + 2 * low, start);
  Field16(sub, deltaAt + 2 * low, deltaRaw);
  Field16(sub, rangeAt + 2 * low, rangeOffset);
  if (c < start) return 0;
  // Adding the raw delta unsigned and keeping 16 bits equals adding it signed modulo 65536.
  if (rangeOffset == 0) return (c + deltaRaw) & 0xFFFF;
  uint16_t glyph = 0;
  // Same address rule as in TtfReadCmapFormat4, counted from the range offset's own field; the
  // entry must lie inside the subtable.
  if (!Field16(sub, rangeAt + 2 * low + rangeOffset + 2 * int64_t(c - start), glyph) || glyph == 0) return 0;
  return (glyph + deltaRaw) & 0xFFFF;
}

namespace {
// Sum of big-endian 32-bit words, wrapping modulo 2^32, the last word padded with zero bytes:
// "abc" counts as 0x61626300.
uint32_t TableChecksum(const std::string& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t word = 0;
    for (size_t j = 0; j < 4; ++j) word = word << 8 | (i + j < bytes.size() ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    sum += word;
  }
  return sum;
}

void Put16(std::string& out, uint32_t v) {
  out += char((v >> 8) & 0xFF);
  out += char(v & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
}  // namespace

// Writes the 12-byte header, then one directory record per table with checksum, offset and length.
// The padded tables follow, and last the head table's adjustment over the whole file.
std::string TtfWriteProgram(std::vector<std::pair<std::string, std::string>> tables) {
  std::sort(tables.begin(), tables.end());
  const uint32_t count = uint32_t(tables.size());
  uint32_t power = 1, log2 = 0;
  // power is the largest power of two not above count: 9 tables give 8, log2 3, search range 128
  // and range shift 16.
  while (power * 2 <= count) {
    power *= 2;
    ++log2;
  }
  std::string out;
  Put32(out, 0x00010000);
  Put16(out, count);
  Put16(out, power * 16);
  Put16(out, log2);
  Put16(out, count * 16 - power * 16);
  size_t offset = 12 + 16 * size_t(count);
  size_t headAt = std::string::npos;
  for (auto& [tag, bytes] : tables) {
    // The adjustment field (head bytes 8 to 11) must be zero while the head checksum and the file
    // sum are taken.
    if (tag == "head" && bytes.size() >= 12) std::memset(bytes.data() + 8, 0, 4);  // adjusted below
    out += tag.substr(0, 4);
    Put32(out, TableChecksum(bytes));
    Put32(out, uint32_t(offset));
    Put32(out, uint32_t(bytes.size()));
    if (tag == "head") headAt = offset;
    // Tables start on four-byte boundaries: a 13-byte table takes 16.
    offset += (bytes.size() + 3) / 4 * 4;
  }
  out.reserve(offset);
  for (auto& entry : tables) {
    out += entry.second;
    out.append((4 - entry.second.size() % 4) % 4, '\0');
    std::string().swap(entry.second);  // a large glyph table is not held twice for long
  }
  if (headAt != std::string::npos && headAt + 12 <= out.size()) {
    // The adjustment is the constant minus the sum of the whole file, taken while the field is
    // still zero.
    const uint32_t adjustment = 0xB1B0AFBAu - TableChecksum(out);
    for (int i = 0; i < 4; ++i) out[headAt + 8 + size_t(i)] = char((adjustment >> (24 - 8 * i)) & 0xFF);
  }
  return out;
}
