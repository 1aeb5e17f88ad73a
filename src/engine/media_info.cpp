#include "engine/media_info.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/file_read.h"
#include "common/paths.h"

namespace {

using NewFn = void* (*)();
using DeleteFn = void (*)(void*);
using OpenFn = size_t (*)(void*, const wchar_t*);
using CloseFn = void (*)(void*);
using OptionFn = const wchar_t* (*)(void*, const wchar_t*, const wchar_t*);
using GetFn = const wchar_t* (*)(void*, int, size_t, const wchar_t*, int, int);

// What identified a file when it was parsed.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified{};
  static FileIdentity Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

// The library, its entry points, the main handle and the file the main handle describes.
struct MediaInfoApi {
  void* library = nullptr;
  NewFn New = nullptr;
  DeleteFn Delete = nullptr;
  OpenFn Open = nullptr;
  CloseFn Close = nullptr;
  OptionFn Option = nullptr;
  GetFn Get = nullptr;
  void* handle = nullptr;
  bool ready = false;
  QString path;
  bool opened = false;
  FileIdentity identity;
} api;

// ---- Read-ahead ----

enum class SlotState { Idle, Parsing, Ready, InUse };

struct ReadAheadSlot {
  void* handle = nullptr;
  SlotState state = SlotState::Idle;
  QString path;
  quint64 sequence = 0;  // the file's place in the read-ahead lists
  bool opened = false;
  FileIdentity identity;
};

struct QueuedFile {
  QString path;
  quint64 sequence;
};

struct ReadAhead {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<QueuedFile> queue;
  std::vector<ReadAheadSlot> handles;
  std::vector<std::thread> workers;
  bool stopping = false;
  quint64 nextSequence = 0;
} ahead;

// The read-ahead handle the values are read from (-1: the main handle). GUI thread only.
int currentSlot = -1;

// Worker threads: as many as the exiftool driver's tools; two handles each, so that one can be
// parsed while the other waits to be read.
constexpr unsigned MaxWorkers = 4;
constexpr unsigned SlotsPerWorker = 2;

// The library turns wide names into bytes by the C library's character type; those bytes must be
// the file's UTF-8 name, whatever locale the program was started in.
void EnsureUtf8CharacterType() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

template <typename T>
bool Look(T& fn, const char* name) {
  fn = reinterpret_cast<T>(::dlsym(api.library, name));
  return fn != nullptr;
}

bool IsValidUtf8Name(const std::string& bytes) {
  const QString back = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  return back.toUtf8() == QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void* NewHandle() {
  void* h = api.New();
  // A file named like part of a numbered series is read alone, not as the whole series.
  if (h) api.Option(h, L"File_TestContinuousFileNames", L"0");
  return h;
}

// Lets `handle` describe the regular file open as `fd` (named `path`). True when the library read it.
bool ParseOn(void* handle, const QString& path, int fd) {
  const std::string native = NativePath(path);
  // A name the locale can carry goes as it is; any other as our open descriptor, which names
  // the same file (only then: the library opens the name again and again while it parses, and
  // that costs more through /proc).
  const std::string name = IsValidUtf8Name(native) ? native : "/proc/self/fd/" + std::to_string(fd);
  const std::wstring wide = QString::fromUtf8(name.data(), qsizetype(name.size())).toStdWString();
  api.Close(handle);
  return api.Open(handle, wide.c_str()) != 0;
}

void Worker() {
  std::unique_lock<std::mutex> guard(ahead.lock);
  for (;;) {
    ReadAheadSlot* slot = nullptr;
    ahead.changed.wait(guard, [&] {
      if (ahead.stopping) return true;
      if (ahead.queue.empty()) return false;
      for (ReadAheadSlot& s : ahead.handles)
        if (s.state == SlotState::Idle) {
          slot = &s;
          return true;
        }
      return false;
    });
    if (ahead.stopping) return;
    const QueuedFile file = ahead.queue.front();
    ahead.queue.pop_front();
    slot->state = SlotState::Parsing;
    slot->path = file.path;
    slot->sequence = file.sequence;
    void* handle = slot->handle;
    guard.unlock();

    struct stat st{};
    bool opened = false;
    const int fd = OpenRegularFile(file.path, &st);
    if (fd >= 0) {
      opened = ParseOn(handle, file.path, fd);
      ::close(fd);
    }

    guard.lock();
    slot->opened = opened && fd >= 0;
    slot->identity = FileIdentity::Of(st);
    slot->state = SlotState::Ready;
    ahead.changed.notify_all();
  }
}

void StartReadAhead() {
  const unsigned workers = std::min(MaxWorkers, std::max(1u, std::thread::hardware_concurrency()));
  ahead.handles.resize(workers * SlotsPerWorker);
  for (ReadAheadSlot& s : ahead.handles) s.handle = NewHandle();
  ahead.stopping = false;
  for (unsigned i = 0; i < workers; ++i) ahead.workers.emplace_back(Worker);
}

void StopReadAhead() {
  {
    std::lock_guard<std::mutex> guard(ahead.lock);
    ahead.stopping = true;
    ahead.queue.clear();
  }
  ahead.changed.notify_all();
  for (std::thread& t : ahead.workers) t.join();
  for (ReadAheadSlot& s : ahead.handles)
    if (s.handle && api.Delete) api.Delete(s.handle);
  ahead.workers.clear();
  ahead.handles.clear();
  ahead.queue.clear();
  ahead.stopping = false;
  currentSlot = -1;
}

// The GUI thread is done with the read-ahead handle it read from.
void LeaveCurrentSlot() {
  if (currentSlot < 0) return;
  {
    std::lock_guard<std::mutex> guard(ahead.lock);
    ahead.handles[size_t(currentSlot)].state = SlotState::Idle;
  }
  ahead.changed.notify_all();
  currentSlot = -1;
}

// Files of the read-ahead before `sequence` were passed over: their descriptions are dropped and
// those not yet started are taken off the queue. The lock is held.
void DropBefore(quint64 sequence) {
  while (!ahead.queue.empty() && ahead.queue.front().sequence < sequence) ahead.queue.pop_front();
  for (ReadAheadSlot& s : ahead.handles)
    if (s.state == SlotState::Ready && s.sequence < sequence) s.state = SlotState::Idle;
}

// The read-ahead description of `path` when there is one for the file as it is now (`identity`);
// waits while a worker parses it. -1 when the main handle must parse the file.
int TakeReadAhead(const QString& path, const FileIdentity& identity) {
  if (ahead.handles.empty()) return -1;
  std::unique_lock<std::mutex> guard(ahead.lock);
  int found = -1;
  for (size_t i = 0; i < ahead.handles.size(); ++i) {
    const ReadAheadSlot& s = ahead.handles[i];
    if ((s.state == SlotState::Parsing || s.state == SlotState::Ready) && s.path == path) found = int(i);
  }
  if (found < 0) {
    // Not started: the file is parsed here, and the files queued before it were passed over.
    for (const QueuedFile& q : ahead.queue)
      if (q.path == path) {
        const quint64 sequence = q.sequence;
        DropBefore(sequence + 1);
        break;
      }
    guard.unlock();
    ahead.changed.notify_all();
    return -1;
  }
  ReadAheadSlot& slot = ahead.handles[size_t(found)];
  ahead.changed.wait(guard, [&] { return slot.state == SlotState::Ready; });
  DropBefore(slot.sequence);
  const bool usable = slot.opened && slot.identity == identity;
  slot.state = usable ? SlotState::InUse : SlotState::Idle;
  guard.unlock();
  ahead.changed.notify_all();
  return usable ? found : -1;
}

void* CurrentHandle() { return currentSlot >= 0 ? ahead.handles[size_t(currentSlot)].handle : api.handle; }

bool CurrentOpened() { return currentSlot >= 0 || api.opened; }

}  // namespace

bool LoadMediaInfo() {
  if (api.ready) return true;
  EnsureUtf8CharacterType();
  api.library = ::dlopen("libmediainfo.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!api.library) return false;
  if (!Look(api.New, "MediaInfo_New") || !Look(api.Delete, "MediaInfo_Delete") || !Look(api.Open, "MediaInfo_Open") ||
      !Look(api.Close, "MediaInfo_Close") || !Look(api.Option, "MediaInfo_Option") || !Look(api.Get, "MediaInfo_Get")) {
    ::dlclose(api.library);
    api = MediaInfoApi();
    return false;
  }
  api.handle = NewHandle();
  if (!api.handle) return false;
  api.ready = true;
  return true;
}

void UnloadMediaInfo() {
  StopReadAhead();
  if (api.handle && api.Delete) api.Delete(api.handle);
  if (api.library) ::dlclose(api.library);
  api = MediaInfoApi();
}

bool MediaInfoReady() { return api.ready; }

void MediaInfoReadAhead(const QStringList& paths) {
  if (!api.ready) return;
  if (ahead.workers.empty()) {
    if (paths.isEmpty()) return;
    StartReadAhead();
  }
  {
    std::lock_guard<std::mutex> guard(ahead.lock);
    ahead.queue.clear();
    for (ReadAheadSlot& s : ahead.handles)
      if (s.state == SlotState::Ready) s.state = SlotState::Idle;
    for (const QString& p : paths) ahead.queue.push_back({p, ++ahead.nextSequence});
  }
  ahead.changed.notify_all();
}

bool MediaInfoOpenFile(const QString& path) {
  if (!api.ready) return false;
  struct stat st{};
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) {
    LeaveCurrentSlot();
    api.opened = false;
    api.path.clear();
    return false;
  }
  const FileIdentity identity = FileIdentity::Of(st);
  // The file the values are read from already.
  if (currentSlot >= 0) {
    const ReadAheadSlot& s = ahead.handles[size_t(currentSlot)];
    if (s.path == path && s.identity == identity) {
      ::close(fd);
      return true;
    }
  } else if (api.opened && api.path == path && api.identity == identity) {
    ::close(fd);
    return true;
  }
  LeaveCurrentSlot();
  const int slot = TakeReadAhead(path, identity);
  if (slot >= 0) {
    ::close(fd);
    currentSlot = slot;
    return true;
  }
  api.opened = ParseOn(api.handle, path, fd);
  ::close(fd);
  api.path = api.opened ? path : QString();
  api.identity = identity;
  return api.opened;
}

QString MediaInfoGet(int streamKind, int streamNumber, const QString& parameter, int infoKind) {
  if (!api.ready || !CurrentOpened() || streamNumber < 0) return QString();
  const std::wstring wide = parameter.toStdWString();
  const wchar_t* value = api.Get(CurrentHandle(), streamKind, size_t(streamNumber), wide.c_str(), infoKind, 0);
  // wchar_t is 32 bits here; the text is copied before the library reuses its buffer.
  return value ? QString::fromWCharArray(value) : QString();
}

QString MediaInfoDetail(const QString& path, int streamKind, int streamNumber, const QString& parameter) {
  if (!MediaInfoOpenFile(path)) return QString();
  return MediaInfoGet(streamKind, streamNumber, parameter);
}
