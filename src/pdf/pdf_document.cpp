// The document record and its lifecycle: start-up, creating, closing, saving, discarding.
#include "common/file_save.h"
#include "pdf/pdf_internal.h"
#include "pdf/pdf_writer.h"

PdfDocumentRecord PdfDocument;

namespace {
// The file-name part as this system's file names allow it: not empty, not "." or "..", and no
// control character (a name must survive listing and line-based files).
bool ValidFileNamePart(const QString& fileName) {
  const QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  for (QChar c : name)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  return true;
}

QString saveError;

// Through the program's one save road: a temporary file beside the target, put in place whole,
// so that a failed or killed save never leaves a truncated file or a temporary one behind.
bool WriteFileImage(const QString& fileName, const PdfBuffer& image) {
  SavedFile file(fileName);
  const bool ok = file.Open() && file.Write(reinterpret_cast<const char*>(image.Data), image.Data ? image.Length : 0) &&
                  file.Commit();
  saveError = ok ? QString() : file.Error();
  return ok;
}
}  // namespace

int PdfModuleInit() {
  PdfFreePages();
  PdfFreeFontLists();
  PdfBufferFree(PdfDocument.DocumentBuffer);
  PdfDocument = PdfDocumentRecord{};
  // No feature of this writer needs a hook: outlines, viewer preferences and scripts are not
  // offered, so the lists start empty.
  PdfDocument.State = 0;
  return 0;
}

void PdfBeginDocument() {
  PdfDocument.State = 1;
  PdfOut("%PDF-1.3");
}

int PdfCreate(const QString& orientation, const QString& unit, const QString& format) {
  PdfDocumentRecord& d = PdfDocument;
  if (d.State == 3) return 0;
  d.DecimalSeparator = PdfLocaleDecimalSeparator();
  d.HeaderProc = nullptr;
  d.HeaderData = 0;
  d.FooterProc = nullptr;
  d.FooterData = 0;
  d.CompressionProc = nullptr;
  // An abandoned document must leave neither pages nor object offsets behind; its fonts stay
  // and are found again by key.
  PdfFreePages();
  d.ObjectOffsets.assign(2, 0);
  PdfBufferFree(d.DocumentBuffer);
  if (!PdfBufferReserve(d.DocumentBuffer, 65536)) {
    d.LastError = PdfErrorOutOfMemory;
    d.State = 0;
    return 0;
  }
  const QString orient = orientation.isEmpty() ? QStringLiteral("P") : orientation;
  const QString unitText = unit.isEmpty() ? QStringLiteral("mm") : unit;
  const QString formatText = format.isEmpty() ? QStringLiteral("595.28,841.89") : format;

  d.PageNumber = 0;
  d.ObjectNumber = 2;
  d.State = 0;
  d.InFooter = 0;
  d.InHeader = 0;
  d.LastCellHeight = 0;
  d.FontFamily.clear();
  d.FontStyle.clear();
  d.FontSizePt = 12;
  d.DrawColor = "0 G";
  d.FillColor = "0 g";
  d.TextColor = "0 g";
  d.ColorFlag = 0;
  d.LastError = 0;

  if (unitText == u"pt") d.PointsPerUnit = 1.0f;
  else if (unitText == u"cm") d.PointsPerUnit = float(72.0 / 2.54);
  else if (unitText == u"in") d.PointsPerUnit = 72.0f;
  else d.PointsPerUnit = float(72.0 / 25.4);
  const float k = d.PointsPerUnit;

  PdfTakeDefaultPage(orient, formatText);

  const float margin = 28.35f / k;
  PdfSetMargins(margin, margin, -1);
  d.CellMargin = margin / 10;
  d.LineWidth = 0.567f / k;
  PdfSetAutoPageBreak(1, 2 * margin);
  PdfSetDisplayMode(-2, QStringLiteral("/OneColumn"));
  PdfBeginDocument();
  return 1;
}

void PdfClose() {
  PdfDocumentRecord& d = PdfDocument;
  if (d.State == 3) return;
  if (d.State == 0) PdfCreate(QString(), QString(), QString());
  if (d.PageNumber == 0) PdfAddPage(QString(), QString());
  d.InFooter = 1;
  if (d.FooterProc) d.FooterProc(d.FooterData);
  d.InFooter = 0;
  PdfEndPage();
  PdfEndDoc();
}

void PdfDiscard() {
  PdfDocumentRecord& d = PdfDocument;
  PdfFreePages();
  d.ObjectOffsets.clear();
  PdfBufferFree(d.DocumentBuffer);
  d.State = 0;
  d.PageNumber = 0;
  d.LastError = 0;
}

const QString& PdfSaveError() { return saveError; }

int PdfSave(const QString& fileName) {
  PdfDocumentRecord& d = PdfDocument;
  PdfClose();
  d.State = 3;
  if (d.LastError == PdfErrorOutOfMemory || !d.DocumentBuffer.Data) {
    // The image lacks the bytes of a failed append: nothing worth writing.
    PdfDiscard();
    saveError = QStringLiteral("out of memory while the document was built");
    d.LastError = PdfErrorOutOfMemory;
    return 0;
  }
  if (!ValidFileNamePart(fileName)) {
    saveError = QStringLiteral("no valid file name");
    d.LastError = PdfErrorInvalidFileName;
    return 0;
  }
  if (!WriteFileImage(fileName, d.DocumentBuffer)) {
    d.LastError = PdfErrorCannotCreateFile;
    return 0;
  }
  PdfBufferFree(d.DocumentBuffer);
  d.State = 0;
  d.LastError = 0;
  return 1;
}
