#pragma once
// The listing's own commands: marking a row and cell by a click, the popup menu (copy the list,
// the row or the cell; open the folder, the file or a link; properties), the double click that
// opens, and the search below the listing with its hit counter.
#include <QString>

// A gadget event of the listing (gadget 18) of sub-kind `type`.
void ListingEvent(int type);
// Popup menu items 35 to 41.
void ListingPopupCommand(int item);
// Buttons 329 and 330.
void SearchFromTop();
void SearchOn();

// Item 35: the listing as displayed, one line per row, one trimmed field per column, TAB between.
void CopyDisplayedListToClipboard();
QString DisplayedListText();

// What the path commands act on, derived from the marked row.
enum class RowPathUse { OpenFolder, OpenFile, Properties, DoubleClick };
// The path (or, for a double click on a cell holding "://", the address) the command acts on;
// empty when the row gives none. `isAddress` tells which of the two it is.
QString MarkedRowPath(RowPathUse use, bool* isAddress = nullptr);
// Sets the counter below the listing from MarkedRow.
void ShowSearchCounter();
