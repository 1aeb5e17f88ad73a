/*
 * Tests of page-level behaviour through the writer's public calls: header and footer painters and
 * their order, settings a painter changes not leaking into the page body, positions and margins in
 * user units, orientation and format chosen per page, and a header that lands below the break
 * trigger. Each test starts with PdfCreate and adds pages. It reads back state from PdfDocument or
 * the page content lines through the shared helpers, then saves and checks the file with qpdf.
 */
#include "pdf_test_support.h"

TEST_F(PdfTest, HeaderAndFooterRunOncePerPage) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  std::vector<std::string> calls;
  // Each painter records a letter, the current page number and the data value given when it was
  // set. The expected order shows a page's footer running before the next page's header. The third
  // footer has run by the time PdfSave returns.
  PdfSetHeaderProc([&](int data) { calls.push_back("H" + std::to_string(PdfPageNo()) + "/" + std::to_string(data)); }, 0);
  PdfSetFooterProc([&](int data) {
    // While the footer painter runs, the writer has InFooter set.
    EXPECT_EQ(PdfDocument.InFooter, 1);
    calls.push_back("F" + std::to_string(PdfPageNo()) + "/" + std::to_string(data));
  }, 7);
  PdfAddPage("", "");
  PdfAddPage("", "");
  PdfAddPage("", "");
  const QString path = temp.file("painters.pdf");
  ASSERT_EQ(PdfSave(path), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"H1/0", "F1/7", "H2/0", "F2/7", "H3/0", "F3/7"}));
  ExpectQpdfCheck(path);

  // PdfCreate removes the painters.
  calls.clear();
  // Here calls stays empty, so neither capturing lambda runs for the new document's page.
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfAddPage("", "");
  ASSERT_EQ(PdfSave(path), 1);
  EXPECT_TRUE(calls.empty());
  ExpectQpdfCheck(path);
}

TEST_F(PdfTest, PaintersDoNotChangeTheRowsSettings) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetCompressionProc(CompressForTest);
  PdfSetFont("Consolas", "", 9);
  PdfSetFillColour(196, 196, 196);
  PdfSetDrawColour(228, 228, 228);
  PdfSetHeaderProc([](int) {
    PdfSetLineWidth(0.5f);
    PdfSetFont("Consolas", "B", 12);
    PdfSetTextColour(96, 96, 96);
    PdfSetDrawColour(255, 255, 255);
    PdfCell(0, 5, "Header", 0, 1, "C", 0, 0);
  }, 0);
  PdfSetFooterProc([](int) {
    PdfSetTextColour(96, 96, 96);
    PdfSetFont("Consolas", "B", 9);
    PdfSetFillColour(10, 20, 30);
  }, 0);
  PdfAddPage("", "");
  // The page opens with the defaults: 2 J, then 0.57 w (about 0.2 mm at 2.8346 pt per mm), then
  // the body font. Draw 228/255 gives 0.894 and fill 196/255 gives 0.769.
  const std::vector<std::string> first = PageLines(0);
  ASSERT_GE(first.size(), 12u);
  EXPECT_EQ(first[0], "2 J");
  EXPECT_EQ(first[1], "0.57 w");
  EXPECT_EQ(first[2], "BT /F1 9.00 Tf ET");
  EXPECT_EQ(first[3], "0.894 0.894 0.894 RG");
  EXPECT_EQ(first[4], "0.769 0.769 0.769 rg");
  // The header's 0.5 mm becomes 0.5 × 2.8346 ≈ 1.42 pt.
  EXPECT_EQ(first[5], "1.42 w");  // the header's own width, then its font, colour and cell
  EXPECT_EQ(first[6], "BT /F2 12.00 Tf ET");
  EXPECT_EQ(first[7], "1.000 1.000 1.000 RG");
  EXPECT_EQ(first[9], "0.57 w");  // restored after the header
  EXPECT_EQ(first[10], "BT /F1 9.00 Tf ET");
  EXPECT_EQ(first[11], "0.894 0.894 0.894 RG");
  // The header set grey text, yet the text colour after it is black again.
  EXPECT_EQ(PdfDocument.TextColour, "0 g");
  PdfCell(20, 5, "row", 0, 1, "L", 0, 0);
  // The footer of page 1 set grey text, bold and another fill; page 2 starts as page 1 did.
  PdfAddPage("", "");
  // The footer of page 1 chose bold 9 and fill (10,20,30). Page 2 still opens with F1 9 and the
  // 0.769 fill.
  const std::vector<std::string> second = PageLines(1);
  EXPECT_EQ(second[2], "BT /F1 9.00 Tf ET");
  EXPECT_EQ(second[4], "0.769 0.769 0.769 rg");
  EXPECT_EQ(PdfDocument.TextColour, "0 g");
  EXPECT_EQ(PdfDocument.FontStyle, QString());
  PdfCell(20, 5, "row", 0, 1, "L", 0, 0);
  // The prefix check shows the body cell draws its text with the restored black, "0 g", inside q …
  // Q.
  EXPECT_EQ(LastPageLine().rfind("q 0 g BT ", 0), 0u) << LastPageLine();
  const QString path = temp.file("painters.pdf");
  ASSERT_EQ(PdfSave(path), 1);
  ExpectQpdfCheck(path);
}

TEST_F(PdfTest, PositionsAndMargins) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfAddPage("", "");
  // With 72/25.4 ≈ 2.8346457 points per mm, the default margin is about 10.00125 mm rather than
  // exactly 10.
  EXPECT_NEAR(PdfGetX(), 10.00125, 1e-5);
  EXPECT_NEAR(PdfDocument.Y, 10.00125, 1e-5);
  // A negative y counts from the bottom: the A4 height 841.89 pt ≈ 297 mm, minus 10, gives 287.
  PdfSetY(-10, 0);
  EXPECT_NEAR(PdfDocument.Y, 287.0, 1e-2);
  // A negative x counts from the right edge: 595.28 pt ≈ 210 mm, minus 10, gives 200.
  PdfSetX(-10);
  EXPECT_NEAR(PdfGetX(), 200.0, 1e-2);
  PdfSetXY(30, 40);
  EXPECT_EQ(PdfGetX(), 30.0f);
  EXPECT_EQ(PdfDocument.Y, 40.0f);
  // A right margin of -1 takes the left margin (15). The -2 below is stored as given.
  PdfSetMargins(15, 20, -1);
  EXPECT_EQ(PdfDocument.RightMargin, 15.0f);
  EXPECT_EQ(PdfGetLeftMargin(), 15.0f);
  EXPECT_EQ(PdfGetX(), 30.0f);  // margins do not move the position
  PdfSetMargins(15, 20, -2);
  EXPECT_EQ(PdfDocument.RightMargin, -2.0f);
  // A second argument of 1 also returns x to the left margin, 15.
  PdfSetY(50, 1);
  EXPECT_EQ(PdfGetX(), 15.0f);
  PdfSetAutoPageBreak(1, 30);
  // The trigger is the page height in mm less the bottom margin: 841.89 / 2.8346457 ≈ 297.0, minus
  // 30, gives 267.0.
  EXPECT_NEAR(PdfDocument.PageBreakTrigger, 841.89 / 2.8346457 - 30, 1e-4);
  PdfSetLineWidth(0.25f);
  EXPECT_EQ(LastPageLine(), "0.71 w");
  EXPECT_EQ(PdfPageNo(), 1);
}

TEST_F(PdfTest, OrientationAndFormatPerPage) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfAddPage("", "");
  const float a4Height = PdfDocument.PageHeight;
  // Turning the A4 page swaps its points, 595.28 × 841.89, and the break trigger follows the new
  // height.
  PdfAddPage("L", "");  // same format, turned
  EXPECT_EQ(PdfDocument.PageWidthPt, 841.89f);
  EXPECT_EQ(PdfDocument.PageHeightPt, 595.28f);
  EXPECT_EQ(PdfDocument.CurrentOrientation, QStringLiteral("L"));
  EXPECT_FLOAT_EQ(PdfDocument.PageBreakTrigger, PdfDocument.PageHeight - PdfDocument.BottomMargin);
  PdfAddPage("landscape", "");  // only the first letter counts for a page
  EXPECT_EQ(PdfDocument.PageWidthPt, 841.89f);
  // A format of "w,h" in points changes the format used by later pages whose format is empty, as
  // the next page shows.
  PdfAddPage("P", "841.89,1190.55");  // A3 portrait becomes the default format
  EXPECT_EQ(PdfDocument.PageWidthPt, 841.89f);
  EXPECT_EQ(PdfDocument.PageHeightPt, 1190.55f);
  EXPECT_GT(PdfDocument.PageHeight, a4Height);
  EXPECT_FLOAT_EQ(PdfDocument.PageBreakTrigger, PdfDocument.PageHeight - PdfDocument.BottomMargin);
  PdfAddPage("", "");
  EXPECT_EQ(PdfDocument.PageHeightPt, 1190.55f);
  const QString path = temp.file("formats.pdf");
  ASSERT_EQ(PdfSave(path), 1);
  const std::string f = ReadBytes(path);
  // Each page size used appears in the saved file as its own MediaBox.
  EXPECT_NE(f.find("/MediaBox [0 0 841.89 595.28]"), std::string::npos);
  EXPECT_NE(f.find("/MediaBox [0 0 841.89 1190.55]"), std::string::npos);
  ExpectValidXref(f);
  ExpectQpdfCheck(path);
}

TEST_F(PdfTest, AHeaderBelowTheBreakPrintsThereInsteadOfBreakingAgain) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetFont("Consolas", "", 9);
  // Every new page would begin with this header, so a break inside it could never end.
  int headers = 0;
  PdfSetHeaderProc([&headers](int) {
    ++headers;
    // One unit above the trigger, the 5-unit cell reaches past it. The writer must print it there
    // rather than start another page from inside the header.
    PdfSetY(PdfDocument.PageBreakTrigger - 1, 1);
    PdfCell(0, 5, "header", 0, 1, "L", 0, 0);
  }, 0);
  ASSERT_EQ(PdfAddPage("", ""), 1);
  EXPECT_EQ(PdfPageNo(), 1);
  EXPECT_EQ(headers, 1);
  PdfCell(20, 5, "row", 0, 1, "L", 0, 0);  // below the trigger: one break, to page 2
  EXPECT_EQ(PdfPageNo(), 2);
  EXPECT_EQ(headers, 2);
  // InHeader is cleared once the header painter returns.
  EXPECT_EQ(PdfDocument.InHeader, 0);
  const QString path = temp.file("low-header.pdf");
  ASSERT_EQ(PdfSave(path), 1);
  ExpectQpdfCheck(path);
  const ToolResult text = RunTool("pdftotext", {path, "-"});
  // Each of the two pages has its header exactly once.
  EXPECT_EQ(QString::fromUtf8(text.out).count(u"header"), 2);
  EXPECT_TRUE(text.out.contains("row"));
}
