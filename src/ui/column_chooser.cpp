/*
 * Fills and edits the column chooser: AvailableColumnsList holds each group's title followed by
 * its indented column rows, and ChosenColumnsList holds the chosen columns in order. Each row's
 * item data points at its ColumnList entry, which is how the chosen rows are turned into column
 * ids. SelectedColumnsText joins those ids with "|", and RestoreSelectedColumns rebuilds the
 * chosen list from such text. Both adding and restoring keep out a second row with the same
 * description, letter case ignored.
 */
#include "ui/column_chooser.h"

#include "base/column_table.h"
#include "base/text_table.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/settings_table.h"
#include "ui/state.h"
#include "ui/text_input.h"

namespace {

constexpr int RowHeightUnits = 14;
const QString ColumnRowIndent = QStringLiteral("     ");

// Column rows start with ColumnRowIndent and title rows are added without it, so a leading space
// is what tells them apart.
bool IsColumnRow(const QString& text) { return text.startsWith(QLatin1Char(' ')); }

// Appends the column of row `row` of list 298 to list 300 unless a row of the same description
// (letter case ignored) stands there already; either way that row becomes the chosen one.
void AddColumnRow(int row) {
  // The indent is trimmed off, so the chosen list holds bare descriptions and the duplicate check
  // compares like with like.
  const QString text = GetGadgetItemText(AvailableColumnsList, row).trimmed();
  const int count = CountGadgetItems(ChosenColumnsList);
  for (int i = 0; i < count; ++i) {
    if (GetGadgetItemText(ChosenColumnsList, i).compare(text, Qt::CaseInsensitive) == 0) {
      SetGadgetState(ChosenColumnsList, i);
      return;
    }
  }
  const int added = AddGadgetItem(ChosenColumnsList, -1, text);
  SetGadgetAttribute(ChosenColumnsList, AttrItemHeight, Scaled(RowHeightUnits));
  SetGadgetItemData(ChosenColumnsList, added, GetGadgetItemData(AvailableColumnsList, row));
  SetGadgetState(ChosenColumnsList, added);
}

// Text and data move together and the selection follows the moved row, so repeated presses keep
// moving the same column.
void SwapChosenRows(int a, int b) {
  const QString textA = GetGadgetItemText(ChosenColumnsList, a);
  const auto dataA = GetGadgetItemData(ChosenColumnsList, a);
  SetGadgetItemText(ChosenColumnsList, a, GetGadgetItemText(ChosenColumnsList, b));
  SetGadgetItemData(ChosenColumnsList, a, GetGadgetItemData(ChosenColumnsList, b));
  SetGadgetItemText(ChosenColumnsList, b, textA);
  SetGadgetItemData(ChosenColumnsList, b, dataA);
  SetGadgetState(ChosenColumnsList, b);
}

// The title's row is the number in field 2 of the group's table row plus one row for each earlier
// group's title. For example, 10 in field 2 of group 2 gives row 12.
int GroupTitleRow(int group) { return RowField(ColumnGroupTable.value(group), 2).toInt() + group; }

}  // namespace

void BuildColumnChooser() {
  EnsureColumnList();
  // One index runs across all groups, so ColumnList must be ordered by group. A group's title is
  // still added when the group has no columns.
  size_t next = 0;
  for (int g = 0; g < ColumnGroupTable.size(); ++g) {
    AddGadgetItem(AvailableColumnsList, -1, RowField(ColumnGroupTable[g], 1));
    for (; next < ColumnList.size() && ColumnList[next].group == g; ++next) {
      const int item = AddGadgetItem(AvailableColumnsList, -1, ColumnRowIndent + ColumnList[next].description);
      SetGadgetAttribute(AvailableColumnsList, AttrItemHeight, Scaled(RowHeightUnits));
      SetGadgetItemData(AvailableColumnsList, item, ItemDataOf(&ColumnList[next]));
    }
  }
}

void AddChosenColumn(bool byDoubleClick) {
  const int row = GetGadgetState(AvailableColumnsList);
  // On a title row, every column row below it up to the next title is added. lastHandled ends on
  // the last of them, or stays on the title when the group is empty.
  int lastHandled = row;
  if (row >= 0) {
    if (IsColumnRow(GetGadgetItemText(AvailableColumnsList, row))) {
      AddColumnRow(row);
    } else {
      const int count = CountGadgetItems(AvailableColumnsList);
      for (int r = row + 1; r < count && IsColumnRow(GetGadgetItemText(AvailableColumnsList, r)); ++r) {
        AddColumnRow(r);
        lastHandled = r;
      }
    }
  }
  // For a double click, the last handled row's item state is set to 0 before the whole selection
  // is dropped.
  if (byDoubleClick && lastHandled >= 0) SetGadgetItemState(AvailableColumnsList, lastHandled, 0);
  SetGadgetState(AvailableColumnsList, -1);
  SetActiveGadget(ChosenColumnsList);
}

void RemoveChosenColumn() {
  const int row = GetGadgetState(ChosenColumnsList);
  if (row < 0) return;
  SetGadgetState(ChosenColumnsList, -1);
  RemoveGadgetItem(ChosenColumnsList, row);
}

void ClearChosenColumns() {
  // The second button is the default, so pressing Enter leaves the list as it is.
  if (MessageRequester(T(Text::TXT00128), T(Text::TXT00129), ReqYesNo | ReqDefaultSecond) == AnswerYes)
    ClearGadgetItems(ChosenColumnsList);
}

void MoveChosenColumnUp() {
  const int row = GetGadgetState(ChosenColumnsList);
  if (row > 0) SwapChosenRows(row, row - 1);
}

void MoveChosenColumnDown() {
  const int row = GetGadgetState(ChosenColumnsList);
  if (row >= 0 && row < CountGadgetItems(ChosenColumnsList) - 1) SwapChosenRows(row, row + 1);
}

void JumpToColumnGroup(int group) {
  // Group 0 goes straight to row 0 without reading the group table.
  const int row = group == 0 ? 0 : GroupTitleRow(group);
  // The row is scrolled to the top of the list before it is selected.
  SetGadgetAttribute(AvailableColumnsList, AttrTopIndex, row);
  SetActiveGadget(AvailableColumnsList);
  SetGadgetState(AvailableColumnsList, row);
}

void ShowColumnFootnote(int footnote) {
  const QString crlf = QStringLiteral("\r\n");
  QString text;
  switch (footnote) {
    case 1: text = QStringLiteral("[1] ") + T(Text::TXT00181); break;
    case 2: text = QStringLiteral("[2] ") + T(Text::TXT00182); break;
    case 3: {
      text = QStringLiteral("[3] ") + T(Text::TXT00200) + crlf + crlf + T(Text::TXT00201);
      for (Text::TextKey line : {Text::TXT00202, Text::TXT00203, Text::TXT00204, Text::TXT00205, Text::TXT00206,
                                 Text::TXT00207, Text::TXT00208, Text::TXT00209, Text::TXT00210})
        text += crlf + T(line);
      break;
    }
    case 4:
      text = QStringLiteral("[4] ") + T(Text::TXT00220) + crlf + crlf + T(Text::TXT00221) + QStringLiteral(" ") + T(Text::TXT00222) +
             crlf + T(Text::TXT00223) + crlf + T(Text::TXT00224) + crlf + T(Text::TXT00225);
      break;
    case 5: text = QStringLiteral("[5] ") + T(Text::TXT00230); break;
    case 6: {
      text = QStringLiteral("[6] ") + T(Text::TXT00251) + crlf + crlf + T(Text::TXT00252);
      // Footnote 6 is a question rather than a note. On yes, the map address can be edited, and an
      // empty answer keeps the current one.
      if (MessageRequester(T(Text::TXT00013), text, ReqYesNo | ReqIconQuestion) != AnswerYes) return;
      const QString prompt = T(Text::TXT00253) + QStringLiteral(" ") + T(Text::TXT00254) + crlf + T(Text::TXT00255) +
                             QStringLiteral(" ") + T(Text::TXT00256);
      const QString answer = RequestText(T(Text::TXT00250), prompt, GoogleMapsURL, 400);
      if (!answer.isEmpty()) GoogleMapsURL = answer;
      return;
    }
    default: return;
  }
  MessageRequester(T(Text::TXT00013), text, ReqOk | ReqIconInfo);
}

// Rows whose data names no column definition are left out. For example, rows for ids A and B give
// "A|B".
QString SelectedColumnsText() {
  QStringList ids;
  const int count = CountGadgetItems(ChosenColumnsList);
  for (int i = 0; i < count; ++i)
    if (const ColumnDefinition* column = ColumnDefinitionOf(GetGadgetItemData(ChosenColumnsList, i)))
      ids << column->columnId;
  return ids.join(QLatin1Char('|'));
}

// Empty parts are skipped, an id matching no column is ignored and only the first column with that
// id is used. For example, "A||B|A" gives one row each for A and B.
void RestoreSelectedColumns(const QString& text) {
  ClearGadgetItems(ChosenColumnsList);
  for (const QString& id : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
    for (const ColumnDefinition& column : ColumnList) {
      if (column.columnId != id) continue;
      const QString description = column.description.trimmed();
      bool present = false;
      for (int i = 0, n = CountGadgetItems(ChosenColumnsList); i < n && !present; ++i)
        present = GetGadgetItemText(ChosenColumnsList, i).compare(description, Qt::CaseInsensitive) == 0;
      if (!present) {
        const int added = AddGadgetItem(ChosenColumnsList, -1, description);
        SetGadgetItemData(ChosenColumnsList, added, ItemDataOf(&column));
      }
      break;
    }
  }
  SetGadgetAttribute(ChosenColumnsList, AttrItemHeight, Scaled(RowHeightUnits));
}
