#include "base/formatting.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/column_table.h"
#include "base/system_values.h"

bool NoStringEllipsis = false;
bool NumberFormatOn = false;
int NumberFormatIndex = 0;

namespace {

const QChar CutMark(0x00BB);  // »

// The number format's pair when the option is on and its index names an entry; otherwise the
// locale's characters apply.
const QString* ChosenPair() {
  if (!NumberFormatOn || NumberFormatIndex < 0 || NumberFormatIndex >= NumberSeparators.size()) return nullptr;
  const QString& pair = NumberSeparators.at(NumberFormatIndex);
  return pair.isEmpty() ? nullptr : &pair;
}

// The decimal and thousands texts in force. A missing decimal character would glue integer part
// and decimals into a different number, so it falls back to ".".
void CurrentSeparators(QString* decimal, QString* thousands) {
  if (const QString* pair = ChosenPair()) {
    *decimal = pair->left(1);
    *thousands = pair->mid(1, 1);
  } else {
    *decimal = LocaleDecimalSeparator;
    *thousands = LocaleThousandsSeparator;
  }
  if (decimal->isEmpty()) *decimal = QStringLiteral(".");
}

// Fixed-point digits with "." whatever the locale (never the C library's printf).
std::string FixedText(double value, int decimals) {
  decimals = std::clamp(decimals, 0, 512);
  // Largest double: 309 integer digits; plus sign, point and 512 decimals.
  char buffer[1024];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  std::string text(buffer, end);
  // A value that rounds to zero carries no sign ("-0.00" is not a number anyone wrote).
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

QString NonFiniteText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  return value > 0 ? QStringLiteral("+Infinity") : QStringLiteral("-Infinity");
}

// The first `keep` units of text and the cut mark, never ending inside a surrogate pair.
QString CutWithMark(const QString& text, qsizetype keep) {
  if (keep > 0 && keep < text.size() && text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate()) --keep;
  return text.left(keep) + CutMark;
}

QStringView TrimmedBlanks(QStringView text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text.at(first) == u' ') ++first;
  while (last > first && text.at(last - 1) == u' ') --last;
  return text.mid(first, last - first);
}

QString TrimBlanks(const QString& text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text.at(first) == u' ') ++first;
  while (last > first && text.at(last - 1) == u' ') --last;
  return text.mid(first, last - first);
}

// Replaces every occurrence of `what`; an empty `what` changes nothing.
void ReplaceAll(QString& text, const QString& what, const QString& with) {
  if (!what.isEmpty()) text.replace(what, with);
}

}  // namespace

QString FormatNumberLocalized(double value, int decimals) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  QString decimal, thousands;
  CurrentSeparators(&decimal, &thousands);
  const std::string fixed = FixedText(value, decimals);
  const size_t digitsStart = fixed[0] == '-' ? 1 : 0;
  const size_t point = fixed.find('.');
  const size_t digitsEnd = point == std::string::npos ? fixed.size() : point;

  QString result;
  result.reserve(qsizetype(fixed.size() + (digitsEnd - digitsStart) / 3 * thousands.size() + decimal.size()));
  if (digitsStart) result += u'-';
  for (size_t i = digitsStart; i < digitsEnd; ++i) {
    if (i > digitsStart && (digitsEnd - i) % 3 == 0) result += thousands;
    result += QChar(fixed[i]);
  }
  if (point != std::string::npos) {
    result += decimal;
    result += QLatin1StringView(fixed.data() + point + 1, qsizetype(fixed.size() - point - 1));
  }
  return result;
}

QString FormatBinaryFractionLocalized(qint64 value, int shift, int decimals) {
  if (value < 0) return FormatNumberLocalized(std::ldexp(double(value), -shift), decimals);
  return FormatWideFractionLocalized(WideCount(value), shift, decimals);
}

QString FormatWideFractionLocalized(WideCount value, int shift, int decimals) {
  if (shift < 0 || shift > 40 || decimals < 0 || decimals > 2)
    return FormatNumberLocalized(std::ldexp(double(value), -shift), decimals);
  const NumberMarks marks = CurrentNumberMarks();
  char16_t local[128];
  std::vector<char16_t> large;
  char16_t* buffer = local;
  if (WideFractionRoom(marks) > std::size(local)) {
    large.resize(WideFractionRoom(marks));
    buffer = large.data();
  }
  return QString(reinterpret_cast<const QChar*>(buffer), WriteWideFraction(value, shift, decimals, marks, buffer) - buffer);
}

NumberMarks CurrentNumberMarks() {
  NumberMarks marks;
  CurrentSeparators(&marks.decimal, &marks.thousands);
  return marks;
}

char16_t* WriteWideFraction(WideCount value, int shift, int decimals, const NumberMarks& marks, char16_t* out) {
  // value / 2^shift rounded to `decimals` places, a tie to the even last digit (as the fixed text
  // of a double rounds its exact binary value). The whole part and the fraction are taken apart
  // first, so no product can overflow whatever the value.
  const unsigned scale = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
  WideCount whole = value >> shift;
  const WideCount scaledRest = shift == 0 ? 0 : (value - (whole << shift)) * scale;  // below 100 * 2^40
  WideCount fraction = scaledRest >> shift;
  if (shift > 0) {
    const WideCount below = scaledRest - (fraction << shift);
    const WideCount half = WideCount(1) << (shift - 1);
    // The last digit of whole * scale + fraction: the fraction's own, or the whole part's alone.
    const bool odd = scale == 1 ? (whole & 1) != 0 : (fraction & 1) != 0;
    if (below > half || (below == half && odd)) ++fraction;
  }
  if (fraction >= scale) {
    ++whole;
    fraction -= scale;
  }
  char digits[48];
  int n = 0;
  for (unsigned rest = unsigned(fraction), i = 0; i < unsigned(decimals); ++i, rest /= 10) digits[n++] = char('0' + rest % 10);
  // Sixty-four bits hold every size a file has; the wide division only serves the larger sums.
  for (; whole > WideCount(UINT64_MAX); whole /= 10) digits[n++] = char('0' + int(whole % 10));
  std::uint64_t narrow = std::uint64_t(whole);
  do {
    digits[n++] = char('0' + int(narrow % 10));
    narrow /= 10;
  } while (narrow);

  const int integerDigits = n - decimals;
  const qsizetype groupSize = marks.thousands.size();
  for (int i = 0; i < integerDigits; ++i) {
    if (i > 0 && (integerDigits - i) % 3 == 0 && groupSize) {
      std::copy_n(QStringView(marks.thousands).utf16(), groupSize, out);
      out += groupSize;
    }
    *out++ = char16_t(digits[n - 1 - i]);
  }
  if (decimals > 0) {
    std::copy_n(QStringView(marks.decimal).utf16(), marks.decimal.size(), out);
    out += marks.decimal.size();
    for (int i = decimals - 1; i >= 0; --i) *out++ = char16_t(digits[i]);
  }
  return out;
}

QString WholeNumberText(WideCount value) {
  char digits[48];
  int n = 0;
  do {
    digits[n++] = char('0' + int(value % 10));
    value /= 10;
  } while (value);
  QString text;
  text.reserve(n);
  while (n > 0) text += QLatin1Char(digits[--n]);
  return text;
}

bool NumberSeparatorsPlain() {
  QString decimal, thousands;
  CurrentSeparators(&decimal, &thousands);
  for (const QString* s : {&decimal, &thousands})
    for (const QChar c : *s)
      if (c == u'\t' || c == u'\r' || c == u'\n' || (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)) return false;
  return true;
}

QString LocalizeDecimalPoint(const QString& text) {
  if (LocaleDecimalSeparator.isEmpty() || LocaleDecimalSeparator == u".") return text;
  QString result = text;
  result.replace(u'.', LocaleDecimalSeparator);
  return result;
}

QString NormalizeNumberText(const QString& text) {
  QString result = text;
  if (const QString* pair = ChosenPair()) {
    ReplaceAll(result, pair->mid(1, 1), QString());
    ReplaceAll(result, pair->left(1), QStringLiteral("."));
  } else {
    ReplaceAll(result, LocaleThousandsSeparator, QString());
    ReplaceAll(result, LocaleDecimalSeparator, QStringLiteral("."));
  }
  return result;
}

namespace {

int ClassifyNumberView(QStringView text, QChar decimal, QChar group) {
  const QStringView t = TrimmedBlanks(text);
  int g = 0;
  bool grouping = false, decimalSeen = false, exponentSeen = false, signSeen = false, signAllowed = true;
  for (QChar c : t) {
    if (c >= u'0' && c <= u'9') {
      ++g;
      if (grouping && g > 3) return 0;
      signAllowed = false;
    } else if (c == group) {
      if (decimalSeen || exponentSeen || g == 0 || (grouping && g != 3)) return 0;
      grouping = true;
      g = 0;
    } else if (c == decimal) {
      if (decimalSeen || exponentSeen || g == 0 || (grouping && g != 3)) return 0;
      g = 0;
      decimalSeen = true;
      grouping = false;
    } else if (c == u'-' || c == u'+') {
      if (signSeen || !signAllowed) return 0;
      signSeen = true;
    } else if (c == u'E' || c == u'e') {
      if (exponentSeen || g == 0 || (grouping && g != 3)) return 0;
      g = 0;
      exponentSeen = true;
      grouping = false;
      signSeen = false;
      signAllowed = true;
    } else {
      return 0;
    }
  }
  if (g == 0 || (grouping && g != 3)) return 0;
  return decimalSeen ? 2 : 1;
}

}  // namespace

int ClassifyNumberText(const QString& text, QChar decimal, QChar group) { return ClassifyNumberView(text, decimal, group); }

SheetNumber ClassifySheetNumber(QStringView normalized) {
  const QStringView t = TrimmedBlanks(normalized);
  const int kind = ClassifyNumberView(t, u'.', u'\'');
  if (kind == 0) return SheetNumber::Text;
  const SheetNumber number = kind == 1 ? SheetNumber::Integer : SheetNumber::Decimal;
  // Digits of the mantissa from its first non-zero one: up to 15 of them every double keeps.
  int significant = 0, decimals = 0;
  bool exponent = false, fraction = false;
  for (QChar c : t) {
    if (c == u'e' || c == u'E') {
      exponent = true;
      break;
    }
    if (c == u'.') fraction = true;
    else if (c >= u'0' && c <= u'9') {
      if (significant > 0 || c != u'0') ++significant;
      if (fraction) ++decimals;
    }
  }
  if (!exponent && significant <= 15) return number;
  // The text without a plus sign or leading zeros, as the shortest fixed form writes it.
  std::string plain;
  plain.reserve(std::size_t(t.size()));
  qsizetype i = 0;
  if (t[0] == u'+' || t[0] == u'-') {
    if (t[0] == u'-') plain += '-';
    ++i;
  }
  while (i + 1 < t.size() && t[i] == u'0' && t[i + 1] >= u'0' && t[i + 1] <= u'9') ++i;
  for (; i < t.size(); ++i) plain += char(t[i].unicode());
  double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value)) return SheetNumber::BeyondDouble;
  // From 2^53 on a double no longer holds every whole number.
  if (std::fabs(value) >= 9007199254740992.0) return SheetNumber::BeyondDouble;
  if (significant <= 15 || number == SheetNumber::Integer) return number;
  if (exponent) return SheetNumber::BeyondDouble;
  // Many digits below 2^53: the decimals must come back as written.
  char back[400];
  const auto written = std::to_chars(back, back + sizeof back, value, std::chars_format::fixed, decimals);
  if (written.ec != std::errc()) return SheetNumber::BeyondDouble;
  return std::string_view(back, std::size_t(written.ptr - back)) == plain ? number : SheetNumber::BeyondDouble;
}

QString CutText(const QString& text, int maxLength) {
  if (text.size() <= maxLength || NoStringEllipsis) return text;
  if (maxLength <= 0) return QString();
  return CutWithMark(text, maxLength - 1);
}

QString CutTextAtWord(const QString& text, int maxLength, QChar quoteReplacement) {
  QString t = text;
  t.remove(u'\r');
  t.replace(u'\n', u' ');
  t = TrimBlanks(t);
  if (t.isEmpty()) return QString();
  t.replace(u'"', quoteReplacement);
  if (t.size() <= maxLength || NoStringEllipsis) return t;
  if (maxLength <= 0) return QString();
  // Cut behind the last blank that still leaves room for the mark.
  for (qsizetype p = maxLength - 1; p >= 1; --p)
    if (t.at(p - 1) == u' ') return t.left(p) + CutMark;
  return CutWithMark(t, maxLength - 1);
}

QString FormatNumberByMask(const QString& mask, qint64 value) {
  QString m = mask;
  QString digits;
  // Hexadecimal and binary show the 64-bit pattern, so a negative value shows its two's complement.
  if (m.startsWith(QStringLiteral(">$"))) {
    m.remove(0, 2);
    digits = QString::number(quint64(value), 16).toUpper();
  } else if (m.startsWith(QStringLiteral(">%"))) {
    m.remove(0, 2);
    digits = QString::number(quint64(value), 2);
  } else {
    digits = PlainNumberText(value);
  }

  const int length = int(m.size());
  const int firstHash = m.indexOf(u'#') >= 0 ? int(m.indexOf(u'#')) + 1 : length + 1;
  const int firstZero = m.indexOf(u'0') >= 0 ? int(m.indexOf(u'0')) + 1 : length + 1;
  if (firstHash == firstZero) return m + digits;

  const QString reversed = ReverseText(m);
  int hashFromEnd = int(reversed.indexOf(u'#')) + 1;
  int zeroFromEnd = int(reversed.indexOf(u'0')) + 1;
  if (hashFromEnd == 0) hashFromEnd = zeroFromEnd;
  if (zeroFromEnd == 0) zeroFromEnd = hashFromEnd;
  const int lastPlaceholder = length - MinOf(hashFromEnd, zeroFromEnd) + 1;

  // Built back to front, then turned round unit by unit (which also restores surrogate pairs).
  QString backwards;
  backwards.reserve(length);
  qsizetype left = digits.size();
  for (int i = length; i >= 1; --i) {
    const QChar c = m.at(i - 1);
    if (c == u'0') {
      backwards += left > 0 ? digits.at(--left) : QChar(u'0');
    } else if (c == u'#') {
      backwards += left > 0 ? digits.at(--left) : QChar(u' ');
    } else if (left > 0 || i > firstZero || i < firstHash || i > lastPlaceholder) {
      backwards += c;
    }
  }
  std::reverse(backwards.begin(), backwards.end());
  return backwards;
}

QString ReverseText(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    // A surrogate pair is one character and keeps its order.
    if (i > 0 && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate()) {
      result += text.at(i - 1);
      result += text.at(i);
      --i;
    } else {
      result += text.at(i);
    }
  }
  return result;
}

int MinOf(int a, int b) { return a < b ? a : b; }

QString BcdByteText(quint8 b) {
  if (b >= 160) return QStringLiteral("  ");
  return QString::number(b >> 4) + QString::number(b & 0x0F);
}

QString EscapeLink(const QString& link) {
  QString result = link;
  result.replace(u'%', QStringLiteral("%25"));
  result.replace(u'#', QStringLiteral("%23"));
  result.replace(u' ', QStringLiteral("%20"));
  return result;
}

QString EscapeForComate(const QString& text) {
  QString result = text;
  result.replace(u'$', QStringLiteral("$0024"));
  result.replace(u'\'', QStringLiteral("$0027"));
  return result;
}

QString XmlSafeText(const QString& text) {
  auto allowed = [](char16_t u) {
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u < 0xD800) || (u >= 0xE000 && u < 0xFFFE);
  };
  QString out;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = text[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
      ++i;
      continue;
    }
    if (allowed(u)) continue;
    // The first character to replace: from here on the text is copied.
    if (out.isNull()) out = text;
    out[i] = QChar(0xFFFD);
  }
  return out.isNull() ? text : out;
}

qint16 Swap16(quint16 v) { return qint16(quint16(((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu))); }

quint32 Swap32(quint32 v) {
  return ((v & 0x000000FFu) << 24) | ((v & 0x0000FF00u) << 8) | ((v & 0x00FF0000u) >> 8) | ((v & 0xFF000000u) >> 24);
}

QString PlainNumberText(double value, int decimals) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  return QString::fromLatin1(FixedText(value, decimals));
}

QString PlainNumberText(qint64 value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString();
}

qint64 ParseWholeNumber(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int base = 10;
  if (i < text.size() && text[i] == u'$') base = 16, ++i;
  else if (i < text.size() && text[i] == u'%') base = 2, ++i;
  // Gathered as an unsigned magnitude, so that the most negative number still fits.
  quint64 value = 0;
  constexpr quint64 limit = quint64(1) << 63;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0 || digit >= base) break;
    value = value > (limit - quint64(digit)) / quint64(base) ? limit : value * quint64(base) + quint64(digit);
  }
  if (negative) return value >= limit ? std::numeric_limits<qint64>::min() : -qint64(value);
  return value >= limit ? std::numeric_limits<qint64>::max() : qint64(value);
}
