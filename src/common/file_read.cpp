/*
 * Reads regular files without waiting on FIFOs or devices, and reaches paths too long to open by
 * name through folder descriptors lent into a process-wide registry. LentFolder adds and removes
 * registry entries under one mutex, and ReachablePath rewrites a long path into the descriptor of
 * the longest lent folder that holds it. Opens on a thread that set a give-back are retried once
 * when descriptors run out, and files that still fail are noted for that thread. Reads go through
 * pread from offset 0, so the descriptor's position never matters.
 */
#include "common/file_read.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/paths.h"

namespace {

// One lent folder; `id` lets a LentFolder remove its own entry even when the same folder is lent
// twice, and `keeper` holds `fd` open.
struct Lent {
  unsigned long long id;
  std::string folder;  // native, "/" at its end
  int fd;
  std::shared_ptr<const void> keeper;
};

// Guards both the registry and the id counter; lookups may come from any thread.
std::mutex lentMutex;
std::vector<Lent> lentFolders;
unsigned long long nextLentId = 1;

constexpr const char* OwnDescriptors = "/proc/self/fd/";

// Per thread, so only the thread that set a give-back retries and notes failures.
thread_local void (*giveBackHere)() = nullptr;
thread_local std::vector<std::pair<QString, int>> shortHere;

// open(2) of a file to read, tried once more after the thread's give-back when no descriptor was
// free (errno as the last try left it).
int OpenToRead(const ReachablePath& way, int flags, const QString& path) {
  int fd = ::open(way.c_str(), flags);
  // Success, no give-back, or an error other than running out of descriptors returns at once
  // without a retry.
  if (fd >= 0 || !giveBackHere || (errno != EMFILE && errno != ENFILE)) return fd;
  giveBackHere();
  fd = ::open(way.c_str(), flags);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    // errno is saved because emplace_back may allocate and change it before the caller reads it.
    const int error = errno;
    shortHere.emplace_back(path, error);
    errno = error;
  }
  return fd;
}

}  // namespace

void SetDescriptorGiveBack(void (*giveBack)()) {
  giveBackHere = giveBack;
  // Setting or clearing the hook starts an empty list of noted files.
  shortHere.clear();
}

void GiveBackDescriptors() {
  if (giveBackHere) giveBackHere();
  else ::poll(nullptr, 0, 20);
}

std::vector<std::pair<QString, int>> TakeFilesShortOfDescriptors() {
  std::vector<std::pair<QString, int>> taken;
  taken.swap(shortHere);
  return taken;
}

bool EntriesMayHaveLongPaths(const QString& folder) {
  // A name takes up to NAME_MAX bytes, a UTF-16 unit of the folder at most three.
  constexpr qsizetype shortest = PATH_MAX - NAME_MAX;
  // With PATH_MAX 4096 and NAME_MAX 255, `shortest` is 3841: a folder of 1280 units gives at most
  // 3840 bytes, so it is answered without converting the path.
  if (folder.size() * 3 < shortest) return false;
  return qsizetype(NativePath(folder).size()) >= shortest;
}

LentFolder::LentFolder(const QString& folder, int fd, std::shared_ptr<const void> keeper) {
  std::string native = NativePath(folder);
  // The slash makes the prefix test below match whole components only: "/a/b/" never matches
  // "/a/bc".
  if (native.empty() || native.back() != '/') native += '/';
  std::lock_guard<std::mutex> lock(lentMutex);
  id_ = nextLentId++;
  lentFolders.push_back({id_, std::move(native), fd, std::move(keeper)});
}

LentFolder::~LentFolder() {
  // Declared before the lock, so it is destroyed after the lock is released, and a descriptor the
  // keeper closes is closed outside the mutex.
  std::shared_ptr<const void> keeper;  // let go of outside the lock
  std::lock_guard<std::mutex> lock(lentMutex);
  for (auto it = lentFolders.begin(); it != lentFolders.end(); ++it)
    if (it->id == id_) {
      keeper = std::move(it->keeper);
      lentFolders.erase(it);
      break;
    }
}

ReachablePath::ReachablePath(const QString& path) : native_(NativePath(path)) {
  // Short paths return here without taking the lock.
  if (native_.size() < PATH_MAX) return;
  std::lock_guard<std::mutex> lock(lentMutex);
  const Lent* best = nullptr;
  for (const Lent& l : lentFolders) {
    const std::string& f = l.folder;
    // The folder itself, or a path below it.
    const bool below = native_.compare(0, f.size(), f) == 0;
    // The folder named without its slash, e.g. "/x/f" against "/x/f/".
    const bool itself = native_.size() + 1 == f.size() && f.compare(0, native_.size(), native_) == 0;
    // The longest matching folder wins, which leaves the shortest remainder.
    if ((below || itself) && (!best || f.size() > best->folder.size())) best = &l;
  }
  if (!best) return;
  std::string way = OwnDescriptors + std::to_string(best->fd);
  // E.g. folder ".../f/" on descriptor 7 and path ".../f/a/b" give "/proc/self/fd/7/a/b"; the
  // folder itself gives just "/proc/self/fd/7".
  if (native_.size() >= best->folder.size()) way += '/' + native_.substr(best->folder.size());
  // A remainder still too long keeps the original path and holds no keeper.
  if (way.size() >= PATH_MAX) return;
  native_ = std::move(way);
  keep_ = best->keeper;
}

std::string ReachablePath::ForOtherProcess() const {
  if (!keep_) return native_;
  // Only the "/proc/self/fd/" prefix is swapped for our pid, so the other process resolves through
  // our open descriptor.
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + native_.substr(std::char_traits<char>::length(OwnDescriptors));
}

namespace {

// Opens a regular file to read, its status in `s`; -1 when it cannot be opened or is not regular.
int OpenRegular(const QString& path, int flags, struct stat& s) {
  const ReachablePath way(path);
  if (way.Native().empty()) return -1;
  const int fd = OpenToRead(way, flags, path);
  if (fd < 0) return -1;
  // fstat of the opened descriptor judges the very file opened; O_NONBLOCK keeps the open of a
  // FIFO from waiting for a writer.
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads up to `length` bytes from the start of `fd` (whatever its offset).
void ReadFromStart(int fd, size_t length, std::string* out) {
  out->resize(length);
  size_t got = 0;
  while (got < out->size()) {
    // Reads at offset `got`, so the descriptor's position is unused; a file that shrank ends the
    // loop and `out` keeps only what was read.
    const ssize_t n = ::pread(fd, out->data() + got, out->size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  out->resize(got);
}

// The same, and closes `fd`.
void ReadAndClose(int fd, size_t length, std::string* out) {
  ReadFromStart(fd, length, out);
  ::close(fd);
}

}  // namespace

bool ReadRegularFile(const QString& path, size_t limit, std::string* out, struct stat* st, bool noFollow) {
  out->clear();
  struct stat own{};
  struct stat& s = st ? *st : own;
  const int fd = OpenRegular(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0), s);
  if (fd < 0) return false;
  // A negative size counts as 0; e.g. a limit of 64 MiB and a 100-byte file read 100 bytes.
  ReadAndClose(fd, std::min(limit, size_t(std::max<off_t>(s.st_size, 0))), out);
  return true;
}

bool ReadWholeRegularFile(const QString& path, size_t most, std::string* out, struct stat* st) {
  out->clear();
  struct stat own{};
  struct stat& s = st ? *st : own;
  const int fd = OpenRegular(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, s);
  if (fd < 0) return false;
  // A file larger than `most` is refused before any byte is read.
  if (s.st_size < 0 || quint64(s.st_size) > most) {
    ::close(fd);
    return false;
  }
  ReadAndClose(fd, size_t(s.st_size), out);
  return true;
}

bool ReadOpenFile(int fd, size_t limit, std::string* out, struct stat* st) {
  out->clear();
  struct stat own{};
  struct stat& s = st ? *st : own;
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return false;
  // Unlike the path readers, the descriptor stays open for the caller.
  ReadFromStart(fd, std::min(limit, size_t(std::max<off_t>(s.st_size, 0))), out);
  return true;
}

QString NotRegularFileReason(mode_t mode) {
  if (S_ISDIR(mode)) return QString::fromLocal8Bit(std::strerror(EISDIR));
  if (S_ISFIFO(mode)) return QStringLiteral("it is a FIFO (named pipe), not a file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("it is a device, not a file");
  if (S_ISSOCK(mode)) return QStringLiteral("it is a socket, not a file");
  return QStringLiteral("not a regular file");
}

bool ReadFileAt(int fd, std::int64_t offset, void* into, size_t length) {
  auto* out = static_cast<char*>(into);
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, out + got, length - got, off_t(offset) + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before `length` bytes, which counts as failure.
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

int OpenRegularFile(const QString& path, struct stat* st) {
  struct stat own{};
  return OpenRegular(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, st ? *st : own);
}

ToolInputFile::ToolInputFile(const QString& path) : fd_(OpenRegularFile(path)) {
  // Below 3 (a program started without its standard streams) the child's own streams would
  // take the number's place.
  if (fd_ >= 0 && fd_ < 3) {
    // The lowest free number from 3 on; if none is free, `moved` is -1 and the object is invalid.
    const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    ::close(fd_);
    fd_ = moved;
  }
}

ToolInputFile::ToolInputFile(int openFile) {
  struct stat st{};
  // Above 2 for the same reason.
  if (::fstat(openFile, &st) == 0 && S_ISREG(st.st_mode)) fd_ = ::fcntl(openFile, F_DUPFD_CLOEXEC, 3);
}

ToolInputFile::~ToolInputFile() {
  if (fd_ >= 0) ::close(fd_);
}

QString ToolInputFile::Argument() const {
  return fd_ >= 0 ? QString::fromLatin1(OwnDescriptors) + QString::number(fd_) : QString();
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
    // Only 0x80–0x9F need the table; every other byte is the code point of the same number.
    out += QChar(c >= 0x80 && c < 0xA0 ? high[c - 0x80] : char16_t(c));
  }
  return out;
}
