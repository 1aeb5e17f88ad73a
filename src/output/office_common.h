#pragma once
// What the Word, Writer, Excel and Calc outputs share: the table width and its notice, their
// messages, the finished document put in place, and the spreadsheets' options and cell values.
#include <QString>
#include <functional>
#include <vector>

#include "base/dates.h"
#include "output/export_frame.h"
#include "platform/com/com_types.h"
#include "base/text_table.h"

class COMateObject;
class Listing;
struct OutputOptions;

// The sum over the listing's columns of width + 1, in characters.
int OfficeTableWidth(const Listing& listing);
// The wide-list notice (TXT00127) of the word processors, from the window only: above 150
// characters, or above 105 without landscape.
void WideListNotice(const Listing& listing, int noAsk, bool landscape);
// A failure the user must know of: from the window a message (title TXT00013); in a batch run
// the output's reason (ExportFailure), the text and `detail`, on the one line the run prints.
void OfficeMessage(int noAsk, Text::TextKey key, const QString& detail = QString());
// Why the office refused the last call (the member and the office's own words, else the code),
// as one clause for the losses of an output.
QString OfficeCallFailure(HRESULT hr);
// The main window to the front while another program fills a document (from the window only).
void BringMainWindowForward(const OutputOptions& options, int noAsk);
// A release that tolerates null.
void ReleaseObject(COMateObject*& object);
// Reaches the office (starting it where needed, under the wait cursor) and its desktop. False
// when that failed: the user has been told with `failureKey`, or ExportFailure says why.
bool ReachOfficeDesktop(int noAsk, Text::TextKey failureKey, COMateObject** serviceManager, COMateObject** desktop);

// The folder part of `path` and its file name without extension.
QString TargetBase(const QString& path);
// The number at the start of a text ("16.0" gives 16); 0 when it does not begin with a digit.
int LeadingNumber(const QString& text);
// An integer rounded half to even, as the office programs round.
qint64 RoundEven(double value);

// The private file an office stores a finished document into before it is put in place; any
// earlier file of that name is gone. Empty when there is no private folder for it.
QString OfficeScratchFile(const QString& extension);
// Puts the document an office stored in `finished` in place as `target` through the one save
// function (temporary file beside the target, links written through, permissions kept) and
// removes `finished`. False, with ExportFailure saying why, when it could not; the old target
// is then untouched.
bool PlaceOfficeDocument(const QString& finished, const QString& target);

// The end of a batch office output: the office stores its document into our private file, the
// document (or the office program) is closed whatever it answered, and the file is put in place.
struct OfficeStore {
  QString extension;        // of the private file, with its dot
  QString target;           // where the document is put in place
  QString noFolder;         // why, when there is no private folder for the document
  QString refused;          // why, when the office did not store it
  bool withOfficeWords = false;  // the office's own words (its last error) follow `refused`
  // Stores the document into the file named and gives the office's answer.
  std::function<HRESULT(const QString& file)> store;
  // Closes the document or the program.
  std::function<void()> close;
};
// Stores (when there is a private folder), closes, then puts the document in place unless the
// listing could not be read to its end. False, with ExportFailure saying why, when any step
// failed; the old target is then untouched.
bool StoreOfficeDocument(const OfficeStore& store);

// ---- Spreadsheets (Excel and Calc) ----

// The largest number of rows a sheet holds.
constexpr int SheetRowLimit = 1048576;

struct SheetOptions {
  bool thumbnails = false;  // ExcelThumbnails on and DirSizeOnly off
  int offset = 0;           // C: 1 with thumbnails (column 1 holds the pictures)
  bool links = false, fixedHeader = false, landscape = false;
  bool sizesOnly = false, sizesOnlyNoInfo = false;
  int columns = 0;          // N
  int namePos = 0, mapPos = 0, linkPos = 0;
  std::vector<QString> formats;     // the column format of each position 1 to N (0 unused)
  std::vector<QString> widths;      // the export width of each position
  std::vector<QString> wraps;       // the wrap mark of each position
  std::vector<int> positions;       // the positions in the walk order of the column map
  std::vector<int> listWidths;      // the listing's width in characters of each position
  int dateIndex = 0, timeIndex = 0;
};
// The options of a sheet of options.listing (which OpenSheetListing checked).
SheetOptions ReadSheetOptions(const OutputOptions& options);
// Opens options.listing for a spreadsheet: from the window a list longer than a sheet holds asks
// first (`tooLongKey`, TXT00343); a batch run refuses it, since its end would be lost. Gives the
// row count; false, with ExportFailure where the user was not asked, when nothing is to be written.
bool OpenSheetListing(const OutputOptions& options, int noAsk, Text::TextKey tooLongKey, int* count);

// Field k (1-based) of a row as the spreadsheets take it: `value` and the `bare` text, both
// without the blanks that pad it (a name keeps its own). For k = 1 in the folder-sizes-only mode
// the value keeps the folder tree's indentation.
void SheetCellValue(const ExportRow& row, int k, const SheetOptions& o, QString* value, QString* bare);
// The field k of a row text with blanks removed at both ends.
QString TrimmedField(const QString& text, int k);

// The 12-hour fold: "03:15:20 PM" becomes "15:15:20 AM", "12:30:00 AM" becomes "00:30:00 AM".
QString FoldTwelveHour(const QString& value);
// A date value read with the date mask of the listing; false when the mask does not read it.
bool ReadSheetDate(const QString& value, int dateIndex, date64* date);
// A time value (already folded) read with the time mask of the listing. Midnight is a time
// (its date64 is 0); false only when the mask does not read the text.
bool ReadSheetTime(const QString& value, int timeIndex, date64* time);
