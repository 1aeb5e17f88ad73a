#include "shell/error_report.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>

namespace {
void WriteError(const char* what) {
  // Only async-signal-safe calls: the process state is unknown here.
  const char head[] = "Tabulon: unhandled error: ";
  ssize_t ignored = ::write(STDERR_FILENO, head, sizeof head - 1);
  ignored = ::write(STDERR_FILENO, what, std::strlen(what));
  ignored = ::write(STDERR_FILENO, "\n", 1);
  (void)ignored;
}

void OnSignal(int sig) {
  const char* name = "signal";
  switch (sig) {
    case SIGSEGV: name = "invalid memory access (SIGSEGV)"; break;
    case SIGBUS: name = "bus error (SIGBUS)"; break;
    case SIGFPE: name = "arithmetic error (SIGFPE)"; break;
    case SIGILL: name = "illegal instruction (SIGILL)"; break;
    case SIGABRT: name = "abort (SIGABRT)"; break;
    default: break;
  }
  WriteError(name);
  ::_exit(1);
}

void OnTerminate() {
  WriteError("an exception was not handled");
  ::_exit(1);
}
}  // namespace

void InstallErrorHandler() {
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
  std::set_terminate(OnTerminate);
}
