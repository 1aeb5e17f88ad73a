/*
 * Checks the shape of the column tables and the format lists. Each group row gives the first and
 * last definition row it covers, and the groups must tile all 258 rows without gaps. Each
 * definition row is a pipe-separated record whose fields RowField reads from 1. The tests only
 * read the tables, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "base/column_table.h"

TEST(ColumnTable, GroupsCoverEveryRowInOrder) {
  ASSERT_EQ(ColumnDefinitionTable.size(), 258);
  ASSERT_EQ(ColumnGroupTable.size(), 9);
  EXPECT_EQ(ColumnGroupTable[0], "BASIC FILE INFORMATION|0|16|BASIC");
  EXPECT_EQ(ColumnGroupTable[3], "DOCUMENT DATA (Office,Pdf,Html,Mail,Exe,Dll) [1]|76|109|DOCUMENT");
  EXPECT_EQ(ColumnGroupTable[8], "VIDEO DATA [1]|208|257|VIDEO");
  const char* families[] = {"BASE", "EXT", "EXT", "DOCS", "EXIF", "IPTC", "XMP", "AUDIO", "VIDEO"};
  int next = 0;
  for (int g = 0; g < 9; ++g) {
    // Fields 2 and 3 of a group row are its first and last definition rows; group 0 gives 0 and
    // 16, so next becomes 17 and group 1 must start there.
    const int first = RowField(ColumnGroupTable[g], 2).toInt(), last = RowField(ColumnGroupTable[g], 3).toInt();
    EXPECT_EQ(first, next);
    for (int r = first; r <= last; ++r) {
      // Only the first word of field 6 is compared, so "BASE LineNumber" yields "BASE".
      const QString family = RowField(ColumnDefinitionTable[r], 6).section(u' ', 0, 0);
      // The DOCUMENT group also holds EMAIL rows, such as row 109 at its end.
      const bool mail = g == 3 && family == u"EMAIL";
      EXPECT_TRUE(family == QLatin1String(families[g]) || mail) << r;
    }
    next = last + 1;
  }
  // After group 8 ends at 257, next is 258, the table size, so no row lies outside a group.
  EXPECT_EQ(next, 258);
}

TEST(ColumnTable, RowsAsDefined) {
  EXPECT_EQ(ColumnDefinitionTable[0], "Row Number  (consecutive object numbering)|Number|#######0|8|number|BASE LineNumber|n|f");
  EXPECT_EQ(ColumnDefinitionTable[17], "File Size Bytes KiB MiB GiB  (automatical)|Size||14|size_auto|EXT SizeAuto|n|f");
  EXPECT_EQ(ColumnDefinitionTable[21],
            "File Type Suggested  (extension \u2021 file signature) [4]|Type suggested|@|10|filetypesuggested|EXT FileTypeSuggestion|n|v");
  EXPECT_EQ(ColumnDefinitionTable[43],
            "Content Color Type  (color/gray/black)  [PDF,JPG,PNG,TIF,GIF,BMP]|Color Type|@|8|colortype|EXT ColorType|n|v");
  EXPECT_EQ(ColumnDefinitionTable[109], "DOCUMENT Email Date  (Raw format)|Email date|@|30|email_date|EMAIL Date|n|v");
  EXPECT_EQ(ColumnDefinitionTable[257], "VIDEO GPS Google Maps Link [6]|GPS Google Maps Link|@|60|video_gpsgooglemapslink|VIDEO GPSGoogleMapsLink|n|v");
  // The XMP Headline row has seven fields; its mark reads empty.
  EXPECT_EQ(ColumnDefinitionTable[171].count(u'|'), 6);
  EXPECT_EQ(RowField(ColumnDefinitionTable[171], 6), "XMP Headline");
  EXPECT_EQ(RowField(ColumnDefinitionTable[171], 8), "");
  // Field 5 need not be unique: rows 46 and 47 share it, while field 6 must differ on every row.
  EXPECT_EQ(RowField(ColumnDefinitionTable[46], 5), "prop_title");
  EXPECT_EQ(RowField(ColumnDefinitionTable[47], 5), "prop_title");
}

TEST(ColumnTable, FlagsIdentifiersAndFields) {
  QSet<QString> identifiers;
  for (int r = 0; r < 258; ++r) {
    const QString row = ColumnDefinitionTable[r];
    EXPECT_EQ(RowField(row, 7), r >= 6 && r <= 11 ? "j" : "n") << r;
    const QString mark = RowField(row, 8);
    if (r != 171) {
      EXPECT_TRUE(mark == u"f" || mark == u"v") << r;
    }
    bool ok = false;
    // ok is checked as well, because toInt yields 0 both for a zero and for text it cannot parse.
    EXPECT_GT(RowField(row, 4).toInt(&ok), 0) << r;
    EXPECT_TRUE(ok) << r;
    EXPECT_FALSE(RowField(row, 5).isEmpty()) << r;
    identifiers.insert(RowField(row, 6));
    // The set grows by one per row only while each field-6 identifier is new, so the first
    // duplicate is reported at its own row.
    EXPECT_EQ(identifiers.size(), r + 1) << "duplicate identifier at " << r;
  }
}

TEST(ColumnTable, FormatListsAndPaperSizes) {
  EXPECT_EQ(NumberSeparators.size(), 8);
  EXPECT_EQ(NumberSeparators[3], QString::fromUtf16(u".\u00A0"));
  EXPECT_EQ(NumberFormatSamples[3], "12 345 678.00");
  EXPECT_EQ(DateMasks.size(), 10);
  EXPECT_EQ(DateMaskNames.size(), 10);
  EXPECT_EQ(TimeMasks.size(), 6);
  EXPECT_EQ(TimeMaskNames.size(), 6);
  for (const QString& m : DateMasks) {
    QString formatted = m;
    // Filled with a two-digit day and month and a four-digit year, each date mask must give ten
    // characters, as a mask of the form "%dd.%mm.%yyyy" gives "31.12.2026".
    formatted.replace("%yyyy", "2026").replace("%mm", "12").replace("%dd", "31");
    EXPECT_EQ(formatted.size(), 10) << m.toStdString();
  }
  for (const QString& m : TimeMasks) {
    // Masks ending in " AM" are skipped; the others, filled with 23, 59 and 58, must give eight
    // characters, as in "23:59:58".
    if (m.endsWith(" AM")) continue;
    QString formatted = m;
    formatted.replace("%hh", "23").replace("%ii", "59").replace("%ss", "58");
    EXPECT_EQ(formatted.size(), 8) << m.toStdString();
  }
  EXPECT_EQ(DurationFormatNames.size(), 9);
  EXPECT_EQ(SpreadsheetDurationFormats.size(), 9);
  EXPECT_EQ(FolderSortKeys.size(), 5);
  EXPECT_EQ(FileSortKeys.size(), 7);
  ASSERT_EQ(NumericMeasureNames.size(), 9);
  EXPECT_EQ(NumericMeasureNames[0], "");
  ASSERT_EQ(PaperSizeTable.size(), 26u);
  EXPECT_EQ(PaperSizeTable[4].name, "A4");
  // Paper sizes are in centimetres, as A4's height of 29.7 shows.
  EXPECT_FLOAT_EQ(PaperSizeTable[4].height, 29.7f);
  EXPECT_EQ(PaperSizeTable[25].name, "Credit Card");
  EXPECT_FLOAT_EQ(PaperSizeTable[25].width, 5.4f);
}
