/*
 * Builds and runs the column titles editor: one row per entry of ColumnList, in table order,
 * showing the table's description, title and width, with the user's own values from
 * ColumnTitlesMap painted over them. Row k always stands for ColumnList[k]; FillRows makes the
 * rows so, and ColumnTitlesAccepted reads them back by the same index. OK rebuilds ColumnTitlesMap
 * from the cells, keeping only values that differ from the table, writes the file in table order
 * and closes. Cancel and Escape close without keeping anything.
 */
#include "ui/column_titles_window.h"

#include <algorithm>

#include "base/formatting.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "platform/preferences.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/list_edit.h"
#include "ui/settings.h"
#include "ui/state.h"
#include "base/text_table.h"

namespace {

// Grey text for the title and width cells while they still show the table's values, so that own
// values stand out.
const QColor DefaultCellColour(196, 196, 196);
const QColor ChosenColumnBackground(224, 224, 224);


// Cell numbers match the list's columns: 0 is the gadget's first column, and 1 to 3 are added in
// OpenColumnTitlesWindow.
enum Cell { CellDescription = 0, CellTitle = 1, CellWidth = 2, CellExportWidth = 3 };

QString DefaultWidthText(const ColumnDefinition& c) {
  // Fixed-length columns show FixedCellMark after their width; WidthCellValue removes it again
  // when the cells are read.
  return c.lengthFlag == u"f" ? c.width + FixedCellMark : c.width;
}

// Compares definition pointers against every row of the chosen list, so each call costs one pass
// over list 300.
bool IsChosen(const ColumnDefinition& c) {
  for (int r = 0; r < CountGadgetItems(ChosenColumnsList); ++r)
    if (ColumnDefinitionOf(GetGadgetItemData(ChosenColumnsList, r)) == &c) return true;
  return false;
}

// A user value goes into its cell in the list's own colour.
void ShowOwnValue(int row, int cell, const QString& value) {
  // An empty value leaves the default on show. A value equal to what the cell already holds stays
  // grey, so an own title equal to the table's looks unchanged.
  if (value.isEmpty() || value == GetGadgetItemText(ColumnTitlesList, row, cell)) return;
  SetListCellText(ColumnTitlesList, row, value, cell);
  SetGadgetItemColour(ColumnTitlesList, row, FrontColour, QColor(), cell);
}

void FillRows() {
  for (std::size_t k = 0; k < ColumnList.size(); ++k) {
    const ColumnDefinition& c = ColumnList[k];
    const int row = int(k);
    // The row index is the table index, and the row's data points at its definition.
    AddListRow(ColumnTitlesList, row, c.description + u'\n' + c.header + u'\n' + DefaultWidthText(c), QString(), -1);
    SetListRowData(ColumnTitlesList, row, ItemDataOf(&c));
    SetGadgetItemColour(ColumnTitlesList, row, FrontColour, DefaultCellColour, CellTitle);
    SetGadgetItemColour(ColumnTitlesList, row, FrontColour, DefaultCellColour, CellWidth);
    // Chosen columns get a lighter background on their description cell only.
    if (IsChosen(c)) SetGadgetItemColour(ColumnTitlesList, row, BackColour, ChosenColumnBackground, CellDescription);
    // Columns without an own entry keep the table's values, all grey except the export width,
    // which is empty.
    const auto own = ColumnTitlesMap.constFind(c.columnId);
    if (own == ColumnTitlesMap.cend()) continue;
    ShowOwnValue(row, CellTitle, own->title);
    ShowOwnValue(row, CellWidth, own->width);
    ShowOwnValue(row, CellExportWidth, own->exportWidth);
  }
}

}  // namespace

QString WidthCellValue(const QString& cell) {
  QString text = cell;
  text.remove(FixedCellMark);
  // Example: a cell reading as -50 is returned as "50". The mark is removed first, so "120"
  // followed by the mark reads as 120.
  return QString::number(ParseWholeNumber(text)).remove(u'-');
}

bool WriteColumnTitlesFile(QString* why) {
  PreferenceWriter writer = CreatePreferences(ColumnTitlesFilePath());
  // In the order of the column table, so the file reads the same after every save.
  for (const ColumnDefinition& c : ColumnList) {
    // Only columns with an own entry get a line; an entry whose id matches no table column is not
    // written.
    const auto own = ColumnTitlesMap.constFind(c.columnId);
    if (own == ColumnTitlesMap.cend()) continue;
    // Each value is "*" followed by the title, width and export width, separated by TABs; any of
    // the three may be empty.
    WritePreferenceString(writer, c.columnId,
                          QStringLiteral("*\t") + own->title + u'\t' + own->width + u'\t' + own->exportWidth);
  }
  // ClosePreferences decides the result and fills why when the write failed.
  return ClosePreferences(writer, why);
}

void OpenColumnTitlesWindow() {
  // The caller's current gadget list, made current again once the window is built.
  const int previous = CurrentGadgetListWindow();
  // On a small screen (a large interface scale) the list gives up the room the window lacks, down
  // to a few rows and the width of the buttons' row; what lies below it keeps its size.
  const QSize room = OwnedWindowRoom(MainWindow);
  const int narrower = UnitsToGive(740, room.width(), 740 - 480);
  const int lower = UnitsToGive(590, room.height(), 470 - 150);
  // When the window cannot be opened, nothing is built and the current gadget list is left
  // untouched.
  if (OpenWindow(ColumnTitlesWindow, 0, 0, Scaled(740 - narrower), Scaled(590 - lower), T(Text::GAD00320),
                 WindowWindowCentered, MainWindow) < 0)
    return;
  UseGadgetList(ColumnTitlesWindow);
  MakeText(ColumnTitlesHeadText, 15, 15, 350, 20, T(Text::GAD00320));
  SetGadgetFont(ColumnTitlesHeadText, FontTahomaBold);
  MakeLink(ColumnTitlesHelpLink, 710 - narrower, 15, 20, 15, QStringLiteral("[?]"));
  ListIconGadget(ColumnTitlesList, Scaled(15), Scaled(40), Scaled(710 - narrower), Scaled(470 - lower), T(Text::GAD00322),
                 Scaled(235), ListIconFullRowSelect);
  AddGadgetColumn(ColumnTitlesList, 1, T(Text::GAD00323), Scaled(235));
  AddGadgetColumn(ColumnTitlesList, 2, T(Text::GAD00324), Scaled(80));
  AddGadgetColumn(ColumnTitlesList, 3, T(Text::GAD00325), Scaled(130));
  MakeCheck(NoEllipsisCheck, 15, 515 - lower, 700 - narrower, 25, T(Text::GAD00327));
  MakeButton(ColumnTitlesOkButton, 15, 550 - lower, 120, 25, T(Text::GAD00108), FontTahomaBold);
  MakeButton(ColumnTitlesCancelButton, 150, 550 - lower, 120, 25, T(Text::GAD00109));
  MakeText(AnyNumber, 300, 556 - lower, 420 - narrower, 20, T(Text::GAD00321));
  KeepBottomRowInView(ColumnTitlesWindow, Scaled(510 - lower));

  // Only the description cell is read-only; the three value cells stay open to the in-place
  // editor.
  SetListColumnFlags(ColumnTitlesList, CellDescription, ListColumnNoHeaderClick | ListColumnReadOnly);
  for (int cell : {CellTitle, CellWidth, CellExportWidth}) SetListColumnFlags(ColumnTitlesList, cell, ListColumnNoHeaderClick);
  AttachListEdit(ColumnTitlesList, ListEditInPlace | ListEditFixedWidths);
  FillRows();
  // The check box starts from the menu item, and ColumnTitlesAccepted sets the item from the check
  // box again.
  SetGadgetState(NoEllipsisCheck, GetMenuItemState(MainMenu, MenuNoStringEllipsis));
  // Escape closes the window as Cancel does; an open cell takes its own Escape first.
  AddKeyboardShortcut(ColumnTitlesWindow, Qt::Key_Escape, ColumnTitlesEscapeKey);
  SetActiveGadget(ColumnTitlesList);
  if (previous >= 0) UseGadgetList(previous);
}

void ShowColumnTitlesHelp() {
  const QString gap = QStringLiteral("\r\n\r\n");
  MessageRequester(T(Text::TXT00013),
                   T(Text::GAD00340) + gap + T(Text::GAD00341) + gap + T(Text::GAD00342) + gap + T(Text::GAD00343) + gap + T(Text::GAD00344) +
                       gap + T(Text::GAD00345),
                   ReqOk | ReqIconInfo);
}

void ColumnTitlesListEvent(int type) {
  // Only a left double-click is passed on; the list's other events are ignored.
  if (type == EventTypeLeftDoubleClick) ListEditDoubleClick(ColumnTitlesList);
}

void ColumnTitlesAccepted() {
  if (!IsWindow(ColumnTitlesWindow)) return;
  // An open cell's text is taken into the list first, so a value typed but not yet confirmed still
  // counts.
  CommitCellEdit(ColumnTitlesList);
  // Rebuilt from scratch, so a value set back to the table's default loses its entry.
  ColumnTitlesMap.clear();
  // Only rows that have a table column are read.
  const int rows = std::min<int>(CountGadgetItems(ColumnTitlesList), int(ColumnList.size()));
  for (int k = 0; k < rows; ++k) {
    const ColumnDefinition& c = ColumnList[std::size_t(k)];
    // A TAB would split the file's fields apart; it is kept as a blank.
    QString title = GetGadgetItemText(ColumnTitlesList, k, CellTitle);
    title.replace(u'\t', u' ');
    // An empty title, or one equal to the table's header, is not stored.
    if (!title.isEmpty() && title != c.header) ColumnTitlesMap[c.columnId].title = title;
    const QString width = WidthCellValue(GetGadgetItemText(ColumnTitlesList, k, CellWidth));
    // Example: a fixed column of width "120" shows 120 followed by the mark; WidthCellValue gives
    // "120", which equals c.width, so nothing is stored. An empty or unreadable cell gives "0" and
    // is not stored either.
    if (width != u"0" && width != c.width) ColumnTitlesMap[c.columnId].width = width;
    const QString exportWidth = WidthCellValue(GetGadgetItemText(ColumnTitlesList, k, CellExportWidth));
    // The export width has no table default, so any value other than "0" is kept.
    if (exportWidth != u"0") ColumnTitlesMap[c.columnId].exportWidth = exportWidth;
  }
  QString why;
  // A failed write is reported, but the map keeps its new values and the window still closes.
  if (!WriteColumnTitlesFile(&why))
    MessageRequester(T(Text::TXT00013), T(Text::TXT00093) + QStringLiteral("\r\n") + why, ReqOk | ReqIconWarning);
  const int noEllipsis = GetGadgetState(NoEllipsisCheck) ? 1 : 0;
  // A choice for the next listing, whose run takes it from the menu: the listing on show keeps
  // the cut rule it was made with.
  SetMenuItemState(MainMenu, MenuNoStringEllipsis, noEllipsis);
  CloseColumnTitlesWindow();
}

void CloseColumnTitlesWindow() {
  // An open cell is dropped, not committed; after ColumnTitlesAccepted has committed, nothing is
  // left open.
  CancelCellEdit(ColumnTitlesList);
  // Added when the window opened, so it is removed before the window goes.
  RemoveKeyboardShortcut(ColumnTitlesWindow, Qt::Key_Escape);
  CloseWindow(ColumnTitlesWindow);
}
