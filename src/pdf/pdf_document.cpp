// The document's lifecycle around its creation (pdf_pages.cpp): start-up, closing, saving,
// discarding.
#include "common/file_save.h"
#include "pdf/pdf_internal.h"
#include "pdf/pdf_writer.h"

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
