#include "platform/process.h"

#include <gtest/gtest.h>
#include <optional>
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>

#include "test_support.h"

namespace {
// Running, not merely a zombie waiting for a parent that does not reap it.
bool Alive(qint64 pid) {
  const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
  const qsizetype close = stat.lastIndexOf(')');
  return close > 0 && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// The pid a shell script wrote into a file, once it is there.
qint64 ReadPid(const QString& file) {
  for (int i = 0; i < 200; ++i) {
    const QByteArray text = ReadFile(file).trimmed();
    if (!text.isEmpty()) return text.toLongLong();
    QThread::msleep(10);
  }
  return -1;
}
}  // namespace

TEST(Process, RunsWithArgumentsInputAndEnvironment) {
  TempFolder dir;
  RunOptions o;
  o.input = "one\ntwo\n";
  o.workingDir = dir.path();
  o.environment = {"TABULON_PROBE=yes", "HOME="};
  const ProcessResult r = RunProcess("sh", {"-c", "cat; pwd; echo \"$TABULON_PROBE:${HOME-unset}:$0\" >&2; exit 3", "a; touch INJECTED"}, o);
  EXPECT_EQ(r.outcome, ProcessResult::Exited);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "one\ntwo\n" + QFile::encodeName(dir.path()).chopped(1) + "\n");
  EXPECT_EQ(r.err, "yes:unset:a; touch INJECTED\n");
  EXPECT_FALSE(QFile::exists(dir.file("INJECTED")));
  EXPECT_FALSE(r.Succeeded());
  EXPECT_EQ(r.Reason("/bin/sh"), "sh failed with exit code 3");
}

// A descriptor the child is asked to keep reaches it under its number; no other one does.
TEST(Process, AChildKeepsOnlyTheDescriptorsItIsGiven) {
  TempFolder dir;
  WriteFile(dir.file("kept"), "kept\n");
  WriteFile(dir.file("other"), "other\n");
  const int kept = ::open(QFile::encodeName(dir.file("kept")).constData(), O_RDONLY | O_CLOEXEC);
  const int other = ::open(QFile::encodeName(dir.file("other")).constData(), O_RDONLY);
  ASSERT_GE(kept, 3);
  ASSERT_GE(other, 3);
  RunOptions o;
  o.keepDescriptors = {kept};
  const ProcessResult r = RunProcess(
      "sh", {"-c", "cat /proc/self/fd/$0; [ -e /proc/self/fd/$1 ] && echo leaked; exit 0", QString::number(kept),
             QString::number(other)},
      o);
  EXPECT_EQ(r.out, "kept\n");
  EXPECT_EQ(::fcntl(kept, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "ours keeps its mark";
  ::close(kept);
  ::close(other);
}

TEST(Process, LimitsEndTheChildAndEverythingItStarted) {
  TempFolder dir;
  struct Case {
    const char* name;
    RunOptions options;
    ProcessResult::Outcome outcome;
  } cases[] = {{"time", {}, ProcessResult::TimedOut}, {"idle", {}, ProcessResult::TimedOut},
               {"cancel", {}, ProcessResult::Cancelled}};
  cases[0].options.timeLimitMs = 300;
  cases[1].options.timeLimitMs = 20000;
  cases[1].options.idleLimitMs = 300;
  int asked = 0;
  cases[2].options.cancel = [&asked] { return ++asked > 20; };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString pidFile = dir.file(c.name);
    // The grandchild must end with the child: it is in the child's process group.
    const ProcessResult r = RunProcess("sh", {"-c", "sleep 30 & echo $! > \"$0\"; wait", pidFile}, c.options);
    EXPECT_EQ(r.outcome, c.outcome);
    const qint64 grandchild = ReadPid(pidFile);
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 100 && Alive(grandchild); ++i) QThread::msleep(10);
    EXPECT_FALSE(Alive(grandchild));
  }
}

// Limits in processor time: a child that waits without spending any keeps going up to its
// wall-clock ceiling, one that spends its budget is ended, whatever the wall-clock time; the idle
// budget counts what it spent since it last printed; what it started counts with it.
TEST(Process, ProcessorTimeLimitsCountWhatTheChildSpends) {
  // Spins until it has spent 10 clock ticks more of its own processor time (user and system:
  // reading /proc is mostly the system's time, which the budgets count too), then prints "x".
  const QString spinAndPrint =
      "spin() { read -r l < /proc/$$/stat; set -- ${l##*) }; t=$((${12} + ${13} + 10)); "
      "while read -r l < /proc/$$/stat; set -- ${l##*) }; [ $((${12} + ${13})) -lt $t ]; do :; done; }; ";
  struct Case {
    const char* what;
    QString script;
    int cpu, idleCpu, idle, time;
    ProcessResult::Outcome outcome;
    QByteArray out;
    int atLeastMs;
  } cases[] = {
      {"waits past its budgets without spending", "echo a; sleep 1; echo b", 200, 200, 0, 8000,
       ProcessResult::Exited, "a\nb\n", 900},
      {"spins past its budget", "echo a; while :; do :; done", 300, 0, 0, 20000, ProcessResult::TimedOut, "a\n", 250},
      {"a child of it spins", "(while :; do :; done) & wait", 300, 0, 0, 20000, ProcessResult::TimedOut, "", 250},
      {"spins without printing", "echo a; while :; do :; done", 0, 300, 0, 20000, ProcessResult::TimedOut, "a\n", 250},
      // Each line comes after 100 ms spent: the idle budget holds, the whole one ends it.
      {"spins and prints", spinAndPrint + "while :; do spin; echo x; done", 1000, 300, 0, 20000,
       ProcessResult::TimedOut, {}, 950},
      {"sleeps for good: its ceiling", "sleep 30", 200, 0, 0, 700, ProcessResult::TimedOut, "", 650},
      {"silent for good: its idle ceiling", "echo a; sleep 30", 0, 200, 700, 20000, ProcessResult::TimedOut,
       "a\n", 650},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions o;
    o.cpuLimitMs = c.cpu;
    o.idleCpuLimitMs = c.idleCpu;
    o.idleLimitMs = c.idle;
    o.timeLimitMs = c.time;
    QElapsedTimer clock;
    clock.start();
    const long long cpuBefore = ReapedChildrenCpuMs();
    const ProcessResult r = RunProcess("sh", {"-c", c.script}, o);
    EXPECT_EQ(r.outcome, c.outcome);
    if (!c.out.isNull()) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_GE(r.out.count('\n'), 3) << r.out.constData();
    }
    EXPECT_GE(clock.elapsed(), c.atLeastMs);
    // Ended at its budget, not at its ceiling: what it spent is the budget, however long that took.
    EXPECT_LT(ReapedChildrenCpuMs() - cpuBefore, std::max(c.cpu, c.idleCpu) + 1000);
    EXPECT_LT(clock.elapsed(), 25000);
  }
}

// A busy machine gives the answer a quiet one gives: a child that needs 300 ms of processor time
// and shares its processor with another that spins takes about twice that long; it keeps a budget
// of 500 ms, and a wall-clock ceiling of 500 ms, in which the time it waits for the processor
// does not count.
TEST(Process, AChildThatWaitsForAProcessorKeepsItsBudgetAndCeiling) {
  cpu_set_t set;
  ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &set)) ++cpu;
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
    while (!stop) {
    }
  });
  const struct {
    const char* what;
    int cpu, time;
  } cases[] = {{"its budget", 500, 20000}, {"its ceiling", 5000, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions o;
    o.cpuLimitMs = c.cpu;
    o.timeLimitMs = c.time;
    QElapsedTimer clock;
    clock.start();
    const ProcessResult r = RunProcess(
        "taskset", {"-c", QString::number(cpu), "sh", "-c",
                    "read -r l < /proc/$$/stat; set -- ${l##*) }; t=$((${12} + ${13} + 30)); "
                    "while read -r l < /proc/$$/stat; set -- ${l##*) }; [ $((${12} + ${13})) -lt $t ]; do :; done; "
                    "echo done"},
        o);
    EXPECT_TRUE(r.Succeeded()) << r.Reason("sh").toStdString();
    EXPECT_EQ(r.out, "done\n");
    EXPECT_GT(clock.elapsed(), 500) << "it waited for its processor";
  }
  stop = true;
  busy.join();
}

TEST(Process, DrainsLargeOutputAndKeepsOnlyTheLimit) {
  RunOptions o;
  o.outputLimit = 1000;
  const ProcessResult r = RunProcess("sh", {"-c", "head -c 5000000 /dev/zero; head -c 3000000 /dev/zero >&2"}, o);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(r.out.size(), 1000);
  EXPECT_EQ(r.err.size(), 1000);
}

TEST(Process, MissingProgramsAndCrashes) {
  EXPECT_EQ(RunProcess("no-such-tool-tabulon", {}).outcome, ProcessResult::NotStarted);
  EXPECT_EQ(FindTool("no-such-tool-tabulon"), "");
  EXPECT_TRUE(FindTool("sh").startsWith('/'));
  const ProcessResult r = RunProcess("sh", {"-c", "kill -SEGV $$"});
  EXPECT_EQ(r.outcome, ProcessResult::Crashed);
  EXPECT_EQ(r.signal, SIGSEGV);
}

// A program that cannot be run, or a working folder that is not there, is told apart from a
// program that ran and failed, for a waited-for and a stay-open child alike.
TEST(Process, AFailedExecIsReportedAsNotStarted) {
  TempFolder dir;
  WriteFile(dir.file("not-a-program"), "\x01\x02 neither a script nor a program\n");
  ::chmod(QFile::encodeName(dir.file("not-a-program")).constData(), 0755);
  struct Case {
    const char* name;
    QString program;
    QString workingDir;
  } cases[] = {{"no exec format", dir.file("not-a-program"), {}},
               {"no working folder", QStringLiteral("true"), dir.file("gone")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.workingDir = c.workingDir;
    EXPECT_EQ(RunProcess(c.program, {}, o).outcome, ProcessResult::NotStarted);
    ToolProcess tool;
    EXPECT_FALSE(tool.Start(c.program, {}, o));
  }
  EXPECT_TRUE(RunProcess("true", {}).Succeeded()) << "and the next start works";
}

// What the child is given before its exec: its own process group (or session), its address
// space limit, no blocked signal and SIGPIPE at its default although we ignore it; the starting
// thread gets its own signal mask back.
TEST(Process, AChildStartsWithItsGroupLimitAndPlainSignals) {
  sigset_t before, after;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
  // The child reads its own records (a shell would clear its signal mask itself).
  const QStringList args = {"-hE", "^([0-9]+ \\(|Sig(Blk|Ign):|Max address space)", "/proc/self/stat",
                            "/proc/self/status", "/proc/self/limits"};
  for (bool ownSession : {false, true}) {
    SCOPED_TRACE(ownSession ? "own session" : "own group");
    RunOptions o;
    o.addressSpaceLimit = qint64(3) << 29;
    o.ownSession = ownSession;
    const ProcessResult r = RunProcess("grep", args, o);
    ASSERT_TRUE(r.Succeeded()) << r.err.constData();
    const QList<QByteArray> lines = r.out.split('\n');
    ASSERT_GE(lines.size(), 4) << r.out.constData();
    // pid (name) state ppid pgrp session
    const QList<QByteArray> stat = lines[0].mid(lines[0].lastIndexOf(')') + 2).split(' ');
    const QByteArray pid = lines[0].left(lines[0].indexOf(' '));
    EXPECT_EQ(stat[1].toLongLong(), ::getpid());
    EXPECT_EQ(stat[2], pid) << "its own process group";
    EXPECT_EQ(stat[3] == pid, ownSession) << "a session of its own only when asked";
    EXPECT_EQ(lines[1].simplified(), "SigBlk: 0000000000000000");
    const qulonglong ignored = lines[2].mid(lines[2].indexOf(':') + 1).trimmed().toULongLong(nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "ignored signals " << lines[2].constData();
    EXPECT_EQ(lines[3].simplified(), "Max address space 1610612736 1610612736 bytes");
  }
  ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int sig = 1; sig < SIGRTMIN; ++sig) EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << sig;
}

namespace {
volatile sig_atomic_t usr1Arrived = 0;
void NoteUsr1(int) { usr1Arrived = 1; }
}  // namespace

// The child sets every handled signal back to its default before its exec; our own handlers stay
// set, for a waited-for and a stay-open child alike.
TEST(Process, OurSignalHandlersStaySetWhenAChildStarts) {
  struct sigaction mine {}, old{};
  mine.sa_handler = NoteUsr1;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &mine, &old), 0);
  ASSERT_TRUE(RunProcess("/bin/true", {}).Succeeded());
  ToolProcess tool;
  ASSERT_TRUE(tool.Start("cat", {}));
  tool.Kill();
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGUSR1, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, &NoteUsr1);
  if (now.sa_handler == &NoteUsr1) {
    usr1Arrived = 0;
    ::raise(SIGUSR1);
    EXPECT_EQ(usr1Arrived, 1) << "the handler runs";
  }
  ::sigaction(SIGUSR1, &old, nullptr);
}

// The death signal follows the thread that started the child: once it has ended, so has the child.
TEST(Process, AChildEndsWithTheThreadThatStartedIt) {
  ToolProcess tool;
  bool started = false;
  std::thread([&] { started = tool.Start("sleep", {"30"}); }).join();
  ASSERT_TRUE(started);
  for (int i = 0; i < 200 && Alive(tool.Pid()); ++i) QThread::msleep(10);
  EXPECT_FALSE(Alive(tool.Pid()));
}

TEST(Process, DetachedProgramsOutliveTheCallAndLeaveNoZombie) {
  TempFolder dir;
  qint64 pid = 0;
  ASSERT_TRUE(StartDetached("sh", {"-c", "echo $$ > \"$0\"; sleep 30", dir.file("pid")}, dir.path(), &pid));
  EXPECT_EQ(ReadPid(dir.file("pid")), pid);
  EXPECT_TRUE(Alive(pid));
  EXPECT_EQ(::getsid(pid_t(pid)), pid);  // a session of its own
  ::kill(pid_t(pid), SIGKILL);
  EXPECT_FALSE(StartDetached("no-such-tool-tabulon", {}));
}

// An observed start reports from the event loop how the program ended, while the caller goes on;
// what watches it holds none of our files open (a lock of ours is free once we let it go).
TEST(Process, AnObservedDetachedProgramReportsItsEnd) {
  auto endOf = [](const QStringList& script) {
    std::optional<DetachedStart> end;
    EXPECT_TRUE(StartDetachedObserved("sh", script, [&](const DetachedStart& s) { end = s; }));
    for (int i = 0; i < 500 && !end; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(10);
    }
    return end;
  };
  const auto exited = endOf({"-c", "exit 7"});
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->outcome, DetachedStart::Exited);
  EXPECT_EQ(exited->exitCode, 7);
  const auto killed = endOf({"-c", "kill -KILL $$"});
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->outcome, DetachedStart::Crashed);
  EXPECT_EQ(killed->signal, SIGKILL);
  bool called = false;
  EXPECT_FALSE(StartDetachedObserved("no-such-tool-tabulon", {}, [&](const DetachedStart&) { called = true; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(called);

  TempFolder dir;
  const std::string lockFile = (dir.path() + "lock").toStdString();
  const int held = ::open(lockFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ASSERT_TRUE(StartDetachedObserved("sh", {"-c", "echo $$ > \"$0\"; exec sleep 30", dir.file("pid")},
                                    [&](const DetachedStart&) { called = true; }));
  const qint64 pid = ReadPid(dir.file("pid"));
  EXPECT_TRUE(Alive(pid));
  ::close(held);
  const int again = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0) << "the watcher keeps a descriptor of ours";
  ::close(again);
  ::kill(pid_t(pid), SIGKILL);
  for (int i = 0; i < 500 && !called; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  EXPECT_TRUE(called) << "the end of a program that ran on is reported too";
}

TEST(Process, ToolProcessAnswersRequestsUntilFinished) {
  ToolProcess tool;
  ASSERT_TRUE(tool.Start("sh", {"-c", "while read line; do echo \"got $line\"; echo '{ready}'; done"}));
  for (const char* request : {"a", "b"}) {
    ASSERT_TRUE(tool.Write(QByteArray(request) + "\n"));
    QByteArray answer;
    ASSERT_TRUE(tool.ReadUntil("{ready}\n", 5000, &answer));
    EXPECT_EQ(answer, "got " + QByteArray(request) + "\n{ready}\n");
  }
  QByteArray none;
  EXPECT_FALSE(tool.ReadUntil("{ready}\n", 100, &none));  // nothing asked, nothing comes
  EXPECT_EQ(tool.Finish(2000), 0);
  EXPECT_FALSE(tool.Running());

  ToolProcess stuck;
  ASSERT_TRUE(stuck.Start("sleep", {"30"}));
  const pid_t pid = stuck.Pid();
  EXPECT_EQ(stuck.Finish(100), -1);
  EXPECT_FALSE(Alive(pid));
}

// What a child started goes with it, whether the child ended by itself, was ended or was given
// up, also when the child was already reaped before anyone asked (a wrapper script that dies and
// leaves the real tool waiting for requests on our pipes); a tool that leaves a holder of our
// output behind on purpose keeps it.
TEST(Process, WhatAChildStartedEndsWithIt) {
  TempFolder dir;
  // Starts a grandchild that holds the child's streams, notes its pid, and then does `then`.
  auto script = [&](const QString& then) {
    return QStringList{"-c", "sleep 60 & echo $! > \"$0\"; " + then, dir.file("grandchild")};
  };
  struct Case {
    const char* what;
    std::function<void()> run;
    bool outlives = false;
  } cases[] = {
      {"a run that ends with 0",
       [&] {
         RunOptions o;
         o.timeLimitMs = 20000;
         // The grandchild keeps our pipes open: the end of the child alone ends the run.
         EXPECT_TRUE(RunProcess("sh", script("exit 0"), o).Succeeded());
       }},
      {"a run that is cancelled",
       [&] {
         RunOptions o;
         o.cancel = [&] { return !ReadFile(dir.file("grandchild")).trimmed().isEmpty(); };
         EXPECT_EQ(RunProcess("sh", script("wait"), o).outcome, ProcessResult::Cancelled);
       }},
      {"a run that leaves the holder of its output",
       [&] {
         RunOptions o;
         o.leavesHolder = true;
         o.keepStdout = o.keepStderr = false;
         EXPECT_TRUE(RunProcess("sh", script("exit 0"), o).Succeeded());
       },
       true},
      {"a stay-open tool that dies, found by Running",
       [&] {
         ToolProcess tool;
         ASSERT_TRUE(tool.Start("sh", script("kill -KILL $$")));
         for (int i = 0; i < 2000 && tool.Running(); ++i) QThread::msleep(10);
         EXPECT_FALSE(tool.Running());
         EXPECT_EQ(tool.ExitCode(), -1);
       }},
      {"a stay-open tool that ends by itself, found by reading",
       [&] {
         ToolProcess tool;
         ASSERT_TRUE(tool.Start("sh", script("echo '{ready}'; exit 0")));
         QByteArray answer;
         EXPECT_TRUE(tool.ReadUntil("{ready}\n", 20000, &answer));
         for (int i = 0; i < 2000 && tool.Running(); ++i) QThread::msleep(10);
         EXPECT_EQ(tool.ExitCode(), 0);
       }},
      {"a stay-open tool that ends when its input closes", [&] {
         ToolProcess tool;
         ASSERT_TRUE(tool.Start("sh", script("cat > /dev/null")));
         ASSERT_GT(ReadPid(dir.file("grandchild")), 0);
         EXPECT_EQ(tool.Finish(20000), 0);
       }},
      {"a stay-open tool given up", [&] {
         auto tool = std::make_unique<ToolProcess>();
         ASSERT_TRUE(tool->Start("sh", script("wait")));
         ASSERT_GT(ReadPid(dir.file("grandchild")), 0);
         tool.reset();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(dir.file("grandchild"));
    c.run();
    const qint64 grandchild = ReadPid(dir.file("grandchild"));
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 2000 && Alive(grandchild) != c.outlives; ++i) QThread::msleep(10);
    EXPECT_EQ(Alive(grandchild), c.outlives);
    if (c.outlives) ::kill(pid_t(grandchild), SIGKILL);
  }
}

// A stay-open child's answers are held up to the call's output limit: the answers whole before
// it are read, and an answer past it without its marker is an overrun, which ends the output.
TEST(Process, AToolProcessAnswerPastTheOutputLimitIsAnOverrun) {
  ToolProcess tool;
  RunOptions o;
  o.outputLimit = 1 << 20;
  ASSERT_TRUE(tool.Start("sh", {"-c", "read a; echo small; echo '{ready}'; read b; head -c 5000000 /dev/zero; echo '{ready}'; sleep 30"}, o));
  QByteArray answer;
  ASSERT_TRUE(tool.Write("a\n"));
  ASSERT_TRUE(tool.ReadUntil("{ready}\n", 5000, &answer));
  EXPECT_EQ(answer, "small\n{ready}\n");
  EXPECT_FALSE(tool.Overran());
  ASSERT_TRUE(tool.Write("b\n"));
  EXPECT_FALSE(tool.ReadUntil("{ready}\n", 5000, &answer));
  EXPECT_TRUE(tool.Overran());
  EXPECT_LT(tool.OutputFd(), 0) << "its output is closed";
  EXPECT_FALSE(tool.Pump());
  EXPECT_LE(tool.TakePending().size(), qsizetype(1) << 20);
  tool.Kill();
}
