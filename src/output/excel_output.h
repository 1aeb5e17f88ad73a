#pragma once
#include <QString>

struct OutputOptions;

// The listing put into a new Excel workbook through "Excel.Application": one sheet row per row,
// header rows bold on grey, folder headings bold (links when links are on), sums and totals grey,
// entry cells with number formats from their column's format, links, thumbnails in a first
// column. From the window (noAsk 0) Excel stays open with the workbook; in a batch run (noAsk 1)
// the workbook is saved as ExcelTargetPath's folder and name with ".xlsx" (Excel 12 and later)
// or ".xls", and Excel quits. True when the workbook was made (in a batch run: saved and put in
// place).
bool ExportExcel(const OutputOptions& options, int noAsk);

// The number format of a "#" column's value: 9990.0 with the value's decimals, Excel's
// separators, every "9" as "#" ("#,##0.00"); without the thousands separator when the own number
// format has none.
QString ExcelNumberFormat(const QString& normalizedValue, const QString& decimal, const QString& thousands,
                          bool dropThousands);
// A value as Excel must get it to keep it a text: a leading apostrophe before a value that
// begins with "=", "+", "-" or "@" and is no number.
QString ExcelCellText(const QString& value);
