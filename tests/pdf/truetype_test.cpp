/*
 * Tests the TrueType reader by building small font programs byte by byte, reading them with
 * TtfReadFont into a PdfFont, and checking its character map, glyph widths, metrics, names and
 * italic angle. FontBuilder holds the values a test varies: Cmap() makes a format-4 character map
 * and Build() wraps it with head, hhea, hmtx, maxp and optional name and post tables behind a
 * table directory. MapOf and ExpectConsistent read the resulting CidToGidMap and check what every
 * read must keep, even for truncated or byte-flipped system fonts. Later tests cover the raw
 * subtable lookup, composite renumbering, program writing, face files and fallback faces.
 */
#include <QFileInfo>
#include <memory>
#include <random>

#include "pdf/truetype.h"
#include "pdf_test_support.h"
#include "platform/font_data.h"

namespace {
// Writes the low 16 bits of v big-endian; masking makes negative values work, so -1 becomes FF FF
// and -29 becomes FF E3.
void Put16(std::string& s, int v) {
  s += char((v >> 8) & 0xFF);
  s += char(v & 0xFF);
}
// High half first, so 0x00010000 becomes 00 01 00 00.
void Put32(std::string& s, uint32_t v) {
  Put16(s, int(v >> 16));
  Put16(s, int(v & 0xFFFF));
}

// One format-4 segment: codes start..end get delta added modulo 65536, either to the code itself
// or, with a glyph-array index, to the array entry.
struct Segment {
  int start, end, delta;
  int glyphArrayIndex = -1;  // -1: range offset 0; else the first glyph-array entry it uses
};

// A small font program built from the pieces a test varies.
struct FontBuilder {
  // Written as the maxp glyph count; the twelve default advances give each glyph its own hmtx
  // entry.
  int glyphs = 12;
  int unitsPerEm = 2048;
  int locFormat = 0;
  // One hmtx entry each, and their count becomes hhea's metric count; 1126 at 2048 units per em
  // reads back as width 550.
  std::vector<int> advances = {0, 1126, 1126, 600, 2048, 1024, 100, 100, 100, 300, 0, 5};
  std::vector<Segment> segments;
  std::vector<int> glyphArray;
  std::vector<std::tuple<int, int, int, int, std::u16string>> names;  // platform, encoding, language, id, text
  // The integer and fraction halves of the post table's fixed-point italic angle, stored at bytes
  // 4 to 7.
  int italicHigh = 0, italicLow = 0;
  bool withPost = true, withName = true;

  // Both encoding records point at offset 20, the same subtable, so the reader must skip the first
  // (platform 1, encoding 0) and still find a format-4 map through the second.
  std::string Cmap() const {
    std::vector<Segment> segs = segments;
    // The closing segment that format 4 requires; with delta 1, code 0xFFFF maps to (0xFFFF + 1)
    // mod 65536 = glyph 0.
    segs.push_back({0xFFFF, 0xFFFF, 1});
    const int n = int(segs.size());
    std::string sub;
    // Format, length, language and segment count doubled; the three search fields after them stay
    // 0.
    Put16(sub, 4);
    Put16(sub, 0);  // length, patched below
    Put16(sub, 0);
    Put16(sub, 2 * n);
    Put16(sub, 0);
    Put16(sub, 0);
    Put16(sub, 0);
    for (const Segment& s : segs) Put16(sub, s.end);
    // The reserved pad between the end codes and the start codes.
    Put16(sub, 0);
    for (const Segment& s : segs) Put16(sub, s.start);
    for (const Segment& s : segs) Put16(sub, s.delta & 0xFFFF);
    // An idRangeOffset counts bytes from its own field: from entry i, 2 * (n - i) bytes reach the
    // glyph array, then 2 bytes per skipped entry; with n = 7 and index 0 at i = 0 the value is
    // 14.
    for (int i = 0; i < n; ++i)
      Put16(sub, segs[size_t(i)].glyphArrayIndex < 0 ? 0 : 2 * (n - i) + 2 * segs[size_t(i)].glyphArrayIndex);
    for (int g : glyphArray) Put16(sub, g);
    // Patches the 16-bit length once the glyph array is appended, so a subtable must stay below
    // 65536 bytes.
    sub[2] = char(sub.size() >> 8);
    sub[3] = char(sub.size() & 0xFF);
    std::string cmap;
    Put16(cmap, 0);
    Put16(cmap, 2);
    Put16(cmap, 1);  // a record that must be passed over: encoding 0
    Put16(cmap, 0);
    // 20 is the 4-byte cmap header plus two 8-byte encoding records.
    Put32(cmap, 20);
    Put16(cmap, 3);
    Put16(cmap, 1);
    Put32(cmap, 20);
    cmap += sub;
    return cmap;
  }

  std::string Build() const {
    std::vector<std::pair<std::string, std::string>> tables;
    tables.push_back({"cmap", Cmap()});
    // A zeroed head: units per em at bytes 18-19, the bounding box at 36-43, the loca format at
    // 50-51.
    std::string head(54, '\0');
    head[18] = char(unitsPerEm >> 8);
    head[19] = char(unitsPerEm & 0xFF);
    // At 2048 units per em these scale to -550, -500, 550 and 1000, the BBox the test expects.
    const int box[4] = {-1126, -1024, 1126, 2048};
    for (int i = 0; i < 4; ++i) {
      head[size_t(36 + 2 * i)] = char((box[i] >> 8) & 0xFF);
      head[size_t(37 + 2 * i)] = char(box[i] & 0xFF);
    }
    head[50] = char((locFormat >> 8) & 0xFF);
    head[51] = char(locFormat & 0xFF);
    tables.push_back({"head", head});
    // Ascender 1901 and descender -483 at bytes 4 and 6 scale to 928 and -236; bytes 34-35 hold
    // the metric count.
    std::string hhea(36, '\0');
    hhea[4] = char(1901 >> 8), hhea[5] = char(1901 & 0xFF);
    hhea[6] = char((-483 >> 8) & 0xFF), hhea[7] = char(-483 & 0xFF);
    hhea[34] = char(advances.size() >> 8), hhea[35] = char(advances.size() & 0xFF);
    tables.push_back({"hhea", hhea});
    // Each metric is an advance followed by a zero left side bearing.
    std::string hmtx;
    for (int a : advances) {
      Put16(hmtx, a);
      Put16(hmtx, 0);
    }
    tables.push_back({"hmtx", hmtx});
    std::string maxp;
    // maxp version 0.5 (0x00005000), which holds only the glyph count after the version.
    Put32(maxp, 0x00005000);
    Put16(maxp, glyphs);
    tables.push_back({"maxp", maxp});
    if (withName) {
      std::string name, storage;
      // Format 0, record count, then the storage offset: a 6-byte header plus 12 bytes per record.
      Put16(name, 0);
      Put16(name, int(names.size()));
      Put16(name, int(6 + 12 * names.size()));
      for (const auto& [p, e, l, id, text] : names) {
        std::string bytes;
        for (char16_t c : text) {
          // Platform 3 text is stored as big-endian UTF-16; other platforms get one byte per unit.
          if (p == 3) Put16(bytes, c);
          else bytes += char(c);
        }
        Put16(name, p), Put16(name, e), Put16(name, l), Put16(name, id);
        Put16(name, int(bytes.size())), Put16(name, int(storage.size()));
        storage += bytes;
      }
      tables.push_back({"name", name + storage});
    }
    if (withPost) {
      // 32 zero bytes with only the italic angle set.
      std::string post(32, '\0');
      post[4] = char((italicHigh >> 8) & 0xFF), post[5] = char(italicHigh & 0xFF);
      post[6] = char((italicLow >> 8) & 0xFF), post[7] = char(italicLow & 0xFF);
      tables.push_back({"post", post});
    }
    std::string program;
    // Version 1.0 and the table count; the three search fields stay 0.
    Put32(program, 0x00010000);
    Put16(program, int(tables.size()));
    Put16(program, 0), Put16(program, 0), Put16(program, 0);
    // Table data begins after the 12-byte header and one 16-byte record per table.
    size_t offset = 12 + 16 * tables.size();
    std::string body;
    for (const auto& [tag, data] : tables) {
      program += tag;
      // The checksum is left 0.
      Put32(program, 0);
      Put32(program, uint32_t(offset + body.size()));
      Put32(program, uint32_t(data.size()));
      // Each table is padded to four bytes so the next offset is aligned.
      body += data;
      while (body.size() % 4) body += '\0';
    }
    return program + body;
  }
};

PdfFont Read(const std::string& program) {
  PdfFont font;
  TtfReadFont(font, reinterpret_cast<const unsigned char*>(program.data()), int64_t(program.size()));
  return font;
}

// Entries are big-endian pairs, so code c sits at bytes 2c and 2c + 1; -1 means the font has no
// map.
int MapOf(const PdfFont& f, int c) {
  return f.CidToGidMap.empty() ? -1 : f.CidToGidMap[size_t(2 * c)] << 8 | f.CidToGidMap[size_t(2 * c + 1)];
}

// A map is empty or holds 65536 two-byte entries (131072 bytes); every 97th code is checked to
// name an existing glyph, or 0 when there are none, since max(1, 0) is 1.
void ExpectConsistent(const PdfFont& f) {
  EXPECT_EQ(f.Glyphs.size(), size_t(f.GlyphCount));
  EXPECT_TRUE(f.CidToGidMap.empty() || f.CidToGidMap.size() == 131072);
  for (int c = 0; c < 65536 && !f.CidToGidMap.empty(); c += 97) EXPECT_LT(MapOf(f, c), std::max(1, f.GlyphCount));
}
}  // namespace

// TtfScale(unitsPerEm, value) scales to 1000 units: 1126 * 1000 / 2048 = 549.8 gives 550, and 1 *
// 1000 / 2000 = 0.5 gives 1.
TEST(TrueType, Scale) {
  EXPECT_EQ(TtfScale(2048, 1126), 550);
  EXPECT_EQ(TtfScale(2048, -1126), -550);
  EXPECT_EQ(TtfScale(2048, 1), 0);
  EXPECT_EQ(TtfScale(2048, 1024), 500);
  EXPECT_EQ(TtfScale(2000, 1), 1);   // 0.5 goes away from zero
  EXPECT_EQ(TtfScale(2000, -1), -1);
  EXPECT_EQ(TtfScale(0, 100), 0);
}

TEST(TrueType, CharacterMapMetricsAndNames) {
  FontBuilder b;
  b.segments = {
      {0x41, 0x43, 2, 0},     // glyph array 3, 0, 7 plus delta 2: A→5, B→none, C→9
      {29, 30, -29},          // 29 maps to glyph 0 (skipped), 30 to glyph 1
      {0x100, 0x100, -0xFB},  // 0x100 → 5
      {0x101, 0x101, -0xF8},  // 0x101 → 9
      {0x101, 0x101, -0xFC},  // listed again, for glyph 5: the higher glyph wins in the map
      {0x200, 0x201, 0x7FFF},  // beyond the glyph count: skipped
  };
  // Segment A..C reads these through its range offset; B meets entry 0, which stays 0 and so does
  // not get the delta.
  b.glyphArray = {3, 0, 7};
  // With both a Mac and a Windows subfamily record, Subfamily takes the Mac text.
  b.names = {{1, 0, 0, 2, u"Bold Italic"}, {3, 1, 1033, 2, u"Regular"}};
  b.italicHigh = -13;
  // The fixed-point angle is -13 + 0x8000 / 65536 = -12.5, read back as -13.
  b.italicLow = 0x8000;
  const PdfFont f = Read(b.Build());
  EXPECT_EQ(f.GlyphCount, 12);
  EXPECT_EQ(f.HasUnicodeMap, 1);
  EXPECT_EQ(MapOf(f, 'A'), 5);
  EXPECT_EQ(MapOf(f, 'B'), 0);
  EXPECT_EQ(MapOf(f, 'C'), 9);
  EXPECT_EQ(MapOf(f, 29), 0);
  EXPECT_EQ(MapOf(f, 30), 1);
  EXPECT_EQ(MapOf(f, 0x100), 5);
  EXPECT_EQ(MapOf(f, 0x101), 9);
  // 0x200 + 0x7FFF = 0x81FF lies beyond the twelve glyphs, so the map keeps 0.
  EXPECT_EQ(MapOf(f, 0x200), 0);
  EXPECT_EQ(MapOf(f, 0xFFFF), 0);
  // A glyph lists every code that reaches it, in ascending order, 0x101 included even though the
  // map sends 0x101 to glyph 9.
  EXPECT_EQ(f.Glyphs[5].Chars, (std::vector<int32_t>{'A', 0x100, 0x101}));
  EXPECT_EQ(f.Glyphs[9].Chars, (std::vector<int32_t>{'C', 0x101}));
  EXPECT_TRUE(f.Glyphs[0].Chars.empty());
  EXPECT_EQ(f.Glyphs[1].Width, 550);
  EXPECT_EQ(f.Glyphs[4].Width, 1000);
  EXPECT_EQ(f.Glyphs[10].Advance, 0);
  EXPECT_EQ(f.Glyphs[10].Width, 0);
  EXPECT_EQ(f.UnitsPerEm, 2048);
  EXPECT_EQ(f.BBox, (std::array<int32_t, 4>{-550, -500, 550, 1000}));
  // 1901 * 1000 / 2048 = 928.2 gives the ascent, and the cap height comes out equal to it.
  EXPECT_EQ(f.Ascent, 928);
  EXPECT_EQ(f.Descent, -236);
  EXPECT_EQ(f.CapHeight, 928);
  EXPECT_EQ(f.ItalicAngle, -13);
  EXPECT_EQ(f.Subfamily, QStringLiteral("Bold Italic"));
  // StemV moves from 120 here to 70 in the second read, where the subfamily and the advances
  // differ.
  EXPECT_EQ(f.StemV, 120);
  ExpectConsistent(f);

  // Only Windows name records: the second lookup; a single metric serves every glyph.
  b.names = {{3, 1, 1033, 2, u"Regular"}};
  // One hmtx entry: 1233 * 1000 / 2048 = 602.05, so every glyph gets width 602.
  b.advances = {1233};
  const PdfFont g = Read(b.Build());
  EXPECT_EQ(g.Subfamily, QStringLiteral("Regular"));
  EXPECT_EQ(g.StemV, 70);
  for (const PdfGlyph& glyph : g.Glyphs) EXPECT_EQ(glyph.Width, 602);
}

TEST(TrueType, UnusableProgramsLeaveNoGlyphs) {
  struct Case {
    const char* name;
    void (*change)(FontBuilder&);
  };
  // Each change makes the reader leave the font entirely empty rather than half filled.
  const Case cases[] = {
      {"no name table", [](FontBuilder& b) { b.withName = false; }},
      {"loca format 2", [](FontBuilder& b) { b.locFormat = 2; }},
      {"no units per em", [](FontBuilder& b) { b.unitsPerEm = 0; }},
  };
  for (const Case& c : cases) {
    FontBuilder b;
    // Delta -0x40 maps A, B and C to glyphs 1, 2 and 3.
    b.segments = {{0x41, 0x43, -0x40}};
    c.change(b);
    const PdfFont f = Read(b.Build());
    EXPECT_EQ(f.GlyphCount, 0) << c.name;
    EXPECT_TRUE(f.Glyphs.empty()) << c.name;
    EXPECT_TRUE(f.CidToGidMap.empty()) << c.name;
    EXPECT_EQ(f.HasUnicodeMap, 0) << c.name;
  }
  // Without a post table the angle is 0; the font is still read.
  FontBuilder b;
  b.withPost = false;
  b.segments = {{0x41, 0x43, -0x40}};
  const PdfFont f = Read(b.Build());
  EXPECT_EQ(f.ItalicAngle, 0);
  EXPECT_EQ(MapOf(f, 'B'), 2);
}

TEST(TrueType, DamagedProgramsNeverReadOutside) {
  QString face;
  unsigned char* data = nullptr;
  int64_t size = 0;
  ASSERT_TRUE(ReadSystemFontProgram("Consolas", false, face, data, size));
  const std::string original(reinterpret_cast<const char*>(data), size_t(size));
  // The program buffer belongs to the test, which frees it with std::free after copying it.
  std::free(data);
  const PdfFont whole = Read(original);
  // The undamaged read must succeed first, or the damaged reads would prove nothing.
  ASSERT_GT(whole.GlyphCount, 100);
  ASSERT_EQ(whole.HasUnicodeMap, 1);

  // Truncations: the copy is exactly as long as the cut, so ASan sees every read beyond it.
  std::vector<size_t> cuts = {0, 1, 4, 11, 12, 13, 27, 28, 100};
  // About 97 evenly spaced cuts past the first 200 bytes.
  for (size_t cut = 200; cut < original.size(); cut += original.size() / 97) cuts.push_back(cut);
  TtfTable cmap;
  // Cuts every third byte of the character map's first 64 bytes and one byte before its end hit
  // the subtable headers and segment arrays.
  ASSERT_TRUE(TtfFindTable(reinterpret_cast<const unsigned char*>(original.data()), int64_t(original.size()), "cmap", cmap));
  const size_t cmapAt = size_t(cmap.Data - reinterpret_cast<const unsigned char*>(original.data()));
  for (size_t d = 0; d < 64; d += 3) cuts.push_back(cmapAt + d);
  cuts.push_back(cmapAt + size_t(cmap.Length) - 1);
  for (size_t cut : cuts) {
    if (cut > original.size()) continue;
    // The empty cut still gets a one-byte buffer, while its length is passed as 0.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[cut ? cut : 1]);
    std::memcpy(copy.get(), original.data(), cut);
    PdfFont f;
    TtfReadFont(f, copy.get(), int64_t(cut));
    ExpectConsistent(f);
  }

  // Byte flips: in the table directory, in the character map and anywhere.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = original;
    const int flips = 1 + int(random() % 8);
    for (int i = 0; i < flips; ++i) {
      size_t at;
      switch (round % 3) {
        // Round modulo 3 chooses the area: the header and up to 32 directory records, the
        // character map, or any byte.
        case 0: at = random() % std::min<size_t>(12 + 16 * 32, damaged.size()); break;
        case 1: at = cmapAt + random() % size_t(cmap.Length); break;
        default: at = random() % damaged.size();
      }
      damaged[at] = char(random() & 0xFF);
    }
    std::unique_ptr<unsigned char[]> copy(new unsigned char[damaged.size()]);
    std::memcpy(copy.get(), damaged.data(), damaged.size());
    PdfFont f;
    TtfReadFont(f, copy.get(), int64_t(damaged.size()));
    ExpectConsistent(f);
  }
}

// The lookup that fallback fonts use (one character at a time in the raw subtable) gives the
// glyphs the full reader maps, for a small format-4 map and for a real font's whole map; cut
// short, a subtable is never read beyond its end.
TEST(TrueType, SubtableLookupAgreesWithTheFullMap) {
  // The same segments as the earlier map test, minus the duplicate and the out-of-range ones.
  FontBuilder b;
  b.segments = {{29, 30, -29}, {0x41, 0x43, 2, 0}, {0x100, 0x100, -0xFB}, {0x101, 0x101, -0xF8}};
  b.glyphArray = {3, 0, 7};
  QString face;
  unsigned char* data = nullptr;
  int64_t size = 0;
  ASSERT_TRUE(ReadSystemFontProgram("Consolas", false, face, data, size));
  const std::string real(reinterpret_cast<const char*>(data), size_t(size));
  std::free(data);
  for (const std::string& program : {b.Build(), real}) {
    const PdfFont f = Read(program);
    TtfTable cmap, sub;
    ASSERT_TRUE(TtfFindTable(reinterpret_cast<const unsigned char*>(program.data()), int64_t(program.size()), "cmap", cmap));
    ASSERT_TRUE(TtfUnicodeSubtable(cmap, sub));
    // Glyph ids at or beyond the glyph count count as 0, as in the full map.
    auto glyph = [&](char32_t c) {
      const uint32_t g = TtfSubtableGlyph(sub, c);
      return g < uint32_t(f.GlyphCount) ? int(g) : 0;
    };
    for (char32_t c = 0; c < 0x10000; ++c) {
      // Surrogate codes are no characters and are skipped.
      if (c >= 0xD800 && c < 0xE000) continue;
      ASSERT_EQ(glyph(c), MapOf(f, int(c))) << std::hex << uint32_t(c);
    }
    for (const auto& [c, g] : f.SupplementaryGlyphs) ASSERT_EQ(glyph(c), g) << std::hex << uint32_t(c);
    EXPECT_EQ(glyph(0x10FFFF), 0);
    // Each truncated copy gets one spare byte; the lookups' results are ignored, only their reads
    // within the cut length matter.
    for (int64_t cut = 0; cut < std::min<int64_t>(sub.Length, 4096); cut += 7) {
      std::unique_ptr<unsigned char[]> copy(new unsigned char[size_t(cut) + 1]);
      std::memcpy(copy.get(), sub.Data, size_t(cut));
      const TtfTable part{copy.get(), cut};
      for (char32_t c : {U'A', U'\u4E00', U'\uFFFF', U'\U0001D670'}) TtfSubtableGlyph(part, c);
    }
  }
}

// Bytes 0-1 contours, 2-9 box, 10-11 flags, 12-13 first glyph, 14-17 word arguments, 18-19 scale
// 1.0; then 20-21 flags, 22-23 second glyph, 24-25 byte arguments and 26-33 the matrix.
TEST(TrueType, CompositeGlyphsAreRenumbered) {
  std::string composite;
  Put16(composite, -1);  // contours: a composite
  for (int i = 0; i < 4; ++i) Put16(composite, 0);
  Put16(composite, 0x0001 | 0x0008 | 0x0020);  // word arguments, one scale, more to come
  Put16(composite, 7);
  Put32(composite, 0x00100020);
  Put16(composite, 0x4000);
  Put16(composite, 0x0080);  // byte arguments, a two-by-two transformation, the last one
  Put16(composite, 300);
  Put16(composite, 0x0102);
  Put32(composite, 0), Put32(composite, 0);
  std::string renumbered = composite;
  std::vector<int> asked;
  // The callback is asked once per component in order and returns the new glyph id written in
  // place.
  ASSERT_TRUE(TtfRenumberComponents(renumbered, [&](uint16_t g) {
    asked.push_back(g);
    return g == 7 ? 1 : 2;
  }));
  EXPECT_EQ(asked, (std::vector<int>{7, 300}));
  std::string expected = composite;
  // Only the two glyph fields change: 7 becomes 1 and 300 becomes 2.
  expected[12] = 0, expected[13] = 1;
  expected[22] = 0, expected[23] = 2;
  EXPECT_EQ(renumbered, expected);

  std::string simple = composite;
  // A glyph with one contour is accepted without the callback being asked.
  simple[0] = 0, simple[1] = 1;  // one contour: nothing to renumber
  EXPECT_TRUE(TtfRenumberComponents(simple, [](uint16_t) { return -1; }));
  std::string refused = composite;
  // A callback returning -1 refuses the component, so renumbering fails.
  EXPECT_FALSE(TtfRenumberComponents(refused, [](uint16_t) { return -1; }));
  // Every cut from byte 10 ends inside a component, so each one fails.
  for (size_t cut = 10; cut < composite.size(); ++cut) {
    std::string part = composite.substr(0, cut);
    EXPECT_FALSE(TtfRenumberComponents(part, [](uint16_t) { return 1; })) << cut;
  }
}

TEST(TrueType, WrittenProgramsReadBack) {
  std::string head(54, '\x11');
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"maxp", std::string(6, '\x01')}, {"glyf", "abcde"}, {"head", head}, {"cmap", std::string(8, '\x02')}};
  const std::string program = TtfWriteProgram(tables);
  const auto* bytes = reinterpret_cast<const unsigned char*>(program.data());
  EXPECT_EQ(program.size() % 4, 0u);
  uint32_t sum = 0;
  for (size_t i = 0; i < program.size(); i += 4) sum += TtfSwap32(bytes + i);
  // 0xB1B0AFBA is the sfnt constant the checksum adjustment aims at.
  EXPECT_EQ(sum, 0xB1B0AFBAu) << "the head table's adjustment makes the whole program's sum";
  std::string previous;
  for (int i = 0; i < 4; ++i) {
    const std::string tag = program.substr(12 + 16 * size_t(i), 4);
    EXPECT_LT(previous, tag) << "sorted by tag";
    previous = tag;
    // Each table's offset, at byte 8 of its record, is a multiple of four.
    EXPECT_EQ(TtfSwap32(bytes + 12 + 16 * i + 8) % 4, 0u) << tag;
  }
  for (const auto& [tag, data] : tables) {
    TtfTable t;
    ASSERT_TRUE(TtfFindTable(bytes, int64_t(program.size()), tag.c_str(), t)) << tag;
    const std::string back(reinterpret_cast<const char*>(t.Data), size_t(t.Length));
    // Bytes 8-11 hold the written checksum adjustment, so head is compared from byte 12.
    if (tag == "head") EXPECT_EQ(back.substr(12), data.substr(12));
    else EXPECT_EQ(back, data) << tag;
  }
}

// Faces of collections are read by their own table directory; what is no TrueType face with glyf
// outlines, or points outside its file, is refused.
TEST(TrueType, FaceFilesOfCollectionsAndDamagedFiles) {
  TempFolder temp;
  const QString collection = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
  const QString single = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  ASSERT_TRUE(QFileInfo::exists(collection)) << "the install step brings fonts-wqy-zenhei";
  FontFaceFile file;
  // The collection has faces 0 to 2; a single file has only face 0.
  for (int face : {0, 1, 2}) EXPECT_TRUE(file.Open(collection, face)) << face;
  EXPECT_FALSE(file.Open(collection, 3));
  EXPECT_FALSE(file.Open(collection, -1));
  EXPECT_FALSE(file.Open(single, 1));
  EXPECT_TRUE(file.Open(single, 0));
  std::string table;
  // The third argument caps the size read: head's 54 bytes fit, glyf exceeds 1024.
  EXPECT_TRUE(file.ReadTable("head", table, 1024));
  EXPECT_EQ(table.size(), 54u);
  EXPECT_FALSE(file.ReadTable("glyf", table, 1024)) << "larger than asked for";
  // Offset 50 plus 4 ends at 54, inside head; 52 plus 4 goes past it.
  EXPECT_TRUE(file.ReadTablePart("head", 50, 4, table));
  EXPECT_FALSE(file.ReadTablePart("head", 52, 4, table));
  EXPECT_FALSE(file.ReadTablePart("head", -1, 2, table));
  EXPECT_FALSE(file.Open("/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf", 0)) << "CFF outlines";

  const QByteArray real = ReadFile(single);
  // Writes the bytes to a temporary file and tries faces 0 and 1.
  auto damaged = [&](const QByteArray& bytes) {
    const QString path = temp.file("damaged.ttf");
    WriteFile(path, bytes);
    FontFaceFile f;
    return f.Open(path, 0) || f.Open(path, 1);
  };
  EXPECT_TRUE(damaged(real));
  EXPECT_FALSE(damaged(real.left(200))) << "tables cut off";
  QByteArray outside = real;
  // Byte 20 is the high byte of the first record's offset: 12 header bytes, a 4-byte tag and a
  // 4-byte checksum.
  outside[12 + 8] = char(0x7F);  // the first table's offset far beyond the end
  // The first face offset, 20, points at the appended 12-byte header, whose directory records are
  // missing.
  QByteArray ttc("ttcf\0\1\0\0\0\0\0\2\0\0\0\24\x7F\0\0\0", 20);  // two faces, the second beyond the end
  EXPECT_FALSE(damaged(ttc + real.left(12)));
  EXPECT_FALSE(damaged(QByteArray("OTTO") + real.mid(4)));
  QByteArray noGlyf = real;
  // Renaming the glyf tag leaves a font without glyf outlines.
  for (int i = 0; i < 32; ++i)
    if (noGlyf.mid(12 + 16 * i, 4) == "glyf") noGlyf.replace(12 + 16 * i, 4, "glyx");
  EXPECT_FALSE(damaged(noGlyf));
  // A directory entry outside the file is passed over: here the first one (FFTM, not needed).
  EXPECT_TRUE(damaged(outside));
}

TEST(TrueType, FallbackFacesFromTheSystemsPreferences) {
  int from = 0;
  FallbackFace face;
  // from is passed by reference, so the call can move it to the face found.
  ASSERT_TRUE(FindFallbackFace(U'中', false, from, face));
  EXPECT_TRUE(face.path.endsWith(".ttc") || face.path.endsWith(".ttf")) << face.path.toStdString();
  FontFaceFile file;
  EXPECT_TRUE(file.Open(face.path, face.face));
  EXPECT_FALSE(face.name.isEmpty());
  // The next face from the one after it is another one, or none.
  int next = from + 1;
  FallbackFace other;
  if (FindFallbackFace(U'中', false, next, other)) {
    EXPECT_GT(next, from);
  }
  from = 0;
  // U+FDD0 is a noncharacter, so no face should be found.
  EXPECT_FALSE(FindFallbackFace(U'\uFDD0', false, from, face)) << "a noncharacter no font has";
}
