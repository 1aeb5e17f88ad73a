// The office session of "com.sun.star.ServiceManager".
//
// Steps:
// 1. Load the office module once (dlopen beside the program) and start the office's runtime in
//    it from the office's bootstrap file; a failure is kept and said by OfficeFailure.
// 2. A creation with a live connection of the chosen kind hands out the service manager at once.
// 3. Otherwise the session starts: the user's office is asked on its pipe and started for the
//    user when nothing answers; our own office is started headless in its own process group
//    (again when it asks for a restart). Then the pipe is tried every 100 ms for one minute.
// 4. EndOfficeSession tells our office to end and signals its group when it does not.
// Ownership: this file owns our office's process (Session.office) and the watchdog thread;
// the module owns the connection. Invariants: our office never outlives the session (nor the
// program: the session's destructor ends it); the user's office is never signalled.
//
// The watchdog: the module reports the start and end of every call into the office; while our
// own office runs, a call older than the limit ends the office's process group, which breaks
// the connection, so the waiting call returns with an error instead of hanging the run.
#include "platform/com/office_bridge.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/paths.h"
#include "common/work_folders.h"
#include "platform/process.h"
#include "platform/tool_run_folder.h"
#include "platform/uno/uno_module.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ConnectLimitMs = 60'000;
constexpr int CallLimitMs = 120'000;
constexpr int EndGraceMs = 10'000;
const char* const DebianOfficeProgram = "/usr/lib/libreoffice/program/";

QString modulePath;
const UnoModule* module = nullptr;
QString moduleFailure;  // why the module cannot be used; kept for the whole run
QString lastFailure;

// The watchdog's view of the current call.
std::atomic<qint64> callStartedMs{0};  // 0: no call runs
std::atomic<int> callLimitMs{CallLimitMs};
std::atomic<pid_t> watchedGroup{0};    // our office's group; 0: nothing to end
std::atomic<bool> watchdogFired{false};

qint64 NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count() + 1;
}

void CallBegins() { callStartedMs.store(NowMs()); }
void CallEnds() { callStartedMs.store(0); }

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

  void StartWatchdog() {
    StopWatchdog();
    stopWatchdog = false;
    watchdog = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex);
      while (!stopWatchdog) {
        wake.wait_for(lock, std::chrono::milliseconds(250));
        const qint64 started = callStartedMs.load();
        const pid_t group = watchedGroup.load();
        if (started && group > 0 && NowMs() - started > callLimitMs.load()) {
          watchdogFired.store(true);
          SignalProcessGroup(group, SIGKILL);
          watchedGroup.store(0);
        }
      }
    });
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
    SignalProcessGroup(office->Pid(), SIGKILL);
    office->Kill();
    office.reset();
  }
  ~Session() {
    StopWatchdog();
    KillOffice();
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

QString Uid() { return QString::number(::geteuid()); }

// Whether the path's bytes are UTF-8 text.
bool IsUtf8Path(const QString& path) { return QByteArray::fromStdString(NativePath(path)) == path.toUtf8(); }

QString FileUrlOf(const QString& folder) {
  return QStringLiteral("file://") + QString::fromLatin1(QByteArray(NativePath(folder).c_str()).toPercentEncoding("/"));
}

enum class Reached { Connected, Failed, OfficeEnded };

// Tries the pipe until an office answers, the limit passes, or our office has ended.
Reached ConnectWithin(const QString& pipe, Clock::time_point deadline) {
  QString why;
  for (;;) {
    bool nothingAnswers = false;
    if (module->connect(pipe, &why, &nothingAnswers)) return Reached::Connected;
    if (!nothingAnswers) {
      Fail(why);
      return Reached::Failed;
    }
    if (session.office && !session.office->Running()) return Reached::OfficeEnded;
    if (Clock::now() >= deadline) {
      Fail(QStringLiteral("the office did not answer within %1 seconds").arg(ConnectLimitMs / 1000));
      return Reached::Failed;
    }
    QThread::msleep(100);
  }
}

bool StartUsersOffice() {
  const QString pipe = QStringLiteral("tabulon-") + Uid();
  QString why;
  bool nothingAnswers = false;
  if (module->connect(pipe, &why, &nothingAnswers)) return true;
  if (!nothingAnswers) {
    Fail(why);
    return false;
  }
  // A running office takes the acceptor over from this start; otherwise this start is the
  // user's office, with the user's profile, and it outlives us.
  if (!StartDetached(QStringLiteral("soffice"),
                     {QStringLiteral("--accept=pipe,name=") + pipe + QStringLiteral(";urp;StarOffice.ComponentContext"),
                      QStringLiteral("--nologo"), QStringLiteral("--norestore")})) {
    Fail(QStringLiteral("soffice cannot be started"));
    return false;
  }
  return ConnectWithin(pipe, Clock::now() + std::chrono::milliseconds(ConnectLimitMs)) == Reached::Connected;
}

// Our office is its own program (soffice.bin) run as our child, so the kernel's death signal
// reaches it: it never outlives the run, however the run ends. What the launcher script would
// add is done here: file locking on, and a new start when the office asks for one (it does
// after the first start of a new profile).
bool StartOwnOffice() {
  static int sessions = 0;
  const QString pipe = QStringLiteral("tabulon-%1-%2-%3").arg(Uid()).arg(::getpid()).arg(++sessions);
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
  QString program = OfficeProgramFolder() + QStringLiteral("soffice.bin");
  if (!QFileInfo(program).isExecutable()) program = QStringLiteral("soffice");
  const QStringList args{QStringLiteral("--headless"), QStringLiteral("--invisible"), QStringLiteral("--nologo"),
                         QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"), QStringLiteral("--nodefault"),
                         QStringLiteral("-env:UserInstallation=") + FileUrlOf(profile),
                         QStringLiteral("--accept=pipe,name=") + pipe + QStringLiteral(";urp;StarOffice.ComponentContext")};
  RunOptions options;
  options.keepStderr = false;
  options.environment = {QStringLiteral("SAL_ENABLE_FILE_LOCKING=1"),
                         QStringLiteral("TMPDIR=") + NoSlash(session.temporary->Path())};
  const auto deadline = Clock::now() + std::chrono::milliseconds(ConnectLimitMs);
  watchdogFired.store(false);
  callLimitMs.store(ConnectLimitMs);
  for (int start = 0; start < 3; ++start) {
    session.office = std::make_unique<ToolProcess>();
    if (!session.office->Start(program, args, options)) {
      session.office.reset();
      Fail(QStringLiteral("soffice cannot be started"));
      return false;
    }
    watchedGroup.store(session.office->Pid());
    if (!session.watchdog.joinable()) session.StartWatchdog();
    const Reached reached = ConnectWithin(pipe, deadline);
    if (reached == Reached::Connected) {
      callLimitMs.store(CallLimitMs);
      return true;
    }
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
  session.temporary.reset();
  callLimitMs.store(CallLimitMs);
  if (lastFailure.isEmpty()) Fail(QStringLiteral("the office kept asking to be started again"));
  return false;
}

}  // namespace

void SetOfficeModulePath(const QString& path) { modulePath = path; }

QString OfficeFailure() { return lastFailure; }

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
    session.temporary.reset();
    return;
  }
  watchedGroup.store(0);
  const pid_t group = session.office->Pid();
  // The launcher ends when the office does; the office itself may linger in the group.
  const auto deadline = Clock::now() + std::chrono::milliseconds(EndGraceMs);
  while ((session.office->Running() || SignalProcessGroup(group, 0)) && Clock::now() < deadline) QThread::msleep(50);
  if (SignalProcessGroup(group, 0)) {
    SignalProcessGroup(group, SIGTERM);
    const auto grace = Clock::now() + std::chrono::seconds(2);
    while (SignalProcessGroup(group, 0) && Clock::now() < grace) {
      session.office->Running();
      QThread::msleep(50);
    }
  }
  session.KillOffice();
  session.temporary.reset();
}

std::shared_ptr<ComDispatchObject> NewOfficeServiceManager() {
  lastFailure.clear();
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
