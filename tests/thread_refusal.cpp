// Loaded into a run of the program (LD_PRELOAD) to stand for a system that has no thread to give,
// as under a low limit of address space or of processes: once the starts that
// TABULON_TEST_THREAD_STARTS lets through are used, every thread start fails with EAGAIN, and
// each refusal adds a byte to the file TABULON_TEST_THREAD_REFUSALS names.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {
long Allowed() {
  const char* n = std::getenv("TABULON_TEST_THREAD_STARTS");
  return n ? std::atol(n) : 0;
}

void NoteRefusal() {
  const char* file = std::getenv("TABULON_TEST_THREAD_REFUSALS");
  if (!file) return;
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::write(fd, "x", 1) != 1) {
  }
  ::close(fd);
}
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static std::atomic<long> left{Allowed()};
  if (left.fetch_sub(1) <= 0) {
    NoteRefusal();
    return EAGAIN;
  }
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attr, start, arg);
}
