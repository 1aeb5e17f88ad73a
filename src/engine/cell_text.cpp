/*
 * Builds the texts of list cells. IsNumberText and RightAligned decide whether an over-long text
 * is cut or keeps its full width. Date and time masks are compiled into a template text plus field
 * offsets. Each mask kind caches its last compiled mask, and WriteListingMask copies the template
 * and overwrites only the field blanks. The Put functions write a text straight into a RowCells
 * cell between Open and Close, while the Text functions return a QString. Sizes, extensions,
 * attribute letters and list texts are plain conversions of their input.
 */
#include "engine/cell_text.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/formatting.h"
#include "common/file_utils.h"
#include "engine/row_cells.h"
#include "engine/state.h"

// Example: in "1.00 KiB" the unit scan stops at 5 after a blank, and "1.00 " has no letter, so the
// text is a number. In "3 of 12" the unit is empty, and the loop meets the letter 'o', so it is
// not.
bool IsNumberText(const QString& text) {
  if (text.size() > LongestNumberText) return false;
  // Trailing blanks are skipped before the unit is looked for.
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
  // At least one digit is required, so a lone "-" or "," is not a number.
  return digit;
}

QString RightAligned(const QString& text, int width) {
  if (width < 0) width = 0;
  // A number cut to the width would show another number: its field widens instead.
  if (text.size() > width) return IsNumberText(text) ? text : text.left(width);
  // "42" at width 5 gets three leading blanks.
  return QString(width - text.size(), u' ') + text;
}

namespace {
// A date or time mask taken apart once per listing: its text as it comes out, with room where
// each field goes (every field has one width), and the fields. The texts are those of
// FormatDate64.
enum class MaskField : quint8 { Year4, Year2, Month, Day, Hour, Minute, Second, MonthName, DayName };
struct CompiledMask {
  QString source;
  std::u16string text;
  struct Field {
    MaskField field;
    // Offset in `text` of the field's first unit.
    size_t at;
  };
  std::vector<Field> fields;
  // Needed because an empty `source` would otherwise match an empty mask that was never compiled.
  bool compiled = false;
};

void CompileMask(const QString& mask, CompiledMask& into) {
  // "%yyyy" comes before "%yy" so the longer code wins. Example: "%dd.%mm.%yyyy" gives the text "
  // .  .    " with Day at 0, Month at 3 and Year4 at 6.
  static constexpr struct {
    const char16_t* code;
    MaskField field;
    size_t width;  // years reach 9999 at most
  } codes[] = {{u"%yyyy", MaskField::Year4, 4},   {u"%yy", MaskField::Year2, 2},     {u"%mm", MaskField::Month, 2},
               {u"%dd", MaskField::Day, 2},       {u"%hh", MaskField::Hour, 2},      {u"%ii", MaskField::Minute, 2},
               {u"%ss", MaskField::Second, 2},    {u"%mon", MaskField::MonthName, 3}, {u"%day", MaskField::DayName, 3}};
  // The record is reused for each new mask, so earlier fields must go.
  into.text.clear();
  into.fields.clear();
  const QStringView m(mask);
  for (qsizetype p = 0; p < m.size();) {
    bool matched = false;
    if (m[p] == u'%') {
      const QStringView rest = m.mid(p);
      for (const auto& c : codes) {
        const QStringView code(c.code);
        if (!rest.startsWith(code)) continue;
        into.fields.push_back({c.field, into.text.size()});
        // Each field reserves its width in blanks, which WriteListingMask overwrites.
        into.text.append(c.width, u' ');
        p += code.size();
        matched = true;
        break;
      }
    }
    // A '%' that starts no known code, and any other character, is copied as it stands.
    if (!matched) into.text += m[p++].unicode();
  }
}

const CompiledMask& CompiledFor(CompiledMask& cache, const QString& mask) {
  // The masks are set once per listing; a changed one is taken apart again.
  if (!cache.compiled || cache.source != mask) {
    cache.source = mask;
    CompileMask(mask, cache);
    cache.compiled = true;
  }
  return cache;
}

// Each keeps only the mask it last compiled; changing the mask recompiles on the next call.
CompiledMask dateMaskCache, timeMaskCache;

// The calendar day of a date, kept for the next: a listing's dates mostly share few days.
void DayOf(date64 d, int& year, int& month, int& day) {
  // Kept per thread, so threads never see each other's cached day; -1 means no day is cached yet.
  thread_local date64 lastDay = -1;
  thread_local int lastYear = 0, lastMonth = 0, lastDayOfMonth = 0;
  if (d / DateSecondsPerDay != lastDay) {
    SplitDate64(d, lastYear, lastMonth, lastDayOfMonth);
    lastDay = d / DateSecondsPerDay;
  }
  year = lastYear;
  month = lastMonth;
  day = lastDayOfMonth;
}

// The text of a date (after 1601-01-01 00:00:00) by a compiled mask, at `out` with room for
// mask.text.size() units; returns its end.
char16_t* WriteListingMask(const CompiledMask& mask, date64 d, char16_t* out) {
  // The template goes in first, so the literal characters are in place and the fields only
  // overwrite their blanks.
  std::copy_n(mask.text.data(), mask.text.size(), out);
  // A mask without fields never needs the date split.
  if (mask.fields.empty()) return out + mask.text.size();
  // The last second the calendar has stands for every later one.
  d = std::min(d, LastDate64);
  int year = 0, month = 0, day = 0;
  DayOf(d, year, month, day);
  // Second of the day: 45296 gives hour 12, minute 34 and second 56.
  const int second = int(d % DateSecondsPerDay);
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  static const char weekdays[] = "SunMonTueWedThuFriSat";
  for (const CompiledMask::Field& f : mask.fields) {
    char16_t* at = out + f.at;
    auto two = [&at](int value) {
      // Only the last two digits of a value are written.
      at[0] = char16_t(u'0' + value / 10 % 10);
      at[1] = char16_t(u'0' + value % 10);
    };
    auto three = [&at](const char* letters) {
      for (int k = 0; k < 3; ++k) at[k] = char16_t(letters[k]);
    };
    switch (f.field) {
      case MaskField::Year4:
        // A four-digit year is written in two halves: 2024 gives "20" and then "24".
        two(year / 100);
        at += 2;
        two(year % 100);
        break;
      case MaskField::Year2: two(year % 100); break;
      case MaskField::Month: two(month); break;
      case MaskField::Day: two(day); break;
      case MaskField::Hour: two(second / 3600); break;
      case MaskField::Minute: two(second / 60 % 60); break;
      case MaskField::Second: two(second % 60); break;
      // Month 3 starts at index 6 of the table, which gives "Mar".
      case MaskField::MonthName: three(months + 3 * (month - 1)); break;
      // Day 0, 1 January 1601, was a Monday.
      case MaskField::DayName: three(weekdays + 3 * ((d / DateSecondsPerDay + 1) % 7)); break;
    }
  }
  return out + mask.text.size();
}

QString MaskText(const CompiledMask& mask, date64 d) {
  // Sized exactly, and every unit is filled because the whole template is copied.
  QString text(qsizetype(mask.text.size()), Qt::Uninitialized);
  WriteListingMask(mask, d, reinterpret_cast<char16_t*>(text.data()));
  return text;
}

void PutMaskText(RowCells& cells, int position, const CompiledMask& mask, date64 d) {
  // The cell is opened with room for the full template, and the returned end closes it.
  char16_t* const out = cells.Open(position, mask.text.size());
  cells.Close(WriteListingMask(mask, d, out));
}

}  // namespace

// A date of 0 or less was not read and gives no text.
QString ListingDateText(date64 d) { return d > 0 ? MaskText(CompiledFor(dateMaskCache, ListingDateMask), d) : QString(); }

QString ListingTimeText(date64 d) {
  if (d <= 0) return QString();
  // A twelve-hour mask takes precedence and bypasses the compiled time mask.
  if (!ListingTwelveHourMask.isEmpty()) return FormatTime12h(d, ListingTwelveHourMask);
  return MaskText(CompiledFor(timeMaskCache, ListingTimeMask), d);
}

void PutListingDate(RowCells& cells, int position, date64 d) {
  if (d > 0) PutMaskText(cells, position, CompiledFor(dateMaskCache, ListingDateMask), d);
}

void PutListingTime(RowCells& cells, int position, date64 d) {
  if (d <= 0) return;
  if (!ListingTwelveHourMask.isEmpty()) cells.Set(position, FormatTime12h(d, ListingTwelveHourMask));
  else PutMaskText(cells, position, CompiledFor(timeMaskCache, ListingTimeMask), d);
}

void PutRightAligned(RowCells& cells, int position, QStringView text, int width) {
  if (width < 0) width = 0;
  // A longer text takes the QString path, so numbers widen and other texts are cut. Shorter texts
  // are written in place.
  if (text.size() > width) {
    // A number keeps every digit, any other text is cut (RightAligned).
    cells.Set(position, RightAligned(text.toString(), width));
    return;
  }
  char16_t* out = cells.Open(position, size_t(width));
  out = std::fill_n(out, width - text.size(), u' ');
  cells.Close(std::copy_n(text.utf16(), text.size(), out));
}

void PutRightAlignedNumber(RowCells& cells, int position, quint64 value, int width) {
  // Twenty digits hold the largest quint64. The do-while still writes "0" for zero.
  char16_t digits[20];
  char16_t* start = std::end(digits);
  do {
    *--start = char16_t(u'0' + value % 10);
    value /= 10;
  } while (value);
  PutRightAligned(cells, position, QStringView(start, std::end(digits)), width);
}

void PutBinarySize(RowCells& cells, int position, qint64 bytes, int shift, const NumberMarks& marks, int width,
                   QStringView unit) {
  char16_t local[128];
  std::vector<char16_t> large;
  char16_t* text = local;
  // Falls back to the heap only when the marks and unit need more than 128 units.
  if (WideFractionRoom(marks) + size_t(unit.size()) > std::size(local)) {
    large.resize(WideFractionRoom(marks) + size_t(unit.size()));
    text = large.data();
  }
  // Shift 0 gives whole bytes with no decimals; otherwise two decimals are written.
  char16_t* end = WriteWideFraction(WideCount(bytes), shift, shift == 0 ? 0 : 2, marks, text);
  end = std::copy_n(unit.utf16(), unit.size(), end);
  PutRightAligned(cells, position, QStringView(text, end), width);
}

// Sizes as the columns show them: whole bytes, or KiB, MiB and GiB with two decimals.
QString BinarySizeText(qint64 bytes, int shift) { return FormatBinaryFractionLocalized(bytes, shift, shift == 0 ? 0 : 2); }

QString ColumnExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  // No dot gives no extension. ".bashrc" gives "bashrc", and "name." gives an empty text.
  if (dot < 0) return QString();
  const QString ext = name.mid(dot + 1);
  // Example: "notes.old copy" gives an empty extension because of the blank.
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
  // Letters follow the table order, whatever the bit values.
  for (const auto& l : letters)
    if (a & l.bit) s += QChar(l.letter);
  return s;
}

QString AvailabilityText(quint32 a) {
  if (a == AttributesUnknown) return QString();
  // Pinned is checked first, so a file that is pinned and offline reads "always".
  if (a & AttribPinned) return QStringLiteral("always");
  if (a & (AttribOffline | AttribRecallOnAccess)) return QStringLiteral("online");
  return QStringLiteral("local");
}

QString AutoSizeText(qint64 size) {
  // 1023 shows in Bytes, and 1024 shows as 1.00 KiB.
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
  // "; " is replaced first so that it does not become ",  ". Example: "a;b; c" gives "a, b, c".
  value.replace(QLatin1String("; "), QLatin1String(", "));
  value.replace(u';', QLatin1String(", "));
  return value;
}

bool HasNonZeroDigit(const QString& text) {
  for (QChar c : text)
    if (c >= u'1' && c <= u'9') return true;
  return false;
}
