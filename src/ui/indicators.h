#pragma once
#include <QString>

// The date filter's pickers and the busy and progress indicators below the option pages.

extern int MainProgressShown;  // 1 while the progress bar is shown by SetMainProgress

// Pickers are date gadgets: "dd.mm.yyyy" and "hh:mm:ss" followed by one blank.
QString GetDatePickerText(int picker);
QString GetTimePickerText(int picker);
// Replace only the date (or only the time) part; a value the picker does not accept leaves it
// unchanged.
void SetDatePicker(int picker, int year, int month, int day);
void SetTimePicker(int picker, int hours, int minutes, int seconds);

// 1 shows the marquee and the busy text in place of the start button; anything else undoes it.
void SetBusyMarquee(int on);
// percent < 0 hides the bar; otherwise shows it (in place of the start button) at `percent`.
void SetMainProgress(int percent);
