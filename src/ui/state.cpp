#include "ui/state.h"

std::vector<ColumnDefinition> ColumnList;
int ListRowCount = 0;
int ListVisibleRows = 0;
int ListHScrollPos = 0;
int MarkedRow = -1;
int MarkedCellX = -1;
QString MarkedRowText;
QString MarkedCellText;
int FilterDatePickers[4] = {-1, -1, -1, -1};
QString GoogleMapsURL;

const ColumnDefinition* ColumnDefinitionOf(std::intptr_t itemData) {
  if (itemData == 0) return nullptr;
  const auto* column = reinterpret_cast<const ColumnDefinition*>(itemData);
  // Only addresses of the list's own elements count.
  if (ColumnList.empty() || column < ColumnList.data() || column >= ColumnList.data() + ColumnList.size())
    return nullptr;
  return column;
}

std::intptr_t ItemDataOf(const ColumnDefinition* column) { return reinterpret_cast<std::intptr_t>(column); }
QHash<QString, ColumnTitleOverride> ColumnTitlesMap;
QString ConfigDateiName;
QString SortAddress;
int WordExcelOverride = 0, WriterCalcOverride = 0, KeepControlCodes = 0;
int TreeWindowPosX = 0, TreeWindowPosY = 0, TreeWindowWidth = 0, TreeWindowHeight = 0;
std::vector<FavoriteEntry> FavoritesList;
int BuiltinFavoritesCount = 0;
int FavoritesCount = 0;
