// The progress bar of the outputs in its two schemes.
#include <gtest/gtest.h>

#include "output/export_frame.h"
#include "platform/gui/gadgets.h"
#include "ui/indicators.h"
#include "ui/ui_test_support.h"

using namespace uitest;

TEST_F(MainWindowTest, ProgressShowsOnlyForLongLists) {
  // Steps of a hundredth, used beyond the limit: 10,100 rows for the limit 100.
  ExportProgress quiet = ExportProgress::Steps(10099, 100);
  EXPECT_FALSE(quiet.Shown());
  EXPECT_TRUE(IsGadgetHidden(MainProgressBar));

  ExportProgress steps = ExportProgress::Steps(10199, 100);  // a step of 101 rows
  ASSERT_TRUE(steps.Shown());
  EXPECT_FALSE(IsGadgetHidden(MainProgressBar));
  steps.Row(0);
  EXPECT_EQ(GetGadgetState(MainProgressBar), 1);
  steps.Row(101 * 57);
  EXPECT_EQ(GetGadgetState(MainProgressBar), 58);
  steps.Row(10100);
  EXPECT_EQ(GetGadgetState(MainProgressBar), 100) << "101 is past the bar's end";
  steps.End();
  EXPECT_TRUE(IsGadgetHidden(MainProgressBar));
  EXPECT_FALSE(IsGadgetHidden(StartButton));

  // Whole percents from the threshold on.
  EXPECT_FALSE(ExportProgress::Percent(9, 10).Shown());
  ExportProgress percent = ExportProgress::Percent(10, 10);
  ASSERT_TRUE(percent.Shown());
  EXPECT_EQ(GetGadgetState(MainProgressBar), 1);
  percent.Row(5);
  EXPECT_EQ(GetGadgetState(MainProgressBar), 50);
  percent.Row(4);  // never back
  EXPECT_EQ(GetGadgetState(MainProgressBar), 50);
  percent.End();
  EXPECT_EQ(MainProgressShown, 0);
}
