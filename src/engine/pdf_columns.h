#pragma once
// PDF files and pictures in the listing: the colour block (EXT ColorType, DOCS ColorType) and the
// PDF reader of the document block, both over poppler's tools run through platform/process.h.
//
// Steps of a PDF in the colour block: the file must be a regular file; pdftoppm renders pages 1
// to 3 at 100 dpi without anti-aliasing into a run folder of its own (tool_run_folder.h); the GUI
// thread waits, keeping the windows painted, and Escape ends the run at once without a question;
// only a run that ended with exit 0 has its pages examined: page 1, then pages 2 and 3 (each
// under 2 MiB) while no colour was found. The folder goes with the run, so no page of one run is
// ever taken for another's.
// Steps of the PDF reader: pdfinfo (and pdffonts for the readability) are run to their end, held
// to an idle limit and a whole limit of processor time (PdfToolIdleLimitMs, PdfToolTimeLimitMs,
// each with a wall-clock ceiling); what they printed until then is read. A tool that fails on a
// file leaves its values empty; when it cannot answer its control request ("-v") either, it has
// failed, and the file is a loss of the listing (RunFileTool).
#include <sys/types.h>

#include <QString>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

#include "platform/process.h"

class ToolInputFile;

class RowCells;

// The paper of a page size: "A4 |" (portrait) or "A4 —" (landscape, an em dash), the mark alone
// when no paper of PaperSizeTable matches within 0.2 cm, empty when either size is 0. The sizes
// are texts with "." as decimal point.
QString PaperFormatName(const QString& widthCm, const QString& heightCm);

// The document values of a PDF file (DocumentValues), read from pdfinfo's lines; with
// `readability` also ContentValues.readability from pdffonts ("text" when a font is listed,
// else "image"). The tools' answers come from the read-ahead (pdf_read_ahead.h) when it ran
// them on the file as it is now, else the tools are run here.
void ReadPdfDocument(const QString& path, bool readability);

// What the PDF reader's tools said about one file, and which file that was.
struct PdfToolAnswers {
  bool opened = false;      // the path named a regular file, which the tools were given
  bool fontsRun = false;    // pdffonts was asked too
  dev_t device = 0;         // the file the tools read, as it was opened
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified{};
  ProcessResult info, fonts;
  // Why a tool gave the file nothing for its own sake (it failed, see RunFileTool); unset when it
  // answered or the file is damaged.
  std::optional<ToolLossCause> infoLost, fontsLost;
};
// Runs pdfinfo (and with `fonts` pdffonts) on the regular file `path` under the reader's limits;
// a set `cancel` ends a run at once (the read-ahead's stop).
PdfToolAnswers RunPdfTools(const QString& path, bool fonts, const std::function<bool()>& cancel = {});
// The same for a file already open for the tools.
PdfToolAnswers RunPdfTools(const ToolInputFile& input, bool fonts, const std::function<bool()>& cancel = {});
// True when `answers` were made from the file `path` names now (same device, inode, size and
// modification time).
bool PdfAnswersStillHold(const PdfToolAnswers& answers, const QString& path);
// The values of pdfinfo's output (the lines of `-rawdates -enc UTF-8`) as the reader takes them;
// `errors` is what the tool wrote to stderr, `failed` true when it did not end with exit 0.
void ReadPdfInfoLines(const QByteArray& output, const QByteArray& errors, bool failed);

// The colour kind (ColourKindCode of image_utils.h) of a PDF file's first three pages; 0 when
// they could not be rendered, the run was ended or the file is not a regular file.
int PdfPagesColourKind(const QString& path);
// The colour text of a picture file ("color", "grayscale", "b/w"), empty when it does not load.
QString PictureColourText(const QString& path);
// The text of a colour-kind code: "color", "grayscale", "b/w", "b/w ~", or empty.
QString ColourKindText(int code);

// Once per run: which colour columns are chosen.
void PrepareColourColumns();
// The colour block of one entry (run for files and subfolders; only regular files are read).
void FillColourColumns(const QString& path, const QString& name, RowCells& cells);
