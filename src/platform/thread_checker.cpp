// Built into the ThreadSanitizer build's programs only (CMakeLists.txt).
//
// The checker reads its suppressions, each named with its reason, from the file the build names;
// TSAN_OPTIONS may name another file.
extern "C" const char* __tsan_default_options() { return "suppressions=" TABULON_THREAD_SUPPRESSIONS; }

// The toolkit starts a program with clone(CLONE_VM | CLONE_VFORK): until its exec the child runs
// in our memory, on the thread state of the thread that started it. The checker keeps its books
// there and wraps the C library's calls the child makes (closing descriptors, resetting signal
// handlers), so one start spoiled the books of that thread: from then on the checker lost what
// its locks had ordered and reported every access to data they guard as a race. Here such a start
// makes a copy by fork instead, which the checker knows how to follow; the copy needs nothing of
// the shared memory (the toolkit's child reports through a pipe). Every other clone goes on to
// the C library's.
#include <dlfcn.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list more;
  va_start(more, arg);
  pid_t* parentTid = va_arg(more, pid_t*);
  void* tls = va_arg(more, void*);
  pid_t* childTid = va_arg(more, pid_t*);
  va_end(more);
  constexpr int Shared = CLONE_VM | CLONE_VFORK;
  if ((flags & Shared) == Shared && (flags & ~(Shared | CLONE_PIDFD | 0xff)) == 0 && (flags & 0xff) == SIGCHLD) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn(arg));
    if (pid < 0 || !(flags & CLONE_PIDFD)) return pid;
    // The descriptor CLONE_PIDFD would have given: the child is not reaped before the caller has it.
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
      *reinterpret_cast<int*>(parentTid) = int(fd);
      return pid;
    }
    const int error = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = error;
    return -1;
  }
  using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
  static const auto next = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
  return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
