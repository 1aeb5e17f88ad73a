#pragma once
// Operations the parts of the PDF writer share among themselves; clients use pdf_writer.h.
#include <QString>
#include <string>
#include <string_view>

#include "pdf/pdf_state.h"

struct FallbackFace;

// Buffers. Reserve and append report 0 (LastError 18) when memory cannot be had.
int PdfBufferReserve(PdfBuffer& buffer, int64_t size);
int PdfBufferAppendBytes(PdfBuffer& buffer, const void* bytes, int64_t length);
void PdfBufferFree(PdfBuffer& buffer);

// Emitting into the open page's content, or into the file image when no page is open.
void PdfOut(std::string_view line);        // the line and one LF
void PdfOutBuffer(const PdfBuffer& buffer); // the bytes as they are and one LF
// Where the next byte of the file image goes: the bytes already written out plus the buffer's.
inline int64_t PdfFileOffset() { return PdfDocument.WrittenLength + PdfDocument.DocumentBuffer.Length; }
// Hands the file image built so far to the target file, when the document has one: `all`, or
// once enough has gathered that the write is worth its call. A failed write leaves LastError 16
// and the reason for PdfSaveError; the bytes after it are dropped.
void PdfWriteOut(bool all);
// A new object's first line (its number counted, its offset kept); a stream's bytes between
// its key words.
void PdfNewObject();
void PdfPutStream(const PdfBuffer& buffer);

// Numbers: fixed notation with that many decimals and "." whatever the locale.
std::string PdfFloatStr(float value, int decimals);
void PdfAppendFloat(std::string& out, float value, int decimals);
void PdfAppendInt(std::string& out, int64_t value);
QString PdfLocaleDecimalSeparator();

void PdfParseFormat(const QString& format, float& width, float& height);
// Makes `format` the document's default page and `orientation` its default orientation, and
// sizes the current page by them.
void PdfTakeDefaultPage(const QString& orientation, const QString& format);
void PdfBeginDocument();
void PdfClose();
int PdfBeginPage(const QString& orientation, const QString& format);
void PdfEndPage();
int PdfAcceptPageBreak();
void PdfRunHooks(PdfHookListIndex list);

// The file.
void PdfEndDoc();
// The page object and content stream of every ended page not yet in the file image, in page
// order (compressed by the compression procedure), their content blocks freed.
void PdfPutEndedPages();
void PdfPutPages();
void PdfPutResources();
void PdfPutInfo();
void PdfPutCatalog();
void PdfPutTrailer();

// Fonts.
void PdfAddFont(const QString& family, const QString& style, const QString& key);
PdfFont* PdfCurrentFontRecord();  // nullptr when no font is selected
// Width of one UTF-16 code unit in 1/1000 em: its glyph's width, a full em without a glyph.
inline int32_t PdfCharWidth(const PdfFont& font, char16_t c) {
  if (font.CidToGidMap.size() < 131072) return 1000;
  const unsigned g = unsigned(font.CidToGidMap[2 * size_t(c)] << 8 | font.CidToGidMap[2 * size_t(c) + 1]);
  return g != 0 && g < font.Glyphs.size() ? font.Glyphs[g].Width : 1000;
}
// Whether the font has a glyph of its own for the character; a font without a character map
// counts as having every glyph (it draws whatever it draws, nothing is taken from elsewhere).
bool PdfHasGlyph(const PdfFont& font, char32_t c);
// The glyph of a code point beyond the basic plane, 0 when the font has none.
unsigned PdfSupplementaryGlyph(const PdfFont& font, char32_t code);
// Width in 1/1000 em of the character that begins at text[i]: a surrogate pair counts once, at
// its high half (its low half counts 0), by its code point's glyph; a lone half as U+FFFD. A
// character the font lacks has the width its fallback font draws it with, a full em without one.
int32_t PdfCharWidthAt(PdfFont& font, QStringView text, qsizetype i);
// A text's width in 1/1000 em, and such a width in the document's unit at the current size:
// the measuring and the alignment of cells both go through these.
int64_t PdfTextUnits(PdfFont& font, QStringView text);
float PdfUnitsToLength(int64_t units);
void PdfPutFonts();
int PdfAscii85Encode(PdfBuffer& buffer, int lineLength);
// Builds prefix, the text as a literal-string body and suffix into `buffer` (which must hold no
// block); two bytes per code unit when forceUnicode is 1 or the current font has a Unicode map.
int PdfTextString(std::string_view prefix, std::string_view suffix, const QString& text, PdfBuffer& buffer,
                  int forceUnicode);
// Appends the literal-string body of the text to `out` in the given mode.
void PdfAppendEscapedText(std::string& out, QStringView text, bool twoBytes);
// The same, two bytes per character, for a font with a Unicode map: a character beyond the basic
// plane is written as the code the font gives it (see PdfFont::SupplementaryCodes), a lone half
// of a surrogate pair as U+FFFD.
void PdfAppendCidText(std::string& out, QStringView text, PdfFont& font);
// The two bytes of a two-byte character code in a literal string, escaped where needed.
void PdfAppendCode(std::string& out, uint16_t code);
// Four upper-case hex digits of a 16-bit value.
std::string PdfHex4(unsigned value);
// A ToUnicode map over two-byte codes: the bfrange lines `ranges`, then code firstCode + i to
// characters[i] (a surrogate pair beyond the basic plane).
std::string PdfToUnicodeMap(std::string_view ranges, unsigned firstCode, const std::vector<char32_t>& characters);
// Writes the rest of a stream object whose "<<" is already out: compressed when the compression
// procedure accepts, else ASCII85-encoded; "/Length1" with the size before encoding when asked.
// `record` then holds the block written.
void PdfPutEncodedStream(PdfBuffer& record, int64_t sizeBefore, bool withLength1 = true);

// Fallback fonts (pdf_fallback.cpp): characters the selected font lacks drawn from other
// installed faces.
// The element of FallbackFonts that draws c for the font, -1 when none can; the system's fonts
// are asked once per character and font.
int PdfFallbackFor(PdfFont& font, char32_t c);
// The element of FallbackFonts for a face at a grid cell (1/1000 em, 0 for the glyphs' own
// widths), added with its tables read on first use; -1 when the face cannot serve.
int PdfFallbackFontOf(const FallbackFace& face, int32_t cellWidth);
// The width of c in a fallback font, 1/1000 em: its cells of the grid, or its glyph's own width.
int32_t PdfFallbackWidth(const PdfFallbackFont& fallback, char32_t c);
// The show operators of a text from "(" on, up to and without " ET": one string in the font's
// own codes, or one string per run where characters come from fallback fonts, the font switched
// before each such run and back to the font after it.
void PdfAppendShownText(std::string& out, QStringView text, PdfFont& font);
// The fallback fonts' objects, right after the selected fonts' (PdfPutFonts), and their lines
// of the resources dictionary.
void PdfPutFallbackFonts();
void PdfPutFallbackResources();

// The text in the order it is drawn from left to right: right-to-left runs reversed by the
// Unicode bidirectional algorithm, the paragraph's direction taken from its first strong
// character (as a line of text on screen takes it), brackets in right-to-left runs mirrored.
// False, leaving `visual` alone, for a text without right-to-left characters.
bool PdfVisualOrder(QStringView text, QString& visual);

// "/"-name characters of a font name, every other byte as #xx.
std::string PdfNameEscape(const QString& name);
// Releases the fonts, font programs and pages; CurrentFont becomes -1.
void PdfFreeFontLists();
void PdfFreePages();
