// The workbook writer on command files of our own, read back with openpyxl; and the two pieces of
// the XLSX output that make its texts: the escapes of a field and the locale's date codes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include "output/xlsx_output.h"
#include "xlsx_test_support.h"

using xlsxtest::ReadWorkbook;
using xlsxtest::Workbook;

namespace {

// exit is -2 when the writer crashed or was killed, otherwise its exit code; book stays unread
// when reading was skipped or no workbook was written.
struct WriterRun {
  int exit = -1;
  QString err;
  Workbook book;
};

// Runs the writer on `lines` (joined by CR LF) in a fresh work folder.
WriterRun RunWriter(const QByteArrayList& lines, const TempFolder& work, bool read = true) {
  // The writer reads its commands from this fixed name in its working folder, one tab-separated
  // command per line.
  WriteFile(work.file("TBU_Writer_Input.txt"), lines.join("\r\n") + "\r\n");
  QProcess p;
  p.setWorkingDirectory(work.path());
  // The writer runs without arguments, so everything it does comes from the input file.
  p.start(QStringLiteral(TBU_WRITER_CHECKED), {});
  p.waitForFinished(120000);
  WriterRun run;
  run.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  run.err = QString::fromUtf8(p.readAllStandardError());
  // Passing read as false skips openpyxl, which the many-links test needs because reading back
  // takes minutes there.
  if (read && QFile::exists(work.file("TBU_Writer_Output.xlsx"))) run.book = ReadWorkbook(work.file("TBU_Writer_Output.xlsx"));
  return run;
}

// Shared format definitions: the command, then the format's name, then its options; myLink ends
// with an empty field after a trailing tab.
const QByteArrayList Formats = {
    "add_format\tmyTitle\tcolor=#000000\tbg_color=#E6E6E6\talign=left\talign=vcenter\tbold",
    "add_format\tmyLink\tcolor=#0000FF\talign=left\talign=top\t",
    "add_format\tmyLargeText\talign=vjustify\twrap",
    "add_format\tmyColumn1\talign=top\tnum_format=#,##0.00",
    "add_format\tmyColumn2\talign=top\tnum_format=dd.mm.yyyy",
    "add_format\tmyColumn3\talign=top\tnum_format=h:mm:ss AM/PM",
};

}  // namespace

TEST(XlsxWriter, EveryCommandReadsBack) {
  TempFolder work;
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(work.file("TempThumb1.jpg"), "JPEG"));
  const QByteArray jpeg = work.file("TempThumb1.jpg").toUtf8();
  QByteArrayList lines = Formats;
  // Commands that take a format carry it in the second field, left empty here; the second
  // set_column gives columns 1 and 2 width 40.
  lines << "set_default_row\t\t\t\t15"
        << "set_column\t\t0\t0\t15"
        << "set_column\t\t1\t2\t40"
        << "set_row\t0\t20"  // the header's short form: row 0, 20 points
        << "write_string\tmyTitle\t0\t0\tName"
        << "write_string\tmyTitle\t0\t1\t"
        << "freeze_pane\t\t1\t0"
        << "set_row\t\t1\t\t24"
        << "insert_image\t\t1\t0\t" + jpeg + "\t4\t3\t1\t1"
        << "write_number\tmyColumn1\t1\t1\t1234.5"
        << "write_date_time\tmyColumn2\t2\t0\t2023-03-05T00:00:00.000"
        << "write_date_time\tmyColumn3\t2\t1\t1899-12-31T13:23:45.000"
        << "write_date_time\tmyColumn3\t2\t2\t1899-12-31T00:00:00.000"
        << "write_url\tmyLink\t3\t0\tfile:///data/a%23b%25c%20d.txt\ta#b%c d.txt"
        << "write_url\tmyLink\t3\t1\thttps://example.org/x?y=1"
        << "write_string\tmyLargeText\t4\t0\tline\\nfeed\\ttab\\\\back\\q"
        << "write_string\t\t5\t0\t";
  const WriterRun run = RunWriter(lines, work);
  ASSERT_EQ(run.exit, 0) << run.err.toStdString();
  const Workbook& b = run.book;
  ASSERT_TRUE(b.read) << b.error.toStdString();

  EXPECT_EQ(b.freeze, "A2");
  // Row 0 in the commands is row 1 in openpyxl, hence heights 1 and 2.
  EXPECT_EQ(b.heights.value(1), 20.0) << "the header's three-field set_row";
  EXPECT_EQ(b.heights.value(2), 24.0);
  // Widths read back about 0.7 above the value that was set, so 15 and 40 are checked as 15.7 and
  // 40.7, within 0.1.
  EXPECT_NEAR(b.widths.value("A"), 15.7, 0.1);
  EXPECT_NEAR(b.widths.value("C"), 40.7, 0.1) << "a range of columns";
  EXPECT_EQ(b["A1"].value, "Name");
  EXPECT_TRUE(b["A1"].bold);
  EXPECT_EQ(b["A1"].fill, "FFE6E6E6");
  EXPECT_EQ(b["A1"].vertical, "center");
  EXPECT_FALSE(b.has("B1")) << "an empty text leaves the cell empty";
  EXPECT_EQ(b.images, (std::vector<std::pair<int, int>>{{1, 0}}));

  EXPECT_EQ(b["B2"].type, "float");
  EXPECT_EQ(b["B2"].value, "1234.5");
  EXPECT_EQ(b["B2"].format, "#,##0.00");
  // A date at midnight reads back as a datetime with no fractional seconds.
  EXPECT_EQ(b["A3"].value, "2023-03-05T00:00:00");
  EXPECT_EQ(b["A3"].format, "dd.mm.yyyy");
  EXPECT_EQ(b["B3"].type, "time") << "1899-12-31 is a time without a date";
  EXPECT_EQ(b["B3"].value, "13:23:45");
  EXPECT_EQ(b["C3"].type, "time") << "midnight too";
  EXPECT_EQ(b["C3"].value, "00:00:00");

  EXPECT_EQ(b["A4"].value, "a#b%c d.txt");
  EXPECT_EQ(b["A4"].link, "file:///data/a%23b%25c%20d.txt") << "escapes stay as they are, nothing is cut at '#'";
  EXPECT_EQ(b["A4"].colour, "FF0000FF");
  EXPECT_EQ(b["B4"].value, "https://example.org/x?y=1") << "without a shown text the target shows";
  EXPECT_EQ(b["B4"].link, "https://example.org/x?y=1");

  EXPECT_EQ(b["A5"].value, "line\nfeed\ttab\\back\\q") << "escapes undone; an unknown one stays";
  EXPECT_TRUE(b["A5"].wrap);
  EXPECT_EQ(b["A5"].vertical, "justify");
}

TEST(XlsxWriter, NumbersAreNumbersOnlyWhenTheWholeTextIsOne) {
  TempFolder work;
  struct Case {
    const char* text;
    const char* type;
    const char* value;
  };
  // A leading plus is dropped, as "+0.7" shows; "1e999" overflows a double and stays text, and so
  // does a leading space.
  const Case cases[] = {
      {"42", "int", "42"},       {"-3.25", "float", "-3.25"},    {"+0.7", "float", "0.7"},
      {"1e3", "int", "1000"},    {"NaN", "str", "NaN"},          {"inf", "str", "inf"},
      {"1.5 MiB", "str", "1.5 MiB"}, {"12abc", "str", "12abc"},  {"0x10", "str", "0x10"},
      {"1e999", "str", "1e999"}, {" 5", "str", " 5"},
  };
  QByteArrayList lines = Formats;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    lines << "write_number\tmyColumn1\t" + QByteArray::number(qulonglong(i)) + "\t0\t" + cases[i].text;
  lines << "write_number\tmyColumn1\t20\t0\t";  // an empty value: an empty cell
  const WriterRun run = RunWriter(lines, work);
  ASSERT_EQ(run.exit, 0) << run.err.toStdString();
  ASSERT_TRUE(run.book.read) << run.book.error.toStdString() << " (openpyxl cannot open a workbook with NaN in it)";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    // Case i is written to row i in the commands, which is row i + 1 in the sheet.
    const xlsxtest::Cell& c = run.book[QStringLiteral("A%1").arg(i + 1)];
    EXPECT_EQ(c.type, cases[i].type);
    EXPECT_EQ(c.value, cases[i].value);
    EXPECT_EQ(c.format, "#,##0.00") << "text cells keep the column's format";
  }
  EXPECT_FALSE(run.book.has("A21"));
}

TEST(XlsxWriter, WhatASheetCannotHoldIsCountedAndTheRestWritten) {
  TempFolder work;
  // 32,767 UTF-16 units at most: a character beyond the basic plane counts two and is not split.
  const QByteArray astral = "\xF0\x9F\x98\x80";  // U+1F600
  // The 32,766 x's leave one unit, too few for a character that counts two, so the text is cut
  // right before it and the tail is lost with it.
  const QByteArray longText = QByteArray(32766, 'x') + astral + "tail";
  const QByteArray longUrl = "file:///" + QByteArray(2100, 'u');
  QByteArrayList lines = Formats;
  // The unknown command and the unknown format each count as a lost command, and the missing file
  // as a lost picture. Row 1048575 is the sheet's last; the lost-rows count is expected as 2,
  // while three commands name row 1048576 (twice) or row 1048577. The invalid UTF-8 byte is
  // replaced, not counted.
  lines << "write_string\t\t0\t0\t" + longText << "write_url\tmyLink\t1\t0\t" + longUrl + "\tshown"
        << "write_string\t\t2\t0\t\xC3(bad byte" << "frobnicate\t\t3\t0\tx" << "write_string\tnoSuchFormat\t3\t1\tx"
        << "insert_image\t\t3\t0\t" + work.file("missing.jpg").toUtf8() + "\t4\t3\t1\t1"
        << "write_string\t\t1048575\t0\tlast row" << "write_string\t\t1048576\t0\tbeyond"
        << "write_string\t\t1048576\t1\tbeyond" << "write_string\t\t1048577\t0\tbeyond";
  const WriterRun run = RunWriter(lines, work);
  // Exit 3 means some content was lost but the workbook was still written.
  EXPECT_EQ(run.exit, 3) << run.err.toStdString();
  EXPECT_EQ(run.err, "lost texts 1\nlost links 1\nlost rows 2\nlost pictures 1\nlost commands 2\n")
      << "our counts only, none of the library's warnings";
  ASSERT_TRUE(run.book.read) << run.book.error.toStdString();
  const Workbook& b = run.book;
  EXPECT_EQ(b["A1"].value, QString(32766, u'x')) << "cut before the character that would not fit";
  EXPECT_EQ(b["A2"].value, "shown");
  EXPECT_EQ(b["A2"].link, "") << "too long for a link: its text, without the link's colour";
  EXPECT_NE(b["A2"].colour, "FF0000FF");
  EXPECT_EQ(b["A3"].value, QString::fromUtf8("\xEF\xBF\xBD(bad byte"));
  // B4's command named an unknown format, so nothing was written there.
  EXPECT_FALSE(b.has("B4"));
  EXPECT_EQ(b["A1048576"].value, "last row");
  EXPECT_EQ(b.maxRow, 1048576);
}

TEST(XlsxWriter, LinksBeyondTheSheetsLastAreWrittenAsText) {
  TempFolder work;
  QByteArrayList lines = Formats;
  // One link per row, 65,532 in all: two more than the sheet's 65,530, so the last two count as
  // lost and keep only their text.
  for (int i = 0; i < 65532; ++i) lines << "write_url\tmyLink\t" + QByteArray::number(i) + "\t0\thttps://e.org/" + QByteArray::number(i);
  const WriterRun run = RunWriter(lines, work, false);
  EXPECT_EQ(run.exit, 3);
  EXPECT_EQ(run.err, "lost links 2\n");
  // openpyxl takes minutes over 65,530 links: the sheet's XML is counted instead.
  QProcess p;
  // Prints the number of hyperlinks, whether A65530 and A65531 carry one, and whether the last URL
  // still appears in the sheet's XML as text.
  p.start(xlsxtest::Python(), {"-c",
                               "import re,sys,zipfile\n"
                               "x=zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()\n"
                               "print(len(re.findall('<hyperlink ',x)), 'A65530' in re.findall('<hyperlink ref=\"(A\\d+)\"',x),\n"
                               "      'A65531' in re.findall('<hyperlink ref=\"(A\\d+)\"',x), 'https://e.org/65531' in x)",
                               work.file("TBU_Writer_Output.xlsx")});
  p.waitForFinished(60000);
  EXPECT_EQ(p.readAllStandardOutput().trimmed(), "65530 True False True") << p.readAllStandardError().toStdString();
}

TEST(XlsxWriter, FailsWithoutItsCommandFileOrWhereItCannotWrite) {
  TempFolder work;
  QProcess p;
  p.setWorkingDirectory(work.path());
  p.start(QStringLiteral(TBU_WRITER_CHECKED), {});
  p.waitForFinished(30000);
  // With no command file the writer fails with exit 1 before it creates any workbook.
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(p.readAllStandardError().startsWith("tbu-writer: cannot read TBU_Writer_Input.txt"));
  EXPECT_FALSE(QFile::exists(work.file("TBU_Writer_Output.xlsx")));

  // The workbook's name is taken by a folder: no workbook, exit 1, the folder untouched.
  QDir().mkpath(work.file("TBU_Writer_Output.xlsx"));
  const WriterRun run = RunWriter({"write_string\t\t0\t0\tx"}, work);
  EXPECT_EQ(run.exit, 1);
  EXPECT_TRUE(run.err.startsWith("tbu-writer: cannot write TBU_Writer_Output.xlsx")) << run.err.toStdString();
  EXPECT_TRUE(QFileInfo(work.file("TBU_Writer_Output.xlsx")).isDir());
}

TEST(XlsxCommands, FieldsAreEscapedSoNoValueStartsALine) {
  struct Case {
    QString value;
    QByteArray field;
  };
  // Tab, CR, LF and backslash become backslash escapes; every other character passes through as
  // its UTF-8 bytes.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\tb\rc\nd\\e", "a\\tb\\rc\\nd\\\\e"},
      {QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {QString(QChar(0xDC80 + 0xFF)), "\xEF\xBF\xBD"},  // an undecodable byte's stand-in
  };
  for (const Case& c : cases) {
    QByteArray out;
    AppendCommandField(out, c.value);
    EXPECT_EQ(out, c.field) << c.value.toStdString();
  }
}

TEST(XlsxCommands, LocaleDatePatternsBecomeSpreadsheetCodes) {
  // Month and hour letters become the spreadsheet's lower-case codes. tt and AP become AM/PM, and
  // a lone t is dropped. Quoted literals and unquoted characters that are not ASCII are put in
  // double quotes, and a doubled single quote stands for one. zzz becomes 000.
  const std::pair<const char*, const char*> cases[] = {
      {"dd.MM.yyyy", "dd.mm.yyyy"},
      {"M/d/yy", "m/d/yy"},
      {"d MMM yyyy", "d mmm yyyy"},
      {"HH:mm:ss", "hh:mm:ss"},
      {"h:mm:ss tt t", "h:mm:ss AM/PM"},
      {"tt h:mm:ss", "AM/PM h:mm:ss"},
      {"h:mm AP", "h:mm AM/PM"},
      {"H\xE6\x99\x82mm\xE5\x88\x86ss\xE7\xA7\x92 t", "h\"\xE6\x99\x82\"mm\"\xE5\x88\x86\"ss\"\xE7\xA7\x92\""},
      {"yyyy'\xE5\xB9\xB4'M'\xE6\x9C\x88'd'\xE6\x97\xA5'", "yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\""},
      {"dddd, d. MMMM yyyy", "dddd, d. mmmm yyyy"},
      {"HH:mm:ss.zzz", "hh:mm:ss.000"},
      {"d 'de' MMMM", "d \"de\" mmmm"},
      {"h 'o''clock'", "h \"o'clock\""},
  };
  for (const auto& [pattern, code] : cases)
    EXPECT_EQ(SpreadsheetDateCode(QString::fromUtf8(pattern)), QString::fromUtf8(code)) << pattern;
}
