/*
 * Turns the lengths and rates written by the media library and the image-metadata tool into the
 * listing's texts and numbers, and finds a file's length for the sort by duration.
 * SetDurationFormat stores the run's format in file-level state that FormatDuration reads, and
 * FormatDurationAs does the arithmetic. For the sort, EntryDurationMs tries a DSF header first,
 * then the media library's "Duration" through WholeMilliseconds and LeadingWholeNumber, then the
 * tool's text through ToolDurationMs. Rates are parsed once by SplitRate, which RateInKilo and
 * RateUnitIsKilo share.
 */
#include "engine/media_values.h"

#include <QRegularExpression>
#include <cmath>

#include "base/formatting.h"
#include "engine/content_branch.h"
#include "engine/dsf_reader.h"
#include "engine/exiftool.h"
#include "engine/media_info.h"
#include "engine/property_filter.h"
#include "engine/state.h"

namespace {

// -1: the duration formats are off; else the state of combo box 81.
int durationFormat = -1;

// Pads to two digits but never cuts, so 125 hours stays "125".
QString TwoDigits(qint64 v) { return QString::number(v).rightJustified(2, u'0'); }

}  // namespace

void SetDurationFormat(int format) { durationFormat = format; }

QString FormatDurationAs(qint64 m, int format) {
  // A negative length clamps to zero, so no part ever shows a minus sign.
  if (m < 0) m = 0;
  // Worked example: m = 3 723 456 gives hours 1, minutes 2, seconds 3 and thousandths 456.
  const qint64 hours = m / 3'600'000, minutes = m / 60'000 % 60, seconds = m / 1000 % 60, thousandths = m % 1000;
  const qint64 totalMinutes = m / 60'000;
  const QString hh = TwoDigits(hours), mm = TwoDigits(minutes), ss = TwoDigits(seconds);
  const QString nnn = QString::number(thousandths).rightJustified(3, u'0');
  switch (format) {
    // With the formats off, the text is the same as format 0: "01:02:03.456" for the example
    // above.
    case -1:
    case 0: return hh + u':' + mm + u':' + ss + u'.' + nnn;
    case 1: return hh + u':' + mm + u':' + ss;
    // When there are hours, the minute formats count all minutes: the example gives "62:03.456".
    case 2: return (hours == 0 ? mm : QString::number(totalMinutes)) + u':' + ss + u'.' + nnn;
    case 3: return (hours == 0 ? mm : QString::number(totalMinutes)) + u':' + ss;
    // Whole seconds with thousandths: the example gives "3723.456".
    case 4: return QString::number(m / 1000) + u'.' + nnn;
    case 5: return QString::number(m / 1000);
    case 6: return hh + u':' + mm;
    case 7: return hours == 0 ? mm : QString::number(totalMinutes);
    // The length in minutes, handed to PlainNumberText with two decimals.
    case 8: return PlainNumberText(double(m) / 1000.0 / 60.0, 2);
    default: return QString();
  }
}

QString FormatDuration(const QString& milliseconds) {
  // A text with no leading number reads as 0 and so formats as a zero length.
  return FormatDurationAs(LeadingWholeNumber(milliseconds), durationFormat);
}

QString WholeMilliseconds(const QString& mediaDuration) {
  const QString t = mediaDuration.trimmed();
  qsizetype n = 0;
  while (n < t.size() && t[n] >= u'0' && t[n] <= u'9') ++n;
  // More than 15 digits is refused, which keeps toLongLong within range; "1920.000000" stops at n
  // = 4, and ".5" has n = 0 and gives empty.
  if (n == 0 || n > 15) return QString();
  // Leading zeros of "0.5" and the like go: the text is a whole number.
  return QString::number(t.left(n).toLongLong());
}

qint64 ToolDurationMs(const QString& toolText) {
  QString t = toolText;
  // The suffix goes first, so "0:03:25 (approx)" parses like "0:03:25".
  t.remove(QStringLiteral(" (approx)"));
  t = t.trimmed();
  // Below 30 seconds the tool writes seconds with two decimals ("5.00 s", and "0 s" for none).
  static const QRegularExpression seconds(QStringLiteral("^(\\d{1,12})(?:\\.(\\d+))? s$"));
  static const QRegularExpression clock(QStringLiteral("^(?:(\\d{1,9}) days? )?(\\d{1,9}):(\\d{1,2}):(\\d{1,2})$"));
  if (const QRegularExpressionMatch m = seconds.match(t); m.hasMatch()) {
    // The fraction is padded, then cut to three digits: "5.5 s" gives 5500 and "5.00 s" gives
    // 5000.
    const QString fraction = (m.captured(2) + QStringLiteral("000")).left(3);
    return m.captured(1).toLongLong() * 1000 + fraction.toLongLong();
  }
  if (const QRegularExpressionMatch m = clock.match(t); m.hasMatch()) {
    const qint64 days = m.captured(1).toLongLong(), h = m.captured(2).toLongLong();
    const qint64 mi = m.captured(3).toLongLong(), s = m.captured(4).toLongLong();
    // "2 days 1:00:00" gives ((2·24+1)·60)·60 = 176 400 s, that is 176 400 000 ms.
    return (((days * 24 + h) * 60 + mi) * 60 + s) * 1000;
  }
  return -1;
}

namespace {
// The number (group blanks allowed, "." as decimal point) and the unit word after it.
bool SplitRate(const QString& text, double* number, QString* unit) {
  // Digits may hold blanks, then an optional decimal part, then letters and slashes: "1 411 kb/s"
  // gives "1 411" and "kb/s".
  static const QRegularExpression rate(QStringLiteral("^\\s*(\\d[\\d ]*(?:\\.\\d+)?)\\s*([A-Za-z/]*)"));
  const QRegularExpressionMatch m = rate.match(text);
  if (!m.hasMatch()) return false;
  QString digits = m.captured(1);
  digits.remove(u' ');
  bool ok = false;
  *number = digits.toDouble(&ok);
  *unit = m.captured(2).toLower().remove(u'/');
  return ok;
}
}  // namespace

bool RateInKilo(const QString& text, double* value) {
  double number = 0;
  QString unit;
  if (!SplitRate(text, &number, &unit)) return false;
  // Base units are divided by 1000, mega multiplied by 1000 and giga by a million; kilo and
  // unitless texts stay as they are. "8 000 Hz" gives 8, and "36.9 Mb/s" gives 36900.
  if (unit == QLatin1String("hz") || unit == QLatin1String("bs") || unit == QLatin1String("bps")) number /= 1000.0;
  else if (unit == QLatin1String("mhz") || unit == QLatin1String("mbs") || unit == QLatin1String("mbps")) number *= 1000.0;
  else if (unit == QLatin1String("ghz") || unit == QLatin1String("gbs") || unit == QLatin1String("gbps")) number *= 1e6;
  *value = number;
  return true;
}

bool RateUnitIsKilo(const QString& text) {
  double number = 0;
  QString unit;
  if (!SplitRate(text, &number, &unit)) return false;
  return unit == QLatin1String("khz") || unit == QLatin1String("kbs") || unit == QLatin1String("kbps");
}

QString KiloRateText(double value) {
  QString t = PlainNumberText(value, 3);
  // Trailing zeros are trimmed only after a decimal point: "44.100" gives "44.1" and "320.000"
  // gives "320".
  if (t.contains(u'.')) {
    while (t.endsWith(u'0')) t.chop(1);
    if (t.endsWith(u'.')) t.chop(1);
  }
  return LocalizeDecimalPoint(t);
}

qint64 LeadingWholeNumber(const QString& text) {
  qsizetype p = 0;
  while (p < text.size() && (text[p] == u' ' || text[p] == u'\t')) ++p;
  bool negative = false;
  // Takes a single sign; "+" reads as positive.
  if (p < text.size() && (text[p] == u'-' || text[p] == u'+')) negative = text[p++] == u'-';
  qint64 v = 0;
  // Reading stops once v reaches 2^50, so v·10 + 9 stays far below the qint64 limit; digits past
  // that point are dropped.
  while (p < text.size() && text[p] >= u'0' && text[p] <= u'9' && v < (qint64(1) << 50))
    v = v * 10 + (text[p++].unicode() - '0');
  return negative ? -v : v;
}

qint64 EntryDurationMs(const QString& path, const QString& name) {
  const QString extensionText = EntryExtensionText(name);
  if (extensionText == QLatin1String("/dsf/") && ReadDsfFile(path)) return LeadingWholeNumber(DsfAudioTags.lengthMs);
  if (!(IsVideoExtensionText(extensionText) || IsAudioExtensionText(extensionText))) return 0;
  // When no describer can be had, MediaInfoReadyFor notes the loss and the length is 0.
  if (!MediaInfoReadyFor(path)) return 0;
  qint64 ms = 0;
  if (MediaInfoOpenFile(path)) ms = LeadingWholeNumber(WholeMilliseconds(MediaInfoGet(MediaGeneral, 0, QStringLiteral("Duration"))));
  // The tool is asked only when the media library gave nothing; its -1 for unreadable text clamps
  // to 0.
  if (ms == 0) ms = std::max<qint64>(ToolDurationMs(ExifToolTag(path, QLatin1String(ToolDurationTag))), 0);
  return ms;
}

bool CombinedColumnsReadMediaValues() {
  for (const char* id : {"EXT Duration", "EXT Format", "EXT Dimension"})
    if (ActiveColumnMap.contains(QLatin1String(id))) return true;
  // Measures 1 to 8 of the property filter are checked.
  for (int measure = 1; measure <= 8; ++measure)
    if (PropertyFilterReads(measure)) return true;
  return false;
}

// Asked by extension, whatever content branch the file takes in the run.
void PrepareEntryDurations() { ExifToolAskOnly({QLatin1String(ToolDurationTag)}); }

bool DurationFromMediaLibrary(const QString& name) {
  const QString extensionText = EntryExtensionText(name);
  // Matches EntryDurationMs: DSF files are excluded because they are read by their own header.
  return extensionText != QLatin1String("/dsf/") &&
         (IsVideoExtensionText(extensionText) || IsAudioExtensionText(extensionText));
}
