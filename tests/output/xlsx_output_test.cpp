// The XLSX output on real listings: the command file it hands the writer (kept by a stand-in
// that then runs the real writer), the workbook read back with openpyxl and LibreOffice, and
// every way the writer or the target can fail.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "../shell/program_run.h"
#include "../ui/listing_window_test_support.h"
#include "mount_support.h"
#include "base/column_table.h"
#include "base/system_values.h"
#include "output/export_frame.h"
#include "output/separated_text.h"
#include "output/state.h"
#include "output/xlsx_output.h"
#include "platform/process.h"
#include "platform/tool_run_folder.h"
#include "ui/gadgets.h"
#include "ui/output_options_window.h"
#include "xlsx_test_support.h"
#include "base/text_table.h"

using namespace enginetest;
using xlsxtest::ReadWorkbook;
using xlsxtest::Workbook;

namespace {

const QByteArray RealWriter = TBU_WRITER_BINARY;

// Fixture for the writer tests. SetUp saves PATH and installs the recording script before setting
// the target, so every export in a test leaves its command file, folder listing and memory limit
// in `out`. TearDown restores PATH and resets the globals that tests change: the writer time
// limit, the thumbnail size and the cache folder. That way one test's 500 ms limit or 60-pixel
// pictures cannot reach the next test.
struct Xlsx : EngineTest {
  TempFolder out;    // targets and what the stand-in keeps
  TempFolder tools;  // the stand-in writer
  // PATH as it was at SetUp. StandIn puts the tools folder in front of it, and TearDown writes it
  // back.
  QByteArray savedPath;

  void SetUp() override {
    EngineTest::SetUp();
    savedPath = qgetenv("PATH");
    // Installed in SetUp, so a test that never calls StandIn still runs the real writer through
    // the recording script.
    KeepingWriter();
    ExportDateiName = out.file("list.xlsx");
  }
  void TearDown() override {
    qputenv("PATH", savedPath);
    ForgetFoundTools();
    // The failure test lowers the limit to 500 ms. Without this reset, a later test with a slow
    // writer would be cut off.
    WriterTimeLimitMs = 60000;
    ThumbnailsMaxWidth = ThumbnailsMaxHeight = 100;
    CacheDir.clear();
    EngineTest::TearDown();
  }

  // The writer the output finds: a script of ours first on PATH.
  void StandIn(const QByteArray& body) {
    // The script is named tbu-writer, the name that appears in the failure texts, so the export
    // finds it on PATH in place of any installed writer.
    const QString script = tools.file("tbu-writer");
    WriteFile(script, "#!/bin/sh\n" + body + "\n");
    ::chmod(NativePath(script).c_str(), 0755);
    // The tools folder goes ahead of the saved PATH so this script wins. ForgetFoundTools drops
    // any earlier lookup, so the next export searches PATH again and finds the new script.
    qputenv("PATH", NativePath(tools.path()).c_str() + QByteArray(":") + savedPath);
    ForgetFoundTools();
  }
  // The real writer, with the command file and the names in the work folder kept first.
  void KeepingWriter() {
    // The script works on relative names, so it reads TBU_Writer_Input.txt from whatever folder
    // the writer is started in. It copies that file, lists the folder and records `ulimit -v`,
    // then uses exec to become the real writer. Because of exec, the exit status and the workbook
    // come from the real writer, and a stop or kill reaches the writer itself rather than a shell
    // around it.
    StandIn("cp TBU_Writer_Input.txt '" + out.file("commands.txt").toUtf8() + "'\nls > '" + out.file("workfiles.txt").toUtf8() +
            "'\nulimit -v > '" + out.file("limit.txt").toUtf8() + "'\nexec '" + RealWriter + "'");
  }
  QByteArrayList Commands() const {
    // Example: "a\r\nb\r\n" splits into "a\r", "b\r" and "". The empty piece after the last LF is
    // dropped. Each remaining line must end in CR, and chop removes it, leaving "a" and "b".
    QByteArrayList lines = ReadFile(out.file("commands.txt")).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& line : lines) {
      EXPECT_TRUE(line.endsWith('\r')) << "every line ends with CR LF: " << line.toStdString();
      line.chop(1);
    }
    return lines;
  }
  // Matching the word followed by a TAB means a command whose name only begins with `word` is not
  // collected.
  QByteArrayList CommandsOf(const QByteArray& word) const {
    QByteArrayList found;
    for (const QByteArray& line : Commands())
      if (line.startsWith(word + '\t')) found << line;
    return found;
  }
  // Nothing of the run stays in the work folder.
  void ExpectNoWorkFiles() const {
    // Writer files and thumbnails can land in the shared work folder or in the run's own folder,
    // so both are searched.
    for (const QString& folder : {WorkDir, RunWorkFolder()}) {
      const QStringList left = QDir(folder).entryList({"TBU_Writer_*", "TempThumb*"}, QDir::Files);
      EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }
  }
  QString Url(const QString& path) const {
    // The native bytes are percent-encoded with '/' kept as is. For example, "a#b%c d.txt" becomes
    // "a%23b%25c%20d.txt", so links to names that are not UTF-8 can still be compared byte for
    // byte.
    return "file://" + QString::fromLatin1(QByteArray(NativePath(path).c_str()).toPercentEncoding("/"));
  }
};

// Press and release are queued, not sent. They are delivered only when the export's own event loop
// runs, so a test can arrange an Escape before the export starts.
void PressEscape() {
  QWidget* w = WindowWidget(MainWindow);
  QApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  QApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
}

// Gives the row of `path` another text, as a listing could have made it.
void SetRowText(const QString& path, const QString& text) {
  // Writes straight into the listing's table, column zeile, for the row whose pfad_datei is
  // `path`. The table is opened anew each time, so the change is visible to the next read of the
  // rows.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(NativePath(ListTableFile()).c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE liste SET zeile = ?1 WHERE pfad_datei = ?2", -1, &q, nullptr), SQLITE_OK);
  BindTextBlob(q, 1, text);
  BindTextBlob(q, 2, path);
  EXPECT_EQ(sqlite3_step(q), SQLITE_DONE);
  // Exactly one row must change, so a path that matches no row fails here instead of silently
  // leaving the listing unchanged.
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_finalize(q);
  sqlite3_close(db);
}

// Used to prove that a failed export left the old target byte-for-byte untouched.
QByteArray Sha256(const QString& file) { return QCryptographicHash::hash(ReadFile(file), QCryptographicHash::Sha256); }

}  // namespace

TEST_F(Xlsx, CommandFileOfThreeColumnsWithAndWithoutPictures) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name", "BASE Size", "BASE DateModified"});
  List();
  SetGadgetState(ExcelFixedHeaderCheck, 0);
  // The second argument is the no-ask flag, named noAsk later in this file. With 1 nothing is
  // asked, and on failure the reason is left in ExportFailure.
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1)) << ExportFailure.toStdString();
  QByteArrayList c = Commands();
  // Twelve lines cover the checks below: the eight fixed formats (0–7), one format per column
  // (8–10) and the default row height (11).
  ASSERT_GE(c.size(), 12);
  EXPECT_EQ(c[0], "add_format\tmyTitle\tcolor=#000000\tbg_color=#E6E6E6\talign=left\talign=vcenter\tbold");
  EXPECT_EQ(c[3], "add_format\tmySubTotal\tcolor=#808080\talign=left\talign=top\t");
  EXPECT_EQ(c[7], "add_format\tmyLargeText\talign=vjustify\twrap");
  EXPECT_EQ(c[8], "add_format\tmyColumn1\talign=top\tnum_format=@");
  EXPECT_EQ(c[9], "add_format\tmyColumn2\talign=top\tnum_format=#,##0");
  EXPECT_EQ(c[10], "add_format\tmyColumn3\talign=top\tnum_format=" + SpreadsheetDateCode(LocaleShortDateFormat).toUtf8());
  EXPECT_EQ(c[11], "set_default_row\t\t\t\t15");
  // Each width is the listing's column width plus 2. ColumnWidths starts at index 1 for the first
  // listed column, which is sheet column 0.
  EXPECT_EQ(CommandsOf("set_column"),
            (QByteArrayList{"set_column\t\t0\t0\t" + QByteArray::number(ColumnWidths[1] + 2),
                            "set_column\t\t1\t1\t" + QByteArray::number(ColumnWidths[2] + 2),
                            "set_column\t\t2\t2\t" + QByteArray::number(ColumnWidths[3] + 2)}));
  EXPECT_TRUE(c.contains("set_row\t0\t20"));
  EXPECT_TRUE(c.contains("write_string\tmyTitle\t0\t2\tDate modified"));
  EXPECT_TRUE(CommandsOf("freeze_pane").isEmpty());
  EXPECT_TRUE(c.contains("write_string\t\t1\t0\t")) << "the blank row under the header: an empty cell";
  // Row 3 is the file: header at 0, blank row at 1, folder heading at 2. Its size, 3 bytes of
  // "abc", is a number in the Size column's format.
  EXPECT_TRUE(c.contains("write_number\tmyColumn2\t3\t1\t3"));
  ExpectNoWorkFiles();

  // With pictures: the listing moves one column to the right.
  SetGadgetState(ExcelThumbnailsCheck, 1);
  SetGadgetState(ExcelFixedHeaderCheck, 1);
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
  c = Commands();
  // With pictures, column 0 holds the thumbnails and takes the name myColumn1, so Name moves to
  // myColumn2 and the date to myColumn4.
  EXPECT_EQ(c[8], "add_format\tmyColumn2\talign=top\tnum_format=@");
  EXPECT_EQ(c[10], "add_format\tmyColumn4\talign=top\tnum_format=" + SpreadsheetDateCode(LocaleShortDateFormat).toUtf8());
  // TearDown resets the thumbnail size to 100 pixels; that size gives this width of 15.
  EXPECT_EQ(CommandsOf("set_column").value(0), "set_column\t\t0\t0\t15") << "100 pixels wide pictures";
  EXPECT_TRUE(CommandsOf("set_column").value(3).startsWith("set_column\t\t3\t3\t"));
  EXPECT_TRUE(c.contains("write_string\tmyTitle\t0\t0\t")) << "an empty title over the pictures";
  EXPECT_TRUE(c.contains("write_string\tmyTitle\t0\t3\tDate modified"));
  // Row 1, column 0 freezes only the header row, because the fixed-header check is on again.
  EXPECT_TRUE(c.contains("freeze_pane\t\t1\t0"));
  EXPECT_TRUE(c.contains("write_string\tmySubTitle\t2\t0\t" + Root().toUtf8())) << "headings stay in column 0";
}

TEST_F(Xlsx, ColumnWidthsAndNumberCodes) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name", "BASE Size", "BASE SizeKB", "BASE LineNumber", "BASE FileType"});
  List();
  ChangeShown([](Listing& l) {
    l.columns["BASE Name"].exportWidth = "40";
    l.columns["BASE LineNumber"].formatMask = "###0.000000";
    // The listing width of the second column is set to 300 to show the cap: the command below
    // carries 255.
    l.columnWidths[2] = 300;
  });
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
  EXPECT_EQ(CommandsOf("set_column").mid(0, 2), (QByteArrayList{"set_column\t\t0\t0\t40", "set_column\t\t1\t1\t255"}))
      << "the export width whatever the listing's; 255 at most";
  QByteArrayList codes;
  // The first eight formats are fixed. From the ninth on there is one per column, and everything
  // after "num_format=" (11 characters) is kept. Name and FileType are text "@". Size is "#,##0",
  // SizeKB "#,##0.00", and the mask "###0.000000" of LineNumber gains grouping as "#,##0.000000".
  for (const QByteArray& line : CommandsOf("add_format").mid(8)) codes << line.mid(line.indexOf("num_format=") + 11);
  EXPECT_EQ(codes, (QByteArrayList{"@", "#,##0", "#,##0.00", "#,##0.000000", "@"}));

  // A listing made with a number format without thousands character: none in the codes either.
  SetGadgetState(NumberFormatCheck, 1);
  // The listing is made with the number-format option on and the "," entry chosen. The option is
  // turned off before the export, so the grouping-free codes expected below come from the settings
  // stored with the listing.
  SetGadgetState(NumberFormatCombo, int(NumberSeparators.indexOf(",")));
  List();
  ChangeShown([](Listing& l) { l.columns["BASE LineNumber"].formatMask = "###0.000000"; });
  SetGadgetState(NumberFormatCheck, 0);
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
  codes.clear();
  for (const QByteArray& line : CommandsOf("add_format").mid(8)) codes << line.mid(line.indexOf("num_format=") + 11);
  EXPECT_EQ(codes, (QByteArrayList{"@", "###0", "###0.00", "###0.000000", "@"})) << "the listing's format, not the page's now";
}

// With folder sizes only, format 0 writes sizes as right-aligned text, and 1 and 2 as numbers with
// 0 or 2 decimals.
TEST_F(Xlsx, FolderSizesOnly) {
  MakeFile(P("a.txt"), "abc");
  MakeFile(P("sub/b.txt"), "abcdef");
  MakeFile(P("photo.png"), "x");
  Choose({"BASE Name", "BASE DateModified"});
  SetGadgetState(DirSizeOnlyOption, 1);
  SetGadgetState(ExcelHyperlinksCheck, 1);
  SetGadgetState(ExcelThumbnailsCheck, 1);
  struct Case {
    int format;
    const char* code;
    const char* sizeCommand;
  };
  for (const Case k : {Case{0, "@", "write_string\tmyTextRight"}, Case{1, "#,##0", "write_number\tmyColumn2"},
                       Case{2, "#,##0.00", "write_number\tmyColumn2"}}) {
    SCOPED_TRACE(k.format);
    SetGadgetState(DirSizeFormatCombo, k.format);
    const std::vector<Row> rows = List();
    ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
    const QByteArrayList formats = CommandsOf("add_format");
    // Among the add_format lines, index 8 is myColumn1 and index 9 myColumn2. Seeing the size code
    // on myColumn2 with thumbnails switched on shows this mode adds no picture column. This
    // matches the missing insert_image below.
    EXPECT_EQ(formats.value(9), "add_format\tmyColumn2\talign=top\tnum_format=" + QByteArray(k.code)) << "no picture column";
    EXPECT_EQ(formats.value(12), "add_format\tmyColumn5\talign=top\tnum_format=" + QByteArray(k.code));
    EXPECT_TRUE(CommandsOf("insert_image").isEmpty());
    const QByteArrayList sizes = CommandsOf(k.sizeCommand);
    EXPECT_FALSE(sizes.isEmpty());
    // The folder column: a link to the bare path, the shown text with its indentation.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Rows with a marker are skipped; only ordinary listing rows are checked.
      if (!rows[i].marker.isEmpty()) continue;
      const QString shown = rows[i].zeile.section('\t', 0, 0);
      const QByteArray row = QByteArray::number(qulonglong(i));
      // The link goes to the trimmed text, so the leading indentation is not part of the path. The
      // shown text loses only its trailing blanks.
      EXPECT_TRUE(Commands().contains("write_url\tmyLink\t" + row + "\t0\t" + Url(shown.trimmed()).toUtf8() + "\t" +
                                      QString(shown).remove(QRegularExpression(" +$")).toUtf8()))
          << shown.toStdString();
    }
  }
}

// Sizes that no number cell holds as the listing shows them keep the listing's text: sizes with
// their unit keep their thousands characters (files and the folder sizes in automatic units), and
// a size a double would round (2^53 + 1 bytes, sparse on a tmpfs) is its text on the right. The
// largest size below 2^53 stays a number.
TEST_F(Xlsx, SizesKeepTheListingsTextWhereNoNumberHoldsThem) {
  // Sparse files made with truncate take no room on the tmpfs, so sizes up to 2^53 + 1 bytes cost
  // nothing.
  mounttest::TmpfsMount disk;
  REQUIRE_MOUNT(disk);
  WriteFile(disk.file("b1001"), QByteArray(1001, 'x'));
  // 1024000 is 1000 KiB and 16492674416640 is 15360 GiB, so both show with a thousands character.
  // 9007199254740991 is 2^53 − 1, the largest integer a double holds exactly. 9007199254740993 is
  // 2^53 + 1, which a double would round to 2^53.
  const std::pair<const char*, const char*> sparse[] = {
      {"k1000", "1024000"}, {"g15360", "16492674416640"}, {"max", "9007199254740991"}, {"huge", "9007199254740993"}};
  for (const auto& [name, size] : sparse) ASSERT_EQ(RunProgram("truncate", {"-s", size, disk.file(name)}, {}), 0);
  const QString group = LocaleThousandsSeparator;
  ASSERT_FALSE(group.isEmpty());

  Choose({"BASE Name", "BASE Size", "EXT SizeAuto"});
  std::vector<Row> rows = List(disk.path());
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1)) << ExportFailure.toStdString();
  Workbook b = ReadWorkbook(ExportDateiName);
  ASSERT_TRUE(b.read) << b.error.toStdString();
  // Sheet rows count from 1, so listing row i is sheet row i + 1. This map gives the listing index
  // for each file name.
  QMap<QString, int> sheetRow;  // by name
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].marker.isEmpty() && !rows[i].path.isEmpty()) sheetRow[rows[i].zeile.section('\t', 0, 0).trimmed()] = int(i);
  // The five files on the tmpfs: b1001 and the four sparse files.
  ASSERT_EQ(sheetRow.size(), 5);
  for (auto it = sheetRow.cbegin(); it != sheetRow.cend(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const QString shownAuto = rows[std::size_t(it.value())].zeile.section('\t', 2, 2).trimmed();
    const xlsxtest::Cell& autoCell = b[QString("C%1").arg(it.value() + 1)];
    EXPECT_EQ(autoCell.type, "str");
    EXPECT_EQ(autoCell.value, shownAuto);
  }
  // Sizes are in column B (field 1), automatic units in column C (field 2).
  auto sizeCell = [&](const char* name) { return b[QString("B%1").arg(sheetRow.value(name) + 1)]; };
  EXPECT_EQ(b[QString("C%1").arg(sheetRow.value("b1001") + 1)].value, "1" + group + "001 Bytes");
  EXPECT_EQ(b[QString("C%1").arg(sheetRow.value("k1000") + 1)].value, "1" + group + "000.00 KiB");
  EXPECT_EQ(b[QString("C%1").arg(sheetRow.value("g15360") + 1)].value, "15" + group + "360.00 GiB");
  EXPECT_EQ(sizeCell("g15360").type, "int");
  EXPECT_EQ(sizeCell("g15360").value, "16492674416640");
  EXPECT_EQ(sizeCell("max").type, "int");
  EXPECT_EQ(sizeCell("max").value, "9007199254740991");
  EXPECT_EQ(sizeCell("huge").type, "str");
  // The size a double cannot hold is written as the listing's text, with thousands characters
  // between the digit groups.
  EXPECT_EQ(sizeCell("huge").value, QStringList({"9", "007", "199", "254", "740", "993"}).join(group));
  EXPECT_EQ(sizeCell("huge").horizontal, "right");

  // The folder sizes in automatic units, as the listing shows them.
  Choose({"BASE DateModified"});
  SetGadgetState(DirSizeOnlyOption, 1);
  SetGadgetState(DirSizeFormatCombo, 0);
  rows = List(disk.path());
  SetGadgetState(DirSizeOnlyOption, 0);
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1)) << ExportFailure.toStdString();
  b = ReadWorkbook(ExportDateiName);
  ASSERT_TRUE(b.read) << b.error.toStdString();
  int folders = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].marker.isEmpty() || rows[i].path.isEmpty()) continue;
    ++folders;
    for (const auto& [column, field] : {std::pair{"B", 1}, std::pair{"E", 4}}) {
      const QString shown = rows[i].zeile.section('\t', field, field).trimmed();
      EXPECT_TRUE(shown.contains(group)) << shown.toStdString();
      EXPECT_EQ(b[column + QString::number(i + 1)].value, shown);
      EXPECT_EQ(b[column + QString::number(i + 1)].horizontal, "right");
    }
  }
  // Only the tmpfs root is a folder here, so exactly one row is checked.
  EXPECT_EQ(folders, 1);
}

TEST_F(Xlsx, DatesAndTimesMidnightIncluded) {
  const std::pair<const char*, const char*> times[] = {
      {"13:23:45", "13:23:45"}, {"12:30:00", "12:30:00"}, {"00:05:00", "00:05:00"}, {"00:00:00", "00:00:00"}};
  for (const auto& [when, expected] : times) {
    // "13:23:45" gives the file name t132345.txt, so each file carries its time in its name.
    const QString name = QString("t%1.txt").arg(QString(when).remove(':'));
    MakeFile(P(name));
    Touch(P(name), QString("2023-03-05 ") + when);
  }
  // The file system may not keep dates before 1901: the row is given its date below.
  MakeFile(P("old.txt"));
  Choose({"BASE Name", "BASE DateModified", "BASE TimeModified"});
  for (int twelveHour : {0, 1}) {
    SCOPED_TRACE(twelveHour);
    SetGadgetState(TimeFormatCheck, twelveHour);
    SetGadgetState(TimeFormatCombo, twelveHour ? 2 : 0);  // "%hh:%ii:%ss AM"
    std::vector<Row> rows = List();
    // The row of old.txt is rewritten with a date in 1890 in the text of the chosen time format,
    // and the rows are read again so the export sees that text.
    SetRowText(P("old.txt"), twelveHour ? "old.txt\t01.01.1890\t10:00:00 AM" : "old.txt\t01.01.1890\t10:00:00");
    rows = ReadRows();
    ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
    const QByteArrayList c = Commands();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const QString name = rows[i].zeile.section('\t', 0, 0).trimmed();
      const QByteArray row = QByteArray::number(qulonglong(i));
      for (const auto& [when, expected] : times) {
        if (name != QString("t%1.txt").arg(QString(when).remove(':'))) continue;
        SCOPED_TRACE(rows[i].zeile.toStdString());
        // The date is written as a date-time at midnight. The time is written on the day
        // 1899-12-31, so only its time part counts. In the twelve-hour case the AM/PM text still
        // becomes the 24-hour time.
        EXPECT_TRUE(c.contains("write_date_time\tmyColumn2\t" + row + "\t1\t2023-03-05T00:00:00.000"));
        EXPECT_TRUE(c.contains("write_date_time\tmyColumn3\t" + row + "\t2\t1899-12-31T" + QByteArray(expected) + ".000"));
      }
      if (name == "old.txt") {
        EXPECT_TRUE(c.contains("write_string\tmyColumn2\t" + row + "\t1\t" + rows[i].zeile.section('\t', 1, 1).trimmed().toUtf8()))
            << "a date before 1900 keeps its text";
      }
    }
    const Workbook b = ReadWorkbook(ExportDateiName);
    int times0 = 0;
    // Exactly one cell, t000000.txt's, is a time of 00:00:00; old.txt's 10:00 does not count.
    for (const xlsxtest::Cell& cell : b.cells) times0 += cell.type == "time" && cell.value == "00:00:00";
    EXPECT_EQ(times0, 1) << "midnight is a time, not an empty cell";
  }
}

TEST_F(Xlsx, LinksLargeTextsAndBlankRows) {
  // Two folders of 130 characters each make the path of f.txt longer than 255 characters.
  const QString deep = QString(130, u'd') + "/" + QString(130, u'e') + "/";
  MakeFile(P("a#b%c d.txt"), "abc");
  // In the FileType column this name gives the text "4:3", which must not be taken for a path.
  MakeFile(P("x.4:3"), "x");
  MakeFile(P("sub/long name of a file.txt"), "x");
  MakeFile(P(deep + "f.txt"), "x");
  Choose({"BASE Name", "BASE FileType", "BASE Path"});
  SetGadgetState(ExcelHyperlinksCheck, 1);
  std::vector<Row> rows = List();
  ChangeShown([](Listing& l) { l.columns["BASE Name"].exportWidth = "12"; });
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
  QByteArrayList c = Commands();
  // Gives "?" when the path has no row, so the expectations using it fail instead of matching some
  // other row.
  auto rowOf = [&](const QString& path) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].path == path && rows[i].marker.isEmpty()) return QByteArray::number(qulonglong(i));
    return QByteArray("?");
  };
  EXPECT_TRUE(c.contains("write_url\tmyLink\t" + rowOf(P("a#b%c d.txt")) + "\t0\t" + Url(P("a#b%c d.txt")).toUtf8() +
                         "\ta#b%c d.txt"));
  // The Path column (column 2) of the file links to its folder, the listed root.
  EXPECT_TRUE(c.contains("write_url\tmyLink\t" + rowOf(P("a#b%c d.txt")) + "\t2\t" + Url(Root()).toUtf8() + "\t" +
                         Root().toUtf8()))
      << "a full path in any column leads there";
  EXPECT_TRUE(c.contains("write_string\tmyColumn2\t" + rowOf(P("x.4:3")) + "\t1\t4:3")) << "4:3 is no path";
  // Row 2 is the folder heading, written as a bold link.
  EXPECT_TRUE(c.contains("write_url\tmyLinkBold\t" + QByteArray::number(qulonglong(2)) + "\t0\t" + Url(Root()).toUtf8() + "\t" +
                         Root().toUtf8()));
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].marker.isEmpty() && rows[i].path.isEmpty()) {
      // Rows with neither marker nor path are blank rows, written as an empty cell in column 0.
      EXPECT_TRUE(c.contains("write_string\t\t" + QByteArray::number(qulonglong(i)) + "\t0\t")) << "blank row " << i;
    }

  // Headings relative to the listed folder stay text; without links nothing links; the export
  // width and 255 characters make large texts.
  SetGadgetState(ExcelHyperlinksCheck, 0);
  SetGadgetState(DirTitleRelativeCheck, 1);
  rows = List();
  ChangeShown([](Listing& l) { l.columns["BASE Name"].exportWidth = "12"; });
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
  c = Commands();
  EXPECT_TRUE(CommandsOf("write_url").isEmpty());
  EXPECT_TRUE(c.contains("write_string\tmySubTitle\t" + QByteArray::number(qulonglong(2)) + "\t0\t./"));
  // The export width of Name is 12. "long name of a file.txt" has 23 characters and takes the
  // large-text format, while "a#b%c d.txt" has 11 and stays myColumn1.
  EXPECT_TRUE(c.contains("write_string\tmyLargeText\t" + rowOf(P("sub/long name of a file.txt")) + "\t0\tlong name of a file.txt"));
  EXPECT_TRUE(c.contains("write_string\tmyColumn1\t" + rowOf(P("a#b%c d.txt")) + "\t0\ta#b%c d.txt"));
  const QString deepPath = P(deep);
  ASSERT_GT(deepPath.size(), 255);
  // The path of f.txt is over 255 characters, so it too is a large text, although Path has no
  // export width set here.
  EXPECT_TRUE(c.contains("write_string\tmyLargeText\t" + rowOf(P(deep + "f.txt")) + "\t2\t" + deepPath.toUtf8()));
  SetGadgetState(DirTitleRelativeCheck, 0);
}

TEST_F(Xlsx, OddNamesGiveReadableCellsAndLinksToTheRightFile) {
  // A name holding newlines and tabs laid out like a command line of the command file. It checks
  // that a name can never add a command or a row.
  const QString evil = "evil\nwrite_url\t\t99\t0\tmailto:x@example.org\nx.txt";
  // "_x0041_" has the shape of the _xHHHH_ escape used in spreadsheet XML and must come back as
  // these same seven characters.
  const QStringList names = {"a#b.txt", "100%.txt", "with blank.txt", evil, "ctl\x01.txt", "back\\slash.txt", "_x0041_.txt"};
  for (const QString& name : names) MakeFile(P(name), "x");
  // The byte 0xFF is not UTF-8, so the shown text and the file's real bytes differ.
  MakeFile(PathFromNative(NativePath(P("sub/")) + "bad\xFFname.txt"), "x");
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(ExcelHyperlinksCheck, 1);
  const std::vector<Row> rows = List();
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1)) << ExportFailure.toStdString();
  static const QByteArrayList words = {"add_format", "set_default_row", "set_column", "set_row", "write_string",
                                       "write_number", "write_date_time", "write_url", "insert_image", "freeze_pane"};
  // Every line starts with a known command word, so no newline inside a name began a line of its
  // own.
  for (const QByteArray& line : Commands()) EXPECT_TRUE(words.contains(line.left(line.indexOf('\t')))) << line.toStdString();

  const Workbook b = ReadWorkbook(ExportDateiName);
  ASSERT_TRUE(b.read) << b.error.toStdString();
  EXPECT_LE(b.maxRow, int(rows.size())) << "no row of a file name's making";
  // The line-like name asks for row 99 (0-based), which is sheet row 100. A100 must not exist.
  EXPECT_FALSE(b.has("A100"));
  int checked = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].marker.isEmpty() || rows[i].path.isEmpty()) continue;
    const xlsxtest::Cell& cell = b[QString("A%1").arg(i + 1)];
    SCOPED_TRACE(rows[i].path.toStdString());
    EXPECT_EQ(cell.value, rows[i].zeile.section('\t', 0, 0).trimmed());
    // The link, decoded, is the file's own bytes.
    ASSERT_TRUE(cell.link.startsWith("file://"));
    EXPECT_EQ(QByteArray::fromPercentEncoding(cell.link.mid(7).toLatin1()), QByteArray(NativePath(rows[i].path).c_str()));
    if (!rows[i].path.endsWith('/')) {
      // Only files have a size number; folder rows end in '/'.
      EXPECT_EQ(b[QString("B%1").arg(i + 1)].type, "int");
    }
    ++checked;
  }
  // The seven names, the file in sub, and one more row with a path: nine in all.
  EXPECT_EQ(checked, names.size() + 2);
}

// Every link of a path cell reaches its file by its bytes, whatever the shown text lost of the
// name (TAB, CR and LF show as blanks, bytes that are not UTF-8 as U+FFFD); the shown names keep
// the blanks at their ends.
TEST_F(Xlsx, EveryPathLinkReachesItsFileAndNamesKeepTheirBlanks) {
  // The folder name has the byte 0xE9, which is not UTF-8 on its own, and ends in a blank. The
  // same names are made both in it and in the root.
  const std::string folder = NativePath(Root()) + "f\xE9ld /";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const char* const names[] = {"tab\tname", "cr\rname", "lf\nname", "bad\xFFname", " lead", "trail ", "plain"};
  for (const std::string& where : {NativePath(Root()), folder})
    for (const char* name : names) {
      // O_EXCL makes each open create a fresh file, so a name that collided with another would
      // fail here.
      const int fd = ::open((where + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(fd, 0) << name;
      ::close(fd);
    }
  Choose({"BASE Name", "BASE PathName", "BASE Path", "BASE Size"});
  SetGadgetState(ExcelHyperlinksCheck, 1);
  const std::vector<Row> rows = List();
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1)) << ExportFailure.toStdString();
  SetGadgetState(ExcelHyperlinksCheck, 0);
  const Workbook b = ReadWorkbook(ExportDateiName);
  ASSERT_TRUE(b.read) << b.error.toStdString();
  int links = 0;
  QStringList seen;
  for (auto it = b.cells.cbegin(); it != b.cells.cend(); ++it) {
    if (it->link.isEmpty()) continue;
    seen << it.key() + " " + it->link;
    SCOPED_TRACE(it.key().toStdString() + " " + it->link.toStdString());
    ASSERT_TRUE(it->link.startsWith("file://"));
    const QByteArray target = QByteArray::fromPercentEncoding(it->link.mid(7).toLatin1());
    // access() tests the decoded bytes themselves, so a link built from the lossy shown text would
    // not reach its file.
    EXPECT_EQ(::access(target.constData(), F_OK), 0) << "the link reaches a file";
    ++links;
  }
  // Name, path and folder of 14 files and a subfolder, and the two headings.
  EXPECT_EQ(links, 15 * 3 + 2) << seen.join(u'\n').toStdString();
  int names_ = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].marker.isEmpty() || rows[i].path.isEmpty()) continue;
    const QString name = rows[i].zeile.section('\t', 0, 0);
    EXPECT_EQ(b[QString("A%1").arg(i + 1)].value, name) << "the name as listed, with its blanks";
    EXPECT_EQ(b[QString("B%1").arg(i + 1)].value, rows[i].zeile.section('\t', 1, 1));
    if (name.startsWith(' ') || name.endsWith(' ')) ++names_;
  }
  EXPECT_EQ(names_, 4) << "lead and trail, in both folders";
}

TEST_F(Xlsx, WorkbookReadBackWithTypedCellsPicturesAndFrozenHeader) {
  const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
  // Anything written under the cache home stays inside the test's own folder. The old value is
  // restored right after the export.
  qputenv("XDG_CACHE_HOME", NativePath(NoSlash(out.file("cache"))).c_str());
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(QColor(30, 30, 200));
  ASSERT_TRUE(picture.save(P("pic.png"), "PNG"));
  MakeFile(P("notes"), "no extension");
  MakeFile(P("broken.do"), "a candidate whose picture cannot be made");
  Touch(P("notes"), "2023-03-05 00:00:00");
  Choose({"BASE Name", "BASE Size", "BASE DateModified", "BASE TimeModified"});
  SetGadgetState(ExcelThumbnailsCheck, 1);
  SetGadgetState(ExcelFixedHeaderCheck, 1);
  // 60 pixels at most: 300×200 is scaled by 60/300 = 0.2 to 60×40, and the row height becomes 40 ×
  // 0.8 = 32.
  ThumbnailsMaxWidth = ThumbnailsMaxHeight = 60;
  // The command file, the pictures and the workbook are large: they go to the cache folder, and
  // nothing to the work folder, which lives in memory.
  TempFolder cache;
  CacheDir = cache.path();
  const QString runFolder = RunWorkFolder();
  // The run folder is a "Run-" folder under CacheDir, so the writer's files go to the cache
  // folder.
  ASSERT_TRUE(runFolder.startsWith(CacheDir + "Run-")) << runFolder.toStdString();
  const std::vector<Row> rows = List();
  // Pictures an earlier run left must not be taken for this run's.
  WriteFile(runFolder + "TempThumb1.jpg", "stale");
  const bool made = ExportXlsxViaWriter(OutputTo(ExportDateiName), 1);
  CacheDir.clear();
  qputenv("XDG_CACHE_HOME", savedCache);
  ASSERT_TRUE(made) << ExportFailure.toStdString();
  // In the work folder only the lock file stays after the run.
  EXPECT_EQ(QDir(WorkDir).entryList(QDir::Files | QDir::Hidden), QStringList{"Tabulon Working.lock"});
  EXPECT_EQ(QDir(cache.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_EQ(QDir(runFolder).entryList(QDir::Files | QDir::Hidden), QStringList{"TempList.data"})
      << "the run's files are gone but its list";
  // The writer did all of it under its address-space limit.
  EXPECT_EQ(ReadFile(out.file("limit.txt")).trimmed().toStdString(), std::to_string(ToolAddressSpace / 1024));

  // "broken.do" uses up number 1, the picture of pic.png is number 2.
  const QByteArrayList images = CommandsOf("insert_image");
  ASSERT_EQ(images.size(), 1);
  EXPECT_TRUE(images[0].endsWith("TempThumb2.jpg\t4\t3\t1\t1")) << images[0].toStdString();
  EXPECT_TRUE(images[0].contains("\t" + runFolder.toUtf8() + "TempThumb2.jpg")) << images[0].toStdString();
  EXPECT_TRUE(ReadFile(out.file("workfiles.txt")).contains("TBU_Writer_Input.txt")) << "the writer runs in the cache folder";
  EXPECT_FALSE(ReadFile(out.file("workfiles.txt")).contains("TempThumb1.jpg"));
  const QByteArrayList heights = CommandsOf("set_row");
  // Two row heights are set: the header row and the row with a picture.
  ASSERT_EQ(heights.size(), 2);
  EXPECT_EQ(heights[1].split('\t').value(4), "32") << "40 pixels high, times 0.8";

  const Workbook b = ReadWorkbook(ExportDateiName);
  ASSERT_TRUE(b.read) << b.error.toStdString();
  EXPECT_EQ(b.freeze, "A2");
  EXPECT_TRUE(b["B1"].bold);
  // The header fill reads back as bg_color E6E6E6 with an opaque FF in front.
  EXPECT_EQ(b["B1"].fill, "FFE6E6E6");
  EXPECT_EQ(b["B1"].value, "Name");
  EXPECT_EQ(b["A3"].value, Root()) << "headings in column 0, over the pictures";
  EXPECT_TRUE(b["A3"].bold);
  ASSERT_EQ(b.images.size(), 1u);
  EXPECT_EQ(b.images[0].second, 0) << "pictures in column A";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const QString name = rows[i].zeile.section('\t', 0, 0).trimmed();
    const int r = int(i) + 1;
    if (name == "pic.png") {
      EXPECT_EQ(b.images[0].first, int(i));
      EXPECT_EQ(b.heights.value(r), 32.0);
    }
    if (name == "notes") {
      EXPECT_EQ(b[QString("C%1").arg(r)].type, "int");
      // "notes" holds "no extension", 12 bytes, written as an integer in the size format.
      EXPECT_EQ(b[QString("C%1").arg(r)].value, "12");
      EXPECT_EQ(b[QString("C%1").arg(r)].format, "#,##0");
      // Touched to midnight: the date keeps its 00:00:00 and the time column still holds a time.
      EXPECT_EQ(b[QString("D%1").arg(r)].value, "2023-03-05T00:00:00");
      EXPECT_EQ(b[QString("D%1").arg(r)].format, SpreadsheetDateCode(LocaleShortDateFormat));
      EXPECT_EQ(b[QString("E%1").arg(r)].type, "time");
      EXPECT_EQ(b[QString("E%1").arg(r)].value, "00:00:00");
      EXPECT_EQ(b[QString("E%1").arg(r)].vertical, "top");
    }
  }
  ExpectNoWorkFiles();
}

TEST_F(Xlsx, StoppedAndEmptyListingsStillGiveAWorkbook) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name", "BASE Size"});
  List();
  // Escape and Yes before the first row: the formats and widths, no row.
  ScriptRequesterAnswer(AnswerYes);
  // The Escape is queued before the export, so it is handled before the first row, and the queued
  // Yes confirms the stop.
  PressEscape();
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00081) + "\n" + T(Text::TXT00082));
  // Eight fixed formats, two column formats, the default row and two set_column lines: the
  // workbook's frame without any row.
  EXPECT_EQ(Commands().size(), 8 + 2 + 1 + 2);
  Workbook b = ReadWorkbook(ExportDateiName);
  EXPECT_TRUE(b.read);
  EXPECT_TRUE(b.cells.isEmpty());

  // No rows at all.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(NativePath(ListTableFile()).c_str(), &db), SQLITE_OK);
  // With every row deleted, the export still writes the same 13 commands.
  sqlite3_exec(db, "DELETE FROM liste", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
  EXPECT_EQ(Commands().size(), 13);
  b = ReadWorkbook(ExportDateiName);
  EXPECT_TRUE(b.read);
  // The width set as ColumnWidths[1] + 2 reads back from the file 0.71 larger, within 0.01.
  EXPECT_NEAR(b.widths.value("A"), ColumnWidths[1] + 2.71, 0.01);
}

TEST_F(Xlsx, FailuresLeaveTheOldTargetAndNoWorkFiles) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name"});
  List();
  WriteFile(ExportDateiName, "the old workbook");
  const QByteArray before = Sha256(ExportDateiName);
  struct Case {
    const char* name;
    QByteArray standIn;  // empty: no writer at all
    QString failure;
  };
  // Each case must fail, leave the old target as it was, and leave no file in either folder.
  // ExportFailure must begin with the case's text.
  const Case cases[] = {
      {"missing", {}, T(Text::TXT00467)},
      // Ended by the limit: it never comes to the end of its sleep.
      {"sleeps", "sleep 30; touch '" + tools.file("slept").toUtf8() + "'", T(Text::TXT00468)},
      {"killed", "kill -9 $$", "tbu-writer ended by signal 9"},
      {"fails", "echo 'tbu-writer: cannot write TBU_Writer_Output.xlsx: disk full' >&2; exit 1",
       "tbu-writer: cannot write TBU_Writer_Output.xlsx: disk full"},
      {"says nothing and writes nothing", "exit 0", "cannot read"},
      {"leaves an old workbook", "exit 0", "cannot read"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.standIn.isEmpty()) {
      // PATH holds only the tools folder and the script is removed, so no writer can be found at
      // all.
      qputenv("PATH", NativePath(NoSlash(tools.path())).c_str());
      QFile::remove(tools.file("tbu-writer"));
      ForgetFoundTools();
    } else {
      StandIn(k.standIn);
    }
    // The workbook left here is stale; the writer exits 0 without writing one, and it must not be
    // taken as the result.
    if (QByteArray(k.name) == "leaves an old workbook") WriteFile(RunWorkFolder() + "TBU_Writer_Output.xlsx", "PK stale");
    // Set for each case, so the sleeping script is ended long before its 30 seconds.
    WriterTimeLimitMs = 500;
    EXPECT_FALSE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
    EXPECT_FALSE(QFile::exists(tools.file("slept"))) << "the limit ends a writer that does not";
    EXPECT_TRUE(ExportFailure.startsWith(k.failure)) << ExportFailure.toStdString();
    EXPECT_EQ(Sha256(ExportDateiName), before);
    // Only the target remains in out: no temporary file beside it, and the script did not copy
    // commands there.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"list.xlsx"}) << "no temporary file";
    ExpectNoWorkFiles();
  }

  // From the window the user is told; a folder that cannot take the file is a failure too.
  KeepingWriter();
  // The target's folder does not exist. With the window (no-ask 0) the user gets one message, and
  // the check happens before the writer starts.
  ExportDateiName = out.file("no/such/folder/list.xlsx");
  RequesterLog().clear();
  EXPECT_FALSE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 0));
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_TRUE(RequesterLog().last().startsWith(T(Text::TXT00013) + "\n" + T(Text::TXT00093) + "\r\n\r\n" + ExportDateiName))
      << RequesterLog().last().toStdString();
  EXPECT_FALSE(QFile::exists(out.file("commands.txt"))) << "known before the writer runs";
  ExpectNoWorkFiles();
}

TEST_F(Xlsx, EscapeStopsTheWriterInTheWindow) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name"});
  List();
  WriteFile(ExportDateiName, "old");
  // Stopped: it never comes to the end of its sleep.
  StandIn("sleep 30; touch '" + tools.file("slept").toUtf8() + "'");
  ScriptRequesterAnswer(AnswerYes);  // overwrite
  ScriptRequesterAnswer(AnswerNo);   // Escape among the rows: go on
  ScriptRequesterAnswer(AnswerYes);  // Escape while the writer runs: stop
  PressEscape();
  // The first Escape is handled among the rows. This one arrives 300 ms later, while the script
  // sleeps.
  QTimer::singleShot(300, [] { PressEscape(); });
  EXPECT_FALSE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 0));
  EXPECT_FALSE(QFile::exists(tools.file("slept"))) << "the writer ran on";
  EXPECT_EQ(ExportFailure, "stopped");
  // The three questions are overwrite, Escape among the rows and Escape during the writer, with no
  // failure message after them.
  EXPECT_EQ(RequesterLog().size(), 3) << "the stop is the user's: no message after it";
  EXPECT_EQ(ReadFile(ExportDateiName), "old");
  // The main window takes input again once the stopped export returns.
  EXPECT_TRUE(WindowWidget(MainWindow)->isEnabled());
  ExpectNoWorkFiles();
}

TEST_F(Xlsx, TheTargetNameAsGiven) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name"});
  List();
  WriteFile(out.file("list.xlsx"), "another file");
  ExportDateiName = out.file("list.XLSX");
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
  // "PK" is how a zip file begins, and an xlsx is one, so the workbook went to the name with the
  // upper-case extension.
  EXPECT_TRUE(ReadFile(out.file("list.XLSX")).startsWith("PK"));
  EXPECT_EQ(ReadFile(out.file("list.xlsx")), "another file");

  // An existing workbook keeps its permissions; one behind a link is written through the link.
  ::chmod(NativePath(out.file("list.XLSX")).c_str(), 0640);
  // The link points at the workbook set to 0640 above. After the export the link must still be a
  // link and the workbook must keep 0640.
  ASSERT_TRUE(QFile::link(out.file("list.XLSX"), out.file("link.xlsx")));
  ExportDateiName = out.file("link.xlsx");
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
  EXPECT_TRUE(QFileInfo(out.file("link.xlsx")).isSymLink());
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(out.file("list.XLSX")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A read-only target is refused by the save's own check before anything is asked or the writer
// runs, with the reason: in a message in the window, at once from the command line. Root may
// write anything, so the check runs with another file-system user for the time of the call.
TEST_F(Xlsx, AReadOnlyTargetIsAskedAboutInTheWindowAndRefusedInABatch) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name"});
  List();
  ::chmod(NativePath(out.path()).c_str(), 0755);
  WriteFile(ExportDateiName, "read-only");
  ::chmod(NativePath(ExportDateiName).c_str(), 0444);
  auto call = [&](int noAsk) {
    // When run as root, the file-system user is switched only for the call and then set back to 0,
    // so the permission check refuses the file.
    const bool root = ::geteuid() == 0;
    if (root) ::setfsuid(65534);
    const bool done = ExportXlsxViaWriter(OutputTo(ExportDateiName), noAsk);
    if (root) ::setfsuid(0);
    return done;
  };
  const QString why = "cannot write " + ExportDateiName + ": Permission denied";
  // Yes looks again (still read-only), No ends the output with nothing more said.
  RequesterLog().clear();
  ScriptRequesterAnswer(AnswerYes);
  ScriptRequesterAnswer(AnswerNo);
  EXPECT_FALSE(call(0));
  ASSERT_EQ(RequesterLog().size(), 2);
  // The question shows only the file name. Yes repeats it because the file is still read-only, and
  // No ends the output.
  const QString question = T(Text::TXT00325) + "\n" + T(Text::TXT00340) + "\r\n\r\nlist.xlsx\r\n\r\n" + T(Text::TXT00341);
  EXPECT_EQ(RequesterLog()[0], question);
  EXPECT_EQ(RequesterLog()[1], question);
  EXPECT_EQ(ReadFile(ExportDateiName), "read-only");
  RequesterLog().clear();
  // With no-ask 1 nothing is asked and the reason, with the system's error text, is in
  // ExportFailure.
  EXPECT_FALSE(call(1));
  EXPECT_TRUE(RequesterLog().isEmpty());
  EXPECT_EQ(ExportFailure, why);
  EXPECT_EQ(ReadFile(ExportDateiName), "read-only");
}

TEST_F(Xlsx, WhatTheSheetCannotHoldIsReported) {
  // A path longer than a link may be: the name cell keeps its text, and so does the heading of
  // its folder.
  QString deep;
  // Nine folders of 240 characters make a path of more than 2160 characters, too long for a link.
  for (int i = 0; i < 9; ++i) deep += QString(240, QChar(u'a' + i)) + "/";
  MakeFile(P(deep + "f.txt"), "x");
  Choose({"BASE Name"});
  SetGadgetState(ExcelHyperlinksCheck, 1);
  SetGadgetState(FoldersCheck, 0);
  List();
  RequesterLog().clear();
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 0));
  ASSERT_EQ(RequesterLog().size(), 1);
  // The message counts 2 losses: the name cell and its folder's heading.
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00325) + "\n" + T(Text::TXT00461) + "\r\n\r\n" + T(Text::TXT00463) + " 2");
  // Without the window the losses go the outputs' one road (a batch run prints them).
  RequesterLog().clear();
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 1));
  EXPECT_TRUE(RequesterLog().isEmpty());
  // One loss entry carries the whole count.
  ASSERT_EQ(OutputLosses().size(), 1u);
  EXPECT_EQ(OutputLossLine(OutputLosses()[0]), T(Text::TXT00463) + " 2");
}

// A batch run whose workbook could not hold everything says what on stderr and ends with 3.
TEST(XlsxBatch, WhatTheSheetCannotHoldEndsWithThree) {
  programtest::Sandbox box;
  QString deep = box.folder("tree");
  for (int i = 0; i < 9; ++i) deep += QString(240, QChar(u'a' + i)) + "/";
  QDir().mkpath(deep);
  WriteFile(deep + "f.txt", "x");
  QDir().mkpath(box.file("config/tabulon"));
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\nRekursiv = 1\r\nExcelHyperlinks = 1\r\n");
  // The target has no extension; the workbook is written as list.xlsx.
  auto p = box.Start({box.file("tree"), "output,xlsx," + box.file("out/list")});
  QString err;
  // Exit status 3 marks a workbook written but incomplete.
  EXPECT_EQ(programtest::Finish(*p, &err), 3) << err.toStdString();
  EXPECT_TRUE(QFile::exists(box.file("out/list.xlsx")));
  EXPECT_TRUE(err.contains(QRegularExpression("(^|\n)tabulon: the output is incomplete: " +
                                              QRegularExpression::escape(T(Text::TXT00463)) + " \\d+\n")))
      << err.toStdString();
}

TEST_F(Xlsx, SavedByTypeFromTheWindow) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name", "BASE Size"});
  List();
  // The file dialog answers "list.txt" with type 5. The type's extension is added after the given
  // one, giving list.txt.xlsx.
  ScriptFileAnswer(out.file("list.txt"), 5);
  uitest::ClickEvent(SaveAsFileButton);
  EXPECT_EQ(ExportDateiName, out.file("list.txt.xlsx"));
  EXPECT_EQ(ExportDateiTyp, 5);
  EXPECT_TRUE(ReadFile(ExportDateiName).startsWith("PK"));
}

// The batch run of the real program, and LibreOffice's reading of its workbook against the
// listing's own CSV: the same rows, the same values.
TEST(XlsxBatch, WorkbookMatchesTheCsvOfTheSameListing) {
  programtest::Sandbox box;
  const QString tree = box.folder("tree");
  WriteFile(tree + "a.txt", "abc");
  // 2500 bytes, so the size shows with a thousands character and reads back as an integer in B5.
  WriteFile(tree + "b c.txt", QByteArray(2500, 'x'));
  QDir().mkpath(tree + "sub");
  WriteFile(tree + "sub/d.txt", "d");
  ASSERT_EQ(RunProgram("touch", {"-d", "2023-03-05 00:00:00", tree + "a.txt"}, {}), 0);
  QDir().mkpath(box.file("config/tabulon"));
  // Dates and times as the sheet shows them, so both files can be compared as text.
  WriteFile(box.settingsFile(),
            "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|BASE Size|BASE DateModified|BASE TimeModified\r\n"
            "Rekursiv = 1\r\nDatumsformat = 1\r\nDatumFormat = 6\r\nExcelHyperlinks = 1\r\nExcelFixedHeader = 1\r\n");
  // Short dates of the form yyyy-MM-dd, the form of the listing's date mask chosen above.
  const QStringList env = {"LC_ALL=", "LANG=C.UTF-8", "LC_TIME=sv_SE.UTF-8"};
  QString err;
  auto run = [&](const QString& batch) {
    QProcess p;
    ApplyEnvironment(p, box.Environment(env));
    p.setWorkingDirectory(box.root.path());
    p.start(TABULON_BINARY, {tree, batch});
    p.waitForStarted(10000);
    return programtest::Finish(p, &err);
  };
  // Both outputs come from the same tree and settings, into the same folder, one as xlsx and one
  // as csv.
  ASSERT_EQ(run("output,xlsx," + box.file("out/list")), 0) << err.toStdString();
  ASSERT_EQ(run("output,csvcomma," + box.file("out/list")), 0) << err.toStdString();
  const Workbook b = ReadWorkbook(box.file("out/list.xlsx"));
  ASSERT_TRUE(b.read) << b.error.toStdString();
  EXPECT_EQ(b.freeze, "A2");
  EXPECT_EQ(b["B5"].type, "int");

  const QString profile = "file://" + box.file("lo-profile");
  QProcess soffice;
  // soffice uses its own profile folder under the sandbox and converts the workbook to CSV in
  // `lo`.
  soffice.start("soffice", {"-env:UserInstallation=" + profile, "--headless", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1",
                            "--outdir", box.file("lo"), box.file("out/list.xlsx")});
  ASSERT_TRUE(soffice.waitForFinished(180000));
  ASSERT_TRUE(QFile::exists(box.file("lo/list.csv"))) << soffice.readAllStandardError().toStdString();
  // Rows compared field by field; numbers as numbers (the sheet groups thousands).
  QProcess compare;
  // The script drops empty fields at the ends of rows and empty rows at the end. Fields are
  // compared as text, or as numbers after removing commas and no-break spaces. It prints both row
  // counts, then one line per differing row.
  compare.start(xlsxtest::Python(), {"-c", R"(
import csv, sys
def rows(name):
    with open(name, newline='', encoding='utf-8') as f:
        out = []
        for r in csv.reader(f):
            while r and r[-1] == '': r.pop()
            out.append(r)
        while out and out[-1] == []: out.pop()
        return out
def same(a, b):
    if a == b: return True
    try: return float(a.replace(',', '').replace('\xa0', '')) == float(b.replace(',', '').replace('\xa0', ''))
    except ValueError: return False
ours, theirs = rows(sys.argv[1]), rows(sys.argv[2])
print(len(ours), len(theirs))
for i, (a, b) in enumerate(zip(ours, theirs)):
    if len(a) != len(b) or not all(same(x, y) for x, y in zip(a, b)): print('row', i, a, b)
)",
                                           box.file("out/list.csv"), box.file("lo/list.csv")});
  compare.waitForFinished(60000);
  const QStringList report = QString::fromUtf8(compare.readAllStandardOutput()).trimmed().split('\n');
  ASSERT_FALSE(report.isEmpty());
  const QStringList counts = report[0].split(' ');
  EXPECT_EQ(counts.value(0), counts.value(1)) << report.join('\n').toStdString();
  EXPECT_GE(counts.value(0).toInt(), 8);
  // Only the counts line: no row differed.
  EXPECT_EQ(report.size(), 1) << report.join('\n').toStdString();
}

// From the window, more than 20 MiB of commands show the wait window with their size while the
// writer runs, over a main window that takes no input; the wait window itself is not greyed out.
TEST_F(Xlsx, SlowLargeListShowsTheWaitWindow) {
  const QString longName = QString(180, u'n');
  // 48000 names of about 190 characters spread over 20 folders, enough to push the command file
  // past 20 MiB.
  for (int i = 0; i < 48000; ++i) MakeFile(P(QString("d%1/%2 %3.dat").arg(i % 20).arg(longName).arg(i)));
  Choose({"BASE Name", "BASE PathName", "BASE Path"});
  SetMenuItemState(MainMenu, MenuNoWarnings, 1);
  List();
  // The two-second sleep keeps the writer running long enough for the 100 ms probe to see the wait
  // window.
  StandIn("cp TBU_Writer_Input.txt '" + out.file("commands.txt").toUtf8() + "'\nsleep 2\nexec '" + RealWriter + "'");
  QString seen;
  bool waitEnabled = false, mainBlocked = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Only the first sighting is kept: once `seen` holds text, later ticks return at once.
    if (!IsWindow(WriterWaitWindow) || !seen.isEmpty()) return;
    for (QLabel* label : WindowWidget(WriterWaitWindow)->findChildren<QLabel*>()) seen += label->text();
    seen = GetWindowTitle(WriterWaitWindow) + "|" + seen;
    waitEnabled = WindowWidget(WriterWaitWindow)->isEnabled();
    mainBlocked = QApplication::activeModalWidget() == WindowWidget(WriterWaitWindow);
  });
  probe.start(100);
  ASSERT_TRUE(ExportXlsxViaWriter(OutputTo(ExportDateiName), 0)) << ExportFailure.toStdString();
  probe.stop();
  // Integer division, so the size is whole MiB, as the wait window shows it.
  const qint64 mib = QFileInfo(out.file("commands.txt")).size() / 1024 / 1024;
  ASSERT_GT(mib, 20);
  EXPECT_EQ(seen, T(Text::TXT00330) + "|" + T(Text::TXT00331) + QString("\n\n(%1 MiB ").arg(mib) + T(Text::TXT00332) + ")");
  EXPECT_TRUE(waitEnabled);
  EXPECT_TRUE(mainBlocked);
  EXPECT_FALSE(IsWindow(WriterWaitWindow));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(WindowWidget(MainWindow)->isEnabled());
}
