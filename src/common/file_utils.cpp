#include "common/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_read.h"
#include "common/paths.h"

qint32 CopyCancelFlag = 0;
int CopyProgressGadget = 294;

std::function<bool()> EscapePressedHook;
std::function<bool()> CopyStopQuestionHook;
std::function<bool()> TerminationRequestedHook;
std::function<void(int gadget, int value)> SetProgressBarHook;
std::function<void()> HandleWindowEventHook = [] {
  // Without the main window's event queue, at least keep the windows painted; input stays
  // queued so that nothing else starts while a copy runs.
  QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
};

namespace {

// Bounds-checked little-endian reads over the bytes of a file.
class ByteView {
 public:
  explicit ByteView(const std::string& data) : data_(data) {}
  uint64_t size() const { return data_.size(); }
  bool U16(uint64_t at, uint32_t* v) const {
    if (at > size() || size() - at < 2) return false;
    *v = Byte(at) | (Byte(at + 1) << 8);
    return true;
  }
  bool U32(uint64_t at, uint32_t* v) const {
    if (at > size() || size() - at < 4) return false;
    *v = Byte(at) | (Byte(at + 1) << 8) | (Byte(at + 2) << 16) | (Byte(at + 3) << 24);
    return true;
  }
  bool Equals(uint64_t at, const unsigned char* bytes, size_t n) const {
    return at <= size() && size() - at >= n && std::memcmp(data_.data() + at, bytes, n) == 0;
  }
  // A NUL-terminated ANSI string starting at `at` that must end before `end`.
  bool AnsiZ(uint64_t at, uint64_t end, QString* out) const {
    end = std::min(end, size());
    for (uint64_t i = at; i < end; ++i)
      if (data_[i] == '\0') {
        *out = DecodeWindows1252(data_.data() + at, size_t(i - at));
        return true;
      }
    return false;
  }
  // A UTF-16LE string ending in a zero unit that must end before `end`.
  bool UnicodeZ(uint64_t at, uint64_t end, QString* out) const {
    end = std::min(end, size());
    QString s;
    for (uint64_t i = at; i + 2 <= end; i += 2) {
      const char16_t unit = char16_t(Byte(i) | (Byte(i + 1) << 8));
      if (unit == 0) {
        *out = s;
        return true;
      }
      s += QChar(unit);
    }
    return false;
  }
  // `count` characters, UTF-16LE or ANSI, starting at `at`.
  bool Counted(uint64_t at, uint32_t count, bool unicode, QString* out) const {
    const uint64_t bytes = uint64_t(count) * (unicode ? 2 : 1);
    if (at > size() || size() - at < bytes) return false;
    if (!unicode) {
      *out = DecodeWindows1252(data_.data() + at, size_t(bytes));
      return true;
    }
    QString s;
    s.reserve(qsizetype(count));
    for (uint64_t i = 0; i < bytes; i += 2) s += QChar(char16_t(Byte(at + i) | (Byte(at + i + 1) << 8)));
    *out = s;
    return true;
  }

 private:
  uint32_t Byte(uint64_t at) const { return static_cast<unsigned char>(data_[size_t(at)]); }
  const std::string& data_;
};

// Shell-link layout.
constexpr uint32_t LinkHeaderSize = 0x4C;
constexpr unsigned char LinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr uint32_t HasLinkTargetIdList = 0x1, HasLinkInfo = 0x2, HasName = 0x4, HasRelativePath = 0x8,
                   HasWorkingDir = 0x10, HasArguments = 0x20, HasIconLocation = 0x40, IsUnicode = 0x80,
                   ForceNoLinkInfo = 0x100;
constexpr uint32_t VolumeIdAndLocalBasePath = 0x1, CommonNetworkRelativeLinkAndPathSuffix = 0x2;

// The target path kept in a LinkInfo block at `at`; false when the block is malformed. A block
// without a usable path leaves `target` empty.
bool ReadLinkInfo(const ByteView& v, uint64_t at, uint32_t blockSize, QString* target) {
  const uint64_t end = at + blockSize;
  uint32_t headerSize = 0, flags = 0, localOffset = 0, networkOffset = 0, suffixOffset = 0;
  if (!v.U32(at + 4, &headerSize) || !v.U32(at + 8, &flags) || !v.U32(at + 0x10, &localOffset) ||
      !v.U32(at + 0x14, &networkOffset) || !v.U32(at + 0x18, &suffixOffset))
    return false;
  if (headerSize < 0x1C || headerSize > blockSize) return false;
  uint32_t localOffsetUnicode = 0, suffixOffsetUnicode = 0;
  if (headerSize >= 0x24 &&
      (!v.U32(at + 0x1C, &localOffsetUnicode) || !v.U32(at + 0x20, &suffixOffsetUnicode)))
    return false;
  auto stringAt = [&](uint32_t offset, bool unicode, QString* out) {
    if (offset == 0) return true;  // absent
    if (offset >= blockSize) return false;
    return unicode ? v.UnicodeZ(at + offset, end, out) : v.AnsiZ(at + offset, end, out);
  };

  QString suffix;
  if (suffixOffsetUnicode ? !stringAt(suffixOffsetUnicode, true, &suffix) : !stringAt(suffixOffset, false, &suffix))
    return false;

  if (flags & VolumeIdAndLocalBasePath) {
    QString base;
    if (localOffsetUnicode ? !stringAt(localOffsetUnicode, true, &base) : !stringAt(localOffset, false, &base))
      return false;
    *target = base.isEmpty() ? QString() : base + suffix;
    return true;
  }
  if ((flags & CommonNetworkRelativeLinkAndPathSuffix) && networkOffset != 0) {
    if (networkOffset >= blockSize) return false;
    const uint64_t net = at + networkOffset;
    uint32_t netSize = 0, netNameOffset = 0;
    if (!v.U32(net, &netSize) || !v.U32(net + 8, &netNameOffset)) return false;
    if (netSize < 0x14 || netSize > blockSize - networkOffset) return false;
    uint32_t netNameOffsetUnicode = 0;
    if (netNameOffset > 0x14 && !v.U32(net + 0x14, &netNameOffsetUnicode)) return false;
    const uint64_t netEnd = net + netSize;
    QString netName;
    const uint32_t nameOffset = netNameOffsetUnicode ? netNameOffsetUnicode : netNameOffset;
    if (nameOffset == 0 || nameOffset >= netSize) return false;
    if (!(netNameOffsetUnicode ? v.UnicodeZ(net + nameOffset, netEnd, &netName)
                               : v.AnsiZ(net + nameOffset, netEnd, &netName)))
      return false;
    if (netName.isEmpty()) return true;
    if (!suffix.isEmpty() && !netName.endsWith(u'\\')) netName += u'\\';
    *target = netName + suffix;
  }
  return true;
}

// Target path and arguments of a shell-link file; false when it is not one or is damaged.
bool ParseShellLink(const std::string& data, QString* target, QString* arguments) {
  const ByteView v(data);
  uint32_t headerSize = 0, flags = 0;
  if (!v.U32(0, &headerSize) || headerSize != LinkHeaderSize || !v.Equals(4, LinkClsid, 16) ||
      !v.U32(0x14, &flags) || v.size() < LinkHeaderSize)
    return false;
  uint64_t pos = LinkHeaderSize;
  if (flags & HasLinkTargetIdList) {
    uint32_t idListSize = 0;
    if (!v.U16(pos, &idListSize)) return false;
    pos += 2 + uint64_t(idListSize);
    if (pos > v.size()) return false;
  }
  if (flags & HasLinkInfo) {
    uint32_t infoSize = 0;
    if (!v.U32(pos, &infoSize) || infoSize < 0x1C || infoSize > v.size() - pos) return false;
    if (!(flags & ForceNoLinkInfo) && !ReadLinkInfo(v, pos, infoSize, target)) return false;
    pos += infoSize;
  }
  const bool unicode = flags & IsUnicode;
  for (uint32_t field : {HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation}) {
    if (!(flags & field)) continue;
    uint32_t count = 0;
    QString text;
    if (!v.U16(pos, &count) || !v.Counted(pos + 2, count, unicode, &text)) return false;
    pos += 2 + uint64_t(count) * (unicode ? 2 : 1);
    if (field == HasArguments) *arguments = text.left(text.indexOf(QChar(u'\0')));
  }
  return !target->isEmpty();
}

QString QuoteWhenBlank(const QString& path) {
  return path.contains(u' ') ? u'"' + path + u'"' : path;
}

QString ReadSymlinkTarget(const QString& path) {
  const ReachablePath way(path);
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink(way.c_str(), buffer.data(), buffer.size());
    if (n < 0) return QString();
    if (size_t(n) < buffer.size()) return PathFromNative(buffer.data(), size_t(n));
    if (buffer.size() >= (1u << 20)) return QString();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

QString GetFileOwner(const QString& path) {
  if (path.isEmpty()) return QString();
  struct stat st{};
  if (::stat(ReachablePath(path).c_str(), &st) != 0) return QString();
  return UserNameOrNumber(st.st_uid);
}

qint64 CheckFileAccess(const QString& path, quint32 desired) {
  if (path.isEmpty()) return -1;
  const ReachablePath way(path);
  struct stat st{};
  if (::stat(way.c_str(), &st) != 0) return -1;

  auto allowed = [&](int mode) { return ::faccessat(AT_FDCWD, way.c_str(), mode, AT_EACCESS) == 0; };
  const bool read = allowed(R_OK), write = allowed(W_OK), execute = allowed(X_OK);
  quint32 granted = 0;
  if (read) granted |= FileAccessRead;
  if (write) granted |= FileAccessWrite;
  if (execute) granted |= FileAccessExecute;
  const uid_t user = ::geteuid();
  if (read && write && execute && (user == 0 || user == st.st_uid)) granted |= FileAccessAll;

  quint32 wanted = desired & ~(MaximumAllowed | GenericRead | GenericWrite | GenericExecute | GenericAll);
  if (desired & GenericRead) wanted |= FileAccessRead;
  if (desired & GenericWrite) wanted |= FileAccessWrite;
  if (desired & GenericExecute) wanted |= FileAccessExecute;
  if (desired & GenericAll) wanted |= FileAccessAll;
  // Rights asked for by name must all be granted, else the check grants nothing.
  if (wanted & ~granted) return 0;
  return (desired & MaximumAllowed) ? granted : wanted;
}

bool CopiedFileTimes(const struct statx& sx, bool keepDates, bool modifiedFromCreated, struct timespec times[2]) {
  if (!keepDates && !modifiedFromCreated) return false;
  auto toTimespec = [](const struct statx_timestamp& t) {
    struct timespec ts{};
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return ts;
  };
  // The creation time cannot be set here; it only serves as a source, and where the file
  // system keeps no birth time the modification time stands in for it.
  const struct timespec created = toTimespec((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime);
  if (keepDates) {
    times[0] = toTimespec(sx.stx_atime);
  } else {
    times[0] = {};
    times[0].tv_nsec = UTIME_OMIT;
  }
  times[1] = modifiedFromCreated ? created : toTimespec(sx.stx_mtime);
  return true;
}

int CopyFileTimes(const QString& source, const QString& target, bool keepDates, bool modifiedFromCreated) {
  if (source.isEmpty() || target.isEmpty()) return 0;
  struct statx sx{};
  if (::statx(AT_FDCWD, NativePath(source).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return 0;
  const std::string targetNative = NativePath(target);
  struct stat st{};
  if (::stat(targetNative.c_str(), &st) != 0) return 0;
  struct timespec times[2]{};
  if (!CopiedFileTimes(sx, keepDates, modifiedFromCreated, times)) return 0;
  return ::utimensat(AT_FDCWD, targetNative.c_str(), times, 0) == 0 ? 1 : 0;
}

int CopyFileTimesAt(int sourceFd, int targetFd, bool keepDates, bool modifiedFromCreated) {
  struct statx sx{};
  struct timespec times[2]{};
  if (sourceFd < 0 || targetFd < 0 ||
      ::statx(sourceFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
      !CopiedFileTimes(sx, keepDates, modifiedFromCreated, times))
    return 0;
  if (::futimens(targetFd, times) == 0) return 1;
  // A folder opened only as a place (O_PATH) takes its times through its descriptor's name.
  const std::string self = "/proc/self/fd/" + std::to_string(targetFd);
  return errno == EBADF && ::utimensat(AT_FDCWD, self.c_str(), times, 0) == 0 ? 1 : 0;
}

int CopyProgressRoutine(qint64 totalBytes, qint64 bytesCopied) {
  // A copy already cancelled is not asked about again while the loop winds down.
  const auto terminationRequested = [] { return TerminationRequestedHook && TerminationRequestedHook(); };
  // The bar first: the stop question is asked on what has been copied.
  if (totalBytes > 0) {
    // A file that grows while it is copied must not push the bar past its end.
    const qint64 done = std::clamp<qint64>(bytesCopied, 0, totalBytes);
    const int percent = int(static_cast<unsigned __int128>(done) * 100 / static_cast<unsigned __int128>(totalBytes));
    if (SetProgressBarHook) SetProgressBarHook(CopyProgressGadget, percent);
  }
  if (CopyCancelFlag == 0 && EscapePressedHook && EscapePressedHook() && !terminationRequested()) {
    if (CopyStopQuestionHook && CopyStopQuestionHook()) CopyCancelFlag = 1;
  }
  // A request to end the program cancels the copy as Escape and Yes do, without the question.
  if (terminationRequested()) CopyCancelFlag = 1;
  if (HandleWindowEventHook) HandleWindowEventHook();
  return CopyCancelFlag ? CopyCancel : CopyContinue;
}

QString ResolvedPath(const QString& path) {
  std::string rest = NativePath(path);
  while (rest.size() > 1 && rest.ends_with('/')) rest.pop_back();
  std::string missing;
  while (!rest.empty()) {
    if (char* real = ::realpath(rest.c_str(), nullptr)) {
      std::string resolved(real);
      std::free(real);
      if (!missing.empty()) resolved += (resolved == "/" ? "" : "/") + missing;
      return PathFromNative(resolved);
    }
    const size_t slash = rest.rfind('/');
    if (slash == std::string::npos) break;
    const std::string part = rest.substr(slash + 1);
    missing = missing.empty() ? part : part + "/" + missing;
    rest = slash == 0 ? std::string("/") : rest.substr(0, slash);
  }
  return path;
}

QString ResolveShortcut(const QString& path) {
  if (path.isEmpty()) return QString();
  const ReachablePath way(path);
  struct stat st{};
  if (::lstat(way.c_str(), &st) != 0) return QString();

  if (S_ISLNK(st.st_mode)) {
    QString target = ReadSymlinkTarget(path);
    if (target.isEmpty()) return QString();
    if (!target.startsWith(u'/')) target = QDir::cleanPath(ParentFolder(path) + target);
    // A link whose target is gone is broken, as an unresolvable shell link is.
    struct stat targetStat{};
    if (::stat(way.c_str(), &targetStat) != 0) return QString();
    return QuoteWhenBlank(target);
  }

  // Shell links are a few kilobytes; the limit keeps a huge file named ".lnk" from being read
  // whole. Every structure of a real link lies far inside it.
  std::string data;
  if (!ReadRegularFile(path, 4u << 20, &data, nullptr, true)) return QString();
  QString target, arguments;
  if (!ParseShellLink(data, &target, &arguments)) return QString();
  const QString quoted = QuoteWhenBlank(target);
  return arguments.isEmpty() ? quoted : quoted + u' ' + arguments;
}

QString ReadUrlShortcut(const QString& path) {
  if (path.isEmpty()) return QString();
  // Internet shortcuts are a few lines; the address line is read from the first megabyte.
  std::string data;
  if (!ReadRegularFile(path, 1u << 20, &data)) return QString();
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find_first_of("\r\n", start);
    if (end == std::string::npos) end = data.size();
    if (end - start >= 4) {
      char key[4];
      for (int i = 0; i < 4; ++i) {
        const char c = data[start + size_t(i)];
        key[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
      }
      if (std::memcmp(key, "URL=", 4) == 0) return DecodeWindows1252(data.data() + start + 4, end - start - 4);
    }
    // CR LF is one line end; a lone CR or LF is one too.
    start = end;
    if (start < data.size() && data[start] == '\r') {
      ++start;
      if (start < data.size() && data[start] == '\n') ++start;
    } else if (start < data.size()) {
      ++start;
    }
  }
  return QString();
}
