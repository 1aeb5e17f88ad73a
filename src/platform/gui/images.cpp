#include "platform/gui/images.h"

#include <fcntl.h>
#include <openjpeg.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/file_read.h"
#include "common/paths.h"

namespace {
std::map<int, QImage> images;

// Pictures larger than this are refused (the same bound Qt puts on its own decoders).
constexpr quint64 MaxPixels = 64ull * 1024 * 1024;
constexpr qint64 MaxPictureFileSize = 256ll * 1024 * 1024;
// A progressive JPEG is drawn anew for every scan; encoders write ten to twenty. Repeated empty
// scans cost a few bytes each and a pass over the whole picture each, so a file of a few hundred
// kilobytes could take minutes: more scans than this are not decoded.
constexpr int MaxJpegScans = 100;
constexpr int FirstFreeNumber = 0x100000;

bool StartsWith(std::string_view data, std::string_view magic) {
  return data.size() >= magic.size() && data.compare(0, magic.size(), magic) == 0;
}

bool IsTiffData(std::string_view d) {
  using namespace std::string_view_literals;
  return StartsWith(d, "II*\0"sv) || StartsWith(d, "MM\0*"sv) ||  // classic
         StartsWith(d, "II+\0"sv) || StartsWith(d, "MM\0+"sv);    // BigTIFF
}

bool IsJp2Data(std::string_view d) {
  using namespace std::string_view_literals;
  return StartsWith(d, "\0\0\0\x0CjP  \r\n\x87\n"sv);
}

bool IsJ2kData(std::string_view d) { return StartsWith(d, "\xFF\x4F\xFF\x51"); }

bool IsJpegData(std::string_view d) { return StartsWith(d, "\xFF\xD8\xFF"); }

// The scans of a JPEG stream, counted along its markers up to MaxJpegScans + 1. Entropy-coded
// data holds no marker but the restart markers (a data byte FF is followed by 00), so it is
// passed over up to the next marker; a stream that breaks off is left to the decoder.
int JpegScans(std::string_view d) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(d[i]); };
  int scans = 0;
  size_t i = 2;
  while (i + 4 <= d.size() && scans <= MaxJpegScans) {
    if (at(i) != 0xFF) return scans;
    const unsigned char marker = at(i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xD9) return scans;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    const size_t length = size_t(at(i + 2)) << 8 | at(i + 3);
    if (length < 2) return scans;
    i += 2 + length;
    if (marker != 0xDA) continue;
    ++scans;
    while (i + 1 < d.size()) {
      if (at(i) == 0xFF) {
        const unsigned char next = at(i + 1);
        if (next == 0xFF) {
          ++i;
          continue;
        }
        if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
        i += 2;
        continue;
      }
      ++i;
    }
  }
  return scans;
}

// --- TIFF through libtiff, read from memory ---

struct MemoryFile {
  const uchar* data;
  toff_t size;
  toff_t pos;
};

tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  if (n <= 0 || m->pos >= m->size) return 0;
  const toff_t take = std::min<toff_t>(toff_t(n), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, size_t(take));
  m->pos += take;
  return tsize_t(take);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemoryFile*>(h);
  toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
  const toff_t target = base + off;  // libtiff passes negative offsets as wrapped values
  if (target > m->size) return toff_t(-1);
  m->pos = target;
  return target;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

QImage DecodeTiff(std::string_view encoded) {
  MemoryFile m{reinterpret_cast<const uchar*>(encoded.data()), toff_t(encoded.size()), 0};
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return {};
  TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffQuiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(MaxPixels * 4));
  TIFF* tif = TIFFClientOpenExt("memory", "rm", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                TiffMap, TiffUnmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) return {};
  QImage img;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  if (w > 0 && h > 0 && quint64(w) * h <= MaxPixels && w <= INT_MAX && h <= INT_MAX) {
    std::vector<uint32_t> raster(size_t(w) * h, 0);
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      img = QImage(int(w), int(h), QImage::Format_ARGB32);
      if (!img.isNull()) {
        for (uint32_t y = 0; y < h; ++y) {
          auto* line = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
          const uint32_t* src = raster.data() + size_t(y) * w;
          for (uint32_t x = 0; x < w; ++x)
            line[x] = qRgba(int(TIFFGetR(src[x])), int(TIFFGetG(src[x])), int(TIFFGetB(src[x])),
                            int(TIFFGetA(src[x])));
        }
      }
    }
  }
  TIFFClose(tif);
  return img;
}

// --- JPEG 2000 through OpenJPEG, read from memory ---

OPJ_SIZE_T J2kRead(void* buf, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  if (m->pos >= m->size) return OPJ_SIZE_T(-1);
  const toff_t take = std::min<toff_t>(toff_t(n), m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, size_t(take));
  m->pos += take;
  return OPJ_SIZE_T(take);
}
OPJ_OFF_T J2kSkip(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  if (n < 0) {
    if (toff_t(-n) > m->pos) return -1;
    m->pos -= toff_t(-n);
    return n;
  }
  const toff_t step = std::min<toff_t>(toff_t(n), m->size - m->pos);
  m->pos += step;
  return OPJ_OFF_T(step);
}
OPJ_BOOL J2kSeek(OPJ_OFF_T pos, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  if (pos < 0 || toff_t(pos) > m->size) return OPJ_FALSE;
  m->pos = toff_t(pos);
  return OPJ_TRUE;
}
void J2kQuiet(const char*, void*) {}

// One sample of component `c` scaled to 0..255, for output pixel (x, y) of a w × h picture.
int J2kSample(const opj_image_comp_t& c, int x, int y, int w, int h) {
  const qint64 cx = std::min<qint64>(qint64(x) * c.w / w, c.w - 1);
  const qint64 cy = std::min<qint64>(qint64(y) * c.h / h, c.h - 1);
  qint64 v = c.data[cy * c.w + cx];
  if (c.sgnd) v += qint64(1) << (c.prec - 1);
  const qint64 top = (qint64(1) << c.prec) - 1;
  v = std::clamp<qint64>(v, 0, top);
  return int(v * 255 / top);
}

QImage J2kToImage(const opj_image_t* image) {
  if (!image || image->numcomps == 0) return {};
  const opj_image_comp_t* comps = image->comps;
  const int w = int(comps[0].w), h = int(comps[0].h);
  if (w <= 0 || h <= 0 || quint64(w) * quint64(h) > MaxPixels) return {};
  for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
    if (!comps[i].data || comps[i].w == 0 || comps[i].h == 0 || comps[i].prec < 1 || comps[i].prec > 30)
      return {};
  const int n = int(image->numcomps);
  const bool colour = n >= 3;
  const bool alpha = n == 2 || n >= 4;
  const bool ycc = colour && image->color_space == OPJ_CLRSPC_SYCC;
  QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (img.isNull()) return {};
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      int r = J2kSample(comps[0], x, y, w, h), g = r, b = r;
      if (colour) {
        g = J2kSample(comps[1], x, y, w, h);
        b = J2kSample(comps[2], x, y, w, h);
        if (ycc) {
          const double yy = r, cb = g - 128.0, cr = b - 128.0;
          r = std::clamp(int(yy + 1.402 * cr + 0.5), 0, 255);
          g = std::clamp(int(yy - 0.344136 * cb - 0.714136 * cr + 0.5), 0, 255);
          b = std::clamp(int(yy + 1.772 * cb + 0.5), 0, 255);
        }
      }
      const int a = alpha ? J2kSample(comps[colour ? 3 : 1], x, y, w, h) : 255;
      line[x] = qRgba(r, g, b, a);
    }
  }
  return img;
}

QImage DecodeJpeg2000(std::string_view encoded, OPJ_CODEC_FORMAT format) {
  MemoryFile m{reinterpret_cast<const uchar*>(encoded.data()), toff_t(encoded.size()), 0};
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!stream) return {};
  opj_stream_set_read_function(stream, J2kRead);
  opj_stream_set_skip_function(stream, J2kSkip);
  opj_stream_set_seek_function(stream, J2kSeek);
  opj_stream_set_user_data(stream, &m, nullptr);
  opj_stream_set_user_data_length(stream, OPJ_UINT64(m.size));
  opj_codec_t* codec = opj_create_decompress(format);
  QImage img;
  if (codec) {
    opj_set_error_handler(codec, J2kQuiet, nullptr);
    opj_set_warning_handler(codec, J2kQuiet, nullptr);
    opj_set_info_handler(codec, J2kQuiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_image_t* image = nullptr;
    if (opj_setup_decoder(codec, &params) && opj_read_header(stream, codec, &image) && image &&
        quint64(image->x1 - image->x0) * quint64(image->y1 - image->y0) <= MaxPixels &&
        opj_decode(codec, stream, image) && opj_end_decompress(codec, stream))
      img = J2kToImage(image);
    if (image) opj_image_destroy(image);
    opj_destroy_codec(codec);
  }
  opj_stream_destroy(stream);
  return img;
}
// --- Truevision TGA, which has no signature: read only for files named so ---

// Colour-mapped, true-colour and grey images, plain or run-length encoded, 8 to 32 bits.
QImage DecodeTga(std::string_view d) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data());
  if (d.size() < 18) return {};
  const int idLength = p[0], mapType = p[1], type = p[2];
  const int mapFirst = p[3] | p[4] << 8, mapLength = p[5] | p[6] << 8, mapBits = p[7];
  const int width = p[12] | p[13] << 8, height = p[14] | p[15] << 8, bits = p[16], descriptor = p[17];
  const int kind = type & 7;  // 1 mapped, 2 true colour, 3 grey; +8 run-length encoded
  if (kind < 1 || kind > 3 || (type & ~0xB) != 0 || width <= 0 || height <= 0 ||
      quint64(width) * quint64(height) > MaxPixels)
    return {};
  if ((kind == 1 && (mapType != 1 || bits != 8)) || (kind == 3 && bits != 8) ||
      (kind == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32))
    return {};
  size_t at = 18 + size_t(idLength);
  std::vector<QRgb> map;
  if (mapType == 1) {
    if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return {};
    const size_t entry = size_t(mapBits + 7) / 8;
    if (at + entry * size_t(mapLength) > d.size()) return {};
    map.resize(size_t(mapFirst) + size_t(mapLength), qRgb(0, 0, 0));
    for (int i = 0; i < mapLength; ++i) {
      const unsigned char* e = p + at + entry * size_t(i);
      QRgb c;
      if (entry == 2) {
        const int v = e[0] | e[1] << 8;
        c = qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
      } else {
        c = entry == 4 ? qRgba(e[2], e[1], e[0], e[3]) : qRgb(e[2], e[1], e[0]);
      }
      map[size_t(mapFirst + i)] = c;
    }
    at += entry * size_t(mapLength);
  }
  const size_t pixelBytes = size_t(bits + 7) / 8;
  auto colour = [&](const unsigned char* e) -> QRgb {
    if (kind == 1) return e[0] < map.size() ? map[e[0]] : qRgb(0, 0, 0);
    if (kind == 3) return qRgb(e[0], e[0], e[0]);
    if (pixelBytes == 2) {
      const int v = e[0] | e[1] << 8;
      return qRgb(((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31, (v & 31) * 255 / 31);
    }
    return pixelBytes == 4 ? qRgba(e[2], e[1], e[0], e[3]) : qRgb(e[2], e[1], e[0]);
  };
  QImage img(width, height, bits == 32 || (kind == 1 && mapBits == 32) ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (img.isNull()) return {};
  const bool topDown = (descriptor & 0x20) != 0;
  const quint64 total = quint64(width) * quint64(height);
  quint64 done = 0;
  auto put = [&](QRgb c) {
    const int y = int(done / quint64(width)), x = int(done % quint64(width));
    reinterpret_cast<QRgb*>(img.scanLine(topDown ? y : height - 1 - y))[x] = c;
    ++done;
  };
  if (!(type & 8)) {
    if (at + pixelBytes * total > d.size()) return {};
    while (done < total) put(colour(p + at + pixelBytes * done));
    return img;
  }
  while (done < total) {
    if (at >= d.size()) return {};
    const int header = p[at++];
    const int count = (header & 0x7F) + 1;
    if (header & 0x80) {
      if (at + pixelBytes > d.size()) return {};
      const QRgb c = colour(p + at);
      at += pixelBytes;
      for (int k = 0; k < count && done < total; ++k) put(c);
    } else {
      if (at + pixelBytes * size_t(count) > d.size()) return {};
      for (int k = 0; k < count && done < total; ++k) put(colour(p + at + pixelBytes * size_t(k)));
      at += pixelBytes * size_t(count);
    }
  }
  return img;
}

}  // namespace

bool IsImageData(std::string_view head) {
  if (IsTiffData(head) || IsJp2Data(head) || IsJ2kData(head)) return true;
  if (StartsWith(head, "\x89PNG\r\n\x1A\n") || StartsWith(head, "\xFF\xD8\xFF") ||
      StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a") || StartsWith(head, "BM"))
    return true;
  // Portable any-map: "P1" to "P6" followed by white space.
  return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
         (head[2] == ' ' || head[2] == '\t' || head[2] == '\r' || head[2] == '\n');
}

bool CatchImage(int number, std::string_view encoded) {
  QImage img;
  if (encoded.empty()) return false;
  if (IsTiffData(encoded)) img = DecodeTiff(encoded);
  else if (IsJp2Data(encoded)) img = DecodeJpeg2000(encoded, OPJ_CODEC_JP2);
  else if (IsJ2kData(encoded)) img = DecodeJpeg2000(encoded, OPJ_CODEC_J2K);
  else if (IsJpegData(encoded) && JpegScans(encoded) > MaxJpegScans) return false;
  else img.loadFromData(reinterpret_cast<const uchar*>(encoded.data()), qsizetype(encoded.size()));
  if (img.isNull()) return false;
  images[number] = img;
  return true;
}

bool LoadImage(int number, const QString& path) {
  std::string data;
  struct stat st {};
  if (!ReadRegularFile(path, size_t(MaxPictureFileSize) + 1, &data, &st) || st.st_size <= 0 ||
      st.st_size > MaxPictureFileSize)
    return false;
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
  auto advance = [] { next = next == INT_MAX ? FirstFreeNumber : next + 1; };
  while (images.count(next)) advance();
  const int number = next;
  advance();
  return number;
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
