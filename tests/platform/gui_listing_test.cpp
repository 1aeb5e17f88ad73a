// The big owner-drawn list: a million rows, fixed row height, painted by the program.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QPainter>
#include <QScrollBar>

#include "gui_test_support.h"

using namespace guitest;

namespace {

// Fills an owner-drawn, multi-select list with a million rows while redrawing is off, then checks
// the count, the text and data of the last row, the clamping of the top index, which rows painting
// reaches, and setting the state and clearing at that size.
TEST(GuiListing, HoldsAMillionRowsAndScrollsToTheEnd) {
  TestWindow win(40, 800, 600);
  ListBoxGadget(18, 0, 0, 700, 500, ListOwnerDraw | ListMultiSelect);
  SetGadgetAttribute(18, AttrItemHeight, 16);
  std::vector<int> drawn;
  // Every painted row must belong to gadget 18 and have the fixed height of 16; drawn keeps the
  // row numbers for the checks after the repaint.
  SetListDrawCallback(18, [&](int gadget, int row, QPainter& p, const QRect& rect, int) {
    EXPECT_EQ(gadget, 18);
    EXPECT_EQ(rect.height(), 16);
    drawn.push_back(row);
    p.fillRect(rect, Qt::white);
  });
  constexpr int rows = 1000000;
  ReserveGadgetItems(18, rows);
  SetGadgetRedraw(18, false);
  for (int i = 0; i < rows; ++i) {
    AddGadgetItem(18, -1, QStringLiteral("row\t%1").arg(i));
    // Rows whose number divides by 3 get 'Z' and the others 0; 999999 is 3 × 333333, so the last
    // row carries 'Z'.
    SetGadgetItemData(18, i, i % 3 ? 0 : 'Z');
  }
  SetGadgetRedraw(18, true);
  EXPECT_EQ(CountGadgetItems(18), rows);
  EXPECT_EQ(GetGadgetItemText(18, rows - 1), "row\t999999");
  EXPECT_EQ(GetGadgetItemData(18, 999999), 'Z');

  // Whole rows that fit the viewport, e.g. a 480-pixel viewport holds 480 / 16 = 30 rows.
  const int visible = GetGadgetAttribute(18, AttrVisibleRows);
  EXPECT_EQ(visible, GadgetWidget(18)->findChild<QWidget*>("qt_scrollarea_viewport")->height() / 16);
  // Asking for the last row as top is clamped so the last page is full, e.g. with 30 visible rows
  // the top becomes 1000000 − 30 = 999970.
  SetGadgetAttribute(18, AttrTopIndex, rows - 1);
  EXPECT_EQ(GetGadgetAttribute(18, AttrTopIndex), rows - visible) << "the last page shows the last row";
  SetGadgetAttribute(18, AttrTopIndex, rows + 5);
  EXPECT_EQ(GetGadgetAttribute(18, AttrTopIndex), rows - visible) << "a row that does not exist changes nothing";

  drawn.clear();
  GadgetWidget(18)->repaint();
  // Item views paint their rows in the viewport, so repainting the view alone may not reach the
  // draw callback.
  auto* viewport = static_cast<QAbstractItemView*>(GadgetWidget(18))->viewport();
  viewport->repaint();
  ASSERT_FALSE(drawn.empty());
  // One row above the last page is allowed, since a partly shown row at the top may be painted as
  // well.
  EXPECT_GE(*std::min_element(drawn.begin(), drawn.end()), rows - visible - 1) << "only visible rows are painted";
  EXPECT_EQ(*std::max_element(drawn.begin(), drawn.end()), rows - 1);

  SetGadgetState(18, 500000);
  EXPECT_EQ(GetGadgetState(18), 500000);
  ClearGadgetItems(18);
  EXPECT_EQ(CountGadgetItems(18), 0);
  EXPECT_TRUE(Drain().empty());
}

TEST(GuiListing, HorizontalExtentScrollsTheRowsSideways) {
  TestWindow win(41, 400, 300);
  ListBoxGadget(18, 0, 0, 300, 200);
  // Starting at 1 keeps a callback that never ran from passing the check for −120.
  int drawnLeft = 1;
  SetListDrawCallback(18, [&](int, int, QPainter&, const QRect& rect, int) { drawnLeft = rect.left(); });
  for (int i = 0; i < 50; ++i) AddGadgetItem(18, -1, "x");
  // An extent of 2000 pixels, wider than the 300-pixel list, gives the horizontal scroll bar a
  // range in which 120 can be set and read back.
  SetGadgetAttribute(18, AttrHorizontalExtent, 2000);
  SetGadgetAttribute(18, AttrHScroll, 120);
  EXPECT_EQ(GetGadgetAttribute(18, AttrHScroll), 120);
  static_cast<QAbstractItemView*>(GadgetWidget(18))->viewport()->repaint();
  EXPECT_EQ(drawnLeft, -120) << "rows are drawn from their scrolled left end";
  // The row height follows the font until it is set.
  EXPECT_EQ(GetGadgetAttribute(18, AttrItemHeight), QFontMetrics(GadgetWidget(18)->font()).height());
  // Once set, the height applies to each row: the tops of rows 0 and 1 lie 20 pixels apart.
  SetGadgetAttribute(18, AttrItemHeight, 20);
  EXPECT_EQ(static_cast<QAbstractItemView*>(GadgetWidget(18))->visualRect(
                static_cast<QAbstractItemView*>(GadgetWidget(18))->model()->index(1, 0)).top() -
                static_cast<QAbstractItemView*>(GadgetWidget(18))->visualRect(
                    static_cast<QAbstractItemView*>(GadgetWidget(18))->model()->index(0, 0)).top(),
            20);
}

}  // namespace
