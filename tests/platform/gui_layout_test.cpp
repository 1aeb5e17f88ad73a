// The program's own layout: gadgets anchored to window edges and the listing's separate scroll bar.
#include <gtest/gtest.h>

#include <QScrollBar>

#include "gui_test_support.h"
#include "platform/gui/auto_resize.h"
#include "platform/gui/gadget_helpers.h"

using namespace guitest;

namespace {

struct AutoResizeCase {
  int flags;
  QRect after;  // gadget at (100, 50), 200 × 100 in a 600 × 400 window grown to 700 × 450
};

TEST(GuiAutoResize, AnchoredEdgesKeepTheirDistances) {
  const AutoResizeCase cases[] = {
      {15, QRect(100, 50, 300, 150)},  // all four edges: grows with the window
      {9, QRect(100, 100, 200, 100)},  // left and bottom: keeps x and the bottom distance
      {7, QRect(100, 50, 300, 100)},   // left, top, right: stretches the width only
      {4, QRect(200, 100, 200, 100)},  // right alone: moves with the right and bottom edges
      {0x10 | 2, QRect(250, 50, 200, 100)},  // centred horizontally
  };
  for (const auto& c : cases) {
    TestWindow win(30, 600, 400);
    TextGadget(1, 100, 50, 200, 100, "g");
    RegisterAutoResizeGadget(30, 1, c.flags);
    ResizeWindow(30, IgnoreValue, IgnoreValue, 700, 450);
    ASSERT_EQ(WindowWidth(30), 700);
    EXPECT_EQ(QRect(GadgetX(1), GadgetY(1), GadgetWidth(1), GadgetHeight(1)), c.after) << "flags " << c.flags;
    UnregisterAutoResizeWindow(30);
  }
  EXPECT_TRUE(AutoResizeMap.isEmpty());
}

TEST(GuiAutoResize, UnknownGadgetsAndUnregisteredWindowsAreLeftAlone) {
  TestWindow win(31, 600, 400);
  TextGadget(1, 10, 10, 100, 100, "g");
  RegisterAutoResizeGadget(31, 999, 15);
  RegisterAutoResizeGadget(999, 1, 15);
  EXPECT_TRUE(AutoResizeMap.isEmpty());

  RegisterAutoResizeGadget(31, 1, 15);
  UnregisterAutoResizeWindow(31);
  ResizeWindow(31, IgnoreValue, IgnoreValue, 700, 500);
  EXPECT_EQ(GadgetWidth(1), 100);
  // Registered again: fresh distances from the current size.
  RegisterAutoResizeGadget(31, 1, 15);
  ResizeWindow(31, IgnoreValue, IgnoreValue, 710, 500);
  EXPECT_EQ(GadgetWidth(1), 110);
  UnregisterAutoResizeWindow(31);
}

TEST(GuiAutoResize, StretchColumnTakesUpTheWidthChange) {
  TestWindow win(32, 600, 400);
  ListIconGadget(1, 10, 10, 400, 200, "Name", 100);
  AddGadgetColumn(1, 1, "Value", 150);
  RegisterAutoResizeGadget(32, 1, 7);
  SetAutoResizeStretchColumn(1, 1);
  ResizeWindow(32, IgnoreValue, IgnoreValue, 650, 400);
  EXPECT_EQ(GadgetWidth(1), 450);
  EXPECT_EQ(GetGadgetColumnWidth(1, 1), 200);
  EXPECT_EQ(GetGadgetColumnWidth(1, 0), 100);
  UnregisterAutoResizeWindow(32);
}

TEST(GuiAutoResize, UserResizingRaisesOneSizeEvent) {
  TestWindow win(33, 600, 400);
  TextGadget(1, 10, 10, 100, 100, "g");
  RegisterAutoResizeGadget(33, 1, 15);
  ClearWindowEvents();
  WindowWidget(33)->resize(WindowWidget(33)->width() + 20, WindowWidget(33)->height());  // as the user drags
  QApplication::processEvents();
  EXPECT_EQ(GadgetWidth(1), 120) << "gadgets follow at once";
  int sizes = 0;
  for (const Seen& s : Drain()) sizes += s.kind == EventKindSizeWindow && s.window == 33;
  EXPECT_EQ(sizes, 1);
  UnregisterAutoResizeWindow(33);
}

TEST(GuiScrollBar, RangeAndPageMeanWhatTheListingExpects) {
  TestWindow win(34);
  ContainerGadget(19, 0, 0, 300, 300);
  CloseGadgetList();
  // 100 rows, 30 visible: range 0 to 99, page 30, the top row goes from 0 to 70.
  QScrollBar* bar = CreateVerticalScrollBar(19, 18, 280, 0, 17, 280, 0, 70, 30);
  ASSERT_NE(bar, nullptr);
  ScrollInfo info;
  info.mask = ScrollRange | ScrollPage | ScrollPosition;
  GetScrollInfo(bar, info);
  EXPECT_EQ(info.minimum, 0);
  EXPECT_EQ(info.maximum, 99);
  EXPECT_EQ(info.page, 30);
  EXPECT_EQ(bar->maximum(), 70);
  EXPECT_TRUE(bar->isEnabled());
  info.mask = ScrollPosition;
  info.position = 500;
  SetScrollInfo(bar, info, true);
  GetScrollInfo(bar, info);
  EXPECT_EQ(info.position, 70) << "the bar bounds its position";
  FreeScrollBar(bar);

  // An empty listing: nothing to scroll, shown disabled, not hidden.
  bar = CreateVerticalScrollBar(19, 18, 280, 0, 17, 280, 0, 0 - 30, 30);
  EXPECT_FALSE(bar->isEnabled());
  EXPECT_FALSE(bar->isHidden());
  FreeScrollBar(bar);
}

TEST(GuiScrollBar, RequestsGoToTheProgramsRules) {
  TestWindow win(35);
  ContainerGadget(19, 0, 0, 300, 300);
  CloseGadgetList();
  QScrollBar* bar = CreateVerticalScrollBar(19, 18, 280, 0, 17, 280, 0, 70, 30);
  std::vector<std::pair<int, int>> seen;  // request, position the bar showed then
  int nextPosition = 0;
  SetScrollBarCallback(bar, [&](int request) {
    ScrollInfo info;
    info.mask = ScrollPosition | ScrollTrackPosition;
    GetScrollInfo(bar, info);
    seen.push_back({request, request == ScrollThumbTrack ? info.trackPosition : info.position});
    info.mask = ScrollPosition;
    info.position = nextPosition;
    SetScrollInfo(bar, info, true);
  });
  nextPosition = 7;
  RequestScroll(bar, ScrollLineDown);
  EXPECT_EQ(bar->value(), 7) << "the program's position, not Qt's step";
  nextPosition = 40;
  RequestScroll(bar, ScrollPageDown);
  nextPosition = 12;
  RequestScroll(bar, ScrollThumbTrack, 12);
  EXPECT_EQ(bar->value(), 12);
  const std::vector<std::pair<int, int>> expected = {{ScrollLineDown, 0}, {ScrollPageDown, 7}, {ScrollThumbTrack, 12}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(PendingWindowEvents(), 0);
  FreeScrollBar(bar);
}

}  // namespace

// A place is the frame's: a window placed before it is shown, or while it is, has its frame's
// corner there, so a place kept at the end comes back unchanged, start after start.
TEST(GuiWindows, PlacesAreTheFramesAndDoNotCreep) {
  QPoint kept(120, 90);
  for (int start = 0; start < 3; ++start) {
    const int w = OpenWindow(AnyNumber, kept.x(), kept.y(), 300, 200, QStringLiteral("placed"), WindowInvisible);
    ResizeWindow(w, kept.x(), kept.y(), IgnoreValue, IgnoreValue);
    HideWindow(w, false);
    QApplication::processEvents();
    ASSERT_NE(WindowWidget(w)->frameGeometry(), WindowWidget(w)->geometry()) << "the platform draws no frame";
    EXPECT_EQ(QPoint(WindowX(w), WindowY(w)), kept) << "start " << start;
    kept = QPoint(WindowX(w), WindowY(w));
    CloseWindow(w);
  }
  // Moved while shown.
  const int w = OpenWindow(AnyNumber, 10, 10, 300, 200, QStringLiteral("moved"));
  QApplication::processEvents();
  ResizeWindow(w, 200, 150, 320, IgnoreValue);
  QApplication::processEvents();
  EXPECT_EQ(QPoint(WindowX(w), WindowY(w)), QPoint(200, 150));
  EXPECT_EQ(WindowWidth(w), 320);
  CloseWindow(w);
  ClearWindowEvents();
}
