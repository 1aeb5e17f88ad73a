#pragma once
// The main window's own handling of its listing: keeping the separate scroll bar in place when the
// window is sized, scrolling by that bar, and drawing the rows of the listing (list 18) and of the
// available columns (list 298).
#include <QString>

class QPainter;
class QRect;

// Installed once, right after the main window is built.
void InstallMainWindowCallback();
// Gives the listing's current scroll bar the program's scroll rules; the engine makes a new bar
// at the end of every listing, so this is called again whenever ListScrollBar changed.
void BindListScrollBar();

// Window 0 was sized: re-place the scroll bar (after the automatic resizing) and its range.
void MainWindowSized();
// The program's rules for a request of the listing's scroll bar.
void ListScrollRequest(int request);
// Keeps the scroll bar in step with the listing's first visible row (also after wheel and keys).
void SyncListScrollBar();

// Drawing of one row; `rect` is the row in the list's viewport, its left edge moved by the
// horizontal scroll position.
void DrawListingRow(int row, QPainter& painter, const QRect& rect);
void DrawAvailableColumnRow(int row, QPainter& painter, const QRect& rect, int state);

// The listing's first visible row as the loop saw it at its previous pass.
extern int LastTopIndex;
