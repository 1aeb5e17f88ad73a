/*
 * Holds up to two conditions taken from the options and decides, per entry, whether the measures
 * of the current ContentValues meet them. Measures are read from their texts as whole numbers
 * clamped into qint32. Rates are cut to whole kilo units, and the duration's number is divided by
 * 1000. SetPropertyFilter must run before the filter is asked.
 */
#include "engine/property_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/media_values.h"
#include "engine/state.h"

namespace {

struct Condition {
  int measure = 0;  // 0: not used
  int comparison = 0;  // 0 ">", 1 "=", 2 "<"
  qint32 bound = 0;
};
bool filterOn = false;
Condition conditions[2];

qint32 Clamped(double v) {
  // NaN gives 0, anything at or below the minimum gives the minimum; 3e9 gives 2147483647.
  if (!(v > double(std::numeric_limits<qint32>::min()))) return v != v ? 0 : std::numeric_limits<qint32>::min();
  if (v >= double(std::numeric_limits<qint32>::max())) return std::numeric_limits<qint32>::max();
  return qint32(v);
}

qint32 WholeValue(const QString& text) { return Clamped(double(LeadingWholeNumber(text))); }

// A rate's number with its group blanks, in kb/s or kHz, cut to a whole number.
qint32 KiloValue(const QString& text) {
  double kilo = 0;
  if (!RateInKilo(text, &kilo)) return 0;
  return Clamped(std::trunc(kilo));
}

// True when the condition keeps the entry.
bool Meets(const Condition& c) {
  // An unused condition always keeps the entry, as does an unknown comparison.
  if (c.measure <= 0) return true;
  const qint32 v = PropertyMeasureValue(c.measure);
  switch (c.comparison) {
    case 0: return v > c.bound;
    case 1: return v == c.bound;
    case 2: return v < c.bound;
    default: return true;
  }
}

}  // namespace

void SetPropertyFilter(const PropertyFilterOptions& options) {
  filterOn = options.on;
  for (int i = 0; i < 2; ++i)
    conditions[i] = {options.conditions[i].measure, options.conditions[i].comparison, qint32(options.conditions[i].bound)};
}

qint32 PropertyMeasureValue(int index) {
  const ContentValuesRecord& cv = ContentValues;
  switch (index) {
    case 1: return WholeValue(cv.width);
    case 2: return WholeValue(cv.height);
    case 3: return WholeValue(cv.depth);
    case 4: return WholeValue(cv.resolutionX);
    case 5: return WholeValue(cv.frameRate);
    case 6: return KiloValue(cv.bitRate);
    case 7: return KiloValue(cv.samplingRate);
    // Integer division before clamping: 61999 gives 61.
    case 8: return Clamped(double(LeadingWholeNumber(cv.duration) / 1000));
    default: return 0;
  }
}

bool PropertyFilterReads(int index) {
  return filterOn && (conditions[0].measure == index || conditions[1].measure == index);
}

bool PropertyFilterDrops() {
  if (!filterOn) return false;
  return !Meets(conditions[0]) || !Meets(conditions[1]);
}
