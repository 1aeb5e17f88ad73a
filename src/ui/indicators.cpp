/*
 * Reads and writes the date filter's pickers and, in the status area, puts either a busy marquee
 * or a progress bar in place of the start button. SetBusyMarquee and SetMainProgress show and hide
 * the same start button and busy text. MainProgressShown records whether SetMainProgress has
 * already made that swap, so later progress calls only move the bar.
 */
#include "ui/indicators.h"

#include <QDateTime>

#include "platform/gui/gadgets.h"

// Set to 1 by the first non-negative SetMainProgress call and back to 0 by a negative one.
int MainProgressShown = 0;

namespace {
// Gadgets of the status area below the option pages.
constexpr int StartButton = 181;
constexpr int BusyMarqueeBar = 179;
constexpr int ProgressBar = 180;
constexpr int BusyText = 6;
constexpr int MarqueeIntervalMs = 100;
}  // namespace

QString GetDatePickerText(int picker) {
  return GetGadgetDateTime(picker).date().toString(QStringLiteral("dd.MM.yyyy"));
}

QString GetTimePickerText(int picker) {
  return GetGadgetDateTime(picker).time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ');
}

void SetDatePicker(int picker, int year, int month, int day) {
  const QDateTime current = GetGadgetDateTime(picker);
  const QDate date(year, month, day);
  // An invalid picker value, or a date such as 31 February, leaves the picker as it is.
  if (!current.isValid() || !date.isValid()) return;
  SetGadgetDateTime(picker, QDateTime(date, current.time()));
}

void SetTimePicker(int picker, int hours, int minutes, int seconds) {
  const QDateTime current = GetGadgetDateTime(picker);
  // The current milliseconds are carried over, so only the hours, minutes and seconds change.
  const QTime time(hours, minutes, seconds, current.time().msec());
  if (!current.isValid() || !time.isValid()) return;
  SetGadgetDateTime(picker, QDateTime(current.date(), time));
}

void SetBusyMarquee(int on) {
  if (on == 1) {
    HideGadget(StartButton, true);
    HideGadget(BusyMarqueeBar, false);
    SetGadgetAttribute(BusyMarqueeBar, AttrMarquee, MarqueeIntervalMs);
    HideGadget(BusyText, false);
  } else {
    HideGadget(BusyText, true);
    SetGadgetAttribute(BusyMarqueeBar, AttrMarquee, 0);
    HideGadget(BusyMarqueeBar, true);
    HideGadget(StartButton, false);
  }
}

void SetMainProgress(int percent) {
  if (percent < 0) {
    MainProgressShown = 0;
    HideGadget(BusyText, true);
    HideGadget(ProgressBar, true);
    HideGadget(StartButton, false);
    return;
  }
  if (MainProgressShown == 0) {
    MainProgressShown = 1;
    HideGadget(StartButton, true);
    HideGadget(BusyText, false);
    HideGadget(ProgressBar, false);
  }
  // One step past and back, so the bar shows the value without an animation lagging behind.
  SetGadgetState(ProgressBar, percent + 1);
  // Setting percent + 1 and then percent makes the bar move back one step, for example 41 then 40.
  SetGadgetState(ProgressBar, percent);
}
