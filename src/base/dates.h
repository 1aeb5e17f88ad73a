#pragma once
#include <QString>
#include <cstdint>

// The one date value of the program: seconds since 1 January 1601 00:00:00, read and written as the
// wall-clock time it was made from (local time everywhere). Valid for the years 1601 to 9999.
//   -1  no date (a year outside 1601 to 9999, a text that cannot be read).
//    0  what an impossible calendar date (month 13, 31 April, hour 25...) turns into. It is also the
//       legal moment 1601-01-01 00:00:00, but for a date read from a file or a tool it always means
//       "rejected": show such dates with FormatDate64OrEmpty.
using date64 = std::int64_t;

constexpr std::int64_t DateTicksPerSecond = 10'000'000;  // file-time ticks (100 ns)
constexpr std::int64_t DateSecondsPerDay = 86'400;
// Seconds from 1601-01-01 to the Unix epoch 1970-01-01, both UTC.
constexpr std::int64_t SecondsFrom1601To1970 = 11'644'473'600;
// The last second the calendar has, 9999-12-31 23:59:59: a later date64 is split and written as it.
constexpr std::int64_t LastDate64 = 265'046'774'399;

// Start-up step: takes the time-zone rules of the environment for the local-time conversions.
// Called again after TZ changed (not tzset() alone: the conversions keep what they learned of
// the zone until then).
void SetupDateLibrary();

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12), and back.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day);

// The date64 of the calendar fields; the current local date and time when all six are 0; -1 for a
// year that is not 0 and outside 1601 to 9999; 0 for an impossible date or time. A month or day of 0
// counts as 1. With year 0 the date is 1 January 1601 and only the time counts.
date64 Date64(int year, int month, int day, int hour, int minute, int second);

// The calendar fields of a date64 (the current local date and time for a negative one); the time
// fields are written only where given.
void SplitDate64(date64 d, int& year, int& month, int& day, int* hour = nullptr, int* minute = nullptr,
                 int* second = nullptr);

// The year of a date64 (of today for a negative one).
int Year64(date64 d);

// A file time in 100 ns ticks as date64, taken to the nearest second.
date64 FileTicksToDate64(std::int64_t ticks);

// The date written with a mask: "%yyyy" "%yy" "%mm" "%dd" "%hh" "%ii" "%ss", "%mon" (Jan..Dec) and
// "%day" (Sun..Sat); every other character is literal.
QString FormatDate64(const QString& mask, date64 d);

// As FormatDate64, but an empty text for -1 and 0: for dates read from a file or a tool, where those
// mean "none" or "rejected" and must never show as today or as 1601.
QString FormatDate64OrEmpty(const QString& mask, date64 d);

// A text read back by a mask with the tokens "%yyyy" "%yy" (as 20yy) "%mm" "%dd" "%hh" "%ii" "%ss";
// other mask characters must match the text. 0 when the text does not follow the mask, -1 for a year
// outside 1601 to 9999.
date64 ParseDate64(const QString& mask, const QString& text);

// A UTC moment in seconds since 1601 as the local wall-clock date64 of that moment (daylight saving
// of that date). -1 for a negative value or a local year outside 1601 to 9999.
date64 FileSecondsToLocalDate(std::int64_t utcSeconds);

// A date with a time as the system's locale writes it ("31.12.2023 18:05", "12/31/2023 6:05 PM",
// "2021. 03. 04. 10:00"): the numbers of the date in the order of LocaleDateMask, then hours and
// minutes, "AM" or "PM" anywhere after the date; every other character only separates. Seconds are
// not read. -1 when the date or time cannot be read.
date64 ParseDateTimeText(const QString& text);

// A tolerant reader: takes numbers from the text in the order of the mask's tokens and ignores the
// separators; "%mon" also finds an English month name. Two-digit years at or below the limit (1 to
// 99, else 99) read as 20yy, above it as 19yy. -1 when the text cannot be read, also when tokens are
// left over and partial is false.
date64 ParseDateFree(const QString& mask, const QString& text, int twoDigitYearLimit, bool partial);

// The time in 12-hour form: the mask (e.g. "%hh:%ii:%ss") with " AM" or " PM" after it, hours 01 to 12.
QString FormatTime12h(date64 d, const QString& mask);
