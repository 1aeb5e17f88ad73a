#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include "platform/gui/events.h"

namespace {
volatile sig_atomic_t requested = 0;
int wakeFds[2] = {-1, -1};

// The files to remove, as the handler needs them: fixed buffers, filled before the handler is
// installed, read only by it.
constexpr int MostDoomedFiles = 4;
char doomedFiles[MostDoomedFiles][4096];
volatile sig_atomic_t doomedCount = 0;
bool cleanupInstalled = false;

void OnEndingSignal(int sig) {
  const int saved = errno;
  for (int i = 0; i < doomedCount; ++i) ::unlink(doomedFiles[i]);
  // The signal's own end, so that the caller sees which signal it was.
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  errno = saved;
}

void OnTerminationSignal(int) {
  requested = 1;
  // Wakes the event loop; a full pipe already holds a wake-up.
  const char byte = 1;
  ssize_t ignored = ::write(wakeFds[1], &byte, 1);
  (void)ignored;
}
}  // namespace

void ConnectTerminationToWindow(int window) {
  if (wakeFds[0] >= 0) return;
  // Without a way to wake the loop the signals keep their usual effect.
  if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakeFds[0] = wakeFds[1] = -1;
    return;
  }
  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [window] {
    char buffer[64];
    while (::read(wakeFds[0], buffer, sizeof buffer) > 0) {
    }
    // A question on the screen would hold the end: it is answered as by its cancel or Escape.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    // The close request for the main loop; a long loop, which drops events, asks
    // TerminationRequested at its next look and stops.
    PostWindowEvent(EventKindCloseWindow, window);
  });
  struct sigaction sa{};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

void RemoveAtTermination(const std::string& path) {
  if (path.empty() || path.size() >= sizeof doomedFiles[0]) return;
  for (int i = 0; i < doomedCount; ++i)
    if (path == doomedFiles[i]) return;
  if (doomedCount >= MostDoomedFiles) return;
  std::memcpy(doomedFiles[doomedCount], path.c_str(), path.size() + 1);
  doomedCount = doomedCount + 1;
  // The window's own handling, once connected, ends in the orderly shutdown, which removes the
  // files itself.
  if (cleanupInstalled || wakeFds[0] >= 0) return;
  cleanupInstalled = true;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old{};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // nohup, a background job
    struct sigaction sa{};
    sa.sa_handler = OnEndingSignal;
    sigemptyset(&sa.sa_mask);
    for (int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&sa.sa_mask, other);
    ::sigaction(sig, &sa, nullptr);
  }
}

bool TerminationRequested() { return requested != 0; }
