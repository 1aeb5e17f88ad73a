#include "platform/gui/images.h"

#include <map>

namespace {
std::map<int, QImage> images;
}

bool CatchImage(int number, std::string_view encoded) {
  QImage img;
  if (encoded.empty() ||
      !img.loadFromData(reinterpret_cast<const uchar*>(encoded.data()), qsizetype(encoded.size())))
    return false;
  images[number] = img;
  return true;
}

bool CreateImage(int number, int width, int height, const QColor& fill) {
  if (width <= 0 || height <= 0) return false;
  QImage img(width, height, QImage::Format_RGB32);
  if (img.isNull()) return false;
  img.fill(fill);
  images[number] = img;
  return true;
}

bool IsImage(int number) { return images.count(number) > 0; }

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

bool ResizeImage(int number, int width, int height, bool smooth) {
  QImage* img = ImageObject(number);
  if (!img || width <= 0 || height <= 0) return false;
  *img = img->scaled(width, height, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
  return !img->isNull();
}

void FreeImage(int number) { images.erase(number); }

void FreeAllImages() { images.clear(); }
