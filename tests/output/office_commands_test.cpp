// The Word and Excel outputs' command sequences, sent to recording objects registered as
// "Word.Application" and "Excel.Application" (there is no such automation server here).
#include <gtest/gtest.h>

#include <QFileInfo>

#include <sqlite3.h>

#include "../com_recorder.h"
#include "base/dates.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "engine/list_table.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "output/calc_output.h"
#include "output/excel_output.h"
#include "output/export_frame.h"
#include "output/office_common.h"
#include "output/state.h"
#include "output/word_output.h"
#include "output/writer_output.h"
#include "platform/com/office_bridge.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "platform/tool_run_folder.h"
#include "test_support.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/output_options_window.h"
#include "ui/ui_test_support.h"

namespace {

struct ListRow {
  QString marker, text, path;
};

struct OfficeCommands : uitest::MainWindowTest {
  TempFolder work;
  void SetUp() override {
    MainWindowTest::SetUp();
    WorkDir = work.path();
    RequesterLog().clear();
  }
  void TearDown() override {
    for (int g : {WordLandscapeCheck, ExcelHyperlinksCheck, ExcelFixedHeaderCheck, ExcelLandscapeCheck, NumberFormatCheck,
                  DurationFormatCheck, TimeFormatCheck, TimeFormatCombo})
      SetGadgetState(g, 0);
    DateFormatIndex = TimeFormatIndex = 0;
    ActiveColumnMap.clear();
    ColumnWidths.clear();
    MainWindowTest::TearDown();
  }

  // The list table as the outputs read it.
  void Table(const std::vector<ListRow>& rows) {
    ASSERT_TRUE(CreateListDatabase());
    for (const ListRow& r : rows) ASSERT_TRUE(WriteListRow(r.path, r.marker, r.text));
    ASSERT_TRUE(EndListTransaction());
    CloseListDatabase();
    Show();
  }
  // The table and columns as they stand, on show as a listing run would leave them.
  static void Show() {
    auto shown = std::make_shared<Listing>();
    shown->folder = QStringLiteral("/data/");
    shown->options = ReadListingOptions();
    shown->columns = ActiveColumnMap;
    shown->columnWidths = ColumnWidths;
    shown->tableFile = ListTableFile();
    shown->table = ListTableFilling();
    shown->rows = 1;
    SetListingOnShow(shown);
  }
  // The columns: widths, and for the spreadsheets each column's format and field.
  void Columns(const std::vector<int>& widths) {
    ColumnWidths.assign(1, 0);
    for (int w : widths) ColumnWidths.push_back(w);
    Show();
  }
  void Column(int position, const QString& format, const QString& field, const QString& exportWidth = {},
              const QString& wrap = {}) {
    ActiveColumn c;
    c.formatMask = format;
    c.fieldName = field;
    c.position = position;
    c.exportWidth = exportWidth;
    c.wrapMark = wrap;
    ActiveColumnMap.insert(QStringLiteral("COL %1").arg(position), c);
    Show();
  }
};

bool Has(const QStringList& log, const QString& line) { return log.contains(line); }

QString Lines(const QStringList& log) { return log.join(u'\n'); }

}  // namespace

TEST_F(OfficeCommands, WordTypesEntriesElevenAtATimeAndFormatsMarkedRows) {
  ScopedRecorderClass word(QStringLiteral("Word.Application"));
  word.log().Answer(QStringLiteral("Version"), ComVariant::Text(QStringLiteral("16.0")));
  Columns({10, 20, 5});
  std::vector<ListRow> rows{{"T", "Name\tSize\tDate", ""}, {"Z", "/data/", "/data/"}};
  for (int i = 1; i <= 20; ++i) rows.push_back({"", QStringLiteral("e%1\t1\t2").arg(i), QStringLiteral("/data/e%1").arg(i)});
  rows.push_back({"S", "20 files", ""});
  rows.push_back({"", "it's $5", "/data/x"});
  rows.push_back({"X", "TOTAL", ""});
  Table(rows);
  WordTargetPath = work.file("out/list's $1.doc");
  EXPECT_FALSE(ExportWord(OutputTo(WordTargetPath), 1)) << "the recording object writes no file";
  EXPECT_TRUE(ExportFailure.contains("wrote no document")) << ExportFailure.toStdString();
  const QStringList& log = word.log().lines;

  const QStringList setup{
      "put Visible = BOOL 0",
      "call Documents",
      "call Documents\\Add",
      "put Documents\\Add\\ShowSpellingErrors = BOOL 0",
      "call Documents\\Add\\PageSetup",
      "put Documents\\Add\\PageSetup\\LeftMargin = R8 16",
      "call Documents\\Add\\PageSetup",
      "put Documents\\Add\\PageSetup\\RightMargin = R8 16",
      "call Documents\\Add\\PageSetup",
      "put Documents\\Add\\PageSetup\\TopMargin = R8 16",
      "call Documents\\Add\\PageSetup",
      "put Documents\\Add\\PageSetup\\BottomMargin = R8 16",
  };
  ASSERT_GE(log.size(), setup.size());
  EXPECT_EQ(log.mid(0, setup.size()), setup) << Lines(log).toStdString();
  // Tab stops at 11 and 32 characters of 5.5 points, halves to even: 60 and 176.
  EXPECT_TRUE(Has(log, "method Selection\\ParagraphFormat\\TabStops\\Add(I1 60)")) << Lines(log).toStdString();
  EXPECT_TRUE(Has(log, "method Selection\\ParagraphFormat\\TabStops\\Add(I2 176)"));
  EXPECT_EQ(log.filter("TabStops\\Add(").size(), 2);

  // The rows, without the path steps ("call") that lead to each member.
  QStringList rowsLog;
  for (const QString& l : log.mid(log.indexOf("put ScreenUpdating = BOOL 0")))
    if (!l.startsWith("call ")) rowsLog << l;
  auto typed = [](const QString& text) { return "method Selection\\TypeText(BSTR '" + text + "')"; };
  QString eleven, nine;
  for (int i = 1; i <= 11; ++i) eleven += QStringLiteral("e%1\t1\t2\r\n").arg(i);
  for (int i = 12; i <= 20; ++i) nine += QStringLiteral("e%1\t1\t2\r\n").arg(i);
  const QStringList expected{
      "put ScreenUpdating = BOOL 0",
      "put ScreenUpdating = BOOL -1",
      "put ScreenUpdating = BOOL 0",
      "put Selection\\Font\\Bold = BOOL -1",
      "put Selection\\Font\\Underline = I1 1",
      "put Selection\\Font\\Shading\\BackgroundPatternColor = I4 15132390",
      typed("Name\tSize\tDate\r\n"),
      "put Selection\\Font\\Bold = BOOL 0",
      "put Selection\\Font\\Underline = I4 0",
      "put Selection\\Font\\Shading\\BackgroundPatternColor = I4 -16777216",
      "put Selection\\Font\\Bold = BOOL -1",
      typed("/data/\r\n"),
      "put Selection\\Font\\Bold = BOOL 0",
      typed(eleven),
      typed(nine),
      "put Selection\\Font\\ColorIndex = I1 15",
      typed("20 files\r\n"),
      "put Selection\\Font\\ColorIndex = I4 0",
      typed("it's $5\r\n"),
      "put Selection\\Font\\Bold = BOOL -1",
      "put Selection\\Font\\Shading\\BackgroundPatternColor = I4 15132390",
      typed("TOTAL\r\n"),
      "put Selection\\Font\\Bold = BOOL 0",
      "put Selection\\Font\\Shading\\BackgroundPatternColor = I4 -16777216",
      "put ScreenUpdating = BOOL -1",
      "method Selection\\GoTo(I4 0, I1 1)",
      "method ActiveDocument\\SaveAs(BSTR '" + RunWorkFolder() + "office-out/document.docx', I4 16)",
      "method Quit(I4 0)",
  };
  EXPECT_EQ(rowsLog, expected) << Lines(log).toStdString();
  EXPECT_TRUE(Has(log, "call Version"));
  EXPECT_FALSE(QFileInfo::exists(work.file("out/list's $1.docx")));
}


TEST_F(OfficeCommands, WordNoticeTabStopsVersionsAndMissingDocument) {
  struct Case {
    const char* name;
    std::vector<int> widths;
    bool landscape;
    int noAsk;
    const char* version;
    bool rows;
    bool notice;
    int tabStops;
    const char* saved;  // the end of the SaveAs line; null: no save
  };
  const Case cases[] = {
      {"one column of 105 characters", {104}, false, 0, "16.0", true, false, 0, nullptr},
      {"106 characters", {50, 54}, false, 0, "16.0", true, true, 1, nullptr},
      {"150 characters in landscape", {74, 74}, true, 0, "16.0", true, false, 1, nullptr},
      {"151 characters in landscape", {74, 75}, true, 0, "16.0", true, true, 1, nullptr},
      {"a batch run of an empty list, Word 11", {200, 3}, false, 1, "11.0", false, false, 1, "document.doc')"},
      {"Word 16", {3, 3, 3}, false, 1, "16.0", true, false, 2, "document.docx', I4 16)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedRecorderClass word(QStringLiteral("Word.Application"));
    word.log().Answer(QStringLiteral("Version"), ComVariant::Text(QString::fromLatin1(c.version)));
    RequesterLog().clear();
    Columns(c.widths);
    Table(c.rows ? std::vector<ListRow>{{"", "a\tb", "/a"}} : std::vector<ListRow>{});
    SetGadgetState(WordLandscapeCheck, c.landscape ? 1 : 0);
    WordTargetPath = work.file("w.doc");
    ExportWord(OutputTo(WordTargetPath), c.noAsk);
    const QStringList& log = word.log().lines;
    EXPECT_EQ(RequesterLog().contains(T(Text::TXT00013) + "\n" + T(Text::TXT00127)), c.notice);
    EXPECT_EQ(log.filter("TabStops\\Add(").size(), c.tabStops);
    EXPECT_EQ(Has(log, "put Documents\\Add\\PageSetup\\Orientation = I1 1"), c.landscape);
    EXPECT_EQ(log.filter("TypeText(").size(), c.rows ? 1 : 0);
    EXPECT_EQ(log.first(), c.noAsk ? "put Visible = BOOL 0" : "put Visible = BOOL -1");
    const QStringList saves = log.filter("SaveAs(");
    if (c.saved) {
      ASSERT_EQ(saves.size(), 1);
      EXPECT_TRUE(saves[0].endsWith(QString::fromLatin1(c.saved))) << saves[0].toStdString();
      EXPECT_EQ(log.last(), "method Quit(I4 0)");
    } else {
      EXPECT_TRUE(saves.isEmpty());
      EXPECT_FALSE(Has(log, "method Quit(I4 0)")) << "Word stays open for the user";
    }
  }

  // Word without a new document: nothing more is sent, and a batch run says why.
  ScopedRecorderClass word(QStringLiteral("Word.Application"));
  word.log().Answer(QStringLiteral("Add"), ComVariant());
  Columns({5});
  Table({{"", "a", "/a"}});
  EXPECT_FALSE(ExportWord(OutputTo(WordTargetPath), 1));
  EXPECT_EQ(word.log().lines.last(), "call Documents\\Add");
  EXPECT_TRUE(ExportFailure.contains("no document")) << ExportFailure.toStdString();
}

TEST(OfficeCells, TwelveHourFoldNumberFormatsAndTexts) {
  const std::pair<const char*, const char*> folds[] = {
      {"03:15:20 PM", "15:15:20 AM"}, {"12:05 PM", "12:05 AM"},       {"12:30:00 AM", "00:30:00 AM"},
      {"02:30 PM", "14:30 AM"},       {"12:00 AM", "00:00 AM"},       {"09:00:00", "09:00:00"},
      {"11:59:59 AM", "11:59:59 AM"}, {"", ""},
  };
  for (const auto& [from, to] : folds) EXPECT_EQ(FoldTwelveHour(from), to) << from;

  date64 t = -1;
  EXPECT_TRUE(ReadSheetTime("00:00:00", 0, &t)) << "midnight is a time";
  EXPECT_EQ(t, 0);
  EXPECT_TRUE(ReadSheetTime(FoldTwelveHour("12:00 AM"), 3, &t));
  EXPECT_EQ(t, 0);
  EXPECT_TRUE(ReadSheetTime(FoldTwelveHour("02:30 PM"), 3, &t));
  EXPECT_EQ(FormatDate64("%hh:%ii:%ss", t), "14:30:00");
  EXPECT_FALSE(ReadSheetTime("25:00:00", 0, &t)) << "a time the mask does not read";
  EXPECT_FALSE(ReadSheetTime("9 o'clock", 0, &t));
  date64 d = -1;
  EXPECT_TRUE(ReadSheetDate("05.03.2024", 0, &d));
  EXPECT_EQ(FormatDate64("%yyyy-%mm-%dd", d), "2024-03-05");
  EXPECT_FALSE(ReadSheetDate("31.02.2024", 0, &d));

  struct Format {
    const char* value;
    const char* decimal;
    const char* thousands;
    bool drop;
    const char* format;
  };
  const Format formats[] = {
      {"1234", ".", ",", false, "#,##0"},     {"12.50", ".", ",", false, "#,##0.00"}, {"12.5", ",", ".", false, "#.##0,0"},
      {"0.125", ".", ",", true, "###0.000"},  {"7", ".", "'", false, "#'##0"},
  };
  for (const Format& f : formats) EXPECT_EQ(ExcelNumberFormat(f.value, f.decimal, f.thousands, f.drop), f.format) << f.value;

  const std::pair<const char*, const char*> texts[] = {
      {"=1+1", "'=1+1"}, {"+x", "'+x"}, {"-5", "-5"}, {"-1.5", "-1.5"}, {"@home", "'@home"}, {"-", "'-"}, {"a=b", "a=b"}, {"", ""},
  };
  for (const auto& [from, to] : texts) EXPECT_EQ(ExcelCellText(from), to) << from;

  // File URLs carry every byte of the name: "#", "%", ":" and blanks encoded, a byte that is not
  // UTF-8 as itself.
  EXPECT_EQ(MakeFileUrl(PathFromNative(std::string("/a:b/100% #1 \xC3\xA9\xFF.ods"))),
            "file:///a%3Ab/100%25%20%231%20%C3%A9%FF.ods");
  EXPECT_EQ(FormulaString("say \"hi\")&x&(\""), "\"say \"\"hi\"\")&x&(\"\"\"");
}

TEST_F(OfficeCommands, ExcelCellsFollowTheirColumnsFormat) {
  ScopedRecorderClass excel(QStringLiteral("Excel.Application"));
  excel.log().Answer(QStringLiteral("Version"), ComVariant::Text(QStringLiteral("16.0")));
  excel.log().Answer(QStringLiteral("Application\\International(I1 3)"), ComVariant::Text(QStringLiteral(".")));
  excel.log().Answer(QStringLiteral("Application\\International(I1 4)"), ComVariant::Text(QStringLiteral(",")));
  excel.log().Answer(QStringLiteral("WindowState"), ComVariant::Integer(-4137));
  Columns({8, 10, 10, 10, 11, 12, 4, 300});
  Column(1, "@", "name");
  Column(2, "###########0", "size");
  Column(3, "##########0.00", "size_kb");
  Column(4, "AS DATE", "date_modified");
  Column(5, "AS TIME", "time_modified");
  Column(6, "hh:mm:ss.000", "duration");
  Column(7, "", "other", "abc", "x");
  Column(8, "@", "long");
  SetGadgetState(DurationFormatCheck, 1);
  SetGadgetState(DurationFormatCombo, 8);  // "####0.00": durations become numbers
  SetGadgetState(TimeFormatCheck, 1);      // the listing's times were "%hh:%ii:%ss AM"
  SetGadgetState(TimeFormatCombo, 2);
  Table({{"T", "Name\tSize\tKiB\tDate\tTime\tDuration\tOther\tLong", ""},
         {"", "=1+1\t1234\t12.50\t05.03.2024\t02:30:00 PM\t1.04\tx\ty", "/d/=1+1"},
         {"", "-5\t-5\t0.25\tn/a\t12:00:00 AM\t0.00\tx\ty", "/d/-5"},
         {"", "it's\t7\t1.00\t31.02.2024\t13:99:00 PM\t\t\t", "/d/it's"}});
  ExcelTargetPath = work.file("e.xls");
  EXPECT_FALSE(ExportExcel(OutputTo(ExcelTargetPath), 1));
  const QStringList& log = excel.log().lines;
  // Without the path steps ("call") that lead to each member.
  QStringList puts;
  for (const QString& l : log)
    if (!l.startsWith("call ") && !l.contains("ActiveCell") && !l.contains("VerticalAlignment")) puts << l;
  const QStringList expected{
      // Excel minimised and back, hidden.
      "put WindowState = I2 -4140", "put WindowState = I2 -4137", "put Visible = BOOL 0", "put ScreenUpdating = BOOL 0",
      // Widths + 1; an export width that is no number gives 0, the widest is 255; both wrap.
      "put Columns\\ColumnWidth = I1 9", "put Columns\\ColumnWidth = I1 11", "put Columns\\ColumnWidth = I1 11",
      "put Columns\\ColumnWidth = I1 11", "put Columns\\ColumnWidth = I1 12", "put Columns\\ColumnWidth = I1 13",
      "put Columns\\wraptext = BOOL -1", "put Columns\\ColumnWidth = I4 0", "put Columns\\wraptext = BOOL -1",
      "put Columns\\ColumnWidth = I2 255", "method Range\\Select()", "put ScreenUpdating = BOOL -1",
      "put ScreenUpdating = BOOL 0",
      // The header row, each cell selected and made a bold text on grey.
      "method Cells\\Select()", "put Cells(I1 1, I1 1) = BSTR 'Name'", "method Cells\\Select()",
      "put Cells(I1 1, I1 2) = BSTR 'Size'", "method Cells\\Select()", "put Cells(I1 1, I1 3) = BSTR 'KiB'",
      "method Cells\\Select()", "put Cells(I1 1, I1 4) = BSTR 'Date'", "method Cells\\Select()",
      "put Cells(I1 1, I1 5) = BSTR 'Time'", "method Cells\\Select()", "put Cells(I1 1, I1 6) = BSTR 'Duration'",
      "method Cells\\Select()", "put Cells(I1 1, I1 7) = BSTR 'Other'", "method Cells\\Select()",
      "put Cells(I1 1, I1 8) = BSTR 'Long'", "put ScreenUpdating = BOOL -1", "put ScreenUpdating = BOOL 0",
      // A name that would be a formula stays a text; numbers get Excel's separators.
      "put Cells\\NumberFormat = BSTR '@'", "put Cells(I1 2, I1 1) = BSTR ''=1+1'",
      "put Cells\\NumberFormat = BSTR '#,##0'", "put Cells(I1 2, I1 2) = BSTR '1234'",
      "put Cells\\NumberFormat = BSTR '#,##0.00'", "put Cells(I1 2, I1 3) = BSTR '12.50'",
      "put Cells(I1 2, I1 4) = BSTR '03/05/2024'", "put Cells(I1 2, I1 5) = BSTR '14:30:00'",
      "put Cells\\NumberFormat = BSTR '#,##0.00'", "put Cells(I1 2, I1 6) = BSTR '1.04'",
      "put Cells(I1 2, I1 7) = BSTR 'x'", "put Cells(I1 2, I1 8) = BSTR 'y'",
      // A number keeps its sign; a placeholder date stays; midnight is written.
      "put Cells\\NumberFormat = BSTR '@'", "put Cells(I1 3, I1 1) = BSTR '-5'",
      "put Cells\\NumberFormat = BSTR '#,##0'", "put Cells(I1 3, I1 2) = BSTR '-5'",
      "put Cells\\NumberFormat = BSTR '#,##0.00'", "put Cells(I1 3, I1 3) = BSTR '0.25'",
      "put Cells(I1 3, I1 4) = BSTR 'n/a'", "put Cells(I1 3, I1 5) = BSTR '00:00:00'",
      "put Cells\\NumberFormat = BSTR '#,##0.00'", "put Cells(I1 3, I1 6) = BSTR '0.00'",
      "put Cells(I1 3, I1 7) = BSTR 'x'", "put Cells(I1 3, I1 8) = BSTR 'y'",
      // An impossible date and an unreadable time leave their cells empty.
      "put Cells\\NumberFormat = BSTR '@'", "put Cells(I1 4, I1 1) = BSTR 'it's'",
      "put Cells\\NumberFormat = BSTR '#,##0'", "put Cells(I1 4, I1 2) = BSTR '7'",
      "put Cells\\NumberFormat = BSTR '#,##0.00'", "put Cells(I1 4, I1 3) = BSTR '1.00'",
      "put Cells(I1 4, I1 4) = BSTR ''", "put Cells(I1 4, I1 5) = BSTR ''",
      "put Cells\\NumberFormat = BSTR '#,##0'", "put Cells(I1 4, I1 6) = BSTR ''",
      "put Cells(I1 4, I1 7) = BSTR ''", "put Cells(I1 4, I1 8) = BSTR ''",
      // The end: the workbook saved in Excel 16's format by the sheet, then Excel quits.
      "put ScreenUpdating = BOOL -1", "method Range\\Select()",
      "method ActiveSheet\\SaveAs(BSTR '" + RunWorkFolder() + "office-out/document.xlsx', I1 51)", "method Quit()",
  };
  EXPECT_EQ(puts, expected) << Lines(log).toStdString();
  EXPECT_TRUE(Has(log, "call Version"));
  EXPECT_FALSE(QFileInfo::exists(work.file("e.xlsx")));
}

TEST_F(OfficeCommands, ExcelLinksGoByHandle) {
  ScopedRecorderClass excel(QStringLiteral("Excel.Application"));
  excel.log().Answer(QStringLiteral("Version"), ComVariant::Text(QStringLiteral("11.0")));
  Columns({10, 20, 30, 10});
  Column(1, "@", "name");
  Column(2, "@", "path");
  Column(3, "@", "exif_gpsgooglemapslink");
  Column(4, "@", "prop_link");
  SetGadgetState(ExcelHyperlinksCheck, 1);
  SetGadgetState(ExcelFixedHeaderCheck, 1);
  SetGadgetState(ExcelLandscapeCheck, 1);
  Table({{"T", "Name\tPath\tMap\tLink", ""},
         {"Z", "/data/", "/data/"},
         {"Z", "./relative/", "/data/relative/"},
         {"", "a b.txt\t/data/\thttps://maps.example/?q=1\t/elsewhere/t", "/data/a b.txt"},
         {"", "c.txt\t/data/\tno map\t", ""}});
  ExcelTargetPath = work.file("links.xlsm");
  ExportExcel(OutputTo(ExcelTargetPath), 1);
  const QStringList& log = excel.log().lines;
  QStringList puts;
  for (const QString& l : log.mid(log.indexOf("put Cells(I1 1, I1 4) = BSTR 'Link'")))
    if (!l.startsWith("call ") && !l.contains("VerticalAlignment") && !l.contains("NumberFormat")) puts << l;
  const QString add = QStringLiteral("method ActiveSheet\\Hyperlinks\\Add(DISPATCH <Cells>, ");
  const QString opt = QStringLiteral(", ERROR 0x80020004, ERROR 0x80020004, ");
  const QStringList expected{
      "put Cells(I1 1, I1 4) = BSTR 'Link'",
      // A fixed header after every header cell.
      "put ActiveWindow\\SplitColumn = I4 0", "put ActiveWindow\\SplitRow = I1 1", "put ActiveWindow\\FreezePanes = BOOL -1",
      "put ActiveSheet\\PageSetup\\PrintTitleRows = BSTR '1:1'", "put ScreenUpdating = BOOL -1",
      "put ScreenUpdating = BOOL 0",
      // An absolute folder heading is a link; the cell goes to the link by its handle.
      add + "BSTR '/data/')", "put Cells\\Font\\Underline = BOOL 0", "put Cells\\Font\\ColorIndex = I1 5",
      "put Cells\\Font\\Bold = BOOL -1",
      "put Cells(I1 3, I1 1) = BSTR './relative/'", "put Cells\\Font\\Bold = BOOL -1",
      // The name links to the row's file, a path to itself, a map link to its address.
      add + "BSTR '/data/a b.txt'" + opt + "BSTR 'a b.txt')", "put Cells\\Font\\Underline = BOOL 0",
      "put Cells\\Font\\ColorIndex = I1 5",
      add + "BSTR '/data/')", "put Cells\\Font\\Underline = BOOL 0", "put Cells\\Font\\ColorIndex = I1 5",
      add + "BSTR 'https://maps.example/?q=1')",
      // The link-target column is no link.
      "put Cells(I1 4, I1 4) = BSTR '/elsewhere/t'",
      // Without a path the name is a text, still in the link's colour.
      "put Cells(I1 5, I1 1) = BSTR 'c.txt'", "put Cells\\Font\\Underline = BOOL 0", "put Cells\\Font\\ColorIndex = I1 5",
      add + "BSTR '/data/')", "put Cells\\Font\\Underline = BOOL 0", "put Cells\\Font\\ColorIndex = I1 5",
      "put Cells(I1 5, I1 3) = BSTR 'no map'", "put Cells(I1 5, I1 4) = BSTR ''",
      // Landscape, then Excel 11's own format.
      "put ScreenUpdating = BOOL -1", "method Range\\Select()", "put ActiveSheet\\PageSetup\\Orientation = I1 2",
      "method ActiveSheet\\SaveAs(BSTR '" + RunWorkFolder() + "office-out/document.xls', I1 56)", "method Quit()",
  };
  EXPECT_EQ(puts, expected) << Lines(log).toStdString();
}

TEST_F(OfficeCommands, SpreadsheetBatchRefusesMoreRowsThanASheetHolds) {
  ASSERT_TRUE(CreateListDatabase());
  ASSERT_EQ(sqlite3_exec(ListDatabase,
                         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1048577) "
                         "INSERT INTO liste (pfad_datei, marker, zeile) SELECT X'', X'', X'6100' FROM n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_TRUE(EndListTransaction());
  CloseListDatabase();
  Columns({1});
  Column(1, "@", "name");
  ScopedRecorderClass excel(QStringLiteral("Excel.Application"));
  ExcelTargetPath = work.file("big.xlsx");
  EXPECT_FALSE(ExportExcel(OutputTo(ExcelTargetPath), 1));
  EXPECT_TRUE(ExportFailure.contains("1048577 rows")) << ExportFailure.toStdString();
  EXPECT_TRUE(excel.log().lines.isEmpty()) << "Excel is not even started";
  CalcTargetPath = work.file("big.ods");
  EXPECT_FALSE(ExportCalc(OutputTo(CalcTargetPath), 1));
  EXPECT_TRUE(ExportFailure.contains("more than a sheet holds")) << ExportFailure.toStdString();
}

// The office buttons of the window: a program that is not there, or one that cannot be driven,
// is said in a message; nothing is ever silent.
TEST_F(OfficeCommands, ButtonsSayWhyNoDocumentOpens) {
  Columns({5, 1});
  Column(1, "@", "name");
  Column(2, "#", "size");
  Table({{"", "a.txt\t1", "/x/a.txt"}});
  SetOfficeModulePath(work.file("no-office-module.so"));
  struct Case {
    const char* name;
    int button;
    bool* installed;
    bool on;
    QString says;
  };
  const Case cases[] = {
      {"Word not found", WordButton, &WordInstalled, false, T(Text::TXT00040)},
      {"Word set as installed, no automation server", WordButton, &WordInstalled, true, T(Text::TXT00042)},
      {"Excel not found", ExcelButton, &ExcelInstalled, false, T(Text::TXT00041) + "\r\n\r\n" + T(Text::TXT00041a)},
      {"Excel set as installed, no automation server", ExcelButton, &ExcelInstalled, true, T(Text::TXT00043)},
      {"Writer not found", WriterButton, &WriterInstalled, false, T(Text::TXT00040)},
      {"Writer without the office module", WriterButton, &WriterInstalled, true, T(Text::TXT00048)},
      {"Calc not found", CalcButton, &CalcInstalled, false, T(Text::TXT00041)},
      {"Calc without the office module", CalcButton, &CalcInstalled, true, T(Text::TXT00049)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *c.installed = c.on;
    RequesterLog().clear();
    uitest::ClickEvent(c.button);
    *c.installed = false;
    EXPECT_EQ(RequesterLog(), QStringList{T(Text::TXT00013) + "\n" + c.says});
  }
  SetOfficeModulePath({});
}

// A button whose office check did not finish at the start asks again: an answer now goes on to
// the output (here as far as the missing office module), a missing office is said as before, and
// a check that does not finish now either is said as such, never as an office to install.
TEST_F(OfficeCommands, AnOfficeLeftUnknownIsAskedAgainWhenItsButtonIsPressed) {
  Columns({5, 1});
  Column(1, "@", "name");
  Table({{"", "a.txt", "/x/a.txt"}});
  SetOfficeModulePath(work.file("no-office-module.so"));
  struct Case {
    const char* name;
    int button;
    bool *installed, *unknown;
    const char* xdgMime;
    QString says;
    bool stillUnknown;
  };
  const QString unanswered = T(Text::TXT00040b) + "\r\n\r\nxdg-mime failed with exit code 4";
  const Case cases[] = {
      {"Writer there now", WriterButton, &WriterInstalled, &WriterUnknown, "echo office-writer.desktop\n", T(Text::TXT00048), false},
      {"Writer missing", WriterButton, &WriterInstalled, &WriterUnknown, "exit 0\n", T(Text::TXT00040), false},
      {"Writer still unanswered", WriterButton, &WriterInstalled, &WriterUnknown, "exit 4\n", unanswered, true},
      {"Calc there now", CalcButton, &CalcInstalled, &CalcUnknown, "echo office-calc.desktop\n", T(Text::TXT00049), false},
      {"Calc missing", CalcButton, &CalcInstalled, &CalcUnknown, "exit 0\n", T(Text::TXT00041), false},
      {"Calc still unanswered", CalcButton, &CalcInstalled, &CalcUnknown, "exit 4\n", unanswered, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfficeCheckStandIn office(c.xdgMime);
    *c.installed = false;
    *c.unknown = true;
    RequesterLog().clear();
    uitest::ClickEvent(c.button);
    EXPECT_EQ(RequesterLog(), QStringList{T(Text::TXT00013) + "\n" + c.says});
    EXPECT_EQ(*c.unknown, c.stillUnknown);
    *c.installed = *c.unknown = false;
  }
  SetOfficeModulePath({});
}

namespace {
// The office's service manager answered by a recorder for one case, the real one again after.
struct RecordedOffice {
  struct Restore {
    ~Restore() { ComRegisterClass(QStringLiteral("com.sun.star.ServiceManager"), [] { return NewOfficeServiceManager(); }); }
  } restore;
  ScopedRecorderClass recorder{QStringLiteral("com.sun.star.ServiceManager")};
  ComRecorder::Log& log() { return recorder.log(); }
};
}  // namespace

// Writer and Calc from the window: control characters, which a stored document cannot hold,
// reach the office as U+FFFD; every call the office refuses is counted and said in one message,
// a row whose text did not go in as a lost row. Calc puts its cells in with one data array per
// block; when the office refuses it, the cells go in one by one, each refusal counted.
TEST_F(OfficeCommands, OfficeOutputsCheckEveryCallAndSayWhatWasRefused) {
  Columns({12, 3});
  Column(1, "@", "name");
  Column(2, "#", "size");
  Table({{"T", "Name\tSize", ""},
         {"Z", "/data/", "/data/"},
         {"", "ctl\x01one.txt\t1", "/data/ctl\x01one.txt"},
         {"", "esc\x1b.txt\t2", "/data/esc\x1b.txt"},
         {"", "plain.txt\t3", "/data/plain.txt"}});
  const QString incomplete = T(Text::TXT00013) + "\n" + T(Text::TXT00474) + "\r\n\r\n";
  struct Case {
    const char* name;
    bool (*call)(const OutputOptions&, int);
    const char* textPut;  // how the texts go in
    Text::TextKey lost;   // the kind a refused text put counts as
  };
  const Case cases[] = {{"writer", ExportWriter, "\\String = BSTR '", LostRows},
                        {"calc", ExportCalc, "\\setDataArray(", RefusedCalls}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      RecordedOffice office;
      office.log().Answer("PageStyleName", ComVariant::Text("Standard"));
      RequesterLog().clear();
      ASSERT_TRUE(c.call(ReadOutputOptions(), 0));
      const QStringList texts = office.log().lines.filter(c.textPut);
      ASSERT_FALSE(texts.isEmpty()) << Lines(office.log().lines).toStdString();
      const QString all = texts.join(u'\n');
      EXPECT_FALSE(all.contains(QChar(1)) || all.contains(QChar(0x1B))) << all.toStdString();
      EXPECT_EQ(all.count(QChar(0xFFFD)), 2) << all.toStdString();
      EXPECT_TRUE(all.contains("plain.txt")) << all.toStdString();
      EXPECT_TRUE(RequesterLog().isEmpty()) << RequesterLog().join('\n').toStdString();
    }
    {
      RecordedOffice office;
      office.log().Answer("PageStyleName", ComVariant::Text("Standard"));
      office.log().Fail("String", DISP_E_EXCEPTION, "no room for the text");
      office.log().Fail("setDataArray", DISP_E_EXCEPTION, "no room for the cells");
      office.log().Fail("CharWeight", E_FAIL);
      RequesterLog().clear();
      ASSERT_TRUE(c.call(ReadOutputOptions(), 0)) << "the document is there, with what the office took";
      const QStringList& log = office.log().lines;
      const qsizetype texts = log.filter("\\String = BSTR '").size(), weights = log.filter("\\CharWeight = ").size();
      ASSERT_GT(weights, 0);
      QStringList lines;
      if (c.lost == LostRows) {
        // The first refusal is a weight, before any text: the kinds come in that order. Every
        // row of a refused text is lost: the column headers, the folder and three entries.
        lines << T(RefusedCalls) + QStringLiteral(" %1 (CharWeight: refused (code 0x80004005))").arg(weights);
        lines << T(LostRows) + QStringLiteral(" 5 (String: no room for the text)");
      } else {
        // The refused array is written again cell by cell: the texts' refusals come first.
        EXPECT_EQ(log.filter("\\setDataArray(").size(), 2) << Lines(log).toStdString();
        EXPECT_EQ(texts, 6) << Lines(log).toStdString();
        EXPECT_EQ(log.filter("getCellByPosition\\Value = R8 ").size(), 3) << Lines(log).toStdString();
        lines << T(RefusedCalls) + QStringLiteral(" %1 (String: no room for the text)").arg(texts + weights);
      }
      EXPECT_EQ(RequesterLog(), QStringList{incomplete + lines.join("\r\n")});
    }
  }
}

// A batch run whose office does not store the document: the document or the program is closed
// all the same, the run says which office refused (with its own words where it gave any), and
// the old file stays as it was.
TEST_F(OfficeCommands, AStoreTheOfficeRefusesClosesAndLeavesTheOldFile) {
  Columns({5});
  Column(1, "@", "name");
  Table({{"", "a", "/a"}});
  struct Case {
    const char* name;
    bool (*call)(const OutputOptions&, int);
    const char* progId;  // the automation server the output drives
    const char* store;   // the member that stores
    QString* target;
    const char* file;   // the target the office's document would be put in place as
    const char* why;
    const char* close;  // the last call: the document or the program closed
  };
  const Case cases[] = {
      {"word", ExportWord, "Word.Application", "SaveAs", &WordTargetPath, "w.docx", "Word did not save the document",
       "method Quit(I4 0)"},
      {"excel", ExportExcel, "Excel.Application", "SaveAs", &ExcelTargetPath, "e.xlsx", "Excel did not save the workbook",
       "method Quit()"},
      {"writer", ExportWriter, "com.sun.star.ServiceManager", "storeToURL", &WriterTargetPath, "w.odt",
       "the office did not store the document: the disk is full", "dispose"},
      {"calc", ExportCalc, "com.sun.star.ServiceManager", "storeToURL", &CalcTargetPath, "c.ods",
       "the office did not store the spreadsheet: the disk is full", "dispose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedOffice::Restore restore;
    ScopedRecorderClass office(QString::fromLatin1(c.progId));
    office.log().Answer(QStringLiteral("Version"), ComVariant::Text(QStringLiteral("16.0")));
    office.log().Answer(QStringLiteral("PageStyleName"), ComVariant::Text(QStringLiteral("Standard")));
    office.log().Fail(QString::fromLatin1(c.store), DISP_E_EXCEPTION, QStringLiteral("the disk is full"));
    const QString target = work.file(QString::fromLatin1(c.file));
    WriteFile(target, "old");
    *c.target = target;
    EXPECT_FALSE(c.call(ReadOutputOptions(), 1));
    EXPECT_EQ(ExportFailure, QString::fromLatin1(c.why));
    const QStringList& log = office.log().lines;
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.filter(QString::fromLatin1(c.store)).size(), 1) << Lines(log).toStdString();
    EXPECT_TRUE(log.last().contains(QString::fromLatin1(c.close))) << Lines(log).toStdString();
    EXPECT_EQ(ReadFile(target), "old");
  }
}
