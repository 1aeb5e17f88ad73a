#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>

#include "platform/gui/events.h"
#include "platform/handler_paths.h"

namespace {
volatile sig_atomic_t requested = 0;
int wakeFds[2] = {-1, -1};

// The files and folders to remove, as the handler needs them, each with its use. Threads fill
// and free places under slotsLock; the handler, which may run while another thread frees a place
// and fills it again, takes no lock.
enum SlotUse : int { SlotFree = HandlerPaths::Free, SlotFile = 1, SlotTree = 2, SlotSocket = 3, SlotRecord = 4 };
HandlerPaths doomed;
constexpr int MostGroups = 64;  // every waited-for child of a run, and our office
std::atomic<pid_t> doomedGroups[MostGroups];
std::mutex slotsLock;
bool cleanupInstalled = false;
static_assert(std::atomic<pid_t>::is_always_lock_free);

struct DirEntry64 {
  ino64_t ino;
  off64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Removes what the open folder `dir` holds, never following a link, with calls that are safe in
// a signal handler (no memory is allocated). A few passes, since removing while reading may skip
// entries.
void RemoveContentsNow(int dir, int depth) {
  alignas(8) char buffer[2048];
  for (int pass = 0; pass < 4; ++pass) {
    bool left = false;
    ::lseek(dir, 0, SEEK_SET);
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* e = reinterpret_cast<const DirEntry64*>(buffer + at);
        at += e->reclen;
        const char* name = e->name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        left = true;
        if (::unlinkat(dir, name, 0) == 0 || depth >= 16) continue;
        const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        RemoveContentsNow(sub, depth + 1);
        ::close(sub);
        ::unlinkat(dir, name, AT_REMOVEDIR);
      }
    }
    if (!left) return;
  }
}

void RemoveTreeNow(const char* path) {
  // A child ended just now may still finish a call that adds a file: a few tries, a moment apart.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
      ::unlink(path);  // a link or a file in its place goes as itself
      return;
    }
    RemoveContentsNow(dir, 0);
    ::close(dir);
    if (::rmdir(path) == 0 || errno != ENOTEMPTY) return;
    const timespec pause{0, 50 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// While a run's result is in place (HoldTermination), a signal that would end the process is
// noted here instead; ReleaseTermination acts on it.
std::atomic<bool> holding{false};
volatile sig_atomic_t heldSignal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

// Ends the registered groups and waits, at most a few seconds, until nothing of them runs any
// more: a process killed in the middle of a call finishes that call (an office still starting
// binds its pipe's socket), so what it makes is removed only after it is gone. Each round ends
// them again, since a thread that was starting a child when the end began registers its group
// only now. Our children among them are reaped; the rest go to the system's reaper. Only calls
// safe in a handler. True when all are gone.
bool EndAndReapGroups() {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    bool left = false;
    for (auto& group : doomedGroups) {
      const pid_t g = group.load();
      if (g <= 0) continue;
      ::kill(-g, SIGKILL);
      while (::waitpid(-g, nullptr, WNOHANG) > 0) {
      }
      if (::kill(-g, 0) == 0) left = true;
    }
    if (!left) return true;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= 5) return false;
    const timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// Set once a signal's end has begun; the other threads still run meanwhile.
std::atomic<bool> ending{false};
// Writes of a record under way (RecordWriteBegins); the end waits for them before it removes
// the record, or one would put it back.
std::atomic<int> recordWrites{0};
std::atomic<int> childStarts{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Waits, a second at most, until no record is being written (the thread the handler interrupted
// may be the one writing: its write never ends).
void WaitForRecordWrites() {
  for (int i = 0; i < 200 && recordWrites.load() > 0; ++i) {
    const timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// Waits, a second at most, until the children being started are registered (their threads hold
// the ending signals off meanwhile, so this is never the interrupted one's own start).
void WaitForChildStarts() {
  for (int i = 0; i < 200 && childStarts.load() > 0; ++i) {
    const timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// The end a signal gives a run: what writes into the folders ends first, then the files and
// folders go, and the signal ends the process, so that the caller sees which signal it was.
void EndBySignal(int sig) {
  // From now on the other threads start no child and write no record.
  ending.store(true);
  WaitForChildStarts();
  const bool groupsGone = EndAndReapGroups();
  WaitForRecordWrites();
  char path[HandlerPaths::PathSize];
  for (int i = 0; i < HandlerPaths::Places; ++i) {
    const int use = doomed.Read(i, path);
    if (use == SlotFile || (use == SlotRecord && groupsGone)) {
      ::unlink(path);
    } else if (use == SlotTree) {
      RemoveTreeNow(path);
    } else if (use == SlotSocket) {
      struct stat st{};
      if (::lstat(path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(path);
    }
  }
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
}

void OnEndingSignal(int sig) {
  const int saved = errno;
  if (holding.load()) {
    heldSignal = sig;
    requested = 1;  // loops stop as after Escape
  } else {
    EndBySignal(sig);
  }
  errno = saved;
}

// Catches the ending signals with OnEndingSignal (once; under slotsLock), unless the window takes
// them. A signal the process was started to ignore stays ignored.
void InstallEndingHandler() {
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

// Records `path` in a free slot (once); installs the handler on the first record.
void Doom(const std::string& path, SlotUse use) {
  std::lock_guard<std::mutex> hold(slotsLock);
  if (!doomed.Add(path, use)) return;
  // The window's own handling, once connected, ends in the orderly shutdown, which removes the
  // files itself.
  InstallEndingHandler();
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
  // Kept by the application, and let go with it.
  auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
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

void RemoveAtTermination(const std::string& path) { Doom(path, SlotFile); }

void RemoveTreeAtTermination(const std::string& folder) { Doom(folder, SlotTree); }

void RemoveSocketAtTermination(const std::string& path) { Doom(path, SlotSocket); }

void RemoveRecordAtTermination(const std::string& path) { Doom(path, SlotRecord); }

void ForgetAtTermination(const std::string& path) {
  std::lock_guard<std::mutex> hold(slotsLock);
  doomed.Remove(path);
}

void EndGroupAtTermination(pid_t group) {
  if (group <= 0) return;
  std::lock_guard<std::mutex> hold(slotsLock);
  for (auto& g : doomedGroups)
    if (g.load() == group) return;
  for (auto& g : doomedGroups)
    if (g.load() == 0) {
      g.store(group);
      return;
    }
}

void ForgetGroupAtTermination(pid_t group) {
  std::lock_guard<std::mutex> hold(slotsLock);
  for (auto& g : doomedGroups)
    if (g.load() == group) g.store(0);
}

bool TerminationRequested() { return requested != 0; }

bool TerminationUnderway() { return ending.load(); }

bool RecordWriteBegins() {
  recordWrites.fetch_add(1);
  if (!ending.load()) return true;
  recordWrites.fetch_sub(1);
  return false;
}

void RecordWriteEnds() { recordWrites.fetch_sub(1); }

void ChildStartBegins(sigset_t* saved) {
  sigset_t endingSignals;
  sigemptyset(&endingSignals);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&endingSignals, sig);
  ::pthread_sigmask(SIG_BLOCK, &endingSignals, saved);
  for (;;) {
    childStarts.fetch_add(1);
    if (!ending.load()) return;
    childStarts.fetch_sub(1);
    // The end, on another thread, ends the process within seconds.
    ::pause();
  }
}

void ChildStartEnds(const sigset_t& saved) {
  childStarts.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void HoldTermination() {
  {
    std::lock_guard<std::mutex> hold(slotsLock);
    InstallEndingHandler();
  }
  holding.store(true);
}

void ReleaseTermination() {
  holding.store(false);
  // A signal that comes from now on ends the process in its handler; one that came meanwhile
  // ends it here, as it would have then.
  if (const int sig = heldSignal; sig != 0) {
    sigset_t others, before;
    sigemptyset(&others);
    for (int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&others, other);
    ::pthread_sigmask(SIG_BLOCK, &others, &before);
    EndBySignal(sig);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
}
