#pragma once
// Shared state of the main window: the listing's metrics and its marked cell, and settings kept
// besides the gadgets.
#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

#include "base/column_table.h"

// Rows in the listing, rows that fit, the listing's horizontal scroll position at the last draw.
extern int ListRowCount;
extern int ListVisibleRows;
extern int ListHScrollPos;
// The marked row and the pixel position of the marked cell (from the row's left end), and the
// texts of both as they were last drawn.
extern int MarkedRow;
extern int MarkedCellX;
extern QString MarkedRowText;
extern QString MarkedCellText;
// The four pickers of the date filter by gadget number: date from, time from, date to, time to.
extern int FilterDatePickers[4];
// The template of the web-map links of GPS positions ("GoogleMapsURL").
extern QString GoogleMapsURL;

// ---- Settings kept by the settings files besides the gadgets and menu check marks ----
// The name proposed when a list configuration is saved or opened ("ConfigDateiName").
extern QString ConfigDateiName;
// The installation's identifier sent by the update check; drawn at the first start.
extern QString SortAddress;
// The tweaks that offer the office outputs without a program found, and that keep control
// characters in cells.
extern int WordExcelOverride, WriterCalcOverride, KeepControlCodes;
// The folder tree window's outer position and inner size; 0 when never set.
extern int TreeWindowPosX, TreeWindowPosY, TreeWindowWidth, TreeWindowHeight;

// ---- Favourites ----
struct FavouriteEntry {
  QString name;  // as shown; built-in names are "[" + text + "]"
  QString path;  // the folder with trailing "/"; empty for a built-in folder that does not exist
};
// The built-in entries first (positions 0 to 8), then the user's own.
extern std::vector<FavouriteEntry> FavouriteEntries;
extern int BuiltinFavouritesCount;
extern int FavouritesCount;
