#include "base/local_zone.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/dates.h"
#include "common/file_read.h"
#include "common/paths.h"

namespace {

constexpr std::int64_t SecondsPerDay = 86'400;
// The moments whose local date can fall in the years 1601 to 9999 (no offset reaches two days):
// the spans are held to them, so that the library can be asked at both ends of each.
constexpr std::int64_t FirstMoment = -11'644'473'600 - 2 * SecondsPerDay;  // 1601-01-01 UTC
constexpr std::int64_t EndMoment = 253'402'300'800 + 2 * SecondsPerDay;    // 10000-01-01 UTC

// When a rule changes the offset: day `d` of the year counted from 1 without 29 February
// ("Jd"), day `d` counted from 0 ("d"), or weekday `d` (0 Sunday) of week `n` (5: the last) of
// month `m` ("Mm.n.d"); at `seconds` past midnight of the local time before the change.
struct RuleChange {
  char kind = 'M';
  int m = 0, n = 0, d = 0;
  long seconds = 2 * 3600;
};

// The zone as the C library applies it: the transitions of its file, and the rule that holds from
// the last of them on (or everywhere, for a TZ that is a rule of its own).
struct ZoneRules {
  bool usable = false;
  std::vector<std::int64_t> transitions;  // seconds since 1970 UTC, ascending
  bool ruled = false;
  bool daylight = false;         // the rule has a daylight-saving offset (else its offset holds alone)
  long offsets[2] = {0, 0};      // standard and daylight time, seconds east of UTC
  RuleChange changes[2];         // to daylight time and back
};

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ---- A rule in the form of TZ ("CET-1CEST,M3.5.0,M10.5.0/3"), read as the library reads it;
// forms it would read otherwise or not at all are refused, and the zone is then asked of the
// library every time.

bool ReadNumber(const char*& p, int most, int* value) {
  if (!IsDigit(*p)) return false;
  int v = 0;
  while (IsDigit(*p)) {
    v = v * 10 + (*p++ - '0');
    if (v > most) return false;
  }
  *value = v;
  return true;
}

// "hh[:mm[:ss]]" as seconds.
bool ReadClock(const char*& p, int mostHours, long* seconds) {
  int h = 0, m = 0, s = 0;
  if (!ReadNumber(p, mostHours, &h)) return false;
  if (*p == ':') {
    ++p;
    if (!ReadNumber(p, 59, &m)) return false;
    if (*p == ':') {
      ++p;
      if (!ReadNumber(p, 59, &s)) return false;
    }
  }
  *seconds = h * 3600L + m * 60L + s;
  return true;
}

bool ReadZoneName(const char*& p) {
  const char* start = p;
  while (IsLetter(*p)) ++p;
  if (p - start >= 3) return true;
  p = start;
  if (*p++ != '<') return false;
  start = p;
  while (IsLetter(*p) || IsDigit(*p) || *p == '+' || *p == '-') ++p;
  return p - start >= 3 && *p++ == '>';
}

// An offset as TZ writes it (hours west of UTC) as seconds east of UTC.
bool ReadZoneOffset(const char*& p, long* offset) {
  long sign = -1;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? 1 : -1;
  long seconds = 0;
  if (!ReadClock(p, 24, &seconds)) return false;
  *offset = sign * seconds;
  return true;
}

bool ReadRuleChange(const char*& p, RuleChange* change) {
  if (*p++ != ',') return false;
  if (*p == 'J') {
    ++p;
    change->kind = 'J';
    if (!ReadNumber(p, 365, &change->d) || change->d == 0) return false;
  } else if (*p == 'M') {
    ++p;
    change->kind = 'M';
    if (!ReadNumber(p, 12, &change->m) || change->m == 0 || *p++ != '.' || !ReadNumber(p, 5, &change->n) ||
        change->n == 0 || *p++ != '.' || !ReadNumber(p, 6, &change->d))
      return false;
  } else {
    change->kind = 'N';
    if (!ReadNumber(p, 365, &change->d)) return false;
  }
  change->seconds = 2 * 3600;
  if (*p == '/') {
    ++p;
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    if (!ReadClock(p, 167, &change->seconds)) return false;
    if (negative) change->seconds = -change->seconds;
  }
  return true;
}

bool ReadZoneRule(const char* p, ZoneRules* rules) {
  if (!ReadZoneName(p) || !ReadZoneOffset(p, &rules->offsets[0])) return false;
  rules->ruled = true;
  rules->daylight = false;
  rules->offsets[1] = rules->offsets[0];
  if (*p == '\0') return true;
  if (!ReadZoneName(p)) return false;
  rules->daylight = true;
  rules->offsets[1] = rules->offsets[0] + 3600;
  if (*p != ',' && !ReadZoneOffset(p, &rules->offsets[1])) return false;
  // Without the two changes the library falls back on a rule file of its own: not followed here.
  return ReadRuleChange(p, &rules->changes[0]) && ReadRuleChange(p, &rules->changes[1]) && *p == '\0';
}

// The moment (seconds since 1970 UTC) a rule changes the offset in `year` (after 1970), computed
// as the library computes it, whose decision for a moment rests on the changes of its UTC year.
std::int64_t ChangeMoment(const RuleChange& c, long offsetBefore, std::int64_t year) {
  static constexpr int daysBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                            {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
  std::int64_t t = DaysFromCivil(year, 1, 1) * SecondsPerDay;
  const int leap = IsLeap(year) ? 1 : 0;
  switch (c.kind) {
    case 'J':
      t += (c.d - 1) * SecondsPerDay;
      if (c.d >= 60 && leap) t += SecondsPerDay;
      break;
    case 'N': t += c.d * SecondsPerDay; break;
    default: {
      // The weekday of the month's first day (Zeller's congruence), then the n-th wanted weekday,
      // the last one that exists for week 5.
      const int m1 = (c.m + 9) % 12 + 1;
      const std::int64_t yy0 = c.m <= 2 ? year - 1 : year;
      const std::int64_t yy1 = yy0 / 100, yy2 = yy0 % 100;
      int dow = int(((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7);
      if (dow < 0) dow += 7;
      int day = c.d - dow;
      if (day < 0) day += 7;
      const int monthDays = daysBefore[leap][c.m] - daysBefore[leap][c.m - 1];
      for (int week = 1; week < c.n && day + 7 < monthDays; ++week) day += 7;
      t += (daysBefore[leap][c.m - 1] + day) * SecondsPerDay;
      break;
    }
  }
  return t - offsetBefore + c.seconds;
}

// ---- The zone file (TZif, RFC 8536), from its second version on: the 64-bit transitions and the
// rule after them. A file with leap seconds is refused: local time there is not UTC plus an offset.

std::uint32_t Big32(const std::string& b, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool ReadZoneFile(const std::string& path, ZoneRules* rules) {
  std::string b;
  if (!ReadRegularFile(PathFromNative(path), 1u << 20, &b)) return false;
  constexpr size_t Header = 44;
  auto counts = [&b](size_t at, std::uint32_t c[6]) {
    if (b.size() < at + Header || std::memcmp(b.data() + at, "TZif", 4) != 0) return false;
    for (int k = 0; k < 6; ++k) c[k] = Big32(b, at + 20 + 4 * size_t(k));
    return true;
  };
  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
  std::uint32_t c[6];
  if (!counts(0, c) || b[4] == '\0') return false;
  const size_t second = Header + size_t(c[3]) * 5 + size_t(c[4]) * 6 + c[5] + size_t(c[2]) * 8 + c[1] + c[0];
  if (!counts(second, c) || c[2] != 0) return false;
  size_t at = second + Header;
  const size_t data = size_t(c[3]) * 9 + size_t(c[4]) * 6 + c[5] + c[1] + c[0];
  if (b.size() < at + data + 1) return false;
  rules->transitions.resize(c[3]);
  for (size_t k = 0; k < c[3]; ++k, at += 8)
    rules->transitions[k] = std::int64_t(std::uint64_t(Big32(b, at)) << 32 | Big32(b, at + 4));
  if (!std::is_sorted(rules->transitions.begin(), rules->transitions.end())) return false;
  at = second + Header + data;
  const size_t end = b.find('\n', at + 1);
  if (b[at] != '\n' || end == std::string::npos) return false;
  const std::string footer = b.substr(at + 1, end - at - 1);
  // Without transitions the file's one time type holds everywhere, rule or none.
  if (footer.empty() || rules->transitions.empty()) return true;
  return ReadZoneRule(footer.c_str(), rules);
}

// The zone the library takes: TZ (a file, else a rule), /etc/localtime without it, UTC for an
// empty one.
ZoneRules ReadLocalZone() {
  ZoneRules rules;
  const char* tz = std::getenv("TZ");
  if (tz && !*tz) tz = "Universal";
  if (tz && *tz == ':') ++tz;
  const bool fallback = !tz;
  if (!tz) tz = "/etc/localtime";
  if (!*tz) {
    rules.usable = true;
    return rules;
  }
  std::string file = tz;
  if (*tz != '/') {
    const char* dir = std::getenv("TZDIR");
    file = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + '/' + tz;
  }
  if (ReadZoneFile(file, &rules)) {
    rules.usable = true;
    return rules;
  }
  rules = ZoneRules();
  rules.usable = fallback || ReadZoneRule(tz, &rules);
  return rules;
}

std::atomic<unsigned> zoneGeneration{1};
std::mutex rulesMutex;
// Every zone read stays: a thread may still look at an older one while the next is read.
std::vector<std::unique_ptr<const ZoneRules>> rulesRead;
unsigned rulesGeneration = 0;

const ZoneRules& RulesOf(unsigned generation) {
  std::lock_guard<std::mutex> lock(rulesMutex);
  if (rulesRead.empty() || rulesGeneration != generation) {
    rulesRead.push_back(std::make_unique<const ZoneRules>(ReadLocalZone()));
    rulesGeneration = generation;
  }
  return *rulesRead.back();
}

// The span of moments around `t` in which the library's offset cannot change; false when the
// rules do not say.
bool SpanAround(const ZoneRules& z, std::int64_t t, std::int64_t* from, std::int64_t* to) {
  *from = FirstMoment;
  *to = EndMoment;
  const std::vector<std::int64_t>& times = z.transitions;
  if (!times.empty()) {
    if (t < times.front()) {
      *to = std::min(*to, times.front());
      return true;
    }
    if (!z.ruled || t < times.back()) {
      const auto next = std::upper_bound(times.begin(), times.end(), t);
      *from = std::max(*from, next[-1]);
      if (next != times.end()) *to = std::min(*to, *next);
      return true;
    }
    *from = std::max(*from, times.back());
  }
  if (!z.ruled || !z.daylight) return true;
  // The library decides by the two changes of the moment's UTC year; its changes for the years
  // up to 1970 are not those of the calendar, so those years stay with it.
  std::int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(t >= 0 ? t / SecondsPerDay : (t + 1) / SecondsPerDay - 1, year, month, day);
  if (year <= 1970) return false;
  *from = std::max(*from, DaysFromCivil(year, 1, 1) * SecondsPerDay);
  *to = std::min(*to, DaysFromCivil(year + 1, 1, 1) * SecondsPerDay);
  for (int k = 0; k < 2; ++k) {
    const std::int64_t change = ChangeMoment(z.changes[k], z.offsets[k], year);
    if (change <= t) *from = std::max(*from, change);
    else *to = std::min(*to, change);
  }
  return true;
}

// The library's offset at `t`; false when it gives none, or a local time that is not UTC plus
// that offset (leap seconds).
bool LibraryOffset(std::int64_t t, long* offset) {
  const std::time_t moment = std::time_t(t);
  std::tm fields{};
  if (!localtime_r(&moment, &fields)) return false;
  const std::int64_t local = t + fields.tm_gmtoff;
  const std::int64_t days = local >= 0 ? local / SecondsPerDay : (local + 1) / SecondsPerDay - 1;
  const std::int64_t rest = local - days * SecondsPerDay;
  std::int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  if (year != std::int64_t(fields.tm_year) + 1900 || month != fields.tm_mon + 1 || day != fields.tm_mday ||
      rest != fields.tm_hour * 3600L + fields.tm_min * 60L + fields.tm_sec)
    return false;
  *offset = fields.tm_gmtoff;
  return true;
}

struct Span {
  std::int64_t from = 0, to = 0;  // [from, to)
  long offset = 0;
};
// The spans a thread met last; a listing's dates mostly fall in a few of them.
struct ThreadSpans {
  static constexpr unsigned Kept = 8;
  unsigned generation = 0;
  unsigned count = 0, next = 0, last = 0;
  Span spans[Kept];
};
thread_local ThreadSpans threadSpans;

// ---- Which zone file the library read.

struct ZoneFileStamp {
  std::string tz;        // TZ's text; "\x01" when it is not set
  std::string link;      // the link's text where the file is a link
  bool exists = false;   // of the file it leads to:
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified{}, changed{};
  bool operator==(const ZoneFileStamp& o) const {
    return tz == o.tz && link == o.link && exists == o.exists && device == o.device && inode == o.inode &&
           size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

ZoneFileStamp ZoneFileNow() {
  ZoneFileStamp now;
  const char* tz = std::getenv("TZ");
  now.tz = tz ? tz : "\x01";
  if (tz && *tz == ':') ++tz;
  std::string file = "/etc/localtime";
  if (tz && !*tz) return now;  // UTC
  if (tz && *tz == '/') {
    file = tz;
  } else if (tz) {
    const char* dir = std::getenv("TZDIR");
    file = std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + '/' + tz;
  }
  char target[4096];
  const ssize_t n = ::readlink(file.c_str(), target, sizeof target);
  if (n > 0) now.link.assign(target, size_t(n));
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    now.exists = true;
    now.device = st.st_dev;
    now.inode = st.st_ino;
    now.size = st.st_size;
    now.modified = st.st_mtim;
    now.changed = st.st_ctim;
  }
  return now;
}

std::mutex zoneFileMutex;
ZoneFileStamp zoneFileRead;

}  // namespace

void ForgetLocalZone() { zoneGeneration.fetch_add(1, std::memory_order_acq_rel); }

void NoteLocalZoneFile() {
  ZoneFileStamp now = ZoneFileNow();
  std::lock_guard<std::mutex> lock(zoneFileMutex);
  zoneFileRead = std::move(now);
}

bool FollowLocalZoneFile() {
  // A zone TZ names is the user's choice for this run. The library reads a file TZ names again
  // only after TZ's text changed, and the environment is never changed once threads run (they
  // would convert in another zone meanwhile, or read an environment being moved).
  if (std::getenv("TZ")) return false;
  ZoneFileStamp now = ZoneFileNow();
  std::lock_guard<std::mutex> lock(zoneFileMutex);
  if (now == zoneFileRead) return false;
  // Without TZ the library looks at /etc/localtime again at each tzset and reads it when it changed.
  tzset();
  ForgetLocalZone();
  zoneFileRead = std::move(now);
  return true;
}

bool LocalZoneOffset(std::int64_t t, long* offset) {
  ThreadSpans& own = threadSpans;
  const unsigned generation = zoneGeneration.load(std::memory_order_acquire);
  if (own.generation != generation) {
    own = ThreadSpans();
    own.generation = generation;
  }
  if (own.count) {
    const Span& recent = own.spans[own.last];
    if (t >= recent.from && t < recent.to) {
      *offset = recent.offset;
      return true;
    }
    for (unsigned k = 0; k < own.count; ++k)
      if (t >= own.spans[k].from && t < own.spans[k].to) {
        own.last = k;
        *offset = own.spans[k].offset;
        return true;
      }
  }
  if (t < FirstMoment || t >= EndMoment) return false;
  const ZoneRules& rules = RulesOf(generation);
  Span span;
  if (!rules.usable || !SpanAround(rules, t, &span.from, &span.to) || !LibraryOffset(span.from, &span.offset))
    return false;
  // The library agrees at the moment asked and at the span's last one, or the span is not taken.
  long atMoment = 0, atEnd = 0;
  if (!LibraryOffset(t, &atMoment) || !LibraryOffset(span.to - 1, &atEnd) || atMoment != span.offset ||
      atEnd != span.offset)
    return false;
  own.last = own.next;
  own.spans[own.next] = span;
  own.next = (own.next + 1) % ThreadSpans::Kept;
  own.count = std::min(own.count + 1, ThreadSpans::Kept);
  *offset = span.offset;
  return true;
}
