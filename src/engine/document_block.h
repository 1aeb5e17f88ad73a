#pragma once
// The document block of the listing: for a file whose extension is in the document list (and
// whose run wants documents, see content_branch.h) it clears DocumentValues, lets the reader of
// the file's kind fill them (pdf_columns.h, office_columns.h, html_title.h, version_info.h,
// mail_columns.h), derives the content values and writes the DOCS and EMAIL columns.
//
// What the combined content columns take from here (EXT Title, EXT Dimension): after the block
// ContentValues.contentTitle holds the document's title, and ContentValues.dimensionText its
// extent: "12 Pages", "3 Pages, 1000 Words, 5800 Chars", "3 Sheets", "8 Slides", or a program's
// version. Both are empty for an entry the block did not read, and the block runs whenever one
// of those two columns is chosen. ContentValues.readability ("text" or "image") is set for PDF
// files while DOCS Readability is chosen.
//
// Only regular files reach a reader or tool; anything else (a FIFO or device named x.pdf, a
// folder named report.docx) leaves every cell empty.
#include <QString>
#include <vector>

class RowCells;

struct FileEntry;

// Once per run: which DOCS and EMAIL columns are chosen.
void PrepareDocumentColumns();
// Whether the run's PDF files are asked for their fonts (DOCS Readability is chosen).
bool DocumentReadabilityWanted();
// The block for one file entry; `extensionText` is EntryExtensionText of its name.
void FillDocumentColumns(const QString& folderPath, const FileEntry& entry, const QString& extensionText,
                         RowCells& cells);
