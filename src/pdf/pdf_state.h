#pragma once
// The PDF writer's state: one document at a time, built in memory; with a target file
// (PdfWriteTo) each page's objects go out to it as the page ends, so only what the file's end
// needs (object offsets, page sizes, the fonts and the glyphs used) stays.
// Positions and sizes are in the unit chosen by PdfCreate, origin top-left, y downwards; the
// writer turns them into points from the bottom-left only when it writes operators.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class FontFaceFile;
class SavedFile;

// A growable byte block. `Data` comes from std::malloc/std::calloc and is released with
// std::free; whoever replaces `Data` (a compression procedure) frees the old block.
struct PdfBuffer {
  unsigned char* Data = nullptr;
  int64_t Capacity = 0;  // bytes in the block; a multiple of 2048 when the writer set it
  int64_t Length = 0;    // bytes used
};

struct PdfPage {
  PdfBuffer Content;  // the page's content stream, one operator line after another; freed once written
  float WidthPt = 0;  // size with the orientation applied, for /MediaBox
  float HeightPt = 0;
  int32_t ObjectNumber = 0;  // of its page object, once written into the file image; 0 before
};

struct PdfGlyph {
  std::vector<int32_t> Chars;  // UTF-16 code units the character map sends to this glyph
  int16_t Advance = 0;         // font units
  int32_t Width = 0;           // 1/1000 em; 0 when Advance is not positive
};

struct PdfFont {
  int32_t ObjectNumber = 0;  // set while the file is written
  int32_t FontNumber = 0;    // 1-based; the resource name is "/F" + FontNumber
  int32_t HasUnicodeMap = 0;
  int32_t GlyphCount = 0;
  int32_t HMetricCount = 0;
  int32_t IndexToLocFormat = 0;
  int32_t UnitsPerEm = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t CapHeight = 0;
  int32_t ItalicAngle = 0;
  int32_t StemV = 0;
  std::array<int32_t, 4> BBox{};
  // For every UTF-16 code unit the glyph index as a big-endian 16-bit number (131072 bytes);
  // empty when the program could not be read, and released once the font has been written.
  std::vector<unsigned char> CidToGidMap;
  std::vector<PdfGlyph> Glyphs;
  QString Subfamily;
  QString FaceName;
  QString Style;
  QString Key;
  int FontFileIndex = -1;  // the element of FontFiles holding this font's program, -1 for none
  // Characters beyond the basic plane (emoji, mathematical letters): the glyph of every such code
  // point the font's full character map (format 12) gives, sorted by code point; and the code
  // points the document's text used, in the order met. The i-th of those is written as the
  // character code 0xD800 + i, a code no character of the basic plane has (at most 2048).
  std::vector<std::pair<char32_t, uint16_t>> SupplementaryGlyphs;
  std::vector<char32_t> SupplementaryCodes;
  int32_t FixedPitch = 0;  // the program says every glyph has the same advance (post table)
  // For each character the font lacks that a text asked for: the element of FallbackFonts that
  // draws it, -1 when no installed font can.
  std::unordered_map<char32_t, int> Fallbacks;
};

// A face of an installed font that draws the characters the selected fonts lack, embedded as a
// subset: only the glyphs of the characters drawn, renumbered from 1 in the order met (0 stays
// the missing glyph), their outlines read from the face when the file is written. Its character
// codes (CIDs) number the distinct characters drawn, from 1.
struct PdfFallbackFont {
  QString Path;
  int Face = 0;
  QString PostScriptName;
  // The width of one cell of the monospaced grid of the fonts it serves, 1/1000 em: a character
  // takes one or two cells as a terminal shows it. 0 when they are not monospaced: the glyphs
  // keep their own widths.
  int32_t CellWidth = 0;
  int32_t ObjectNumber = 0;  // of its Type0 dictionary, set while the file is written
  std::shared_ptr<FontFaceFile> File;  // open while the document is built
  int32_t UnitsPerEm = 0, GlyphCount = 0, HMetricCount = 0, IndexToLocFormat = 0;
  int32_t Ascent = 0, Descent = 0;
  std::array<int32_t, 4> BBox{};
  std::string Head, Hhea, Maxp, Hmtx, Loca, CmapSubtable, Cvt, Fpgm, Prep;
  std::vector<char32_t> Characters;  // element i: the character of CID i + 1
  std::vector<uint16_t> CidGlyphs;   // element i: the subset glyph of CID i (element 0: 0)
  std::vector<int32_t> CidWidths;    // element i: the width of CID i, 1/1000 em
  std::unordered_map<char32_t, uint16_t> Cids;
  std::unordered_map<uint16_t, uint16_t> SubsetGlyphs;  // glyph of the face -> subset glyph
  std::vector<uint16_t> FaceGlyphs;                      // subset glyph -> glyph of the face
};

struct PdfFontFile {
  unsigned char* Data = nullptr;  // the whole font program (std::malloc), freed once written
  int64_t Length = 0;
  int32_t ObjectNumber = 0;
  int32_t StyleFlags = 0;  // 256 for bold
  QString FaceName;
};

// Page painters get their data value (0 when none was given); the compression procedure gets
// the stream and answers non-zero when it replaced the bytes by their zlib form.
using PdfPageProc = std::function<void(int data)>;
using PdfCompressionProc = std::function<int(PdfBuffer* buffer)>;
using PdfHook = std::function<void()>;
enum PdfHookListIndex : int { PdfHookEndOfPage = 0, PdfHookCatalog, PdfHookResources, PdfHookEndOfDocument };

struct PdfDocumentRecord {
  int32_t State = 0;  // 0 none, 1 begun without open page, 2 page open, 3 file image complete
  int32_t PageNumber = 0;
  int32_t ObjectNumber = 0;
  float PointsPerUnit = 0;
  float DefaultPageWidthPt = 0, DefaultPageHeightPt = 0;
  float DefaultPageWidth = 0, DefaultPageHeight = 0;
  float PageWidthPt = 0, PageHeightPt = 0;
  float PageWidth = 0, PageHeight = 0;
  QString DefaultOrientation;
  QString CurrentOrientation;
  float X = 0, Y = 0;
  float LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
  float CellMargin = 0;
  float LineWidth = 0;
  int32_t AutoPageBreak = 0;
  float PageBreakTrigger = 0;
  float LastCellHeight = 0;
  int32_t InFooter = 0;
  int32_t InHeader = 0;  // 1 while the header procedure runs: no automatic page break then
  QString FontFamily;
  QString FontStyle;
  int32_t FontSizePt = 12;
  float FontSize = 0;
  int CurrentFont = -1;  // index into Fonts, -1 when no font is selected
  std::string DrawColour = "0 G", FillColour = "0 g", TextColour = "0 g";
  int32_t ColourFlag = 0;
  int32_t ZoomMode = -2;
  std::string LayoutMode = "/OneColumn";
  QString Title, Subject, Author, Creator;
  QString DecimalSeparator;
  PdfCompressionProc CompressionProc;
  PdfPageProc HeaderProc;
  int HeaderData = 0;
  PdfPageProc FooterProc;
  int FooterData = 0;
  PdfBuffer DocumentBuffer;  // the file image from WrittenLength on
  int64_t WrittenLength = 0;  // bytes of the image already handed to Target
  std::shared_ptr<SavedFile> Target;  // the file the image goes to as it is built; none: all kept
  QString TargetName;
  int32_t PagesWritten = 0;  // elements of Pages whose objects are in the image
  int32_t LastError = 0;
  std::vector<PdfPage> Pages;
  std::vector<PdfFont> Fonts;
  std::vector<PdfFontFile> FontFiles;
  std::vector<PdfFallbackFont> FallbackFonts;  // resource names "/FB1", "/FB2", ... in this order
  std::vector<int64_t> ObjectOffsets;  // element i-1: where object i begins in the file
  std::vector<PdfHook> PdfHookLists[4];
};
extern PdfDocumentRecord PdfDocument;

// Codes left in PdfDocument.LastError.
constexpr int32_t PdfErrorInvalidFileName = 15;
constexpr int32_t PdfErrorCannotCreateFile = 16;
constexpr int32_t PdfErrorOutOfMemory = 18;
