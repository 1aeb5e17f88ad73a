#include "platform/group_activity.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// The fields of /proc/PID/stat after the command name (which may hold anything, so they follow
// the last ")"): field 3, the state, is number 0. False when the process is gone.
bool ReadStatFields(const char* pid, std::string* fields) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  ssize_t n;
  do n = ::read(fd, buffer, sizeof buffer - 1);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return false;
  const std::string stat(buffer, size_t(n));
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  *fields = stat.substr(close + 1);
  return true;
}

}  // namespace

qint64 ProcessGroupTicks(pid_t group) {
  if (group <= 1) return -1;
  DIR* proc = ::opendir("/proc");
  if (!proc) return -1;
  qint64 ticks = 0;
  bool any = false;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::string fields;
    if (!ReadStatFields(e->d_name, &fields)) continue;
    // Fields 3 (state) to 17: the process group is field 5, then utime, stime, cutime and
    // cstime are fields 14 to 17.
    char* at = fields.data();
    long long value[16] = {};
    bool complete = true;
    char state = 0;
    for (int field = 3; field <= 17; ++field) {
      while (*at == ' ') ++at;
      if (!*at) {
        complete = false;
        break;
      }
      char* end = at;
      if (field == 3) {
        state = *at;
        while (*end && *end != ' ') ++end;
      } else {
        value[field - 3] = std::strtoll(at, &end, 10);
        if (end == at) {
          complete = false;
          break;
        }
      }
      at = end;
    }
    // A process that has ended but is not reaped yet (its parent, often init, may take seconds on
    // a busy machine, or never come) does nothing more: it does not keep the group alive.
    if (!complete || value[5 - 3] != group || state == 'Z' || state == 'X') continue;
    any = true;
    ticks += value[14 - 3] + value[15 - 3] + value[16 - 3] + value[17 - 3];
  }
  ::closedir(proc);
  return any ? ticks : -1;
}

GroupActivityWatch::GroupActivityWatch(pid_t group, int idleLimitMs, int totalLimitMs)
    : group_(group),
      idleLimit_(idleLimitMs),
      totalLimit_(totalLimitMs),
      started_(Clock::now()),
      lastUse_(started_),
      lastTicks_(ProcessGroupTicks(group)) {}

GroupActivityWatch::Verdict GroupActivityWatch::Check() {
  const Clock::time_point now = Clock::now();
  // Any change counts as use: the time of a process that ends and is reaped outside the group
  // leaves the sum, but it was used all the same.
  const qint64 ticks = ProcessGroupTicks(group_);
  if (ticks != lastTicks_ && ticks >= 0) lastUse_ = now;
  lastTicks_ = ticks;
  if (now - started_ >= totalLimit_) return TooLong;
  if (now - lastUse_ >= idleLimit_) return Idle;
  return Working;
}
