// The PDF output of real listings, checked with qpdf, pdfinfo and pdftotext; the page layout window.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRegularExpression>

#include "../ui/listing_window_test_support.h"
#include "mount_support.h"
#include "output/export_frame.h"
#include "output/pdf_output.h"
#include "output/state.h"
#include "shell/main_loop.h"
#include "ui/page_layout_window.h"
#include "ui/output_options_window.h"
#include "base/text_table.h"

using namespace enginetest;

namespace {

struct PdfOutput : EngineTest {
  TempFolder out;
  void SetUp() override {
    EngineTest::SetUp();
    AddBordersLeft = AddBordersTop = AddBordersRight = AddBordersBottom = 0;
    AddHeaderText.clear();
    AddFooterText.clear();
    AddHeaderAlign = AddFooterAlign = 0;
    PdfDateiName = out.file("list.pdf");
  }
  QString Text(const QString& pdf) { return Capture("pdftotext", {"-layout", "-enc", "UTF-8", pdf, "-"}); }
  QString PageSize(const QString& pdf) {
    for (const QString& line : Capture("pdfinfo", {pdf}).split(u'\n'))
      if (line.startsWith("Page size:")) return line.mid(10).trimmed();
    return {};
  }
  void Click(int gadget) { uitest::ClickEvent(gadget); }
};

}  // namespace

TEST(PdfPage, FormatFollowsTheTableWidth) {
  const struct {
    int width;
    const char* orientation;
    const char* format;
  } cases[] = {{199, "P", "595.28,841.89"},    {200, "L", "595.28,841.89"},    {284, "L", "595.28,841.89"},
               {285, "L", "841.89,1190.55"},   {404, "L", "841.89,1190.55"},   {405, "L", "1190.55,1683.78"},
               {579, "L", "1190.55,1683.78"},  {580, "L", "1683.78,2383.94"},  {829, "L", "1683.78,2383.94"},
               {830, "L", "2383.94,3370.39"}};
  for (const auto& c : cases) {
    QString orientation, format;
    ChoosePdfPage(c.width, orientation, format);
    EXPECT_EQ(orientation, c.orientation) << c.width;
    EXPECT_EQ(format, c.format) << c.width;
  }
}

TEST_F(PdfOutput, EveryRowOnPagesWithHeaderAndFooter) {
  for (int i = 0; i < 150; ++i) MakeFile(P(QString("file-%1.txt").arg(i, 3, 10, QChar(u'0'))), QByteArray(i, 'x'));
  MakeFile(P("sub/\xC3\xA9t\xC3\xA9 (1).txt"), "ab");
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(DirSizeCalcCheck, 1);
  List();
  AddHeaderText = "List of <s> page <n>";
  AddFooterText = "Made <D> <T> - page <N>";
  AddFooterAlign = 2;
  ASSERT_TRUE(ExportPdf(OutputTo(PdfDateiName), 1));
  EXPECT_EQ(RunProgram("qpdf", {"--check", PdfDateiName}, {}), 0);
  EXPECT_EQ(PageSize(PdfDateiName), "595.28 x 841.89 pts (A4)") << "a narrow table: A4 portrait";
  const QString text = Text(PdfDateiName);
  const QStringList pages = text.split(u'\f', Qt::SkipEmptyParts);
  ASSERT_GE(pages.size(), 2);
  for (int p = 0; p < pages.size(); ++p) {
    EXPECT_TRUE(pages[p].contains(QString("List of %1 page %2").arg(Root()).arg(p + 1))) << p;
    EXPECT_TRUE(pages[p].contains(QString(" - page %1").arg(p + 1))) << p;
  }
  // Each field in its own column, the column titles too.
  for (int i = 0; i < 150; ++i)
    EXPECT_TRUE(text.contains(QRegularExpression(QString("\\bfile-%1\\.txt +%2\n").arg(i, 3, 10, QChar(u'0')).arg(i))))
        << i;
  EXPECT_TRUE(text.contains(QRegularExpression("\\bName +Size")));
  EXPECT_TRUE(text.contains("\u00e9t\u00e9 (1).txt"));
  EXPECT_TRUE(text.contains("TOTAL"));
  EXPECT_TRUE(Capture("pdffonts", {PdfDateiName}).contains("CID TrueType"));
}

TEST_F(PdfOutput, WideTablesGetLargerPaper) {
  MakeFile(P(QString(100, u'w') + ".txt"));  // some 230 mm of table
  Choose({"BASE Name", "BASE Size"});
  List();
  ASSERT_TRUE(ExportPdf(OutputTo(PdfDateiName), 1));
  EXPECT_TRUE(PageSize(PdfDateiName).startsWith("841.89 x 595.28")) << PageSize(PdfDateiName).toStdString();

  ChangeShown([](Listing& l) { l.columnWidths[1] = 500; });  // a very wide column, as a long name would make it
  ASSERT_TRUE(ExportPdf(OutputTo(PdfDateiName), 1));
  EXPECT_TRUE(PageSize(PdfDateiName).startsWith("3370.39 x 2383.94")) << PageSize(PdfDateiName).toStdString();
  EXPECT_EQ(RunProgram("qpdf", {"--check", PdfDateiName}, {}), 0);
}

TEST_F(PdfOutput, AnEmptyListIsOnePageAndAFailedSaveSaysSo) {
  MakeDir(P("nothing"));
  Choose({"BASE Name"});
  SetGadgetState(FoldersCheck, 0);
  SetGadgetState(ColumnHeaderRowCheck, 0);
  List();
  AddFooterText = "footer";
  ASSERT_TRUE(ExportPdf(OutputTo(PdfDateiName), 1));
  EXPECT_TRUE(Capture("pdfinfo", {PdfDateiName}).contains(QRegularExpression("Pages: +1\n")));

  PdfDateiName = out.file("missing/folder/list.pdf");
  EXPECT_FALSE(ExportPdf(OutputTo(PdfDateiName), 0));
  EXPECT_TRUE(RequesterLog().last().contains(T(Text::TXT00093)));
  // The next document is a new one, not the one that failed.
  PdfDateiName = out.file("again.pdf");
  AddFooterText.clear();
  ASSERT_TRUE(ExportPdf(OutputTo(PdfDateiName), 1));
  EXPECT_FALSE(Text(PdfDateiName).contains("footer"));
}

// Written as it is built: a disk that fills on the way fails the output, says why, and leaves
// the old file as it was and nothing beside it.
TEST_F(PdfOutput, AFullDiskFailsTheOutputAndKeepsTheOldFile) {
  mounttest::TmpfsMount disk("64k");
  REQUIRE_MOUNT(disk);
  for (int i = 0; i < 40; ++i) MakeFile(P(QString("file-%1.txt").arg(i)), "x");
  Choose({"BASE Name", "BASE Size"});
  List();
  PdfDateiName = disk.file("list.pdf");
  WriteFile(PdfDateiName, "old");
  EXPECT_FALSE(ExportPdf(OutputTo(PdfDateiName), 1));
  EXPECT_TRUE(ExportFailure.contains("No space left on device")) << ExportFailure.toStdString();
  EXPECT_EQ(ReadFile(PdfDateiName), "old");
  EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
  // The next document goes where it may.
  PdfDateiName = out.file("list.pdf");
  ASSERT_TRUE(ExportPdf(OutputTo(PdfDateiName), 1));
  EXPECT_EQ(RunProgram("qpdf", {"--check", PdfDateiName}, {}), 0);
}

TEST_F(PdfOutput, PageLayoutWindowKeepsItsValuesOnlyWithOk) {
  AddHeaderText = "head";
  AddBordersLeft = 12;
  int saved = 0;
  static int* counter = nullptr;
  counter = &saved;
  PageLayoutSaved = [] { ++*counter; };
  Click(PageLayoutLink);
  ASSERT_TRUE(IsWindow(PageLayoutWindow));
  EXPECT_EQ(GetGadgetText(346), "head");
  EXPECT_EQ(GetGadgetState(351), 12);
  SetGadgetState(HeaderAlignCombo, 1);
  PostGadgetEvent(PageLayoutWindow, HeaderAlignCombo, EventTypeChange);
  while (int kind = WindowEvent()) DispatchEvent(kind);
  EXPECT_EQ(AddHeaderAlign, 1) << "an alignment takes effect at once";
  EXPECT_EQ(static_cast<QLineEdit*>(GadgetWidget(346))->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  SetGadgetText(346, "changed");
  Click(PageLayoutCancelButton);
  EXPECT_FALSE(IsWindow(PageLayoutWindow));
  EXPECT_EQ(AddHeaderText, "head");
  EXPECT_EQ(saved, 0);

  Click(PageLayoutLink);
  SetGadgetText(347, "foot <N>");
  SetGadgetState(353, 30);
  Click(PageLayoutOkButton);
  EXPECT_EQ(AddFooterText, "foot <N>");
  EXPECT_EQ(AddBordersBottom, 30);
  EXPECT_EQ(saved, 1);
  PageLayoutSaved = nullptr;
}

// Margins, header and footer that leave no room for rows are refused by the window: the values
// it takes leave every page a few rows.
TEST_F(PdfOutput, PageLayoutRefusesMarginsThatLeaveNoRoomForRows) {
  Click(PageLayoutLink);
  ASSERT_TRUE(IsWindow(PageLayoutWindow));
  SetGadgetText(346, "head <N>");
  SetGadgetText(347, "foot <N>");
  SetGadgetState(350, 100);
  SetGadgetState(353, 80);
  RequesterLog().clear();
  Click(PageLayoutOkButton);
  EXPECT_TRUE(IsWindow(PageLayoutWindow)) << "the window stays for other values";
  ASSERT_FALSE(RequesterLog().isEmpty());
  EXPECT_TRUE(RequesterLog().last().contains(T(Text::TXT00400)));
  EXPECT_EQ(AddBordersTop, 0);
  SetGadgetState(353, 60);
  Click(PageLayoutOkButton);
  EXPECT_FALSE(IsWindow(PageLayoutWindow));
  EXPECT_EQ(AddBordersTop, 100);
  EXPECT_EQ(AddBordersBottom, 60);

  for (int i = 0; i < 40; ++i) MakeFile(P(QString("f%1.txt").arg(i)));
  Choose({"BASE Name"});
  List();
  ASSERT_TRUE(ExportPdf(OutputTo(PdfDateiName), 1));
  const QRegularExpression pages("Pages: +(\\d+)\n");
  const int count = pages.match(Capture("pdfinfo", {PdfDateiName}) + "\n").captured(1).toInt();
  EXPECT_GE(count, 1);
  EXPECT_LE(count, 40 / 5 + 1) << "a few rows on every page";
}

TEST_F(PdfOutput, WidestMarginsWithHeaderAndFooterStillGiveADocument) {
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) MakeFile(P(name));
  Choose({"BASE Name"});
  List();
  // A4 landscape, 210 mm high: the header line lies below the page break of the rows.
  AddBordersLeft = AddBordersTop = AddBordersRight = AddBordersBottom = 100;
  AddHeaderText = "head <N>";
  AddFooterText = "foot <N>";
  ASSERT_TRUE(ExportPdf(OutputTo(PdfDateiName), 1));
  EXPECT_EQ(RunProgram("qpdf", {"--check", PdfDateiName}, {}), 0);
  EXPECT_TRUE(PageSize(PdfDateiName).startsWith("841.89 x 595.28")) << PageSize(PdfDateiName).toStdString();
  const QString text = Text(PdfDateiName);
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) EXPECT_TRUE(text.contains(name)) << name;
  EXPECT_TRUE(text.contains("head 1"));
  EXPECT_TRUE(text.contains("foot 1"));
}

// A table wider than the largest page (one deep path is enough): the widest columns are
// narrowed and cut with the listing's cut mark, every column keeps its place on the page and
// nothing is drawn beyond its edge.
TEST_F(PdfOutput, ATableWiderThanTheLargestPageIsNarrowedToFit) {
  QString deep;
  for (int level = 0; level < 5; ++level) deep += QString(200, QChar(u'a' + level)) + u'/';
  MakeFile(P(deep + "deep.txt"), "12345");
  MakeFile(P("top.txt"), "123");
  Choose({"BASE Name", "BASE PathName", "BASE Size"});
  SetGadgetState(FoldersCheck, 0);
  List();
  ASSERT_TRUE(ExportPdf(OutputTo(PdfDateiName), 1));
  EXPECT_EQ(RunProgram("qpdf", {"--check", PdfDateiName}, {}), 0);
  EXPECT_TRUE(PageSize(PdfDateiName).startsWith("3370.39 x 2383.94")) << PageSize(PdfDateiName).toStdString();
  const QString text = Text(PdfDateiName);
  EXPECT_TRUE(text.contains(QRegularExpression("deep\\.txt +/\\S+\u00bb +5\\b"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression("top\\.txt +/\\S+top\\.txt +3\\b"))) << text.toStdString();
  // Every word lies on the page.
  const QString boxes = Capture("pdftotext", {"-bbox", PdfDateiName, "-"});
  const QRegularExpression word("xMax=\"([0-9.]+)\"");
  int words = 0;
  for (auto m = word.globalMatch(boxes); m.hasNext(); ++words) EXPECT_LE(m.next().captured(1).toDouble(), 3370.39);
  EXPECT_GT(words, 6);
}

// Names in scripts the monospaced font lacks are drawn (from fallback fonts, embedded as
// subsets) on its grid: a wide character takes two cells, and a column holding such names is
// as wide as they are drawn, so the next column begins after them.
TEST_F(PdfOutput, NamesInOtherScriptsAreDrawnAndKeepTheColumnsApart) {
  const QString chinese = QString::fromUtf8("中文文件名称很长的名字.txt");
  const QString names[] = {chinese, QString::fromUtf8("emoji 😀 smile.txt"), QString::fromUtf8("שלום עולם.txt"),
                           QString::fromUtf8("日本語.txt"), "plain.txt"};
  for (const QString& name : names) MakeFile(P(name), "12345");
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(FoldersCheck, 0);
  List();
  ASSERT_TRUE(ExportPdf(OutputTo(PdfDateiName), 1));
  EXPECT_EQ(RunProgram("qpdf", {"--check", PdfDateiName}, {}), 0);
  const QString text = Text(PdfDateiName);
  for (const QString& name : {chinese, names[1], names[3]}) EXPECT_TRUE(text.contains(name)) << name.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("שלום"))) << text.toStdString();
  const QString fonts = Capture("pdffonts", {PdfDateiName});
  EXPECT_TRUE(fonts.contains(QRegularExpression("\\b[A-Z]{6}\\+\\S+ +CID TrueType +Identity-H +yes yes yes")))
      << fonts.toStdString();

  // The widest name ends before the next column begins.
  const QString boxes = Capture("pdftotext", {"-bbox", PdfDateiName, "-"});
  const QRegularExpression word("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
  double nameEnd = 0, sizeColumn = 0;
  for (auto m = word.globalMatch(boxes); m.hasNext();) {
    const auto match = m.next();
    if (match.captured(3) == "Size") sizeColumn = match.captured(1).toDouble();
    if (match.captured(3).contains(QString::fromUtf8("长的名字"))) nameEnd = match.captured(2).toDouble();
  }
  ASSERT_GT(nameEnd, 0) << boxes.toStdString();
  ASSERT_GT(sizeColumn, 0) << boxes.toStdString();
  EXPECT_LT(nameEnd, sizeColumn);
}
