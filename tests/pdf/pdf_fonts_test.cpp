#include <QFile>
#include <QRegularExpression>

#include "pdf_test_support.h"
#include "platform/font_data.h"

namespace {
// The object numbers of the font programs, in the order the descriptors name them.
std::vector<int> FontFileObjects(const std::string& file) {
  std::vector<int> numbers;
  const QRegularExpression re(QStringLiteral("/FontFile2 (\\d+) 0 R"));
  auto it = re.globalMatch(QString::fromLatin1(file.data(), qsizetype(file.size())));
  while (it.hasNext()) numbers.push_back(it.next().captured(1).toInt());
  return numbers;
}

QByteArray SystemProgram(bool bold, QString* face = nullptr) {
  QString faceName;
  unsigned char* data = nullptr;
  int64_t size = 0;
  if (!ReadSystemFontProgram("Consolas", bold, faceName, data, size)) return {};
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  std::free(data);
  if (face) *face = faceName;
  return bytes;
}

QString SaveTwoFontDocument(const QString& path, PdfCompressionProc compression, const QString& text) {
  PdfCreate("P", "mm", "");
  if (compression) PdfSetCompressionProc(compression);
  PdfSetFont("Consolas", "", 9);
  PdfAddPage("", "");
  PdfCell(0, 5, text, 0, 1, "L", 0, 0);
  PdfSetFont("Consolas", "B", 9);
  PdfCell(0, 5, "Bold " + text, 0, 1, "L", 0, 0);
  return PdfSave(path) == 1 ? path : QString();
}
}  // namespace

TEST(PdfFontData, ConsolasBecomesAnEmbeddableMonospacedFace) {
  QString regularFace, boldFace;
  const QByteArray regular = SystemProgram(false, &regularFace);
  const QByteArray bold = SystemProgram(true, &boldFace);
  ASSERT_FALSE(regular.isEmpty());
  ASSERT_FALSE(bold.isEmpty());
  EXPECT_TRUE(IsGlyfTrueTypeProgram(reinterpret_cast<const unsigned char*>(regular.constData()), regular.size()));
  EXPECT_NE(regular, bold);
  EXPECT_EQ(regularFace, boldFace);
  // On Debian the monospaced face is DejaVu Sans Mono; its files are embedded as they stand.
  if (regularFace == u"DejaVu Sans Mono") {
    EXPECT_EQ(regular, ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    EXPECT_EQ(bold, ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"));
  }
  // Neither collections nor CFF programs can be embedded whole.
  const unsigned char collection[16] = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12};
  const unsigned char cff[12] = {'O', 'T', 'T', 'O', 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(IsGlyfTrueTypeProgram(collection, sizeof collection));
  EXPECT_FALSE(IsGlyfTrueTypeProgram(cff, sizeof cff));
}

TEST_F(PdfTest, FontsAreEmbeddedWholeAsCidTrueType) {
  for (const bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "ASCII85");
    const QString path = SaveTwoFontDocument(temp.file("fonts.pdf"), compressed ? CompressForTest : nullptr, "abc");
    ASSERT_FALSE(path.isEmpty());
    ExpectQpdfCheck(path);
    const ToolResult fonts = RunTool("pdffonts", {path});
    ASSERT_EQ(fonts.exitCode, 0);
    const QStringList lines = QString::fromUtf8(fonts.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << fonts.out.toStdString();  // two heading lines, two fonts
    for (int i = 2; i < 4; ++i) {
      const QString line = lines[i].simplified();
      EXPECT_TRUE(line.contains(u"CID TrueType Identity-H yes no yes")) << line.toStdString();
    }
    // The embedded programs, decoded, are the system's font files byte for byte: regular first.
    const std::vector<int> programs = FontFileObjects(ReadBytes(path));
    ASSERT_EQ(programs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const ToolResult stream = RunTool(
          "qpdf", {QStringLiteral("--show-object=%1").arg(programs[i]), "--filtered-stream-data", path});
      EXPECT_EQ(stream.exitCode, 0);
      EXPECT_TRUE(stream.out == SystemProgram(i == 1)) << "program " << i;
    }
  }
}

TEST_F(PdfTest, AwkwardTextsComeBackFromTheFile) {
  const QString awkward = QStringLiteral("( ) \\ é € Ā ((x)) \\\\ tab");
  const QString path = SaveTwoFontDocument(temp.file("text.pdf"), CompressForTest, awkward);
  ASSERT_FALSE(path.isEmpty());
  ExpectQpdfCheck(path);
  const ToolResult text = RunTool("pdftotext", {"-enc", "UTF-8", path, "-"});
  ASSERT_EQ(text.exitCode, 0);
  const QString out = QString::fromUtf8(text.out);
  EXPECT_TRUE(out.contains(awkward)) << text.out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Bold ") + awkward)) << text.out.toStdString();
}

// Characters beyond the basic plane take one glyph from the font's full character map (from a
// fallback font, or a box where no installed font has one) and come back from the file as the
// characters they were.
TEST_F(PdfTest, CharactersBeyondTheBasicPlaneComeBack) {
  // U+1D670 and U+1D7F6 (monospace A and 0) are in the font, U+1F600 (an emoji) is not.
  const QString text = QString::fromUtf8("a \xF0\x9F\x98\x80 \xF0\x9D\x99\xB0\xF0\x9D\x9F\xB6 b");
  const QString path = SaveTwoFontDocument(temp.file("plane.pdf"), CompressForTest, text);
  ASSERT_FALSE(path.isEmpty());
  ExpectQpdfCheck(path);
  const ToolResult out = RunTool("pdftotext", {"-enc", "UTF-8", path, "-"});
  EXPECT_TRUE(QString::fromUtf8(out.out).contains(text)) << out.out.toStdString();
  EXPECT_TRUE(QString::fromUtf8(out.out).contains("Bold " + text)) << out.out.toStdString();

  // Measured once per character: by its glyph, two cells for the wide emoji of a fallback font,
  // a full em without any glyph.
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetFont("Consolas", "", 9);
  EXPECT_FLOAT_EQ(PdfGetStringWidth(QString::fromUtf8("\xF0\x9D\x99\xB0")), PdfGetStringWidth("X"));
  EXPECT_FLOAT_EQ(PdfGetStringWidth(QString::fromUtf8("\xF0\x9F\x98\x80")), PdfGetStringWidth("XX"));
  EXPECT_NEAR(PdfGetStringWidth(QString::fromUcs4(U"\U00050000", 1)), 3.175, 1e-5) << "an unassigned plane";
  EXPECT_FLOAT_EQ(PdfGetStringWidth(QString(QChar(0xD83D))), PdfGetStringWidth(QString(QChar(0xFFFD))))
      << "a lone half of a pair stands for U+FFFD";
  PdfDiscard();

  // More distinct characters without any glyph than the codes kept for them: the rest become
  // U+FFFD.
  QString many;
  for (char32_t c = 0x50000; c < 0x50000 + 2050; ++c) many += QString::fromUcs4(&c, 1);
  PdfCreate("P", "mm", "");
  PdfSetFont("Consolas", "", 9);
  PdfAddPage("", "");
  for (qsizetype at = 0; at < many.size(); at += 100) PdfCell(0, 5, many.mid(at, 100), 0, 1, "L", 0, 0);
  ASSERT_EQ(PdfSave(temp.file("many.pdf")), 1);
  ExpectQpdfCheck(temp.file("many.pdf"));
  const QString back = QString::fromUtf8(RunTool("pdftotext", {"-enc", "UTF-8", temp.file("many.pdf"), "-"}).out);
  // The 2048th character and those before it in its cell (each cell holds 50).
  EXPECT_TRUE(back.contains(many.left(2 * 2048).right(80))) << "the last character that has a code of its own";
  EXPECT_TRUE(back.contains(QString(2, QChar(0xFFFD))));
}

TEST_F(PdfTest, SelectingFontsByKey) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetFont("Consolas", "", 9);  // before the first page: nothing written yet
  EXPECT_EQ(PdfDocument.DocumentBuffer.Length, 9);
  for (const char* family : {"consolas", " Consolas ", "CONSOLAS"}) PdfSetFont(family, "", 9);
  ASSERT_EQ(PdfDocument.Fonts.size(), 1u);
  EXPECT_EQ(PdfDocument.Fonts[0].Key, QStringLiteral("___+CONSOLAS"));
  PdfAddPage("", "");
  EXPECT_EQ(PageContent(0), "2 J\n0.57 w\nBT /F1 9.00 Tf ET\n");
  PdfSetFont("consolas", "", 0);  // same family in another case, same style and size
  EXPECT_EQ(PageContent(0), "2 J\n0.57 w\nBT /F1 9.00 Tf ET\n");
  PdfSetFont("Consolas", "b", 9);
  ASSERT_EQ(PdfDocument.Fonts.size(), 2u);
  EXPECT_EQ(PdfDocument.Fonts[1].Key, QStringLiteral("__B+CONSOLAS"));
  EXPECT_EQ(PdfDocument.Fonts[1].FontNumber, 2);
  EXPECT_EQ(PdfDocument.FontFiles.size(), 2u);
  EXPECT_EQ(PdfDocument.FontFiles[1].StyleFlags, 256);
  EXPECT_EQ(PdfDocument.Fonts[1].StemV, 120);
  EXPECT_EQ(PdfDocument.Fonts[0].StemV, 70);
  PdfSetFont("", "", 12);  // empty family keeps the family
  EXPECT_EQ(LastPageLine(), "BT /F1 12.00 Tf ET");
  PdfAddPage("", "");  // the next page starts with the font selected before it
  EXPECT_EQ(PageContent(1), "2 J\n0.57 w\nBT /F1 12.00 Tf ET\n");
}

TEST_F(PdfTest, MeasuringText) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  EXPECT_EQ(PdfGetStringWidth("no font yet"), 0.0f);
  PdfSetFont("Consolas", "", 9);
  const PdfFont& font = PdfDocument.Fonts[0];
  ASSERT_EQ(font.HasUnicodeMap, 1);
  EXPECT_NEAR(PdfDocument.FontSize, 3.175, 1e-6);
  EXPECT_EQ(PdfGetStringWidth(""), 0.0f);
  const int32_t x = font.Glyphs[size_t(font.CidToGidMap[2 * 'X'] << 8 | font.CidToGidMap[2 * 'X' + 1])].Width;
  EXPECT_GT(x, 0);
  EXPECT_FLOAT_EQ(PdfGetStringWidth("XXXXXXXXXX"), float(10.0 * x * 3.175 / 1000));
  // A character no installed font has counts a full em.
  EXPECT_NEAR(PdfGetStringWidth(QString(QChar(0xFDD0))), 3.175, 1e-5);
}

TEST_F(PdfTest, FontNamesAndFontsWithoutProgram) {
  EXPECT_EQ(PdfNameEscape("DejaVu Sans Mono"), "DejaVu#20Sans#20Mono");
  EXPECT_EQ(PdfNameEscape("A(b)/c#d%e<>[]{}é\x7f"), "A#28b#29#2Fc#23d#25e#3C#3E#5B#5D#7B#7D#C3#A9#7F");
  // A font whose program could not be read: measured by full ems, written without a file.
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfDocument.Fonts.emplace_back();
  PdfFont& font = PdfDocument.Fonts.back();
  font.FontNumber = 1;
  font.FaceName = "Missing Face";
  font.Key = "___+MISSING";
  PdfDocument.CurrentFont = 0;
  PdfDocument.FontFamily = "Missing";
  PdfDocument.FontSize = 9;
  EXPECT_EQ(PdfGetStringWidth("ab"), 18.0f);
  PdfAddPage("", "");
  PdfCell(50, 5, "A(b)", 1, 1, "R", 0, 0);
  const QString path = temp.file("nofile.pdf");
  ASSERT_EQ(PdfSave(path), 1);
  const std::string f = ReadBytes(path);
  EXPECT_EQ(f.find("/FontFile2"), std::string::npos);
  EXPECT_NE(f.find("/Subtype /TrueType\n/Name /F1\n/BaseFont /Missing#20Face\n"), std::string::npos);
  EXPECT_NE(f.find("A\\(b\\)"), std::string::npos);
  // Its widths are those it was measured with.
  std::string fullEms = "[";
  for (int c = 0; c < 256; ++c) fullEms += "1000 ";
  EXPECT_NE(f.find(" 0 obj\n" + fullEms + "]\nendobj\n"), std::string::npos);
  EXPECT_NE(f.find("/MissingWidth 1000\n"), std::string::npos);
  ExpectValidXref(f);
  ExpectQpdfCheck(path);
}
