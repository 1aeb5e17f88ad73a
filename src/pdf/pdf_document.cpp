// The document's lifecycle around its creation (pdf_pages.cpp): start-up, closing, saving,
// discarding.
#include <memory>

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

// The image gathers this much before it goes to the target file: few, large writes.
constexpr int64_t WriteOutSize = int64_t(1) << 20;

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
  d.Target.reset();  // cancelled: nothing appears at its name
  d.TargetName.clear();
  d.WrittenLength = 0;
  d.State = 0;
  d.PageNumber = 0;
  d.LastError = 0;
}

const QString& PdfSaveError() { return saveError; }

int PdfWriteTo(const QString& fileName) {
  PdfDocumentRecord& d = PdfDocument;
  if ((d.State != 1 && d.State != 2) || !d.TargetName.isEmpty()) {
    saveError = QStringLiteral("no document to write");
    return 0;
  }
  if (!ValidFileNamePart(fileName)) {
    saveError = QStringLiteral("no valid file name");
    d.LastError = PdfErrorInvalidFileName;
    return 0;
  }
  auto file = std::make_shared<SavedFile>(fileName);
  if (!file->Open()) {
    saveError = file->Error();
    d.LastError = PdfErrorCannotCreateFile;
    return 0;
  }
  d.Target = std::move(file);
  d.TargetName = fileName;
  saveError.clear();
  return 1;
}

void PdfWriteOut(bool all) {
  PdfDocumentRecord& d = PdfDocument;
  PdfBuffer& image = d.DocumentBuffer;
  if (d.TargetName.isEmpty() || !image.Data || image.Length == 0 || (!all && image.Length < WriteOutSize)) return;
  if (d.Target && !d.Target->Write(reinterpret_cast<const char*>(image.Data), image.Length)) {
    // A full disk: the temporary file goes at once, and the rest of the document is dropped.
    saveError = d.Target->Error();
    d.Target.reset();
    d.LastError = PdfErrorCannotCreateFile;
  }
  d.WrittenLength += image.Length;
  image.Length = 0;
}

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
  if (!d.TargetName.isEmpty()) {
    // Written as it was built: the rest goes out, and the file takes its name whole or not at all.
    const bool sameName = fileName == d.TargetName;
    if (sameName) PdfWriteOut(true);
    const bool ok = sameName && d.Target && d.Target->Commit();
    if (!ok) {
      if (!sameName) saveError = QStringLiteral("not the file the document is written to");
      else if (d.Target) saveError = d.Target->Error();
      PdfDiscard();
      d.LastError = sameName ? PdfErrorCannotCreateFile : PdfErrorInvalidFileName;
      return 0;
    }
    PdfDiscard();
    saveError.clear();
    return 1;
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
