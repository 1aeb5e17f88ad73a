#pragma once
// The PDF writer's public operations: one document at a time, built in memory and written
// by PdfSave, or written out page by page as it is built (PdfWriteTo). Lengths and positions are in the unit given to PdfCreate ("pt", "mm", "cm",
// "in"), origin at the top-left corner, y downwards. Operations with a result return 1 for
// success and 0 for failure, the reason left in PdfDocument.LastError (pdf/pdf_state.h).
// Texts are program texts (UTF-16); numbers in the file always use "." as decimal point.
#include <QString>

#include "pdf/pdf_state.h"

// Once at start-up, before any other operation. Returns 0; cannot fail.
int PdfModuleInit();

// Document lifecycle. PdfCreate may be called again while a document without open pages is
// begun (a throw-away measuring document): it starts afresh, keeping the fonts already read.
// It refuses (0) while a finished file image waits for a successful PdfSave.
int PdfCreate(const QString& orientation, const QString& unit, const QString& format);
// Ends the document (adding an empty page when it has none, running the last footer), writes
// it through SavedFile (common/file_save.h: a temporary file in the target's folder, links and
// targets as that road allows, owner and mode kept) and discards it. 0 when nothing was written: LastError 15 (empty or invalid
// file name; the finished image stays, so PdfSave may be called again), 16 (cannot create,
// write or rename; the image stays) or 18 (out of memory while building; the document is
// discarded). A document written as it is built (PdfWriteTo) is saved under that name only,
// and on any failure it is discarded with its temporary file (15 for another name).
int PdfSave(const QString& fileName);
// Writes the document being built to `fileName` as it goes (through SavedFile, like PdfSave): every
// page's objects leave memory when the page ends, so a document of any length needs little more
// than its fonts. Call it after PdfCreate, before or after the first page; PdfSave with the same
// name then writes the rest and puts the file in place, and a document discarded or begun anew
// instead leaves the target as it was. 0 when the target cannot be written (LastError 15 or 16,
// PdfSaveError says why): the document then stays in memory. A write that fails on the way (a
// full disk) drops the temporary file at once and makes the PdfSave fail with LastError 16.
int PdfWriteTo(const QString& fileName);
// Why the last PdfSave (or PdfWriteTo) wrote nothing, as one short line; empty after a save that wrote.
const QString& PdfSaveError();
// Drops a document in any state, also a finished image whose save failed, without writing.
void PdfDiscard();

// Pages and settings.
int PdfAddPage(const QString& orientation, const QString& format);
void PdfSetMargins(float left, float top, float right);  // right -1: same as left
void PdfSetAutoPageBreak(int autoBreak, float margin);
void PdfSetX(float x);               // negative: from the right edge
void PdfSetY(float y, int resetX);   // negative: from the bottom edge; resetX 1: x to the left margin
void PdfSetXY(float x, float y);
float PdfGetX();
float PdfGetLeftMargin();
int PdfPageNo();
void PdfSetLineWidth(float width);
// Painters run right after a page begins (header) and before it ends (footer); what they draw
// never breaks the page. Install them, and the compression procedure, after PdfCreate, which
// removes them.
void PdfSetHeaderProc(PdfPageProc procedure, int data);
void PdfSetFooterProc(PdfPageProc procedure, int data);
void PdfSetCompressionProc(PdfCompressionProc procedure);
void PdfSetDisplayMode(int zoom, const QString& layout);  // -1 page, -2 width, -3 100 %, -4 full screen, else percent
void PdfSetTitle(const QString& text);
void PdfSetSubject(const QString& text);
void PdfSetAuthor(const QString& text);
void PdfSetCreator(const QString& text);

// Fonts: a system TrueType family, style "" or "B", size in whole points (0 keeps the size).
void PdfSetFont(const QString& family, const QString& style, int size);
float PdfGetStringWidth(const QString& text);

// Cells. border: 0 none, 1 frame, negative: edges by bits of its negation (1 left, 2 top,
// 4 right, 8 bottom). ln: 0 right of the cell, 1 start of the next line, other positive
// values below the cell. align "L", "C" or "R". fill 1 fills with the fill colour. link 0.
void PdfCell(float w, float h, const QString& text, int border, float ln, const QString& align, int fill, int link);
// The text cut to fit the cell with `suffix` appended; returns what was cut off.
QString PdfCellTruncated(float w, float h, const QString& text, int border, float ln, const QString& align, int fill,
                         int link, const QString& suffix);
void PdfLn(float h);  // negative: by the last cell's height
// Colour components 0-255; green -1 (or all three 0) gives a grey of the red value.
void PdfSetDrawColour(float r, float g, float b);
void PdfSetFillColour(float r, float g, float b);
void PdfSetTextColour(float r, float g, float b);
