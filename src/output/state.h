#pragma once
// Shared state of the outputs: their targets and the settings they read besides the option
// gadgets of the main window.
#include <QString>

// Targets, set by the caller before an output runs (file names with their extension).
extern QString ExportDateiName;         // text, CSV, XML and XLSX outputs
extern int ExportDateiTyp;              // the save dialog's last chosen file type, 0 to 5
extern QString HtmlDateiName;
extern QString PdfDateiName;
extern QString ExportDateiVerzeichnis;  // root folder of the one-file-per-entry output, with "/"
extern QString WordTargetPath, WriterTargetPath, ExcelTargetPath, CalcTargetPath;

// The clipboard and editor outputs.
extern QString EditColumnSeparator;     // may be empty or longer than one character
extern QString EditorDateiName;         // the editor program; "notepad.exe" = the desktop's default

// The workbook writer's time limit in milliseconds; one second per MiB of its command file comes
// on top.
extern int WriterTimeLimitMs;

// Thumbnails of the HTML and spreadsheet outputs (the grey behind them is ThumbnailsBackground).
extern int ThumbnailsMaxWidth, ThumbnailsMaxHeight, ThumbnailsQuality;

// Page layout of the PDF and print outputs: margins in millimetres (0 to 100), header and footer
// texts with their alignment (0 left, 1 centre, 2 right).
extern int AddBordersLeft, AddBordersTop, AddBordersRight, AddBordersBottom;
extern QString AddHeaderText, AddFooterText;
extern int AddHeaderAlign, AddFooterAlign;

// Page metrics of the current print job, set when the job starts: the printable area in
// millimetres and the printer's pixels per millimetre.
extern double PrintAreaWidthMm, PrintAreaHeightMm;
extern double PrintPxPerMmX, PrintPxPerMmY;
