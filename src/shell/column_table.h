#pragma once
#include <QString>
#include <QStringList>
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
