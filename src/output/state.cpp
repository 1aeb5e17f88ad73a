/*
 * Defines the output targets and settings that state.h declares, each with its starting value, for
 * the outputs to read and the caller to set.
 */
#include "output/state.h"

QString ExportDateiName;
int ExportDateiTyp = 0;
QString HtmlDateiName;
QString PdfDateiName;
QString ExportDateiVerzeichnis;
QString WordTargetPath, WriterTargetPath, ExcelTargetPath, CalcTargetPath;
QString EditColumnSeparator;
QString EditorDateiName = QStringLiteral("notepad.exe");
// 60000 ms is one minute, before the added second per MiB.
int WriterTimeLimitMs = 60000;
int ThumbnailsMaxWidth = 100, ThumbnailsMaxHeight = 100, ThumbnailsQuality = 5;
int AddBordersLeft = 0, AddBordersTop = 0, AddBordersRight = 0, AddBordersBottom = 0;
QString AddHeaderText, AddFooterText;
int AddHeaderAlign = 0, AddFooterAlign = 0;
// Zero until StartPrintJob reads the printer's page layout, so MmToPixelX gives 0 outside a job.
double PrintAreaWidthMm = 0, PrintAreaHeightMm = 0;
double PrintPxPerMmX = 0, PrintPxPerMmY = 0;
