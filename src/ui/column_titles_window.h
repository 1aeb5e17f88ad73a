#pragma once
// The column titles editor (window 6): every column of the column table with its own title,
// width and export width, edited in place; OK keeps the changes in ColumnTitlesMap and the
// column-titles file, which the next listing uses.
#include <QString>

// Button 306: opens and fills the window (a window already open is filled anew).
void OpenColumnTitlesWindow();
// Link 357.
void ShowColumnTitlesHelp();
// Button 360: rebuilds ColumnTitlesMap from the cells, writes the file, takes check box 359
// into menu item 18 and closes the window.
void ColumnTitlesAccepted();
// Button 361 and the close request: closes the window, keeping nothing.
void CloseColumnTitlesWindow();
// Gadget events of list 358 (a double-click opens a cell).
void ColumnTitlesListEvent(int type);

// The text of a width cell read as the editor reads it: "   √" removed, read as a whole number,
// its digits without sign ("abc" gives "0").
QString WidthCellValue(const QString& cell);
// ColumnTitlesMap written as the column-titles file; false when it could not be written.
bool WriteColumnTitlesFile(QString* why = nullptr);
