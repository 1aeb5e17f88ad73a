/*
 * Fills the program's global lookup tables: the number, date, time, duration, sort and measure
 * lists and the paper sizes from fixed literals, and the column definitions and their groups by
 * parsing an embedded text. Readers use the globals, so the fill functions must run before any
 * reader. RowField splits a definition row into its '|' fields. ItemDataOf and ColumnDefinitionOf
 * carry a pointer into ColumnList through the integer data stored with a gadget item, and the
 * lookup accepts only addresses inside that vector's current storage.
 */
#include "base/column_table.h"

#include "common/embedded.h"

QStringList ColumnDefinitionTable;
QStringList ColumnGroupTable;
QStringList NumberSeparators;
QStringList NumberFormatSamples;
QStringList DateMasks;
QStringList DateMaskNames;
QStringList TimeMasks;
QStringList TimeMaskNames;
QStringList DurationFormatNames;
QStringList SpreadsheetDurationFormats;
QStringList FolderSortKeys;
QStringList FileSortKeys;
QStringList NumericMeasureNames;
std::vector<PaperSize> PaperSizeTable;

void FillFormatLists() {
  const QString nbsp(QChar(0x00A0));
  // In each entry the first character separates decimals and the second, if any, groups thousands;
  // entry k pairs with sample k, so ".," gives "12,345,678.00".
  NumberSeparators = {".", ".,", ".'", "." + nbsp, ",", ",.", ",'", "," + nbsp};
  NumberFormatSamples = {"12345678.00",   "12,345,678.00", "12'345'678.00", "12 345 678.00",
                         "12345678,00",   "12.345.678,00", "12'345'678,00", "12 345 678,00"};
  // Masks and names pair by index, as do the time masks and their names below.
  DateMasks = {"%dd.%mm.%yyyy", "%dd/%mm/%yyyy", "%dd-%mm-%yyyy", "%yyyy%mm%dd  ", "%yyyy.%mm.%dd",
               "%yyyy/%mm/%dd", "%yyyy-%mm-%dd", "%mm.%dd.%yyyy", "%mm/%dd/%yyyy", "%mm-%dd-%yyyy"};
  DateMaskNames = {"dd.mm.yyyy", "dd/mm/yyyy", "dd-mm-yyyy", "yyyymmdd",   "yyyy.mm.dd",
                   "yyyy/mm/dd", "yyyy-mm-dd", "mm.dd.yyyy", "mm/dd/yyyy", "mm-dd-yyyy"};
  TimeMasks = {"%hh:%ii:%ss", "%hh:%ii   ", "%hh:%ii:%ss AM", "%hh:%ii AM", "%hh%ii%ss  ", "%hh%ii    "};
  TimeMaskNames = {"hh:mm:ss", "hh:mm", "hh:mm:ss AM/PM", "hh:mm AM/PM", "hhmmss", "hhmm"};
  DurationFormatNames = {"hh:mm:ss.nnn", "hh:mm:ss", "mm:ss.nnn", "mm:ss", "ss.nnn", "ss",
                         "hh:mm (full minutes)", "mm (full minutes)", "MM.DD (Minutes, 2 Decimals)"};
  SpreadsheetDurationFormats = {"hh:mm:ss.000",    "hh:mm:ss",        "mm:ss.000",
                                "[h]:mm:ss.[t]",   "[h]:[m]:ss.000",  "[h]:[m]:ss.[t]",
                                "hh:mm:[s].[t]",   "[h]:mm:[s].[t]",  "####0.00"};
  FolderSortKeys = {"Directory name NATURAL", "Directory name ASCII", "Date/time created",
                    "Date/time modified", "Date/time accessed"};
  FileSortKeys = {"File name NATURAL", "File name ASCII",    "File size", "Date/time created",
                  "Date/time modified", "Date/time accessed", "Duration (Audio/Video)"};
  NumericMeasureNames = {"",
                         "Width (Pixels)",
                         "Height (Pixels)",
                         "BitDepth (Bits)",
                         "Resolution (DpI)",
                         "FrameRate (FpS)",
                         "BitRate (KBpS)",
                         "SamplingRate (KHz)",
                         "Duration (Seconds)"};
}

// Blank lines and "# " lines are skipped. A "= title|tag" line opens a group, and every other line
// is a definition row that must follow some group. Each group is stored as "title|first|last|tag"
// with zero-based row numbers: a group opened after 5 rows and holding 3 gets "|5|7|". Any parse
// failure, or a total other than 258 rows and 9 groups, returns false and leaves both tables as
// they were.
bool FillColumnTable() {
  const std::string_view data = EmbeddedData("columns.txt");
  const QStringList lines = QString::fromUtf8(data.data(), qsizetype(data.size())).split(u'\n');
  QStringList rows, groups;
  rows.reserve(301);
  int rowCounter = -1;
  QString group;  // the open group's text: title|first row
  QString tag;
  auto closeGroup = [&] {
    if (!group.isEmpty()) groups << group + u'|' + QString::number(rowCounter) + u'|' + tag;
  };
  for (const QString& line : lines) {
    if (line.isEmpty() || line.startsWith(u"# ")) continue;
    if (line.startsWith(u"= ")) {
      closeGroup();
      const QString def = line.mid(2);
      // The last bar splits off the tag, so the title part may itself contain '|'.
      const qsizetype bar = def.lastIndexOf(u'|');
      if (bar < 0) return false;
      group = def.left(bar) + u'|' + QString::number(rowCounter + 1);
      tag = def.mid(bar + 1);
      continue;
    }
    if (group.isEmpty()) return false;
    rows << line;
    ++rowCounter;
  }
  closeGroup();
  if (rows.size() != 258 || groups.size() != 9) return false;
  ColumnDefinitionTable = rows;
  ColumnGroupTable = groups;
  return true;
}

// Sizes are in centimetres, narrow side first: A4 is 21.0 by 29.7.
void FillPaperSizeTable() {
  PaperSizeTable = {
      {"A0", 84.1f, 118.9f},          {"A1", 59.4f, 84.1f},          {"A2", 42.0f, 59.4f},
      {"A3", 29.7f, 42.0f},           {"A4", 21.0f, 29.7f},          {"A5", 14.8f, 21.0f},
      {"A6", 10.5f, 14.8f},           {"A7", 7.4f, 10.5f},           {"A8", 5.2f, 7.4f},
      {"A9", 3.7f, 5.2f},             {"A10", 2.6f, 3.7f},           {"Letter", 21.6f, 27.9f},
      {"Broadsheet", 43.2f, 55.9f},   {"Extra", 30.5f, 45.7f},       {"Tabloid", 27.9f, 43.2f},
      {"Legal", 21.6f, 35.6f},        {"Legal 13", 21.6f, 33.0f},    {"Folio", 21.0f, 33.0f},
      {"Quarto", 20.3f, 25.4f},       {"Executive", 18.4f, 26.7f},   {"Statement", 14.0f, 21.6f},
      {"Commercial 10", 10.5f, 24.1f}, {"Monarch", 9.8f, 19.1f},     {"Card 5x7", 12.7f, 17.8f},
      {"Card 4x6", 10.2f, 15.2f},     {"Credit Card", 5.4f, 8.6f},
  };
}

// k counts from 1: field 2 of "a|b|c" is "b"; k below 1, or beyond the last field, gives an empty
// text.
QString RowField(const QString& row, int k) {
  if (k < 1) return QString();
  return row.section(u'|', k - 1, k - 1);
}

std::vector<ColumnDefinition> ColumnList;
QHash<QString, ColumnTitleOverride> ColumnTitlesMap;

// Zero means no column. Addresses stored earlier stop matching once ColumnList reallocates its
// storage, so item data is valid only while the vector keeps that storage.
const ColumnDefinition* ColumnDefinitionOf(std::intptr_t itemData) {
  if (itemData == 0) return nullptr;
  const auto* column = reinterpret_cast<const ColumnDefinition*>(itemData);
  // Only addresses of the list's own elements count.
  if (ColumnList.empty() || column < ColumnList.data() || column >= ColumnList.data() + ColumnList.size())
    return nullptr;
  return column;
}

// The inverse of ColumnDefinitionOf; a null column gives 0.
std::intptr_t ItemDataOf(const ColumnDefinition* column) { return reinterpret_cast<std::intptr_t>(column); }
