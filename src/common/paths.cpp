/*
 * Converts paths between the bytes Linux uses for file names and the program's QString text, and
 * answers simple questions about path text, folders and mount points. UnitsFromNative decodes
 * UTF-8; each byte that is not part of a valid sequence becomes U+DC00 plus that byte, and
 * NativePath turns those units back into the same bytes, so a name read from disk reaches the same
 * file again. PathFromNative and AppendPathFromNative give the decoder one unit per byte and then
 * shrink the string to what it wrote. DisplayPath and OneLinePath build text for showing only;
 * what they return can no longer be turned back into the exact bytes.
 */
#include "common/paths.h"

#include <sys/stat.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdio>
#include <cstdlib>

// CR and LF are refused here, unlike IsFullPath, so a name that passes cannot break a line.
bool IsLocalPath(const QString& path) {
  if (!path.startsWith(u'/')) return false;
  for (QChar c : path)
    if (c == u'\0' || c == u'\r' || c == u'\n') return false;
  return true;
}

bool IsFullPath(const QString& path) { return path.startsWith(u'/') && !path.contains(QChar(u'\0')); }

bool IsRootFolder(const QString& path) { return path == u"/"; }

int SeparatorCount(const QString& path) { return int(path.count(u'/')); }

QString WithSlash(const QString& folder) {
  if (folder.isEmpty() || folder.endsWith(u'/')) return folder;
  return folder + u'/';
}

// Only the root keeps its slash: "///" becomes "/", and "/a//" becomes "/a".
QString NoSlash(const QString& folder) {
  QString s = folder;
  while (s.size() > 1 && s.endsWith(u'/')) s.chop(1);
  return s;
}

// "/a/b/" gives "/a/", "/a" gives "/" (cut is 0), and text with no "/" at all gives an empty
// string.
QString ParentFolder(const QString& path) {
  QString s = NoSlash(path);
  if (s == u"/") return s;
  qsizetype cut = s.lastIndexOf(u'/');
  if (cut < 0) return QString();
  return s.left(cut + 1);
}

// A name with no "/" comes back whole, because lastIndexOf gives -1 and the cut starts at 0.
QString FileNamePart(const QString& path) {
  QString s = NoSlash(path);
  if (s == u"/") return QString();
  return s.mid(s.lastIndexOf(u'/') + 1);
}

// A trailing "/" is not removed here, so "/a/b.txt/" has no extension; ".bashrc" gives "bashrc".
QString ExtensionPart(const QString& path) {
  QString name = path.mid(path.lastIndexOf(u'/') + 1);
  qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return QString();
  return name.mid(dot + 1);
}

bool IsExistingFolder(const QString& path) {
  if (path.isEmpty()) return false;
  struct stat st{};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// Mount points in /proc/self/mountinfo escape blanks and a few other bytes as \ooo.
std::string UnescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // All three octal digits must follow the backslash: "\040" gives 4*8 = 32, a space; a shorter
    // or broken escape is copied unchanged.
    if (s[i] == '\\' && i + 3 < s.size() &&
        s[i + 1] >= '0' && s[i + 1] <= '7' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}
}  // namespace

QString VolumeRootOf(const QString& path) {
  // The slash keeps "/mnt/ab" from matching the mount "/mnt/a/". The longest matching mount point
  // wins, and "/" is the answer when mountinfo cannot be read.
  std::string target = NativePath(WithSlash(path));
  FILE* f = std::fopen("/proc/self/mountinfo", "re");
  std::string best = "/";
  if (f) {
    char* line = nullptr;
    size_t cap = 0;
    while (getline(&line, &cap, f) > 0) {
      // fields: id parent major:minor root mountpoint ...
      std::string l(line);
      size_t p = 0;
      // Four spaces come before the fifth field, the mount point, so p ends on the space in front
      // of it.
      for (int field = 0; field < 4 && p != std::string::npos; ++field) p = l.find(' ', p + 1);
      if (p == std::string::npos) continue;
      size_t e = l.find(' ', p + 1);
      if (e == std::string::npos) continue;
      std::string mount = UnescapeMountField(l.substr(p + 1, e - p - 1));
      std::string withSlash = mount.ends_with('/') ? mount : mount + "/";
      if (target.starts_with(withSlash) && withSlash.size() > best.size()) best = withSlash;
    }
    std::free(line);
    std::fclose(f);
  }
  return PathFromNative(best);
}

QString PathFromNative(const char* bytes, size_t length) {
  QString out;
  AppendPathFromNative(bytes, length, out);
  return out;
}

void AppendPathFromNative(const char* bytes, size_t length, QString& out) {
  const qsizetype at = out.size();
  // The string grows by one unit per byte, the most the decoder can write, and is then cut to the
  // real end.
  out.resize(at + qsizetype(length));
  char16_t* const start = reinterpret_cast<char16_t*>(out.data());
  out.resize(UnitsFromNative(bytes, length, start + at) - start);
}

char16_t* UnitsFromNative(const char* bytes, size_t length, char16_t* out) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  size_t i = 0;
  while (i < length) {
#ifdef __SSE2__
    // Sixteen bytes at a time while they are ASCII, each widened to its unit.
    while (length - i >= 16) {
      // A set top bit in any byte stops the fast path. Interleaving with zero widens each byte
      // into one little-endian 16-bit unit.
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
      if (_mm_movemask_epi8(chunk) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, _mm_setzero_si128()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(chunk, _mm_setzero_si128()));
      i += 16;
      out += 16;
    }
    // Eight more ASCII bytes are copied when they are there; anything shorter goes one byte at a
    // time below.
    if (length - i >= 8) {
      const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i));
      if ((_mm_movemask_epi8(chunk) & 0xFF) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(chunk, _mm_setzero_si128()));
        i += 8;
        out += 8;
      }
    }
    if (i == length) break;
#endif
    unsigned char c = b[i];
    if (c < 0x80) {
      *out++ = c;
      ++i;
      continue;
    }
    int n = 0;
    char32_t cp = 0;
    // A lone continuation byte (0x80..0xBF) or 0xF8..0xFF leaves n at 0, so it is stored as a
    // single escaped byte.
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
    bool ok = n > 0 && i + size_t(n) <= length;
    for (int k = 1; ok && k < n; ++k) {
      if ((b[i + size_t(k)] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (b[i + size_t(k)] & 0x3F);
    }
    if (ok) {
      // Reject overlong forms, surrogates and values past U+10FFFF so the round trip is exact.
      static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
      // minimum is indexed by the sequence length. C0 80 decodes to 0, which is below 0x80, so
      // each of its two bytes is kept as DCC0 and DC80 instead.
      if (cp < minimum[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) ok = false;
    }
    if (!ok) {
      *out++ = char16_t(0xDC00 + c);
      ++i;
      continue;
    }
    // Code points above U+FFFF take a surrogate pair, which is the one case where a four-byte
    // sequence yields two units.
    if (cp >= 0x10000) {
      *out++ = QChar::highSurrogate(cp);
      *out++ = QChar::lowSurrogate(cp);
    } else {
      *out++ = char16_t(cp);
    }
    i += size_t(n);
  }
  return out;
}

QString PathFromNative(const std::string& bytes) { return PathFromNative(bytes.data(), bytes.size()); }

std::string NativePath(const QString& path) {
  std::string out;
  out.reserve(size_t(path.size()));
  const qsizetype n = path.size();
  for (qsizetype i = 0; i < n; ++i) {
    char16_t u = path[i].unicode();
    char32_t cp = u;
    // This undoes the escape: U+DCE9 writes the byte 0xE9 again.
    if (u >= 0xDC80 && u <= 0xDCFF) {  // an undecodable byte kept from the name on disk
      out += char(u - 0xDC00);
      continue;
    }
    // Any other unpaired surrogate is written as U+FFFD so that the output stays valid UTF-8.
    if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(path[i + 1].unicode())) {
      cp = QChar::surrogateToUcs4(u, path[i + 1].unicode());
      ++i;
    } else if (QChar::isSurrogate(u)) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) out += char(cp);
    else if (cp < 0x800) { out += char(0xC0 | (cp >> 6)); out += char(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12)); out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18)); out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F)); out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

QString DisplayPath(const QString& path) {
  QString s = path;
  for (qsizetype i = 0; i < s.size(); ++i) {
    char16_t u = s[i].unicode();
    // The second half of a pair (an emoji, say) may fall in the same range: it stays.
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      ++i;
      continue;
    }
    // Only units outside a valid pair are replaced.
    if (u >= 0xDC80 && u <= 0xDCFF) s[i] = QChar(char16_t(0xFFFD));
  }
  return s;
}

QString OneLinePath(const QString& path) {
  QString out;
  out.reserve(path.size());
  for (QChar c : DisplayPath(path)) {
    const char16_t u = c.unicode();
    if (u == u'\n') out += QStringLiteral("\\n");
    else if (u == u'\r') out += QStringLiteral("\\r");
    else if (u == u'\t') out += QStringLiteral("\\t");
    else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
      out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    else out += c;
  }
  return out;
}
