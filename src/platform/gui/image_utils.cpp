#include "platform/gui/image_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QPainter>
#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_read.h"
#include "common/paths.h"
#include "common/user_folders.h"
#include "common/work_folders.h"
#include "platform/gui/images.h"
#include "platform/process.h"
#include "platform/tool_run_folder.h"

int ThumbnailsBackground = 228;

namespace {

constexpr size_t PngSearchLimit = 0x80000;  // 512 KiB
constexpr std::string_view PngSignature{"\x89PNG\r\n\x1A\n", 8};
constexpr std::string_view PngEndMark{"IEND\xAE\x42\x60\x82", 8};
constexpr size_t SniffLength = 1024;         // a PDF header may start anywhere in its first KiB
constexpr int PdfRenderTimeLimitMs = 20000;

// Result of a call that made image `number` for the `image` argument.
int ImageResult(int image, int number) { return image == -1 ? number : 1; }

// A decoded picture file as a plain image; null when it cannot be decoded.
QImage DecodeFile(const QString& path) {
  const int temp = NewImageNumber();
  QImage img;
  if (LoadImage(temp, path)) img = *ImageObject(temp);
  FreeImage(temp);
  return img;
}

// Fits the picture into width × height, keeping its proportions; never enlarges it. Scaling and
// drawing work on colour pixels: one-bit and palette pictures would lose their colours.
QImage FitInto(const QImage& source, int width, int height) {
  const QImage img = ColourPixels(source);
  if (img.width() <= width && img.height() <= height) return img;
  return img.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Percent-encodes a path the way the desktop's thumbnail cache names its entries: every byte
// but the unreserved ones and "/&=:@+$,!~*'()" is written as "%XX" with upper-case digits.
QByteArray FileUri(const std::string& native) {
  static constexpr char hex[] = "0123456789ABCDEF";
  QByteArray uri("file://");
  for (unsigned char c : native) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      (c != 0 && std::strchr("-_.!~*'()/&=:@+$,", c) != nullptr);
    if (keep) {
      uri += char(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

struct CacheFolder {
  const char* name;
  int size;
};
constexpr CacheFolder CacheFolders[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};

QString ThumbnailCacheRoot() { return LibrariesCacheHome() + QStringLiteral("thumbnails/"); }

// The cached thumbnail in one size folder when it belongs to the file as it is now.
QImage CachedThumbnail(const QString& folder, const QString& name, const struct stat& st) {
  const QImage img = DecodeFile(ThumbnailCacheRoot() + folder + u'/' + name);
  if (img.isNull()) return {};
  bool ok = false;
  const qlonglong mtime = img.text(QStringLiteral("Thumb::MTime")).trimmed().toLongLong(&ok);
  return ok && mtime == qlonglong(st.st_mtim.tv_sec) ? img : QImage();
}

// The first page of a PDF rendered by pdftoppm, its longer side `size` pixels.
QImage RenderPdfFirstPage(const QString& path, int size) {
  const ToolInputFile input(path);
  if (!input.Valid()) return {};
  // Made and named by its bytes: the cache folder's name need not be UTF-8.
  const ToolRunFolder folder(QStringLiteral("PdfRun"));
  if (!folder.Valid()) return {};
  const QString stem = folder.Path() + QStringLiteral("page");
  RunOptions o;
  // Processor time, so that a busy machine draws what a quiet one does; the wall-clock ceiling is
  // for a tool that spends none.
  o.cpuLimitMs = PdfRenderTimeLimitMs;
  o.timeLimitMs = ProcessorBudgetCeilingMs(PdfRenderTimeLimitMs);
  o.keepStdout = false;
  o.outputLimit = 1 << 20;
  o.addressSpaceLimit = DocumentToolAddressSpace;
  o.keepDescriptors = {input.Descriptor()};
  const ProcessResult r = RunProcess(
      QStringLiteral("pdftoppm"),
      {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
       QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-scale-to"), QString::number(size),
       QStringLiteral("-q"), input.Argument(), stem},
      o);
  // A page it had no memory for comes out as a single pixel.
  if (!r.Succeeded() || r.err.contains("Out of memory")) return {};
  return DecodeFile(stem + QStringLiteral(".png"));
}

// Our own thumbnail source: a picture decoded and scaled, or the first page of a PDF.
QImage RenderThumbnail(const QString& path, const std::string& head, int width, int height) {
  if (IsImageData(head)) return DecodeFile(path);
  if (head.find("%PDF-") != std::string::npos) return RenderPdfFirstPage(path, std::max(width, height));
  return {};
}

}  // namespace

QString ThumbnailCacheName(const QString& path) {
  const QByteArray md5 = QCryptographicHash::hash(FileUri(NativePath(path)), QCryptographicHash::Md5);
  return QString::fromLatin1(md5.toHex()) + QStringLiteral(".png");
}

int CatchPngFromFile(const QString& path, int image) {
  std::string data;
  struct stat st {};
  if (!ReadRegularFile(path, PngSearchLimit, &data, &st) || data.size() < 16) return 0;
  const size_t s = data.find(PngSignature);
  if (s == std::string::npos) return 0;
  const size_t e = data.find(PngEndMark, s + PngSignature.size());
  if (e == std::string::npos) return 0;
  const size_t n = e - s + PngEndMark.size();
  if (n <= 16) return 0;
  const int number = image == -1 ? NewImageNumber() : image;
  if (!CatchImage(number, std::string_view(data).substr(s, n))) return 0;
  return ImageResult(image, number);
}

int GetShellThumbnail(const QString& path, int image, int width, int height, int colourDepth) {
  (void)colourDepth;  // images are always 24-bit colour here
  if (width <= 0 || height <= 0 || !IsLocalPath(path)) return 0;
  std::string head;
  struct stat st {};
  if (!ReadRegularFile(path, SniffLength, &head, &st)) return 0;
  const bool quality = width > ThumbnailQualityThreshold || height > ThumbnailQualityThreshold;
  const int wanted = std::max(width, height);

  // Cached thumbnails: first the folders large enough, smallest first; the smaller ones only
  // when the request does not insist on quality, else after our own rendering.
  const QString cacheName = ThumbnailCacheName(path);
  QImage thumb;
  for (const CacheFolder& f : CacheFolders)
    if (thumb.isNull() && f.size >= wanted) thumb = CachedThumbnail(QString::fromLatin1(f.name), cacheName, st);
  auto trySmallerCached = [&] {
    for (auto it = std::rbegin(CacheFolders); it != std::rend(CacheFolders) && thumb.isNull(); ++it)
      if (it->size < wanted) thumb = CachedThumbnail(QString::fromLatin1(it->name), cacheName, st);
  };
  if (thumb.isNull() && !quality) trySmallerCached();
  if (thumb.isNull()) thumb = RenderThumbnail(path, head, width, height);
  if (thumb.isNull()) trySmallerCached();
  if (thumb.isNull()) return 0;
  thumb = FitInto(thumb, width, height);

  const int gray = std::clamp(ThumbnailsBackground, 0, 255);
  const int number = image == -1 ? NewImageNumber() : image;
  if (!CreateImage(number, thumb.width(), thumb.height(), QColor(gray, gray, gray))) return 0;
  QPainter painter;
  if (!painter.begin(ImageObject(number))) {
    FreeImage(number);
    return 0;
  }
  // Transparent parts show the grey background; opaque pictures are copied as they are.
  painter.setCompositionMode(thumb.hasAlphaChannel() ? QPainter::CompositionMode_SourceOver
                                                     : QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, thumb);
  painter.end();
  return ImageResult(image, number);
}

int ImageColourKind(int image) {
  const QImage* source = ImageObject(image);
  if (!source || source->isNull()) return ColourKindNone;
  const QImage img = source->format() == QImage::Format_RGB32 || source->format() == QImage::Format_ARGB32
                         ? *source
                         : source->convertToFormat(QImage::Format_ARGB32);
  // Every pixel met is grey, so its red value names its level.
  std::bitset<256> levels;
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const int r = qRed(line[x]);
      if (r != qGreen(line[x]) || r != qBlue(line[x])) return ColourKindColour;
      levels.set(size_t(r));
    }
  }
  const size_t count = levels.count();
  if (count >= 17) return ColourKindGrey;
  if (count == 2) return ColourKindTwoLevels;
  return ColourKindFewLevels;
}

int ImageColourKindFast(int image) {
  const QImage* source = ImageObject(image);
  if (!source || source->isNull()) return ColourKindNone;
  const QImage::Format f = source->format();
  const bool threeBytes = f == QImage::Format_RGB888 || f == QImage::Format_BGR888;
  const bool words = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32;
  const QImage img = threeBytes || words ? *source : source->convertToFormat(QImage::Format_RGB32);
  const int width = img.width(), height = img.height();

  // Red, green and blue of pixel x of a line, in whichever order the buffer keeps them.
  auto channels = [&](const uchar* line, int x, int& a, int& b, int& c) {
    if (threeBytes) {
      a = line[3 * x];
      b = line[3 * x + 1];
      c = line[3 * x + 2];
    } else {
      const QRgb p = reinterpret_cast<const QRgb*>(line)[x];
      a = qRed(p);
      b = qGreen(p);
      c = qBlue(p);
    }
  };
  int a = 0, b = 0, c = 0;
  for (int y = 0; y < height; ++y) {
    const uchar* line = img.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      channels(line, x, a, b, c);
      if (a != b || b != c) return ColourKindColour;
    }
  }
  for (int y = 0; y < height; ++y) {
    const uchar* line = img.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      channels(line, x, a, b, c);
      if (a != 0 && a != 255) return ColourKindGrey;
    }
  }
  return ColourKindTwoLevels;
}
