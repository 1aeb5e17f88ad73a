/*
 * Converts values between variant types with ComChangeType, and formats, copies, clears and
 * describes them. Integers travel as 128-bit values, so the range check against any target,
 * including UI8, is exact before the value is stored back in 64 bits. Reals, dates and numeric
 * texts become integers with ties-to-even rounding. A date is a double counting days from
 * 1899-12-30 whose fraction is the time of day, and DaysFromCivil and CivilFromDays convert
 * between calendar dates and day counts. A ComSafeArray's element vector is shared between
 * variants, while ComVariantCopy gives the copy its own.
 */
#include "platform/com/variant.h"

#include <QRegularExpression>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

namespace {
using Int128 = __int128;

// VT_BOOL and VT_ERROR also keep their value in integer, but they are not integer types here, so
// conversions treat them separately.
bool IsIntegerType(VARTYPE t) {
  switch (t) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

bool IsUnsigned(VARTYPE t) { return t == VT_UI1 || t == VT_UI2 || t == VT_UI4 || t == VT_UI8 || t == VT_UINT; }

// Example: VT_UI1 spans 0..255, so 256 falls outside and ComChangeType reports DISP_E_OVERFLOW.
void IntegerRange(VARTYPE t, Int128& lo, Int128& hi) {
  switch (t) {
    case VT_I1:
      lo = -128, hi = 127;
      return;
    case VT_UI1:
      lo = 0, hi = 255;
      return;
    case VT_I2:
      lo = -32768, hi = 32767;
      return;
    case VT_UI2:
      lo = 0, hi = 65535;
      return;
    case VT_I4:
    case VT_INT:
      lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
      return;
    case VT_UI4:
    case VT_UINT:
      lo = 0, hi = std::numeric_limits<std::uint32_t>::max();
      return;
    case VT_I8:
      lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
      return;
    default:
      lo = 0, hi = std::numeric_limits<std::uint64_t>::max();
      return;  // VT_UI8
  }
}

// The exact value of an integer variant.
Int128 IntegerValue(const ComVariant& v) {
  // A UI8 above the int64 maximum is stored with its top bit set, and reading it through uint64
  // recovers it: a stored -1 means 18446744073709551615.
  if (v.vt == VT_UI8) return Int128(std::uint64_t(v.integer));
  return Int128(v.integer);
}

// A number written with "." and optional sign, exponent and blanks around it. Whole numbers are
// read exactly (as far as 128 bits go); others as a double.
bool ParseNumberText(const QString& text, bool* whole, Int128* exact, double* real) {
  // Texts longer than 400 characters are refused. toLatin1 turns characters outside Latin-1 into
  // '?', which then fails the parse.
  const QByteArray b = text.trimmed().toLatin1();
  if (b.isEmpty() || b.size() > 400) return false;
  const char* p = b.constData();
  const char* end = p + b.size();
  // The sign is handled here because from_chars accepts no '+'; a second sign ("+-5", "--5") is
  // refused.
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  if (p == end || *p == '+' || *p == '-') return false;
  bool digitsOnly = true;
  for (const char* q = p; q < end; ++q)
    if (*q < '0' || *q > '9') digitsOnly = false;
  // Up to 38 digits always fit in 128 bits, so "123" is read exactly. More digits, or any '.', 'e'
  // or other character, go to from_chars, which must consume the whole text: "1e3" gives the
  // double 1000 with whole false, and "12abc" fails.
  if (digitsOnly && end - p <= 38) {
    Int128 v = 0;
    for (const char* q = p; q < end; ++q) v = v * 10 + (*q - '0');
    *whole = true;
    *exact = negative ? -v : v;
    *real = double(*exact);
    return true;
  }
  double d = 0;
  auto [stop, ec] = std::from_chars(p, end, d, std::chars_format::general);
  if (ec != std::errc() || stop != end || !std::isfinite(d)) return false;
  *whole = false;
  *real = negative ? -d : d;
  return true;
}

// "yyyy-mm-dd", "yyyy:mm:dd", "yyyy/mm/dd", each optionally followed by a blank or "T" and
// "hh:mm" or "hh:mm:ss".
bool ParseDateText(const QString& text, double* date) {
  // Unlike the listing's date texts, this accepts no '.' separator and no zone. "2024-03-05T12:00"
  // gives the day count plus 0.5.
  static const QRegularExpression form(
      QStringLiteral("^\\s*(\\d{4})[-:/](\\d{1,2})[-:/](\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return false;
  const int year = m.captured(1).toInt(), month = m.captured(2).toInt(), day = m.captured(3).toInt();
  const int hour = m.captured(4).toInt(), minute = m.captured(5).toInt(), second = m.captured(6).toInt();
  // The year is not checked here and goes straight to ComDateFromParts.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  *date = ComDateFromParts(year, month, day, hour, minute, second);
  return true;
}

QString DoubleText(double d, bool single) {
  char buffer[64];
  // to_chars without precision writes the shortest text that reads back to the same value. An R4
  // is written as a float, so 0.1f gives "0.1" rather than the double's longer digits.
  const auto r = single ? std::to_chars(buffer, buffer + sizeof buffer, float(d))
                        : std::to_chars(buffer, buffer + sizeof buffer, d);
  return QString::fromLatin1(buffer, r.ptr - buffer);
}

// Midnight omits the time: 45356.0 gives "2024-03-05" and 45356.5 gives "2024-03-05 12:00:00". An
// out-of-range date gives "", which ComChangeType turns into DISP_E_OVERFLOW.
QString DateText(double date) {
  int y, mo, d, h, mi, s;
  if (!ComDateToParts(date, y, mo, d, h, mi, s)) return {};
  QString text =
      QStringLiteral("%1-%2-%3").arg(y, 4, 10, QChar(u'0')).arg(mo, 2, 10, QChar(u'0')).arg(d, 2, 10, QChar(u'0'));
  if (h || mi || s)
    text +=
        QStringLiteral(" %1:%2:%3").arg(h, 2, 10, QChar(u'0')).arg(mi, 2, 10, QChar(u'0')).arg(s, 2, 10, QChar(u'0'));
  return text;
}

QString IntegerText(const ComVariant& v) {
  if (v.vt == VT_UI8) return QString::number(std::uint64_t(v.integer));
  return QString::number(v.integer);
}

// Days since 1 January 1970 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count with the previous year, so each year runs from March and the leap
  // day falls at its end. That keeps doy a single formula. Example: 1970-01-01 gives 0, and
  // 1900-01-01 gives -25567.
  y -= m <= 2;
  // Floors the era for negative years so yoe stays within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + std::int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil using the same March-based year, so months 1 and 2 add one back to the
// year. 0 gives 1970-01-01.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = int(doy - (153 * mp + 2) / 5 + 1);
  month = int(mp < 10 ? mp + 3 : mp - 9);
  year = int(std::int64_t(yoe) + era * 400 + (month <= 2));
}

// Equals ComDateFromParts(1970, 1, 1, 0, 0, 0), since DaysFromCivil gives 0 for that date.
constexpr std::int64_t DaysFrom1899To1970 = 25569;

// The value as an exact integer for an integer target; false with the code when it has none.
HRESULT ToExactInteger(const ComVariant& v, Int128* out) {
  // EMPTY gives 0 and a true BOOL gives -1. Reals and dates are rounded, and texts are read
  // exactly when whole, otherwise rounded.
  if (IsIntegerType(v.vt)) {
    *out = IntegerValue(v);
    return S_OK;
  }
  switch (v.vt) {
    case VT_EMPTY:
      *out = 0;
      return S_OK;
    case VT_BOOL:
      *out = v.integer ? -1 : 0;
      return S_OK;
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      // 1.8e19 lies just above the UI8 maximum, so any value this check lets through fits Int128,
      // and ComChangeType's range check still decides. NaN and infinities overflow. With ties to
      // even, 2.5 gives 2 and 3.5 gives 4.
      if (!std::isfinite(v.real) || std::fabs(v.real) > 1.8e19) return DISP_E_OVERFLOW;
      *out = Int128(std::nearbyint(v.real));  // ties to even, as automation rounds
      return S_OK;
    }
    case VT_BSTR: {
      bool whole = false;
      Int128 exact = 0;
      double real = 0;
      // A non-number text is a type mismatch rather than an overflow. "  -42 " gives -42 exactly,
      // and a 20-digit text is read exactly and then overflows every target's range.
      if (!ParseNumberText(v.text, &whole, &exact, &real)) return DISP_E_TYPEMISMATCH;
      if (whole) {
        *out = exact;
        return S_OK;
      }
      if (std::fabs(real) > 1.8e19) return DISP_E_OVERFLOW;
      *out = Int128(std::nearbyint(real));
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// The target matters only for texts. For VT_DATE the date form is tried first, so "2024-03-05"
// gives 45356; for VT_R8 the same text is a type mismatch.
HRESULT ToDouble(const ComVariant& v, VARTYPE target, double* out) {
  if (IsIntegerType(v.vt)) {
    *out = v.vt == VT_UI8 ? double(std::uint64_t(v.integer)) : double(v.integer);
    return S_OK;
  }
  switch (v.vt) {
    case VT_EMPTY:
      *out = 0;
      return S_OK;
    case VT_BOOL:
      *out = v.integer ? -1 : 0;
      return S_OK;
    case VT_R4:
    case VT_R8:
    case VT_DATE:
      *out = v.real;
      return S_OK;
    case VT_BSTR: {
      if (target == VT_DATE && ParseDateText(v.text, out)) return S_OK;
      bool whole = false;
      Int128 exact = 0;
      if (!ParseNumberText(v.text, &whole, &exact, out)) return DISP_E_TYPEMISMATCH;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}
}  // namespace

// The value is stored as given, with no check that it fits the type.
ComVariant ComVariant::Integer(std::int64_t value, VARTYPE type) {
  ComVariant v;
  v.vt = type;
  v.integer = value;
  return v;
}

ComVariant ComVariant::Bool(bool value) { return Integer(value ? VARIANT_TRUE : VARIANT_FALSE, VT_BOOL); }

ComVariant ComVariant::Double(double value) {
  ComVariant v;
  v.vt = VT_R8;
  v.real = value;
  return v;
}

ComVariant ComVariant::Text(const QString& value) {
  ComVariant v;
  v.vt = VT_BSTR;
  v.text = value;
  return v;
}

ComVariant ComVariant::Object(std::shared_ptr<ComDispatchObject> value) {
  ComVariant v;
  v.vt = VT_DISPATCH;
  v.object = std::move(value);
  return v;
}

ComVariant ComVariant::Error(HRESULT code) { return Integer(std::int64_t(code), VT_ERROR); }

// An omitted optional argument is an error variant carrying DISP_E_PARAMNOTFOUND.
ComVariant ComVariant::Missing() { return Error(DISP_E_PARAMNOTFOUND); }

ComVariant ComVariant::Array(std::shared_ptr<ComSafeArray> value) {
  ComVariant v;
  // A null array is typed as an array of variants.
  v.vt = VARTYPE(VT_ARRAY | (value ? value->elementType : VT_VARIANT));
  v.array = std::move(value);
  return v;
}

bool ComVariant::IsInteger() const { return IsIntegerType(vt); }

// Changes value only on success: every failure returns before the final assignment, so the
// caller's variant keeps its old content. A byref input is read through Deref, and the result is
// never byref.
HRESULT ComChangeType(ComVariant& value, VARTYPE target) {
  const ComVariant& source = value.Deref();
  if (target & VT_BYREF) return DISP_E_BADVARTYPE;
  if (target == source.vt || target == VT_VARIANT) {
    // For the same type or VT_VARIANT, a byref input is replaced by a copy of what it refers to,
    // and a direct value is left as it is.
    if (&source != &value) value = ComVariant(source);
    return S_OK;
  }
  if ((target & VT_ARRAY) || (source.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  // VT_NULL converts only to VT_EMPTY, or to itself through the same-type case.
  if (source.vt == VT_NULL && target != VT_EMPTY) return DISP_E_TYPEMISMATCH;

  ComVariant result;
  result.vt = target;
  // Gets the exact value, then checks the range. "300" to VT_UI1 overflows, -1 to VT_UI4
  // overflows, and 2.5 to VT_I4 gives 2.
  if (IsIntegerType(target)) {
    Int128 exact = 0;
    const HRESULT hr = ToExactInteger(source, &exact);
    if (hr != S_OK) return hr;
    Int128 lo, hi;
    IntegerRange(target, lo, hi);
    if (exact < lo || exact > hi) return DISP_E_OVERFLOW;
    // Unsigned targets keep their bits, so UI8 18446744073709551615 is stored as integer -1.
    result.integer = IsUnsigned(target) ? std::int64_t(std::uint64_t(exact)) : std::int64_t(exact);
  } else {
    switch (target) {
      // Empty and null results carry no value.
      case VT_EMPTY:
        break;
      case VT_NULL:
        break;
      case VT_R4:
      case VT_R8:
      case VT_DATE: {
        double d = 0;
        const HRESULT hr = ToDouble(source, target, &d);
        if (hr != S_OK) return hr;
        // Values beyond FLT_MAX overflow; otherwise the value is rounded to float precision but
        // kept in the double field.
        if (target == VT_R4) {
          if (std::fabs(d) > double(FLT_MAX)) return DISP_E_OVERFLOW;
          d = double(float(d));
        }
        result.real = d;
        break;
      }
      case VT_BOOL: {
        // Texts accept "true" or "false" in any case, or else a number where nonzero means true;
        // "abc" is a type mismatch. For other sources any nonzero value is true, so 0.5 gives
        // VARIANT_TRUE.
        if (source.vt == VT_BSTR) {
          const QString t = source.text.trimmed();
          if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            result.integer = VARIANT_TRUE;
          else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            result.integer = VARIANT_FALSE;
          else {
            double d = 0;
            if (ToDouble(source, VT_R8, &d) != S_OK) return DISP_E_TYPEMISMATCH;
            result.integer = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
          }
        } else {
          double d = 0;
          const HRESULT hr = ToDouble(source, VT_R8, &d);
          if (hr != S_OK) return hr;
          result.integer = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        }
        break;
      }
      case VT_BSTR:
        // Integers print in full, with UI8 as unsigned, and empty gives "". Objects, errors and
        // arrays cannot become text.
        if (IsIntegerType(source.vt))
          result.text = IntegerText(source);
        else if (source.vt == VT_EMPTY)
          result.text.clear();
        else if (source.vt == VT_BOOL)
          result.text = source.integer ? QStringLiteral("True") : QStringLiteral("False");
        else if (source.vt == VT_R8)
          result.text = DoubleText(source.real, false);
        else if (source.vt == VT_R4)
          result.text = DoubleText(source.real, true);
        else if (source.vt == VT_DATE) {
          result.text = DateText(source.real);
          if (result.text.isEmpty()) return DISP_E_OVERFLOW;
        } else
          return DISP_E_TYPEMISMATCH;
        break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        // Any object source is taken as the same shared object, and VT_EMPTY becomes a null
        // object.
        if (source.vt == VT_DISPATCH || source.vt == VT_UNKNOWN)
          result.object = source.object;
        else if (source.vt != VT_EMPTY)
          return DISP_E_TYPEMISMATCH;
        break;
      // Only an error converts to VT_ERROR, through the same-type case.
      case VT_ERROR:
        return DISP_E_TYPEMISMATCH;
      // Targets with no case here, such as CY or DECIMAL, give DISP_E_BADVARTYPE.
      default:
        return DISP_E_BADVARTYPE;
    }
  }
  value = std::move(result);
  return S_OK;
}

ComVariant ComVariantCopy(const ComVariant& value) {
  ComVariant copy = value;
  // An array gets a new ComSafeArray whose elements are copied recursively, so changing the copy's
  // elements leaves the source's array untouched.
  if ((value.vt & VT_ARRAY) && value.array) {
    copy.array = std::make_shared<ComSafeArray>();
    copy.array->elementType = value.array->elementType;
    copy.array->lowerBound = value.array->lowerBound;
    copy.array->elements.reserve(value.array->elements.size());
    for (const ComVariant& e : value.array->elements) copy.array->elements.push_back(ComVariantCopy(e));
  }
  return copy;
}

HRESULT ComClearVariant(ComVariant& value) {
  if (value.vt & VT_ARRAY) {
    // ComDestroySafeArray empties the shared element vector, so every other variant holding the
    // same array sees it empty too.
    if (value.array && !ComDestroySafeArray(value.array)) return E_FAIL;
    value.vt = VT_EMPTY;
    value.array.reset();
    return S_OK;
  }
  value = ComVariant();
  return S_OK;
}

std::shared_ptr<ComSafeArray> ComCreateSafeArray(VARTYPE vartype, std::int32_t lowerBound, std::int32_t count) {
  // A negative count gives null, and a count of zero gives an empty array.
  if (count < 0) return nullptr;
  auto array = std::make_shared<ComSafeArray>();
  array->elementType = vartype;
  array->lowerBound = lowerBound;
  ComVariant empty;
  // Elements of a typed array start as that type's empty value (null objects, 0, "").
  if (vartype != VT_VARIANT) ComChangeType(empty, vartype);
  // Every element starts as a copy of empty; for a type ComChangeType rejects, the elements stay
  // VT_EMPTY.
  array->elements.assign(size_t(count), empty);
  return array;
}

// Returns 0 for a null pointer and 1 otherwise. Clearing the elements reaches every holder of the
// array, while only the caller's pointer is reset.
int ComDestroySafeArray(std::shared_ptr<ComSafeArray>& array) {
  if (!array) return 0;
  array->elements.clear();
  array.reset();
  return 1;
}

// Flags come first, so VT_BYREF|VT_I4 gives "BYREF|I4". The table is indexed by the base type
// number, and a base past its end prints as that number.
QString ComTypeName(VARTYPE vt) {
  QString prefix;
  if (vt & VT_BYREF) prefix += QStringLiteral("BYREF|");
  if (vt & VT_ARRAY) prefix += QStringLiteral("ARRAY|");
  static const char* const names[] = {"EMPTY", "NULL",     "I2",    "I4",   "R4",      "R8",      "CY",      "DATE",
                                      "BSTR",  "DISPATCH", "ERROR", "BOOL", "VARIANT", "UNKNOWN", "DECIMAL", "15",
                                      "I1",    "UI1",      "UI2",   "UI4",  "I8",      "UI8",     "INT",     "UINT"};
  const VARTYPE base = vt & VT_TYPEMASK;
  return prefix + (base < std::size(names) ? QString::fromLatin1(names[base]) : QString::number(base));
}

// A byref value follows its reference, and an array shows only its element count, as in
// "ARRAY|VARIANT[3]". Texts are quoted, errors show their code in upper-case hex, and objects show
// only whether one is present.
QString ComVariantDescription(const ComVariant& value) {
  const QString type = ComTypeName(value.vt);
  if (value.vt & VT_BYREF)
    return type + QStringLiteral(" -> ") + (value.ref ? ComVariantDescription(*value.ref) : QStringLiteral("null"));
  if (value.vt & VT_ARRAY)
    return type + QStringLiteral("[%1]").arg(value.array ? qsizetype(value.array->elements.size()) : 0);
  if (IsIntegerType(value.vt)) return type + u' ' + IntegerText(value);
  switch (value.vt) {
    case VT_BOOL:
      return type + u' ' + QString::number(value.integer);
    case VT_R4:
      return type + u' ' + DoubleText(value.real, true);
    case VT_R8:
      return type + u' ' + DoubleText(value.real, false);
    case VT_DATE:
      return type + u' ' + DateText(value.real);
    case VT_BSTR:
      return type + QStringLiteral(" '") + value.text + u'\'';
    case VT_ERROR:
      return type + QStringLiteral(" 0x") + QString::number(quint32(value.integer), 16).toUpper();
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return type + (value.object ? QStringLiteral(" object") : QStringLiteral(" null"));
    default:
      return type;
  }
}

double ComDateFromParts(int year, int month, int day, int hour, int minute, int second) {
  const std::int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day)) + DaysFrom1899To1970;
  // Example: 1900-01-01 12:00 gives 2 + 0.5 = 2.5, and 1899-12-29 06:00 gives -1 - 0.25 = -1.25.
  const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before 1899-12-30 the whole days count down while the time of day still counts up.
  return days >= 0 ? double(days) + time : double(days) - time;
}

bool ComDateToParts(double date, int& year, int& month, int& day, int& hour, int& minute, int& second) {
  if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0) return false;  // years 100 to 9999
  // Whole days truncate toward zero, and the fraction's size is the time of day, matching
  // ComDateFromParts: -1.25 gives day -1 at 06:00, which is 1899-12-29.
  std::int64_t days = std::int64_t(std::trunc(date));
  std::int64_t seconds = std::llround(std::fabs(date - double(days)) * 86400.0);
  // Rounding can reach a full day: 2.9999999 rounds to 86400 s, so it carries one day away from
  // zero and the time becomes 00:00:00.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += date >= 0 ? 1 : -1;
  }
  CivilFromDays(days - DaysFrom1899To1970, year, month, day);
  hour = int(seconds / 3600);
  minute = int(seconds / 60 % 60);
  second = int(seconds % 60);
  return true;
}
