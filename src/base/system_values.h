#pragma once
#include <QLocale>
#include <QString>

// What the texts of the program follow of its system: the version code the detail numbers are
// chosen by, and the date, time and number forms of the locale. Read at start-up (tests set them
// from a locale of their choice) and read-only while anything runs.
extern int WindowsVersionCode;  // the version table's code; fixed at start-up (SetupEnvironment)
extern QString LocaleDateSeparator, LocaleShortDateFormat, LocaleTimeSeparator, LocaleTimeFormat;
extern QString LocaleDecimalSeparator, LocaleThousandsSeparator;
extern QString LocaleDateMask;

// Version code of a "platform.major.minor" text; 999 for an unknown one.
int OsVersionCode(const QString& versionText);
// Code 100 refined by the build number.
int RefineVersionCode(int code, int buildNumber);
// A date-library mask from a short-date format such as "dd.MM.yyyy".
QString MakeLocaleDateMask(const QString& shortDateFormat);
// The locale's time format in the form with "tt" for the AM/PM designator.
QString ToLocaleTimeFormat(const QString& qtTimeFormat);

// The locale values of the system's locale.
void ReadLocaleValues();
// The same from a given locale (tests that need a particular one). The detail texts of the
// platform layer, which cannot look up here, are handed the date and time forms.
void ReadLocaleValuesOf(const QLocale& locale);
// Hands the date and time forms in force to the detail texts again (after they were set by hand).
void HandDetailDateForms();
