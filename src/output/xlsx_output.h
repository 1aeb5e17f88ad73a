#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>

struct OutputOptions;

// The listing as an XLSX workbook, written to ExportDateiName by our workbook writer (tbu-writer)
// from a command file in the work folder. noAsk is 1 from the command line, 0 from the window.
// True when the workbook was put in place; what a worksheet could not hold (over-long texts and
// links, rows beyond its last) is then recorded as the output's losses (OutputLosses): the
// window shows them, a batch run says them on stderr and ends with 3. On false, ExportFailure
// says why.
bool ExportXlsxViaWriter(const OutputOptions& options, int noAsk);

// A date or time pattern of the locale (Qt's letters, "tt" for AM/PM, "t" for the time zone) as
// a spreadsheet number-format code: "dd.MM.yyyy" gives dd.mm.yyyy, "h:mm:ss tt t" h:mm:ss AM/PM.
QString SpreadsheetDateCode(const QString& pattern);

// A value as it goes into a field of the command file, UTF-8 with TAB, CR, LF and "\" written
// as \t, \r, \n and \\, so no value can end its line or start another command.
void AppendCommandField(QByteArray& out, QStringView value);
