#pragma once
#include <QString>

struct OutputOptions;
struct PdfBuffer;

// The listing as a PDF document written to options.target: a monospaced font in regular and bold,
// grey column titles, folder headings, sums and totals, a page size chosen by the table's width,
// header and footer lines from the page layout. From the window (noAsk 0) it asks before
// overwriting and opens the finished file. True when the document was written.
bool ExportPdf(const OutputOptions& options, int noAsk);

// The page for a table this wide (the table's millimetres plus both side margins): orientation
// "P" or "L" and the format as "width,height" in points.
void ChoosePdfPage(int widthMm, QString& orientation, QString& format);

// The painters and the stream compression the writer is handed.
void DrawPdfHeader(int data);
void DrawPdfFooter(int data);
int CompressPdfStream(PdfBuffer* buffer);

// The header and footer texts with date, time and folder filled in ("<N>" is left for each page).
extern QString PdfHeaderText, PdfFooterText;
extern int PdfHeaderY, PdfFooterY;
