#pragma once
// The automation layer's value: one type code and the value it names. Texts are QString, objects
// and arrays are shared (copying a value takes a reference, dropping it releases one), and a
// by-reference value points at a variant the caller keeps (see ComHeldVariant in comate.h).
//
// Conversions never look at the locale: numbers are written and read with ".", truth values are
// "True" and "False", dates are written "yyyy-mm-dd hh:mm:ss", and an object converts only to an
// object.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/com_types.h"

class ComDispatchObject;
struct ComSafeArray;

struct ComVariant {
  VARTYPE vt = VT_EMPTY;
  // VT_I1 ... VT_UINT (an unsigned 64-bit value as its bit pattern), VT_BOOL (-1 or 0), VT_ERROR.
  std::int64_t integer = 0;
  // VT_R4, VT_R8, VT_DATE (days since 30 December 1899, the fraction is the time of day).
  double real = 0;
  QString text;                               // VT_BSTR
  std::shared_ptr<ComDispatchObject> object;  // VT_DISPATCH, VT_UNKNOWN (may be null)
  std::shared_ptr<ComSafeArray> array;        // with VT_ARRAY
  std::shared_ptr<ComVariant> ref;            // with VT_BYREF: the value referred to

  static ComVariant Integer(std::int64_t value, VARTYPE type = VT_I4);
  static ComVariant Bool(bool value);
  static ComVariant Double(double value);
  static ComVariant Text(const QString& value);
  static ComVariant Object(std::shared_ptr<ComDispatchObject> value);
  static ComVariant Error(HRESULT code);
  static ComVariant Missing();  // VT_ERROR DISP_E_PARAMNOTFOUND: an optional argument left out
  static ComVariant Array(std::shared_ptr<ComSafeArray> value);

  bool IsMissing() const { return vt == VT_ERROR && integer == std::int64_t(DISP_E_PARAMNOTFOUND); }
  bool IsInteger() const;  // one of the signed and unsigned integer types
  // The value itself: a by-reference value read through its reference.
  const ComVariant& Deref() const { return (vt & VT_BYREF) && ref ? *ref : *this; }
};

// A one-dimensional array of values, all of one element type, indexed from lowerBound.
struct ComSafeArray {
  VARTYPE elementType = VT_VARIANT;
  std::int32_t lowerBound = 0;
  std::vector<ComVariant> elements;
};

// The value converted in place to `target` (a plain type, or VT_ARRAY | type for the same array
// type). A by-reference value is read through. S_OK, or DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW,
// DISP_E_BADVARTYPE; on failure the value is unchanged.
HRESULT ComChangeType(ComVariant& value, VARTYPE target);
// A copy that owns its own array (elements copied; objects in it are shared references).
ComVariant ComVariantCopy(const ComVariant& value);
// Empties a value. An array is destroyed first; then the type is VT_EMPTY and no array is held.
HRESULT ComClearVariant(ComVariant& value);

// A one-dimensional array of `count` empty elements of `vartype`; null for a count below 0.
std::shared_ptr<ComSafeArray> ComCreateSafeArray(VARTYPE vartype, std::int32_t lowerBound, std::int32_t count);
// Destroys an array: its elements are dropped (objects in it released) and the reference is
// cleared. 1 when there was an array, else 0.
int ComDestroySafeArray(std::shared_ptr<ComSafeArray>& array);

// The name of a type code for messages and test logs: "I4", "BSTR", "BYREF|I4", "ARRAY|DISPATCH".
QString ComTypeName(VARTYPE vt);
// The value written as a test log or a message shows it: "I4 16", "BSTR 'a b'", "BOOL -1".
QString ComVariantDescription(const ComVariant& value);

// Days since 30 December 1899 of a calendar date and time, and back (proleptic Gregorian).
double ComDateFromParts(int year, int month, int day, int hour, int minute, int second);
bool ComDateToParts(double date, int& year, int& month, int& day, int& hour, int& minute, int& second);
