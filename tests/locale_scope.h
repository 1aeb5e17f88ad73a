#pragma once
// The locale values that date and number texts follow, set from a locale for one test and put
// back after it.
#include <QLocale>
#include <QStringList>

#include "base/system_values.h"

class LocaleScope {
 public:
  explicit LocaleScope(const QLocale& locale)
      : saved_{LocaleDateSeparator,    LocaleShortDateFormat,    LocaleTimeSeparator, LocaleTimeFormat,
               LocaleDecimalSeparator, LocaleThousandsSeparator, LocaleDateMask} {
    ReadLocaleValuesOf(locale);
  }
  ~LocaleScope() {
    LocaleDateSeparator = saved_[0], LocaleShortDateFormat = saved_[1], LocaleTimeSeparator = saved_[2];
    LocaleTimeFormat = saved_[3], LocaleDecimalSeparator = saved_[4], LocaleThousandsSeparator = saved_[5];
    LocaleDateMask = saved_[6];
    HandDetailDateForms();
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  QStringList saved_;
};
