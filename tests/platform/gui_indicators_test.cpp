// Date pickers of the date filter and the busy and progress indicators of the status area.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "ui/indicators.h"

using namespace guitest;

namespace {

// SetDatePicker replaces only the date part, keeping 9:07; 31 February is refused and leaves
// "24.12.2023". The time picker's text ends in a space, and hour 25 is refused likewise. None of
// these calls queues a window event.
TEST(GuiIndicators, PickersReplaceOnlyTheirPartAndRefuseImpossibleDates) {
  TestWindow win(50);
  const int date = DateGadget(AnyNumber, 0, 0, 95, 20);
  const int time = DateGadget(AnyNumber, 96, 0, 80, 20, DateTimeTime);
  SetGadgetDateTime(date, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 0)));
  SetDatePicker(date, 2023, 12, 24);
  EXPECT_EQ(GetDatePickerText(date), "24.12.2023");
  EXPECT_EQ(GetGadgetDateTime(date).time(), QTime(9, 7, 0)) << "the time part stays";
  SetDatePicker(date, 2023, 2, 31);
  EXPECT_EQ(GetDatePickerText(date), "24.12.2023");
  SetTimePicker(time, 9, 7, 0);
  EXPECT_EQ(GetTimePickerText(time), "09:07:00 ");
  SetTimePicker(time, 25, 0, 0);
  EXPECT_EQ(GetTimePickerText(time), "09:07:00 ");
  EXPECT_EQ(PendingWindowEvents(), 0);
}

// The marquee 179, the bar 180 and the busy text 6 share the Start button's place and start
// hidden. SetBusyMarquee(1) swaps the button for the marquee and text and turns the marquee on; 2
// swaps back and turns it off. SetMainProgress(100) shows the bar at 100 and -1 hides it, twice,
// so a second run behaves as the first.
TEST(GuiIndicators, BusyAndProgressTakeThePlaceOfTheStartButton) {
  TestWindow win(51);
  ButtonGadget(181, 370, 336, 245, 27, "Start");
  ProgressBarGadget(179, 370, 337, 245, 25, 0, 100, ProgressMarquee);
  ProgressBarGadget(180, 370, 337, 245, 25, 0, 100, ProgressSmooth);
  TextGadget(6, 620, 341, 300, 18, "busy");
  for (int g : {179, 180, 6}) HideGadget(g, true);

  SetBusyMarquee(1);
  EXPECT_TRUE(IsGadgetHidden(181));
  EXPECT_FALSE(IsGadgetHidden(179));
  EXPECT_FALSE(IsGadgetHidden(6));
  EXPECT_EQ(GetGadgetAttribute(179, AttrMarquee), 1);
  SetBusyMarquee(2);
  EXPECT_FALSE(IsGadgetHidden(181));
  EXPECT_TRUE(IsGadgetHidden(179));
  EXPECT_TRUE(IsGadgetHidden(6));
  EXPECT_EQ(GetGadgetAttribute(179, AttrMarquee), 0);

  for (int run = 0; run < 2; ++run) {
    SetMainProgress(100);
    EXPECT_EQ(MainProgressShown, 1);
    EXPECT_EQ(GetGadgetState(180), 100);
    EXPECT_FALSE(IsGadgetHidden(180)) << "run " << run;
    EXPECT_TRUE(IsGadgetHidden(181));
    SetMainProgress(-1);
    EXPECT_EQ(MainProgressShown, 0);
    EXPECT_TRUE(IsGadgetHidden(180));
    EXPECT_FALSE(IsGadgetHidden(181));
  }
  EXPECT_EQ(PendingWindowEvents(), 0);
}

}  // namespace
