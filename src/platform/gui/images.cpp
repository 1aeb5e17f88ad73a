/*
 * Keeps every picture in one map from image number to QImage, shared by all the calls here.
 * Decoding, creating and resizing write into that map, and freeing erases from it. CatchImage
 * picks a decoder from the encoded bytes' signature and falls back to the toolkit for the rest.
 * LoadImage reads a regular file and sends ".tga" names to the TGA decoder before handing
 * everything else to CatchImage.
 */
#include "platform/gui/images.h"

#include <sys/stat.h>

#include <climits>
#include <map>
#include <string>

#include "common/file_read.h"
#include "common/paths.h"
#include "platform/gui/decoders.h"

namespace {
std::map<int, QImage> images;

constexpr qint64 MaxPictureFileSize = 256ll * 1024 * 1024;
// NewImageNumber hands out numbers from here upward, and wraps back here after INT_MAX.
constexpr int FirstFreeNumber = 0x100000;

bool StartsWith(std::string_view data, std::string_view magic) {
  return data.size() >= magic.size() && data.compare(0, magic.size(), magic) == 0;
}

}  // namespace

bool IsImageData(std::string_view head) {
  if (IsTiffData(head) || IsJpeg2000Data(head)) return true;
  if (StartsWith(head, "\x89PNG\r\n\x1A\n") || StartsWith(head, "\xFF\xD8\xFF") ||
      StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a") || StartsWith(head, "BM"))
    return true;
  // Portable any-map: "P1" to "P6" followed by white space.
  return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
         (head[2] == ' ' || head[2] == '\t' || head[2] == '\r' || head[2] == '\n');
}

bool CatchImage(int number, std::string_view encoded) {
  if (encoded.empty()) return false;
  QImage img;
  if (IsPngData(encoded)) img = DecodePng(encoded);
  else if (IsJpegData(encoded)) img = DecodeJpeg(encoded);
  else if (IsTiffData(encoded)) img = DecodeTiff(encoded);
  else if (IsJpeg2000Data(encoded)) img = DecodeJpeg2000(encoded);
  else img = DecodeByToolkit(encoded);
  if (img.isNull()) return false;
  // Replaces any image already under this number; when decoding fails, the old image is kept.
  images[number] = std::move(img);
  return true;
}

bool LoadImage(int number, const QString& path) {
  std::string data;
  struct stat st {};
  // A file past the bound is refused by its size, before a byte of it is read.
  if (!ReadWholeRegularFile(path, size_t(MaxPictureFileSize), &data, &st) || st.st_size <= 0) return false;
  // Only the name marks a TGA file; a TGA that fails to decode is not tried by the other decoders.
  if (ExtensionPart(path).compare(QLatin1String("tga"), Qt::CaseInsensitive) == 0) {
    QImage img = DecodeTga(data);
    if (img.isNull()) return false;
    images[number] = std::move(img);
    return true;
  }
  return CatchImage(number, data);
}

int NewImageNumber() {
  static int next = FirstFreeNumber;
  // With 0x100000 and 0x100001 in use, the loop skips both and returns 0x100002, leaving next at
  // 0x100003. A second call therefore gets a new number even if nothing was stored under the
  // first.
  auto advance = [] { next = next == INT_MAX ? FirstFreeNumber : next + 1; };
  while (images.count(next)) advance();
  const int number = next;
  advance();
  return number;
}

bool CreateImage(int number, int width, int height, const QColor& fill) {
  if (width <= 0 || height <= 0) return false;
  // Always 32-bit RGB without alpha, so thumbnails drawn into it are plain 24-bit colour.
  QImage img(width, height, QImage::Format_RGB32);
  if (img.isNull()) return false;
  img.fill(fill);
  images[number] = img;
  return true;
}

bool IsImage(int number) { return images.count(number) > 0; }

// The pointer leads into the map and stays valid only until FreeImage or FreeAllImages removes
// that number.
QImage* ImageObject(int number) {
  auto it = images.find(number);
  return it == images.end() ? nullptr : &it->second;
}

int ImageWidth(int number) {
  QImage* img = ImageObject(number);
  return img ? img->width() : 0;
}

int ImageHeight(int number) {
  QImage* img = ImageObject(number);
  return img ? img->height() : 0;
}

QImage ColourPixels(const QImage& img) {
  switch (img.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
      return img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    default: return img;
  }
}

bool ResizeImage(int number, int width, int height, bool smooth) {
  QImage* img = ImageObject(number);
  if (!img || width <= 0 || height <= 0) return false;
  *img = ColourPixels(*img).scaled(width, height, Qt::IgnoreAspectRatio,
                                   smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
  return !img->isNull();
}

void FreeImage(int number) { images.erase(number); }

void FreeAllImages() { images.clear(); }
