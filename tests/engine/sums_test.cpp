// Folder sums, grand totals and the folder-sizes-only mode with its subtree totals.
#include <gtest/gtest.h>

#include "engine/cell_text.h"
#include "engine/folder_sums.h"
#include "engine_test_support.h"
#include "../output/mount_support.h"
#include "base/text_table.h"

using namespace enginetest;

namespace {

// Fixture that adds MakeTree to EngineTest; the tree's sizes are picked so that every subtree
// total differs (x/ holds 2,000 + 3,000 = 5,000 and the root 6,000).
struct Sums : EngineTest {
  // root: a.bin 1000 bytes; x/b.bin 2000; x/y/c.bin 3000; z/ empty
  void MakeTree() {
    MakeFile(P("a.bin"), QByteArray(1000, 'a'));
    MakeFile(P("x/b.bin"), QByteArray(2000, 'b'));
    MakeFile(P("x/y/c.bin"), QByteArray(3000, 'c'));
    // z/ stays empty, so one folder row is all zeros.
    MakeDir(P("z"));
  }
};

TEST_F(Sums, FolderSizesOnlyRowsCarryTheirSubtreeTotals) {
  MakeTree();
  // The test expects eight active columns: seven folder-size columns, then BASE DateModified at
  // position 8, with no BASE Name.
  Choose({"BASE Name", "BASE DateModified"});  // only the second is offered in this mode
  options.sizesOnly = true;
  // Format 1 gives whole bytes with separators ("6,000"), while format 0 picks a unit (see
  // FolderSizeText below).
  options.folderSizeFormat = 1;
  options.folderSizeUnit = T(Text::GAD00143);
  // Each depth level puts this many blanks before the path; folderRow builds the same with 2 *
  // depth.
  options.folderIndent = 2;
  options.folderSums = true;
  const auto rows = List();

  ASSERT_EQ(ActiveColumnMap.size(), 8);
  EXPECT_EQ(ActiveColumnMap["TOT Directory"].position, 1);
  EXPECT_EQ(ActiveColumnMap["TOT Files"].position, 7);
  EXPECT_EQ(ActiveColumnMap["BASE DateModified"].position, 8);
  const QString unit = u' ' + T(Text::GAD00143);
  EXPECT_EQ(Lines(rows, "T"), QStringList({"Folders\tTotal size" + unit + "\tTotal subfolders\tTotal files\tSize" + unit +
                                           "\tSubfolders\tFiles\tDate modified"}));

  // Sizes are right-aligned in 19-wide fields and counts in 14-wide ones.
  auto ra = [](const QString& s, int w) { return RightAligned(s, w); };
  auto folderRow = [&](const QString& rel, int depth, const char* total, const char* dirs, const char* files,
                       const char* own, const char* ownDirs, const char* ownFiles) {
    // The date comes from the system's date command on the folder's own time stamp, so the
    // expected row matches whatever the listing read.
    const QString date = Capture("date", {"-r", P(rel), "+%d.%m.%Y"});
    return Row{P(rel), "",
               QString(2 * depth, u' ') + P(rel) + "\t" + ra(total, 19) + "\t" + ra(dirs, 14) + "\t" + ra(files, 14) + "\t" +
                   ra(own, 19) + "\t" + ra(ownDirs, 14) + "\t" + ra(ownFiles, 14) + "\t" + date};
  };
  std::vector<Row> folders;
  // Folder rows are the ones with no marker and a path; header, totals and blank rows are skipped.
  for (const Row& r : rows)
    if (r.marker.isEmpty() && !r.path.isEmpty()) folders.push_back(r);
  ASSERT_EQ(folders.size(), 4u);
  // Root: 1000 + 2000 + 3000 = 6,000; subfolders x, x/y and z make 3; its own are 1,000 bytes, x
  // and z, and a.bin.
  EXPECT_EQ(folders[0], folderRow("", 0, "6,000", "3", "3", "1,000", "2", "1"));
  EXPECT_EQ(folders[1], folderRow("x/", 1, "5,000", "1", "2", "2,000", "1", "1"));
  EXPECT_EQ(folders[2], folderRow("x/y/", 2, "3,000", "0", "1", "3,000", "0", "1"));
  EXPECT_EQ(folders[3], folderRow("z/", 1, "0", "0", "0", "0", "0", "0"));
  EXPECT_EQ(ListedCount, 4);

  const QStringList totals = Lines(rows, "X");
  ASSERT_EQ(totals.size(), 2);
  EXPECT_EQ(totals[0], "TOTAL");
  // 6,000 / 1024 = 5.859, shown as 5.86 KiB; the text after TXT00114 varies by machine, so only
  // its GiB ending is checked.
  EXPECT_TRUE(totals[1].startsWith("Folders: 3     Files: 3     Size: 6,000 Bytes (5.86 KiB)     " + T(Text::TXT00114) + " "))
      << totals[1].toStdString();
  EXPECT_TRUE(totals[1].endsWith(" GiB"));
  // rows[0] is the header, so the first folder row follows it at once.
  EXPECT_EQ(rows[1].zeile, folders[0].zeile) << "no blank row after the header in this mode";
  EXPECT_EQ(rows[rows.size() - 4].zeile, " ") << "a blank row before the totals";
}

TEST_F(Sums, FolderSizesOnlyTotalsAlsoForPathsWithLineBreaks) {
  // The LF and CR in folder names must not split rows. Root and "line\nbreak" total 30 bytes; the
  // inner folder totals 20.
  MakeFile(P("line\nbreak/a.bin"), QByteArray(10, 'a'));
  MakeFile(P("line\nbreak/cr\rhere/b.bin"), QByteArray(20, 'b'));
  Choose({"BASE DateModified"});
  options.sizesOnly = true;
  options.folderSizeFormat = 1;
  const auto rows = List();
  QStringList totals;
  for (const Row& r : rows)
    if (r.marker.isEmpty() && !r.path.isEmpty()) totals << r.zeile.section(u'\t', 1, 3).simplified();
  EXPECT_EQ(totals, QStringList({"30 2 2", "30 1 2", "20 0 1"}));
}

TEST_F(Sums, FolderSizesOnlyWithoutInformationIsOneColumn) {
  MakeTree();
  Choose({"BASE DateModified"});
  options.sizesOnly = true;
  options.sizesNoInfo = true;
  options.folderIndent = 3;
  auto rows = List();
  ASSERT_EQ(ActiveColumnMap.size(), 1);
  EXPECT_EQ(Lines(rows, "T"), QStringList({"Folders"}));
  EXPECT_EQ(EntryLines(rows), QStringList({Root(), "   " + P("x/"), "      " + P("x/y/"), "   " + P("z/")}));
  // The deepest row sets the width: 6 blanks (depth 2 times indent 3), the path, and 1 for the
  // TAB.
  EXPECT_EQ(ColumnWidths[1], 6 + P("x/y/").size() + 1) << "the row text with its TAB";

  options.sizesNameOnly = true;
  options.columns.noSlash = true;
  rows = List();
  // sizesNameOnly keeps only the last part of the name, and noSlash drops the trailing slash.
  EXPECT_EQ(EntryLines(rows), QStringList({FileNamePart(Root()), "   x", "      y", "   z"}));
}

TEST_F(Sums, FolderSizesOnlyWithoutSlashAlsoForANameEndingInABlank) {
  MakeDir(P("x "));
  Choose({"BASE DateModified"});
  options.sizesOnly = true;
  options.sizesNoInfo = true;
  options.folderIndent = 0;
  options.columns.noSlash = true;
  // The trailing blank of "x " survives removing the slash.
  EXPECT_EQ(EntryLines(List()), QStringList({NoSlash(Root()), P("x ")}));
  // The root alone keeps its slash.
  options.recursive = false;
  // Non-recursive listing of "/" alone, where removing the slash would leave nothing.
  EXPECT_EQ(EntryLines(List("/")), QStringList({"/"}));
}

TEST_F(Sums, FolderSizesOnlyLeavesOutFoldersTheNameFilterExcludes) {
  MakeTree();
  Choose({"BASE Name"});
  options.sizesOnly = true;
  options.sizesNoInfo = true;
  options.nameFilters[0].on = true;
  options.nameFilters[0].drop = true;
  options.nameFilters[0].types = "";
  options.nameFilters[0].words = "/z/";
  options.nameFilters[0].inPath = true;
  options.nameFilters[0].inName = true;
  // Only a folder without any kept entry is tested: z/ goes, the others stay.
  EXPECT_EQ(EntryLines(List()), QStringList({Root(), P("x/"), P("x/y/")}));
}

TEST_F(Sums, SumTextsAtTheirThresholds) {
  struct Case {
    qint64 size;
    QString units;
  };
  // 1048575 is one byte short of 1 MiB: 1048575 / 1024 = 1023.999, which rounds to 1,024.00 KiB.
  // 1048576 switches to MiB, and 0 gives no text.
  const Case cases[] = {{0, ""}, {1048575, " (1,024.00 KiB)"}, {1048576, " (1.00 MiB)"}, {1073741824, " (1.00 GiB)"}};
  for (const Case& c : cases) EXPECT_EQ(SizeInUnitsText(c.size), c.units) << c.size;
  // 90061001 ms = 25 h + 1 min + 1 s + 1 ms; hours go past 24 without wrapping.
  EXPECT_EQ(DurationText(90061001), "25:01:01.001");
  EXPECT_EQ(DurationText(5000), "00:00:05.000");
  EXPECT_EQ(FolderSizeText(1023, 0), "1,023 Bytes");
  // 1536 / 1024 = 1.50. Format 0 adds the unit, format 2 leaves it out, and format 1 gives plain
  // bytes.
  EXPECT_EQ(FolderSizeText(1536, 0), "1.50 KiB");
  EXPECT_EQ(FolderSizeText(1536, 2), "1.50");
  EXPECT_EQ(FolderSizeText(1536, 1), "1,536");
}

TEST_F(Sums, AFileLimitPerFolderStillCountsEveryFile) {
  for (int i = 0; i < 25; ++i) MakeFile(P(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0'))), "x");
  Choose({"BASE Name"});
  options.folderSums = true;
  options.limitRows = true;
  options.maxRowsPerFolder = 10;
  const auto rows = List();
  // Only 10 of the 25 one-byte files are rows, yet the sum counts all 25: 25 / 1024 is shown as
  // 0.02 KiB.
  EXPECT_EQ(EntryLines(rows).size(), 10);
  EXPECT_EQ(Lines(rows, "S"), QStringList({"Folders: 0     Files: 25     Size: 25 Bytes (0.02 KiB)"}));
  EXPECT_EQ(ListedCount, 25);
}

// Sums past 2^63 bytes: two 5 EiB files and one of 1000 TiB (sparse, on a tmpfs). Every text of
// the sums is exact, and numbers longer than their fields widen them.
TEST_F(Sums, SizesBeyondSixtyFourBitsAreSummedExactly) {
  mounttest::TmpfsMount disk;
  REQUIRE_MOUNT(disk);
  MakeDir(disk.file("a"));
  MakeDir(disk.file("b"));
  for (const char* name : {"a/one.bin", "a/two.bin"})
    ASSERT_EQ(RunProgram("truncate", {"-s", "5E", disk.file(name)}, {}), 0);
  // 1000 × 2^40 = 1,099,511,627,776,000 bytes, which is 1,024,000 GiB.
  ASSERT_EQ(RunProgram("truncate", {"-s", "1000T", disk.file("b/huge.bin")}, {}), 0);
  const QString size = T(Text::TXT00112) + u' ';
  const QString tenEiB = "11,529,215,046,068,469,760 Bytes (10,737,418,240.00 GiB)";
  // 10 EiB plus 1000 TiB; in GiB, 10,737,418,240 + 1,024,000 = 10,738,442,240.
  const QString all = "11,530,314,557,696,245,760 Bytes (10,738,442,240.00 GiB)";

  Choose({"BASE Name", "BASE Size"});
  options.folderSums = true;
  auto rows = List(disk.path());
  const QStringList sums = Lines(rows, "S");
  EXPECT_EQ(sums.filter(size + tenEiB).size(), 1) << sums.join(u'\n').toStdString();
  EXPECT_EQ(sums.filter(size + "1,099,511,627,776,000 Bytes (1,024,000.00 GiB)").size(), 1);
  const QStringList totals = Lines(rows, "X");
  ASSERT_EQ(totals.size(), 2);
  EXPECT_TRUE(totals[1].contains(size + all)) << totals[1].toStdString();

  // The folder-sizes-only rows and their subtree totals, in bytes and in the automatic unit.
  Choose({"BASE DateModified"});
  options.sizesOnly = true;
  options.folderSizeFormat = 1;
  options.folderIndent = 0;
  rows = List(disk.path());
  QStringList folders;
  for (const Row& r : rows)
    if (r.marker.isEmpty() && !r.path.isEmpty()) folders << r.zeile.section(u'\t', 1, 4);
  // A zero in a 14-wide count field.
  const QString none = QString(13, u' ') + '0';
  // The root holds no files of its own, so its own size is 0 padded to 19. The 26-character sizes
  // of a/ and b/ are longer than 19, so they widen their fields and get no padding.
  EXPECT_EQ(folders, QStringList({"11,530,314,557,696,245,760\t" + QString(13, u' ') + "2\t" + QString(13, u' ') + "3\t" +
                                      QString(18, u' ') + '0',
                                  "11,529,215,046,068,469,760\t" + none + "\t" + QString(13, u' ') + "2\t" +
                                      "11,529,215,046,068,469,760",
                                  "1,099,511,627,776,000\t" + none + "\t" + QString(13, u' ') + "1\t" +
                                      "1,099,511,627,776,000"}));
  EXPECT_TRUE(Lines(rows, "X").value(1).contains(size + all));
  options.folderSizeFormat = 0;
  rows = List(disk.path());
  // Format 0 chooses GiB for the root's total.
  EXPECT_EQ(rows[1].zeile.section(u'\t', 1, 1), "10,738,442,240.00 GiB");
}

}  // namespace
