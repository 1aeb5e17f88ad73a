#include "engine/media_info.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string>

#include "common/file_read.h"
#include "common/paths.h"
#include "engine/media_describers.h"

namespace {

using NewFn = void* (*)();
using DeleteFn = void (*)(void*);
using OpenFn = size_t (*)(void*, const wchar_t*);
using CloseFn = void (*)(void*);
using OptionFn = const wchar_t* (*)(void*, const wchar_t*, const wchar_t*);
using GetFn = const wchar_t* (*)(void*, int, size_t, const wchar_t*, int, int);

// The library, its entry points, the handle and the file the handle describes.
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
  // The file the values are read from: its path and what identified it then. When `described`
  // is set, its values come from a describer's description, else from the handle.
  QString path;
  bool opened = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified{};
  bool described = false;
  MediaDescription description;
} api;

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

// Lets the handle parse the regular file open as `fd` (named `path`).
bool ParseOnHandle(const QString& path, int fd) {
  const std::string native = NativePath(path);
  // A name the locale can carry goes as it is; any other as our open descriptor, which names
  // the same file (only then: the library opens the name again and again while it parses, and
  // that costs more through /proc).
  const std::string name = IsValidUtf8Name(native) ? native : "/proc/self/fd/" + std::to_string(fd);
  const std::wstring wide = QString::fromUtf8(name.data(), qsizetype(name.size())).toStdWString();
  api.Close(api.handle);
  return api.Open(api.handle, wide.c_str()) != 0;
}

// The values of a described file are asked for a parameter the description lacks: the handle
// parses the file after all (when it is still the file that was described).
void ParseDescribedFile() {
  api.described = false;
  api.description = MediaDescription();
  struct stat st{};
  const int fd = OpenRegularFile(api.path, &st);
  const bool same = fd >= 0 && st.st_dev == api.device && st.st_ino == api.inode && st.st_size == api.size &&
                    st.st_mtim.tv_sec == api.modified.tv_sec && st.st_mtim.tv_nsec == api.modified.tv_nsec;
  api.opened = same && ParseOnHandle(api.path, fd);
  if (fd >= 0) ::close(fd);
  if (!api.opened) api.path.clear();
}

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
  api.handle = api.New();
  if (!api.handle) return false;
  // A file named like part of a numbered series is read alone, not as the whole series.
  api.Option(api.handle, L"File_TestContinuousFileNames", L"0");
  api.ready = true;
  return true;
}

void UnloadMediaInfo() {
  StopMediaDescribers();
  if (api.handle && api.Delete) api.Delete(api.handle);
  if (api.library) ::dlclose(api.library);
  api = MediaInfoApi();
}

bool MediaInfoReady() { return api.ready; }

bool MediaInfoOpenFile(const QString& path) {
  if (!api.ready) return false;
  struct stat st{};
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) {
    api.opened = api.described = false;
    api.description = MediaDescription();
    api.path.clear();
    return false;
  }
  if (api.opened && api.path == path && api.device == st.st_dev && api.inode == st.st_ino && api.size == st.st_size &&
      api.modified.tv_sec == st.st_mtim.tv_sec && api.modified.tv_nsec == st.st_mtim.tv_nsec) {
    ::close(fd);
    return true;
  }
  api.device = st.st_dev;
  api.inode = st.st_ino;
  api.size = st.st_size;
  api.modified = st.st_mtim;
  // A file handed to the describers ahead: its description, when it is of the file as it is now.
  MediaDescription d;
  if (TakeMediaDescription(path, &d) && d.device == st.st_dev && d.inode == st.st_ino && d.size == st.st_size &&
      d.modified.tv_sec == st.st_mtim.tv_sec && d.modified.tv_nsec == st.st_mtim.tv_nsec) {
    ::close(fd);
    api.described = true;
    api.description = std::move(d);
    api.opened = api.description.opened;
    api.path = api.opened ? path : QString();
    return api.opened;
  }
  api.described = false;
  api.description = MediaDescription();
  api.opened = ParseOnHandle(path, fd);
  ::close(fd);
  api.path = api.opened ? path : QString();
  return api.opened;
}

QString MediaInfoGet(int streamKind, int streamNumber, const QString& parameter, int infoKind) {
  if (!api.ready || !api.opened || streamNumber < 0) return QString();
  if (api.described) {
    if (infoKind == 1 && MediaDescriptionAnswers(streamKind, parameter))
      return api.description.values.value(QString::number(streamKind) + u' ' + QString::number(streamNumber) + u' ' +
                                          parameter);
    ParseDescribedFile();
    if (!api.opened) return QString();
  }
  const std::wstring wide = parameter.toStdWString();
  const wchar_t* value = api.Get(api.handle, streamKind, size_t(streamNumber), wide.c_str(), infoKind, 0);
  // wchar_t is 32 bits here; the text is copied before the library reuses its buffer.
  return value ? QString::fromWCharArray(value) : QString();
}

void MediaInfoReadAhead(const QStringList& paths) {
  if (api.ready) MediaDescribersReadAhead(paths);
}

QString MediaInfoDetail(const QString& path, int streamKind, int streamNumber, const QString& parameter) {
  if (!MediaInfoOpenFile(path)) return QString();
  return MediaInfoGet(streamKind, streamNumber, parameter);
}
