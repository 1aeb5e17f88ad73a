#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The 258 column definitions ("description|header|mask|width|field|identifier|folder flag|mark")
// in the order of the column chooser, and the nine groups ("title|first|last|tag").
extern QStringList ColumnDefinitionTable;
extern QStringList ColumnGroupTable;

// Plain format lists; an option's index picks the entry.
extern QStringList NumberSeparators;
extern QStringList NumberFormatSamples;
extern QStringList DateMasks;
extern QStringList DateMaskNames;
extern QStringList TimeMasks;
extern QStringList TimeMaskNames;
extern QStringList DurationFormatNames;
extern QStringList SpreadsheetDurationFormats;
extern QStringList FolderSortKeys;
extern QStringList FileSortKeys;
extern QStringList NumericMeasureNames;

struct PaperSize {
  QString name;
  float width;   // centimetres
  float height;  // centimetres
};
extern std::vector<PaperSize> PaperSizeTable;

void FillFormatLists();
// Fills the column table and its groups from the definitions the program carries; false when
// they are missing or malformed (a build fault, never a user's).
bool FillColumnTable();
void FillPaperSizeTable();

// Field k (1-based) of a "|"-separated row; empty when the row has fewer fields.
QString RowField(const QString& row, int k);

// One row of the column-definition table as the column chooser keeps it.
struct ColumnDefinition {
  QString description;
  QString header;
  QString formatMask;
  QString width;      // characters, as digits
  QString fieldName;
  QString columnId;   // such as "BASE Name"
  QString folderFlag; // "j" or "n"
  QString lengthFlag; // "f", "v" or empty
  int group = 0;      // index of its group in ColumnGroupTable
};
// Built once while the main window is made and never changed afterwards, so the address of an
// element identifies a column (the item data of the column lists).
extern std::vector<ColumnDefinition> ColumnList;
// The column an item-data value of lists 298 and 300 stands for; null for none.
const ColumnDefinition* ColumnDefinitionOf(std::intptr_t itemData);
std::intptr_t ItemDataOf(const ColumnDefinition* column);

// The user's own title, width and export width of a column (each empty: keep the default), by
// column identifier; applied at every listing start.
struct ColumnTitleOverride {
  QString title;
  QString width;
  QString exportWidth;
};
extern QHash<QString, ColumnTitleOverride> ColumnTitlesMap;
