#include "common/natural_sort.h"

namespace {

// One code point at unit i; a lone surrogate (as in names that were not valid UTF-8) counts as
// a character of its own.
char32_t CodePointAt(const QString& s, qsizetype i, qsizetype* units) {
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

DigitRun ScanDigits(const QString& s, qsizetype i) {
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

void AppendNaturalSortKey(const QString& text, std::string& key) {
  // Each unit in the byte form of UTF-8 stretched to 31 bits: byte order is the order of the
  // values, no unit's bytes begin another's, and a plain name takes a byte a letter (a large
  // folder's keys are held all at once).
  auto put = [&key](char32_t unit) {
    if (unit < 0x80) {
      key += char(unit);
      return;
    }
    int tail = unit < 0x800 ? 1 : unit < 0x10000 ? 2 : unit < 0x200000 ? 3 : unit < 0x4000000 ? 4 : 5;
    key += char((0xFF00 >> (tail + 1)) | (unit >> (6 * tail)));
    while (tail-- > 0) key += char(0x80 | ((unit >> (6 * tail)) & 0x3F));
  };
  qsizetype i = 0;
  while (i < text.size()) {
    qsizetype units = 0;
    const char32_t c = CodePointAt(text, i, &units);
    if (DigitOf(c) < 0) {
      put(Folded(c));
      i += units;
      continue;
    }
    // A number: its rank against other characters ("0"), then its count of significant digits,
    // then those digits; a longer number is larger.
    const DigitRun run = ScanDigits(text, i);
    put(U'0');
    put(char32_t(run.length));
    for (qsizetype x = run.significant; x < run.end; x += units) put(char32_t(DigitOf(CodePointAt(text, x, &units))));
    i = run.end;
  }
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
