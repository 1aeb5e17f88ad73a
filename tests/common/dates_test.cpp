#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ctime>
#include <optional>
#include <string>

#include "base/dates.h"
#include "base/system_values.h"

namespace {

// Output of a fixed command line (no user input in it), without the final newline.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, f)) out += buf;
    pclose(f);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Sets TZ for the test and puts the previous zone back afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    SetupDateLibrary();
  }
  ~ZoneScope() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    SetupDateLibrary();
  }

 private:
  std::optional<std::string> old_;
};

QString Fmt(date64 d) { return FormatDate64(QStringLiteral("%yyyy-%mm-%dd %hh:%ii:%ss"), d); }

}  // namespace

TEST(DatesLibrary, CalendarFieldsToDate64) {
  struct Case {
    int y, mo, d, h, mi, s;
    date64 expected;
  };
  const Case cases[] = {
      {1601, 1, 1, 0, 0, 0, 0},
      {1601, 1, 2, 0, 0, 0, 86'400},
      {1601, 1, 1, 23, 59, 59, 86'399},
      {1600, 12, 31, 0, 0, 0, -1},
      {10000, 1, 1, 0, 0, 0, -1},
      {-5, 1, 1, 0, 0, 0, -1},
      // Impossible dates and times give 0.
      {2023, 13, 1, 0, 0, 0, 0},
      {2023, 1, 32, 0, 0, 0, 0},
      {2023, 4, 31, 0, 0, 0, 0},
      {2023, 2, 29, 0, 0, 0, 0},
      {1900, 2, 29, 0, 0, 0, 0},
      {2023, 1, 1, 25, 0, 0, 0},
      {2023, 1, 1, 24, 0, 0, 0},
      {2023, 1, 1, 0, 60, 0, 0},
      {2023, 1, 1, 0, 0, 60, 0},
      {2023, -1, 1, 0, 0, 0, 0},
      {2023, 1, 1, -1, 0, 0, 0},
      // Year 0: only the time counts.
      {0, 5, 9, 1, 2, 3, 3'723},
      {0, 0, 0, 0, 0, 1, 1},
      {0, 0, 0, 25, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << '-' << c.mo << '-' << c.d << ' ' << c.h << ':' << c.mi << ':' << c.s);
    EXPECT_EQ(Date64(c.y, c.mo, c.d, c.h, c.mi, c.s), c.expected);
  }
  EXPECT_EQ(Date64(2024, 0, 0, 0, 0, 0), Date64(2024, 1, 1, 0, 0, 0));
  EXPECT_EQ(Date64(2024, 3, 0, 0, 0, 0), Date64(2024, 3, 1, 0, 0, 0));
  EXPECT_GT(Date64(2024, 2, 29, 0, 0, 0), 0);
  EXPECT_GT(Date64(2000, 2, 29, 0, 0, 0), 0);
}

// Seconds since 1601 agree with the system's date tool, and splitting and formatting give back
// the same fields, weekday and month name.
TEST(DatesLibrary, AgreesWithDateTool) {
  const char* moments[] = {"1601-01-01 00:00:00", "1752-09-14 12:00:00", "1899-12-31 23:59:59",
                           "1970-01-01 00:00:00", "2000-02-29 12:34:56", "2024-02-29 23:59:59",
                           "2038-01-19 03:14:08", "9999-12-31 23:59:59"};
  for (const char* m : moments) {
    SCOPED_TRACE(m);
    const std::string out =
        CommandOutput(std::string("LC_ALL=C date -u -d '") + m + "' '+%s|%Y %m %d %H %M %S|%a %b'");
    ASSERT_FALSE(out.empty());
    const QStringList parts = QString::fromStdString(out).split(u'|');
    ASSERT_EQ(parts.size(), 3);
    const qint64 expected = parts[0].toLongLong() + SecondsFrom1601To1970;
    const QStringList f = parts[1].split(u' ');
    const date64 d = Date64(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
    EXPECT_EQ(d, expected);
    int y, mo, dd, h, mi, s;
    SplitDate64(d, y, mo, dd, &h, &mi, &s);
    EXPECT_EQ(QStringLiteral("%1 %2 %3 %4 %5 %6")
                  .arg(y, 4, 10, QLatin1Char('0'))
                  .arg(mo, 2, 10, QLatin1Char('0'))
                  .arg(dd, 2, 10, QLatin1Char('0'))
                  .arg(h, 2, 10, QLatin1Char('0'))
                  .arg(mi, 2, 10, QLatin1Char('0'))
                  .arg(s, 2, 10, QLatin1Char('0')),
              parts[1]);
    EXPECT_EQ(FormatDate64(QStringLiteral("%day %mon"), d), parts[2]);
  }
}

TEST(DatesLibrary, SplitAndFormat) {
  EXPECT_EQ(FormatDate64(QStringLiteral("%day %dd.%mm.%yyyy"), Date64(1601, 1, 1, 0, 0, 0)),
            QStringLiteral("Mon 01.01.1601"));
  EXPECT_EQ(FormatDate64(QStringLiteral("%yy"), Date64(2007, 6, 30, 0, 0, 0)), QStringLiteral("07"));
  // Every token everywhere, literal text untouched.
  EXPECT_EQ(FormatDate64(QStringLiteral("%dd/%dd %mon (%hh h %ii m %ss s) 100%"), Date64(2023, 12, 5, 7, 8, 9)),
            QStringLiteral("05/05 Dec (07 h 08 m 09 s) 100%"));

  // Beyond the last second the calendar has, the fields stop at it and nothing overflows.
  for (date64 huge : {date64(265'046'774'399), date64(265'046'774'400), date64(INT64_MAX)}) {
    int y, mo, d, h, mi, s;
    SplitDate64(huge, y, mo, d, &h, &mi, &s);
    EXPECT_EQ(QStringLiteral("%1-%2-%3 %4:%5:%6").arg(y).arg(mo).arg(d).arg(h).arg(mi).arg(s),
              QStringLiteral("9999-12-31 23:59:59"));
  }
  EXPECT_EQ(FormatTime12h(INT64_MAX, QStringLiteral("%hh:%ii")), QStringLiteral("11:59 PM"));

  // A negative value stands for today, also in the weekday.
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  int y, mo, d;
  SplitDate64(-1, y, mo, d);
  EXPECT_EQ(y, t.tm_year + 1900);
  EXPECT_EQ(mo, t.tm_mon + 1);
  EXPECT_EQ(d, t.tm_mday);
  EXPECT_EQ(Year64(-1), t.tm_year + 1900);
  EXPECT_EQ(Year64(Date64(1999, 12, 31, 23, 59, 59)), 1999);
  char weekday[8];
  std::strftime(weekday, sizeof weekday, "%a", &t);
  if (QString::fromLatin1(weekday).size() == 3) {  // an English C locale
    EXPECT_EQ(FormatDate64(QStringLiteral("%day"), -5'000'000), QString::fromLatin1(weekday));
  }

  // Dates from files and tools: -1 and 0 are no date and show as nothing.
  EXPECT_EQ(FormatDate64OrEmpty(QStringLiteral("%dd.%mm.%yyyy"), -1), QString());
  EXPECT_EQ(FormatDate64OrEmpty(QStringLiteral("%dd.%mm.%yyyy"), 0), QString());
  EXPECT_EQ(FormatDate64OrEmpty(QStringLiteral("%dd.%mm.%yyyy"), 86'400), QStringLiteral("02.01.1601"));

  // File times round to the nearest second.
  EXPECT_EQ(FileTicksToDate64(4'999'999), 0);
  EXPECT_EQ(FileTicksToDate64(5'000'000), 1);
  EXPECT_EQ(FileTicksToDate64(INT64_MAX), INT64_MAX / 10'000'000);
  EXPECT_EQ(FileTicksToDate64((INT64_MAX / 10'000'000 - 1) * 10'000'000 + 5'000'000), INT64_MAX / 10'000'000);
  EXPECT_EQ(FileTicksToDate64(-1), -1);
}

TEST(DatesLibrary, ReadByMask) {
  struct Case {
    const char* mask;
    const char* text;
    date64 expected;
  };
  const Case cases[] = {
      {"%dd.%mm.%yyyy", "31.12.2023", Date64(2023, 12, 31, 0, 0, 0)},
      {"%dd.%mm.%yyyy", "31/12/2023", 0},
      {"%yy%mm%dd", "240229", Date64(2024, 2, 29, 0, 0, 0)},
      {"%yyyy:%mm:%dd %hh:%ii:%ss", "2021:03:05 18:07:09", Date64(2021, 3, 5, 18, 7, 9)},
      {"%yyyy-%mm-%dd", "2021-03-05T10:00:00Z", Date64(2021, 3, 5, 0, 0, 0)},  // text after the mask
      {"%hh:%ii:%ss", "18:05:09", Date64(0, 1, 1, 18, 5, 9)},
      {"%dd.%mm.%yyyy", "01.01.1500", -1},
      {"%dd.%mm.%yyyy", "31.04.2023", 0},
      // A token after one already read skips one character.
      {"%yyyy%%mm", "2023-07", Date64(2023, 7, 1, 0, 0, 0)},
      {"%yyyy%x%mm", "2023-x07", Date64(2023, 7, 1, 0, 0, 0)},
      {"%yyyy%x%mm", "2023-07", 0},
      {"%x%yyyy", "x2023", 0},
      // Texts shorter than the mask: missing characters are no digits.
      {"%dd.%mm.%yyyy", "31.12.20", -1},
      {"%dd.%mm.%yyyy", "31.12.", 0},
      {"%dd.%mm.%yyyy", "3", 0},
      {"%yyyy", "", 0},
      {"%yy", "", -1},
      // An all-zero date from a file is rejected, never the current moment.
      {"%yyyy:%mm:%dd %hh:%ii:%ss", "0000:00:00 00:00:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mask << " <- " << c.text);
    EXPECT_EQ(ParseDate64(QString::fromUtf8(c.mask), QString::fromUtf8(c.text)), c.expected);
  }
}

TEST(DatesLibrary, UtcToLocalAcrossDaylightSaving) {
  auto utc = [](int y, int mo, int d, int h, int mi, int s) { return Date64(y, mo, d, h, mi, s); };
  {
    ZoneScope zone("Europe/Berlin");
    struct Case {
      date64 utc;
      const char* local;
    };
    const Case cases[] = {
        {utc(2024, 1, 15, 12, 0, 0), "2024-01-15 13:00:00"},
        {utc(2024, 3, 31, 0, 59, 59), "2024-03-31 01:59:59"},  // last second of winter time
        {utc(2024, 3, 31, 1, 0, 0), "2024-03-31 03:00:00"},    // clocks jump forward
        {utc(2024, 7, 1, 22, 30, 0), "2024-07-02 00:30:00"},
        {utc(2024, 10, 27, 0, 59, 59), "2024-10-27 02:59:59"},  // last second of summer time
        {utc(2024, 10, 27, 1, 0, 0), "2024-10-27 02:00:00"},    // clocks go back
        {utc(9999, 12, 31, 23, 0, 0), ""},                       // local year 10000
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.local);
      const date64 local = FileSecondsToLocalDate(c.utc);
      if (*c.local) {
        EXPECT_EQ(Fmt(local), QString::fromUtf8(c.local));
      } else {
        EXPECT_EQ(local, -1);
      }
    }
    EXPECT_EQ(FileSecondsToLocalDate(-1), -1);
  }
  {
    ZoneScope zone("America/New_York");
    EXPECT_EQ(FileSecondsToLocalDate(0), -1);  // still 1600 there
    EXPECT_EQ(Fmt(FileSecondsToLocalDate(utc(2024, 7, 1, 12, 0, 0))), QStringLiteral("2024-07-01 08:00:00"));
  }
}

// The conversion keeps the spans between the zone's changes it met; each side of a change, met in
// any order, still gets its own offset, in zones with offsets of minutes and seconds, before
// 1970 and past the zone file's last transition (where the zone's rule takes over).
TEST(DatesLibrary, UtcToLocalKeepsEachSideOfAChange) {
  auto utc = [](int y, int mo, int d, int h, int mi, int s) { return Date64(y, mo, d, h, mi, s); };
  struct Case {
    const char* zone;
    date64 utc;
    const char* local;
  };
  const Case cases[] = {
      {"Europe/Berlin", utc(2021, 3, 28, 0, 59, 59), "2021-03-28 01:59:59"},
      {"Europe/Berlin", utc(2021, 3, 28, 1, 0, 0), "2021-03-28 03:00:00"},
      {"Europe/Berlin", utc(2021, 10, 31, 0, 59, 59), "2021-10-31 02:59:59"},
      {"Europe/Berlin", utc(2021, 10, 31, 1, 0, 0), "2021-10-31 02:00:00"},
      {"Europe/Berlin", utc(1945, 5, 23, 23, 59, 59), "1945-05-24 01:59:59"},  // double summer time
      {"Europe/Berlin", utc(1945, 5, 24, 0, 0, 0), "1945-05-24 03:00:00"},
      {"Europe/Berlin", utc(1893, 3, 31, 23, 6, 31), "1893-03-31 23:59:59"},  // local mean time, +0:53:28
      {"Europe/Berlin", utc(1893, 3, 31, 23, 6, 32), "1893-04-01 00:06:32"},
      {"Europe/Berlin", utc(2200, 3, 30, 0, 59, 59), "2200-03-30 01:59:59"},  // by the zone's rule
      {"Europe/Berlin", utc(2200, 3, 30, 1, 0, 0), "2200-03-30 03:00:00"},
      {"Europe/Amsterdam", utc(1937, 6, 30, 22, 40, 27), "1937-06-30 23:59:59"},  // +1:19:32 to +1:20
      {"Europe/Amsterdam", utc(1937, 6, 30, 22, 40, 28), "1937-07-01 00:00:28"},
      {"Asia/Kathmandu", utc(1985, 12, 31, 18, 29, 59), "1985-12-31 23:59:59"},  // +5:30 to +5:45
      {"Asia/Kathmandu", utc(1985, 12, 31, 18, 30, 0), "1986-01-01 00:15:00"},
      {"Australia/Lord_Howe", utc(2021, 4, 3, 14, 59, 59), "2021-04-04 01:59:59"},  // back half an hour
      {"Australia/Lord_Howe", utc(2021, 4, 3, 15, 0, 0), "2021-04-04 01:30:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2021, 3, 28, 0, 59, 59), "2021-03-28 01:59:59"},  // a rule as TZ
      {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2021, 3, 28, 1, 0, 0), "2021-03-28 03:00:00"},
  };
  // Both directions, so that each side is met once with the other side's span kept.
  for (const bool backwards : {false, true}) {
    for (size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[backwards ? std::size(cases) - 1 - k : k];
      SCOPED_TRACE(testing::Message() << c.zone << ' ' << c.local);
      ZoneScope zone(c.zone);
      // The other cases of the same zone first, so that their spans are kept when this one comes.
      for (const Case& other : cases)
        if (std::strcmp(other.zone, c.zone) == 0) FileSecondsToLocalDate(other.utc);
      EXPECT_EQ(Fmt(FileSecondsToLocalDate(c.utc)), QString::fromUtf8(c.local));
    }
  }
}

// Moment by moment the same as the C library's localtime_r, the reference, on days with changes
// (every 15 minutes, and the seconds around each hour), in zones that have them and in those the
// spans cannot hold (leap seconds, a rule that leaves its changes to a file of the library's).
TEST(DatesLibrary, UtcToLocalAsTheLibrary) {
  auto library = [](date64 utcSeconds) -> date64 {
    const std::time_t t = std::time_t(utcSeconds - SecondsFrom1601To1970);
    std::tm f{};
    if (!localtime_r(&t, &f) || f.tm_year + 1900 < 1601 || f.tm_year + 1900 > 9999) return -1;
    return Date64(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, std::min(f.tm_sec, 59));
  };
  const char* zones[] = {"Europe/Berlin", "America/St_Johns", "Pacific/Apia", "Africa/Casablanca",
                         "Europe/Amsterdam", "America/Nuuk", "right/Europe/Berlin", "ABC3DEF", ""};
  const date64 days[] = {Date64(1937, 7, 1, 0, 0, 0),   Date64(1969, 3, 30, 0, 0, 0), Date64(2011, 12, 29, 0, 0, 0),
                         Date64(2021, 3, 27, 0, 0, 0),  Date64(2021, 10, 30, 0, 0, 0), Date64(2023, 3, 25, 0, 0, 0),
                         Date64(2023, 4, 22, 0, 0, 0),  Date64(2099, 3, 28, 0, 0, 0), Date64(9999, 12, 31, 0, 0, 0)};
  for (const char* name : zones) {
    ZoneScope zone(name);
    for (const date64 day : days)
      for (date64 t = day - DateSecondsPerDay; t < day + 3 * DateSecondsPerDay; t += 900)
        for (const date64 moment : {t, t + 1, t - 1}) {
          const date64 want = library(moment);
          if (FileSecondsToLocalDate(moment) != want)
            ADD_FAILURE() << name << ' ' << Fmt(moment).toStdString() << " UTC gave "
                          << Fmt(FileSecondsToLocalDate(moment)).toStdString() << ", the library " << Fmt(want).toStdString();
        }
  }
}

TEST(DatesFreeReading, Table) {
  struct Case {
    const char* mask;
    const char* text;
    int limit;
    bool partial;
    date64 expected;
  };
  const date64 april3 = Date64(2024, 4, 3, 0, 0, 0);
  const date64 march5 = Date64(2021, 3, 5, 0, 0, 0);
  const Case cases[] = {
      {"%dd.%mm.%yyyy", "3-4-2024", 99, false, april3},
      {"%DD.%MM.%YYYY", "3-4-2024", 99, false, april3},
      {"%dd.%mm.%yyyy", "3-4-24", 99, false, -1},
      {"%dd.%mm.%yy", "3-4-24", 99, false, april3},
      {"%dd.%mm.%yy", "3-4-75", 50, false, Date64(1975, 4, 3, 0, 0, 0)},
      {"%dd.%mm.%yy", "3-4-50", 50, false, Date64(2050, 4, 3, 0, 0, 0)},
      {"%dd.%mm.%yy", "3-4-2024", 50, false, april3},
      {"%ymd", "20240403", 99, false, april3},
      {"%ymd", "240403", 99, false, april3},
      {"%dd %mon %yyyy", "5 Mar 2021", 99, false, march5},
      {"%dd %mon %yyyy", "05-march-2021", 99, false, march5},
      {"%dd %mon %yyyy", "Mon, 05 MAR 2021", 99, false, march5},
      // A month name that ends the text is found too.
      {"%dd %yyyy %mon", "5 2021 Mar", 99, false, march5},
      {"%dd %mon", "5 dec", 99, true, Date64(0, 12, 5, 0, 0, 0)},
      {"%yyyy-%mm-%dd %hh:%ii:%ss", "2021-03-05 18:07:09", 99, false, Date64(2021, 3, 5, 18, 7, 9)},
      {"%hh:%ii:%ss", "18:05", 99, true, Date64(0, 0, 0, 18, 5, 0)},
      {"%hh:%ii:%ss", "18:05", 99, false, -1},
      {"%hh:%ii", "00:00", 99, false, 0},  // midnight, not the current moment
      {"%dd.%mm.%yyyy", "32.1.2024", 99, false, -1},
      {"%dd.%mm.%yyyy", "1.13.2024", 99, false, -1},
      {"%dd.%mm.%yyyy", "31.4.2024", 99, false, 0},
      {"%dd.%mm.%yyyy", "0.0.2024", 99, false, Date64(2024, 1, 1, 0, 0, 0)},
      {"%hh:%ii", "24:00", 99, false, -1},
      {"%hh:%ii", "23:60", 99, false, -1},
      {"%dd.%xx", "1.2", 99, false, -1},
      {"%dd.%mm.%yyyy", "", 99, false, -1},
      {"%dd.%mm.%yyyy", "no digits", 99, false, -1},
      {"", "1.2.2024", 99, false, -1},
      {"%dd.%mm.%yyyy", "99999999999999999999999.1.2024", 99, false, -1},
      {"%hh:%ii:%ss", "1:2:99999999999999999999", 99, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mask << " <- " << c.text);
    EXPECT_EQ(ParseDateFree(QString::fromUtf8(c.mask), QString::fromUtf8(c.text), c.limit, c.partial), c.expected);
  }
}

class DatesTextReading : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = {LocaleDateMask, LocaleDateSeparator, LocaleTimeSeparator};
    LocaleDateMask = QStringLiteral("%dd.%mm.%yyyy");
    LocaleDateSeparator = QStringLiteral(".");
    LocaleTimeSeparator = QStringLiteral(":");
  }
  void TearDown() override {
    LocaleDateMask = saved_[0];
    LocaleDateSeparator = saved_[1];
    LocaleTimeSeparator = saved_[2];
  }

 private:
  QStringList saved_;
};

TEST_F(DatesTextReading, DateWithTime) {
  const date64 evening = Date64(2023, 12, 31, 18, 5, 0);
  struct Case {
    const char16_t* text;
    date64 expected;
  };
  const Case cases[] = {
      {u"31.12.2023 18:05", evening},
      {u"31.12.2023 06:05 PM", evening},
      {u"31.12.2023 6:05 pm", evening},
      {u"31.12.2023 6:05PM", evening},
      {u"31.12.2023 6:05\u202fPM", evening},
      {u"31.12.2023 18:05:59", evening},  // seconds are not read
      {u"\u200e31.\u200e12.\u200e2023 \u200f\u200e18:05", evening},
      {u"31.12.2023  18:05", evening},
      {u"31.12.2023 12:30 AM", Date64(2023, 12, 31, 0, 30, 0)},
      {u"31.12.2023 12:30 PM", Date64(2023, 12, 31, 12, 30, 0)},
      {u"31.12.2023 24:00", Date64(2023, 12, 31, 0, 0, 0)},
      {u"31.12.2023", Date64(2023, 12, 31, 0, 0, 0)},
      // No date part that can be read: no date, whatever the time.
      {u"", -1},
      {u"xx.yy.zzzz 18:05", -1},
      {u"31.04.2023 18:05", -1},
      {u"3.4.24 18:05", -1},
      {u"31.12.2023 25:00", -1},
      {u"31.12.2023 18:75", -1},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(ParseDateTimeText(text), c.expected);
  }

  LocaleDateMask = QStringLiteral("%mm/%dd/%yyyy");
  LocaleDateSeparator = QStringLiteral("/");
  EXPECT_EQ(ParseDateTimeText(QStringLiteral("12/31/2023 6:05 PM")), evening);
  LocaleDateMask = QStringLiteral("%dd.%mm.%yy");
  EXPECT_EQ(ParseDateTimeText(QStringLiteral("31.12.23 18:05")), evening);
}

TEST(DatesTwelveHour, Format) {
  struct Case {
    int h, mi, s;
    const char* mask;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, 0, "%hh:%ii", "12:00 AM"},
      {0, 15, 0, "%hh:%ii", "12:15 AM"},
      {0, 59, 59, "%hh:%ii:%ss", "12:59:59 AM"},
      {1, 0, 0, "%hh:%ii:%ss", "01:00:00 AM"},
      {11, 59, 59, "%hh:%ii:%ss", "11:59:59 AM"},
      {12, 0, 0, "%hh:%ii:%ss", "12:00:00 PM"},
      {12, 59, 59, "%hh:%ii", "12:59 PM"},
      {13, 0, 0, "%hh:%ii", "01:00 PM"},
      {23, 59, 59, "%hh:%ii:%ss", "11:59:59 PM"},
      // The date in the mask stays that of the moment.
      {0, 5, 0, "%dd.%mm. %hh:%ii", "31.12. 12:05 AM"},
      {23, 5, 0, "%dd.%mm. %hh:%ii", "31.12. 11:05 PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FormatTime12h(Date64(2023, 12, 31, c.h, c.mi, c.s), QString::fromUtf8(c.mask)),
              QString::fromUtf8(c.expected));
  }
  // The first second of the calendar is midnight too.
  EXPECT_EQ(FormatTime12h(0, QStringLiteral("%dd.%mm.%yyyy %hh:%ii")), QStringLiteral("01.01.1601 12:00 AM"));
  // Now (a negative date64) still comes out in 12-hour form.
  const QString now = FormatTime12h(-1, QStringLiteral("%hh"));
  const int hour = now.left(2).toInt();
  EXPECT_TRUE(hour >= 1 && hour <= 12) << now.toStdString();
}
