// The program's own layout: gadgets anchored to window edges and the listing's separate scroll bar.
#include <gtest/gtest.h>

#include <QScrollArea>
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

// An owned window larger than the screen scrolls its gadgets. The focus the keyboard or the
// program gives brings a control into view; the focus a click gives leaves the view as it is, so
// that the click acts where it was pressed; a control larger than the view is not scrolled to.
TEST(GuiWindows, AWindowLargerThanTheScreenScrollsToTheFocusOfTheKeysNotOfTheMouse) {
  TestWindow owner(AnyNumber);
  const int w = OpenWindow(AnyNumber, 0, 0, 2400, 1600, QStringLiteral("large"), 0, owner.number);
  const int list = ListIconGadget(AnyNumber, 10, 10, 2300, 1300, QStringLiteral("Entry"), 200, ListIconCheckBoxes);
  for (int i = 0; i < 3; ++i) SetGadgetItemState(list, AddGadgetItem(list, -1, QStringLiteral("entry")), ItemChecked);
  const int field = StringGadget(AnyNumber, 10, 1400, 200, 25, QString());
  const int button = ButtonGadget(AnyNumber, 2200, 1400, 150, 30, QStringLiteral("Far"));
  SetActiveWindow(w);
  QApplication::processEvents();
  auto* canvas = WindowWidget(w)->findChild<QScrollArea*>();
  ASSERT_TRUE(canvas);
  QScrollBar *across = canvas->horizontalScrollBar(), *down = canvas->verticalScrollBar();
  const auto inView = [&](int gadget) {
    QWidget* g = GadgetWidget(gadget);
    return canvas->viewport()->rect().contains(QRect(g->mapTo(canvas->viewport(), QPoint(0, 0)), g->size()));
  };
  const auto scrolled = [&] { return QPoint(across->value(), down->value()); };

  SetActiveGadget(button);
  EXPECT_TRUE(inView(button)) << "focus from the program";
  SetActiveGadget(field);
  EXPECT_TRUE(inView(field));
  across->setValue(0), down->setValue(0);
  ClearWindowEvents();

  auto* tree = qobject_cast<QTreeWidget*>(GadgetWidget(list));
  ScreenClick(tree->viewport(), CheckBoxCentre(tree, 1));
  EXPECT_EQ(QApplication::focusWidget(), tree);
  EXPECT_EQ(scrolled(), QPoint(0, 0)) << "a click moved the view";
  EXPECT_EQ(GetGadgetItemState(list, 1) & ItemChecked, 0) << "the click on the box did not untick it";
  EXPECT_EQ(GetGadgetItemState(list, 0) & ItemChecked, ItemChecked);

  // A button partly in view, clicked: it acts where it was pressed, and the view stays, also when
  // the window is activated again after another one.
  QWidget* far = GadgetWidget(button);
  across->setValue(2200 + 75 - canvas->viewport()->width()), down->setValue(1400 + 15 - canvas->viewport()->height());
  const QPoint partly = scrolled();
  ClearWindowEvents();
  ScreenClick(far, QPoint(20, 5));
  EXPECT_EQ(QApplication::focusWidget(), far);
  EXPECT_EQ(scrolled(), partly) << "a click moved the view";
  EXPECT_EQ(GadgetEvents(), std::vector<Seen>({{EventKindGadget, w, button, EventTypeLeftClick, 0}}));
  SetActiveWindow(owner.number);
  QApplication::processEvents();
  SetActiveWindow(w);
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), far);
  EXPECT_EQ(scrolled(), partly) << "the window's activation moved the view to a click's focus";

  SetActiveGadget(list);
  QTest::keyClick(tree, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), GadgetWidget(field));
  EXPECT_TRUE(inView(field)) << "focus by Tab";

  const QPoint before = scrolled();
  SetActiveGadget(list);
  EXPECT_EQ(scrolled(), before) << "scrolled to a list larger than the view";
  CloseWindow(w);
  ClearWindowEvents();
}
