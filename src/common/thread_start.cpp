#include "common/thread_start.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

// What the run keeps for itself under a limit of address space: its listing, the list database's
// pages and the output's buffers come from there, so no thread may take it.
constexpr unsigned long long KeptForTheRun = 32ull << 20;

// The limit of address space in bytes; 0 when there is none.
unsigned long long AddressLimit() {
  struct rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

// The address space the process holds now, in bytes; 0 when it cannot be read.
unsigned long long AddressSpaceHeld() {
  std::FILE* statm = std::fopen("/proc/self/statm", "re");
  if (!statm) return 0;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  return read ? pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)) : 0;
}

// The stack a new thread gets (and a guard page or so beside it).
unsigned long long ThreadStack() {
  pthread_attr_t attr;
  size_t size = 8u << 20;
  if (::pthread_getattr_default_np(&attr) == 0) {
    ::pthread_attr_getstacksize(&attr, &size);
    ::pthread_attr_destroy(&attr);
  }
  return size + (64u << 10);
}

}  // namespace

bool RoomForAnotherThread() {
  const unsigned long long limit = AddressLimit();
  if (limit == 0) return true;
  const unsigned long long held = AddressSpaceHeld();
  return held != 0 && held < limit && limit - held >= ThreadStack() + KeptForTheRun;
}
