#pragma once
// One road for every outside program the system runs (exiftool, the PDF tools, the mail converter,
// the workbook writer, the office, an editor, a command of an automation object).
//
// Rules that hold for every child:
// - it gets an argument vector, never a shell string, and none of our descriptors but its pipes
//   (and those it is asked to keep);
// - it runs in a process group of its own, and that group is ended with it, whether it ended by
//   itself, was ended or was given up: whatever it started goes too (but for what a tool leaves on
//   purpose to hold our output, RunOptions::leavesHolder);
// - a waited-for child gets the death signal: if this program dies, the kernel ends the child
//   (the signal follows the thread that started the child, so start long-lived children from a
//   thread that outlives them);
// - every wait has a time limit, after which our own child (never another process) is killed;
//   a limit may be counted in the processor time the child spends, so that a child that waits
//   for a processor on a busy machine gets as far as on a quiet one, with a wall-clock ceiling
//   for a child that spends none;
// - its output is drained while it runs, so a chatty child never blocks on a full pipe.
#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "common/tool_losses.h"

// The full path of a program: beside our own executable first (our helpers are installed there),
// then the folders of PATH. Each name is looked up once per run; empty when it is nowhere.
QString FindTool(const QString& name);
// Forgets what FindTool found (after PATH was changed).
void ForgetFoundTools();

struct RunOptions {
  QString workingDir;       // empty: the current folder
  QStringList environment;  // changes to ours: "NAME=value" sets, "NAME=" removes
  QByteArray input;         // written to the child's stdin, which is then closed
  int timeLimitMs = 30000;  // the whole run in wall-clock time; the child is killed beyond it
  int idleLimitMs = 0;      // killed when it prints nothing for this long (0: no such rule)
  // Processor time (user and system): killed once the child's process group has spent this much
  // in all (0: no such rule). It is looked at only after as much wall-clock time has passed, and
  // then as seldom as the rest of the budget allows; timeLimitMs is then the ceiling for a child
  // that waits without spending any, in which the time it waited for a processor does not count
  // (the longest such wait of a process of its group).
  int cpuLimitMs = 0;
  // Killed once the child has spent this much processor time since it last printed anything
  // (0: no such rule); idleLimitMs is then the ceiling for a child that prints nothing and spends
  // none, less the time it waited for a processor. Counted for the child itself, which is read
  // cheaply whenever it prints.
  int idleCpuLimitMs = 0;
  // Bytes kept per stream; the rest is read and dropped (ToolProcess: see ReadUntil).
  qint64 outputLimit = 64 << 20;
  bool keepStdout = true;   // false: stdout goes to /dev/null
  bool keepStderr = true;   // false: stderr goes to /dev/null
  // RLIMIT_AS of the child in bytes (0: none); held to this process's own hard limit where that
  // is lower (ProcessResult::addressSpaceShort).
  qint64 addressSpaceLimit = 0;
  std::function<bool()> cancel;    // asked about every 10 ms while waiting; true kills the child
  QString recordFile;   // ToolProcess: its pid is kept there while it runs (see RecordChild)
  // A session of its own and no death signal: a program run for the user (an automation
  // object's Run) outlives this one even while we wait for it, and so does what it starts.
  bool ownSession = false;
  // It leaves a process behind on purpose that holds what we gave it (the clipboard tools serve
  // the clipboard on after they end): what it started stays when it ends. Every other child's
  // process group is ended once the child has ended.
  bool leavesHolder = false;
  // Descriptors of ours (3 and above) that the child keeps under their numbers: a file handed
  // over as "/proc/self/fd/N" (ToolInputFile, common/file_read.h).
  std::vector<int> keepDescriptors;
  // A start that finds no descriptor, process or memory free (StartShortOfResources) is tried
  // once more after the listing gave back what it holds (GiveBackDescriptors, common/file_read.h).
  bool giveBackWhenShort = false;
};

struct ProcessResult {
  enum Outcome { NotStarted, Exited, Crashed, TimedOut, Cancelled };
  Outcome outcome = NotStarted;
  int exitCode = -1;  // when Exited
  int signal = 0;     // when Crashed
  // When NotStarted: why, an errno (ENOENT: the program is nowhere to be found; EACCES, ENOEXEC:
  // the system refuses to run it; EMFILE, ENFILE, EAGAIN, ENOMEM: no descriptor, process or
  // memory to be had just then, see StartShortOfResources); 0 when nothing was tried.
  int startError = 0;
  QByteArray out, err;
  // The child's address space was held below addressSpaceLimit: this process may not give more.
  bool addressSpaceShort = false;
  // It ended with 0 without the answer its caller reads (RunFileTool, platform/tool_failures.h).
  bool wrongShape = false;
  bool Succeeded() const { return outcome == Exited && exitCode == 0 && !wrongShape; }
  // One line for a message or stderr: why the run did not succeed.
  QString Reason(const QString& program) const;
};

// The address space of a tool that reads a document from outside (exiftool, the PDF tools, the
// mail converter, the media describers): enough for any honest page, while a small hostile file
// that asks for gigabytes makes the tool fail instead of the machine swap.
constexpr qint64 DocumentToolAddressSpace = 1ll << 30;
// The address space of a tool that reads no outside document and whose memory does not grow
// with the list (the workbook writer in its constant-memory mode, gio, xdg-mime and what they start).
constexpr qint64 ToolAddressSpace = 1ll << 30;
// The address space of a tool that holds a text of `bytes` whole (the clipboard tools): a tool's
// own, and four times the text, since a buffer that doubles while it is read holds the old and
// the new copy at once.
constexpr qint64 TextHolderAddressSpace(qint64 bytes) { return ToolAddressSpace + 4 * bytes; }

// Whether a start failed with `error` (ProcessResult::startError) for want of descriptors,
// processes or memory just then, not for the program's sake: worth one more try once some are
// given back.
constexpr bool StartShortOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM;
}

// Whether an exit code is the shell's or the loader's for a program they cannot run (126, 127).
constexpr bool ExitMeansCannotRun(int code) { return code == 126 || code == 127; }

// Whether this process's own address-space limit (its hard RLIMIT_AS, which `ulimit -v` sets)
// is below `bytes`, so that a child cannot be given that much.
bool OwnAddressSpaceBelow(qint64 bytes);

// Runs a program to its end (or its limit) and returns what it printed.
ProcessResult RunProcess(const QString& program, const QStringList& args, const RunOptions& options = {});

// Why `program` could not be started, as a listing's losses name it (common/tool_losses.h): not
// installed when it is nowhere to be found, else not started.
ToolLossCause StartFailureCause(const QString& program);

// The wall-clock ceiling of a run held to the processor-time budget `budgetMs`, for a child that
// spends none while it waits for something that never comes: the larger of `floorMs` and five
// times the budget, at most 120 seconds (or the floor, when that is larger).
constexpr int CeilingFloorMs = 30000;
int ProcessorBudgetCeilingMs(int budgetMs, int floorMs = CeilingFloorMs);
// Whether the wall-clock ceiling `ceilingMs`, counted from `since`, has passed at `now` for a
// child that has waited `waitedMs` for a processor since then (ProcessWaitMs): that wait does not
// count. When it has not, `*at` gets the moment it may pass.
bool ProcessorCeilingPassed(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point since,
                            int ceilingMs, qint64 waitedMs, std::chrono::steady_clock::time_point* at);

// Starts a program that outlives this one (an editor, a viewer, an office started for the
// user): a session of its own, no death signal, stdin, stdout and stderr on /dev/null, never
// waited for (no zombie is left). False when it could not be started; `pid` gets its pid.
bool StartDetached(const QString& program, const QStringList& args, const QString& workingDir = {},
                   qint64* pid = nullptr);

// How a program started by StartDetachedObserved ended.
struct DetachedStart {
  enum Outcome { NotStarted, Exited, Crashed };
  Outcome outcome = NotStarted;
  int exitCode = -1;  // when Exited
  int signal = 0;     // when Crashed
};

// Starts a program as StartDetached does and watches it to its end without waiting for it: once
// it has ended, `ended` is called from the event loop with how it ended (Exited or Crashed; never
// when the watch was lost). False when it could not be started; `ended` is then never called.
// It is never killed; whatever it opened stays open.
bool StartDetachedObserved(const QString& program, const QStringList& args,
                           std::function<void(const DetachedStart&)> ended);

// Sends `signal` to every process of the group a child of ours leads (children of RunProcess and
// ToolProcess lead their own group). Signal 0 only asks. False when no process of the group is
// left: once the child is reaped, its group has been ended with it (RunOptions::leavesHolder
// aside). Safe to call from any thread.
bool SignalProcessGroup(pid_t group, int signal);

// Processor time (user and system, in milliseconds) that the process `pid` has used, read from
// /proc/<pid>/stat; -1 when there is no such process. A time budget counted in it is the same on
// a busy machine as on a quiet one: a tool that waits for a processor spends none.
qint64 ProcessCpuMs(pid_t pid);
// The same summed over every process of the group `group` now, with what the group's leader has
// collected of its children that ended; -1 when no process of the group is left. It reads every
// process's stat file, so it is for a sample now and then, not a loop.
qint64 ProcessGroupCpuMs(pid_t group);
// The time (milliseconds) the process `pid` has waited for a processor while it was ready to run
// (/proc/<pid>/schedstat); -1 when it cannot be read. A wall-clock ceiling less this time counts
// only what a tool waited for else than a processor, so it ends a tool that spends nothing, not
// one that a busy machine keeps waiting.
qint64 ProcessWaitMs(pid_t pid);
// The longest such wait of a process of the group `group` now; -1 when none can be read. As
// ProcessGroupCpuMs, for a sample now and then.
qint64 ProcessGroupWaitMs(pid_t group);

// A child that keeps running while we talk to it through its stdin and stdout (exiftool's
// stay-open mode). The object owns the child: destroying it kills and reaps it.
class ToolProcess {
 public:
  ToolProcess() = default;
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Uses workingDir, environment, keepStderr, addressSpaceLimit, outputLimit, recordFile,
  // giveBackWhenShort and leavesHolder of the options.
  bool Start(const QString& program, const QStringList& args, const RunOptions& options = {});
  // Why the last Start failed (ProcessResult::startError); 0 after one that succeeded.
  int StartError() const { return startError_; }
  // Whether the child's address space was held below the options' (ProcessResult::addressSpaceShort).
  bool AddressSpaceShort() const { return addressSpaceShort_; }
  bool Running();  // false once the child has ended (it is then reaped, its group ended)
  // The exit code of a child that has ended by itself; -1 while it runs, after a signal or a kill.
  int ExitCode() const;
  pid_t Pid() const { return pid_; }
  // The read end of the child's stdout (-1 once closed), for a caller that waits on several children.
  int OutputFd() const { return stdout_; }
  // Writes all of `bytes` to the child's stdin within `timeLimitMs`.
  bool Write(const QByteArray& bytes, int timeLimitMs = 5000);
  // Reads stdout until `marker` has arrived, at most `timeLimitMs`; `out` gets everything up to
  // the marker's end, what came after it stays for the next read. False on time-out, end of the
  // child or cancel (the child then still runs: Kill it when it can no longer be trusted). The
  // bytes held and not yet taken are at most the options' outputLimit: what the child prints
  // beyond that without the marker is an overrun (Overran), and its stdout is then closed, as
  // though it had ended; the answers whole before it can still be read.
  bool ReadUntil(const QByteArray& marker, int timeLimitMs, QByteArray* out,
                 const std::function<bool()>& cancel = {});
  // Takes in what stdout holds now, without waiting, so a child with a full pipe can go on; the
  // bytes wait for the next ReadUntil. False once stdout has ended (or overran).
  bool Pump();
  // Whether stdout went past the output limit: the answer being read when it did is of no use,
  // and the child, which may have more of it to print, is to be killed.
  bool Overran() const { return overran_; }
  // What arrived on stdout and no ReadUntil took (after the child ended: its last words).
  QByteArray TakePending();
  QByteArray TakeStderr();  // what the child wrote to stderr so far (when kept)
  // Closes stdin and waits up to `graceMs` for the child to end by itself, then kills it.
  // Returns the exit code, or -1 when it had to be killed or crashed.
  int Finish(int graceMs);
  void Kill();  // SIGKILL to the child's process group, then reaped

 private:
  void CloseAll();
  void DrainStderr();
  bool DrainStdout();  // false once stdout is closed (its end, or an overrun)
  void Ended();  // the child is reaped: its record goes
  pid_t pid_ = -1;
  QString recordFile_;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  int status_ = 0;
  int startError_ = 0;
  bool addressSpaceShort_ = false;
  bool overran_ = false;
  qint64 outputLimit_ = 64 << 20;
  bool reaped_ = false;
  bool endGroup_ = true;  // its group goes when it is reaped (not with leavesHolder)
  QByteArray pending_, errors_;
  QByteArray searchedFor_;  // the marker ReadUntil last looked for in pending_
  qsizetype searched_ = 0;  // and the bytes of pending_ it searched without finding it
};

// Children that must not outlive us. The death signal ends them when we die, but not in every
// case (a child that changed its credentials, a kernel without it for that child), so the
// stay-open tools are also kept in a record file in the work folder: one line per child with its
// pid, its start time (clock ticks after boot) and its command line's bytes in hexadecimal. A
// later start ends exactly those processes, and only while /proc still shows the same process:
// this user's, started at that time, with that command line. Never a process found by name.
bool RecordChild(const QString& recordFile, pid_t pid);  // false when the record cannot be written
void ForgetChild(const QString& recordFile, pid_t pid);
// Ends every recorded process that is still the one recorded, waits up to 100 ms for each to go,
// and removes the record. Returns the number ended.
int EndRecordedChildren(const QString& recordFile);
