#include "test_support.h"

#include <grp.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/process.h"

TempFolder::TempFolder() {
  // Auto-removal is turned off because this QTemporaryDir dies when the constructor returns, while
  // the folder must last until the destructor removes it.
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tabulon-test-XXXXXX"));
  dir.setAutoRemove(false);
  // The trailing slash lets file() append a bare name: path_ + "bin" names a child of the folder.
  path_ = dir.path() + u'/';
}

TempFolder::~TempFolder() {
  // Make everything removable again, also what a test locked down.
  QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), path_});
  // Removed by the system's own names: the toolkit cannot reach names that are not UTF-8.
  QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--one-file-system"), path_});
}

// A file that cannot be opened is skipped without a word; Truncate makes a shorter rewrite replace
// the old content instead of leaving its tail.
void WriteFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
}

// A missing or unreadable file gives an empty array, the same as an empty file.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records the variable's state before a change: its value when set, its name alone when unset.
// Every Set or Clear records again, so a variable changed twice has two records, the later one
// holding the first change's value.
void ScopedEnvironment::Keep(const char* name) {
  if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
  else unset_.emplace_back(name);
}

void ScopedEnvironment::Set(const char* name, const QString& value) {
  Keep(name);
  qputenv(name, value.toUtf8());
}

void ScopedEnvironment::Clear(const char* name) {
  Keep(name);
  qunsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
  // Backwards, so that a variable set twice gets its first value back.
  for (auto it = unset_.rbegin(); it != unset_.rend(); ++it) qunsetenv(it->c_str());
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) qputenv(it->first.c_str(), QByteArray::fromStdString(it->second));
  // Called after the variables are back, so that tools found under this case's settings are
  // forgotten too, as the header promises.
  ForgetFoundTools();
}

// env_ is declared after root_ and is destroyed first, so the variables are restored before the
// folder they point into is removed.
OfficeCheckStandIn::OfficeCheckStandIn(const QByteArray& xdgMime, bool soffice) {
  QDir().mkpath(root_.file("bin"));
  QDir().mkpath(root_.file("data/applications"));
  if (soffice) {
    WriteFile(root_.file("bin/soffice"), "#!/bin/sh\n");
    ::chmod(root_.file("bin/soffice").toLocal8Bit().constData(), 0755);
  }
  // Both desktop entries run soffice with %U.
  for (const char* kind : {"writer", "calc"})
    WriteFile(root_.file(QStringLiteral("data/applications/office-%1.desktop").arg(kind)),
              "[Desktop Entry]\nType=Application\nName=Office\nExec=soffice %U\n");
  Answer(xdgMime);
  // Only these on PATH, so that the system's own soffice is not found.
  QFile::link(QStringLiteral("/bin/sleep"), root_.file("bin/sleep"));
  // PATH is replaced, not extended, so only the scripts and the sleep link in bin can be found.
  env_.Set("PATH", root_.file("bin"));
  env_.Set("XDG_DATA_HOME", root_.file("data"));
  // This folder is never created, so the applications folder under XDG_DATA_HOME is the only one
  // searched.
  env_.Set("XDG_DATA_DIRS", root_.file("none"));
  ForgetFoundTools();
}

// The caller's bytes follow the shebang, so xdgMime is shell code. chmod runs on every call
// because the first write creates the file without execute bits.
void OfficeCheckStandIn::Answer(const QByteArray& xdgMime) {
  WriteFile(root_.file("bin/xdg-mime"), "#!/bin/sh\n" + xdgMime);
  ::chmod(root_.file("bin/xdg-mime").toLocal8Bit().constData(), 0755);
}

// Counts newlines in bin/xdg-mime.log. A script that never writes the log gives 0, since ReadFile
// returns an empty array for a missing file.
int OfficeCheckStandIn::Asked() const { return int(ReadFile(root_.file("bin/xdg-mime.log")).count('\n')); }

void ApplyEnvironment(QProcess& p, const QStringList& env) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const QString& kv : env) {
    // The split is at the first "=", so "A=b=c" sets A to "b=c", and "A=" leaves an empty value,
    // which removes A.
    const qsizetype eq = kv.indexOf(u'=');
    const QString name = kv.left(eq), value = kv.mid(eq + 1);
    if (value.isEmpty()) e.remove(name);
    else e.insert(name, value);
  }
  p.setProcessEnvironment(e);
}

namespace {

// True once process `pid` catches SIGTERM, i.e. it can be asked to end in order.
bool CatchesTermination(qint64 pid) {
  // /proc/<pid>/status is missing once the process is gone, so a process that has ended reads as
  // not catching the signal.
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    // SigCgt is a hex mask with bit n-1 standing for signal n. SIGTERM is 15, so bit 14 is tested:
    // a mask of 0x4000 answers true.
    const quint64 mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
    return mask & (quint64(1) << (15 - 1));
  }
  return false;
}
}  // namespace

int FinishProgram(QProcess& p, int timeoutMs, QString* err) {
  // Waiting on a process that has ended already reports a failure, so only a running one waits.
  if (p.state() != QProcess::NotRunning && !p.waitForFinished(timeoutMs)) {
    // After kill() the second wait uses Qt's default limit. *err is left untouched on this path.
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (err) *err = QString::fromUtf8(p.readAllStandardError());
  // A crash gives -2, so a program's own exit codes and the helper's failure values can only
  // collide when the program itself exits with -1 or -2.
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

int RunProgram(const QString& program, const QStringList& args, const QStringList& env, QString* err) {
  QProcess p;
  ApplyEnvironment(p, env);
  p.start(program, args);
  return FinishProgram(p, HungProgramMs, err);
}

int RunProgramAndClose(const QString& program, const QStringList& args, const QStringList& env, QString* err) {
  QProcess p;
  ApplyEnvironment(p, env);
  p.start(program, args);
  // Gives up with -1 when the program has not started within ten seconds.
  if (!p.waitForStarted(10000)) return -1;
  QElapsedTimer clock;
  clock.start();
  // Polls every 10 ms until the program has installed a SIGTERM handler, has ended, or
  // HungProgramMs has passed. A SIGTERM sent before the handler exists would end the program by
  // the default action, which FinishProgram reports as -2, not as the program's own orderly exit.
  while (clock.elapsed() < HungProgramMs && p.state() == QProcess::Running && !CatchesTermination(p.processId()))
    p.waitForFinished(10);
  // A run that ended by itself (a start-up failure) is only collected.
  if (p.state() == QProcess::Running) p.terminate();
  return FinishProgram(p, HungProgramMs, err);
}

namespace {
// One namespace for the whole test process: mounts made in it vanish with the process.
bool OwnMountNamespace(QString* why) {
  // Static, so the attempt is made once per test process and a failure is never retried.
  static int state = 0;  // 0 not tried, 1 done, -1 failed
  if (state == 0) {
    // After unshare the mounts are still shared with the parent namespace; making / private and
    // recursive keeps mounts made here from reaching the host.
    state = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                ? 1
                : -1;
  }
  if (state < 0 && why) *why = QStringLiteral("no mount namespace of our own here (not root?)");
  return state > 0;
}
}  // namespace

bool MountScratch(const QString& folder, const QString& type, const QString& options, QString* why) {
  if (!OwnMountNamespace(why)) return false;
  const QByteArray target = folder.toLocal8Bit();
  if (type == QLatin1String("tmpfs")) {
    // `options` is passed as tmpfs mount data ("size=64k"); "scratch" is only the source name the
    // mount table shows.
    if (::mount("scratch", target.constData(), "tmpfs", 0, options.toLatin1().constData()) == 0) return true;
    if (why) *why = QStringLiteral("cannot mount a tmpfs here");
    return false;
  }
  // A FUSE file system over a folder beside the mount point: one without unnamed files.
  QString source = folder;
  while (source.endsWith(u'/')) source.chop(1);
  // For a folder "/t/mnt/" the trailing slashes are dropped first, giving the source
  // "/t/mnt.source" beside it.
  source += QStringLiteral(".source");
  QDir().mkpath(source);
  QString err;
  // Any type other than tmpfs or bindfs lands here too, with an empty err after the colon.
  if (type != QLatin1String("bindfs") || RunProgram(QStringLiteral("bindfs"), {source, folder}, {}, &err) != 0) {
    if (why) *why = QStringLiteral("cannot mount ") + type + QStringLiteral(" here: ") + err;
    return false;
  }
  return true;
}

void Unmount(const QString& folder) {
  // A FUSE daemon ends once its mount is gone.
  if (::umount2(folder.toLocal8Bit().constData(), 0) != 0) ::umount2(folder.toLocal8Bit().constData(), MNT_DETACH);
}

int RunAsNobody(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Groups, then gid, then uid: once the uid is nobody the process may no longer change its
    // groups or gid. Status 255 marks this failure.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(NobodyId, NobodyId, NobodyId) != 0 ||
        ::setresuid(NobodyId, NobodyId, NobodyId) != 0)
      ::_exit(255);
    ::_exit(body() & 0xFF);
  }
  int status = 0;
  // Retries only when a signal interrupted the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal counts as -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

QStringList AsNobodyCommand() {
  // The caller appends the program and its arguments after these options.
  return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(NobodyId), QStringLiteral("--regid=%1").arg(NobodyId),
          QStringLiteral("--clear-groups")};
}

ListeningSocket::ListeningSocket(const QString& path, Conduct conduct, const QByteArray& reply)
    : conduct_(conduct), reply_(reply) {
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit in sun_path; a longer one leaves fd_ at -1, so ok()
  // is false.
  if (size_t(native.size()) >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, native.constData(), size_t(native.size()) + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                   ::listen(fd_, conduct == TakesNoConnection ? 0 : 8) != 0)) {
    Close();
    return;
  }
  if (fd_ < 0) return;
  if (conduct == TakesNoConnection) {
    // A queue of none holds one connection: this one fills it.
    queued_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The connect is non-blocking, so it cannot hang the constructor while it takes the one queue
    // slot.
    if (queued_ < 0 || ::connect(queued_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
    return;
  }
  Begin();
}

ListeningSocket::ListeningSocket(Conduct conduct, const QByteArray& reply) : conduct_(conduct), reply_(reply) {
  // sin_port stays 0 from the value-initialisation, so bind picks a free port, which getsockname
  // then reads back into port_.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Close();
    return;
  }
  port_ = ntohs(address.sin_port);
  Begin();
}

ListeningSocket::~ListeningSocket() { Close(); }

void ListeningSocket::Begin() {
  // The pipe lets Close wake Serve's poll, which otherwise waits without a time limit.
  if (::pipe2(stop_, O_CLOEXEC) != 0) {
    Close();
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

QByteArray ListeningSocket::Received() const {
  // The lock pairs with the one in Serve, which writes received_ from its own thread.
  std::lock_guard<std::mutex> hold(mutex_);
  return received_;
}

void ListeningSocket::Serve() {
  // Slot 0 is the stop pipe, slot 1 the listening socket; clients are appended from slot 2
  // onwards.
  std::vector<pollfd> watched{{stop_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents) break;
    if (watched[1].revents & POLLIN) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) watched.push_back({client, POLLIN, 0});
    }
    for (size_t i = 2; i < watched.size();) {
      if (!watched[i].revents) {
        ++i;
        continue;
      }
      char bytes[256];
      const ssize_t got = ::read(watched[i].fd, bytes, sizeof bytes);
      if (got > 0) {
        std::lock_guard<std::mutex> hold(mutex_);
        // Each read replaces received_, so it holds the latest chunk of at most 256 bytes, not
        // everything a client sent.
        received_ = QByteArray(bytes, got);
      }
      // A read of 0 (the client closed) or an error drops the client under every conduct.
      // ClosesWithoutAnswer drops it after its first data, and Answers drops it when its reply is
      // only partly written.
      bool keep = got > 0 && conduct_ != ClosesWithoutAnswer;
      if (keep && conduct_ == Answers)
        keep = ::write(watched[i].fd, reply_.constData(), size_t(reply_.size())) == reply_.size();
      if (!keep) {
        ::close(watched[i].fd);
        // i is not advanced, because the erase moved the next client into slot i.
        watched.erase(watched.begin() + ptrdiff_t(i));
      } else {
        ++i;
      }
    }
  }
  // Only client sockets are closed here; the pipe and the listening socket belong to Close.
  for (size_t i = 2; i < watched.size(); ++i) ::close(watched[i].fd);
}

void ListeningSocket::Close() {
  if (thread_.joinable()) {
    const char stop = 0;
    // Aborts rather than join, since a thread that never saw the stop byte would keep the join
    // waiting forever.
    if (::write(stop_[1], &stop, 1) != 1) std::abort();
    thread_.join();
  }
  // Each descriptor is set to -1, so a second call, such as the destructor's after an explicit
  // Close, does nothing. The socket file of a path is never unlinked.
  for (int* fd : {&stop_[0], &stop_[1], &queued_, &fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

long long ReapedChildrenCpuMs() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  // Seconds and microseconds are summed separately: 1 s + 600000 µs of user time and 0 s + 700000
  // µs of system time give 1000 + 1300 = 2300 ms. Children not yet waited for are not counted.
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

bool SetAcl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("setfacl"), args);
  // An absent setfacl never starts, so waitForFinished fails and the answer is false.
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool AclsWorkIn(const QString& folder) {
  const QString probe = folder + QStringLiteral("/acl-probe");
  WriteFile(probe, "");
  // Grants nobody read access to an empty probe file; the probe is removed whether or not that
  // worked.
  const bool works = SetAcl({QStringLiteral("-m"), QStringLiteral("u:%1:r").arg(NobodyId), probe});
  QFile::remove(probe);
  return works;
}
