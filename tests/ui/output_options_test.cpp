// The output options record read from the real window's option pages.
#include <gtest/gtest.h>

#include "platform/gui/gadgets.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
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
      {HtmlHyperlinksCheck, &OutputOptions::htmlLinks},     {HtmlForWebCheck, &OutputOptions::htmlForWeb},
      {HtmlThumbnailsCheck, &OutputOptions::htmlThumbnails}, {HtmlStyleCheck, &OutputOptions::htmlOwnTemplate},
      {ExcelThumbnailsCheck, &OutputOptions::sheetThumbnails}, {ExcelHyperlinksCheck, &OutputOptions::sheetLinks},
      {ExcelFixedHeaderCheck, &OutputOptions::sheetFixedHeader}, {ExcelLandscapeCheck, &OutputOptions::sheetLandscape},
      {WordLandscapeCheck, &OutputOptions::documentLandscape}, {AlignWithBlankCheck, &OutputOptions::alignWithBlanks},
      {DefaultPrinterCheck, &OutputOptions::defaultPrinter},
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

// The record takes the listing on show (none before the first listing), the window's title and
// its part.
TEST_F(MainWindowTest, OutputOptionsTakeTheListingOnShowAndTheWindow) {
  const OutputOptions o = ReadOutputOptions();
  EXPECT_EQ(o.listing, ListingOnShow());
  EXPECT_TRUE(o.target.isEmpty());
  EXPECT_EQ(OutputTo(QStringLiteral("/tmp/x.csv")).target, "/tmp/x.csv");
  EXPECT_EQ(o.programTitle, GetWindowTitle(MainWindow));
  ASSERT_NE(o.window, nullptr);
  EXPECT_EQ(o.window->DialogOwner(), WindowWidget(MainWindow));
}

}  // namespace
