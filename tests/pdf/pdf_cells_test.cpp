/*
 * Drives the cell writer on a page measured in points and compares the last content line with
 * exact operator text, so every expected coordinate reads as plain arithmetic: a document y of 20
 * becomes 842 − 20 = 822. Before each test, the fixture creates the document, selects a 9-point
 * monospaced font that has a Unicode map, and adds the page. The Text helper builds the two-byte
 * codes that this font writes. The cases cover borders and fills, alignment, escaping, trailing
 * line ends, the text-colour flag, page breaks and truncation with a suffix.
 */
#include "pdf_test_support.h"

namespace {
// A document in points on a page 842 high: the numbers of the operators read directly.
class PdfCellTest : public PdfTest {
 protected:
  void SetUp() override {
    PdfTest::SetUp();
    // The unit "pt" sets the scale to one, so the widths and positions passed to the calls appear
    // unchanged in the operators.
    ASSERT_EQ(PdfCreate("P", "pt", "595.28,842"), 1);
    PdfSetFont("Consolas", "", 9);
    ASSERT_EQ(PdfAddPage("", ""), 1);
    // Every expected string below depends on this map, because text is written as two bytes per
    // character rather than one.
    ASSERT_EQ(PdfDocument.Fonts[0].HasUnicodeMap, 1);
  }
  // A zero byte goes before each ASCII byte, which gives the 16-bit big-endian code of the
  // character: "A" becomes the bytes 0x00 0x41.
  static std::string Text(const char* ascii) {  // two bytes per character
    std::string s;
    for (const char* p = ascii; *p; ++p) {
      s += '\0';
      s += *p;
    }
    return s;
  }
};
}  // namespace

TEST_F(PdfCellTest, ExactOperatorLines) {
  struct Case {
    const char* name;
    int border, fill;
    const char* align;
    const char* text;
    std::string expected;
  };
  const std::string a = Text("A");
  // Border 1 draws a rectangle. A negative border draws chosen edges: -4 draws only the right one,
  // and -15 draws all four in the order left, top, right, bottom. Other positive values, such as
  // 2, draw nothing. A fill alone writes f, and a fill with a frame writes B.
  const Case cases[] = {
      {"frame", 1, 0, "L", "A", "10.00 822.00 100.00 -12.00 re S BT 12.84 813.30 Td (" + a + ") Tj ET"},
      {"right edge", -4, 0, "L", "A", "110.00 822.00 m 110.00 810.00 l S BT 12.84 813.30 Td (" + a + ") Tj ET"},
      {"all edges", -15, 0, "L", "",
       "10.00 822.00 m 10.00 810.00 l S 10.00 822.00 m 110.00 822.00 l S 110.00 822.00 m 110.00 810.00 l S "
       "10.00 810.00 m 110.00 810.00 l S "},
      {"fill", 0, 1, "L", "", "10.00 822.00 100.00 -12.00 re f "},
      {"fill and frame", 1, 1, "L", "", "10.00 822.00 100.00 -12.00 re B "},
      {"nothing", 0, 0, "L", "", ""},
      {"other positive border", 2, 0, "L", "", ""},
      {"right", 0, 0, "R", "A", "BT 101.75 813.30 Td (" + a + ") Tj ET"},
      {"centre", 0, 0, "C", "A", "BT 57.29 813.30 Td (" + a + ") Tj ET"},
      {"unknown alignment", 0, 0, "J", "A", "BT 12.84 813.30 Td (" + a + ") Tj ET"},
      {"escapes", 0, 0, "L", "(\\)", "BT 12.84 813.30 Td (" + std::string("\0\\(\0\\\\\0\\)", 9) + ") Tj ET"},
  };
  // Every case starts at the same point, so each shares the rectangle at 10, 822 with width 100
  // and height -12, drawn downward from the top edge.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfSetXY(10, 20);
    PdfCell(100, 12, c.text, c.border, 0, c.align, c.fill, 0);
    EXPECT_EQ(LastPageLine(), c.expected);
    // With ln 0 the position moves right by the width (10 + 100 = 110) and y stays. The height is
    // remembered for a later PdfLn(-1).
    EXPECT_EQ(PdfGetX(), 110.0f);
    EXPECT_EQ(PdfDocument.Y, 20.0f);
    EXPECT_EQ(PdfDocument.LastCellHeight, 12.0f);
  }
}

TEST_F(PdfCellTest, LineEndsPositionsAndLineBreaks) {
  PdfSetXY(10, 20);
  // The trailing CR LF is dropped before printing, so only "abc" is written.
  PdfCell(100, 12, "abc\r\n", 0, 2, "L", 0, 0);
  EXPECT_EQ(LastPageLine(), "BT 12.84 813.30 Td (" + Text("abc") + ") Tj ET");
  EXPECT_EQ(PdfGetX(), 10.0f);  // ln 2: below the cell at its x
  EXPECT_EQ(PdfDocument.Y, 32.0f);
  PdfCell(100, 12, "abc\n\r", 0, 1, "L", 0, 0);  // a line feed before the return stays
  // The baseline is one cell lower, 813.30 − 12 = 801.30. The kept line feed is written escaped as
  // \n after its zero byte.
  EXPECT_EQ(LastPageLine(), "BT 12.84 801.30 Td (" + Text("abc") + std::string("\0\\n", 3) + ") Tj ET");
  EXPECT_EQ(PdfGetX(), PdfDocument.LeftMargin);
  EXPECT_EQ(PdfDocument.Y, 44.0f);
  PdfSetX(30);
  PdfCell(0, 4.4f, "", 0, 0, "L", 0, 0);  // width 0 reaches the right margin
  EXPECT_FLOAT_EQ(PdfGetX(), PdfDocument.PageWidth - PdfDocument.RightMargin);
  // An argument of -1 moves down by the last cell height (44 + 4.4 = 48.4) and returns x to the
  // left margin.
  PdfLn(-1);
  EXPECT_FLOAT_EQ(PdfDocument.Y, 48.4f);
  EXPECT_EQ(PdfGetX(), PdfDocument.LeftMargin);
  PdfLn(5);
  EXPECT_FLOAT_EQ(PdfDocument.Y, 53.4f);
}

TEST_F(PdfCellTest, Colours) {
  struct Case {
    void (*set)(float, float, float);
    float r, g, b;
    std::string expected;
  };
  // Components run from 0 to 255 and are divided by 255 to three decimals: 50/255 = 0.196 and
  // 128/255 = 0.502. Three equal components, or a green of -1, give the single grey operator. Fill
  // writes lower-case operators and draw writes upper-case ones.
  const Case cases[] = {
      {PdfSetFillColour, 0, 0, 0, "0.000 g"},
      {PdfSetFillColour, 50, -1, 0, "0.196 g"},
      {PdfSetFillColour, 196, 196, 196, "0.769 0.769 0.769 rg"},
      {PdfSetDrawColour, 255, 255, 255, "1.000 1.000 1.000 RG"},
      {PdfSetDrawColour, 0, 0, 0, "0.000 G"},
      {PdfSetDrawColour, 255, 0, 128, "1.000 0.000 0.502 RG"},
  };
  for (const Case& c : cases) {
    c.set(c.r, c.g, c.b);
    EXPECT_EQ(LastPageLine(), c.expected);
  }
  // Setting black fill already differs from the text colour's start value "0 g".
  EXPECT_EQ(PdfDocument.ColourFlag, 1);
  PdfSetFillColour(0, 0, 0);
  // The flag is cleared by hand so the next step can show that a text colour equal to the fill
  // leaves it unset.
  PdfDocument.ColourFlag = 0;
  PdfSetTextColour(0, 0, 0);
  EXPECT_EQ(PdfDocument.ColourFlag, 0);
  PdfSetXY(10, 20);
  PdfCell(100, 12, "A", 0, 0, "L", 0, 0);
  EXPECT_EQ(LastPageLine(), "BT 12.84 813.30 Td (" + Text("A") + ") Tj ET");
  const int64_t before = PdfDocument.Pages[0].Content.Length;
  // The text colour 96, 96, 96 is recorded but not written to the content; only the flag is set.
  PdfSetTextColour(96, 96, 96);  // nothing written: cells apply it
  EXPECT_EQ(PdfDocument.Pages[0].Content.Length, before);
  EXPECT_EQ(PdfDocument.ColourFlag, 1);
  PdfSetXY(10, 20);
  PdfCell(100, 12, "A", 0, 0, "L", 0, 0);
  // A differing text colour makes the cell wrap its text in q … Q with the colour inside: 96/255 =
  // 0.376.
  EXPECT_EQ(LastPageLine(), "q 0.376 0.376 0.376 rg BT 12.84 813.30 Td (" + Text("A") + ") Tj ET Q");
  PdfSetTextColour(0, 0, 0);  // equal again: the flag stays
  PdfSetXY(10, 20);
  PdfCell(100, 12, "A", 0, 0, "L", 0, 0);
  // The text colour no longer differs, but the flag was not cleared. The cell therefore still
  // wraps its text, now with 0.000 g.
  EXPECT_EQ(LastPageLine(), "q 0.000 g BT 12.84 813.30 Td (" + Text("A") + ") Tj ET Q");
}

TEST_F(PdfCellTest, PageBreakAtAndJustPastTheTrigger) {
  std::vector<int> headers;
  // The header callback records the page number each time it runs, which shows that the break
  // calls it exactly once, for page 2.
  PdfSetHeaderProc([&](int) { headers.push_back(PdfPageNo()); }, 0);
  const float trigger = PdfDocument.PageBreakTrigger;
  PdfSetXY(50, trigger - 0.5f);
  ASSERT_EQ(PdfDocument.Y + 0.5f, trigger);
  PdfCell(20, 0.5f, "fits", 1, 0, "L", 0, 0);  // bottom exactly on the trigger: same page
  EXPECT_EQ(PdfDocument.Pages.size(), 1u);
  PdfSetXY(50, trigger - 0.49f);
  // The bottom now lies 0.01 below the trigger, so a break happens; it happens only when y plus
  // the height exceeds the trigger.
  PdfCell(20, 0.5f, "breaks", 1, 0, "L", 0, 0);
  ASSERT_EQ(PdfDocument.Pages.size(), 2u);
  EXPECT_EQ(headers, std::vector<int>{2});
  // Printed on the new page at the same x, at the top margin.
  EXPECT_EQ(LastPageLine().rfind("50.00 813.65 20.00 -0.50 re S ", 0), 0u) << LastPageLine();
  // On the new page, x continues from 50 by the width of 20.
  EXPECT_EQ(PdfGetX(), 70.0f);
  // No break while the footer paints, nor when automatic breaks are off.
  PdfSetXY(50, trigger);
  PdfDocument.InFooter = 1;
  PdfCell(20, 5, "footer", 0, 0, "L", 0, 0);
  PdfDocument.InFooter = 0;
  PdfSetAutoPageBreak(0, PdfDocument.BottomMargin);
  PdfSetXY(50, trigger);
  PdfCell(20, 5, "off", 0, 0, "L", 0, 0);
  EXPECT_EQ(PdfDocument.Pages.size(), 2u);
  // The document with its broken page must still pass qpdf's structural check.
  const QString path = temp.file("break.pdf");
  ASSERT_EQ(PdfSave(path), 1);
  ExpectQpdfCheck(path);
}

TEST_F(PdfCellTest, Truncation) {
  // Every character of the monospaced face measures the same; one of them is the unit here.
  const float c = PdfGetStringWidth("a");
  // The text starts one unit in from each side, so the text space is the cell width less 2.
  PdfDocument.CellMargin = 1;
  struct Case {
    const char* name;
    QString text;
    float cells;  // the text space in characters, or
    QString fitting;  // the text that just fits
    QString suffix;
    QString printed, returned;
  };
  const QString ten = QStringLiteral("abcdefghij");
  const QString pair = QString::fromUtf16(u"ab\U00050000cd");  // a surrogate pair at 2 and 3, no glyph anywhere
  // With the suffix "...", a width of 9 cells holds 6 letters plus the 3 suffix cells. A width of
  // 9.9 gives the same result, since partial characters are never printed. At 3.5 no letter fits
  // beside the suffix, so nothing prints and the whole text comes back. The last two cases allow
  // just past the pair, then just past its high half alone; the second pushes the whole pair into
  // the returned rest.
  const Case cases[] = {
      {"fits exactly", ten, 10, {}, "...", ten, ""},
      {"six and suffix", ten, 9, {}, "...", "abcdef...", "ghij"},
      {"nearly seven", ten, 9.9f, {}, "...", "abcdef...", "ghij"},
      {"one and suffix", ten, 4, {}, "...", "a...", "bcdefghij"},
      {"nothing fits", ten, 3.5f, {}, "...", "", ten},
      {"empty suffix", ten, 3, {}, "", "abc", "defghij"},
      {"pair kept whole", pair, 0, QString::fromUtf16(u"ab\U00050000."), ".", QString::fromUtf16(u"ab\U00050000."), "cd"},
      {"pair not split", pair, 0, QString::fromUtf16(u"ab\U00050000.").remove(3, 1), ".", "ab.",
       QString::fromUtf16(u"\U00050000cd")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    PdfSetXY(10, 20);
    // Without a fitting string, the width is the whole character cells plus the two margins. With
    // one, it is the string's measured width plus the margins and 0.01 of slack, so that string
    // fits and nothing longer does.
    const float w = k.fitting.isEmpty() ? k.cells * c + 2 : PdfGetStringWidth(k.fitting) + 2.01f;
    const QString rest = PdfCellTruncated(w, 12, k.text, 1, 0, "L", 0, 0, k.suffix);
    EXPECT_EQ(rest, k.returned);
    std::string expected;
    PdfAppendFloat(expected, 10, 2);
    expected += " 822.00 ";
    PdfAppendFloat(expected, w, 2);
    expected += " -12.00 re S ";
    if (!k.printed.isEmpty()) {
      // The text starts at 11.00, which is x 10 plus the cell margin of 1.
      expected += "BT 11.00 813.30 Td (";
      PdfAppendCidText(expected, k.printed, *PdfCurrentFontRecord());
      expected += ") Tj ET";
    }
    EXPECT_EQ(LastPageLine(), expected);
    EXPECT_FLOAT_EQ(PdfGetX(), 10 + w);  // always advances by the cell width
  }
  // Width 0 reaches to the right margin.
  PdfSetXY(10, 20);
  // An empty return means all ten letters fit in the space up to the right margin.
  EXPECT_EQ(PdfCellTruncated(0, 12, ten, 0, 0, "L", 0, 0, "..."), QString());
  EXPECT_FLOAT_EQ(PdfGetX(), PdfDocument.PageWidth - PdfDocument.RightMargin);
}
