#include "engine/dsf_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/file_read.h"

namespace {

constexpr qint64 HeaderBytes = 72;
// Text frames longer than this are read only this far: no tag text is that long, and a lying
// frame size must not make the reader take a whole file into memory.
constexpr qint64 FrameReadLimit = 1 << 20;

quint64 LittleEndian(const unsigned char* b, int bytes) {
  quint64 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

// sampleCount * 1000 / rate, rounded to the nearest whole number, in integers: a float loses
// milliseconds on long recordings. Empty at rate 0 (no length) and beyond the 64-bit range.
QString LengthMs(quint64 sampleCount, quint32 rate) {
  if (rate == 0) return QString();
  const unsigned __int128 scaled = (unsigned __int128)sampleCount * 1000u;
  const unsigned __int128 ms = (scaled + rate / 2) / rate;
  if (ms > (unsigned __int128)INT64_MAX) return QString();
  return QString::number(qint64(ms));
}

// One text of a frame in the frame's encoding (0 Windows-1252, 1 UTF-16 with byte-order mark,
// 2 UTF-16 big-endian, 3 UTF-8), up to its terminator or the end of the bytes. `used` receives the
// bytes taken, the terminator included.
QString DecodeText(int encoding, const unsigned char* p, size_t n, size_t* used) {
  if (encoding == 1 || encoding == 2) {
    size_t start = 0;
    bool bigEndian = encoding == 2;
    if (encoding == 1 && n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
      bigEndian = p[0] == 0xFE;
      start = 2;
    }
    QString text;
    size_t i = start;
    for (; i + 1 < n; i += 2) {
      const char16_t unit = bigEndian ? char16_t(p[i] << 8 | p[i + 1]) : char16_t(p[i + 1] << 8 | p[i]);
      if (unit == 0) {
        i += 2;
        *used = i;
        return text;
      }
      text += QChar(unit);
    }
    *used = n;
    return text;
  }
  const auto* bytes = reinterpret_cast<const char*>(p);
  const size_t length = size_t(std::find(p, p + n, 0) - p);
  *used = std::min(n, length + 1);
  return encoding == 3 ? QString::fromUtf8(bytes, qsizetype(length)) : DecodeWindows1252(bytes, length);
}

// The record field a frame fills; null for a frame the record has no place for.
QString* FieldOf(const char* id) {
  DsfAudioTagsRecord& r = DsfAudioTags;
  static constexpr struct {
    const char* id;
    QString DsfAudioTagsRecord::*field;
  } fields[] = {
      {"TIT2", &DsfAudioTagsRecord::title},           {"TPE1", &DsfAudioTagsRecord::artist},
      {"TPE2", &DsfAudioTagsRecord::albumArtist},     {"TALB", &DsfAudioTagsRecord::album},
      {"COMM", &DsfAudioTagsRecord::comment},         {"TYER", &DsfAudioTagsRecord::year},
      {"TCON", &DsfAudioTagsRecord::genre},           {"TCOM", &DsfAudioTagsRecord::composer},
      {"WXXX", &DsfAudioTagsRecord::url},             {"TOPE", &DsfAudioTagsRecord::originalArtist},
      {"TPUB", &DsfAudioTagsRecord::publisher},       {"TCOP", &DsfAudioTagsRecord::copyright},
      {"TENC", &DsfAudioTagsRecord::encodedBy},       {"TSSE", &DsfAudioTagsRecord::encoderSettings},
      {"TRCK", &DsfAudioTagsRecord::track},           {"TLEN", &DsfAudioTagsRecord::tagLength},
      {"TBPM", &DsfAudioTagsRecord::bpm},             {"POPM", &DsfAudioTagsRecord::rating},
  };
  for (const auto& f : fields)
    if (std::memcmp(f.id, id, 4) == 0) return &(r.*(f.field));
  return nullptr;
}

// The value of a frame's content.
QString FrameValue(const char* id, const unsigned char* p, size_t n) {
  if (n == 0) return QString();
  size_t used = 0;
  if (std::memcmp(id, "POPM", 4) == 0) {
    // An e-mail text, its terminator, then the rating byte (and a play counter).
    const size_t email = size_t(std::find(p, p + n, 0) - p);
    return email + 1 < n ? QString::number(p[email + 1]) : QString();
  }
  const int encoding = p[0] <= 3 ? p[0] : 0;
  if (std::memcmp(id, "COMM", 4) == 0) {
    // Language, short description, text: description and text joined as one.
    if (n < 4) return QString();
    const QString description = DecodeText(encoding, p + 4, n - 4, &used);
    size_t more = 0;
    return description + DecodeText(encoding, p + 4 + used, n - 4 - used, &more);
  }
  if (std::memcmp(id, "WXXX", 4) == 0) {
    // A description in the frame's encoding, then the address in Latin-1.
    DecodeText(encoding, p + 1, n - 1, &used);
    size_t more = 0;
    return DecodeText(0, p + 1 + used, n - 1 - used, &more);
  }
  return DecodeText(encoding, p + 1, n - 1, &used);
}

}  // namespace

int ReadDsfFile(const QString& path) {
  DsfAudioTags = DsfAudioTagsRecord();
  struct stat st{};
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) return 0;
  const qint64 fileSize = st.st_size;
  unsigned char h[HeaderBytes];
  if (fileSize < HeaderBytes || !ReadFileAt(fd, 0, h, HeaderBytes) || std::memcmp(h, "DSD ", 4) != 0 ||
      std::memcmp(h + 28, "fmt ", 4) != 0) {
    ::close(fd);
    return 0;
  }
  DsfAudioTagsRecord& r = DsfAudioTags;
  const quint32 rate = quint32(LittleEndian(h + 56, 4));
  const quint64 samples = LittleEndian(h + 64, 8);
  r.channels = QString::number(h[52]);
  r.samplingRate = QString::number(rate);
  r.bitsPerSample = QString::number(h[60]);
  r.sampleCount = QString::number(samples);
  r.lengthMs = LengthMs(samples, rate);

  // The tag the header points to: ID3v2.3 only.
  const quint64 tagOffset = LittleEndian(h + 20, 8);
  unsigned char t[10];
  if (tagOffset > quint64(fileSize) || quint64(fileSize) - tagOffset < 10 || !ReadFileAt(fd, qint64(tagOffset), t, 10) ||
      std::memcmp(t, "ID3", 3) != 0 || t[3] != 3) {
    ::close(fd);
    return 1;
  }
  const qint64 claimed = qint64(t[6]) << 21 | qint64(t[7]) << 14 | qint64(t[8]) << 7 | qint64(t[9]);
  const qint64 tagStart = qint64(tagOffset) + 10;
  const qint64 tagSize = std::min(claimed, fileSize - tagStart);

  std::vector<unsigned char> content;
  qint64 pos = 0;  // within the tag
  while (pos + 10 <= tagSize) {
    unsigned char f[10];
    if (!ReadFileAt(fd, tagStart + pos, f, 10) || f[0] == 0) break;
    const char id[4] = {char(f[0]), char(f[1]), char(f[2]), char(f[3])};
    const qint64 size = qint64(f[4]) << 24 | qint64(f[5]) << 16 | qint64(f[6]) << 8 | qint64(f[7]);
    if (size > tagSize - pos - 10) break;  // the frame would pass the tag's end
    if (QString* field = FieldOf(id)) {
      content.resize(size_t(std::min(size, FrameReadLimit)));
      if (!ReadFileAt(fd, tagStart + pos + 10, content.data(), content.size())) break;
      *field = FrameValue(id, content.data(), content.size());
    }
    pos += 10 + size;
  }
  ::close(fd);
  return 1;
}
