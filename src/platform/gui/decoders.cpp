#include "platform/gui/decoders.h"

// libjpeg's header needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/tool_losses.h"
#include "platform/process.h"
#include "platform/tool_failures.h"

// The jumps below leave libpng's and libjpeg's frames, which hold nothing to destroy; the
// functions that set them keep every object with a destructor in the job their caller owns.

namespace {

constexpr qint64 BaseBudget = 64ll << 20;
constexpr qint64 BudgetPerByte = 2048;
constexpr qint64 MaxBudget = 256ll << 20;

// A picture's pixels, four bytes each, as the budget counts them.
bool PixelsFit(quint64 width, quint64 height, qint64 budget) {
  return width > 0 && height > 0 && width <= INT_MAX && height <= INT_MAX && width * height <= quint64(budget) / 4;
}

// What a library may hold beside the picture's pixels: what the budget leaves of them, and at
// least room to work on a few lines (a picture as large as the budget is still read).
qint64 LibraryShare(qint64 budget, quint64 width, quint64 height) {
  return budget - qint64(width * height * 4) + (8ll << 20) + qint64(width) * 64;
}

bool StartsWith(std::string_view data, std::string_view magic) {
  return data.size() >= magic.size() && data.compare(0, magic.size(), magic) == 0;
}

// --- PNG through libpng ---

struct PngJob {
  std::string_view data;
  size_t position = 0;
  qint64 budget = 0;
  // What the library holds, and what it may hold: the budget, and its LibraryShare once the
  // picture's size is known.
  qint64 libraryHolds = 0;
  qint64 libraryLimit = 0;
  QImage image;
  std::vector<png_bytep> rows;
  bool pixelsDone = false;
};

// The library's memory, counted against the picture's budget. Its chunk limit alone does not
// do: a chunk longer than the limit is only warned about, and its buffer is still allocated and
// cleared. A refused allocation makes the chunk (or the picture) fail.
constexpr size_t BlockHeader = 16;  // keeps the blocks aligned as malloc aligns them

png_voidp PngAllocate(png_structp png, png_alloc_size_t size) {
  auto* job = static_cast<PngJob*>(png_get_mem_ptr(png));
  if (job->libraryHolds >= job->libraryLimit || size > png_alloc_size_t(job->libraryLimit - job->libraryHolds))
    return nullptr;
  auto* block = static_cast<char*>(std::malloc(size + BlockHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  job->libraryHolds += qint64(size);
  return block + BlockHeader;
}

void PngRelease(png_structp png, png_voidp memory) {
  if (!memory) return;
  auto* job = static_cast<PngJob*>(png_get_mem_ptr(png));
  char* block = static_cast<char*>(memory) - BlockHeader;
  png_alloc_size_t size;
  std::memcpy(&size, block, sizeof size);
  job->libraryHolds -= qint64(size);
  std::free(block);
}

void PngRead(png_structp png, png_bytep out, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (n > job->data.size() - job->position) png_error(png, "the data ends early");
  std::memcpy(out, job->data.data() + job->position, n);
  job->position += n;
}
[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngQuiet(png_structp, png_const_charp) {}

// True when the pixels were read (what follows them may still be damaged).
bool ReadPng(png_structp png, png_infop info, PngJob* job) {
  if (setjmp(png_jmpbuf(png))) return job->pixelsDone;
  png_set_read_fn(png, job, PngRead);
  const qint64 sideLimit = std::min<qint64>(1000000, job->budget / 4);
  png_set_user_limits(png, png_uint_32(sideLimit), png_uint_32(sideLimit));
  // No chunk is longer than the data it stands in; text and profiles that inflate beyond the
  // bound are dropped as damaged (the library only warns about a longer chunk: the allocator
  // above is what refuses it).
  png_set_chunk_malloc_max(png, std::clamp<png_alloc_size_t>(job->data.size(), 1u << 20, 16u << 20));
  png_set_chunk_cache_max(png, 256);
#ifdef PNG_MAXIMUM_INFLATE_WINDOW
  // Accepts the streams of old encoders that declared too small a window.
  png_set_option(png, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
  if (!PixelsFit(width, height, job->budget)) return false;
  job->libraryLimit = LibraryShare(job->budget, width, height);
  const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // Every kind becomes eight-bit red, green, blue and alpha (or a filler), in the byte order
  // of the toolkit's 32-bit pixels.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  png_set_bgr(png);
  if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
#else
  if (alpha) png_set_swap_alpha(png);
  else png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
#endif
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(width) * 4) return false;
  job->image = QImage(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (job->image.isNull()) return false;
  job->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) job->rows[y] = job->image.scanLine(int(y));
  png_read_image(png, job->rows.data());
  job->pixelsDone = true;
  png_read_end(png, info);  // the text chunks after the picture
  return true;
}

// --- JPEG through libjpeg ---

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr common) {
  std::longjmp(reinterpret_cast<JpegError*>(common->err)->jump, 1);
}
void JpegQuietMessage(j_common_ptr, int) {}
void JpegQuietOutput(j_common_ptr) {}

struct JpegJob {
  std::string_view data;
  qint64 budget = 0;
  QImage image;
  std::vector<JSAMPLE> line;  // one line of CMYK samples
  bool pixelsDone = false;
};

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

// True when the pixels were read (a damaged end after them costs nothing of the picture).
bool ReadJpeg(jpeg_decompress_struct* info, JpegError* error, JpegJob* job) {
  if (setjmp(error->jump)) return job->pixelsDone;
  jpeg_mem_src(info, reinterpret_cast<const unsigned char*>(job->data.data()),
               static_cast<unsigned long>(job->data.size()));
  jpeg_read_header(info, TRUE);
  const quint64 width = info->image_width, height = info->image_height;
  if (!PixelsFit(width, height, job->budget)) return false;
  // What the decoded picture leaves of the budget is the library's: a progressive picture keeps
  // all its coefficients until the last scan.
  info->mem->max_memory_to_use = long(LibraryShare(job->budget, width, height));
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
#else
  info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ARGB;
#endif
  jpeg_start_decompress(info);
  if (info->output_width != width || info->output_height != height || info->output_components != 4) return false;
  job->image = QImage(int(width), int(height), QImage::Format_RGB32);
  if (job->image.isNull()) return false;
  if (cmyk) job->line.resize(size_t(width) * 4);
  while (info->output_scanline < info->output_height) {
    const int y = int(info->output_scanline);
    auto* target = reinterpret_cast<QRgb*>(job->image.scanLine(y));
    JSAMPROW row = cmyk ? job->line.data() : reinterpret_cast<JSAMPROW>(target);
    if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
    if (cmyk) {
      // Stored inverted, as the encoders of CMYK pictures write them.
      const JSAMPLE* s = job->line.data();
      for (quint64 x = 0; x < width; ++x, s += 4)
        target[x] = qRgb(s[3] * s[0] / 255, s[3] * s[1] / 255, s[3] * s[2] / 255);
    }
  }
  job->pixelsDone = true;
  jpeg_finish_decompress(info);
  return true;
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

// The processor time one picture may take in the JPEG 2000 child: 5 seconds and one more per
// MiB, at most 30 seconds.
int Jpeg2000TimeLimitMs(size_t encodedBytes) {
  return int(std::min<qint64>(30000, 5000 + qint64(encodedBytes >> 20) * 1000));
}

}  // namespace

qint64 PictureMemoryBudget(size_t encodedBytes) {
  const qint64 bytes = qint64(std::min<size_t>(encodedBytes, size_t(MaxBudget)));
  return std::min(MaxBudget, BaseBudget + BudgetPerByte * bytes);
}

bool IsPngData(std::string_view head) { return StartsWith(head, "\x89PNG\r\n\x1A\n"); }

bool PngBeyondBudget(std::string_view head, size_t encodedBytes) {
  // The signature, then the header chunk: its length (13), "IHDR", the width and the height.
  if (!IsPngData(head) || head.size() < 24 || head.compare(8, 8, std::string_view("\0\0\0\x0DIHDR", 8)) != 0)
    return false;
  auto number = [&](size_t at) {
    quint64 n = 0;
    for (size_t i = at; i < at + 4; ++i) n = n << 8 | static_cast<unsigned char>(head[i]);
    return n;
  };
  const quint64 width = number(16), height = number(20);
  return width > 0 && height > 0 && !PixelsFit(width, height, PictureMemoryBudget(encodedBytes));
}

int SideWithinEveryBudget() {
  int side = 1;
  while (PixelsFit(quint64(side) * 2, quint64(side) * 2, PictureMemoryBudget(0))) side *= 2;
  return side;
}

bool IsJpegData(std::string_view head) { return StartsWith(head, "\xFF\xD8"); }

bool IsTiffData(std::string_view d) {
  using namespace std::string_view_literals;
  return StartsWith(d, "II*\0"sv) || StartsWith(d, "MM\0*"sv) ||  // classic
         StartsWith(d, "II+\0"sv) || StartsWith(d, "MM\0+"sv);    // BigTIFF
}

bool IsJpeg2000Data(std::string_view d) {
  using namespace std::string_view_literals;
  return StartsWith(d, "\0\0\0\x0CjP  \r\n\x87\n"sv) || StartsWith(d, "\xFF\x4F\xFF\x51");
}

QImage DecodePng(std::string_view encoded) {
  PngJob job;
  job.data = encoded;
  job.budget = job.libraryLimit = PictureMemoryBudget(encoded.size());
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet, &job, PngAllocate,
                                             PngRelease);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return {};
  }
  if (ReadPng(png, info, &job)) {
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
      const png_text& t = texts[i];
      const bool utf8 = t.compression == PNG_ITXT_COMPRESSION_NONE || t.compression == PNG_ITXT_COMPRESSION_zTXt;
      const qsizetype length = qsizetype(utf8 ? t.itxt_length : t.text_length);
      job.image.setText(QString::fromLatin1(t.key),
                        utf8 ? QString::fromUtf8(t.text, length) : QString::fromLatin1(t.text, length));
    }
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER && x > 0 && y > 0 &&
        x <= INT_MAX && y <= INT_MAX) {
      job.image.setDotsPerMeterX(int(x));
      job.image.setDotsPerMeterY(int(y));
    }
  } else {
    job.image = QImage();
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(job.image);
}

QImage DecodeJpeg(std::string_view encoded) {
  if (JpegScans(encoded) > MaxJpegScans) return {};
  JpegJob job;
  job.data = encoded;
  job.budget = PictureMemoryBudget(encoded.size());
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  error.manager.emit_message = JpegQuietMessage;
  error.manager.output_message = JpegQuietOutput;
  if (setjmp(error.jump)) {  // the library could not even set itself up
    jpeg_destroy_decompress(&info);
    return {};
  }
  jpeg_create_decompress(&info);
  const bool ok = ReadJpeg(&info, &error, &job);
  jpeg_destroy_decompress(&info);
  return ok ? std::move(job.image) : QImage();
}

QImage DecodeTiff(std::string_view encoded) {
  const qint64 budget = PictureMemoryBudget(encoded.size());
  MemoryFile m{reinterpret_cast<const uchar*>(encoded.data()), toff_t(encoded.size()), 0};
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return {};
  TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffQuiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(budget));
  TIFF* tif = TIFFClientOpenExt("memory", "rm", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                TiffMap, TiffUnmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) return {};
  QImage img;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  if (PixelsFit(w, h, budget)) {
    // The library's pixels (red in the low byte) go straight into the picture's lines, which
    // follow each other without a gap, and are turned into the toolkit's order there.
    img = QImage(int(w), int(h), QImage::Format_ARGB32);
    if (!img.isNull() && img.bytesPerLine() == qsizetype(w) * 4) {
      img.fill(0);
      auto* raster = reinterpret_cast<uint32_t*>(img.bits());
      if (TIFFReadRGBAImageOriented(tif, w, h, raster, ORIENTATION_TOPLEFT, 0)) {
        const size_t count = size_t(w) * h;
        for (size_t i = 0; i < count; ++i) {
          const uint32_t p = raster[i];
          raster[i] = qRgba(int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p)), int(TIFFGetA(p)));
        }
      } else {
        img = QImage();
      }
    } else {
      img = QImage();
    }
  }
  TIFFClose(tif);
  return img;
}

namespace {
// Whether the child's answer is the control picture's: its header's width and height.
bool DecodedTheSample(const QByteArray& out) {
  quint32 size[2];
  if (out.size() < 12 || !out.startsWith("TBPX")) return false;
  std::memcpy(size, out.constData() + 4, sizeof size);
  return size[0] == quint32(ControlSamplePixels) && size[1] == quint32(ControlSamplePixels);
}
}  // namespace

QImage DecodeJpeg2000(std::string_view encoded) {
  const QString tool = FindTool(QStringLiteral("tbu-picture"));
  if (encoded.size() > size_t(INT_MAX)) return {};
  // A listing that wants the picture's colour type loses it when the child cannot be had (one
  // decode per listed file); an output's thumbnail is counted by no listing.
  if (tool.isEmpty()) {
    NoteToolLoss(QStringLiteral("tbu-picture"), ToolLossCause::NotInstalled, QString());
    return {};
  }
  const qint64 budget = PictureMemoryBudget(encoded.size());
  // The answer: width, height and whether there is alpha (32-bit words of this machine's order),
  // then the pixels line by line, as the toolkit keeps them.
  constexpr qsizetype HeaderBytes = 16;
  RunOptions o;
  o.input = QByteArray(encoded.data(), qsizetype(encoded.size()));
  // Processor time, so that a busy machine decodes what a quiet one does; the wall-clock ceiling
  // is for a child that spends none.
  o.cpuLimitMs = Jpeg2000TimeLimitMs(encoded.size());
  o.timeLimitMs = ProcessorBudgetCeilingMs(o.cpuLimitMs);
  o.outputLimit = HeaderBytes + budget + 1;
  o.addressSpaceLimit = DocumentToolAddressSpace;
  // Its control request decodes the control picture, given on its input as a picture is.
  FileTool child;
  child.program = QStringLiteral("tbu-picture");
  child.control = {QString::number(ControlSamplePixels * ControlSamplePixels)};
  child.sample = ControlSample::Jpeg2000;
  child.sampleOnInput = true;
  child.answeredRight = DecodedTheSample;
  child.probeCeilingMs = ProcessorBudgetCeilingMs(FileToolProbeBudgetMs);
  // Its answer: the header, and as many pixels as it says, within the budget.
  quint64 width = 0, height = 0;
  bool alpha = false;
  child.shape = [&](const ProcessResult& r) {
    if (r.out.size() < HeaderBytes || !r.out.startsWith("TBPX")) return AnswerShape::Wrong;
    quint32 header[3];
    std::memcpy(header, r.out.constData() + 4, sizeof header);
    width = header[0], height = header[1], alpha = header[2] != 0;
    return PixelsFit(width, height, budget) && r.out.size() == HeaderBytes + qsizetype(width * height * 4)
               ? AnswerShape::Right
               : AnswerShape::Wrong;
  };
  std::optional<ToolLossCause> lost;
  ProcessResult r = RunFileTool(child, {QString::number(budget / 4)}, o, &lost);
  if (lost) NoteToolLoss(QStringLiteral("tbu-picture"), *lost, QString(), r.startError);
  if (!r.Succeeded()) return {};
  QImage img(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (img.isNull()) return {};
  const char* pixels = r.out.constData() + HeaderBytes;
  for (int y = 0; y < int(height); ++y) std::memcpy(img.scanLine(y), pixels + size_t(y) * width * 4, size_t(width) * 4);
  return img;
}

QImage DecodeTga(std::string_view d) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data());
  if (d.size() < 18) return {};
  const int idLength = p[0], mapType = p[1], type = p[2];
  const int mapFirst = p[3] | p[4] << 8, mapLength = p[5] | p[6] << 8, mapBits = p[7];
  const int width = p[12] | p[13] << 8, height = p[14] | p[15] << 8, bits = p[16], descriptor = p[17];
  const int kind = type & 7;  // 1 mapped, 2 true colour, 3 grey; +8 run-length encoded
  if (kind < 1 || kind > 3 || (type & ~0xB) != 0 ||
      !PixelsFit(quint64(width), quint64(height), PictureMemoryBudget(d.size())))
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

QImage DecodeByToolkit(std::string_view encoded) {
  if (encoded.size() > size_t(INT_MAX)) return {};
  QByteArray bytes = QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size()));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  // The reader's limit holds for every reader of the process: it is lent for this picture only.
  const int earlier = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(int(PictureMemoryBudget(encoded.size()) >> 20));
  QImageReader reader(&buffer);
  QImage img = reader.read();
  QImageReader::setAllocationLimit(earlier);
  return img;
}
