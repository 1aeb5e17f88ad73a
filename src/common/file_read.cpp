#include "common/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/paths.h"

bool ReadRegularFile(const QString& path, size_t limit, std::string* out, struct stat* st, bool noFollow) {
  out->clear();
  const std::string native = NativePath(path);
  if (native.empty()) return false;
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (noFollow) flags |= O_NOFOLLOW;
  const int fd = ::open(native.c_str(), flags);
  if (fd < 0) return false;
  struct stat own{};
  struct stat& s = st ? *st : own;
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    ::close(fd);
    return false;
  }
  out->resize(std::min(limit, size_t(std::max<off_t>(s.st_size, 0))));
  size_t got = 0;
  while (got < out->size()) {
    const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  out->resize(got);
  return true;
}

int OpenRegularFile(const QString& path, struct stat* st) {
  const std::string native = NativePath(path);
  if (native.empty()) return -1;
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat own{};
  struct stat& s = st ? *st : own;
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

QString DecodeWindows1252(const char* bytes, size_t length) {
  static const char16_t high[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QString out;
  out.reserve(qsizetype(length));
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    out += QChar(c >= 0x80 && c < 0xA0 ? high[c - 0x80] : char16_t(c));
  }
  return out;
}
