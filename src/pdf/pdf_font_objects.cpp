// Font objects in the file, and the two byte encoders the writer shares: ASCII85 for streams
// that are not compressed, and literal strings for texts.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pdf/pdf_internal.h"

namespace {
// A character beyond the basic plane is written as a code of the surrogate range, which no
// character of the basic plane uses. There are 0x800 such codes, D800 to DFFF.
constexpr char16_t FirstSupplementaryCode = 0xD800;
constexpr std::size_t MaxSupplementaryCodes = 0x800;

// The identity for the codes of the basic plane, and for each code given to a character beyond
// it that character as its surrogate pair. A font whose text used none keeps the plain map.
std::string ToUnicodeMapOf(const PdfFont& font) {
  if (font.SupplementaryCodes.empty()) return PdfToUnicodeMap("1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n", 0, {});
  // The two ranges leave out D800 to DFFF; those codes are listed one by one, from D800, for the
  // characters they were given.
  return PdfToUnicodeMap("2 beginbfrange\n<0000> <D7FF> <0000>\n<E000> <FFFF> <E000>\nendbfrange\n",
                         FirstSupplementaryCode, font.SupplementaryCodes);
}

// The code a character beyond the basic plane is written as in this font; U+FFFD once every
// code of the range is taken.
char16_t SupplementaryCode(PdfFont& font, char32_t character) {
  // Codes are given in order of first use: the third distinct character gets D802. The search is
  // linear over the characters given so far.
  auto& codes = font.SupplementaryCodes;
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == character) return char16_t(FirstSupplementaryCode + i);
  if (codes.size() >= MaxSupplementaryCodes) return 0xFFFD;
  codes.push_back(character);
  const std::size_t code = FirstSupplementaryCode + codes.size() - 1;
  const unsigned g = PdfSupplementaryGlyph(font, character);
  // The glyph is entered only while the map has its full 65536 two-byte entries, high byte first.
  // After PdfPutFonts releases the map, a new code is still returned but maps to no glyph.
  if (font.CidToGidMap.size() >= 131072) {
    font.CidToGidMap[2 * code] = static_cast<unsigned char>(g >> 8);
    font.CidToGidMap[2 * code + 1] = static_cast<unsigned char>(g & 0xFF);
  }
  return char16_t(code);
}

std::string Line(std::string_view text, int64_t number, std::string_view tail = {}) {
  std::string line(text);
  PdfAppendInt(line, number);
  line += tail;
  return line;
}

// A font without glyphs (its program could not be read) is measured by full ems; the widths in
// the file must say the same, or a viewer sets every character on the same spot.
int32_t GlyphWidth(const PdfFont& font, unsigned g) {
  if (font.Glyphs.empty()) return 1000;
  return g < font.Glyphs.size() ? font.Glyphs[g].Width : 0;
}

// The glyph the map gives a code, or 0 while the map is not full size.
unsigned MappedGlyph(const PdfFont& font, unsigned code) {
  if (font.CidToGidMap.size() < 131072) return 0;
  return unsigned(font.CidToGidMap[2 * code] << 8 | font.CidToGidMap[2 * code + 1]);
}

// Printable ASCII other than the delimiters and '#'. Every other byte is written as '#' and two
// hex digits: a space becomes #20.
bool IsNameCharacter(unsigned char c) {
  if (c < 0x21 || c > 0x7E) return false;
  return !std::strchr("()<>[]{}/%#", c);
}
}  // namespace

// The caller has opened the dictionary; this closes it and writes the stream. Compression comes
// first; when there is none or it returns 0, ASCII85 is used with 73 characters a line. When that
// fails too, the bytes go as they are, with no filter. /Length is the written size and /Length1
// the size before encoding.
void PdfPutEncodedStream(PdfBuffer& record, int64_t sizeBefore, bool withLength1) {
  PdfDocumentRecord& d = PdfDocument;
  if (d.CompressionProc && d.CompressionProc(&record) != 0) {
    PdfOut("/Filter /FlateDecode");
  } else if (PdfAscii85Encode(record, 73)) {
    PdfOut("/Filter /ASCII85Decode");
  }
  PdfOut(Line("/Length ", record.Data ? record.Length : 0));
  if (withLength1) PdfOut(Line("/Length1 ", sizeBefore));
  PdfOut(">>");
  PdfPutStream(record);
}

std::string PdfNameEscape(const QString& name) {
  static const char hex[] = "0123456789ABCDEF";
  const QByteArray bytes = name.toUtf8();
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsNameCharacter(c)) {
      out += char(c);
    } else {
      out += '#';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Returns 0 and leaves the buffer as it was when it is empty or the output cannot be allocated.
// Four bytes give at most five characters plus line feeds, well within 4n + 16.
int PdfAscii85Encode(PdfBuffer& buffer, int lineLength) {
  if (!buffer.Data || buffer.Length <= 0) return 0;
  const int64_t n = buffer.Length;
  const int64_t capacity = 4 * n + 16;
  auto* out = static_cast<unsigned char*>(std::malloc(size_t(capacity)));
  if (!out) {
    PdfDocument.LastError = PdfErrorOutOfMemory;
    return 0;
  }
  int64_t o = 0;
  int column = 0;
  auto put = [&](unsigned char c) {
    out[o++] = c;
    if (++column == lineLength) {
      out[o++] = '\n';
      column = 0;
    }
  };
  const unsigned char* in = buffer.Data;
  int64_t i = 0;
  // Each four bytes are read high byte first and written as five base-85 digits from '!', most
  // significant first. The bytes 00 00 00 01 give "!!!!\"". A group of four zero bytes is the
  // single character 'z'.
  for (; i + 4 <= n; i += 4) {
    uint32_t v = uint32_t(in[i]) << 24 | uint32_t(in[i + 1]) << 16 | uint32_t(in[i + 2]) << 8 | in[i + 3];
    if (v == 0) {
      put('z');
      continue;
    }
    unsigned char digits[5];
    for (int j = 4; j >= 0; --j) {
      digits[j] = static_cast<unsigned char>(v % 85 + 33);
      v /= 85;
    }
    for (unsigned char c : digits) put(c);
  }
  // A last group of one to three bytes is padded with zeros, and only rest + 1 digits are written:
  // two bytes give three characters. The 'z' shorthand never applies here.
  const int64_t rest = n - i;
  if (rest > 0) {
    uint32_t v = 0;
    for (int j = 0; j < 4; ++j) v = v << 8 | (j < rest ? in[i + j] : 0);
    unsigned char digits[5];
    for (int j = 4; j >= 0; --j) {
      digits[j] = static_cast<unsigned char>(v % 85 + 33);
      v /= 85;
    }
    for (int j = 0; j <= rest; ++j) put(digits[j]);
  }
  // Breaks the line when the "~>" end marker would not fit on it.
  if (column + 2 > lineLength) out[o++] = '\n';
  out[o++] = '~';
  out[o++] = '>';
  // The buffer gives up its old bytes and takes the encoded ones.
  std::free(buffer.Data);
  buffer.Data = out;
  buffer.Length = o;
  buffer.Capacity = capacity;
  return 1;
}

namespace {
// The backslash and both parentheses are always escaped, so a literal string stays balanced. Five
// control bytes use their named escapes, and every other byte goes in as it is.
void PutEscaped(std::string& out, unsigned char b) {
  switch (b) {
    case 0x08: out += "\\b"; break;
    case 0x09: out += "\\t"; break;
    case 0x0A: out += "\\n"; break;
    case 0x0C: out += "\\f"; break;
    case 0x0D: out += "\\r"; break;
    case 0x5C: out += "\\\\"; break;
    case 0x28: out += "\\("; break;
    case 0x29: out += "\\)"; break;
    default: out += char(b);
  }
}
}  // namespace

// A two-byte code, high byte first, for a font with Identity-H encoding.
void PdfAppendCode(std::string& out, uint16_t code) {
  PutEscaped(out, static_cast<unsigned char>(code >> 8));
  PutEscaped(out, static_cast<unsigned char>(code & 0xFF));
}

// Each UTF-16 unit is its own two-byte code. A surrogate pair becomes one supplementary code of
// the font, and a lone surrogate becomes U+FFFD.
void PdfAppendCidText(std::string& out, QStringView text, PdfFont& font) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    char16_t code = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      code = SupplementaryCode(font, QChar::surrogateToUcs4(c, text[i + 1]));
      ++i;
    } else if (c.isSurrogate()) {
      code = 0xFFFD;
    }
    PutEscaped(out, static_cast<unsigned char>(code >> 8));
    PutEscaped(out, static_cast<unsigned char>(code & 0xFF));
  }
}

// With one byte per character only the low byte is kept, so a character above U+00FF loses its
// high byte.
void PdfAppendEscapedText(std::string& out, QStringView text, bool twoBytes) {
  for (QChar ch : text) {
    const unsigned u = ch.unicode();
    if (twoBytes) PutEscaped(out, static_cast<unsigned char>(u >> 8));
    PutEscaped(out, static_cast<unsigned char>(u & 0xFF));
  }
}

int PdfTextString(std::string_view prefix, std::string_view suffix, const QString& text, PdfBuffer& buffer,
                  int forceUnicode) {
  const PdfFont* font = PdfCurrentFontRecord();
  // Text drawn in a font with a Unicode map takes two bytes per character. Only forced text, such
  // as the information entries, also gets the FE FF byte order mark.
  const bool twoBytes = forceUnicode == 1 || (font && font->HasUnicodeMap == 1);
  std::string bytes;
  bytes.reserve(prefix.size() + 2 * size_t(text.size()) + suffix.size() + 2);
  bytes += prefix;
  if (forceUnicode == 1) bytes += "\xFE\xFF";
  PdfAppendEscapedText(bytes, text, twoBytes);
  bytes += suffix;
  // The buffer is reset first, so on a failed allocation the caller sees no data and a return of
  // 0.
  buffer = PdfBuffer{};
  buffer.Data = static_cast<unsigned char*>(std::malloc(bytes.size() + 1));
  if (!buffer.Data) return 0;
  std::memcpy(buffer.Data, bytes.data(), bytes.size());
  buffer.Capacity = int64_t(bytes.size()) + 1;
  buffer.Length = int64_t(bytes.size());
  return 1;
}

// Embeds the font files first and records their object numbers for the descriptors, freeing each
// file's bytes once written. Each font then takes consecutive objects: the glyph map or widths
// array as m, the font as n, then its descendant, ToUnicode map and descriptor. The references n +
// 1 to n + 3 rely on that order of PdfNewObject calls.
void PdfPutFonts() {
  PdfDocumentRecord& d = PdfDocument;
  for (PdfFontFile& file : d.FontFiles) {
    PdfNewObject();
    file.ObjectNumber = d.ObjectNumber;
    PdfOut("<<");
    PdfBuffer record{file.Data, file.Length, file.Length};
    PdfPutEncodedStream(record, file.Length);
    PdfOut("endobj");
    std::free(record.Data);
    file.Data = nullptr;
    file.Length = 0;
  }
  for (PdfFont& font : d.Fonts) {
    const std::string name = PdfNameEscape(font.FaceName);
    PdfNewObject();
    const int m = d.ObjectNumber;
    if (font.HasUnicodeMap == 1) {
      PdfOut("<<");
      PdfBuffer record;
      // There are 65536 codes of two glyph bytes each; a map that is not full size is written as
      // zeros, which sends every code to glyph 0.
      if (PdfBufferReserve(record, 131072)) {
        if (font.CidToGidMap.size() == 131072) std::memcpy(record.Data, font.CidToGidMap.data(), 131072);
        else std::memset(record.Data, 0, 131072);
        record.Length = 131072;
      }
      PdfPutEncodedStream(record, 131072);
      PdfOut("endobj");
      PdfBufferFree(record);
    } else {
      std::string widths = "[";
      // For a font without a Unicode map, the widths of codes 0 to 255 come through the glyph map.
      // With no full map every code gets glyph 0's width, or 1000 when the font has no glyphs.
      for (unsigned c = 0; c < 256; ++c) {
        PdfAppendInt(widths, GlyphWidth(font, MappedGlyph(font, c)));
        widths += ' ';
      }
      widths += ']';
      PdfOut(widths);
      PdfOut("endobj");
    }
    PdfNewObject();
    const int n = d.ObjectNumber;
    font.ObjectNumber = n;
    if (font.HasUnicodeMap == 1) {
      PdfOut("<</Type /Font");
      PdfOut("/Subtype /Type0");
      PdfOut("/BaseFont /" + name + "-UCS");
      PdfOut("/Encoding /Identity-H");
      PdfOut(Line("/DescendantFonts [", n + 1, " 0 R]"));
      PdfOut(Line("/ToUnicode ", n + 2, " 0 R"));
      PdfOut(">>");
      PdfOut("endobj");
      PdfNewObject();
      PdfOut("<</Type /Font");
      PdfOut("/Subtype /CIDFontType2");
      PdfOut("/BaseFont /" + name);
      PdfOut("/CIDSystemInfo <</Registry (Adobe) /Ordering (UCS) /Supplement 0>>");
      PdfOut(Line("/FontDescriptor ", n + 3, " 0 R"));
      std::string w = "/W [";
      // Each character of each glyph gets its own "code [width]" entry, the code being the
      // character itself.
      for (const PdfGlyph& glyph : font.Glyphs)
        for (int32_t c : glyph.Chars) {
          // The codes of the surrogate range stand for characters beyond the basic plane.
          if (c >= 0xD800 && c < 0xE000) continue;
          PdfAppendInt(w, c);
          w += " [";
          PdfAppendInt(w, glyph.Width);
          w += "] ";
        }
      // The supplementary codes are numbered from D800 in the order SupplementaryCode gave them.
      for (std::size_t i = 0; i < font.SupplementaryCodes.size(); ++i) {
        const unsigned g = PdfSupplementaryGlyph(font, font.SupplementaryCodes[i]);
        if (g == 0 || g >= font.Glyphs.size()) continue;  // no glyph: the default width, as measured
        PdfAppendInt(w, int64_t(FirstSupplementaryCode + i));
        w += " [";
        PdfAppendInt(w, font.Glyphs[g].Width);
        w += "] ";
      }
      w += ']';
      PdfOut(w);
      PdfOut(Line("/CIDToGIDMap ", m, " 0 R"));
      PdfOut(">>");
      PdfOut("endobj");
      PdfNewObject();
      // The ToUnicode map is written as plain text, neither compressed nor encoded.
      const std::string toUnicode = ToUnicodeMapOf(font);
      PdfOut("<<");
      PdfOut(Line("/Length ", int64_t(toUnicode.size())));
      PdfOut(">>");
      PdfOut("stream");
      PdfOut(toUnicode);
      PdfOut("endstream");
      PdfOut("endobj");
    } else {
      PdfOut("<</Type /Font");
      PdfOut("/Subtype /TrueType");
      PdfOut(Line("/Name /F", font.FontNumber));
      PdfOut("/BaseFont /" + name);
      PdfOut("/Encoding /WinAnsiEncoding");
      PdfOut("/FirstChar 0");
      PdfOut("/LastChar 255");
      PdfOut(Line("/Widths ", m, " 0 R"));
      PdfOut(Line("/FontDescriptor ", n + 1, " 0 R"));
      PdfOut(">>");
      PdfOut("endobj");
    }
    PdfNewObject();
    PdfOut("<</Type /FontDescriptor");
    PdfOut("/FontName /" + name);
    PdfOut(Line("/Ascent ", font.Ascent));
    PdfOut(Line("/Descent ", font.Descent));
    PdfOut(Line("/CapHeight ", font.CapHeight));
    PdfOut("/Flags 4");
    std::string box = "/FontBBox [";
    for (size_t i = 0; i < 4; ++i) {
      if (i) box += ' ';
      PdfAppendInt(box, font.BBox[i]);
    }
    PdfOut(box + "]");
    PdfOut("/ItalicAngle " + PdfFloatStr(float(font.ItalicAngle), 2));
    PdfOut(Line("/StemV ", font.StemV));
    PdfOut(Line("/MissingWidth ", GlyphWidth(font, 0)));
    // A font whose program could not be read refers to no font file at all.
    if (font.FontFileIndex >= 0 && size_t(font.FontFileIndex) < d.FontFiles.size() &&
        d.FontFiles[size_t(font.FontFileIndex)].ObjectNumber > 0)
      PdfOut(Line("/FontFile2 ", d.FontFiles[size_t(font.FontFileIndex)].ObjectNumber, " 0 R"));
    PdfOut(">>");
    PdfOut("endobj");
    // The glyph map is released once written.
    std::vector<unsigned char>().swap(font.CidToGidMap);
  }
}

// The low 16 bits as four upper-case hex digits: 0x41 gives "0041".
std::string PdfHex4(unsigned value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i, value >>= 4) out[std::size_t(i)] = hex[value & 15];
  return out;
}

// The given ranges come first. Then characters[i] is mapped from code firstCode + i, a character
// beyond the basic plane as its surrogate pair: U+1F600 gives D83D DE00.
std::string PdfToUnicodeMap(std::string_view ranges, unsigned firstCode, const std::vector<char32_t>& characters) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo\n"
      "<</Registry (Adobe)\n"
      "/Ordering (UCS)\n"
      "/Supplement 0\n"
      ">> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n"
      "<0000> <FFFF>\n"
      "endcodespacerange\n";
  map += ranges;
  for (std::size_t start = 0; start < characters.size(); start += 100) {
    const std::size_t end = std::min(characters.size(), start + 100);  // at most 100 entries a block
    map += std::to_string(end - start) + " beginbfchar\n";
    for (std::size_t i = start; i < end; ++i) {
      const char32_t c = characters[i];
      map += '<';
      map += PdfHex4(unsigned(firstCode + i));
      map += "> <";
      if (c < 0x10000) {
        map += PdfHex4(unsigned(c));
      } else {
        map += PdfHex4(0xD800 + ((c - 0x10000) >> 10));
        map += PdfHex4(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
      map += ">\n";
    }
    map += "endbfchar\n";
  }
  map +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\n"
      "end";
  return map;
}
