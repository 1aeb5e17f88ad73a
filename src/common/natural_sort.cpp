#include "common/natural_sort.h"

namespace {

// One code point at unit i; a lone surrogate (as in names that were not valid UTF-8) counts as
// a character of its own.
char32_t CodePointAt(QStringView s, qsizetype i, qsizetype* units) {
  const char16_t c = s.at(i).unicode();
  if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
    *units = 2;
    return QChar::surrogateToUcs4(c, s.at(i + 1).unicode());
  }
  *units = 1;
  return c;
}

// Value 0 to 9 of a decimal digit of any script, -1 for any other character.
int DigitOf(char32_t c) {
  if (c < 0x80) return c >= U'0' && c <= U'9' ? int(c - U'0') : -1;
  return QChar::isDigit(c) ? QChar::digitValue(c) : -1;
}

char32_t Folded(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 0x20 : c;
  return QChar::toCaseFolded(c);
}

struct DigitRun {
  qsizetype significant;  // first unit after the leading zeros
  qsizetype end;          // first unit after the run
  qsizetype length;       // digits after the leading zeros
};

DigitRun ScanDigits(QStringView s, qsizetype i) {
  DigitRun run{i, i, 0};
  qsizetype units = 0;
  bool leading = true;
  while (run.end < s.size()) {
    const int d = DigitOf(CodePointAt(s, run.end, &units));
    if (d < 0) break;
    if (leading && d == 0) {
      run.significant = run.end + units;
    } else {
      leading = false;
      ++run.length;
    }
    run.end += units;
  }
  return run;
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

int StrCmpLogicalW(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    qsizetype ua = 0, ub = 0;
    const char32_t ca = CodePointAt(a, i, &ua);
    const char32_t cb = CodePointAt(b, j, &ub);
    const int da = DigitOf(ca), db = DigitOf(cb);
    if (da >= 0 && db >= 0) {
      // Numbers of any length: fewer significant digits is smaller, else digit by digit.
      const DigitRun ra = ScanDigits(a, i), rb = ScanDigits(b, j);
      if (ra.length != rb.length) return ra.length < rb.length ? -1 : 1;
      qsizetype x = ra.significant, y = rb.significant;
      while (x < ra.end) {
        const int dx = DigitOf(CodePointAt(a, x, &ua));
        const int dy = DigitOf(CodePointAt(b, y, &ub));
        if (dx != dy) return dx < dy ? -1 : 1;
        x += ua;
        y += ub;
      }
      i = ra.end;
      j = rb.end;
      continue;
    }
    // A number ranks as "0" against any other character, whatever its script or leading zeros,
    // so that the order stays transitive.
    const char32_t ka = da >= 0 ? U'0' : Folded(ca);
    const char32_t kb = db >= 0 ? U'0' : Folded(cb);
    if (ka != kb) return ka < kb ? -1 : 1;
    i += ua;
    j += ub;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

namespace {
// A value in the byte form of UTF-8 stretched to 31 bits: byte order is the order of the values,
// no value's bytes begin another's.
char* PutKeyValue(char32_t unit, char* out) {
  if (unit < 0x80) {
    *out++ = char(unit);
    return out;
  }
  int tail = unit < 0x800 ? 1 : unit < 0x10000 ? 2 : unit < 0x200000 ? 3 : unit < 0x4000000 ? 4 : 5;
  *out++ = char((0xFF00 >> (tail + 1)) | (unit >> (6 * tail)));
  while (tail-- > 0) *out++ = char(0x80 | ((unit >> (6 * tail)) & 0x3F));
  return out;
}
}  // namespace

void AppendNaturalSortKey(QStringView text, std::string& key) {
  // Each character folded, a plain name taking a byte a letter (a large folder's keys are held
  // all at once); a number its rank against other characters ("0"), then its count of
  // significant digits, then those digits, so that a longer number is larger. A unit makes at
  // most four bytes (a one-digit number three, a character of two units four), a number's count
  // at most five more.
  const char16_t* d = text.utf16();
  const qsizetype n = text.size();
  const size_t at = key.size();
  key.resize(at + 4 * size_t(n) + 8);
  char* const start = key.data();
  char* out = start + at;
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = d[i];
    if (c < 0x80 && (c < u'0' || c > u'9')) {
      *out++ = char(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      // A number of ASCII digits that no digit of another script goes on.
      qsizetype end = i, significant = i;
      while (end < n && d[end] >= u'0' && d[end] <= u'9') ++end;
      if (end == n || d[end] < 0x80) {
        while (significant < end && d[significant] == u'0') ++significant;
        *out++ = '0';
        out = PutKeyValue(char32_t(end - significant), out);
        for (; significant < end; ++significant) *out++ = char(d[significant] - u'0');
        i = end;
        continue;
      }
    }
    qsizetype units = 0;
    const char32_t point = CodePointAt(text, i, &units);
    if (DigitOf(point) < 0) {
      out = PutKeyValue(Folded(point), out);
      i += units;
      continue;
    }
    const DigitRun run = ScanDigits(text, i);
    *out++ = '0';
    out = PutKeyValue(char32_t(run.length), out);
    for (qsizetype x = run.significant; x < run.end; x += units) *out++ = char(DigitOf(CodePointAt(text, x, &units)));
    i = run.end;
  }
  key.resize(size_t(out - start));
}

std::string NaturalSortKey(const QString& text) {
  std::string key;
  key.reserve(size_t(text.size()) + 2);
  AppendNaturalSortKey(text, key);
  return key;
}

int CompareNatural(const QString& a, const QString& b) {
  const int natural = StrCmpLogicalW(a, b);
  if (natural != 0) return natural;
  return Sign(QString::compare(a, b, Qt::CaseSensitive));
}

int CompareNaturalReversed(const QString& a, const QString& b) { return -CompareNatural(a, b); }

int CompareNaturalAscending(const QString& a, const QString& b) { return CompareNatural(a, b) <= 0 ? 1 : 0; }

int CompareNaturalDescending(const QString& a, const QString& b) { return CompareNatural(a, b) >= 0 ? 1 : 0; }
