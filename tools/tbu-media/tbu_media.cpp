// tbu-media: describes media files with the MediaInfo library for the listing, which never
// parses a media file itself: a damaged file can hold the library for good, and only a child can
// be ended then.
//
// Usage: tbu-media KIND:PARAMETER... (stream kind 0 general, 1 video, 2 audio, 3 text, 4 other,
// 5 image, 6 menu; the parameter as the library names it, "2:SamplingRate/String"): the
// parameters of a plain description.
//
// Steps: load "libmediainfo.so.0", make one handle (a file named like part of a numbered series
// is read alone), write "READY"; then for every request on stdin open the path, refuse anything
// but a regular file, let the handle parse it and write its description; end at the end of stdin.
// A request is a path's bytes on a line of its own, "\" and line ends written as "\\" and "\n"
// (a plain description), optionally preceded by lines "?KIND:PARAMETER": the description then
// holds those parameters instead. The handle keeps the file last parsed: a request for the same
// path, unchanged, is answered without a new parse.
//
// A description: "F dev ino size sec nsec opened" (the file as it was parsed; opened 0 when the
// library could not read it), then "V kind stream parameter<TAB>value" for every asked parameter
// of every stream of its kind whose value is not empty, then "E". Tabs, line ends and backslashes
// are written as \t, \n, \r and \\, so "E" alone on a line ends a description. Texts are
// UTF-8. A path that is not a regular file gives "F - - - - - 0" and "E"; a request line "?" that
// is no parameter gives "F - - - - - 0" and "E" for its path. Exit codes: 0 at the end of input,
// 2 for a bad argument, 3 when the library cannot be loaded.
//
// Invariants: nothing is ever written to a file; one file is open at a time; the program runs
// on one thread (the library's many locks then cost next to nothing); every answer is complete
// before the next request is read, so the parent's time limit per answer bounds every parse.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace {

using NewFn = void* (*)();
using OpenFn = size_t (*)(void*, const wchar_t*);
using CloseFn = void (*)(void*);
using OptionFn = const wchar_t* (*)(void*, const wchar_t*, const wchar_t*);
using CountFn = size_t (*)(void*, int, size_t);
using GetFn = const wchar_t* (*)(void*, int, size_t, const wchar_t*, int, int);

constexpr int StreamKinds = 7;  // general, video, audio, text, other, image, menu
constexpr int InfoText = 1, SearchByName = 0;

// Appends the UTF-8 bytes of a wide text, escaping what would break a line.
void AppendEscaped(std::string& out, const wchar_t* text) {
  for (const wchar_t* p = text; *p; ++p) {
    const auto c = static_cast<unsigned long>(*p);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      if (c >= 0xD800 && c < 0xE000) {
        out += "\xEF\xBF\xBD";  // a lone surrogate is no character
        continue;
      }
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
}

// The wide name the library opens: the path when its bytes are UTF-8, else the open descriptor,
// which names the same file.
std::wstring LibraryName(const std::string& path, int fd) {
  std::string name = path;
  std::mbstate_t state{};
  const char* src = name.c_str();
  const size_t n = std::mbsrtowcs(nullptr, &src, 0, &state);
  if (n == static_cast<size_t>(-1)) name = "/proc/self/fd/" + std::to_string(fd);
  std::wstring wide(name.size() + 1, L'\0');
  state = std::mbstate_t{};
  src = name.c_str();
  const size_t used = std::mbsrtowcs(wide.data(), &src, wide.size(), &state);
  wide.resize(used == static_cast<size_t>(-1) ? 0 : used);
  return wide;
}

// The parameters of one description, by stream kind: the wide name and the name as written.
using Parameters = std::vector<std::pair<std::wstring, std::string>>[StreamKinds];

// Adds "KIND:PARAMETER" to `into`; false when it is none (an unknown kind, a name that is not
// plain ASCII or holds a tab or line end).
bool AddParameter(const std::string& a, Parameters& into) {
  if (a.size() < 3 || a[0] < '0' || a[0] >= char('0' + StreamKinds) || a[1] != ':') return false;
  std::wstring wide;
  for (size_t k = 2; k < a.size(); ++k) {
    const auto c = static_cast<unsigned char>(a[k]);
    if (c >= 0x80 || c < 0x20) return false;
    wide += wchar_t(c);
  }
  into[a[0] - '0'].emplace_back(wide, a.substr(2));
  return true;
}

// The file the handle holds: its path and what identified it when it was parsed.
struct Held {
  bool valid = false;
  std::string path;
  struct stat st{};
  bool opened = false;
  bool Same(const std::string& p, const struct stat& now) const {
    return valid && path == p && st.st_dev == now.st_dev && st.st_ino == now.st_ino && st.st_size == now.st_size &&
           st.st_mtim.tv_sec == now.st_mtim.tv_sec && st.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "en_US.UTF-8");
  // Lazy binding: a child's start is mostly the loading of the library and what it needs, and
  // most of their functions are never called here.
  void* library = ::dlopen("libmediainfo.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (!library) return 3;
  const auto New = reinterpret_cast<NewFn>(::dlsym(library, "MediaInfo_New"));
  const auto Open = reinterpret_cast<OpenFn>(::dlsym(library, "MediaInfo_Open"));
  const auto Close = reinterpret_cast<CloseFn>(::dlsym(library, "MediaInfo_Close"));
  const auto Option = reinterpret_cast<OptionFn>(::dlsym(library, "MediaInfo_Option"));
  const auto Count = reinterpret_cast<CountFn>(::dlsym(library, "MediaInfo_Count_Get"));
  const auto Get = reinterpret_cast<GetFn>(::dlsym(library, "MediaInfo_Get"));
  if (!New || !Open || !Close || !Option || !Count || !Get) return 3;
  void* handle = New();
  if (!handle) return 3;
  Option(handle, L"File_TestContinuousFileNames", L"0");
  Parameters plain;
  for (int i = 1; i < argc; ++i)
    if (!AddParameter(argv[i], plain)) return 2;
  std::fputs("READY\n", stdout);
  std::fflush(stdout);

  Held held;
  Parameters extra;
  bool extraGiven = false, extraBad = false;
  std::string line, out;
  for (int c; (c = std::getchar()) != EOF;) {
    if (c != '\n') {
      line += char(c);
      continue;
    }
    if (!line.empty() && line[0] == '?') {
      if (!AddParameter(line.substr(1), extra)) extraBad = true;
      extraGiven = true;
      line.clear();
      continue;
    }
    // The path's line: "\\" stands for "\" and "\n" for a line end.
    std::string path;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        ++i;
        path += line[i] == 'n' ? '\n' : line[i];
      } else {
        path += line[i];
      }
    }
    out.clear();
    struct stat st{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (extraBad || fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      out = "F - - - - - 0\n";
    } else {
      if (!held.Same(path, st)) {
        Close(handle);
        held.valid = false;
        held.opened = Open(handle, LibraryName(path, fd).c_str()) != 0;
        held.path = path;
        held.st = st;
        held.valid = true;
      }
      const bool opened = held.opened;
      out = "F " + std::to_string(st.st_dev) + ' ' + std::to_string(st.st_ino) + ' ' + std::to_string(st.st_size) +
            ' ' + std::to_string(st.st_mtim.tv_sec) + ' ' + std::to_string(st.st_mtim.tv_nsec) + ' ' +
            (opened ? "1" : "0") + '\n';
      const Parameters& asked = extraGiven ? extra : plain;
      for (int kind = 0; opened && kind < StreamKinds; ++kind) {
        if (asked[kind].empty()) continue;
        const size_t streams = Count(handle, kind, static_cast<size_t>(-1));
        for (size_t s = 0; s < streams; ++s) {
          for (const auto& [wide, name] : asked[kind]) {
            const wchar_t* value = Get(handle, kind, s, wide.c_str(), InfoText, SearchByName);
            if (!value || !*value) continue;
            out += "V " + std::to_string(kind) + ' ' + std::to_string(s) + ' ' + name + '\t';
            AppendEscaped(out, value);
            out += '\n';
          }
        }
      }
    }
    if (fd >= 0) ::close(fd);
    out += "E\n";
    line.clear();
    for (auto& kind : extra) kind.clear();
    extraGiven = extraBad = false;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) return 0;
  }
  // Every answer is out: the library's tables need no tearing down (that costs more than an
  // answer, and the parent waits for the end).
  ::_exit(0);
}
