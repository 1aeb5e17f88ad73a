#include <random>

#include "pdf/truetype.h"
#include "pdf_test_support.h"
#include "platform/font_data.h"

namespace {
void Put16(std::string& s, int v) {
  s += char((v >> 8) & 0xFF);
  s += char(v & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, int(v >> 16));
  Put16(s, int(v & 0xFFFF));
}

struct Segment {
  int start, end, delta;
  int glyphArrayIndex = -1;  // -1: range offset 0; else the first glyph-array entry it uses
};

// A small font program built from the pieces a test varies.
struct FontBuilder {
  int glyphs = 12;
  int unitsPerEm = 2048;
  int locFormat = 0;
  std::vector<int> advances = {0, 1126, 1126, 600, 2048, 1024, 100, 100, 100, 300, 0, 5};
  std::vector<Segment> segments;
  std::vector<int> glyphArray;
  std::vector<std::tuple<int, int, int, int, std::u16string>> names;  // platform, encoding, language, id, text
  int italicHigh = 0, italicLow = 0;
  bool withPost = true, withName = true;

  std::string Cmap() const {
    std::vector<Segment> segs = segments;
    segs.push_back({0xFFFF, 0xFFFF, 1});
    const int n = int(segs.size());
    std::string sub;
    Put16(sub, 4);
    Put16(sub, 0);  // length, patched below
    Put16(sub, 0);
    Put16(sub, 2 * n);
    Put16(sub, 0);
    Put16(sub, 0);
    Put16(sub, 0);
    for (const Segment& s : segs) Put16(sub, s.end);
    Put16(sub, 0);
    for (const Segment& s : segs) Put16(sub, s.start);
    for (const Segment& s : segs) Put16(sub, s.delta & 0xFFFF);
    for (int i = 0; i < n; ++i)
      Put16(sub, segs[size_t(i)].glyphArrayIndex < 0 ? 0 : 2 * (n - i) + 2 * segs[size_t(i)].glyphArrayIndex);
    for (int g : glyphArray) Put16(sub, g);
    sub[2] = char(sub.size() >> 8);
    sub[3] = char(sub.size() & 0xFF);
    std::string cmap;
    Put16(cmap, 0);
    Put16(cmap, 2);
    Put16(cmap, 1);  // a record that must be passed over: encoding 0
    Put16(cmap, 0);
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
    std::string head(54, '\0');
    head[18] = char(unitsPerEm >> 8);
    head[19] = char(unitsPerEm & 0xFF);
    const int box[4] = {-1126, -1024, 1126, 2048};
    for (int i = 0; i < 4; ++i) {
      head[size_t(36 + 2 * i)] = char((box[i] >> 8) & 0xFF);
      head[size_t(37 + 2 * i)] = char(box[i] & 0xFF);
    }
    head[50] = char((locFormat >> 8) & 0xFF);
    head[51] = char(locFormat & 0xFF);
    tables.push_back({"head", head});
    std::string hhea(36, '\0');
    hhea[4] = char(1901 >> 8), hhea[5] = char(1901 & 0xFF);
    hhea[6] = char((-483 >> 8) & 0xFF), hhea[7] = char(-483 & 0xFF);
    hhea[34] = char(advances.size() >> 8), hhea[35] = char(advances.size() & 0xFF);
    tables.push_back({"hhea", hhea});
    std::string hmtx;
    for (int a : advances) {
      Put16(hmtx, a);
      Put16(hmtx, 0);
    }
    tables.push_back({"hmtx", hmtx});
    std::string maxp;
    Put32(maxp, 0x00005000);
    Put16(maxp, glyphs);
    tables.push_back({"maxp", maxp});
    if (withName) {
      std::string name, storage;
      Put16(name, 0);
      Put16(name, int(names.size()));
      Put16(name, int(6 + 12 * names.size()));
      for (const auto& [p, e, l, id, text] : names) {
        std::string bytes;
        for (char16_t c : text) {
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
      std::string post(32, '\0');
      post[4] = char((italicHigh >> 8) & 0xFF), post[5] = char(italicHigh & 0xFF);
      post[6] = char((italicLow >> 8) & 0xFF), post[7] = char(italicLow & 0xFF);
      tables.push_back({"post", post});
    }
    std::string program;
    Put32(program, 0x00010000);
    Put16(program, int(tables.size()));
    Put16(program, 0), Put16(program, 0), Put16(program, 0);
    size_t offset = 12 + 16 * tables.size();
    std::string body;
    for (const auto& [tag, data] : tables) {
      program += tag;
      Put32(program, 0);
      Put32(program, uint32_t(offset + body.size()));
      Put32(program, uint32_t(data.size()));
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

int MapOf(const PdfFont& f, int c) {
  return f.CidToGidMap.empty() ? -1 : f.CidToGidMap[size_t(2 * c)] << 8 | f.CidToGidMap[size_t(2 * c + 1)];
}

void ExpectConsistent(const PdfFont& f) {
  EXPECT_EQ(f.Glyphs.size(), size_t(f.GlyphCount));
  EXPECT_TRUE(f.CidToGidMap.empty() || f.CidToGidMap.size() == 131072);
  for (int c = 0; c < 65536 && !f.CidToGidMap.empty(); c += 97) EXPECT_LT(MapOf(f, c), std::max(1, f.GlyphCount));
}
}  // namespace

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
  b.glyphArray = {3, 0, 7};
  b.names = {{1, 0, 0, 2, u"Bold Italic"}, {3, 1, 1033, 2, u"Regular"}};
  b.italicHigh = -13;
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
  EXPECT_EQ(MapOf(f, 0x200), 0);
  EXPECT_EQ(MapOf(f, 0xFFFF), 0);
  EXPECT_EQ(f.Glyphs[5].Chars, (std::vector<int32_t>{'A', 0x100, 0x101}));
  EXPECT_EQ(f.Glyphs[9].Chars, (std::vector<int32_t>{'C', 0x101}));
  EXPECT_TRUE(f.Glyphs[0].Chars.empty());
  EXPECT_EQ(f.Glyphs[1].Width, 550);
  EXPECT_EQ(f.Glyphs[4].Width, 1000);
  EXPECT_EQ(f.Glyphs[10].Advance, 0);
  EXPECT_EQ(f.Glyphs[10].Width, 0);
  EXPECT_EQ(f.UnitsPerEm, 2048);
  EXPECT_EQ(f.BBox, (std::array<int32_t, 4>{-550, -500, 550, 1000}));
  EXPECT_EQ(f.Ascent, 928);
  EXPECT_EQ(f.Descent, -236);
  EXPECT_EQ(f.CapHeight, 928);
  EXPECT_EQ(f.ItalicAngle, -13);
  EXPECT_EQ(f.Subfamily, QStringLiteral("Bold Italic"));
  EXPECT_EQ(f.StemV, 120);
  ExpectConsistent(f);

  // Only Windows name records: the second lookup; a single metric serves every glyph.
  b.names = {{3, 1, 1033, 2, u"Regular"}};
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
  const Case cases[] = {
      {"no name table", [](FontBuilder& b) { b.withName = false; }},
      {"loca format 2", [](FontBuilder& b) { b.locFormat = 2; }},
      {"no units per em", [](FontBuilder& b) { b.unitsPerEm = 0; }},
  };
  for (const Case& c : cases) {
    FontBuilder b;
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
  std::free(data);
  const PdfFont whole = Read(original);
  ASSERT_GT(whole.GlyphCount, 100);
  ASSERT_EQ(whole.HasUnicodeMap, 1);

  // Truncations: the copy is exactly as long as the cut, so ASan sees every read beyond it.
  std::vector<size_t> cuts = {0, 1, 4, 11, 12, 13, 27, 28, 100};
  for (size_t cut = 200; cut < original.size(); cut += original.size() / 97) cuts.push_back(cut);
  TtfTable cmap;
  ASSERT_TRUE(TtfFindTable(reinterpret_cast<const unsigned char*>(original.data()), int64_t(original.size()), "cmap", cmap));
  const size_t cmapAt = size_t(cmap.Data - reinterpret_cast<const unsigned char*>(original.data()));
  for (size_t d = 0; d < 64; d += 3) cuts.push_back(cmapAt + d);
  cuts.push_back(cmapAt + size_t(cmap.Length) - 1);
  for (size_t cut : cuts) {
    if (cut > original.size()) continue;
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
