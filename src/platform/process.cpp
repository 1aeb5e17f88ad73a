#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_read.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "platform/program_home.h"
#include "platform/termination.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

// The least wall-clock time between two readings of a child's processor time.
constexpr int CpuLookStepMs = 50;

QMutex foundMutex;
QHash<QString, QString> foundTools;

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

QString LookUpTool(const QString& name) {
  if (name.contains(u'/')) return IsExecutableFile(NativePath(name)) ? name : QString();
  // Our own helpers (the workbook writer, the mail converter) are installed beside the program.
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string own(self, size_t(n));
    own = own.substr(0, own.rfind('/') + 1) + NativePath(name);
    if (IsExecutableFile(own)) return PathFromNative(own);
  }
  const char* pathVariable = ::getenv("PATH");
  const std::string searchPath = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder[0] != '/') continue;  // a relative PATH entry depends on the current folder
    const std::string candidate = folder + "/" + NativePath(name);
    if (IsExecutableFile(candidate)) return PathFromNative(candidate);
  }
  return {};
}

// Writing to a child that has ended must fail with EPIPE, not end this program.
void IgnoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Everything the child needs, made before fork: after it only async-signal-safe calls are allowed.
struct Prepared {
  std::string program, dir;
  std::vector<std::string> argStore, envStore;
  std::vector<char*> argv, envp;
  rlim_t addressSpace = 0;
  bool addressSpaceShort = false;  // held below what was asked (our own hard limit is lower)
  bool giveBackWhenShort = false;
  long maxFd = 1024;
  bool ownSession = false;
  std::vector<int> keep;  // sorted
};

bool Prepare(const QString& program, const QStringList& args, const RunOptions& o, Prepared& p) {
  const QString found = FindTool(program);
  if (found.isEmpty()) return false;
  p.program = NativePath(found);
  p.argStore.push_back(p.program);
  for (const QString& a : args) p.argStore.push_back(NativePath(a));
  for (std::string& a : p.argStore) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const QString& change : o.environment) {
      const std::string c = NativePath(change);
      const size_t eq = c.find('=');
      if (eq != std::string::npos && entry.compare(0, eq + 1, c, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) p.envStore.push_back(entry);
  }
  // A value may be a path: its bytes go as they are, a name that is not UTF-8 included.
  for (const QString& change : o.environment) {
    const std::string c = NativePath(change);
    const size_t eq = c.find('=');
    if (eq != std::string::npos && eq + 1 < c.size()) p.envStore.push_back(c);
  }
  for (std::string& e : p.envStore) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
  p.dir = NativePath(o.workingDir);
  p.addressSpace = rlim_t(o.addressSpaceLimit > 0 ? o.addressSpaceLimit : 0);
  // Above our own hard limit the child's could not be set: it gets that limit, and knows it.
  struct rlimit own {};
  if (p.addressSpace && ::getrlimit(RLIMIT_AS, &own) == 0 && own.rlim_max != RLIM_INFINITY &&
      own.rlim_max < p.addressSpace) {
    p.addressSpace = own.rlim_max;
    p.addressSpaceShort = true;
  }
  p.giveBackWhenShort = o.giveBackWhenShort;
  p.ownSession = o.ownSession;
  for (int fd : o.keepDescriptors)
    if (fd >= 3) p.keep.push_back(fd);
  std::sort(p.keep.begin(), p.keep.end());
  p.maxFd = ::sysconf(_SC_OPEN_MAX);
  if (p.maxFd <= 0 || p.maxFd > 65536) p.maxFd = 65536;
  return true;
}

// ThreadSanitizer and MemorySanitizer wrap the C library's calls with tables in our memory: the
// calls of a child that shares it (CloneChild) would change them for us, our signal handlers
// among them. Their builds start waited-for children by fork.
#if defined(__SANITIZE_THREAD__)
constexpr bool ForkWaitedChildren = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool ForkWaitedChildren = true;
#else
constexpr bool ForkWaitedChildren = false;
#endif
#else
constexpr bool ForkWaitedChildren = false;
#endif

// The code between the start of a child and its exec runs on a stack of its own in our address
// space (see CloneChild): the address checker's bookkeeping of the thread's stack must stay out.
#define CHILD_CODE __attribute__((no_sanitize("address")))

// Closes the descriptors `first` to `last` (inclusive).
CHILD_CODE void CloseRange(int first, unsigned last, long maxFd) {
  // close_range when the kernel has it; otherwise one by one.
  if (::syscall(SYS_close_range, unsigned(first), last, 0u) != 0)
    for (long fd = first; fd < maxFd && fd <= long(std::min<unsigned>(last, unsigned(INT_MAX))); ++fd) ::close(int(fd));
}

// Closes every descriptor from 3 on but `errorPipe` (-1: none) and those of `keep` (sorted); the
// kept ones lose their close-on-exec mark. Allocates nothing: it runs between the start and exec.
CHILD_CODE void CloseOthers(int errorPipe, const std::vector<int>& keep, long maxFd) {
  for (int fd : keep) ::fcntl(fd, F_SETFD, 0);
  int first = 3;
  size_t k = 0;
  for (;;) {
    while (k < keep.size() && keep[k] < first) ++k;
    int next = k < keep.size() ? keep[k] : INT_MAX;
    if (errorPipe >= first && errorPipe < next) next = errorPipe;
    if (next == INT_MAX) break;
    if (next > first) CloseRange(first, unsigned(next - 1), maxFd);
    first = next + 1;
  }
  CloseRange(first, ~0u, maxFd);
}

// Every signal this program handles goes back to its default: a handler run in a child that
// shares our memory would act for us (end our children, remove our files, ask us to quit).
// An ignored signal stays ignored, as across exec, but for SIGPIPE, which we ignore only for
// ourselves.
CHILD_CODE void DefaultSignalHandlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa;
    if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &sa) != 0) continue;
    if (sa.sa_handler == SIG_DFL || (sa.sa_handler == SIG_IGN && sig != SIGPIPE)) continue;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    ::sigaction(sig, &sa, nullptr);
  }
}

// In the child: set up and exec, or report errno (through `errorSlot` when it shares our memory,
// else through `errorPipe`) and end.
[[noreturn]] CHILD_CODE void ExecChild(const Prepared& p, int in, int out, int err, int errorPipe, int* errorSlot,
                                       bool waited, pid_t parent) {
  DefaultSignalHandlers();
  if (waited && !p.ownSession) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the signal was armed
  } else {
    ::setsid();
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (in != 0) ::dup2(in, 0);
  if (out != 1) ::dup2(out, 1);
  if (err != 2) ::dup2(err, 2);
  CloseOthers(errorPipe, p.keep, p.maxFd);
  int code = 0;
  if (!p.dir.empty() && ::chdir(p.dir.c_str()) != 0) code = errno;
  if (!code && p.addressSpace) {
    // A child whose limit cannot be set does not run without it.
    struct rlimit limit {p.addressSpace, p.addressSpace};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) code = errno;
  }
  if (!code) {
    ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
    code = errno;
  }
  if (errorSlot) *errorSlot = code;
  else
    while (::write(errorPipe, &code, sizeof code) < 0 && errno == EINTR) {
    }
  ::_exit(127);
}

// What a child started by CloneChild gets, and where it leaves why its exec failed.
struct ChildStart {
  const Prepared* p;
  int in, out, err;
  pid_t parent;
  int error = 0;
};

CHILD_CODE int ChildMain(void* arg) {
  auto* s = static_cast<ChildStart*>(arg);
  ExecChild(*s->p, s->in, s->out, s->err, -1, &s->error, true, s->parent);
}

// Child stacks, kept for the next start: unmapping one would cost every processor running one of
// our threads a flush. A start takes one, so there are at most as many as starts at once.
constexpr size_t ChildStackSize = 256 << 10;
std::mutex stackMutex;
std::vector<char*> freeStacks;

char* TakeStack() {
  {
    std::lock_guard<std::mutex> hold(stackMutex);
    if (!freeStacks.empty()) {
      char* stack = freeStacks.back();
      freeStacks.pop_back();
      return stack;
    }
  }
  const long page = ::sysconf(_SC_PAGESIZE);
  void* area = ::mmap(nullptr, ChildStackSize + size_t(page), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  // The lowest page is the guard: an overflow faults instead of writing over another mapping.
  if (::mprotect(area, size_t(page), PROT_NONE) != 0) {
    ::munmap(area, ChildStackSize + size_t(page));
    return nullptr;
  }
  return static_cast<char*>(area) + page;
}

void GiveStack(char* stack) {
  std::lock_guard<std::mutex> hold(stackMutex);
  freeStacks.push_back(stack);
}

// Starts a waited-for child without copying our address space: it shares our memory and this
// thread waits until it has run exec (or ended), as vfork does. Copying the page tables of a
// large program with many threads, and flushing them on every processor, cost more than the tool
// itself. All signals stay blocked until the child has reset the handlers. The child's parent is
// this thread, as with fork, so the death signal follows it. -1 when it could not start;
// `s.error` holds why the exec failed.
pid_t CloneChild(ChildStart& s) {
  char* stack = TakeStack();
  if (!stack) return -1;
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::clone(ChildMain, stack + ChildStackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &s);
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  GiveStack(stack);
  errno = error;
  return pid;
}

// Reads the exec report and closes it: 0 when the child runs the program (the pipe closed on
// exec), else why it does not.
int ExecFailure(int errorPipe) {
  int code = 0;
  ssize_t n;
  do n = ::read(errorPipe, &code, sizeof code);
  while (n < 0 && errno == EINTR);
  ::close(errorPipe);
  if (n == 0) return 0;
  return n == ssize_t(sizeof code) && code != 0 ? code : EIO;
}

int OpenNull(int flags) { return ::open("/dev/null", flags | O_CLOEXEC); }

struct Pipe {
  int read = -1, write = -1;
  bool Make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void Close() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
    read = write = -1;
  }
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Starts a waited-for child by fork, with a pipe for why its exec failed: CloneChild's road for
// the builds whose checker keeps tables of its own (the signal handlers among them) that a child
// sharing our memory would change for us. -1 when it could not start; `s.error` holds why the
// exec failed.
pid_t ForkChild(ChildStart& s) {
  Pipe report;
  if (!report.Make()) return -1;
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) ExecChild(*s.p, s.in, s.out, s.err, report.write, nullptr, true, s.parent);
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  CloseFd(report.write);
  if (pid < 0) {
    report.Close();
    errno = error;
    return -1;
  }
  s.error = ExecFailure(report.read);
  return pid;
}

// Starts a waited-for child with pipes for the streams asked for; -1 when it could not start, and
// `error` gets why (an errno: of the pipes, the start or the exec).
pid_t StartChildOnce(const Prepared& p, bool wantStdin, bool wantStdout, bool wantStderr, int* in, int* out,
                 int* err, int* error) {
  // A signal is ending the run: a child started now would outlive the cleanup. The thread waits
  // for the end, which comes within seconds, rather than take a failure path meanwhile; an end
  // that begins now waits until the child is registered.
  sigset_t signalsBefore;
  ChildStartBegins(&signalsBefore);
  struct Registered {
    const sigset_t& saved;
    ~Registered() { ChildStartEnds(saved); }
  } registered{signalsBefore};
  IgnoreBrokenPipes();
  Pipe i, o, e;
  bool ok = true;
  if (ok && wantStdin) ok = i.Make();
  if (ok && wantStdout) ok = o.Make();
  if (ok && wantStderr) ok = e.Make();
  *error = ok ? 0 : errno;
  const int nullRead = ok && !wantStdin ? OpenNull(O_RDONLY) : -1;
  if (ok && !wantStdin && nullRead < 0) *error = errno;
  const int nullWrite = ok && !(wantStdout && wantStderr) ? OpenNull(O_WRONLY) : -1;
  if (ok && !(wantStdout && wantStderr) && nullWrite < 0 && *error == 0) *error = errno;
  if (*error != 0) {
    i.Close(), o.Close(), e.Close();
    if (nullRead >= 0) ::close(nullRead);
    if (nullWrite >= 0) ::close(nullWrite);
    return -1;
  }
  ChildStart s{&p, wantStdin ? i.read : nullRead, wantStdout ? o.write : nullWrite,
               wantStderr ? e.write : nullWrite, ::getpid()};
  const pid_t pid = ForkWaitedChildren ? ForkChild(s) : CloneChild(s);
  *error = pid < 0 ? (errno != 0 ? errno : EAGAIN) : s.error;
  if (nullRead >= 0) ::close(nullRead);
  if (nullWrite >= 0) ::close(nullWrite);
  CloseFd(i.read), CloseFd(o.write), CloseFd(e.write);
  if (pid < 0 || s.error != 0) {
    if (pid > 0) {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    i.Close(), o.Close(), e.Close();
    return -1;
  }
  for (int fd : {i.write, o.read, e.read})
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // A signal that ends the run removes the tools' folders: the child, which may be writing into
  // one, ends first.
  EndGroupAtTermination(pid);
  *in = i.write;
  *out = o.read;
  *err = e.read;
  return pid;
}

// StartChildOnce, tried once more after the listing gave back what it holds when the first try
// found no descriptor, process or memory free and `p` asks so (RunOptions::giveBackWhenShort).
pid_t StartChild(const Prepared& p, bool wantStdin, bool wantStdout, bool wantStderr, int* in, int* out,
                 int* err, int* error) {
  const pid_t pid = StartChildOnce(p, wantStdin, wantStdout, wantStderr, in, out, err, error);
  if (pid >= 0 || !p.giveBackWhenShort || !StartShortOfResources(*error)) return pid;
  GiveBackDescriptors();
  return StartChildOnce(p, wantStdin, wantStdout, wantStderr, in, out, err, error);
}

void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);  // the child's own group: whatever it started ends too
  ::kill(pid, SIGKILL);
}

// Reaps our child `pid` once it has ended (waiting for that with `block`); false while it runs.
// With `endGroup`, what it started in its process group is ended first, while the child, ended
// but not yet reaped, still holds the group's id: a wrapper's own child (a tool waiting for its
// next request) would otherwise live on after the run, and once the child's pid is free again
// its group could not be told from another's.
bool Reap(pid_t pid, int* status, bool block, bool endGroup) {
  for (;;) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {  // not ours any more (someone reaped it): count it as ended
      ForgetGroupAtTermination(pid);
      *status = 0;
      return true;
    }
    if (info.si_pid != pid) return false;
    break;
  }
  if (endGroup) ::kill(-pid, SIGKILL);
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
  ForgetGroupAtTermination(pid);
  return true;
}

// Whether our child `pid` has ended, without reaping it (while it is not reaped, its pid and its
// group's id stay ours): 1 when it has, 0 while it runs, -1 when it is not ours any more.
int ChildEnded(pid_t pid) {
  for (;;) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return info.si_pid == pid ? 1 : 0;
  }
}

// A descriptor that becomes readable when the process `pid` ends, so that a wait on the child's
// streams also wakes at its end; -1 where the system has none to give.
int EndDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    return int(fd);
  }
#endif
  (void)pid;
  return -1;
}

int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// Appends what the stream has now, up to `limit` bytes in `into` (the rest is read and dropped,
// and `dropped`, when given, is set); false at its end.
bool Drain(int fd, QByteArray& into, qint64 limit, bool* dropped = nullptr) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      const qint64 room = limit - into.size();
      if (room > 0) into.append(chunk, int(n < room ? n : room));
      if (dropped && n > room) *dropped = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}
}  // namespace

QString FindTool(const QString& name) {
  if (name.isEmpty()) return {};
  QMutexLocker lock(&foundMutex);
  auto it = foundTools.constFind(name);
  if (it != foundTools.constEnd()) return *it;
  const QString found = LookUpTool(name);
  foundTools.insert(name, found);
  return found;
}

void ForgetFoundTools() {
  QMutexLocker lock(&foundMutex);
  foundTools.clear();
}

QString ProcessResult::Reason(const QString& program) const {
  const QString name = program.mid(program.lastIndexOf(u'/') + 1);
  switch (outcome) {
    case NotStarted:
      return name + QStringLiteral(" could not be started") +
             (startError != 0 ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(startError)) : QString());
    case Crashed: return name + QStringLiteral(" ended by signal ") + QString::number(signal);
    case TimedOut: return name + QStringLiteral(" did not finish in time");
    case Cancelled: return name + QStringLiteral(" was stopped");
    case Exited:
      if (exitCode == 0) return wrongShape ? name + QStringLiteral(" ended without the answer it was to give") : QString();
      return name + QStringLiteral(" failed with exit code ") + QString::number(exitCode);
  }
  return {};
}

ToolLossCause StartFailureCause(const QString& program) {
  return FindTool(program).isEmpty() ? ToolLossCause::NotInstalled : ToolLossCause::NotStarted;
}

ProcessResult RunProcess(const QString& program, const QStringList& args, const RunOptions& options) {
  using std::chrono::milliseconds;
  ProcessResult result;
  Prepared p;
  if (!Prepare(program, args, options, p)) {
    result.startError = ENOENT;
    return result;
  }
  int in = -1, out = -1, err = -1;
  const bool wantInput = !options.input.isEmpty();
  const pid_t pid =
      StartChild(p, wantInput, options.keepStdout, options.keepStderr, &in, &out, &err, &result.startError);
  if (pid < 0) return result;
  result.addressSpaceShort = p.addressSpaceShort;

  const auto start = Clock::now();
  const int timeLimit = options.timeLimitMs > 0 ? options.timeLimitMs : 30000;
  auto deadline = start + milliseconds(timeLimit);
  auto lastOutput = start;
  auto idleDeadline = start + milliseconds(std::max(options.idleLimitMs, 0));
  // Processor time: a child cannot have spent more than the wall-clock time that passed (it
  // waits for a processor as long as it needs one), so nothing is read before as much has passed,
  // and after that only when the rest of the budget could be spent.
  const int cpuLimit = std::max(options.cpuLimitMs, 0), idleCpuLimit = std::max(options.idleCpuLimitMs, 0);
  auto nextCpuLook = start + milliseconds(cpuLimit);
  auto nextIdleLook = start + milliseconds(idleCpuLimit);
  qint64 cpuAtOutput = 0;        // the child's own processor time when it last printed
  qint64 waitAtOutput = 0;       // and the time it had waited for a processor (ProcessWaitMs)
  bool outputUnweighed = false;  // it printed since, and its times are still to be read
  auto weighed = start;
  auto weighOutput = [&](Clock::time_point now) {
    const qint64 used = ProcessCpuMs(pid), waited = ProcessWaitMs(pid);
    if (used >= 0) cpuAtOutput = used;
    if (waited >= 0) waitAtOutput = waited;
    outputUnweighed = false;
    weighed = now;
    nextIdleLook = now + milliseconds(idleCpuLimit);
  };
  // With a limit in processor time, the wall-clock limits are ceilings for a child that spends
  // none: the time it waited for a processor does not count (ProcessorCeilingPassed).
  qint64 written = 0;
  // What the child started goes with it, but for what it leaves to hold our output or a program
  // of the user's session: once it has ended, its group is ended too, so that a process it left
  // holding its streams does not keep the run waiting for their end. Its end is watched beside
  // its streams (or looked at every CpuLookStepMs where the system gives no descriptor for it).
  const bool endGroup = !options.ownSession && !options.leavesHolder;
  int endWatch = endGroup ? EndDescriptor(pid) : -1;
  bool groupEnded = !endGroup;
  int status = 0;
  bool ended = false;
  while (!ended) {
    if (options.cancel && options.cancel()) {
      result.outcome = ProcessResult::Cancelled;
      break;
    }
    const auto now = Clock::now();
    if (now >= deadline &&
        (cpuLimit == 0 || ProcessorCeilingPassed(now, start, timeLimit, ProcessGroupWaitMs(pid), &deadline))) {
      result.outcome = ProcessResult::TimedOut;
      break;
    }
    if (options.idleLimitMs > 0 && now >= idleDeadline &&
        (idleCpuLimit == 0 ||
         ProcessorCeilingPassed(now, lastOutput, options.idleLimitMs, ProcessWaitMs(pid) - waitAtOutput, &idleDeadline))) {
      result.outcome = ProcessResult::TimedOut;
      break;
    }
    if (cpuLimit > 0 && now >= nextCpuLook) {
      const qint64 used = ProcessGroupCpuMs(pid);
      if (used >= cpuLimit) {
        result.outcome = ProcessResult::TimedOut;
        break;
      }
      nextCpuLook = now + milliseconds(std::max<qint64>(cpuLimit - std::max<qint64>(used, 0), CpuLookStepMs));
    }
    if (idleCpuLimit > 0) {
      // A child that prints often is read at most every CpuLookStepMs; its time since is not held
      // against it.
      if (outputUnweighed && now - weighed >= milliseconds(CpuLookStepMs)) weighOutput(now);
      if (!outputUnweighed && now >= nextIdleLook) {
        const qint64 used = ProcessCpuMs(pid);
        const qint64 spent = used >= 0 ? used - cpuAtOutput : 0;
        if (spent >= idleCpuLimit) {
          result.outcome = ProcessResult::TimedOut;
          break;
        }
        nextIdleLook = now + milliseconds(std::max<qint64>(idleCpuLimit - spent, CpuLookStepMs));
      }
    }
    pollfd fds[4];
    int count = 0;
    if (in >= 0) fds[count++] = {in, POLLOUT, 0};
    if (out >= 0) fds[count++] = {out, POLLIN, 0};
    if (err >= 0) fds[count++] = {err, POLLIN, 0};
    const int streams = count;
    if (!groupEnded && endWatch >= 0 && count > 0) fds[count++] = {endWatch, POLLIN, 0};
    if (const int end = !groupEnded && count > 0 ? ChildEnded(pid) : 0; end != 0) {
      if (end > 0) ::kill(-pid, SIGKILL);  // the child is not reaped yet: the id is still its group's
      groupEnded = true;
      CloseFd(endWatch);
      count = streams;
    }
    int wait = Remaining(deadline);
    if (options.cancel || options.idleLimitMs > 0 || count == 0) wait = wait < 10 ? wait : 10;
    if (cpuLimit > 0) wait = std::min(wait, Remaining(nextCpuLook));
    if (idleCpuLimit > 0) wait = std::min(wait, outputUnweighed ? CpuLookStepMs : Remaining(nextIdleLook));
    if (!groupEnded && endWatch < 0) wait = std::min(wait, CpuLookStepMs);
    if (count == 0) {
      // Both streams are closed: only the end of the child is left to wait for.
      if (Reap(pid, &status, false, endGroup)) {
        ended = true;
        break;
      }
      ::poll(nullptr, 0, wait < 5 ? wait : 5);
      continue;
    }
    const int ready = ::poll(fds, nfds_t(count), wait);
    if (ready < 0 && errno != EINTR) break;
    bool printed = false;
    for (int k = 0; k < streams && ready > 0; ++k) {
      if (!fds[k].revents) continue;
      if (fds[k].fd == in) {
        const ssize_t n = ::write(in, options.input.constData() + written, size_t(options.input.size() - written));
        if (n > 0) written += n;
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= options.input.size()) CloseFd(in);
      } else if (fds[k].fd == out) {
        const int before = int(result.out.size());
        if (!Drain(out, result.out, options.outputLimit)) CloseFd(out);
        if (result.out.size() != before || out < 0) printed = true;
      } else {
        if (!Drain(err, result.err, options.outputLimit)) CloseFd(err);
        printed = true;
      }
    }
    if (printed) {
      lastOutput = Clock::now();
      idleDeadline = lastOutput + milliseconds(std::max(options.idleLimitMs, 0));
      if (idleCpuLimit > 0) {
        if (lastOutput - weighed >= milliseconds(CpuLookStepMs)) weighOutput(lastOutput);
        else outputUnweighed = true;
      }
    }
  }
  CloseFd(in), CloseFd(out), CloseFd(err), CloseFd(endWatch);
  if (!ended) {
    KillGroup(pid);
    Reap(pid, &status, true, endGroup);
    if (result.outcome == ProcessResult::NotStarted) result.outcome = ProcessResult::Crashed;
    return result;
  }
  if (WIFSIGNALED(status)) {
    result.outcome = ProcessResult::Crashed;
    result.signal = WTERMSIG(status);
  } else {
    result.outcome = ProcessResult::Exited;
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

bool ProcessorCeilingPassed(Clock::time_point now, Clock::time_point since, int ceilingMs, qint64 waitedMs,
                            Clock::time_point* at) {
  using std::chrono::milliseconds;
  if (waitedMs <= 0 || now - since - milliseconds(waitedMs) >= milliseconds(ceilingMs)) return true;
  *at = since + milliseconds(ceilingMs + waitedMs);
  return false;
}

int ProcessorBudgetCeilingMs(int budgetMs, int floorMs) {
  constexpr qint64 MostMs = 120000;
  const qint64 ceiling = std::max<qint64>(floorMs, 5 * qint64(std::max(budgetMs, 1)));
  return int(std::min(ceiling, std::max<qint64>(MostMs, floorMs)));
}

namespace {

// Starts a program that outlives this one. Two forks: the middle child ends at once and is reaped
// here, so the program is adopted by init and never left as a zombie of ours. With `status`, a
// watcher stands between them: it waits for the program and writes its wait status to the pipe,
// holding nothing else of ours open (our files, locks and display connection stay ours), and is
// adopted by init as well, so it never needs to be waited for.
bool LaunchDetached(const Prepared& p, pid_t* pid, Pipe* status) {
  IgnoreBrokenPipes();
  Pipe report, pidPipe;
  if (!report.Make() || !pidPipe.Make() || (status && !status->Make())) {
    report.Close(), pidPipe.Close();
    if (status) status->Close();
    return false;
  }
  const int nullRead = OpenNull(O_RDONLY), nullWrite = OpenNull(O_WRONLY);
  const pid_t middle = nullRead >= 0 && nullWrite >= 0 ? ::fork() : -1;
  if (middle == 0) {
    if (status) {
      const pid_t watcher = ::fork();
      if (watcher != 0) ::_exit(watcher > 0 ? 0 : 1);
    }
    const pid_t child = ::fork();
    if (child == 0) ExecChild(p, nullRead, nullWrite, nullWrite, report.write, nullptr, false, 0);
    while (::write(pidPipe.write, &child, sizeof child) < 0 && errno == EINTR) {
    }
    if (!status || child <= 0) ::_exit(child > 0 ? 0 : 1);
    ::dup2(nullRead, 0), ::dup2(nullWrite, 1), ::dup2(nullWrite, 2);
    if (status->write > 3) CloseRange(3, unsigned(status->write - 1), p.maxFd);
    CloseRange(status->write + 1, ~0u, p.maxFd);
    int wstatus = 0;
    while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    while (::write(status->write, &wstatus, sizeof wstatus) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  if (nullRead >= 0) ::close(nullRead);
  if (nullWrite >= 0) ::close(nullWrite);
  CloseFd(report.write), CloseFd(pidPipe.write);
  if (status) CloseFd(status->write);
  if (middle < 0) {
    report.Close(), pidPipe.Close();
    if (status) status->Close();
    return false;
  }
  int middleStatus;
  while (::waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
  }
  pid_t child = -1;
  if (::read(pidPipe.read, &child, sizeof child) != ssize_t(sizeof child)) child = -1;
  CloseFd(pidPipe.read);
  const bool started = child > 0 && ExecFailure(report.read) == 0;
  if (child <= 0) CloseFd(report.read);
  if (!started && status) status->Close();
  if (started && pid) *pid = child;
  return started;
}

}  // namespace

bool StartDetached(const QString& program, const QStringList& args, const QString& workingDir, qint64* pid) {
  Prepared p;
  RunOptions o;
  o.workingDir = workingDir;
  o.environment = ProgramsHome();
  if (!Prepare(program, args, o, p)) return false;
  pid_t child = -1;
  if (!LaunchDetached(p, &child, nullptr)) return false;
  if (pid) *pid = child;
  return true;
}

bool StartDetachedObserved(const QString& program, const QStringList& args,
                           std::function<void(const DetachedStart&)> ended) {
  Prepared p;
  RunOptions o;
  o.environment = ProgramsHome();
  if (!Prepare(program, args, o, p)) return false;
  Pipe status;
  pid_t child = -1;
  if (!LaunchDetached(p, &child, &status)) return false;
  // The watcher process writes the status once the program has ended; the pipe is looked at
  // from the event loop, so the caller goes on meanwhile.
  auto* notifier = new QSocketNotifier(status.read, QSocketNotifier::Read);
  const int fd = status.read;
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, ended = std::move(ended)] {
    notifier->setEnabled(false);
    int wstatus = 0;
    ssize_t got;
    do got = ::read(fd, &wstatus, sizeof wstatus);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    notifier->deleteLater();
    // End of file without a status: the watcher itself went away; nothing is known.
    if (got != ssize_t(sizeof wstatus) || !ended) return;
    DetachedStart result;
    if (WIFSIGNALED(wstatus)) {
      result.outcome = DetachedStart::Crashed;
      result.signal = WTERMSIG(wstatus);
    } else {
      result.outcome = DetachedStart::Exited;
      result.exitCode = WEXITSTATUS(wstatus);
    }
    ended(result);
  });
  return true;
}

bool OwnAddressSpaceBelow(qint64 bytes) {
  struct rlimit own {};
  return ::getrlimit(RLIMIT_AS, &own) == 0 && own.rlim_max != RLIM_INFINITY && own.rlim_max < rlim_t(bytes);
}

bool SignalProcessGroup(pid_t group, int signal) {
  // Never the whole session or every process we may signal.
  if (group <= 1) return false;
  return ::kill(-group, signal) == 0;
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0 && !reaped_) Kill();
  CloseAll();
}

void ToolProcess::Ended() {
  reaped_ = true;
  if (!recordFile_.isEmpty()) ForgetChild(recordFile_, pid_);
}

void ToolProcess::CloseAll() { CloseFd(stdin_), CloseFd(stdout_), CloseFd(stderr_); }

bool ToolProcess::Start(const QString& program, const QStringList& args, const RunOptions& options) {
  if (pid_ > 0 && !reaped_) Kill();
  CloseAll();
  pending_.clear();
  searched_ = 0;
  errors_.clear();
  reaped_ = false;
  pid_ = -1;
  recordFile_.clear();
  startError_ = ENOENT;
  overran_ = false;
  outputLimit_ = std::max<qint64>(options.outputLimit, 1);
  Prepared p;
  if (!Prepare(program, args, options, p)) return false;
  addressSpaceShort_ = p.addressSpaceShort;
  endGroup_ = !options.ownSession && !options.leavesHolder;
  pid_ = StartChild(p, true, true, options.keepStderr, &stdin_, &stdout_, &stderr_, &startError_);
  if (pid_ > 0 && !options.recordFile.isEmpty() && RecordChild(options.recordFile, pid_))
    recordFile_ = options.recordFile;
  return pid_ > 0;
}

bool ToolProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  if (Reap(pid_, &status_, false, endGroup_)) {
    Ended();
    return false;
  }
  return true;
}

int ToolProcess::ExitCode() const {
  if (pid_ <= 0 || !reaped_ || !WIFEXITED(status_)) return -1;
  return WEXITSTATUS(status_);
}

bool ToolProcess::Pump() {
  if (stdout_ < 0) return false;
  if (!DrainStdout()) return false;
  DrainStderr();
  return true;
}

bool ToolProcess::DrainStdout() {
  if (Drain(stdout_, pending_, outputLimit_, &overran_) && !overran_) return true;
  // Its end, or bytes past the limit: what it printed after them is not read.
  CloseFd(stdout_);
  return false;
}

void ToolProcess::DrainStderr() {
  if (stderr_ >= 0 && !Drain(stderr_, errors_, 1 << 20)) CloseFd(stderr_);
}

bool ToolProcess::Write(const QByteArray& bytes, int timeLimitMs) {
  if (stdin_ < 0) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(stdin_, bytes.constData() + done, size_t(bytes.size() - done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    const int left = Remaining(deadline);
    if (left == 0) return false;
    pollfd fds[2] = {{stdin_, POLLOUT, 0}, {stderr_, POLLIN, 0}};
    ::poll(fds, stderr_ >= 0 ? 2 : 1, left);
    DrainStderr();  // a child blocked on a full stderr pipe would never read its input
  }
  return true;
}

bool ToolProcess::ReadUntil(const QByteArray& marker, int timeLimitMs, QByteArray* out,
                            const std::function<bool()>& cancel) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
  // What an earlier call searched for the same marker is not searched again: a long answer read
  // in many calls costs one pass.
  qsizetype searchFrom = marker == searchedFor_ ? std::min(searched_, pending_.size()) : 0;
  for (;;) {
    const qsizetype at = pending_.indexOf(marker, searchFrom);
    if (at >= 0) {
      const qsizetype end = at + marker.size();
      if (out) *out = pending_.left(end);
      pending_.remove(0, end);
      searched_ = 0;
      return true;
    }
    searchFrom = pending_.size() > marker.size() ? pending_.size() - marker.size() + 1 : 0;
    searchedFor_ = marker;
    searched_ = searchFrom;
    if (stdout_ < 0) return false;
    if (cancel && cancel()) return false;
    const int left = Remaining(deadline);
    if (left == 0) return false;
    pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    const int wait = cancel ? (left < 10 ? left : 10) : left;
    const int ready = ::poll(fds, stderr_ >= 0 ? 2 : 1, wait);
    if (ready < 0 && errno != EINTR) return false;
    if (fds[0].revents) DrainStdout();
    DrainStderr();
  }
}

QByteArray ToolProcess::TakePending() {
  QByteArray taken;
  taken.swap(pending_);
  searched_ = 0;
  return taken;
}

QByteArray ToolProcess::TakeStderr() {
  DrainStderr();
  QByteArray taken;
  taken.swap(errors_);
  return taken;
}

int ToolProcess::Finish(int graceMs) {
  if (pid_ <= 0) return -1;
  CloseFd(stdin_);
  const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
  while (!reaped_) {
    if (Reap(pid_, &status_, false, endGroup_)) {
      Ended();
      break;
    }
    const int left = Remaining(deadline);
    if (left == 0) {
      Kill();
      CloseAll();
      return -1;
    }
    // Keep reading so a child that still writes on its way out is not blocked.
    pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    ::poll(fds, 2, left < 5 ? left : 5);
    if (stdout_ >= 0 && !Drain(stdout_, pending_, 1 << 20)) CloseFd(stdout_);
    DrainStderr();
  }
  CloseAll();
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ToolProcess::Kill() {
  if (pid_ <= 0 || reaped_) return;
  KillGroup(pid_);
  Reap(pid_, &status_, true, endGroup_);
  Ended();
  CloseAll();
}

namespace {
QMutex recordMutex;

struct ChildRecord {
  pid_t pid = 0;
  qulonglong startTicks = 0;
  QByteArray commandLine;
};

// A file of /proc: it shows the size 0, so it is read to its end (bounded).
bool ReadProcFile(const std::string& path, std::string* out) {
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || out->size() > (1u << 20)) break;
    out->append(chunk, size_t(n));
  }
  ::close(fd);
  return !out->empty();
}

// The fields after the command name of /proc/<pid>/stat (field 3, the state, first); the name in
// parentheses may hold anything, so the fields follow the last ")". False when it cannot be read.
bool ReadStatFields(pid_t pid, std::vector<std::string>* fields, size_t wanted) {
  std::string stat;
  if (!ReadProcFile("/proc/" + std::to_string(pid) + "/stat", &stat)) return false;
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  fields->clear();
  for (size_t p = close + 1; p < stat.size() && fields->size() < wanted;) {
    while (p < stat.size() && stat[p] == ' ') ++p;
    size_t e = stat.find(' ', p);
    if (e == std::string::npos) e = stat.size();
    if (e > p) fields->push_back(stat.substr(p, e - p));
    p = e;
  }
  return fields->size() >= wanted;
}

qint64 TicksToMs(qulonglong ticks) {
  static const long perSecond = std::max(::sysconf(_SC_CLK_TCK), 1L);
  return qint64(ticks * 1000 / qulonglong(perSecond));
}

// The start time of a process that has not ended (not a zombie); false when there is none.
// Only /proc/PID/stat is read: it stays readable while an ending process lets go of its memory,
// when its command line already reads empty.
bool ReadRunningStart(pid_t pid, qulonglong* startTicks) {
  std::vector<std::string> fields;
  if (!ReadStatFields(pid, &fields, 20)) return false;
  // Field 3 (the state) is fields[0]; field 22, the start time, is fields[19].
  if (fields[0] == "Z" || fields[0] == "X") return false;
  *startTicks = std::strtoull(fields[19].c_str(), nullptr, 10);
  return true;
}

// Start time and command line of a running process of this user; false when there is none.
bool ReadLiveProcess(pid_t pid, ChildRecord* out) {
  const std::string dir = "/proc/" + std::to_string(pid);
  std::string status;
  if (!ReadProcFile(dir + "/status", &status)) return false;
  // "Uid:" real, effective, saved and file-system uid: all of them must be ours.
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  const uid_t own = ::getuid();
  std::string uids = status.substr(at + 5, status.find('\n', at + 5) - at - 5);
  int seen = 0;
  for (size_t p = 0; p < uids.size();) {
    while (p < uids.size() && (uids[p] == ' ' || uids[p] == '\t')) ++p;
    size_t e = p;
    while (e < uids.size() && uids[e] >= '0' && uids[e] <= '9') ++e;
    if (e == p) break;
    if (std::strtoul(uids.substr(p, e - p).c_str(), nullptr, 10) != own) return false;
    ++seen;
    p = e;
  }
  if (seen == 0) return false;
  if (!ReadRunningStart(pid, &out->startTicks)) return false;
  out->pid = pid;
  std::string commandLine;
  if (!ReadProcFile(dir + "/cmdline", &commandLine)) return false;
  out->commandLine = QByteArray(commandLine.data(), qsizetype(commandLine.size()));
  return true;
}

std::vector<ChildRecord> ReadRecords(const QString& recordFile) {
  std::vector<ChildRecord> records;
  std::string text;
  if (!ReadRegularFile(recordFile, 1 << 20, &text, nullptr, true)) return records;
  for (const QByteArray& line : QByteArray::fromStdString(text).split('\n')) {
    const QList<QByteArray> f = line.split('\t');
    if (f.size() != 3) continue;
    bool okPid = false, okStart = false;
    ChildRecord r;
    r.pid = pid_t(f[0].toLong(&okPid));
    r.startTicks = f[1].toULongLong(&okStart);
    r.commandLine = QByteArray::fromHex(f[2]);
    if (okPid && okStart && r.pid > 1) records.push_back(r);
  }
  return records;
}

bool WriteRecords(const QString& recordFile, const std::vector<ChildRecord>& records) {
  if (TerminationUnderway()) return false;
  if (records.empty()) {
    ForgetAtTermination(NativePath(recordFile));
    return ::unlink(NativePath(recordFile).c_str()) == 0 || errno == ENOENT;
  }
  QByteArray text;
  for (const ChildRecord& r : records)
    text += QByteArray::number(r.pid) + '\t' + QByteArray::number(r.startTicks) + '\t' + r.commandLine.toHex() + '\n';
  // A signal that ends the run ends these children first: their record goes with them, and is
  // not written again while it does.
  if (!RecordWriteBegins()) return false;
  RemoveRecordAtTermination(NativePath(recordFile));
  const bool saved = SaveWholeFile(recordFile, text);
  RecordWriteEnds();
  return saved;
}
}  // namespace

bool RecordChild(const QString& recordFile, pid_t pid) {
  ChildRecord live;
  // A child is given back to us while its exec still sets up the new program, when /proc shows
  // no command line yet: look again for a moment.
  for (int i = 0; !ReadLiveProcess(pid, &live); ++i) {
    if (i == 200) return false;
    ::poll(nullptr, 0, 1);
  }
  QMutexLocker lock(&recordMutex);
  std::vector<ChildRecord> records = ReadRecords(recordFile);
  records.push_back(live);
  return WriteRecords(recordFile, records);
}

void ForgetChild(const QString& recordFile, pid_t pid) {
  QMutexLocker lock(&recordMutex);
  std::vector<ChildRecord> records = ReadRecords(recordFile);
  const size_t before = records.size();
  std::erase_if(records, [pid](const ChildRecord& r) { return r.pid == pid; });
  if (records.size() != before) WriteRecords(recordFile, records);
}

int EndRecordedChildren(const QString& recordFile) {
  QMutexLocker lock(&recordMutex);
  int ended = 0;
  for (const ChildRecord& r : ReadRecords(recordFile)) {
    ChildRecord live;
    if (!ReadLiveProcess(r.pid, &live) || live.startTicks != r.startTicks || live.commandLine != r.commandLine)
      continue;  // gone, or the pid now belongs to another process
    // What it started in its own group goes with it, while it still holds the group's id.
    std::vector<std::string> fields;
    if (ReadStatFields(r.pid, &fields, 3) && std::strtol(fields[2].c_str(), nullptr, 10) == r.pid) ::kill(-r.pid, SIGKILL);
    if (::kill(r.pid, SIGKILL) != 0) continue;
    ++ended;
    // Not our child any more (we are a later run): it is gone once /proc shows it ended or
    // shows another process; give it a moment, as a killed process takes a little while to end.
    for (int i = 0; i < 400; ++i) {
      qulonglong still = 0;
      if (!ReadRunningStart(r.pid, &still) || still != r.startTicks) break;
      ::poll(nullptr, 0, 5);
    }
  }
  ::unlink(NativePath(recordFile).c_str());
  return ended;
}

qint64 ProcessCpuMs(pid_t pid) {
  std::vector<std::string> f;
  // Fields 14 and 15 (utime, stime) are f[11] and f[12].
  if (pid <= 0 || !ReadStatFields(pid, &f, 13)) return -1;
  return TicksToMs(std::strtoull(f[11].c_str(), nullptr, 10) + std::strtoull(f[12].c_str(), nullptr, 10));
}

namespace {

// Calls `each(pid, fields)` for every process of `group` now, with the fields of its stat file
// (see ReadStatFields, at least 15 of them); false when none is left.
template <typename Each>
bool ForEachInGroup(pid_t group, Each each) {
  if (group <= 0) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool any = false;
  std::vector<std::string> f;
  while (const struct dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const pid_t pid = pid_t(std::strtol(e->d_name, nullptr, 10));
    // Field 5 (the group) is f[2].
    if (!ReadStatFields(pid, &f, 15) || std::strtol(f[2].c_str(), nullptr, 10) != group) continue;
    any = true;
    each(pid, f);
  }
  ::closedir(proc);
  return any;
}

}  // namespace

qint64 ProcessGroupCpuMs(pid_t group) {
  qulonglong ticks = 0;
  // Fields 14 to 17 (utime, stime, cutime, cstime) are f[11] to f[14].
  const bool any = ForEachInGroup(group, [&](pid_t pid, const std::vector<std::string>& f) {
    for (int i = 11; i <= (pid == group ? 14 : 12); ++i) ticks += std::strtoull(f[size_t(i)].c_str(), nullptr, 10);
  });
  return any ? TicksToMs(ticks) : -1;
}

qint64 ProcessWaitMs(pid_t pid) {
  // /proc/<pid>/schedstat: time on a processor, time waiting on a run queue (nanoseconds), slices.
  std::string text;
  if (pid <= 0 || !ReadProcFile("/proc/" + std::to_string(pid) + "/schedstat", &text)) return -1;
  const size_t space = text.find(' ');
  if (space == std::string::npos) return -1;
  return qint64(std::strtoull(text.c_str() + space + 1, nullptr, 10) / 1000000);
}

qint64 ProcessGroupWaitMs(pid_t group) {
  qint64 most = -1;
  ForEachInGroup(group, [&](pid_t pid, const std::vector<std::string>&) { most = std::max(most, ProcessWaitMs(pid)); });
  return most;
}
