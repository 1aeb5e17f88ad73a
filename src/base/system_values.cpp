#include "base/system_values.h"

#include <QRegularExpression>

#include "platform/com/shell_details.h"

int WindowsVersionCode = 0;
QString LocaleDateSeparator, LocaleShortDateFormat, LocaleTimeSeparator, LocaleTimeFormat;
QString LocaleDecimalSeparator, LocaleThousandsSeparator;
QString LocaleDateMask;

int OsVersionCode(const QString& versionText) {
  static const struct { const char* text; int code; } table[] = {
      {"1.0.0", 5},  {"1.1.0", 8},  {"1.9.0", 9},  {"2.3.0", 35}, {"2.4.0", 40},
      {"2.5.0", 50}, {"2.5.1", 51}, {"2.5.3", 53}, {"2.6.0", 60}, {"2.6.1", 70},
      {"2.6.2", 80}, {"2.6.3", 81}, {"2.10.0", 100},
  };
  for (const auto& row : table)
    if (versionText == QLatin1String(row.text)) return row.code;
  return 999;
}

int RefineVersionCode(int code, int buildNumber) {
  if (code != 100) return code;
  if (buildNumber >= 26100) return 106;
  if (buildNumber >= 17763) return 104;  // 17763 to 26099
  if (buildNumber >= 17134) return 103;
  if (buildNumber >= 16299) return 102;
  if (buildNumber >= 15063) return 101;
  return 100;
}

namespace {
// Replaces the first occurrence of `what` (ignoring case) by `by`.
void ReplaceFirst(QString& s, const QString& what, const QString& by) {
  qsizetype at = s.indexOf(what, 0, Qt::CaseInsensitive);
  if (at >= 0) s.replace(at, what.size(), by);
}
}  // namespace

QString MakeLocaleDateMask(const QString& shortDateFormat) {
  QString m = shortDateFormat;
  ReplaceFirst(m, QStringLiteral("dd"), QStringLiteral("d"));
  ReplaceFirst(m, QStringLiteral("mm"), QStringLiteral("m"));
  ReplaceFirst(m, QStringLiteral("d"), QStringLiteral("%dd"));
  // The first "m" after the day token: "%dd" holds no "m", so a plain search is safe.
  ReplaceFirst(m, QStringLiteral("m"), QStringLiteral("%mm"));
  m.replace(u'Y', u'y');
  ReplaceFirst(m, QStringLiteral("yy"), QStringLiteral("%yy"));
  return m;
}

QString ToLocaleTimeFormat(const QString& qtTimeFormat) {
  QString f = qtTimeFormat;
  // Qt writes the AM/PM designator as "AP", "ap" or "A"/"a"; the form used here is "tt".
  for (const char* token : {"AP", "ap", "Ap", "aP"}) f.replace(QLatin1String(token), QStringLiteral("tt"));
  if (!f.contains(QLatin1String("tt"))) {
    qsizetype a = f.indexOf(u'A');
    if (a < 0) a = f.indexOf(u'a');
    if (a >= 0) f.replace(a, 1, QStringLiteral("tt"));
  }
  return f;
}

void ReadLocaleValues() { ReadLocaleValuesOf(QLocale::system()); }

void ReadLocaleValuesOf(const QLocale& locale) {
  // The C locale (LANG=C.UTF-8, LC_ALL=C) has no date form meant for people: its "d MMM yyyy"
  // spells the month in English. Its dates are written in the ISO form instead.
  LocaleShortDateFormat =
      locale.language() == QLocale::C ? QStringLiteral("yyyy-MM-dd") : locale.dateFormat(QLocale::ShortFormat);
  // The date separator is the first non-letter character of the format.
  LocaleDateSeparator.clear();
  for (QChar c : LocaleShortDateFormat)
    if (!c.isLetter()) { LocaleDateSeparator = c; break; }
  LocaleTimeFormat = ToLocaleTimeFormat(locale.timeFormat(QLocale::LongFormat));
  // The time separator is the character after the hours ("HH:mm", "t HH:mm:ss", "H.mm"); where a
  // word follows them (Korean "h시 m분"), ":".
  LocaleTimeSeparator = QStringLiteral(":");
  const qsizetype hours = LocaleTimeFormat.indexOf(QRegularExpression(QStringLiteral("[hH]")));
  if (hours >= 0) {
    qsizetype after = hours;
    while (after < LocaleTimeFormat.size() && (LocaleTimeFormat[after] == u'h' || LocaleTimeFormat[after] == u'H')) ++after;
    if (after < LocaleTimeFormat.size() && !LocaleTimeFormat[after].isLetter() && LocaleTimeFormat[after] != u'\'')
      LocaleTimeSeparator = LocaleTimeFormat[after];
  }
  LocaleDecimalSeparator = locale.decimalPoint();
  LocaleThousandsSeparator = locale.groupSeparator();
  LocaleDateMask = MakeLocaleDateMask(LocaleShortDateFormat);
  HandDetailDateForms();
}

void HandDetailDateForms() { SetDetailDateForms(LocaleShortDateFormat, LocaleTimeFormat, LocaleTimeSeparator); }

