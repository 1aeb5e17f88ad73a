// Characters the monospaced font lacks (Chinese, Japanese, Korean, Hebrew, emoji) are drawn from
// fallback fonts the system's font configuration finds, embedded as subsets, on the grid of the
// monospaced columns; right-to-left runs are drawn in visual order. Checked with qpdf, pdffonts,
// pdftotext and pictures made by pdftoppm.
#include <QFileInfo>
#include <QMultiMap>
#include <QRegularExpression>
#include <algorithm>
#include <random>

#include "pdf/truetype.h"
#include "pdf_test_support.h"
#include "platform/font_data.h"

namespace {
// A cell of `text` on its own line at the left margin (10 mm), 8 mm high.
void Line(const QString& text) { PdfCell(0, 8, text, 0, 1, "L", 0, 0); }

QString Extracted(const QString& path, const QStringList& options = {"-layout"}) {
  return QString::fromUtf8(RunTool("pdftotext", options + QStringList{"-enc", "UTF-8", path, "-"}).out);
}

// The grey levels of a part of the first page (millimetres from the top-left corner) at 300 dpi.
QByteArray Picture(const QString& pdf, double x, double y, double w, double h) {
  const auto px = [](double mm) { return QString::number(int(mm / 25.4 * 300)); };
  const QString base = pdf + "-part";
  const ToolResult r = RunTool("pdftoppm", {"-gray", "-singlefile", "-r", "300", "-x", px(x), "-y", px(y), "-W", px(w),
                                            "-H", px(h), pdf, base});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << "the fonts load without complaint: " << r.err.toStdString();
  QByteArray pgm = ReadFile(base + ".pgm");
  // "P5", width, height and the largest value, each followed by one blank, then the pixels.
  int fields = 0;
  qsizetype at = 0;
  while (fields < 4 && at < pgm.size()) {
    while (at < pgm.size() && !QChar(pgm[at]).isSpace()) ++at;
    ++fields;
    ++at;
  }
  return pgm.mid(at);
}

int Ink(const QByteArray& grey) {
  return int(std::count_if(grey.begin(), grey.end(), [](char v) { return static_cast<unsigned char>(v) < 128; }));
}

struct FontLine {
  QString name, type;
  bool embedded = false, subset = false, unicode = false;
};
std::vector<FontLine> Fonts(const QString& path) {
  std::vector<FontLine> fonts;
  const QStringList lines = QString::fromUtf8(RunTool("pdffonts", {path}).out).split(u'\n', Qt::SkipEmptyParts);
  if (lines.size() < 2) return fonts;
  // The columns are where the dashes under the heading are.
  std::vector<std::pair<qsizetype, qsizetype>> columns;
  for (auto m = QRegularExpression("-+").globalMatch(lines[1]); m.hasNext();) {
    const auto match = m.next();
    columns.emplace_back(match.capturedStart(), match.capturedLength());
  }
  if (columns.size() < 6) return fonts;
  for (qsizetype i = 2; i < lines.size(); ++i) {
    auto field = [&](size_t c) { return lines[i].mid(columns[c].first, columns[c].second).trimmed(); };
    fonts.push_back({field(0), field(1), field(3) == u"yes", field(4) == u"yes", field(5) == u"yes"});
  }
  return fonts;
}

// x of the words of a page as pdftotext -bbox gives them, by word.
QMultiMap<QString, double> WordStarts(const QString& path) {
  QMultiMap<QString, double> starts;
  const QRegularExpression word("<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
  for (auto m = word.globalMatch(Extracted(path, {"-bbox"})); m.hasNext();) {
    const auto match = m.next();
    starts.insert(match.captured(2), match.captured(1).toDouble());
  }
  return starts;
}
}  // namespace

TEST_F(PdfTest, CharactersTheFontLacksComeFromFallbackFontsOnTheGrid) {
  const QString path = temp.file("scripts.pdf");
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetCompressionProc(CompressForTest);
  PdfSetFont("Consolas", "", 9);
  PdfAddPage("", "");
  const float x = PdfGetStringWidth("X");
  // Wide characters take two cells, narrow ones one, marks none; nobody's glyph a full em.
  EXPECT_FLOAT_EQ(PdfGetStringWidth(QString::fromUtf8("中文")), 4 * x);
  EXPECT_FLOAT_EQ(PdfGetStringWidth(QString::fromUtf8("한국어")), 6 * x);
  EXPECT_FLOAT_EQ(PdfGetStringWidth(QString::fromUtf8("😀")), 2 * x);
  EXPECT_FLOAT_EQ(PdfGetStringWidth(QString::fromUtf8("שלום")), 4 * x);
  EXPECT_FLOAT_EQ(PdfGetStringWidth(QString::fromUtf8("שָ")), x);
  EXPECT_NEAR(PdfGetStringWidth(QString(QChar(0xFDD0))), 3.175, 1e-5);

  Line(QString::fromUtf8("中文 after"));
  Line(QString::fromUtf8("XXXX after"));
  Line(QString::fromUtf8("a😀b 日本語のファイル 한국어"));
  Line(QString::fromUtf8("שלום עולם"));
  PdfSetFont("Consolas", "B", 9);
  Line(QString::fromUtf8("太字 bold"));
  PdfSetFont("Consolas", "", 9);
  // Three cells an inch apart, so that the same glyph makes the same picture in each.
  PdfSetXY(10, 100);
  PdfCell(25.4f, 8, QString::fromUtf8("中"), 0, 0, "L", 0, 0);
  PdfCell(25.4f, 8, QString::fromUtf8("文"), 0, 0, "L", 0, 0);
  PdfCell(25.4f, 8, QString(QChar(0xFDD0)), 0, 0, "L", 0, 0);  // the font's own box
  PdfCell(25.4f, 8, QString::fromUtf8("❤"), 0, 0, "L", 0, 0);
  PdfCell(25.4f, 8, QString::fromUtf8("❤\uFE0F"), 0, 0, "L", 0, 0);  // a selector that draws nothing
  ASSERT_EQ(PdfSave(path), 1);
  ExpectQpdfCheck(path);

  const QString text = Extracted(path);
  for (const char* expected : {"中文 after", "a😀b 日本語のファイル 한국어", "太字 bold"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
  // Each right-to-left word comes back in its own order.
  EXPECT_TRUE(text.contains(QString::fromUtf8("שלום"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("עולם"))) << text.toStdString();

  // After two wide characters the text goes on where four narrow ones end it.
  const auto starts = WordStarts(path);
  ASSERT_EQ(starts.count("after"), 2);
  EXPECT_NEAR(starts.values("after")[0], starts.values("after")[1], 0.01);

  // The fonts of the document embedded whole, the fallback fonts as subsets, all with a map
  // back to the characters.
  int subsets = 0;
  for (const FontLine& f : Fonts(path)) {
    SCOPED_TRACE(f.name.toStdString());
    EXPECT_TRUE(f.embedded);
    EXPECT_TRUE(f.unicode);
    EXPECT_EQ(f.type, "CID TrueType");
    if (f.subset) {
      ++subsets;
      EXPECT_TRUE(QRegularExpression("^[A-Z]{6}\\+\\S+$").match(f.name).hasMatch());
    }
  }
  EXPECT_GE(subsets, 3) << "Chinese and Japanese, Hebrew, emoji";

  // Drawn, not boxes: two characters look different, and neither like the box of a character
  // no font has.
  const QByteArray zhong = Picture(path, 10, 100, 10, 8), wen = Picture(path, 35.4, 100, 10, 8),
                   box = Picture(path, 60.8, 100, 10, 8);
  EXPECT_GT(Ink(zhong), 50);
  EXPECT_GT(Ink(wen), 50);
  EXPECT_NE(zhong, wen);
  EXPECT_NE(zhong, box);
  EXPECT_EQ(Picture(path, 86.2, 100, 10, 8), Picture(path, 111.6, 100, 10, 8));
}

// A subset holds the glyphs drawn: a document of a few Chinese characters stays small however
// large the font it takes them from.
TEST_F(PdfTest, FallbackFontsAreSubsets) {
  const QString path = temp.file("subset.pdf");
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetCompressionProc(CompressForTest);
  PdfSetFont("Consolas", "", 9);
  PdfAddPage("", "");
  for (int i = 0; i < 20; ++i) Line(QString::fromUtf8("中文文件名") + QString::number(i));
  ASSERT_EQ(PdfDocument.FallbackFonts.size(), 1u);
  const PdfFallbackFont& f = PdfDocument.FallbackFonts[0];
  EXPECT_EQ(f.Characters.size(), 4u) << "one code per distinct character";
  EXPECT_EQ(f.FaceGlyphs.size(), 5u) << "their glyphs and the missing glyph";
  const qint64 fontFile = QFileInfo(f.Path).size();
  EXPECT_GT(fontFile, 4 << 20) << "a large font: " << f.Path.toStdString();
  EXPECT_LT(int64_t(f.Loca.size() + f.Hmtx.size() + f.CmapSubtable.size()), fontFile / 8)
      << "only the tables that index the glyphs are held";
  ASSERT_EQ(PdfSave(path), 1);
  ExpectQpdfCheck(path);
  EXPECT_TRUE(Extracted(path).contains(QString::fromUtf8("中文文件名19")));

  // The same document in Latin letters: the subset adds a few kilobytes.
  const QString latin = temp.file("latin.pdf");
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetCompressionProc(CompressForTest);
  PdfSetFont("Consolas", "", 9);
  PdfAddPage("", "");
  for (int i = 0; i < 20; ++i) Line(QString::fromUtf8("abcde") + QString::number(i));
  ASSERT_EQ(PdfSave(latin), 1);
  EXPECT_LT(QFileInfo(path).size() - QFileInfo(latin).size(), 20 * 1024);
}

TEST(PdfBidi, RightToLeftRunsInVisualOrder) {
  const struct {
    const char* logical;
    const char* visual;  // nullptr: no right-to-left character, left as it is
  } cases[] = {
      {"plain.txt", nullptr},
      {"Ελληνικά 中文", nullptr},
      {"שלום", "םולש"},
      {"שלום.txt", "txt.םולש"},              // the paragraph goes right to left from its first letter
      {"abc שלום 123", "abc 123 םולש"},      // a number after Hebrew belongs to its run
      {"(שלום)", "(םולש)"},                  // brackets mirrored
      {"abc (שלום) def", "abc (םולש) def"},
      {"אָב", "באָ"},                         // the mark stays after its letter
      {"שלום 😀", "😀 םולש"},                 // a surrogate pair stays one character
      {"مرحبا.txt", "txt.ابحرم"},
  };
  for (const auto& c : cases) {
    QString visual = "untouched";
    const bool reordered = PdfVisualOrder(QString::fromUtf8(c.logical), visual);
    EXPECT_EQ(reordered, c.visual != nullptr) << c.logical;
    EXPECT_EQ(visual, c.visual ? QString::fromUtf8(c.visual) : QString("untouched")) << c.logical;
  }
}

// A damaged face (bytes changed in its glyph index, outlines, character map and metrics; composites
// that refer to themselves or nest without end among them) never makes the writer read outside
// what it read, and the document stays whole.
TEST_F(PdfTest, DamagedFallbackFacesLeaveAWholeDocument) {
  const QString source = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
  const QByteArray real = ReadFile(source);
  ASSERT_FALSE(real.isEmpty()) << "the install step brings fonts-noto-core";
  QString hebrew = QString::fromUtf8("שלום עולם אבגדהוזחטיכלמנסעפצקרשת ");
  for (char16_t c = 0xFB1D; c < 0xFB50; ++c) hebrew += QChar(c);  // letters with points: composites
  const auto* bytes = reinterpret_cast<const unsigned char*>(real.constData());
  std::vector<TtfTable> tables;
  for (const char* tag : {"loca", "glyf", "cmap", "hmtx", "head", "hhea", "maxp"}) {
    TtfTable t;
    ASSERT_TRUE(TtfFindTable(bytes, real.size(), tag, t)) << tag;
    tables.push_back(t);
  }
  std::mt19937 random(20251213);
  int drawn = 0;
  for (int round = 0; round < 35; ++round) {
    QByteArray damaged = real;
    const TtfTable& t = tables[size_t(round) % tables.size()];
    const int flips = 1 + int(random() % 16);
    for (int i = 0; i < flips; ++i)
      damaged[qsizetype(t.Data - bytes) + qsizetype(random() % uint32_t(t.Length))] = char(random() & 0xFF);
    const QString font = temp.file(QString("damaged-%1.ttf").arg(round));
    WriteFile(font, damaged);
    ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
    PdfSetCompressionProc(CompressForTest);
    PdfSetFont("Consolas", "", 9);
    PdfAddPage("", "");
    const int index = PdfFallbackFontOf(FallbackFace{font, 0, "Damaged"}, 602);
    if (index >= 0) {
      ++drawn;
      for (QChar c : hebrew) PdfCurrentFontRecord()->Fallbacks[c.unicode()] = index;
    }
    Line(hebrew);
    Line(hebrew.mid(10, 20));
    const QString path = temp.file(QString("damaged-%1.pdf").arg(round));
    ASSERT_EQ(PdfSave(path), 1);
    ExpectQpdfCheck(path);
  }
  EXPECT_GT(drawn, 20) << "most damaged faces are still read, and drawn from";
}
