#pragma once
// Printing the listing: a header and a footer line, grey bands behind the column titles, folder
// headings and grand totals, thin column separators and the values in a monospaced font, page
// after page, on the default printer (option 136) or the one chosen in the print dialog.
// Positions are millimetres from the top-left corner of the printer's printable area.
#include <QColor>
#include <QString>

struct OutputOptions;

// Prints the rows of options.listing. True when a job with the listing went to the printer;
// false (ExportFailure says why) when there was no listing, no printer or the job failed, and
// when the print dialog was cancelled. noAsk 1 (a batch run): no message, the reason is its line.
bool PrintList(const OutputOptions& options, int noAsk);

// Chooses the printer (the default one, or through the print dialog), starts the job under
// `jobName`, begins drawing and sets the page metrics. 1 when drawing may begin, 0 when no
// printer was chosen or the printer refused the job.
int StartPrintJob(const OutputOptions& options, const QString& jobName, int noAsk = 0);
// Ends drawing, the last page and the job; false when the job could not be finished.
bool EndPrintJob();
// Pixels on the printer for a font of `size` points.
int ScalePrintY(double size);
// Printer pixels for millimetres, rounded to the nearest pixel.
int MmToPixelX(double mm);
// One element at (x, y) mm: kind "-" a filled rectangle of `colour`, kind "/" `text` in the
// current font and colour with its top-left corner there (on `background` unless it is white).
void DrawPrintElement(const QString& kind, double x, double y, double width, double height, const QColor& colour,
                      const QString& text = QString(), const QColor& background = Qt::white);

// When set, StartPrintJob writes the job as a PDF file of that name (Qt's PDF printer, A4)
// instead of sending it to a printer: the tests read the pages back from it.
extern QString PrintJobToPdfFile;

