#pragma once
#include <QString>

struct OutputOptions;

// The listing put into a new spreadsheet of the office suite ("com.sun.star.ServiceManager"):
// one sheet row per row, header rows bold on grey, folder headings bold (links when links are
// on), sums and totals grey; entry cells typed by their column's format (numbers, dates, times,
// texts), links as HYPERLINK formulas, thumbnails in a first column. From the window (noAsk 0) the
// spreadsheet stays open in the user's office; in a batch run (noAsk 1) our own headless office
// stores it as CalcTargetPath. True when the spreadsheet was made (in a batch run: stored and put
// in place).
bool ExportCalc(const OutputOptions& options, int noAsk);

// A text as a string of a spreadsheet formula: in double quotes, inner double quotes doubled.
QString FormulaString(const QString& text);

// For tests: true makes the output write every cell with calls of its own, as it does for a sheet
// with thumbnails, instead of a block of cells at a time.
void SetCalcCellByCell(bool on);
