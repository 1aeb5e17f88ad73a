// Fonts: selecting, adding (reading the program of an installed font) and measuring text.
#include <algorithm>
#include <cstdlib>

#include "pdf/pdf_internal.h"
#include "pdf/pdf_writer.h"
#include "pdf/truetype.h"
#include "platform/font_data.h"

namespace {
// Trims only U+0020 spaces, not tabs or other whitespace, so it differs from QString::trimmed. A
// text of spaces alone comes out empty.
QString TrimBlanks(const QString& text) {
  // The kept text is the half-open range [first, last); the two loops narrow it from each end.
  qsizetype first = 0, last = text.size();
  while (first < last && text[first] == u' ') ++first;
  while (last > first && text[last - 1] == u' ') --last;
  return text.mid(first, last - first);
}

// A key is the last three characters of the style, padded on the left with '_', then '+' and the
// family, all upper-cased. For example, "B" and "Arial" give "__B+ARIAL", an empty style gives
// "___+ARIAL", and "XBIU" keeps only "BIU".
QString FontKey(const QString& style, const QString& family) {
  QString key = style.right(3);
  while (key.size() < 3) key.prepend(u'_');
  return (key + u'+' + family).toUpper();
}
}  // namespace

// Returns null when CurrentFont is -1 or past the end of Fonts. The pointer goes into the Fonts
// vector, so appending a font can leave it dangling.
PdfFont* PdfCurrentFontRecord() {
  const int i = PdfDocument.CurrentFont;
  if (i < 0 || size_t(i) >= PdfDocument.Fonts.size()) return nullptr;
  return &PdfDocument.Fonts[size_t(i)];
}

void PdfFreeFontLists() {
  // Font programs come from std::malloc, so each is released with std::free before the lists are
  // emptied.
  for (PdfFontFile& file : PdfDocument.FontFiles) std::free(file.Data);
  PdfDocument.FontFiles.clear();
  PdfDocument.Fonts.clear();
  PdfDocument.FallbackFonts.clear();
  PdfDocument.CurrentFont = -1;
}

void PdfSetFont(const QString& family, const QString& style, int size) {
  PdfDocumentRecord& d = PdfDocument;
  QString name = TrimBlanks(family);
  if (name.isEmpty()) name = d.FontFamily;
  // The style is upper-cased before the key is built, so "b" and "B" select the same font.
  const QString styleText = TrimBlanks(style.toUpper());
  if (size == 0) size = d.FontSizePt;
  // Returns without output when nothing changed. PdfBeginPage clears FontFamily, so the first call
  // on a new page always gets past this and writes the Tf line into that page.
  if (d.FontFamily.compare(name, Qt::CaseInsensitive) == 0 && d.FontStyle == styleText && d.FontSizePt == size)
    return;
  // A font already added under this key is reused. Otherwise PdfAddFont appends and selects a new
  // one.
  const QString key = FontKey(styleText, name);
  int found = -1;
  for (size_t i = 0; i < d.Fonts.size(); ++i)
    if (d.Fonts[i].Key == key) {
      found = int(i);
      break;
    }
  if (found >= 0) d.CurrentFont = found;
  else PdfAddFont(name, styleText, key);
  d.FontFamily = name;
  d.FontStyle = styleText;
  d.FontSizePt = size;
  // Size in the document's unit. For example, 12 pt with mm (PointsPerUnit 72/25.4 ≈ 2.835) gives
  // about 4.23.
  d.FontSize = float(size) / d.PointsPerUnit;
  if (d.PageNumber > 0) {
    const PdfFont* font = PdfCurrentFontRecord();
    // Builds a line such as "BT /F1 12.00 Tf ET". The font number is 0 if no record is selected.
    std::string line = "BT /F";
    PdfAppendInt(line, font ? font->FontNumber : 0);
    line += ' ';
    PdfAppendFloat(line, float(size), 2);
    line += " Tf ET";
    PdfOut(line);
  }
}

void PdfAddFont(const QString& family, const QString& style, const QString& key) {
  PdfDocumentRecord& d = PdfDocument;
  // The font is appended and selected before its program is read, so it stays current even when
  // reading fails.
  d.Fonts.emplace_back();
  d.CurrentFont = int(d.Fonts.size()) - 1;
  PdfFont& font = d.Fonts.back();
  // Equals the 1-based position in Fonts, so the first font is "/F1".
  font.FontNumber = int32_t(d.Fonts.size());
  font.Key = key;
  font.Style = style;
  // Only the style exactly "B" counts as bold (256). "BI" does not.
  const int32_t styleFlags = style == u"B" ? 256 : 0;
  QString faceName = family;
  unsigned char* program = nullptr;
  int64_t size = 0;
  // faceName may come back changed. On success, the program block belongs to the new FontFiles
  // entry, which PdfFreeFontLists frees.
  if (ReadSystemFontProgram(family, styleFlags == 256, faceName, program, size)) {
    font.FaceName = faceName;
    PdfFontFile file;
    file.Data = program;
    file.Length = size;
    file.StyleFlags = styleFlags;
    file.FaceName = faceName;
    d.FontFiles.push_back(file);
    font.FontFileIndex = int(d.FontFiles.size()) - 1;
    TtfReadFont(font, program, size);
  } else {
    // No installed font can be embedded: the font measures every character as a full em.
    font.FaceName = family;
  }
}

unsigned PdfSupplementaryGlyph(const PdfFont& font, char32_t code) {
  const auto& glyphs = font.SupplementaryGlyphs;
  // Binary search over glyphs sorted by code point. With entries (0x1F600,5) and (0x1F602,9), code
  // 0x1F601 lands on 0x1F602, does not match, and gives 0.
  const auto at = std::lower_bound(glyphs.begin(), glyphs.end(), code,
                                   [](const std::pair<char32_t, uint16_t>& e, char32_t c) { return e.first < c; });
  return at != glyphs.end() && at->first == code ? at->second : 0;
}

bool PdfHasGlyph(const PdfFont& font, char32_t c) {
  // A font without a Unicode map, or with a map shorter than the full 131072 bytes, counts as
  // having every glyph.
  if (font.HasUnicodeMap != 1 || font.CidToGidMap.size() < 131072) return true;
  if (c >= 0x10000) return PdfSupplementaryGlyph(font, c) != 0;
  if (c >= 0xD800 && c < 0xE000) return true;  // those codes stand for characters beyond the plane
  // The glyph index is two big-endian bytes; any non-zero index means present. For example, 'A'
  // (0x41) reads bytes 130 and 131.
  return (font.CidToGidMap[2 * size_t(c)] | font.CidToGidMap[2 * size_t(c) + 1]) != 0;
}

namespace {
// A character the font lacks: the width its fallback font draws it with, a full em without one.
int32_t MissingWidth(PdfFont& font, char32_t c) {
  const int fallback = PdfFallbackFor(font, c);
  // 1000 is a full em. It is used when no fallback font can draw the character.
  return fallback < 0 ? 1000 : PdfFallbackWidth(PdfDocument.FallbackFonts[size_t(fallback)], c);
}
}  // namespace

int32_t PdfCharWidthAt(PdfFont& font, QStringView text, qsizetype i) {
  const QChar c = text[i];
  // A code unit that is not a surrogate is measured by its own glyph, or by its fallback font when
  // the font lacks it.
  if (!c.isSurrogate()) {
    if (!PdfHasGlyph(font, c.unicode())) return MissingWidth(font, c.unicode());
    return PdfCharWidth(font, c.unicode());
  }
  // A high half followed by a low half forms one character. For example, D83D DE00 is measured at
  // D83D as U+1F600, and a missing or out-of-range glyph counts 1000.
  if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
    const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
    if (!PdfHasGlyph(font, code)) return MissingWidth(font, code);
    const unsigned g = PdfSupplementaryGlyph(font, code);
    return g != 0 && g < font.Glyphs.size() ? font.Glyphs[g].Width : 1000;
  }
  // The low half after a high half counts 0, so the pair is measured once. Lone halves fall
  // through to the width of U+FFFD.
  if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate()) return 0;
  return PdfCharWidth(font, 0xFFFD);
}

int64_t PdfTextUnits(PdfFont& font, QStringView text) {
  // Summed in 64 bits so long texts cannot overflow the per-character 32-bit widths.
  int64_t sum = 0;
  for (qsizetype i = 0; i < text.size(); ++i) sum += PdfCharWidthAt(font, text, i);
  return sum;
}

// Converts 1/1000 em to the document's unit at the current size. For example, 2500 units at
// FontSize 4.23 gives about 10.58.
float PdfUnitsToLength(int64_t units) { return float(double(units) * PdfDocument.FontSize / 1000.0); }

float PdfGetStringWidth(const QString& text) {
  PdfFont* font = PdfCurrentFontRecord();
  // Gives 0 when no font is selected.
  return font ? PdfUnitsToLength(PdfTextUnits(*font, text)) : 0;
}
