#include "engine/file_digests.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/file_read.h"
#include "common/paths.h"
#include "engine/state.h"

namespace {

QString HexOf(const unsigned char* bytes, unsigned n) {
  static const char hex[] = "0123456789abcdef";
  QString s(qsizetype(n) * 2, Qt::Uninitialized);
  for (unsigned i = 0; i < n; ++i) {
    s[qsizetype(2 * i)] = QLatin1Char(hex[bytes[i] >> 4]);
    s[qsizetype(2 * i + 1)] = QLatin1Char(hex[bytes[i] & 15]);
  }
  return s;
}

struct EvpFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

bool ComputeFileDigests(const QString& path, unsigned wanted, QString out[5], const std::function<bool()>& stop,
                        int* readError, struct stat* seen) {
  for (int i = 0; i < 5; ++i) out[i].clear();
  if (readError) *readError = 0;
  struct stat own{};
  struct stat& st = seen ? *seen : own;
  st = {};
  if (!wanted) return false;
  // Only regular files: a FIFO or a device would block or never end (and has no checksum to
  // miss: errno stays 0 for it).
  errno = 0;
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) {
    if (readError) *readError = errno;
    return false;
  }
  const bool ok = DigestsOfOpenFile(fd, st.st_size, wanted, out, stop, readError);
  ::close(fd);
  return ok;
}

bool DigestsOfOpenFile(int fd, qint64 size, unsigned wanted, QString out[5], const std::function<bool()>& stop,
                       int* readError) {
  for (int i = 0; i < 5; ++i) out[i].clear();
  if (readError) *readError = 0;
  if (!wanted) return false;
  // Read-ahead matters beyond the kernel's first window only.
  if (size > (qint64(1) << 20)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  uLong crc = crc32(0L, Z_NULL, 0);
  const EVP_MD* kinds[5] = {nullptr, EVP_md5(), EVP_sha1(), EVP_sha256(), EVP_sha512()};
  std::unique_ptr<EVP_MD_CTX, EvpFree> contexts[5];
  bool ok = true;
  for (int i = 1; i < 5; ++i) {
    if (!(wanted & (1u << i))) continue;
    contexts[i].reset(EVP_MD_CTX_new());
    if (!contexts[i] || EVP_DigestInit_ex(contexts[i].get(), kinds[i], nullptr) != 1) ok = false;
  }
  // One buffer per thread for all its files: made once, never cleared (every byte used is read
  // into it first), so a small file costs no megabyte of zeros.
  constexpr size_t bufferSize = 1 << 20;
  thread_local const std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
  // Read what the file held when it was looked at; a file that shrinks meanwhile is unreadable.
  qint64 remaining = size;
  while (ok && remaining > 0) {
    if (stop && stop()) {
      ok = false;
      break;
    }
    const ssize_t n = ::read(fd, buffer.get(), size_t(std::min<qint64>(remaining, qint64(bufferSize))));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (readError) *readError = n < 0 ? errno : FileShrankWhileRead;
      ok = false;
      break;
    }
    remaining -= n;
    if (wanted & DigestCrc32) crc = crc32_z(crc, buffer.get(), size_t(n));
    for (int i = 1; i < 5; ++i)
      if (contexts[i] && EVP_DigestUpdate(contexts[i].get(), buffer.get(), size_t(n)) != 1) ok = false;
  }
  if (!ok) return false;
  if (wanted & DigestCrc32) {
    const unsigned char bytes[4] = {uchar(crc >> 24), uchar(crc >> 16), uchar(crc >> 8), uchar(crc)};
    out[0] = HexOf(bytes, 4);
  }
  for (int i = 1; i < 5; ++i) {
    if (!contexts[i]) continue;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(contexts[i].get(), md, &len) != 1) return false;
    out[i] = HexOf(md, len);
  }
  return true;
}
