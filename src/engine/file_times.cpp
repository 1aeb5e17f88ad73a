/*
 * Reads a file's creation, modification and access times with statx, by path or by open
 * descriptor. It converts each time to a date64 in UTC or local time and stores it in the shared
 * FileTime globals. Both entry points clear those globals first, so when statx fails all three
 * stay 0 and the call returns 0.
 */
#include "engine/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "base/dates.h"
#include "common/paths.h"
#include "engine/folder_read_ahead.h"
#include "engine/state.h"

namespace {

date64 UtcDate(const struct statx_timestamp& t) {
  const std::time_t seconds = std::time_t(t.tv_sec);
  std::tm tm{};
  if (!gmtime_r(&seconds, &tm)) return 0;
  // Seconds above 59, as in a leap second, are held at 59; a time gmtime_r cannot convert becomes
  // 0.
  return Date64(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
}

int TakeFileTimes(const struct statx& sx, int utc) {
  // A negative date from either conversion is raised to 0, the same value an unread time has.
  auto convert = [utc](const struct statx_timestamp& t) { return std::max<date64>(utc ? UtcDate(t) : LocalDateOf(t), 0); };
  FileTimeCreated = convert(CreationStampOf(sx));
  FileTimeModified = convert(sx.stx_mtime);
  FileTimeAccessed = convert(sx.stx_atime);
  return 1;
}

}  // namespace

int ReadFileTimes(const QString& path, int utc) {
  FileTimeCreated = FileTimeModified = FileTimeAccessed = 0;
  struct statx sx{};
  if (::statx(AT_FDCWD, NativePath(path).c_str(), AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return 0;
  return TakeFileTimes(sx, utc);
}

int ReadFileTimesOf(int fd, int utc) {
  FileTimeCreated = FileTimeModified = FileTimeAccessed = 0;
  struct statx sx{};
  if (fd < 0 || ::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return 0;
  return TakeFileTimes(sx, utc);
}
