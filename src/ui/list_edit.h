#pragma once
// In-place editing of the cells of a multi-column list (a list icon gadget): a double-click on a
// cell opens a one-line field exactly over it; Return or leaving the field keeps the typed text,
// Escape drops it. Scrolling, a click on the list or its header, or a new double-click keep an
// open edit first. Per list, options fix the column widths; per column, options forbid editing.
// A cell whose text ends with "   √" (a fixed value) never opens for editing; a double-click on
// it says so. By keyboard, F2 or Return on the list opens the current row's first cell that may
// be edited, and Tab and Shift+Tab in the field go on to the row's next or previous cell of a
// column that may be edited; a fixed cell on the way is shown in a field that takes no typing.
//
// The list's own events (scrolling, clicks, the field's keys and focus) are handled where Qt
// delivers them, as the list's window procedure would; the double-click arrives through the
// program's event queue (ListEditDoubleClick), since it may show a message.
#include <QString>
#include <cstdint>

// List options.
constexpr int ListEditInPlace = 0x400;     // cells can be edited in place
constexpr int ListEditFixedWidths = 0x800;  // the user cannot change any column width
// Column options.
constexpr int ListColumnNoHeaderClick = 0x20;  // a click on the column's header does nothing
constexpr int ListColumnReadOnly = 0x40;       // the column's cells cannot be edited

// The end of a fixed cell: three blanks and U+221A.
extern const QString FixedCellMark;

// Calling order: create the list, set the column options, attach, add the rows, set their data.
void SetListColumnFlags(int gadget, int column, int options);
int AttachListEdit(int gadget, int options);
// Adds a row at `position` (-1: at the end); the cells of `text` are separated by line feeds.
// The extra text is kept with the row and never shown.
int AddListRow(int gadget, int position, const QString& text, const QString& extraText, int image);
void SetListCellText(int gadget, int row, const QString& text, int column);
void SetListRowData(int gadget, int row, std::intptr_t data);

// A double-click event of the list: keeps an open edit, then opens the field over the cell under
// the mouse (or says why it cannot).
void ListEditDoubleClick(int gadget);
// Ends an open edit and stores its text; nothing when none is open.
void CommitCellEdit(int gadget);
// Ends an open edit and drops its text (as Escape does); before the list's window is closed.
void CancelCellEdit(int gadget);
// For tests and callers: whether a field is open, and over which cell.
bool IsCellEditOpen(int gadget, int* row = nullptr, int* column = nullptr);
