#pragma once
// Reader of TrueType font programs: the tables a document needs to measure and embed a font.
// Every offset and length is checked against the program, so a damaged program yields a font
// without glyphs rather than a read outside it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pdf/pdf_state.h"

int32_t TtfScale(int32_t unitsPerEm, int32_t value);  // font units to 1/1000 em, halves away from 0
uint16_t TtfSwap16(const unsigned char* bytes);       // big-endian, unsigned; cast to int16_t for signed fields
uint32_t TtfSwap32(const unsigned char* bytes);

// A table of the program: where it begins and how many bytes of it lie inside the program.
struct TtfTable {
  const unsigned char* Data = nullptr;
  int64_t Length = 0;
};
// The first table record with this tag whose bytes lie inside the program.
bool TtfFindTable(const unsigned char* program, int64_t size, const char tag[4], TtfTable& table);

// Fills GlyphCount, HMetricCount, IndexToLocFormat, UnitsPerEm, BBox, Glyphs, HasUnicodeMap,
// CidToGidMap, Ascent, Descent, CapHeight, ItalicAngle, Subfamily and StemV. A program that
// lacks a required table or holds impossible values leaves the font without glyphs and map.
void TtfReadFont(PdfFont& font, const unsigned char* program, int64_t size);

// The subtable of a character map that maps Unicode best: format 12 (every plane) before
// format 4 (the basic plane). False when the map has neither.
bool TtfUnicodeSubtable(const TtfTable& cmap, TtfTable& subtable);
// The glyph that such a subtable gives a character; 0 when it gives none.
uint32_t TtfSubtableGlyph(const TtfTable& subtable, char32_t c);

// Renumbers the components of a composite glyph record (glyf) in place: each glyph it refers to
// is replaced by what `renumber` returns for it. A simple glyph is left as it is. False when the
// record is damaged or `renumber` returns a negative number.
template <typename Renumber>
bool TtfRenumberComponents(std::string& record, Renumber renumber);

// A font program of these tables (tag and bytes, tags of four characters): the table directory
// sorted by tag, each table padded to four bytes, the checksums and the head table's
// checkSumAdjustment set.
std::string TtfWriteProgram(std::vector<std::pair<std::string, std::string>> tables);

template <typename Renumber>
bool TtfRenumberComponents(std::string& record, Renumber renumber) {
  const auto at = [&](size_t i) { return TtfSwap16(reinterpret_cast<const unsigned char*>(record.data()) + i); };
  if (record.size() < 10 || int16_t(at(0)) >= 0) return true;
  size_t pos = 10;
  for (;;) {
    if (pos + 4 > record.size()) return false;
    const uint16_t flags = at(pos);
    const int next = renumber(at(pos + 2));
    if (next < 0 || next > 0xFFFF) return false;
    record[pos + 2] = char(next >> 8);
    record[pos + 3] = char(next & 0xFF);
    pos += 4 + ((flags & 0x0001) ? 4 : 2);                                             // the two arguments
    pos += (flags & 0x0008) ? 2 : (flags & 0x0040) ? 4 : (flags & 0x0080) ? 8 : 0;  // the transformation
    if (!(flags & 0x0020)) return pos <= record.size();
  }
}
