// tbu-picture: decodes a JPEG 2000 picture for the program, which runs no OpenJPEG itself: the
// library puts no bound on what a damaged stream makes it allocate, and only a child with an
// address-space and time limit can be held to one.
//
// Usage: tbu-picture MAXPIXELS < PICTURE > PIXELS
//        tbu-picture -v (writes the library's version; the program's control request)
//
// Reads the whole picture from stdin (the JP2 box file or the bare code stream, told apart by
// their signatures), refuses one of more than MAXPIXELS pixels before decoding it, and writes
// "TBPX", then width, height and 1 when the picture has alpha (else 0) as 32-bit words of this
// machine's order, then the pixels line by line as 32-bit words 0xAARRGGBB (alpha 0xFF when the
// picture has none). Two components are grey and alpha, three or more colour (a fourth is alpha);
// components of fewer samples are stretched to the first one's size; YCC is turned into RGB.
//
// Exit codes: 0 with the pixels written, 1 when the picture cannot be decoded (nothing written),
// 2 for a bad argument. The library's messages are dropped: nothing goes to stderr.
#include <openjpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Memory {
  const unsigned char* data;
  std::uint64_t size;
  std::uint64_t pos;
};

OPJ_SIZE_T Read(void* buf, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  if (m->pos >= m->size) return OPJ_SIZE_T(-1);
  const std::uint64_t take = std::min<std::uint64_t>(n, m->size - m->pos);
  std::memcpy(buf, m->data + m->pos, size_t(take));
  m->pos += take;
  return OPJ_SIZE_T(take);
}
OPJ_OFF_T Skip(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  if (n < 0) {
    if (std::uint64_t(-n) > m->pos) return -1;
    m->pos -= std::uint64_t(-n);
    return n;
  }
  const std::uint64_t step = std::min<std::uint64_t>(std::uint64_t(n), m->size - m->pos);
  m->pos += step;
  return OPJ_OFF_T(step);
}
OPJ_BOOL Seek(OPJ_OFF_T pos, void* user) {
  auto* m = static_cast<Memory*>(user);
  if (pos < 0 || std::uint64_t(pos) > m->size) return OPJ_FALSE;
  m->pos = std::uint64_t(pos);
  return OPJ_TRUE;
}
void Quiet(const char*, void*) {}

// One sample of component `c` scaled to 0..255, for output pixel (x, y) of a w × h picture.
int Sample(const opj_image_comp_t& c, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t cx = std::min<std::uint64_t>(std::uint64_t(x) * c.w / w, c.w - 1);
  const std::uint64_t cy = std::min<std::uint64_t>(std::uint64_t(y) * c.h / h, c.h - 1);
  std::int64_t v = c.data[cy * c.w + cx];
  if (c.sgnd) v += std::int64_t(1) << (c.prec - 1);
  const std::int64_t top = (std::int64_t(1) << c.prec) - 1;
  v = std::clamp<std::int64_t>(v, 0, top);
  return int(v * 255 / top);
}

int Clamp(double v) { return std::clamp(int(v + 0.5), 0, 255); }

bool WriteAll(const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(1, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Writes the answer; false when the picture has nothing to show or stdout fails.
bool WritePixels(const opj_image_t* image, std::uint64_t maxPixels) {
  if (!image || image->numcomps == 0) return false;
  const opj_image_comp_t* comps = image->comps;
  const std::uint32_t w = comps[0].w, h = comps[0].h;
  if (w == 0 || h == 0 || std::uint64_t(w) * h > maxPixels) return false;
  for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
    if (!comps[i].data || comps[i].w == 0 || comps[i].h == 0 || comps[i].prec < 1 || comps[i].prec > 30)
      return false;
  const OPJ_UINT32 n = image->numcomps;
  const bool colour = n >= 3;
  const bool alpha = n == 2 || n >= 4;
  const bool ycc = colour && image->color_space == OPJ_CLRSPC_SYCC;
  const std::uint32_t words[3] = {w, h, alpha ? 1u : 0u};
  char header[16] = {'T', 'B', 'P', 'X'};
  std::memcpy(header + 4, words, sizeof words);
  if (!WriteAll(header, sizeof header)) return false;
  std::vector<std::uint32_t> line(w);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      int r = Sample(comps[0], x, y, w, h), g = r, b = r;
      if (colour) {
        g = Sample(comps[1], x, y, w, h);
        b = Sample(comps[2], x, y, w, h);
        if (ycc) {
          const double yy = r, cb = g - 128.0, cr = b - 128.0;
          r = Clamp(yy + 1.402 * cr);
          g = Clamp(yy - 0.344136 * cb - 0.714136 * cr);
          b = Clamp(yy + 1.772 * cb);
        }
      }
      const int a = alpha ? Sample(comps[colour ? 3 : 1], x, y, w, h) : 255;
      line[x] = std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
    }
    if (!WriteAll(line.data(), line.size() * 4)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (std::strcmp(argv[1], "-v") == 0) {
    std::string line = std::string("tbu-picture, OpenJPEG ") + opj_version() + "\n";
    return WriteAll(line.data(), line.size()) ? 0 : 1;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long maxPixels = std::strtoull(argv[1], &end, 10);
  if (errno || !end || *end || maxPixels == 0) return 2;

  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t r = ::read(0, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return 1;
    if (r == 0) break;
    data.append(buffer, size_t(r));
  }
  const bool box = data.size() >= 12 && std::memcmp(data.data(), "\0\0\0\x0CjP  \r\n\x87\n", 12) == 0;
  const bool stream = data.size() >= 4 && std::memcmp(data.data(), "\xFF\x4F\xFF\x51", 4) == 0;
  if (!box && !stream) return 1;

  Memory m{reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0};
  opj_stream_t* input = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!input) return 1;
  opj_stream_set_read_function(input, Read);
  opj_stream_set_skip_function(input, Skip);
  opj_stream_set_seek_function(input, Seek);
  opj_stream_set_user_data(input, &m, nullptr);
  opj_stream_set_user_data_length(input, OPJ_UINT64(m.size));
  opj_codec_t* codec = opj_create_decompress(box ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  bool ok = false;
  if (codec) {
    opj_set_error_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_image_t* image = nullptr;
    if (opj_setup_decoder(codec, &params) && opj_read_header(input, codec, &image) && image &&
        std::uint64_t(image->x1 - image->x0) * std::uint64_t(image->y1 - image->y0) <= maxPixels &&
        opj_decode(codec, input, image) && opj_end_decompress(codec, input))
      ok = WritePixels(image, maxPixels);
    if (image) opj_image_destroy(image);
    opj_destroy_codec(codec);
  }
  opj_stream_destroy(input);
  return ok ? 0 : 1;
}
