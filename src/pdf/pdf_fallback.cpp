// Fallback fonts: a character the selected font lacks (Chinese, Japanese, Hebrew, emoji beside a
// Latin monospaced face) is drawn from an installed face that has it, as the system's font
// configuration prefers them. Such a face is embedded as a subset, the glyphs of the characters
// drawn and nothing else, and is read piece by piece: a document with a few Chinese names holds a
// few kilobytes of a font of many megabytes. On a monospaced grid a fallback character takes the
// cells a terminal gives it (two for wide characters), so the columns after it stay in place.
#include <QChar>
#include <algorithm>
#include <string>

#include "common/text_cells.h"
#include "pdf/pdf_internal.h"
#include "pdf/truetype.h"
#include "platform/font_data.h"

namespace {
constexpr int64_t MaxTableBytes = int64_t(16) << 20;  // the loca and hmtx of 65535 glyphs fit many times
constexpr int64_t MaxOutlineBytes = int64_t(1) << 20;
constexpr int MaxComponentDepth = 8;
constexpr size_t MaxCodes = 0xFFFE;  // character codes and subset glyphs are two bytes

TtfTable View(const std::string& bytes) {
  return TtfTable{reinterpret_cast<const unsigned char*>(bytes.data()), int64_t(bytes.size())};
}

uint16_t At16(const std::string& bytes, size_t offset) {
  return offset + 2 <= bytes.size() ? TtfSwap16(reinterpret_cast<const unsigned char*>(bytes.data()) + offset) : 0;
}

void Set16(std::string& bytes, size_t offset, uint32_t value) {
  if (offset + 2 > bytes.size()) return;
  bytes[offset] = char((value >> 8) & 0xFF);
  bytes[offset + 1] = char(value & 0xFF);
}

void Put16(std::string& out, uint32_t v) {
  out += char((v >> 8) & 0xFF);
  out += char(v & 0xFF);
}

// The grid cell of a font, 1/1000 em, when its program says it is monospaced.
int32_t CellWidthOf(PdfFont& font) {
  if (font.FixedPitch == 0) return 0;
  const int32_t space = PdfCharWidth(font, u' ');
  return space > 0 && space < 1000 * 4 ? space : 0;
}

// Reads the tables a subset is made of; false when the face cannot serve.
bool LoadFace(PdfFallbackFont& f) {
  auto file = std::make_shared<FontFaceFile>();
  std::string cmap;
  if (!file->Open(f.Path, f.Face) || !file->ReadTable("head", f.Head, 4096) || !file->ReadTable("hhea", f.Hhea, 4096) ||
      !file->ReadTable("maxp", f.Maxp, 4096) || !file->ReadTable("hmtx", f.Hmtx, MaxTableBytes) ||
      !file->ReadTable("loca", f.Loca, MaxTableBytes) || !file->ReadTable("cmap", cmap, MaxTableBytes))
    return false;
  // Hinting programs the glyphs' instructions call; a face without them is drawn unhinted.
  if (!file->ReadTable("cvt ", f.Cvt, MaxTableBytes)) f.Cvt.clear();
  if (!file->ReadTable("fpgm", f.Fpgm, MaxTableBytes)) f.Fpgm.clear();
  if (!file->ReadTable("prep", f.Prep, MaxTableBytes)) f.Prep.clear();
  if (f.Head.size() < 54 || f.Hhea.size() < 36 || f.Maxp.size() < 6) return false;
  f.UnitsPerEm = At16(f.Head, 18);
  f.IndexToLocFormat = int16_t(At16(f.Head, 50));
  f.GlyphCount = At16(f.Maxp, 4);
  f.HMetricCount = At16(f.Hhea, 34);
  if (f.UnitsPerEm == 0 || (f.IndexToLocFormat != 0 && f.IndexToLocFormat != 1) || f.GlyphCount == 0 ||
      f.HMetricCount == 0 || f.HMetricCount > f.GlyphCount || int64_t(f.Hmtx.size()) < 4 * int64_t(f.HMetricCount) ||
      int64_t(f.Loca.size()) < (int64_t(f.GlyphCount) + 1) * (f.IndexToLocFormat == 0 ? 2 : 4))
    return false;
  TtfTable sub;
  if (!TtfUnicodeSubtable(View(cmap), sub)) return false;
  f.CmapSubtable.assign(reinterpret_cast<const char*>(sub.Data), size_t(sub.Length));
  for (int i = 0; i < 4; ++i) f.BBox[size_t(i)] = TtfScale(f.UnitsPerEm, int16_t(At16(f.Head, 36 + 2 * size_t(i))));
  f.Ascent = TtfScale(f.UnitsPerEm, int16_t(At16(f.Hhea, 4)));
  f.Descent = TtfScale(f.UnitsPerEm, int16_t(At16(f.Hhea, 6)));
  f.File = std::move(file);
  // Glyph 0, the missing glyph, stays 0 and empty: a code without a glyph draws nothing.
  f.FaceGlyphs.assign(1, 0);
  f.SubsetGlyphs[0] = 0;
  f.CidGlyphs.assign(1, 0);
  f.CidWidths.assign(1, 0);
  return true;
}

uint32_t FaceGlyph(const PdfFallbackFont& f, char32_t c) {
  const uint32_t g = f.CmapSubtable.empty() ? 0 : TtfSubtableGlyph(View(f.CmapSubtable), c);
  return g < uint32_t(f.GlyphCount) ? g : 0;
}

// Where a glyph's record lies in the glyf table.
bool GlyphRange(const PdfFallbackFont& f, uint32_t g, int64_t& offset, int64_t& length) {
  int64_t from, to;
  if (f.IndexToLocFormat == 0) {
    from = 2 * int64_t(At16(f.Loca, 2 * g));
    to = 2 * int64_t(At16(f.Loca, 2 * g + 2));
  } else {
    from = int64_t(At16(f.Loca, 4 * g)) << 16 | At16(f.Loca, 4 * g + 2);
    to = int64_t(At16(f.Loca, 4 * g + 4)) << 16 | At16(f.Loca, 4 * g + 6);
  }
  if (to < from || to - from > MaxOutlineBytes) return false;
  offset = from;
  length = to - from;
  return true;
}

// Whether the face draws c: a glyph with an outline, or an empty one where nothing is to be seen
// (a space; a joiner, variation selector or other character that takes no cell). Some faces
// list characters whose glyphs they left empty.
bool FaceDraws(const PdfFallbackFont& f, char32_t c) {
  const uint32_t g = FaceGlyph(f, c);
  int64_t offset = 0, length = 0;
  if (g == 0 || !GlyphRange(f, g, offset, length)) return false;
  return length > 0 || QChar::category(c) == QChar::Separator_Space || CharacterCells(c) == 0;
}

// The subset glyph of a glyph of the face, taken in with the glyphs it is composed of; -1 when
// its record cannot be read. Only the numbers are kept: the records are read again when the
// subset is written, so that a document with many characters does not hold their outlines.
int SubsetGlyph(PdfFallbackFont& f, uint32_t g, int depth) {
  const auto known = f.SubsetGlyphs.find(uint16_t(g));
  if (known != f.SubsetGlyphs.end()) return known->second;
  int64_t offset = 0, length = 0;
  std::string record;
  if (depth > MaxComponentDepth || f.FaceGlyphs.size() >= MaxCodes || g >= uint32_t(f.GlyphCount) ||
      !GlyphRange(f, g, offset, length) || (length > 0 && !f.File->ReadTablePart("glyf", offset, length, record)))
    return -1;
  const int number = int(f.FaceGlyphs.size());
  f.FaceGlyphs.push_back(uint16_t(g));
  f.SubsetGlyphs[uint16_t(g)] = uint16_t(number);
  TtfRenumberComponents(record, [&](uint16_t component) { return SubsetGlyph(f, component, depth + 1); });
  return number;
}

// The glyf record of a subset glyph, its components renumbered; empty when it cannot be read or
// is damaged (it then draws nothing rather than the wrong glyphs).
std::string SubsetOutline(const PdfFallbackFont& f, size_t number) {
  int64_t offset = 0, length = 0;
  std::string record;
  if (number == 0 || !GlyphRange(f, f.FaceGlyphs[number], offset, length) || length == 0 ||
      !f.File->ReadTablePart("glyf", offset, length, record))
    return {};
  const bool whole = TtfRenumberComponents(record, [&](uint16_t component) {
    const auto at = f.SubsetGlyphs.find(component);
    return at == f.SubsetGlyphs.end() ? -1 : int(at->second);
  });
  return whole ? record : std::string();
}

// The character code (CID) of c, its glyph taken into the subset on first use; 0 when the face
// cannot draw it.
uint16_t CidOf(PdfFallbackFont& f, char32_t c) {
  const auto known = f.Cids.find(c);
  if (known != f.Cids.end()) return known->second;
  if (!f.File || f.Characters.size() >= MaxCodes) return 0;
  const uint32_t g = FaceGlyph(f, c);
  const int sub = g == 0 ? -1 : SubsetGlyph(f, g, 0);
  if (sub <= 0) return 0;
  f.Characters.push_back(c);
  const auto cid = uint16_t(f.Characters.size());
  f.CidGlyphs.push_back(uint16_t(sub));
  f.CidWidths.push_back(PdfFallbackWidth(f, c));
  f.Cids[c] = cid;
  return cid;
}

}  // namespace

int PdfFallbackFontOf(const FallbackFace& face, int32_t cellWidth) {
  auto& fonts = PdfDocument.FallbackFonts;
  for (size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i].Path == face.path && fonts[i].Face == face.face && fonts[i].CellWidth == cellWidth)
      return fonts[i].File ? int(i) : -1;
  PdfFallbackFont f;
  f.Path = face.path;
  f.Face = face.face;
  f.PostScriptName = face.name;
  f.CellWidth = cellWidth;
  const bool usable = LoadFace(f);
  fonts.push_back(std::move(f));  // kept when unusable too, so that it is not read again
  return usable ? int(fonts.size()) - 1 : -1;
}

namespace {

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Six capital letters naming the subset, the same for the same characters of the same face.
std::string SubsetTag(const PdfFallbackFont& f) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  for (QChar ch : f.Path) mix(ch.unicode());
  mix(uint64_t(f.Face));
  for (char32_t c : f.Characters) mix(c);
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 26) tag += char('A' + h % 26);
  return tag;
}

// The subset's font program: the glyphs drawn with their metrics, the hinting programs, and the
// header tables of the face with the glyph count and offsets of the subset.
std::string SubsetProgram(const PdfFallbackFont& f) {
  const size_t glyphs = f.FaceGlyphs.size();
  std::string glyf, loca, hmtx;
  // Sized once: a glyph table of megabytes grown step by step would be held twice while it moves.
  int64_t total = 0;
  for (uint16_t g : f.FaceGlyphs) {
    int64_t offset = 0, length = 0;
    if (GlyphRange(f, g, offset, length)) total += (length + 3) / 4 * 4;
  }
  glyf.reserve(size_t(total));
  for (size_t i = 0; i < glyphs; ++i) {
    Put16(loca, uint32_t(glyf.size() >> 16));
    Put16(loca, uint32_t(glyf.size() & 0xFFFF));
    glyf += SubsetOutline(f, i);
    glyf.append((4 - glyf.size() % 4) % 4, '\0');
    const uint32_t g = f.FaceGlyphs[i];
    const uint32_t metric = std::min<uint32_t>(g, uint32_t(f.HMetricCount) - 1);
    const uint16_t advance = At16(f.Hmtx, 4 * metric);
    const uint16_t bearing = g < uint32_t(f.HMetricCount)
                                 ? At16(f.Hmtx, 4 * g + 2)
                                 : At16(f.Hmtx, 4 * size_t(f.HMetricCount) + 2 * (g - uint32_t(f.HMetricCount)));
    Put16(hmtx, advance);
    Put16(hmtx, bearing);
  }
  Put16(loca, uint32_t(glyf.size() >> 16));
  Put16(loca, uint32_t(glyf.size() & 0xFFFF));
  std::string head = f.Head, hhea = f.Hhea, maxp = f.Maxp;
  Set16(head, 50, 1);  // long offsets
  Set16(hhea, 34, uint32_t(glyphs));
  Set16(maxp, 4, uint32_t(glyphs));
  std::vector<std::pair<std::string, std::string>> tables = {
      {"glyf", std::move(glyf)}, {"head", std::move(head)}, {"hhea", std::move(hhea)},
      {"hmtx", std::move(hmtx)}, {"loca", std::move(loca)}, {"maxp", std::move(maxp)}};
  if (!f.Cvt.empty()) tables.emplace_back("cvt ", f.Cvt);
  if (!f.Fpgm.empty()) tables.emplace_back("fpgm", f.Fpgm);
  if (!f.Prep.empty()) tables.emplace_back("prep", f.Prep);
  return TtfWriteProgram(std::move(tables));
}

// Each code to its character.
std::string ToUnicodeOf(const PdfFallbackFont& f) { return PdfToUnicodeMap({}, 1, f.Characters); }

// A stream object of these bytes, encoded as the document's other streams are; the bytes are
// let go of once copied.
void PutBytesStream(std::string&& bytes, bool withLength1) {
  PdfOut("<<");
  PdfBuffer record;
  const auto size = int64_t(bytes.size());
  if (size > 0 && PdfBufferReserve(record, size)) {
    std::copy(bytes.begin(), bytes.end(), record.Data);
    record.Length = size;
  }
  std::string().swap(bytes);
  PdfPutEncodedStream(record, size, withLength1);
  PdfOut("endobj");
  PdfBufferFree(record);
}

std::string Numbered(std::string_view text, int64_t number, std::string_view tail = {}) {
  std::string line(text);
  PdfAppendInt(line, number);
  line += tail;
  return line;
}

bool Used(const PdfFallbackFont& f) { return f.File && !f.Characters.empty(); }
}  // namespace

int PdfFallbackFor(PdfFont& font, char32_t c) {
  if (font.HasUnicodeMap != 1 || IsControl(c)) return -1;
  const auto known = font.Fallbacks.find(c);
  if (known != font.Fallbacks.end()) return known->second;
  const int32_t cell = CellWidthOf(font);
  int found = -1;
  FallbackFace face;
  for (int from = 0; found < 0 && FindFallbackFace(c, font.Style == u"B", from, face); ++from) {
    const int index = PdfFallbackFontOf(face, cell);
    if (index >= 0 && FaceDraws(PdfDocument.FallbackFonts[size_t(index)], c)) found = index;
  }
  font.Fallbacks[c] = found;
  return found;
}

int32_t PdfFallbackWidth(const PdfFallbackFont& f, char32_t c) {
  if (f.CellWidth > 0) return CharacterCells(c) * f.CellWidth;
  const uint32_t g = FaceGlyph(f, c);
  if (g == 0 || f.HMetricCount == 0) return 1000;
  const int16_t advance = int16_t(At16(f.Hmtx, 4 * std::min<uint32_t>(g, uint32_t(f.HMetricCount) - 1)));
  return advance > 0 ? TtfScale(f.UnitsPerEm, advance) : 0;
}

void PdfAppendShownText(std::string& out, QStringView text, PdfFont& font) {
  PdfDocumentRecord& d = PdfDocument;
  int current = -1;  // the fallback font set, -1 for the font itself
  bool open = false;  // a string has begun
  qsizetype ownFrom = 0;
  auto selectFont = [&](int fallback) {
    PdfAppendInt((out += fallback < 0 ? "/F" : "/FB"), fallback < 0 ? font.FontNumber : fallback + 1);
    out += ' ';
    PdfAppendFloat(out, float(d.FontSizePt), 2);
    out += " Tf ";
    current = fallback;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text[i];
    const bool pair = ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const char32_t c = pair ? QChar::surrogateToUcs4(ch, text[i + 1]) : ch.unicode();
    int fallback = -1;
    uint16_t cid = 0;
    if ((pair || !ch.isSurrogate()) && !PdfHasGlyph(font, c)) fallback = PdfFallbackFor(font, c);
    if (fallback >= 0 && (cid = CidOf(d.FallbackFonts[size_t(fallback)], c)) == 0) fallback = -1;
    if (!open || fallback != current) {
      if (open && current < 0) PdfAppendCidText(out, text.mid(ownFrom, i - ownFrom), font);
      if (open) out += ") Tj ";
      if (fallback != current) selectFont(fallback);
      out += '(';
      open = true;
      ownFrom = i;
    }
    if (fallback >= 0) PdfAppendCode(out, cid);
    if (pair) ++i;
  }
  if (current < 0) PdfAppendCidText(out, text.mid(ownFrom), font);
  out += ") Tj";
  if (current >= 0) {
    out += ' ';
    selectFont(-1);
    out.pop_back();
  }
}

void PdfPutFallbackFonts() {
  PdfDocumentRecord& d = PdfDocument;
  for (PdfFallbackFont& f : d.FallbackFonts) {
    if (!Used(f)) continue;
    const std::string name = SubsetTag(f) + "+" + PdfNameEscape(f.PostScriptName);
    PdfNewObject();
    const int program = d.ObjectNumber;
    PutBytesStream(SubsetProgram(f), true);
    PdfNewObject();
    const int map = d.ObjectNumber;
    std::string glyphs;
    for (uint16_t g : f.CidGlyphs) Put16(glyphs, g);
    PutBytesStream(std::move(glyphs), true);
    PdfNewObject();
    const int n = d.ObjectNumber;
    f.ObjectNumber = n;
    PdfOut("<</Type /Font");
    PdfOut("/Subtype /Type0");
    PdfOut("/BaseFont /" + name);
    PdfOut("/Encoding /Identity-H");
    PdfOut(Numbered("/DescendantFonts [", n + 1, " 0 R]"));
    PdfOut(Numbered("/ToUnicode ", n + 2, " 0 R"));
    PdfOut(">>");
    PdfOut("endobj");
    PdfNewObject();
    PdfOut("<</Type /Font");
    PdfOut("/Subtype /CIDFontType2");
    PdfOut("/BaseFont /" + name);
    PdfOut("/CIDSystemInfo <</Registry (Adobe) /Ordering (Identity) /Supplement 0>>");
    PdfOut(Numbered("/FontDescriptor ", n + 3, " 0 R"));
    std::string w = "/W [1 [";
    for (size_t i = 1; i < f.CidWidths.size(); ++i) {
      if (i > 1) w += ' ';
      PdfAppendInt(w, f.CidWidths[i]);
    }
    PdfOut(w + "]]");
    PdfOut(Numbered("/CIDToGIDMap ", map, " 0 R"));
    PdfOut(">>");
    PdfOut("endobj");
    PdfNewObject();
    PutBytesStream(ToUnicodeOf(f), false);
    PdfNewObject();
    PdfOut("<</Type /FontDescriptor");
    PdfOut("/FontName /" + name);
    PdfOut(Numbered("/Ascent ", f.Ascent));
    PdfOut(Numbered("/Descent ", f.Descent));
    PdfOut(Numbered("/CapHeight ", f.Ascent));
    PdfOut("/Flags 4");
    std::string box = "/FontBBox [";
    for (size_t i = 0; i < 4; ++i) {
      if (i) box += ' ';
      PdfAppendInt(box, f.BBox[i]);
    }
    PdfOut(box + "]");
    PdfOut("/ItalicAngle 0.00");
    PdfOut("/StemV 70");
    PdfOut(Numbered("/FontFile2 ", program, " 0 R"));
    PdfOut(">>");
    PdfOut("endobj");
    // The glyphs are in the file now; the face is not read again.
    f.File.reset();
    std::string().swap(f.Loca);
    std::string().swap(f.Hmtx);
  }
}

void PdfPutFallbackResources() {
  const auto& fonts = PdfDocument.FallbackFonts;
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (fonts[i].ObjectNumber <= 0) continue;
    PdfOut(Numbered("/FB", int64_t(i) + 1, " ") + Numbered("", fonts[i].ObjectNumber, " 0 R"));
  }
}
