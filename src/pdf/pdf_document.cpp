// The document record and its lifecycle: start-up, creating, closing, saving, discarding.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/paths.h"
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

bool WriteAll(int fd, const unsigned char* data, int64_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, size_t(length > (1 << 30) ? (1 << 30) : length));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    length -= n;
  }
  return true;
}

// The file a name stands for: through a symbolic link, the file it points at, so that saving
// updates that file instead of putting a new one in the link's place.
std::string FollowLinks(const std::string& name) {
  char* real = ::realpath(name.c_str(), nullptr);
  if (!real) return name;  // not there yet
  std::string resolved(real);
  std::free(real);
  return resolved;
}

// Writes the image under a temporary name beside the target, then renames it over the target,
// so that a failed save never leaves a truncated file behind. A file written over keeps its
// permissions, as it would if it were rewritten in place.
bool WriteFileImage(const QString& fileName, const PdfBuffer& image) {
  const std::string target = FollowLinks(NativePath(fileName));
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::random_device random;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(random()));
    temp = folder + "." + name.substr(0, 200) + suffix;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // Before any byte is written, so a private file's content is never open to others. Some file
  // systems keep no permissions; there the save goes on without.
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 0777);
  bool ok = WriteAll(fd, image.Data, image.Data ? image.Length : 0);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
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

int PdfSave(const QString& fileName) {
  PdfDocumentRecord& d = PdfDocument;
  PdfClose();
  d.State = 3;
  if (d.LastError == PdfErrorOutOfMemory || !d.DocumentBuffer.Data) {
    // The image lacks the bytes of a failed append: nothing worth writing.
    PdfDiscard();
    d.LastError = PdfErrorOutOfMemory;
    return 0;
  }
  if (!ValidFileNamePart(fileName)) {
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
