#pragma once
// Pictures made by the tests themselves, small, honest or hostile, for the decoders' tests and
// the runs of the program over them.
#include <gtest/gtest.h>
// libjpeg's header needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <openjpeg.h>
#include <zlib.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace pictures {

inline std::string_view View(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

inline QByteArray Big32(quint32 v) {
  QByteArray b(4, '\0');
  qToBigEndian(v, b.data());
  return b;
}
inline QByteArray Little16(quint16 v) {
  QByteArray b(2, '\0');
  qToLittleEndian(v, b.data());
  return b;
}
inline QByteArray Little32(quint32 v) {
  QByteArray b(4, '\0');
  qToLittleEndian(v, b.data());
  return b;
}

// A PNG chunk; `length` states another length than the data's.
inline QByteArray Chunk(const QByteArray& type, const QByteArray& data, qint64 length = -1) {
  const QByteArray body = type + data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
  return Big32(quint32(length < 0 ? data.size() : length)) + body + Big32(quint32(crc));
}

inline QByteArray Deflated(const QByteArray& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  QByteArray out(qsizetype(size), '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
                      uLong(raw.size()), 9),
            Z_OK);
  out.resize(qsizetype(size));
  return out;
}

// A PNG of `width` × `height` pixels of `bitDepth` and `colourType`, whose filtered lines are
// `raw` (all zero when empty); `beforePixels` goes between the header and the pixels.
inline QByteArray Png(quint32 width, quint32 height, int bitDepth, int colourType, QByteArray raw = {},
               const QByteArray& beforePixels = {}, bool interlaced = false) {
  if (raw.isEmpty()) {
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    raw = QByteArray(qsizetype(height) * qsizetype(1 + (quint64(width) * channels * bitDepth + 7) / 8), '\0');
  }
  QByteArray header = Big32(width) + Big32(height);
  header += char(bitDepth);
  header += char(colourType);
  header += QByteArray(2, '\0');
  header += char(interlaced ? 1 : 0);
  return QByteArray("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", header) + beforePixels + Chunk("IDAT", Deflated(raw)) +
         Chunk("IEND", {});
}

inline QByteArray Encode(const QImage& img, const char* format, bool progressive = false) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setProgressiveScanWrite(progressive);
  EXPECT_TRUE(writer.write(img)) << format;
  return bytes;
}

inline QImage Gradient(int w, int h, bool alpha) {
  QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, qRgba(x * 255 / w, y * 255 / h, (x * y) % 256, alpha ? (x + y) % 256 : 255));
  return img;
}

// The lines of an eight-bit RGB picture as the seven passes of an interlaced PNG hold them.
inline QByteArray Adam7Lines(const QImage& img) {
  static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  QByteArray raw;
  for (const auto& p : passes) {
    if (p[0] >= img.width()) continue;
    for (int y = p[1]; y < img.height(); y += p[3]) {
      raw += '\0';
      for (int x = p[0]; x < img.width(); x += p[2]) {
        const QRgb c = img.pixel(x, y);
        raw += char(qRed(c));
        raw += char(qGreen(c));
        raw += char(qBlue(c));
      }
    }
  }
  return raw;
}

// A CMYK JPEG (the toolkit writes none), stored inverted as the common encoders store it.
inline QByteArray CmykJpeg(const QImage& img) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(img.width());
  info.image_height = JDIMENSION(img.height());
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> line(size_t(img.width()) * 4);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      const int k = 255 - std::max({qRed(c), qGreen(c), qBlue(c)});
      const int left = 255 - k;
      JSAMPLE* s = line.data() + 4 * x;
      s[0] = JSAMPLE(left ? qRed(c) * 255 / left : 0);
      s[1] = JSAMPLE(left ? qGreen(c) * 255 / left : 0);
      s[2] = JSAMPLE(left ? qBlue(c) * 255 / left : 0);
      s[3] = JSAMPLE(left);
    }
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
  std::free(out);
  return bytes;
}

// A baseline TIFF of one grey strip that claims `width` × `height` pixels and `stripBytes` bytes
// of them, of which 64 are there.
inline QByteArray ClaimingTiff(quint32 width, quint32 height, quint32 stripBytes) {
  struct Entry {
    quint16 tag, type;
    quint32 value;
  };
  const quint32 stripAt = 8 + 2 + 9 * 12 + 4;
  const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1},         {262, 3, 1},
                           {273, 4, stripAt}, {277, 3, 1},    {278, 4, height}, {279, 4, stripBytes}};
  QByteArray t = QByteArray("II*\0", 4) + Little32(8) + Little16(9);
  for (const Entry& e : entries)
    t += Little16(e.tag) + Little16(e.type) + Little32(1) +
         (e.type == 3 ? Little16(quint16(e.value)) + Little16(0) : Little32(e.value));
  return t + Little32(0) + QByteArray(64, '\x55');
}

// A JPEG 2000 code stream of a small picture whose size fields then claim `side` × `side` pixels
// in one tile.
inline QByteArray ClaimingJ2k(quint32 side) {
  opj_image_cmptparm_t parm{};
  parm.dx = parm.dy = 1;
  parm.w = parm.h = 32;
  parm.prec = 8;
  opj_image_t* image = opj_image_create(1, &parm, OPJ_CLRSPC_GRAY);
  image->x1 = image->y1 = 32;
  for (int i = 0; i < 32 * 32; ++i) image->comps[0].data[i] = i % 251;
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  params.tcp_rates[0] = 0;
  params.cp_disto_alloc = 1;
  TempFolder temp;
  const std::string path = QFile::encodeName(temp.file("p.j2k")).toStdString();
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  const bool ok = opj_setup_encoder(codec, &params, image) && opj_start_compress(codec, image, stream) &&
                  opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  QByteArray j2k = ReadFile(temp.file("p.j2k"));
  if (side != 32 && j2k.size() > 32) {
    // SOC, then SIZ: marker, length, capabilities, the picture's size, its offset, the tile's size.
    for (int at : {8, 12, 24, 28}) j2k.replace(at, 4, Big32(side));
  }
  return j2k;
}

// A progressive JPEG of `side` × `side` pixels as its frame says, cut after its first scan.
inline QByteArray ClaimingProgressiveJpeg(quint16 side) {
  QByteArray jpeg = Encode(Gradient(64, 48, false), "jpeg", true);
  const qsizetype frame = jpeg.indexOf("\xFF\xC2");
  const qsizetype secondScan = jpeg.indexOf("\xFF\xDA", jpeg.indexOf("\xFF\xDA") + 2);
  EXPECT_GT(frame, 0);
  EXPECT_GT(secondScan, frame);
  const QByteArray size = QByteArray(1, char(side >> 8)) + char(side & 0xFF);
  jpeg.replace(frame + 5, 2, size);
  jpeg.replace(frame + 7, 2, size);
  return jpeg.left(secondScan) + "\xFF\xD9";
}

// A GIF whose screen and only image claim `side` × `side` pixels, with one data block.
inline QByteArray ClaimingGif(quint16 side) {
  return QByteArray("GIF89a") + Little16(side) + Little16(side) +
         QByteArray("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9) +
         "," + Little16(0) + Little16(0) + Little16(side) + Little16(side) + QByteArray("\x00\x02\x02\x44\x01\x00;", 7);
}

}  // namespace pictures
