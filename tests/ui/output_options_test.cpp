// The output options record read from the real window's option pages.
#include <gtest/gtest.h>

#include <functional>

#include "platform/gui/gadgets.h"
#include "ui/gadgets.h"
#include "ui/output_options_window.h"
#include "ui/ui_test_support.h"

namespace {

using uitest::MainWindowTest;

// Every check box the outputs read lands in its own field, and in no other.
TEST_F(MainWindowTest, OutputOptionsTakeEachCheckBoxIntoItsField) {
  struct Case {
    int gadget;
    bool OutputOptions::*field;
  };
  const Case cases[] = {
      {DirSizeOnlyOption, &OutputOptions::sizesOnly},       {DirSizeOnlyNoInfoCheck, &OutputOptions::sizesOnlyNoInfo},
      {DurationFormatCheck, &OutputOptions::ownDurationFormat}, {NumberFormatCheck, &OutputOptions::ownNumberFormat},
      {HtmlHyperlinksCheck, &OutputOptions::htmlLinks},     {HtmlForWebCheck, &OutputOptions::htmlForWeb},
      {HtmlThumbnailsCheck, &OutputOptions::htmlThumbnails}, {HtmlStyleCheck, &OutputOptions::htmlOwnTemplate},
      {ExcelThumbnailsCheck, &OutputOptions::sheetThumbnails}, {ExcelHyperlinksCheck, &OutputOptions::sheetLinks},
      {ExcelFixedHeaderCheck, &OutputOptions::sheetFixedHeader}, {ExcelLandscapeCheck, &OutputOptions::sheetLandscape},
      {WordLandscapeCheck, &OutputOptions::documentLandscape}, {AlignWithBlankCheck, &OutputOptions::alignWithBlanks},
      {DefaultPrinterCheck, &OutputOptions::defaultPrinter},  {FoldersCheck, &OutputOptions::folders},
      {FilesCheck, &OutputOptions::files},
  };
  for (const Case& c : cases) SetGadgetState(c.gadget, 0);
  for (const Case& on : cases) {
    SCOPED_TRACE(on.gadget);
    SetGadgetState(on.gadget, 1);
    const OutputOptions o = ReadOutputOptions();
    for (const Case& c : cases) EXPECT_EQ(o.*(c.field), c.gadget == on.gadget) << "field of gadget " << c.gadget;
    SetGadgetState(on.gadget, 0);
  }
}

// The choices: the page formats only when their own format is on, the others as the page holds
// them; the rows the listing shows; the window's title and part.
TEST_F(MainWindowTest, OutputOptionsTakeTheChoicesTheRowsAndTheWindow) {
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<int(const OutputOptions&)> read;
    int expected;
  };
  const Case cases[] = {
      {"date format off", [] {
         SetGadgetState(DateFormatCheck, 0);
         SetGadgetState(DateFormatCombo, 2);
       },
       [](const OutputOptions& o) { return o.pageDateFormat; }, 0},
      {"date format on", [] {
         SetGadgetState(DateFormatCheck, 1);
         SetGadgetState(DateFormatCombo, 2);
       },
       [](const OutputOptions& o) { return o.pageDateFormat; }, 2},
      {"time format off", [] {
         SetGadgetState(TimeFormatCheck, 0);
         SetGadgetState(TimeFormatCombo, 1);
       },
       [](const OutputOptions& o) { return o.pageTimeFormat; }, 0},
      {"time format on", [] {
         SetGadgetState(TimeFormatCheck, 1);
         SetGadgetState(TimeFormatCombo, 1);
       },
       [](const OutputOptions& o) { return o.pageTimeFormat; }, 1},
      {"duration format", [] {
         SetGadgetState(DurationFormatCheck, 0);
         SetGadgetState(DurationFormatCombo, 1);
       },
       [](const OutputOptions& o) { return o.durationFormat; }, 1},
      {"number format", [] { SetGadgetState(NumberFormatCombo, 2); },
       [](const OutputOptions& o) { return o.numberFormat; }, 2},
      {"size format", [] { SetGadgetState(DirSizeFormatCombo, 1); },
       [](const OutputOptions& o) { return o.sizeFormat; }, 1},
      {"listed rows",
       [] {
         ClearGadgetItems(ListingGadget);
         for (int i = 0; i < 3; ++i) AddGadgetItem(ListingGadget, -1, QStringLiteral("row"));
       },
       [](const OutputOptions& o) { return o.listedRows; }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    EXPECT_EQ(c.read(ReadOutputOptions()), c.expected);
  }
  const OutputOptions o = ReadOutputOptions();
  EXPECT_EQ(o.programTitle, GetWindowTitle(MainWindow));
  ASSERT_NE(o.window, nullptr);
  EXPECT_EQ(o.window->DialogOwner(), WindowWidget(MainWindow));
}

}  // namespace
