/*
 * Converts between calendar fields, texts and date64 values, the local wall-clock seconds since
 * 1601. Fields become seconds through DaysFromCivil and FieldsToSeconds; going back, SplitDate64,
 * FormatDate64 and FormatTime12h first pass the value through EffectiveDate, which turns a
 * negative one into the current moment and caps a later one at the last second of 9999, then split
 * it with CivilFromDays. ParseDate64 reads a text that follows its mask exactly, ParseDateFree
 * only takes numbers in the mask's token order, and ParseDateTimeText reads the locale's date
 * through ParseDateFree and then adds hours and minutes. NowLocal and FileSecondsToLocalDate
 * depend on the zone rules that SetupDateLibrary loads.
 */
#include "base/dates.h"

#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <climits>
#include <ctime>
#include <vector>

#include "base/local_zone.h"
#include "base/system_values.h"

namespace {

// The largest file time the calendar conversion takes: 9999-12-31 23:59:59.9999999.
constexpr std::int64_t MaxFileTicks = 2'650'467'743'999'999'999;
// The integer division drops the .9999999 fraction, so this is the last whole second; the
// assertion keeps it equal to the header's LastDate64.
constexpr date64 MaxDateSeconds = MaxFileTicks / DateTicksPerSecond;
static_assert(MaxDateSeconds == LastDate64);
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t DaysFrom1601To1970 = SecondsFrom1601To1970 / DateSecondsPerDay;
// Digit runs are read up to this value; anything larger is out of every range anyway.
constexpr std::int64_t NumberCeiling = 1'000'000'000'000'000;

// Example: 1900 is not a leap year, 2000 is.
bool IsLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(std::int64_t y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1 to 12; FieldsToSeconds checks the month before it asks for the day count, so
  // the table is never read out of range.
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Seconds since 1601 of the calendar fields, or 0 for a date or time the calendar does not have.
date64 FieldsToSeconds(std::int64_t year, int month, int day, int hour, int minute, int second) {
  if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59)
    return 0;
  // Example: 1601-01-01 gives -134774 days from 1970, plus 134774, so 0 days: that date at
  // midnight is date64 0, the same value as a rejected date.
  const std::int64_t days = DaysFromCivil(year, month, day) + DaysFrom1601To1970;
  return days * DateSecondsPerDay + hour * 3600 + minute * 60 + second;
}

date64 NowLocal() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  // When localtime_r fails, the result is 0, the rejected date.
  if (!localtime_r(&now, &t)) return 0;
  return FieldsToSeconds(std::int64_t(t.tm_year) + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                         std::min(t.tm_sec, 59));  // a leap second shows as :59
}

// The date a date64 stands for when it is split or written: today for a negative value, the last
// second the calendar has for a larger one. Compared as seconds so that nothing is multiplied past
// the 64-bit range.
date64 EffectiveDate(date64 d) {
  // A value of -1 is therefore written as today, which is why dates read from files go through
  // FormatDate64OrEmpty.
  if (d < 0) return NowLocal();
  return std::min(d, MaxDateSeconds);
}

struct Fields {
  std::int64_t year;
  int month, day, hour, minute, second;
};

Fields SplitEffective(date64 d) {
  Fields f{};
  // d is never negative here, so truncating division yields whole days; subtracting the 1601
  // offset gives the days since 1970 that CivilFromDays takes.
  CivilFromDays(d / DateSecondsPerDay - DaysFrom1601To1970, f.year, f.month, f.day);
  const int secs = int(d % DateSecondsPerDay);
  f.hour = secs / 3600;
  f.minute = secs / 60 % 60;
  f.second = secs % 60;
  return f;
}

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiLower(QChar c) { return c >= u'a' && c <= u'z'; }

// The number formed by the leading digits of a text, 0 when it starts with none.
std::int64_t LeadingNumber(QStringView s) {
  std::int64_t n = 0;
  for (QChar c : s) {
    if (!IsDigit(c)) break;
    // The cap keeps n * 10 + 9 within 64 bits however long the run of digits is.
    n = std::min(n * 10 + (c.unicode() - u'0'), NumberCeiling);
  }
  return n;
}

// Up to n characters of a text from position p, never beyond its end.
QStringView Slice(QStringView s, qsizetype p, qsizetype n) {
  // A start at or past the end yields an empty view rather than calling sliced out of range.
  if (p >= s.size()) return {};
  return s.sliced(p, std::min(n, s.size() - p));
}

int ClampToInt(std::int64_t v) { return int(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

// Date64 for the readers: a text whose fields are all 0 ("0000:00:00 00:00:00") is the rejected
// date 0 or the time 00:00:00, never the current moment.
date64 Date64FromRead(int year, int month, int day, int hour, int minute, int second) {
  // Without this test, Date64 would turn all-zero fields into the current moment.
  if (year == 0 && month == 0 && day == 0 && hour == 0 && minute == 0 && second == 0) return 0;
  return Date64(year, month, day, hour, minute, second);
}

QString Pad2(std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

// Counts the year from 1 March so that a leap day is the last day of its year; the final constant
// puts 1970-01-01 at 0. Example: 2000-02-29 is day 365 of the year that began 1999-03-01.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  // Rounds toward minus infinity, so a negative year still falls into the right 400-year era of
  // 146097 days.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The year within the era, 0 to 399, after removing the leap days that came before it.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so one is added back for them.
  y = yoe + era * 400 + (m <= 2);
}

void SetupDateLibrary() {
  // localtime_r reads the zone rules only once unless told again.
  tzset();
  ForgetLocalZone();
  NoteLocalZoneFile();
}

date64 Date64(int year, int month, int day, int hour, int minute, int second) {
  // All six fields being zero stands for "now". A read text that is all zeros must go through
  // Date64FromRead instead.
  if (year == 0 && month == 0 && day == 0 && hour == 0 && minute == 0 && second == 0) return NowLocal();
  if (year != 0) {
    // Returning -1 here, before FieldsToSeconds, keeps an out-of-range year ("no date") apart from
    // an impossible day, which yields 0.
    if (year < 1601 || year > 9999) return -1;
    if (month == 0) month = 1;
    if (day == 0) day = 1;
  } else {
    // A time only: day 0 plus the time, so 01:30:00 gives 5400.
    year = 1601;
    month = 1;
    day = 1;
  }
  return FieldsToSeconds(year, month, day, hour, minute, second);
}

void SplitDate64(date64 d, int& year, int& month, int& day, int* hour, int* minute, int* second) {
  const Fields f = SplitEffective(EffectiveDate(d));
  year = int(f.year);
  month = f.month;
  day = f.day;
  if (hour) *hour = f.hour;
  if (minute) *minute = f.minute;
  if (second) *second = f.second;
}

int Year64(date64 d) {
  int y, m, dd;
  SplitDate64(d, y, m, dd);
  return y;
}

date64 FileTicksToDate64(std::int64_t ticks) {
  if (ticks < 0) return -1;
  // Rounds to the nearest second, with halves going up: 15,000,000 ticks give 1 + 1 = 2.
  return ticks / DateTicksPerSecond + (ticks % DateTicksPerSecond >= DateTicksPerSecond / 2 ? 1 : 0);
}

QString FormatDate64(const QString& mask, date64 d) {
  d = EffectiveDate(d);
  const Fields f = SplitEffective(d);
  static const QString months = QStringLiteral("JanFebMarAprMayJunJulAugSepOctNovDec");
  static const QString weekdays = QStringLiteral("SunMonTueWedThuFriSat");
  QString s = mask;
  // %yyyy must be replaced before %yy. Otherwise "%yyyy" would become the two-digit year followed
  // by "yy".
  s.replace(QLatin1String("%yyyy"), QStringLiteral("%1").arg(f.year, 4, 10, QLatin1Char('0')));
  s.replace(QLatin1String("%yy"), Pad2(f.year % 100));
  s.replace(QLatin1String("%mm"), Pad2(f.month));
  s.replace(QLatin1String("%dd"), Pad2(f.day));
  s.replace(QLatin1String("%hh"), Pad2(f.hour));
  s.replace(QLatin1String("%ii"), Pad2(f.minute));
  s.replace(QLatin1String("%ss"), Pad2(f.second));
  s.replace(QLatin1String("%mon"), months.mid(3 * (f.month - 1), 3));
  // Day 0, 1 January 1601, was a Monday.
  s.replace(QLatin1String("%day"), weekdays.mid(3 * ((d / DateSecondsPerDay + 1) % 7), 3));
  return s;
}

QString FormatDate64OrEmpty(const QString& mask, date64 d) {
  // For both -1 and 0 this returns an empty text, so neither shows as today or as 1601.
  if (d <= 0) return QString();
  return FormatDate64(mask, d);
}

date64 ParseDate64(const QString& mask, const QString& text) {
  const QStringView m(mask), t(text);
  // Without a year token the year stays 0, and Date64 then reads only the time.
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool tokenRead = false;
  qsizetype mi = 0, p = 0;
  while (mi < m.size()) {
    // A mask character that equals the text character is consumed as a literal, even when it is
    // '%'.
    if (p < t.size() && m[mi] == t[p]) {
      ++mi;
      ++p;
      continue;
    }
    if (m[mi] != u'%') return 0;
    const QStringView token = m.sliced(mi);
    int* twoDigitField = nullptr;
    if (token.startsWith(u"%yyyy")) {
      // The position moves on by the token's full width even when fewer digits are present.
      // Example: "2x23" reads year 2, and Date64 returns -1 for it.
      year = int(LeadingNumber(Slice(t, p, 4)));
      p += 4;
      mi += 5;
      tokenRead = true;
      continue;
    }
    if (token.startsWith(u"%yy")) {
      // Example: "23" reads as "2023", while "3x" reads as "203", which becomes -1.
      year = int(LeadingNumber(QStringLiteral("20") + Slice(t, p, 2).toString()));
      p += 2;
      mi += 3;
      tokenRead = true;
      continue;
    }
    if (token.startsWith(u"%mm")) twoDigitField = &month;
    else if (token.startsWith(u"%dd")) twoDigitField = &day;
    else if (token.startsWith(u"%hh")) twoDigitField = &hour;
    else if (token.startsWith(u"%ii")) twoDigitField = &minute;
    else if (token.startsWith(u"%ss")) twoDigitField = &second;
    if (twoDigitField) {
      *twoDigitField = int(LeadingNumber(Slice(t, p, 2)));
      p += 2;
      mi += 3;
      tokenRead = true;
    } else if (tokenRead) {
      ++p;
      ++mi;
    } else {
      return 0;
    }
  }
  return Date64FromRead(year, month, day, hour, minute, second);
}

date64 FileSecondsToLocalDate(std::int64_t utcSeconds) {
  if (utcSeconds < 0) return -1;
  long offset = 0;
  // When an offset is known, the result is the UTC seconds plus that offset, and it must stay
  // within 0 to the last second. Otherwise localtime_r gives the fields.
  if (LocalZoneOffset(utcSeconds - SecondsFrom1601To1970, &offset)) {
    const date64 local = utcSeconds + offset;
    return local < 0 || local > MaxDateSeconds ? -1 : local;
  }
  const std::time_t unixTime = std::time_t(utcSeconds - SecondsFrom1601To1970);
  std::tm t{};
  if (!localtime_r(&unixTime, &t)) return -1;
  const std::int64_t year = std::int64_t(t.tm_year) + 1900;
  if (year < 1601 || year > 9999) return -1;
  // The fields cannot all be zero because tm_mon + 1 is at least 1, so Date64 never returns "now"
  // here.
  return Date64(int(year), t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, std::min(t.tm_sec, 59));
}

date64 ParseDateFree(const QString& mask, const QString& text, int twoDigitYearLimit, bool partial) {
  const QString lowerMask = mask.toLower();
  // A limit outside 1 to 99 counts as 99.
  const int limit = twoDigitYearLimit >= 1 && twoDigitYearLimit <= 99 ? twoDigitYearLimit : 99;
  QString s = text;

  if (lowerMask.contains(QLatin1String("%mon"))) {
    static const QString names = QStringLiteral("janfebmaraprmayjunjulaugsepoctnovdec");
    s = s.toLower();
    bool replaced = false;
    // Every place where three letters fit, up to a name that ends the text.
    for (qsizetype i = 0; !replaced && i + 3 <= s.size(); ++i) {
      // A name is matched only where a word starts. It and any letters that follow are replaced by
      // the month number. Example: "4 march 2021" becomes "4  3  2021"; only the first name found
      // is replaced.
      if (i > 0 && IsAsciiLower(s[i - 1])) continue;
      const QStringView three = QStringView(s).sliced(i, 3);
      for (int month = 0; month < 12; ++month) {
        if (three != QStringView(names).sliced(3 * month, 3)) continue;
        qsizetype end = i + 3;
        while (end < s.size() && IsAsciiLower(s[end])) ++end;
        s.replace(i, end - i, QStringLiteral(" %1 ").arg(month + 1));
        replaced = true;
        break;
      }
    }
  }

  // Example: "%dd.%mm.%yyyy" gives "dd.", "mm." and "yyyy."; the text before the first '%' is
  // dropped.
  const QStringList tokens = lowerMask.split(u'%').mid(1);
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto yearRule = [limit](std::int64_t y) {
    // With limit 30, 25 gives 2025 and 45 gives 1945. A number of 100 or more at %yy, such as
    // 2021, stays as it is.
    if (y > limit) return y < 100 ? y + 1900 : y;
    return y + 2000;
  };
  QStringView rest(s);
  qsizetype used = 0;
  for (const QString& token : tokens) {
    if (rest.isEmpty()) break;
    qsizetype i = 0;
    while (i < rest.size() && !IsDigit(rest[i])) ++i;
    rest = rest.sliced(i);
    if (rest.isEmpty()) break;
    i = 0;
    while (i < rest.size() && IsDigit(rest[i])) ++i;
    const std::int64_t n = LeadingNumber(rest.first(i));
    rest = rest.sliced(i);
    ++used;
    if (token.startsWith(QLatin1String("ymd"))) {
      // Example: 210304 gives year 2021, month 03 and day 04.
      year = yearRule(n / 10000);
      month = n / 100 % 100;
      day = n % 100;
    } else if (token.startsWith(QLatin1String("yyyy"))) {
      year = n;
    } else if (token.startsWith(QLatin1String("yy"))) {
      year = yearRule(n);
    } else if (token.startsWith(QLatin1String("mm")) || token.startsWith(QLatin1String("mon"))) {
      month = n;
    } else if (token.startsWith(QLatin1String("dd"))) {
      day = n;
    } else if (token.startsWith(QLatin1String("hh"))) {
      hour = n;
    } else if (token.startsWith(QLatin1String("ii"))) {
      minute = n;
    } else if (token.startsWith(QLatin1String("ss"))) {
      second = n;
    } else {
      return -1;
    }
  }
  if (used == 0) return -1;
  if (used < tokens.size() && !partial) return -1;

  // When no year was read, month and day are only range-checked here; Date64 then puts the time on
  // 1 January 1601.
  if (year != 0 || month != 0 || day != 0) {
    if (year != 0) {
      if (year < 1601 || year > 9999) return -1;
      if (month == 0) month = 1;
      if (day == 0) day = 1;
    }
    // 31 April passes this test and becomes 0 in FieldsToSeconds.
    if (month >= 13 || day >= 32) return -1;
  }
  if (hour >= 24 || minute >= 60) return -1;
  // Seconds were never bounded, so they are clamped into int; any value above 59 then yields 0.
  return Date64FromRead(int(year), int(month), int(day), int(hour), int(minute), ClampToInt(second));
}

date64 ParseDateTimeText(const QString& text) {
  // Locales put blanks into dates ("2021. 03. 04.") and words or other marks between hours and
  // minutes; what writer and reader agree on in every locale are the numbers: the date's fields in
  // the order of the locale's date mask, then the hours and the minutes, and "AM" or "PM" after
  // the date for a 12-hour time. Everything between them is a separator.
  struct Run {
    qsizetype start, end;
  };
  std::vector<Run> runs;
  for (qsizetype i = 0; i < text.size();) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    runs.push_back({start, i});
  }
  // The number of '%' tokens in LocaleDateMask is how many digit runs belong to the date; at least
  // one.
  const size_t dateFields = size_t(std::max<qsizetype>(LocaleDateMask.count(u'%'), 1));
  if (runs.size() < dateFields) return -1;

  // Two-digit years read as 2000 to 2099.
  const qsizetype dateEnd = runs[dateFields - 1].end;
  // Example: for "12/31/2023 6:05 PM" with a three-token mask, the date is read from "12/31/2023".
  // Hours 6 with PM become 18, so the result adds 65100 seconds.
  const date64 date = ParseDateFree(LocaleDateMask, text.left(dateEnd), 99, false);
  // A date that cannot be read (-1) or that the calendar rejects (0) has no time to add to.
  if (date <= 0) return -1;
  if (runs.size() == dateFields) return date;

  auto number = [&](size_t k) {
    // A missing minutes run counts as 0.
    return k < runs.size() ? LeadingNumber(QStringView(text).sliced(runs[k].start, runs[k].end - runs[k].start)) : 0;
  };
  std::int64_t hours = number(dateFields);
  const std::int64_t minutes = number(dateFields + 1);
  QString mark;
  for (qsizetype i = dateEnd; i < text.size() && mark.isEmpty();) {
    if (!text[i].isLetter()) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < text.size() && text[i].isLetter()) ++i;
    const QString word = text.mid(start, i - start).toUpper();
    if (word == QLatin1String("AM") || word == QLatin1String("PM")) mark = word;
  }
  // 12 AM is hour 0; 12 PM stays 12.
  if (mark == QLatin1String("AM") && hours == 12) hours = 0;
  else if (mark == QLatin1String("PM") && hours < 12) hours += 12;
  // Hour 24 is read as midnight at the start of the same date.
  if (hours == 24) hours = 0;
  if (hours > 23 || minutes > 59) return -1;
  return date + hours * 3600 + minutes * 60;
}

QString FormatTime12h(date64 d, const QString& mask) {
  d = EffectiveDate(d);
  const int hour = SplitEffective(d).hour;
  if (hour >= 1 && hour <= 11) return FormatDate64(mask + QLatin1String(" AM"), d);
  if (hour == 12) return FormatDate64(mask + QLatin1String(" PM"), d);
  // Hours 13 to 23 are written 12 hours earlier on the same day, so 18:05 shows as 06:05 PM with
  // the same date fields.
  if (hour >= 13) return FormatDate64(mask + QLatin1String(" PM"), d - 43'200);
  // Hour 0 is written 12 hours later, so midnight shows as 12 AM.
  return FormatDate64(mask + QLatin1String(" AM"), d + 43'200);
}
