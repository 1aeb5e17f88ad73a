/*
 * Defines the shared main-window state that ui/state.h declares: listing metrics, the marked cell,
 * settings kept outside the gadgets and the favourites, each starting at zero, empty or -1.
 */
#include "ui/state.h"

int ListRowCount = 0;
int ListVisibleRows = 0;
int ListHScrollPos = 0;
int MarkedRow = -1;
int MarkedCellX = -1;
QString MarkedRowText;
QString MarkedCellText;
int FilterDatePickers[4] = {-1, -1, -1, -1};
QString GoogleMapsURL;

QString ConfigDateiName;
QString SortAddress;
int WordExcelOverride = 0, WriterCalcOverride = 0, KeepControlCodes = 0;
int TreeWindowPosX = 0, TreeWindowPosY = 0, TreeWindowWidth = 0, TreeWindowHeight = 0;
std::vector<FavouriteEntry> FavouriteEntries;
int BuiltinFavouritesCount = 0;
int FavouritesCount = 0;
