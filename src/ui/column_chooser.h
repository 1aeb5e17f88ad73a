#pragma once
#include <QString>

// The column chooser of the columns page: list 298 offers every column under its group title,
// list 300 holds the chosen columns in listing order.

// Fills ColumnList and list 298 from the column table; once, while the page is made.
void BuildColumnChooser();
// Adds the chosen row of list 298 (a column, or every column of a group) to list 300.
void AddChosenColumn(bool byDoubleClick);
void RemoveChosenColumn();
// Asks first; Yes empties list 300.
void ClearChosenColumns();
void MoveChosenColumnUp();
void MoveChosenColumnDown();
// Scrolls list 298 to the title row of group g and chooses it.
void JumpToColumnGroup(int group);
// Shows footnote 1 to 6 of the page; footnote 6 may change GoogleMapsURL.
void ShowColumnFootnote(int footnote);

// The identifiers of list 300 joined by "|" ("SelectedColumns").
QString SelectedColumnsText();
// Empties list 300 and fills it from such a text; unknown identifiers and repeats are skipped.
void RestoreSelectedColumns(const QString& text);
