#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include "platform/gui/events.h"

namespace {
volatile sig_atomic_t requested = 0;
int wakeFds[2] = {-1, -1};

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

bool TerminationRequested() { return requested != 0; }
