#include "common/picture_depth.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "common/file_read.h"

namespace {

// Reads n bytes at an offset; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, size_t n, unsigned char* out)>;

std::uint32_t Big16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t Big32(const unsigned char* p) { return Big16(p) << 16 | Big16(p + 2); }
std::uint32_t Little16(const unsigned char* p) { return std::uint32_t(p[1]) << 8 | p[0]; }
std::uint32_t Little32(const unsigned char* p) { return Little16(p + 2) << 16 | Little16(p); }

int PngDepth(const ReadAt& read) {
  unsigned char h[29];
  if (!read(0, sizeof h, h) || std::memcmp(h + 12, "IHDR", 4) != 0) return 0;
  const int bits = h[24];
  switch (h[25]) {
    case 0: return bits;      // grey
    case 2: return bits * 3;  // RGB
    case 3: return bits;      // palette index
    case 4: return bits * 2;  // grey and alpha
    case 6: return bits * 4;  // RGBA
    default: return 0;
  }
}

int BmpDepth(const ReadAt& read) {
  unsigned char h[30];
  if (!read(0, sizeof h, h)) return 0;
  const std::uint32_t headerSize = Little32(h + 14);
  // The old OS/2 header keeps the bit count at the same place relative to its start.
  if (headerSize == 12) {
    unsigned char c[2];
    return read(24, 2, c) ? int(Little16(c)) : 0;
  }
  return headerSize >= 40 ? int(Little16(h + 28)) : 0;
}

int GifDepth(const ReadAt& read) {
  unsigned char h[13];
  if (!read(0, sizeof h, h)) return 0;
  // The global colour table's size field, when there is one; else the first image's local one.
  if (h[10] & 0x80) return (h[10] & 7) + 1;
  return 8;
}

int TgaDepth(const ReadAt& read) {
  unsigned char h[18];
  if (!read(0, sizeof h, h)) return 0;
  const int type = h[2];
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return 0;
  return h[16];
}

int JpegDepth(const ReadAt& read) {
  std::uint64_t at = 2;
  // Segment by segment to the first start-of-frame; a bounded walk over the markers.
  for (int segments = 0; segments < 4096; ++segments) {
    unsigned char m[4];
    if (!read(at, 4, m) || m[0] != 0xFF) return 0;
    const unsigned marker = m[1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return 0;  // end, or image data before any frame
    const std::uint32_t length = Big16(m + 2);
    if (length < 2) return 0;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      unsigned char f[6];
      if (length < 8 || !read(at + 4, 6, f)) return 0;
      return int(f[0]) * int(f[5]);  // precision times components
    }
    at += 2 + length;
  }
  return 0;
}

int TiffDepth(const ReadAt& read) {
  unsigned char h[8];
  if (!read(0, 8, h)) return 0;
  const bool little = h[0] == 'I';
  auto u16 = [little](const unsigned char* p) { return little ? Little16(p) : Big16(p); };
  auto u32 = [little](const unsigned char* p) { return little ? Little32(p) : Big32(p); };
  if (u16(h + 2) != 42) return 0;  // BigTIFF and others are not read
  const std::uint32_t ifd = u32(h + 4);
  unsigned char c[2];
  if (!read(ifd, 2, c)) return 0;
  const std::uint32_t count = u16(c);
  if (count == 0 || count > 4096) return 0;
  std::uint32_t samples = 1;
  std::uint32_t bitsCount = 0, bitsType = 0;
  unsigned char bitsField[4] = {};
  for (std::uint32_t i = 0; i < count; ++i) {
    unsigned char e[12];
    if (!read(std::uint64_t(ifd) + 2 + std::uint64_t(i) * 12, 12, e)) return 0;
    const std::uint32_t tag = u16(e), type = u16(e + 2), n = u32(e + 4);
    if (tag == 277 && n >= 1) samples = type == 4 ? u32(e + 8) : u16(e + 8);  // SamplesPerPixel
    if (tag == 258 && n >= 1) {                                                 // BitsPerSample
      bitsCount = n;
      bitsType = type;
      std::memcpy(bitsField, e + 8, 4);
    }
  }
  if (samples == 0 || samples > 64) return 0;
  if (bitsCount == 0) return int(samples);  // one bit per sample when the tag is absent
  if (bitsType != 3 && bitsType != 4) return 0;
  const std::uint32_t size = bitsType == 4 ? 4 : 2;
  if (bitsCount > 64) return 0;
  // The values stand in the entry when they fit in its four bytes, else where it points.
  const bool inline_ = bitsCount * size <= 4;
  const std::uint32_t where = u32(bitsField);
  std::uint64_t sum = 0;
  for (std::uint32_t k = 0; k < bitsCount; ++k) {
    unsigned char v[4];
    if (inline_) std::memcpy(v, bitsField + k * size, size);
    else if (!read(std::uint64_t(where) + std::uint64_t(k) * size, size, v)) return 0;
    sum += size == 4 ? u32(v) : u16(v);
  }
  // One value stands for every sample.
  if (bitsCount == 1) sum *= samples;
  return sum > 4096 ? 0 : int(sum);
}

int Jp2Depth(const ReadAt& read, bool codestream) {
  if (codestream) {
    // SIZ marker right after SOC: components and their bits.
    unsigned char s[42];
    if (!read(0, sizeof s, s) || s[2] != 0xFF || s[3] != 0x51) return 0;
    const int components = int(Big16(s + 40));
    unsigned char b[1];
    if (components <= 0 || components > 64 || !read(42, 1, b)) return 0;
    return components * ((b[0] & 0x7F) + 1);
  }
  // Boxes: the header box holds the image header "ihdr" (height, width, components, bits).
  std::uint64_t at = 0;
  for (int boxes = 0; boxes < 64; ++boxes) {
    unsigned char box[8];
    if (!read(at, 8, box)) return 0;
    const std::uint32_t length = Big32(box);
    if (std::memcmp(box + 4, "jp2h", 4) == 0) {
      at += 8;  // into the header box: its first box is the image header
      continue;
    }
    if (std::memcmp(box + 4, "ihdr", 4) == 0) {
      unsigned char h[11];
      if (!read(at + 8, 11, h)) return 0;
      const int bits = h[10] == 0xFF ? 0 : (h[10] & 0x7F) + 1;
      return int(Big16(h + 8)) * bits;
    }
    if (length < 8) return 0;
    at += length;
  }
  return 0;
}

int Depth(const ReadAt& read) {
  unsigned char m[12];
  if (!read(0, 4, m)) return 0;
  const bool twelve = read(0, 12, m);
  if (twelve && std::memcmp(m, "\x89PNG\r\n\x1A\n", 8) == 0) return PngDepth(read);
  if (m[0] == 0xFF && m[1] == 0xD8) return JpegDepth(read);
  if ((m[0] == 'I' && m[1] == 'I') || (m[0] == 'M' && m[1] == 'M')) return TiffDepth(read);
  if (m[0] == 'B' && m[1] == 'M') return BmpDepth(read);
  if (std::memcmp(m, "GIF8", 4) == 0) return GifDepth(read);
  if (twelve && std::memcmp(m, "\0\0\0\x0CjP  ", 8) == 0) return Jp2Depth(read, false);
  if (m[0] == 0xFF && m[1] == 0x4F && m[2] == 0xFF && m[3] == 0x51) return Jp2Depth(read, true);
  return TgaDepth(read);  // no signature of its own: judged by its header's values
}

}  // namespace

int PictureHeaderDepth(std::string_view head) {
  return Depth([head](std::uint64_t offset, size_t n, unsigned char* out) {
    if (offset > head.size() || n > head.size() - offset) return false;
    std::memcpy(out, head.data() + offset, n);
    return true;
  });
}

int PictureFileDepth(const QString& path) {
  struct stat st{};
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) return 0;
  const std::uint64_t size = std::uint64_t(st.st_size > 0 ? st.st_size : 0);
  const int depth = Depth([fd, size](std::uint64_t offset, size_t n, unsigned char* out) {
    if (offset > size || n > size - offset) return false;
    return ReadFileAt(fd, std::int64_t(offset), out, n);
  });
  ::close(fd);
  return depth;
}
