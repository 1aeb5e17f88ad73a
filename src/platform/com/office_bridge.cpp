// The office session of "com.sun.star.ServiceManager".
//
// Steps:
// 1. Load the office module once (dlopen beside the program) and start the office's runtime in
//    it from the office's bootstrap file; a failure is kept and said by OfficeFailure.
// 2. A creation with a live connection of the chosen kind hands out the service manager at once.
// 3. Otherwise the session starts: the user's office is asked on its pipe and started for the
//    user when nothing answers; our own office is started headless in its own process group
//    (again when it asks for a restart). Then the pipe is tried every 100 ms, once its socket
//    is there and ours (a name another user holds ends the start, see LookAtPipe), until an
//    office answers, the office we started has ended, its process group used no processor time
//    for one minute, or ten minutes have passed: an office that starts slowly on a busy machine
//    keeps using processor time, one that waits for good does not.
// 4. EndOfficeSession tells our office to end and signals its group when it does not.
// Ownership: this file owns our office's process (Session.office) and the watchdog thread;
// the module owns the connection. Invariants: our office never outlives the session (nor the
// program: the session's destructor ends it), and neither does its pipe's socket in /tmp (a
// signal's handler removes it too; one that a killed run left goes at a later start); the user's
// office is never signalled.
//
// The watchdog: the module reports the start and end of every call into the office; while our
// own office runs, a call older than the limit ends the office's process group, which breaks
// the connection, so the waiting call returns with an error instead of hanging the run. While
// our office starts, the watchdog holds it to the start's rule instead (step 3), so a call that
// hangs in the connection is ended by the same rule.
#include "platform/com/office_bridge.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ownership.h"
#include "common/paths.h"
#include "common/thread_start.h"
#include "common/user_folders.h"
#include "common/work_folders.h"
#include "platform/group_activity.h"
#include "platform/process.h"
#include "platform/program_home.h"
#include "platform/termination.h"
#include "platform/tool_run_folder.h"
#include "platform/uno/uno_module.h"

namespace {

using Clock = std::chrono::steady_clock;

// The start's rule: no processor time for this long, or this long in all.
constexpr int DefaultConnectIdleMs = 60'000;
constexpr int DefaultConnectTotalMs = 600'000;
constexpr int CallLimitMs = 120'000;
int connectIdleMs = DefaultConnectIdleMs;
int connectTotalMs = DefaultConnectTotalMs;
QString ownOfficeProgram;  // for tests; empty: soffice.bin of the office found
constexpr int EndGraceMs = 10'000;
const char* const DebianOfficeProgram = "/usr/lib/libreoffice/program/";

QString modulePath;
const UnoModule* module = nullptr;
QString moduleFailure;  // why the module cannot be used; kept for the whole run
QString lastFailure;

// The watchdog's view of the current call.
std::atomic<qint64> callStartedMs{0};  // 0: no call runs
std::atomic<pid_t> watchedGroup{0};    // our office's group; 0: nothing to end
std::atomic<bool> watchdogFired{false};
// While our office starts: how the start's rule judged it (Working until it ends the office).
std::atomic<int> startVerdict{GroupActivityWatch::Working};

qint64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count() + 1;
}

void CallBegins() { callStartedMs.store(NowMs()); }
void CallEnds() { callStartedMs.store(0); }

QString Uid() { return QString::number(::geteuid()); }

// The office's runtime makes the socket of a pipe in /tmp, whatever TMPDIR says, named after the
// user's id and the pipe; for a user the account database does not know (a container's or
// sandbox's id of its own) it leaves the id out.
std::string PipeSocketPrefix() {
  return "/tmp/OSL_PIPE_" + (UserNameInDatabase(::geteuid()).isEmpty() ? std::string() : NativePath(Uid() + u'_'));
}
std::string PipeSocketPath(const QString& pipe) { return PipeSocketPrefix() + NativePath(pipe); }

// The stem of our own offices' pipes, "tabulon-<uid>-", followed by the run's process id, the
// session's number and random bytes.
QString OwnPipeStem() { return QStringLiteral("tabulon-") + Uid() + u'-'; }
constexpr int PipeRandomBytes = 8;

// `bytes` random bytes from the system, as hex digits.
QString RandomHex(int bytes) {
  QByteArray random(bytes, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), bytes / 4);
  return QString::fromLatin1(random.toHex());
}

// Whether the last failure is a pipe that is not ours to connect to.
bool pipeRefused = false;

// Anyone can work out the user's office's hashed pipe name and hold it first. Once another user
// held it, the user's office is reached for the rest of the run on that name with "-" and random
// hex digits nobody can guess ahead (empty until then), and the window says so once
// (TakeOfficePipeNotice).
QString usersPipeSuffix;
QString pipeNotice;

// The owner of an entry as the user knows him: his name and uid.
QString OwnerOf(uid_t uid) {
  const QString name = UserNameInDatabase(uid);
  const QString number = QStringLiteral("uid ") + QString::number(uid);
  if (!name.isEmpty()) return QStringLiteral("the user ") + name + QStringLiteral(" (") + number + u')';
  return QStringLiteral("the user with ") + number;
}

// Why /tmp, where the office's runtime makes its pipes whatever TMPDIR says, is no place to
// connect to one; empty when it is. It must be root's with the sticky bit (no other user may
// rename or remove our socket there) or the user's own (a sandbox's private /tmp), judged as a
// folder on the way to one of ours (modes and ACL; inside a user namespace root's may show as the
// overflow uid). The refusal says what to do.
QString PipeFolderRefusal() {
  const QString where = QStringLiteral("/tmp, where the office makes its pipe, ");
  const QString ownTmp = QStringLiteral("run Tabulon with a /tmp of your own, as a sandbox gives it (bwrap --tmpfs /tmp)");
  struct stat tmp{}, root{};
  const int tmpFd = ::open("/tmp", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (tmpFd < 0 || ::fstat(tmpFd, &tmp) != 0 || ::stat("/", &root) != 0) {
    const int e = errno;
    if (tmpFd >= 0) ::close(tmpFd);
    return where + QStringLiteral("cannot be opened: ") + QString::fromLocal8Bit(std::strerror(e)) + QStringLiteral("; ") +
           (e == ENOENT ? QStringLiteral("make it (as root: mkdir -m 1777 /tmp), or ") : QString()) + ownTmp;
  }
  // The user's own /tmp is named with its remedy; another user's needs none of that user's.
  const bool own = tmp.st_uid == ::geteuid();
  const QString judged = OthersMayChangeOnTheWay(tmpFd, tmp, &root, own ? QStringLiteral("/tmp") : QString());
  ::close(tmpFd);
  if (own) return judged.isEmpty() ? QString() : where + QStringLiteral("is yours, but ") + judged;
  if (!(tmp.st_mode & S_ISVTX))
    return where + QStringLiteral("is neither root's folder with the sticky bit nor yours; ") +
           (tmp.st_uid == 0 ? QStringLiteral("as root: chmod 1777 /tmp, or ") : QString()) + ownTmp;
  if (judged.isEmpty()) return QString();
  return where + QStringLiteral("is not root's: ") + judged + QStringLiteral("; ") + ownTmp;
}

// What is at the path of a pipe's socket. The connector never shows us its descriptor, so the
// path is looked at before each connect: only a socket of this user in /tmp as PipeFolderRefusal
// takes it (where no other user may rename or remove it) is connected to, never a name that
// another user holds, and never a name that is not there yet (another user could make it before
// the connector looks).
enum class PipeLook { Ours, Absent, Refused, Others };
PipeLook LookAtPipe(const std::string& path, QString* why) {
  if (const QString refusal = PipeFolderRefusal(); !refusal.isEmpty()) {
    *why = refusal;
    return PipeLook::Refused;
  }
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return PipeLook::Absent;
    *why = QStringLiteral("the office's pipe ") + PathFromNative(path) + QStringLiteral(" cannot be looked at: ") +
           QString::fromLocal8Bit(std::strerror(errno));
    return PipeLook::Refused;
  }
  if (st.st_uid != ::geteuid()) {
    *why = QStringLiteral("the office's pipe ") + PathFromNative(path) + QStringLiteral(" belongs to ") + OwnerOf(st.st_uid) +
           QStringLiteral("; Tabulon connects only to a pipe of its own user");
    return PipeLook::Others;
  }
  if (!S_ISSOCK(st.st_mode)) {
    *why = QStringLiteral("the office's pipe ") + PathFromNative(path) + QStringLiteral(" is not a socket");
    return PipeLook::Refused;
  }
  return PipeLook::Ours;
}

// Removes `path` when it is a socket of ours (another user's entry of that name stays).
void RemoveOwnSocket(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(path.c_str());
}

// Whether nothing listens on the socket `path` any more: connecting is refused.
bool NobodyListens(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

// Whether `rest` is "<digits>-<digits>-<hex digits of the random bytes>" (or, as earlier versions
// named it, without the last group) and nothing else: our own office's pipe after its stem (the
// user's office has one group of hex digits there, never more).
bool IsRunAndSession(const char* rest) {
  auto digits = [](const char*& p) {
    const char* from = p;
    while (*p >= '0' && *p <= '9') ++p;
    return p != from;
  };
  if (!(digits(rest) && *rest++ == '-' && digits(rest))) return false;
  if (*rest == 0) return true;
  if (*rest++ != '-') return false;
  int hex = 0;
  for (; (*rest >= '0' && *rest <= '9') || (*rest >= 'a' && *rest <= 'f'); ++rest) ++hex;
  return hex == 2 * PipeRandomBytes && *rest == 0;
}

struct Session {
  bool active = false;
  OfficeKind kind = OfficeKind::UsersOffice;
  std::unique_ptr<ToolProcess> office;  // our own office; null for the user's
  // Our office's temporary folder (its TMPDIR): what it writes there goes with the session.
  std::unique_ptr<ToolRunFolder> temporary;
  std::thread watchdog;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopWatchdog = false;
  std::unique_ptr<GroupActivityWatch> starting;  // our office while it starts; under `mutex`
  // The socket of our office's pipe: the office removes it when it ends by itself, not when it
  // is killed, nor when a signal ends the run.
  std::string pipeSocket;

  // False when the system has no thread to give.
  bool StartWatchdog() {
    StopWatchdog();
    stopWatchdog = false;
    return StartThread(watchdog, [this] {
      std::unique_lock<std::mutex> lock(mutex);
      while (!stopWatchdog) {
        wake.wait_for(lock, std::chrono::milliseconds(250));
        const pid_t group = watchedGroup.load();
        if (group <= 0) continue;
        if (starting) {
          const GroupActivityWatch::Verdict verdict = starting->Check();
          if (verdict == GroupActivityWatch::Working) continue;
          startVerdict.store(verdict);
          starting.reset();
          SignalProcessGroup(group, SIGKILL);
          watchedGroup.store(0);
          continue;
        }
        const qint64 started = callStartedMs.load();
        if (started && NowMs() - started > CallLimitMs) {
          watchdogFired.store(true);
          SignalProcessGroup(group, SIGKILL);
          watchedGroup.store(0);
        }
      }
    });
  }
  // From now on the watchdog holds our office (process group `group`) to the start's rule, for
  // at most `totalMs`; with 0, to the limit of a call.
  void WatchStart(pid_t group, int totalMs) {
    std::lock_guard<std::mutex> lock(mutex);
    starting = group > 0 ? std::make_unique<GroupActivityWatch>(group, connectIdleMs, totalMs) : nullptr;
    startVerdict.store(GroupActivityWatch::Working);
  }
  void StopWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopWatchdog = true;
    }
    wake.notify_all();
    if (watchdog.joinable()) watchdog.join();
  }
  // Our office and everything it started, ended now.
  void KillOffice() {
    if (!office) return;
    watchedGroup.store(0);
    // Kill ends its group too; once it was reaped, its group went with it.
    office->Kill();
    ForgetGroupAtTermination(office->Pid());
    office.reset();
    if (!pipeSocket.empty()) RemoveOwnSocket(pipeSocket);
  }
  void ForgetPipeSocket() {
    if (pipeSocket.empty()) return;
    RemoveOwnSocket(pipeSocket);
    ForgetAtTermination(pipeSocket);
    pipeSocket.clear();
  }
  ~Session() {
    StopWatchdog();
    KillOffice();
    ForgetPipeSocket();
    temporary.reset();
  }
};
Session session;

QString Fail(const QString& why) {
  lastFailure = why;
  return why;
}

// The office's program folder: where soffice on PATH really lives, else Debian's.
QString OfficeProgramFolder() {
  const QString soffice = FindTool(QStringLiteral("soffice"));
  if (!soffice.isEmpty()) {
    const QFileInfo real(QFileInfo(soffice).canonicalFilePath());
    if (QFileInfo::exists(real.absolutePath() + QStringLiteral("/fundamentalrc"))) return real.absolutePath() + u'/';
  }
  return QString::fromLatin1(DebianOfficeProgram);
}

bool LoadModule() {
  if (module) return true;
  if (!moduleFailure.isEmpty()) return false;
  // Beside the program in the build folder; in its libexec folder when installed.
  QString path = modulePath;
  if (path.isEmpty()) {
    const QString dir = QCoreApplication::applicationDirPath();
    path = dir + QStringLiteral("/tabulon-uno.so");
    if (!QFileInfo::exists(path)) path = dir + QStringLiteral("/../libexec/tabulon/tabulon-uno.so");
  }
  if (!QFileInfo::exists(path)) {
    moduleFailure = QStringLiteral("this build has no office module (it was built without the LibreOffice SDK)");
    return false;
  }
  // Never closed: the office's runtime cannot be unloaded.
  void* handle = ::dlopen(NativePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    moduleFailure = QStringLiteral("LibreOffice is not installed (") + QString::fromLocal8Bit(::dlerror()) + u')';
    return false;
  }
  const auto entry = reinterpret_cast<TabulonUnoModuleEntry>(::dlsym(handle, "TabulonUnoModule"));
  const UnoModule* table = entry ? entry() : nullptr;
  if (!table || table->version != UnoModuleVersion) {
    moduleFailure = QStringLiteral("the office module does not belong to this program");
    return false;
  }
  const QString rc = OfficeProgramFolder() + QStringLiteral("fundamentalrc");
  if (!QFileInfo::exists(rc)) {
    moduleFailure = QStringLiteral("LibreOffice is not installed (no ") + rc + u')';
    return false;
  }
  UnoModuleHost host;
  host.callBegins = CallBegins;
  host.callEnds = CallEnds;
  QString why;
  if (!table->bootstrap(rc, host, &why)) {
    moduleFailure = why;
    return false;
  }
  module = table;
  return true;
}

// Whether the path's bytes are UTF-8 text.
bool IsUtf8Path(const QString& path) { return QByteArray::fromStdString(NativePath(path)) == path.toUtf8(); }

QString FileUrlOf(const QString& folder) {
  return QStringLiteral("file://") + QString::fromLatin1(QByteArray(NativePath(folder).c_str()).toPercentEncoding("/"));
}

enum class Reached { Connected, Failed, OfficeEnded };

// Connects to the office on `pipe` when its socket is ours (see LookAtPipe); `absent` is set,
// and nothing is tried, while the name is not there.
bool ConnectToPipe(const QString& pipe, QString* why, bool* nothingAnswers, bool* absent, bool* refused) {
  *absent = *refused = *nothingAnswers = false;
  switch (LookAtPipe(PipeSocketPath(pipe), why)) {
    case PipeLook::Absent: *absent = true; return false;
    case PipeLook::Refused:
    case PipeLook::Others: *refused = true; return false;
    case PipeLook::Ours: break;
  }
  return module->connect(pipe, why, nothingAnswers);
}

Reached PipeRefused(const QString& why) {
  pipeRefused = true;
  Fail(why);
  return Reached::Failed;
}

// Fails with what the start's rule found.
Reached StartRuleFailed(int verdict) {
  if (verdict == GroupActivityWatch::Idle)
    Fail(QStringLiteral("the office did not answer and used no processor time for %1 seconds")
             .arg(connectIdleMs / 1000));
  else if (connectTotalMs % 60'000 == 0)
    Fail(QStringLiteral("the office did not answer within %1 minutes").arg(connectTotalMs / 60'000));
  else
    Fail(QStringLiteral("the office did not answer within %1 seconds").arg(connectTotalMs / 1000));
  return Reached::Failed;
}

// Tries the pipe until an office answers, our office has ended, or the start's rule ends the
// wait: for our office the watchdog applies it (and ends the office), for the user's office
// `users` (the group of the office we started for the user; an office that took its acceptor
// over is not ours to measure, so once that group is gone the wait ends after the idle limit).
// With `mayStartAgain`, a user's office whose group is gone and that has not answered for
// UsersOfficeGoneMs (or the idle limit, if shorter) is reported as ended, so that it is started
// once more: a new profile's office starts itself again, and on a busy machine that second start
// may end at once.
constexpr int UsersOfficeGoneMs = 10'000;
Reached ConnectWithin(const QString& pipe, GroupActivityWatch* users, bool mayStartAgain = false) {
  QString why;
  std::optional<Clock::time_point> goneSince;
  for (;;) {
    bool nothingAnswers = false, absent = false, refused = false;
    if (ConnectToPipe(pipe, &why, &nothingAnswers, &absent, &refused)) return Reached::Connected;
    if (refused) return PipeRefused(why);
    if (!nothingAnswers && !absent) {
      Fail(why);
      return Reached::Failed;
    }
    if (startVerdict.load() != GroupActivityWatch::Working) return StartRuleFailed(startVerdict.load());
    if (session.office && !session.office->Running()) {
      // Ended by the watchdog's rule a moment ago, or by itself.
      if (startVerdict.load() != GroupActivityWatch::Working) return StartRuleFailed(startVerdict.load());
      return Reached::OfficeEnded;
    }
    if (users) {
      const GroupActivityWatch::Verdict verdict = users->Check();
      if (users->Gone() && !goneSince) goneSince = Clock::now();
      if (mayStartAgain && goneSince &&
          (verdict == GroupActivityWatch::Idle || Clock::now() - *goneSince >= std::chrono::milliseconds(UsersOfficeGoneMs)))
        return Reached::OfficeEnded;
      if (verdict != GroupActivityWatch::Working) return StartRuleFailed(verdict);
    }
    QThread::msleep(100);
  }
}

bool StartUsersOffice() {
  QString pipe = UsersOfficePipeName();
  QString why;
  // A name another user holds is never connected to, and the user cannot remove that socket in
  // the sticky /tmp: rather than no office for good, one of a name nobody can hold ahead.
  if (LookAtPipe(PipeSocketPath(pipe), &why) == PipeLook::Others) {
    usersPipeSuffix = u'-' + RandomHex(PipeRandomBytes);
    pipe = UsersOfficePipeName();
    pipeNotice = why.left(1).toUpper() + why.mid(1) +
                 QStringLiteral(". Until Tabulon ends, it reaches your office on the pipe ") + pipe +
                 QStringLiteral(" instead.");
  }
  bool nothingAnswers = false, absent = false, refused = false;
  if (ConnectToPipe(pipe, &why, &nothingAnswers, &absent, &refused)) return true;
  if (refused) {
    PipeRefused(why);
    return false;
  }
  if (!nothingAnswers && !absent) {
    Fail(why);
    return false;
  }
  // A running office takes the acceptor over from this start; otherwise this start is the
  // user's office, with the user's profile, and it outlives us. One that ended without
  // answering is started again, twice at most; the last start waits out the idle limit.
  for (int start = 0; start < 3; ++start) {
    qint64 started = 0;
    if (!StartDetached(QStringLiteral("soffice"),
                       {QStringLiteral("--accept=pipe,name=") + pipe + QStringLiteral(";urp;StarOffice.ComponentContext"),
                        QStringLiteral("--nologo"), QStringLiteral("--norestore")},
                       {}, &started)) {
      Fail(QStringLiteral("soffice cannot be started"));
      return false;
    }
    startVerdict.store(GroupActivityWatch::Working);
    // Started in a session of its own, so its pid names its process group.
    GroupActivityWatch watch(pid_t(started), connectIdleMs, connectTotalMs);
    const Reached reached = ConnectWithin(pipe, &watch, start < 2);
    if (reached != Reached::OfficeEnded) return reached == Reached::Connected;
  }
  return false;
}

// Our office is its own program (soffice.bin) run as our child, so the kernel's death signal
// reaches it: it never outlives the run, however the run ends. What the launcher script would
// add is done here: file locking on, and a new start when the office asks for one (it does
// after the first start of a new profile).
bool StartOwnOffice() {
  static int sessions = 0;
  // Random bytes in the name, so that nobody can make a socket of that name before the office
  // does. The name still shows on the office's command line: that nothing but a socket of this
  // user is connected to (LookAtPipe) is the protection.
  const QString pipe = OwnPipeStem() + QStringLiteral("%1-%2-").arg(::getpid()).arg(++sessions) +
                       RandomHex(PipeRandomBytes);
  // The profile stays between runs: a new one costs seconds and a restart. The office takes
  // its place only as a URL of UTF-8 text: a folder whose name is not UTF-8 would become one
  // of another name, outside our private folder, so the work folder serves then.
  QString base = LargeWorkFolder();
  if (!IsUtf8Path(base)) base = WorkDir;
  const QString profile = base + QStringLiteral("office-profile/");
  if (base.isEmpty() || !IsUtf8Path(base) || !EnsurePrivateFolder(profile)) {
    Fail(QStringLiteral("no private folder for the office's profile"));
    return false;
  }
  if (FindTool(QStringLiteral("soffice")).isEmpty()) {
    Fail(QStringLiteral("soffice is not on PATH"));
    return false;
  }
  // The office's temporary files (it writes whole documents there) go to a folder of this
  // session, removed with it, never to the shared temporary folder.
  session.temporary = std::make_unique<ToolRunFolder>(QStringLiteral("OfficeTemp"));
  if (!session.temporary->Valid()) {
    session.temporary.reset();
    Fail(QStringLiteral("no private folder for the office's temporary files"));
    return false;
  }
  // Our office never runs without the watchdog that ends it when it hangs.
  if (!session.watchdog.joinable() && !session.StartWatchdog()) {
    session.temporary.reset();
    Fail(QStringLiteral("soffice cannot be started: no thread to watch it: ") + QString::fromLocal8Bit(std::strerror(EAGAIN)));
    return false;
  }
  QString program = OfficeProgramFolder() + QStringLiteral("soffice.bin");
  if (!QFileInfo(program).isExecutable()) program = QStringLiteral("soffice");
  if (!ownOfficeProgram.isEmpty()) program = ownOfficeProgram;
  const QStringList args{QStringLiteral("--headless"), QStringLiteral("--invisible"), QStringLiteral("--nologo"),
                         QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"), QStringLiteral("--nodefault"),
                         QStringLiteral("-env:UserInstallation=") + FileUrlOf(profile),
                         QStringLiteral("--accept=pipe,name=") + pipe + QStringLiteral(";urp;StarOffice.ComponentContext")};
  RunOptions options;
  options.keepStderr = false;
  // The account's own home where the start gave the libraries the run's (platform/program_home.h).
  options.environment = ProgramsHome() + QStringList{QStringLiteral("SAL_ENABLE_FILE_LOCKING=1"),
                                                     QStringLiteral("TMPDIR=") + NoSlash(session.temporary->Path())};
  // A signal that ends the run takes the pipe's socket along, once the office is ended.
  session.pipeSocket = PipeSocketPath(pipe);
  RemoveSocketAtTermination(session.pipeSocket);
  // The ten minutes count for every start together; the idle minute for each office.
  const auto deadline = Clock::now() + std::chrono::milliseconds(connectTotalMs);
  watchdogFired.store(false);
  for (int start = 0; start < 3; ++start) {
    session.office = std::make_unique<ToolProcess>();
    if (!session.office->Start(program, args, options)) {
      session.office.reset();
      Fail(QStringLiteral("soffice cannot be started"));
      return false;
    }
    // A signal that ends the run ends the office before its temporary folder goes.
    EndGroupAtTermination(session.office->Pid());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    session.WatchStart(session.office->Pid(), int(std::max<qint64>(left, 0)));
    watchedGroup.store(session.office->Pid());
    const Reached reached = ConnectWithin(pipe, nullptr);
    session.WatchStart(0, 0);
    if (reached == Reached::Connected) return true;
    const int code = reached == Reached::OfficeEnded ? session.office->ExitCode() : -1;
    session.KillOffice();
    // 81: the office asks to be started again; 79: it crashed and asks the same.
    if (reached == Reached::OfficeEnded && (code == 81 || code == 79)) continue;
    if (reached == Reached::OfficeEnded)
      Fail(code >= 0 ? QStringLiteral("the office ended at its start (exit code %1)").arg(code)
                     : QStringLiteral("the office ended at its start"));
    break;
  }
  session.StopWatchdog();
  session.ForgetPipeSocket();
  session.temporary.reset();
  if (lastFailure.isEmpty()) Fail(QStringLiteral("the office kept asking to be started again"));
  return false;
}

}  // namespace

void SetOfficeModulePath(const QString& path) { modulePath = path; }

void SetOwnOfficeProgram(const QString& program) { ownOfficeProgram = program; }

void SetOfficeStartLimits(int idleMs, int totalMs) {
  connectIdleMs = idleMs > 0 ? idleMs : DefaultConnectIdleMs;
  connectTotalMs = totalMs > 0 ? totalMs : DefaultConnectTotalMs;
}

QString OfficeFailure() { return lastFailure; }

bool OfficePipeRefused() { return pipeRefused; }

void UseOffice(OfficeKind kind) {
  if (session.active && session.kind != kind) EndOfficeSession();
  session.kind = kind;
}

void EndOfficeSession() {
  if (module) {
    // A connection whose office went away is dropped too, while the office's runtime is there.
    if (session.office && module->connected()) module->terminate();
    else module->disconnect();
  }
  session.active = false;
  session.StopWatchdog();
  if (!session.office) {
    session.ForgetPipeSocket();
    session.temporary.reset();
    return;
  }
  watchedGroup.store(0);
  const pid_t group = session.office->Pid();
  // The launcher ends when the office does; what is left of its group goes with it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(EndGraceMs);
  while (session.office->Running() && Clock::now() < deadline) QThread::msleep(50);
  if (session.office->Running()) {
    SignalProcessGroup(group, SIGTERM);
    const auto grace = Clock::now() + std::chrono::seconds(2);
    while (session.office->Running() && Clock::now() < grace) QThread::msleep(50);
  }
  session.KillOffice();
  session.ForgetPipeSocket();
  session.temporary.reset();
}

QString TakeOfficePipeNotice() { return std::exchange(pipeNotice, QString()); }

void ForgetUsersOfficePipe() {
  usersPipeSuffix.clear();
  pipeNotice.clear();
}

QString UsersOfficePipeName() {
  const std::string config = NativePath(NoSlash(LibrariesConfigHome()));
  char* real = ::realpath(config.c_str(), nullptr);
  // One that is not there yet (a new account's) is named as it will be once made.
  const QByteArray canonical = real ? QByteArray(real) : QByteArray::fromStdString(NativePath(QDir::cleanPath(NoSlash(LibrariesConfigHome()))));
  std::free(real);
  const QByteArray digest = QCryptographicHash::hash(canonical, QCryptographicHash::Sha256);
  return QStringLiteral("tabulon-") + Uid() + u'-' + QString::fromLatin1(digest.left(4).toHex()) + usersPipeSuffix;
}

void RemoveStaleOfficePipes() {
  const std::string stem = PipeSocketPrefix().substr(std::strlen("/tmp/")) + NativePath(OwnPipeStem());
  DIR* d = ::opendir("/tmp");
  if (!d) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, stem.c_str(), stem.size()) != 0 || !IsRunAndSession(e->d_name + stem.size())) continue;
    struct stat st{};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    // Not by the process id in the name: ids are reused, and containers share /tmp.
    const std::string path = std::string("/tmp/") + e->d_name;
    if (NobodyListens(path)) stale.push_back(path);
  }
  ::closedir(d);
  for (const std::string& path : stale) ::unlink(path.c_str());
}

std::shared_ptr<ComDispatchObject> NewOfficeServiceManager() {
  lastFailure.clear();
  pipeRefused = false;
  if (!LoadModule()) {
    Fail(moduleFailure);
    return nullptr;
  }
  if (session.active) {
    if (module->connected()) return module->serviceManager();
    // Our office that went away mid-run is not replaced: what it held is lost, and the run
    // must fail. The user's office that was closed since the last output is reached anew.
    if (session.kind == OfficeKind::OwnOffice) {
      Fail(watchdogFired.load()
               ? QStringLiteral("the office did not answer within %1 seconds and was ended").arg(CallLimitMs / 1000)
               : QStringLiteral("the office has ended"));
      return nullptr;
    }
    EndOfficeSession();
  }
  const bool started = session.kind == OfficeKind::OwnOffice ? StartOwnOffice() : StartUsersOffice();
  if (!started) return nullptr;
  session.active = true;
  lastFailure.clear();
  return module->serviceManager();
}
