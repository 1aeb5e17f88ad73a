#include "engine/cell_text.h"

#include <iterator>
#include <utility>
#include <vector>

#include "base/formatting.h"
#include "common/file_utils.h"
#include "engine/state.h"

bool IsNumberText(const QString& text) {
  if (text.size() > LongestNumberText) return false;
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  qsizetype unit = end;
  while (unit > 0 && text[unit - 1].isLetter()) --unit;
  // A unit stands apart from the digits ("1.00 KiB"); letters among them make a word ("3 of 12").
  if (unit < end && (unit == 0 || !text[unit - 1].isSpace())) return false;
  bool digit = false;
  for (qsizetype i = 0; i < unit; ++i) {
    if (text[i].isLetter()) return false;
    digit = digit || (text[i] >= u'0' && text[i] <= u'9');
  }
  return digit;
}

QString RightAligned(const QString& text, int width) {
  if (width < 0) width = 0;
  // A number cut to the width would show another number: its field widens instead.
  if (text.size() > width) return IsNumberText(text) ? text : text.left(width);
  return QString(width - text.size(), u' ') + text;
}

namespace {
// A date or time mask taken apart once per listing: literal runs and the fields between them.
// The texts are those of FormatDate64.
enum class MaskField : quint8 { Literal, Year4, Year2, Month, Day, Hour, Minute, Second, MonthName, DayName };
struct MaskPart {
  MaskField field;
  QString literal;
};
struct CompiledMask {
  QString source;
  std::vector<MaskPart> parts;
  bool compiled = false;
};

std::vector<MaskPart> CompileMask(const QString& mask) {
  static constexpr struct {
    const char16_t* code;
    MaskField field;
  } codes[] = {{u"%yyyy", MaskField::Year4}, {u"%yy", MaskField::Year2},    {u"%mm", MaskField::Month},
               {u"%dd", MaskField::Day},     {u"%hh", MaskField::Hour},     {u"%ii", MaskField::Minute},
               {u"%ss", MaskField::Second},  {u"%mon", MaskField::MonthName}, {u"%day", MaskField::DayName}};
  std::vector<MaskPart> parts;
  QString literal;
  const QStringView m(mask);
  for (qsizetype p = 0; p < m.size();) {
    bool matched = false;
    if (m[p] == u'%') {
      const QStringView rest = m.mid(p);
      for (const auto& c : codes) {
        const QStringView code(c.code);
        if (!rest.startsWith(code)) continue;
        if (!literal.isEmpty()) parts.push_back({MaskField::Literal, std::exchange(literal, QString())});
        parts.push_back({c.field, QString()});
        p += code.size();
        matched = true;
        break;
      }
    }
    if (!matched) literal += m[p++];
  }
  if (!literal.isEmpty()) parts.push_back({MaskField::Literal, literal});
  return parts;
}

const std::vector<MaskPart>& CompiledFor(CompiledMask& cache, const QString& mask) {
  // The masks are set once per listing; a changed one is taken apart again.
  if (!cache.compiled || cache.source != mask) {
    cache.source = mask;
    cache.parts = CompileMask(mask);
    cache.compiled = true;
  }
  return cache.parts;
}

CompiledMask dateMaskCache, timeMaskCache;

QString FormatListingMask(const std::vector<MaskPart>& parts, date64 d) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  SplitDate64(d, year, month, day, &hour, &minute, &second);
  char16_t buffer[64];
  QString out;
  qsizetype n = 0;
  auto flush = [&] {
    out.append(reinterpret_cast<const QChar*>(buffer), n);
    n = 0;
  };
  auto digits = [&](int value, int width) {
    if (n > 48) flush();
    char16_t reversed[12];
    int k = 0;
    unsigned v = unsigned(value < 0 ? 0 : value);
    do {
      reversed[k++] = char16_t(u'0' + v % 10);
      v /= 10;
    } while (v);
    for (int z = k; z < width; ++z) buffer[n++] = u'0';
    while (k) buffer[n++] = reversed[--k];
  };
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  static const char weekdays[] = "SunMonTueWedThuFriSat";
  auto three = [&](const char* letters) {
    if (n > 48) flush();
    for (int k = 0; k < 3; ++k) buffer[n++] = char16_t(letters[k]);
  };
  for (const MaskPart& part : parts) {
    switch (part.field) {
      case MaskField::Literal:
        // Short separators go into the buffer too: the text is then made in one piece.
        if (n + part.literal.size() > qsizetype(std::size(buffer))) {
          flush();
          out += part.literal;
        } else {
          for (const QChar c : part.literal) buffer[n++] = c.unicode();
        }
        break;
      case MaskField::Year4: digits(year, 4); break;
      case MaskField::Year2: digits(year % 100, 2); break;
      case MaskField::Month: digits(month, 2); break;
      case MaskField::Day: digits(day, 2); break;
      case MaskField::Hour: digits(hour, 2); break;
      case MaskField::Minute: digits(minute, 2); break;
      case MaskField::Second: digits(second, 2); break;
      case MaskField::MonthName: three(months + 3 * (month - 1)); break;
      // Day 0, 1 January 1601, was a Monday.
      case MaskField::DayName: three(weekdays + 3 * ((d / DateSecondsPerDay + 1) % 7)); break;
    }
  }
  if (out.isEmpty()) return QString(reinterpret_cast<const QChar*>(buffer), n);
  flush();
  return out;
}

}  // namespace

QString ListingDateText(date64 d) {
  return d > 0 ? FormatListingMask(CompiledFor(dateMaskCache, ListingDateMask), d) : QString();
}

QString ListingTimeText(date64 d) {
  if (d <= 0) return QString();
  if (!ListingTwelveHourMask.isEmpty()) return FormatTime12h(d, ListingTwelveHourMask);
  return FormatListingMask(CompiledFor(timeMaskCache, ListingTimeMask), d);
}

// Sizes as the columns show them: whole bytes, or KiB, MiB and GiB with two decimals.
QString BinarySizeText(qint64 bytes, int shift) { return FormatBinaryFractionLocalized(bytes, shift, shift == 0 ? 0 : 2); }

QString ColumnExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return QString();
  const QString ext = name.mid(dot + 1);
  if (ext.contains(u' ') || ext.contains(u'/') || ext.contains(u'\\')) return QString();
  return ext;
}

QString AttributeLetters(quint32 a) {
  if (a == AttributesUnknown) return QString();
  static constexpr struct {
    quint32 bit;
    char16_t letter;
  } letters[] = {{AttribDirectory, u'D'}, {AttribArchive, u'A'},    {AttribReadOnly, u'R'},   {AttribHidden, u'H'},
                 {AttribSystem, u'S'},    {AttribCompressed, u'C'}, {AttribEncrypted, u'E'},  {AttribTemporary, u'T'},
                 {AttribSparse, u'P'},    {AttribReparsePoint, u'L'}, {AttribOffline, u'O'}, {AttribNotIndexed, u'I'}};
  QString s;
  for (const auto& l : letters)
    if (a & l.bit) s += QChar(l.letter);
  return s;
}

QString AvailabilityText(quint32 a) {
  if (a == AttributesUnknown) return QString();
  if (a & AttribPinned) return QStringLiteral("always");
  if (a & (AttribOffline | AttribRecallOnAccess)) return QStringLiteral("online");
  return QStringLiteral("local");
}

QString AutoSizeText(qint64 size) {
  if (size < 1024) return BinarySizeText(size, 0) + QStringLiteral(" Bytes");
  if (size < 1048576) return BinarySizeText(size, 10) + QStringLiteral(" KiB");
  if (size < 1073741824) return BinarySizeText(size, 20) + QStringLiteral(" MiB");
  return BinarySizeText(size, 30) + QStringLiteral(" GiB");
}

bool MaskIsPlain(const QString& mask) {
  for (const QChar c : mask)
    if (c == u'\t' || c == u'\r' || c == u'\n' || (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)) return false;
  return true;
}

QString ClockTimeText(date64 d) {
  if (!ListingTwelveHourMask.isEmpty()) return FormatTime12h(d, ListingTwelveHourMask);
  return FormatDate64(ListingTimeMask, d);
}

QString ListText(QString value) {
  value.replace(QLatin1String("; "), QLatin1String(", "));
  value.replace(u';', QLatin1String(", "));
  return value;
}

bool HasNonZeroDigit(const QString& text) {
  for (QChar c : text)
    if (c >= u'1' && c <= u'9') return true;
  return false;
}
