#pragma once
#include <sys/stat.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The bound of every settings file of ours (the preference files, the key store) as it is read:
// they are small, and the bound only keeps a wrong file from filling the memory.
constexpr size_t SettingsFileLimit = 64u << 20;

// Paths of PATH_MAX (4,096) bytes and more cannot be given to the system. A tree deeper than
// that is listed through descriptors (engine/folder_handles.h); while the listing makes the rows
// of a folder whose entries may have such paths, it lends the folder's descriptor here
// (LentFolder), and every reader then reaches an entry of it through ReachablePath: as
// "/proc/self/fd/N/NAME", a short path that the system resolves from the open folder N. A path
// in no lent folder, and every shorter path, stays as it is; the short road costs no lookup.
//
// Lent folders may be looked up from any thread. A ReachablePath that went through one keeps
// its descriptor open while it lives, so a reader on another thread never meets a number that
// was closed (or given to another folder) meanwhile.

// Whether an entry of `folder` ("/" at its end) may have a path too long to open by name.
bool EntriesMayHaveLongPaths(const QString& folder);

class LentFolder {
 public:
  // `folder`: its path, "/" at its end; `fd`: its descriptor, which `keeper` holds open.
  LentFolder(const QString& folder, int fd, std::shared_ptr<const void> keeper);
  ~LentFolder();
  LentFolder(const LentFolder&) = delete;
  LentFolder& operator=(const LentFolder&) = delete;

 private:
  unsigned long long id_;
};

class ReachablePath {
 public:
  ReachablePath() = default;
  explicit ReachablePath(const QString& path);
  // What this process gives the system: the path's own bytes, or the short way.
  const char* c_str() const { return native_.c_str(); }
  const std::string& Native() const { return native_; }
  // The same for another process of this user that did not inherit the folder's descriptor (a
  // tool started before, which reads its paths from its input): "/proc/<our pid>/fd/N/NAME".
  std::string ForOtherProcess() const;
  bool ThroughLentFolder() const { return keep_ != nullptr; }

 private:
  std::string native_;
  std::shared_ptr<const void> keep_;
};

// When an open of the readers here finds no descriptor free (EMFILE, ENFILE) on the thread that
// set `giveBack` (the listing's, while a listing runs), `giveBack` lets go of descriptors its
// owner holds and the open is tried once more; a file that still cannot be opened is noted for
// that thread, so that the listing names it rather than show it without its values as though it
// had none. Null ends it for the thread.
void SetDescriptorGiveBack(void (*giveBack)());
// The files noted on this thread since the last call, in the order met, each with its errno.
std::vector<std::pair<QString, int>> TakeFilesShortOfDescriptors();
// For a start of a program that found no descriptor, process or memory free: lets go of what this
// thread's give-back holds; on a thread without one (a worker), waits a moment, in which other
// threads' children may end and free theirs. Then the start is tried once more.
void GiveBackDescriptors();

// Reads the start of a regular file, at most `limit` bytes and never more than the size seen.
// FIFOs, sockets and devices are refused (they could block or never end). With `noFollow` a
// symbolic link is refused too. False when the file cannot be opened or is not regular; `st`,
// when given, receives the file's status.
bool ReadRegularFile(const QString& path, size_t limit, std::string* out, struct stat* st = nullptr,
                     bool noFollow = false);
// Reads a whole regular file of at most `most` bytes, as ReadRegularFile does; a larger one is
// refused (false, `st` filled) before a byte of it is read.
bool ReadWholeRegularFile(const QString& path, size_t most, std::string* out, struct stat* st = nullptr);

// The same from a file already open for reading: at most `limit` bytes from its start (never
// more than the size seen); false when it is no regular file. The caller keeps the descriptor.
bool ReadOpenFile(int fd, size_t limit, std::string* out, struct stat* st = nullptr);

// Why a file of this mode is no regular file, as a reason after its path: "Is a directory", "it
// is a FIFO (named pipe), not a file", "it is a device, not a file", ...
QString NotRegularFileReason(mode_t mode);

// Reads exactly `length` bytes of the open file `fd` at `offset`, leaving the file position as
// it is; interrupted and short reads go on. False when the system refuses the read or the file
// ends before `length` bytes. (The loop every reader of a file's parts at their offsets shares.)
bool ReadFileAt(int fd, std::int64_t offset, void* into, size_t length);

// The twin for readers that seek (page counts by directory, libraries that read on their own):
// a descriptor of the regular file `path`, opened read-only without blocking (FIFOs, sockets and
// devices refused, as above), or -1. `st`, when given, receives the file's status. The caller
// closes it.
int OpenRegularFile(const QString& path, struct stat* st = nullptr);

// A regular file handed to a child process as "/proc/self/fd/N": a descriptor of it opened here
// (as OpenRegularFile opens it: FIFOs and devices refused, long paths reached) that the child
// inherits (RunOptions::keepDescriptors). So every file reaches a tool the same way, whatever
// its path holds (bytes that are not UTF-8, 4,096 bytes and more), and the tool reads the very
// file that was found regular. The object closes the descriptor.
class ToolInputFile {
 public:
  explicit ToolInputFile(const QString& path);
  // A descriptor of its own of the regular file the caller has open as `openFile` (which the
  // caller keeps): one that was opened through its folder's descriptor.
  explicit ToolInputFile(int openFile);
  ~ToolInputFile();
  ToolInputFile(const ToolInputFile&) = delete;
  ToolInputFile& operator=(const ToolInputFile&) = delete;
  bool Valid() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // What the child is given: "/proc/self/fd/N" (empty when not valid).
  QString Argument() const;

 private:
  int fd_ = -1;
};

// Bytes of the Windows-1252 ("ANSI") code page as text; the five unassigned bytes map to the
// control characters of the same number.
QString DecodeWindows1252(const char* bytes, size_t length);
