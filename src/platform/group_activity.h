#pragma once
// Whether a child that has not answered yet is still at work: the processor time its process
// group uses, read from /proc (each process's user and system time, and that of the children it
// has waited for). A slow start on a busy machine keeps using processor time; a child that
// waits for something that never comes does not.
#include <sys/types.h>

#include <QtGlobal>
#include <chrono>

// The processor time (clock ticks) the processes of `group` have used, those they waited for
// included; -1 when no process of the group is left (one that ended and waits to be reaped does
// not count).
qint64 ProcessGroupTicks(pid_t group);

// A wait for a child's process group: it may go on while the group keeps using processor time,
// ends when the group used none for `idleLimitMs`, and ends after `totalLimitMs` in all. Whether
// the child itself has ended is its owner's to see.
class GroupActivityWatch {
 public:
  enum Verdict { Working, Idle, TooLong };
  GroupActivityWatch(pid_t group, int idleLimitMs, int totalLimitMs);
  // Samples the group's processor time and tells whether the wait may go on.
  Verdict Check();
  // Whether no process of the group was left at the last Check.
  bool Gone() const { return lastTicks_ < 0; }

 private:
  using Clock = std::chrono::steady_clock;
  pid_t group_;
  std::chrono::milliseconds idleLimit_, totalLimit_;
  Clock::time_point started_, lastUse_;
  qint64 lastTicks_;
};
