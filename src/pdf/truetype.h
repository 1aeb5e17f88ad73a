#pragma once
// Reader of TrueType font programs: the tables a document needs to measure and embed a font.
// Every offset and length is checked against the program, so a damaged program yields a font
// without glyphs rather than a read outside it.
#include <cstdint>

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
