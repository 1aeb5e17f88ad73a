/*
 * Turns a file's raw property values into the detail texts of the shell's numbered columns.
 * ShellDetailText finds the number's row, stats the file and checks a per-thread cache; on a miss,
 * Evaluate walks the row's sources and stores the result. The sources are the media library (first
 * or last, as the row says) and the metadata tool's tags in order, with office-only or non-office
 * tags filtered by the file's type. Each raw value goes through Form, which picks the row's
 * writer: trimmed text, a list, a locale date, stars, an hh:mm:ss span, a number or a year. Date
 * texts follow the process-wide forms that SetDetailDateForms stores, while ForgetShellDetails
 * resets only the calling thread's cache.
 */
#include "platform/com/shell_details.h"

#include <sys/stat.h>

#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <ctime>

#include "common/file_read.h"
#include "common/paths.h"
#include "platform/com/detail_sources.h"
#include "platform/com/variant.h"

namespace {
// The last file this thread was asked about, identified as stat saw it, with the texts already
// worked out for it keyed by detail number. Empty texts are kept too, so a property no source has
// is not asked for again.
struct DetailCache {
  // False until the first file is stored, so a default cache never matches a file whose stat
  // fields happen to be zero.
  bool valid = false;
  QString path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  QHash<int, QString> texts;
};
// thread_local, so threads listing different files never overwrite each other's texts and need no
// lock.
thread_local DetailCache cache;

QString Trimmed(const QString& value) { return value.trimmed(); }

// The leading whole number of a text (blanks before it allowed), or -1.
qint64 LeadingInteger(const QString& value) {
  // Example: "  42 kB" skips two blanks, reads 4 then 2 and returns 42. "kB", "-5" or "" return
  // -1, while "0" returns 0.
  qsizetype i = 0;
  while (i < value.size() && value[i].isSpace()) ++i;
  qint64 n = 0;
  qsizetype digits = 0;
  // Stops after 18 digits so n stays below the qint64 limit; a longer run yields its first 18
  // digits.
  while (i < value.size() && value[i] >= u'0' && value[i] <= u'9' && digits < 18) {
    n = n * 10 + (value[i].unicode() - u'0');
    ++i, ++digits;
  }
  return digits ? n : -1;
}

QString NumberText(const QString& value) {
  // Zero, a text without leading digits and a negative sign (-1) all give "", so a count of 0
  // shows blank; "12 frames" gives "12".
  const qint64 n = LeadingInteger(value);
  return n > 0 ? QString::number(n) : QString();
}

QString YearText(const QString& value) {
  // A run of exactly four digits that touches no other digit: "c. 2021-05" gives "2021", while
  // "12021" has no match at all.
  static const QRegularExpression year(QStringLiteral("(?<!\\d)(\\d{4})(?!\\d)"));
  const QRegularExpressionMatch m = year.match(value);
  // Year 0000 counts as no year.
  if (!m.hasMatch() || m.captured(1).toInt() == 0) return {};
  return m.captured(1);
}

QString ListText(const QString& value, bool fromMedia) {
  QString text = value.trimmed();
  // The media library separates values with " / "; the tool with ", ".
  if (fromMedia) text.replace(QLatin1String(" / "), QLatin1String(", "));
  return text;
}

// The locale's forms the date texts follow, as handed in (empty: the ISO forms).
QString& ShortDateForm() {
  // One copy for the whole process, shared by every thread, unlike the per-thread cache.
  static QString form;
  return form;
}
QString& TimeForm() {
  static QString form;
  return form;
}
QString& TimeSeparatorForm() {
  static QString form;
  return form;
}

// The width is a minimum: Padded(5, 2) gives "05", and Padded(12345, 4) gives "12345".
QString Padded(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QChar(u'0')); }

// The date in the order and with the separators of the locale's short date, the year in four
// digits (a two-digit year would read back as 20yy).
QString LocaleDate(int year, int month, int day) {
  // Each run of one letter becomes one field. With "dd.MM.yyyy", 5 March 2024 gives "05.03.2024";
  // with "d/M/yy" it gives "5/3/2024".
  const QString format = ShortDateForm().isEmpty() ? QStringLiteral("yyyy-MM-dd") : ShortDateForm();
  QString out;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    if (c == u'\'') {  // quoted literal text; '' is an apostrophe
      qsizetype j = i + 1;
      while (j < format.size()) {
        if (format[j] == u'\'') {
          if (j + 1 < format.size() && format[j + 1] == u'\'') {
            out += u'\'';
            j += 2;
            continue;
          }
          break;
        }
        out += format[j++];
      }
      // Moves past the closing quote, or past the end when the quote is never closed, which ends
      // the loop.
      i = j + 1;
      continue;
    }
    // Day and month use two digits for a run of two or more, so "ddd" still prints a number. Any
    // run of y or Y prints four digits, and other characters such as '.' or '/' are copied as
    // often as they appear.
    qsizetype run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    if (c == u'd')
      out += Padded(day, run >= 2 ? 2 : 1);
    else if (c == u'M')
      out += Padded(month, run >= 2 ? 2 : 1);
    else if (c == u'y' || c == u'Y')
      out += Padded(year, 4);
    else
      out += QString(run, c);
    i += run;
  }
  return out;
}

// Hours and minutes as the locale writes its time: its hour digits, its separator, and AM/PM
// after the minutes when the locale uses a 12-hour clock.
QString LocaleTime(int hour, int minute) {
  // Uses a 12-hour clock only when "tt" appears anywhere in the form. The first h or H sets the
  // hour width (doubled means two digits), minutes are always two digits, and the separator comes
  // from TimeSeparatorForm rather than the form.
  const QString format = TimeForm().isEmpty() ? QStringLiteral("HH:mm") : TimeForm();
  const bool twelve = format.contains(QLatin1String("tt"));
  int hourDigits = 1;
  const qsizetype h = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
  if (h >= 0 && h + 1 < format.size() && format[h + 1] == format[h]) hourDigits = 2;
  const QString separator = TimeSeparatorForm().isEmpty() ? QStringLiteral(":") : TimeSeparatorForm();
  int shown = hour;
  // Midnight and noon show as 12. With "h:mm tt", 0:05 gives "12:05 AM" and 13:05 gives "1:05 PM".
  if (twelve) shown = hour % 12 == 0 ? 12 : hour % 12;
  QString text = Padded(shown, hourDigits) + separator + Padded(minute, 2);
  if (twelve) text += hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM");
  return text;
}

// Office Open XML kinds, and OpenDocument kinds (text, spreadsheet, presentation, drawing, ...).
const char* const FileTypeTag = "[File] FileType";

// Matches the trimmed FileType tag as a whole: "DOCX", "XLSM" or "ODT" count, while "DOC" or "PDF"
// do not.
bool IsOfficeDocument(const QString& path) {
  static const QRegularExpression types(
      QStringLiteral("^((DOC|DOT|XLS|XLT|XLA|PPT|POT|PPS|PPA|VSD|THM)[XM]|OD[BCFGIPST])$"));
  return types.match(DetailTag(path, QLatin1String(FileTypeTag)).trimmed()).hasMatch();
}

// A blank raw value gives "" for every form, so Evaluate moves on to the next source. A rating is
// a percent when its tag key ends in "Percent". A length tag with secondsPerUnit is a bare count
// of units; otherwise a media value is taken as milliseconds and a tool value as a duration text.
QString Form(const ShellDetailRow& row, const QString& value, const DetailTagKey* tag, bool fromMedia) {
  if (value.trimmed().isEmpty()) return {};
  const char* key = tag ? tag->key : nullptr;
  switch (row.form) {
    case DetailForm::Text:
      return Trimmed(value);
    case DetailForm::List:
      return ListText(value, fromMedia);
    case DetailForm::Date:
      return DetailDateText(value);
    case DetailForm::Rating:
      return DetailRatingText(value, key && QByteArray(key).endsWith("Percent"));
    case DetailForm::Length:
      if (tag && tag->secondsPerUnit > 0) return DetailNumberLengthText(value, tag->secondsPerUnit);
      return DetailLengthText(value, fromMedia);
    case DetailForm::Number:
      return NumberText(value);
    case DetailForm::Year:
      return YearText(value);
  }
  // Reached only for a form value outside the listed cases.
  return {};
}

// Sources are tried in order and the first non-blank text wins. With mediaFirst, the media library
// is asked before any tag and not again; otherwise it is the last resort after every tag.
QString Evaluate(const ShellDetailRow& row, const QString& path) {
  auto fromMedia = [&]() -> QString {
    if (!row.mediaParameter) return {};
    return Form(row, DetailMedia(path, 0, 0, QString::fromLatin1(row.mediaParameter)), nullptr, true);
  };
  if (row.mediaFirst) {
    const QString text = fromMedia();
    if (!text.isEmpty()) return text;
  }
  int office = -1;  // unknown until a scoped tag needs it
  for (const DetailTagKey& tag : row.tags) {
    // A null key ends the row's tag list, and later entries are not read.
    if (!tag.key) break;
    // The file type is looked up at most once per evaluation, and only when a scoped tag is
    // reached. A Documents tag is skipped for non-office files, and any other scope is skipped for
    // office files.
    if (tag.scope != DetailScope::Any) {
      if (office < 0) office = IsOfficeDocument(path) ? 1 : 0;
      if ((tag.scope == DetailScope::Documents) != (office == 1)) continue;
    }
    const QString text = Form(row, DetailTag(path, QString::fromLatin1(tag.key)), &tag, false);
    if (!text.isEmpty()) return text;
  }
  return row.mediaFirst ? QString() : fromMedia();
}

}  // namespace

// Stored for all threads and used as given, without checks; an empty form falls back to its ISO
// form when read.
void SetDetailDateForms(const QString& shortDateFormat, const QString& timeFormat, const QString& timeSeparator) {
  ShortDateForm() = shortDateFormat;
  TimeForm() = timeFormat;
  TimeSeparatorForm() = timeSeparator;
}

QString DetailDateText(const QString& value) {
  static const QRegularExpression form(
      QStringLiteral("^\\s*(UTC\\s+)?(\\d{4})[-:/.](\\d{1,2})[-:/.](\\d{1,2})"
                     "(?:[ T]+(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?)?"
                     "\\s*(Z|UTC|[+-]\\d{2}:?\\d{2})?\\s*$"));
  // Accepts -, :, / or . between date parts, and optional seconds; a fractional second is matched
  // but dropped.
  const QRegularExpressionMatch m = form.match(value);
  if (!m.hasMatch()) return {};
  // A bare date leaves hour, minute and second at 0, so the range checks pass; years before 1601
  // give "".
  int year = m.captured(2).toInt(), month = m.captured(3).toInt(), day = m.captured(4).toInt();
  const bool hasTime = !m.captured(5).isEmpty();
  int hour = m.captured(5).toInt(), minute = m.captured(6).toInt();
  const int second = m.captured(7).toInt();
  if (year < 1601 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
    return {};
  const QString zone = m.captured(8);
  // Only a text with a time and a zone (a trailing zone or a leading "UTC") is shifted. A bare
  // date, or a time without a zone, is shown as written. "Z" and "UTC" mean offset 0.
  if (hasTime && (!m.captured(1).isEmpty() || !zone.isEmpty())) {
    // A moment with a zone: to UTC, then to the local time of that moment.
    int offsetMinutes = 0;
    if (zone.startsWith(u'+') || zone.startsWith(u'-')) {
      const QString digits = QString(zone).remove(u':');
      // "+05:30" becomes "+0530", giving 5*60+30 = 330 minutes; "-0800" gives -480.
      offsetMinutes = digits.mid(1, 2).toInt() * 60 + digits.mid(3, 2).toInt();
      if (zone.startsWith(u'-')) offsetMinutes = -offsetMinutes;
    }
    // Treats the parts as UTC seconds since 1970, then removes the offset: 10:00 at +02:00 becomes
    // 08:00 UTC. localtime_r then turns that moment into the machine's local time.
    const std::int64_t utc =
        std::llround((ComDateFromParts(year, month, day, hour, minute, second) - 25569.0) * 86400.0) -
        offsetMinutes * 60;
    const time_t t = time_t(utc);
    struct tm local {};
    // A moment localtime_r cannot represent gives "" instead of an unshifted date.
    if (!localtime_r(&t, &local)) return {};
    year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
    hour = local.tm_hour, minute = local.tm_min;
  }
  QString text = LocaleDate(year, month, day);
  if (hasTime) text += u' ' + LocaleTime(hour, minute);
  return text;
}

QString DetailRatingText(const QString& value, bool percent) {
  int stars = 0;
  // "Rating=" anywhere in the text selects the meter reading, whatever percent says.
  const qsizetype meter = value.indexOf(QLatin1String("Rating="));
  if (meter >= 0) {
    // A popularity meter of 0 to 255.
    const qint64 r = LeadingInteger(value.mid(meter + 7));
    // Bands: 1-31 give one star, 32-95 two, 96-159 three, 160-223 four and 224-255 five. 0, no
    // digits (-1) or values above 255 give none. Example: "Rating=196" gives "4 Stars".
    if (r >= 224 && r <= 255)
      stars = 5;
    else if (r >= 160)
      stars = r <= 255 ? 4 : 0;
    else if (r >= 96)
      stars = 3;
    else if (r >= 32)
      stars = 2;
    else if (r >= 1)
      stars = 1;
  } else if (value.trimmed().startsWith(u'-')) {
    stars = 0;  // -1 marks a rejected picture
  } else {
    const qint64 r = LeadingInteger(value);
    // Percent 75 gives 4 stars; 0 or anything above 100 gives none.
    if (percent) {
      if (r >= 88 && r <= 100)
        stars = 5;
      else if (r >= 63 && r < 88)
        stars = 4;
      else if (r >= 38 && r < 63)
        stars = 3;
      else if (r >= 13 && r < 38)
        stars = 2;
      else if (r >= 1 && r < 13)
        stars = 1;
    } else if (r >= 1 && r <= 5) {
      stars = int(r);
    }
  }
  if (stars == 0) return {};
  return stars == 1 ? QStringLiteral("1 Star") : QStringLiteral("%1 Stars").arg(stars);
}

namespace {

// "hh:mm:ss" of whole seconds; "" for none, a negative or an absurd span.
QString SpanText(double seconds) {
  // Zero counts as no span. Hours are not folded into days, so 93784 s gives "26:03:04".
  if (seconds <= 0 || !std::isfinite(seconds) || seconds > 1e12) return {};
  // The small addend keeps a product such as 2.9999999 from flooring to 2 instead of 3.
  const qint64 whole = qint64(std::floor(seconds + 1e-6));
  return QStringLiteral("%1:%2:%3")
      .arg(whole / 3600, 2, 10, QChar(u'0'))
      .arg(whole / 60 % 60, 2, 10, QChar(u'0'))
      .arg(whole % 60, 2, 10, QChar(u'0'));
}

}  // namespace

QString DetailNumberLengthText(const QString& value, double secondsPerUnit) {
  bool ok = false;
  // The whole trimmed text must be a number. "187" with 60 seconds per unit gives 11220 s,
  // "03:07:00"; "187 min" fails and gives "".
  const double units = value.trimmed().toDouble(&ok);
  return ok ? SpanText(units * secondsPerUnit) : QString();
}

QString DetailLengthText(const QString& value, bool fromMilliseconds) {
  double seconds = -1;
  QString text = value.trimmed();
  if (fromMilliseconds) {
    bool ok = false;
    const double ms = text.toDouble(&ok);
    // "250500" ms gives 250.5 s, "00:04:10"; zero, negative or unreadable values leave -1 and give
    // "".
    if (ok && std::isfinite(ms) && ms > 0) seconds = ms / 1000.0;
  } else {
    text.remove(QLatin1String("(approx)"));
    text = text.trimmed();
    double days = 0;
    // "1 days 2:03:04" sets days to 1 and leaves "2:03:04" for the clock.
    static const QRegularExpression dayPrefix(QStringLiteral("^(\\d+) days? (.*)$"));
    const QRegularExpressionMatch dm = dayPrefix.match(text);
    if (dm.hasMatch()) {
      days = dm.captured(1).toDouble();
      text = dm.captured(2);
    }
    static const QRegularExpression clock(QStringLiteral("^(\\d+):(\\d{1,2})(?::(\\d{1,2})(\\.\\d+)?)?$"));
    static const QRegularExpression span(
        QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*(s|secs?|seconds?|minutes?|min|hours?|h|days?)?$"));
    const QRegularExpressionMatch cm = clock.match(text);
    const QRegularExpressionMatch sm = span.match(text);
    // The clock form wins over the unit form. Two fields are minutes:seconds ("25:10" is 1510 s)
    // and three are hours:minutes:seconds ("0:03:25" is 205 s); a fractional second is ignored.
    if (cm.hasMatch()) {
      if (cm.captured(3).isEmpty())
        seconds = cm.captured(1).toDouble() * 60 + cm.captured(2).toDouble();
      else
        seconds = cm.captured(1).toDouble() * 3600 + cm.captured(2).toDouble() * 60 + cm.captured(3).toDouble();
    } else if (sm.hasMatch()) {
      const QString unit = sm.captured(2);
      double factor = 1;
      // Units are told apart by their first letters: "min" or "minutes" give 60, "h" or "hours"
      // 3600, "day(s)" 86400, and "s", "sec(s)" or no unit 1. "2.1 hours" gives 7560 s,
      // "02:06:00".
      if (unit.startsWith(QLatin1String("min")))
        factor = 60;
      else if (unit.startsWith(u'h'))
        factor = 3600;
      else if (unit.startsWith(QLatin1String("day")))
        factor = 86400;
      seconds = sm.captured(1).toDouble() * factor;
    }
    // Days are added only when the rest was read, so a day prefix followed by an unreadable rest
    // still gives "".
    if (seconds >= 0) seconds += days * 86400;
  }
  return SpanText(seconds);
}

QString ShellDetailText(const QString& path, int number) {
  const ShellDetailRow* row = FindShellDetailRow(number);
  // An unknown number answers "" before any stat.
  if (!row) return {};
  struct stat st {};
  // stat follows links; a directory, FIFO or device gives "" and leaves the cache untouched.
  if (::stat(ReachablePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  // Any change of path text, device, inode, size or nanosecond modification time drops every
  // cached text. The same file reached through another spelling of its path counts as a different
  // file.
  if (!cache.valid || cache.path != path || cache.device != st.st_dev || cache.inode != st.st_ino ||
      cache.size != st.st_size || cache.modified.tv_sec != st.st_mtim.tv_sec ||
      cache.modified.tv_nsec != st.st_mtim.tv_nsec) {
    cache.valid = true;
    cache.path = path;
    cache.device = st.st_dev;
    cache.inode = st.st_ino;
    cache.size = st.st_size;
    cache.modified = st.st_mtim;
    cache.texts.clear();
  }
  const auto it = cache.texts.constFind(number);
  if (it != cache.texts.constEnd()) return *it;
  const QString text = Evaluate(*row, path);
  // Stored even when empty, so the next request for this number skips every source.
  cache.texts.insert(number, text);
  return text;
}

QStringList ShellDetailTags(int number) {
  QStringList tags;
  const ShellDetailRow* row = FindShellDetailRow(number);
  if (!row) return tags;
  for (const DetailTagKey& tag : row->tags) {
    if (!tag.key) break;
    // FileType is put in front once, however many scoped tags the row has, because
    // IsOfficeDocument reads it to choose among them.
    if (tag.scope != DetailScope::Any && !tags.contains(QLatin1String(FileTypeTag))) tags.prepend(QLatin1String(FileTypeTag));
    // A length read as the tool's number is asked as one.
    tags << QLatin1String(tag.key) + (tag.secondsPerUnit > 0 ? QStringLiteral("#") : QString());
  }
  return tags;
}

// A fresh DetailCache clears valid, so the next call stats and evaluates again; other threads'
// caches are not affected.
void ForgetShellDetails() { cache = DetailCache(); }
