#include "common/zip_entries.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/file_read.h"
#include "common/file_save.h"
#include "common/paths.h"

namespace {

// One pass over the entries of a zip archive, opened from a regular file only (a FIFO or device
// given as archive would otherwise block or never end).
class ZipWalk {
 public:
  explicit ZipWalk(const QString& path) {
    fd_ = OpenRegularFile(path);
    if (fd_ < 0) return;
    archive_ = archive_read_new();
    if (!archive_) return;
    archive_read_support_format_zip_seekable(archive_);
    if (archive_read_open_fd(archive_, fd_, 65536) != ARCHIVE_OK) {
      archive_read_free(archive_);
      archive_ = nullptr;
    }
  }
  ~ZipWalk() {
    if (archive_) archive_read_free(archive_);
    if (fd_ >= 0) ::close(fd_);
  }
  ZipWalk(const ZipWalk&) = delete;
  ZipWalk& operator=(const ZipWalk&) = delete;

  // The next entry; null at the end of the archive or when it cannot be read further.
  archive_entry* Next() {
    if (!archive_) return nullptr;
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(archive_, &entry);
    return r == ARCHIVE_OK || r == ARCHIVE_WARN ? entry : nullptr;
  }
  archive* Archive() const { return archive_; }

 private:
  int fd_ = -1;
  archive* archive_ = nullptr;
};

QString WantedName(const QString& name) {
  QString wanted = name;
  wanted.replace(u'\\', u'/');
  return wanted;
}

QString EntryName(archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return QString::fromUtf8(utf8);
  const char* raw = archive_entry_pathname(entry);
  return raw ? QString::fromUtf8(raw) : QString();
}

// The current entry's data, exactly as long as the archive records it. The recorded size is
// checked against what really unpacks (and the checksum with it); any difference, or a size
// above the limit, gives nothing rather than a partly filled block.
QByteArray UnpackCurrent(archive* a, archive_entry* entry) {
  if (archive_entry_size_is_set(entry)) {
    const la_int64_t declared = archive_entry_size(entry);
    if (declared <= 0 || declared > MaxPackEntrySize) return {};
    QByteArray block(qsizetype(declared), Qt::Uninitialized);
    la_int64_t got = 0;
    while (got < declared) {
      const la_ssize_t n = archive_read_data(a, block.data() + got, size_t(declared - got));
      if (n < 0) return {};
      if (n == 0) break;
      got += n;
    }
    char more;
    // Reading past the end must find the end: that is also where the checksum is checked.
    if (got != declared || archive_read_data(a, &more, 1) != 0) return {};
    return block;
  }
  QByteArray block;
  char chunk[65536];
  for (;;) {
    const la_ssize_t n = archive_read_data(a, chunk, sizeof chunk);
    if (n < 0) return {};
    if (n == 0) break;
    if (block.size() + n > MaxPackEntrySize) return {};
    block.append(chunk, qsizetype(n));
  }
  return block;
}

}  // namespace

int FindPackEntryIndex(const QString& archivePath, const QString& entryName) {
  ZipWalk walk(archivePath);
  const QString wanted = WantedName(entryName);
  int counter = 0;
  while (archive_entry* entry = walk.Next()) {
    ++counter;
    if (EntryName(entry) == wanted) return counter;
  }
  return 0;
}

QByteArray ReadPackEntry(const QString& archivePath, int position, const QString& entryName) {
  ZipWalk walk(archivePath);
  const QString wanted = WantedName(entryName);
  int counter = 0;
  while (archive_entry* entry = walk.Next()) {
    ++counter;
    if (counter == position || EntryName(entry) == wanted) return UnpackCurrent(walk.Archive(), entry);
  }
  return {};
}

bool UnpackFirstPackEntry(const QString& archivePath, const QString& targetPath, qint64 maxSize, QString* entryName) {
  ZipWalk walk(archivePath);
  archive_entry* entry = walk.Next();
  if (!entry || archive_entry_filetype(entry) != AE_IFREG) return false;
  if (entryName) *entryName = EntryName(entry);
  const bool sized = archive_entry_size_is_set(entry);
  const la_int64_t declared = sized ? archive_entry_size(entry) : -1;
  if (sized && (declared <= 0 || declared > maxSize)) return false;
  SavedFile out(targetPath);
  if (!out.Open()) return false;
  char chunk[65536];
  qint64 got = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(walk.Archive(), chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) break;
    got += n;
    if (got > maxSize || !out.Write(chunk, n)) return false;
  }
  // The end of the data is also where the checksum was checked.
  if (got == 0 || (sized && got != declared)) return false;
  return out.Commit();
}
