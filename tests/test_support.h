#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A fresh folder below the system temporary folder, removed when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const QString& path() const { return path_; }  // with trailing "/"
  QString file(const QString& name) const { return path_ + name; }

 private:
  QString path_;
};

void WriteFile(const QString& path, const QByteArray& content);
QByteArray ReadFile(const QString& path);
// The processor time (user and system, milliseconds) of this process's children that ended and
// were reaped so far: a limit of processor time is checked by it, since the wall-clock time a
// child takes to spend it grows with the machine's load.
long long ReapedChildrenCpuMs();

// Environment variables set for one case and restored after it (found tools forgotten).
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();
  void Set(const char* name, const QString& value);
  void Clear(const char* name);

 private:
  void Keep(const char* name);
  std::vector<std::pair<std::string, std::string>> saved_;
  std::vector<std::string> unset_;
};

// The office check's world while the object lives: `xdgMime`, a shell script, stands in for
// xdg-mime, alone on PATH with sleep; soffice is there (a stand-in) unless `soffice` is false,
// and the applications folder holds office-writer.desktop and office-calc.desktop, whose Exec runs it.
class OfficeCheckStandIn {
 public:
  explicit OfficeCheckStandIn(const QByteArray& xdgMime, bool soffice = true);
  // Another xdg-mime from now on.
  void Answer(const QByteArray& xdgMime);
  // The lines of the log a script writes to "$0.log": how often it was asked, when it says so.
  int Asked() const;

 private:
  TempFolder root_;
  ScopedEnvironment env_;
};

class QProcess;
// The process's environment: this one's with the settings "NAME=value" ("NAME=" removes NAME).
void ApplyEnvironment(QProcess& p, const QStringList& env);

// Runs a program with extra environment settings ("NAME=value"; "NAME=" removes NAME) and
// returns its exit code; stderr is collected in *err when given.
int RunProgram(const QString& program, const QStringList& args, const QStringList& env, QString* err = nullptr);
// Waits for a started program to end (killed after `timeoutMs`); its exit code, -1 when it did
// not end in time, -2 after a crash. stderr is collected in *err when given.
class QProcess;
int FinishProgram(QProcess& p, int timeoutMs, QString* err = nullptr);
// How long a test waits for a program it started before it counts it as hung: a run of the
// sanitizers' build that takes seconds on a quiet machine may take minutes on a busy one, so
// this only ends a test that would otherwise never end.
constexpr int HungProgramMs = 600000;

// The same for a program that runs until it is told to end: once it is up, it gets SIGTERM (what
// a desktop session sends at logout) and is waited for.
int RunProgramAndClose(const QString& program, const QStringList& args, const QStringList& env,
                       QString* err = nullptr);

// A file system of its own mounted at the existing folder `folder`, seen only by this test
// process and the programs it starts (the process gets a mount namespace of its own): "tmpfs"
// with `options` such as "size=64k", or "bindfs" (FUSE, over a folder beside `folder`). Needs
// root and the right to mount: false, with *why for GTEST_SKIP, otherwise.
bool MountScratch(const QString& folder, const QString& type, const QString& options, QString* why);
void Unmount(const QString& folder);

// Runs `body` in a child process as the unprivileged user nobody (uid and gid 65534, no other
// groups); its result (0 to 255), or -1 when the child could not become nobody. Needs root.
constexpr unsigned NobodyId = 65534;
int RunAsNobody(const std::function<int()>& body);
// The command that runs a program as nobody: setpriv and its options, the program to follow.
QStringList AsNobodyCommand();

// A display server's stand-in while the object lives, on a local socket at `path` or on a TCP
// port of 127.0.0.1 (`port()`): it takes every connection and answers the client's first bytes
// with `reply` (every display answers the first request of a client), or acts as `conduct` says.
// It speaks no more of any protocol than that.
class ListeningSocket {
 public:
  enum Conduct {
    Answers,
    NeverAnswers,         // holds every connection open and says nothing (a dead forwarding)
    ClosesWithoutAnswer,  // closes each connection once the client's first bytes came
    TakesNoConnection,    // never accepts; its queue is full, so a connect waits
  };
  explicit ListeningSocket(const QString& path, Conduct conduct = Answers, const QByteArray& reply = QByteArray(1, '\0'));
  explicit ListeningSocket(Conduct conduct, const QByteArray& reply = QByteArray(1, '\0'));
  ~ListeningSocket();
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }
  // The first bytes the latest connection sent.
  QByteArray Received() const;
  // Stops listening; the socket's name stays, as a display that ended leaves it.
  void Close();

 private:
  void Begin();
  void Serve();
  int fd_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  int queued_ = -1;  // the connection that fills the queue of one that takes none
  Conduct conduct_;
  QByteArray reply_;
  mutable std::mutex mutex_;
  QByteArray received_;
  std::thread thread_;
};

// Runs setfacl with `args` (the path last); false where it failed. AclsWorkIn: whether setfacl
// is there and the file system under `folder` keeps POSIX ACLs (a probe file is given one).
bool SetAcl(const QStringList& args);
bool AclsWorkIn(const QString& folder);
