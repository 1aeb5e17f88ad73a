// The event queue: what user input raises, what the program reads, and the long-loop poll.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <string>

#include "gui_test_support.h"
#include "platform/gui/gadget_helpers.h"
#include "platform/gui/menus.h"

using namespace guitest;

namespace {

// The expected list holds five events for gadget 3. The single click gives one left click. The
// right click gives the last. So the double click stands for the three in between: a left click,
// the double click and another left click. Every event carries window 20.
TEST(GuiEvents, ClicksArriveAsGadgetEventsOfTheirKind) {
  TestWindow win(20);
  ButtonGadget(1, 0, 0, 80, 24, "Go");
  CheckBoxGadget(2, 0, 30, 80, 20, "check");
  ListViewGadget(3, 100, 0, 200, 150);
  ImageGadget(4, 0, 60, 16, 16, -1);
  HyperLinkGadget(5, 0, 80, 80, 15, "link", QColor(64, 64, 64));
  ButtonGadget(6, 0, 100, 80, 24, "right");
  for (int i = 0; i < 10; ++i) AddGadgetItem(3, -1, QString::number(i));
  // Gadget 6 is a button, yet the test expects a right-click event from it, and that event lands
  // ahead of its ordinary left click.
  SubclassGadgetRightClick(6);
  RedrawGadget(3);
  // Pending events are processed and then cleared, so anything raised while building and filling
  // the gadgets stays out of GadgetEvents and only the clicks below are compared.
  QApplication::processEvents();
  ClearWindowEvents();

  // Item views take mouse input on their viewport, not on the view widget itself, so the list's
  // clicks are sent there.
  auto* viewport = static_cast<QAbstractItemView*>(GadgetWidget(3))->viewport();
  Click(GadgetWidget(1));
  Click(GadgetWidget(2), QPoint(6, 10));
  Click(viewport, QPoint(5, 5));
  DoubleClick(viewport, QPoint(5, 5));
  Click(viewport, QPoint(5, 5), Qt::RightButton);
  Click(GadgetWidget(4));
  Click(GadgetWidget(5));
  Click(GadgetWidget(6), QPoint(-1, -1), Qt::RightButton);
  Click(GadgetWidget(6));

  const std::vector<Seen> expected = {
      {EventKindGadget, 20, 1, EventTypeLeftClick, 0},       {EventKindGadget, 20, 2, EventTypeLeftClick, 0},
      {EventKindGadget, 20, 3, EventTypeLeftClick, 0},       {EventKindGadget, 20, 3, EventTypeLeftClick, 0},
      {EventKindGadget, 20, 3, EventTypeLeftDoubleClick, 0}, {EventKindGadget, 20, 3, EventTypeLeftClick, 0},
      {EventKindGadget, 20, 3, EventTypeRightClick, 0},      {EventKindGadget, 20, 4, EventTypeLeftClick, 0},
      {EventKindGadget, 20, 5, EventTypeLeftClick, 0},       {EventKindGadget, 20, 6, EventTypeRightClick, 0},
      {EventKindGadget, 20, 6, EventTypeLeftClick, 0},
  };
  EXPECT_EQ(GadgetEvents(), expected);
  // One click on the check box turns its state from 0 to 1.
  EXPECT_EQ(GetGadgetState(2), 1);
  // The point (5, 5) lies inside the list's top row, so the selection is row 0.
  EXPECT_EQ(GetGadgetState(3), 0) << "the click chose the first row";
}

TEST(GuiEvents, KeyboardMovesInAListAreChangeEvents) {
  TestWindow win(21);
  ListViewGadget(3, 0, 0, 200, 150);
  for (int i = 0; i < 10; ++i) AddGadgetItem(3, -1, QString::number(i));
  SetGadgetState(3, 0);
  SetActiveGadget(3);
  QApplication::processEvents();
  ClearWindowEvents();
  // With row 0 selected, Down moves the selection to row 1 and raises exactly one Change event,
  // not a click.
  Key(GadgetWidget(3), Qt::Key_Down);
  const auto events = GadgetEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EventTypeChange);
  EXPECT_EQ(GetGadgetState(3), 1);
}

TEST(GuiEvents, WaitBlocksUntilAnEventAndTimesOut) {
  TestWindow win(22);
  // With a limit and nothing queued, the wait gives back 0 rather than blocking.
  EXPECT_EQ(WaitWindowEvent(20), 0);
  // The timer fires only if the event loop runs, so the unlimited wait below must keep processing
  // Qt events while it blocks; otherwise it would never return.
  QTimer::singleShot(10, [] { PostGadgetEvent(22, 7, EventTypeRightClick); });
  EXPECT_EQ(WaitWindowEvent(), EventKindGadget);
  EXPECT_EQ(EventWindow(), 22);
  EXPECT_EQ(EventGadget(), 7);
  EXPECT_EQ(EventType(), EventTypeRightClick);
  // The wait consumed the only queued event, so a further read finds none.
  EXPECT_EQ(WindowEvent(), 0);
}

TEST(GuiEvents, CloseRequestsLeaveTheWindowOpen) {
  TestWindow win(23);
  // A close request becomes a CloseWindow event, and the window stays open and shown, leaving the
  // program to decide whether it closes.
  WindowWidget(23)->close();
  EXPECT_EQ(WindowEvent(), EventKindCloseWindow);
  EXPECT_EQ(EventWindow(), 23);
  EXPECT_TRUE(IsWindow(23));
  EXPECT_FALSE(IsWindowHidden(23));
}

TEST(GuiEvents, LongLoopPollKeepsOnlyEscape) {
  TestWindow win(24);
  CheckBoxGadget(1, 0, 0, 80, 20, "check");
  ButtonGadget(2, 0, 30, 80, 24, "Go");
  PostGadgetEvent(24, 2, EventTypeLeftClick);
  PostMenuEvent(24, 3);
  // With only a gadget click and a menu command queued, the poll reports no Escape and discards
  // both.
  EXPECT_FALSE(PollEscapeOnly());
  EXPECT_EQ(PendingWindowEvents(), 0) << "queued commands are dropped";

  // Input that arrives while the loop runs never reaches the gadgets.
  auto* box = GadgetWidget(1);
  const QPoint c(6, 10);
  // The press and release are posted rather than sent, so they sit in Qt's queue until the poll
  // processes them.
  QApplication::postEvent(box, new QMouseEvent(QEvent::MouseButtonPress, QPointF(c), QPointF(box->mapToGlobal(c)),
                                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QApplication::postEvent(box, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(c), QPointF(box->mapToGlobal(c)),
                                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  Key(GadgetWidget(2), Qt::Key_Escape, QString(), true);
  // The poll processes the queued click without letting it reach the check box, whose state stays
  // 0, and it reports the Escape.
  EXPECT_TRUE(PollEscapeOnly());
  EXPECT_EQ(GetGadgetState(1), 0);
  EXPECT_EQ(PendingWindowEvents(), 0);
  // The first poll consumed the Escape, so a second poll finds none.
  EXPECT_FALSE(PollEscapeOnly()) << "an Escape counts once";
  // Outside the loop the same click works.
  Click(box, c);
  // The same point now toggles the box, which shows that only the poll kept the earlier click from
  // taking effect.
  EXPECT_EQ(GetGadgetState(1), 1);
}

TEST(GuiEvents, MenusRaiseMenuEventsAndKeepCheckMarks) {
  TestWindow win(25);
  const int before = WindowHeight(25);
  ASSERT_EQ(CreateMenu(0, 25), 0);
  MenuTitle("File");
  MenuItem(2, "Save");
  MenuBar();
  OpenSubMenu("Recent");
  MenuItem(42, "");
  CloseSubMenu();
  MenuItem(1, "Quit");
  MenuTitle("Extras");
  MenuItem(10, "Larger");
  EXPECT_LT(WindowHeight(25), before) << "the menu bar takes room from the inner area";
  // The inner height shrinks by exactly the menu bar's height: the old height equals the new
  // height plus MenuHeight.
  EXPECT_EQ(WindowHeight(25) + MenuHeight(25), before);

  SetMenuItemState(0, 10, 1);
  EXPECT_EQ(GetMenuItemState(0, 10), 1);
  // Item 42 was created with empty text, and its text can be set and read back afterwards.
  SetMenuItemText(0, 42, "/tmp/a.tbu");
  EXPECT_EQ(GetMenuItemText(0, 42), "/tmp/a.tbu");
  EXPECT_EQ(PendingWindowEvents(), 0);
  // TriggerMenuItem reports whether the item fired. A fired item queues one Menu event carrying
  // the item and its window.
  ASSERT_TRUE(TriggerMenuItem(42));
  EXPECT_EQ(WindowEvent(), EventKindMenu);
  EXPECT_EQ(EventMenu(), 42);
  EXPECT_EQ(EventWindow(), 25);
  DisableMenuItem(0, 2, true);
  // A disabled item does not fire.
  EXPECT_FALSE(TriggerMenuItem(2));

  CreatePopupMenu(34);
  MenuItem(37, "Copy cell");
  MenuItem(36, "Copy row");
  UseGadgetList(25);
  DisplayPopupMenu(34, 25);
  // The popup is hidden before its item is triggered, and the item still raises a Menu event for
  // window 25.
  MenuObject(34)->hide();
  ASSERT_TRUE(TriggerMenuItem(36));
  EXPECT_EQ(WindowEvent(), EventKindMenu);
  EXPECT_EQ(EventMenu(), 36);
  FreeMenu(34);
  FreeMenu(0);
  // Once both menus are freed, their items no longer exist.
  EXPECT_FALSE(IsMenuItem(36));
}

TEST(GuiEvents, KeyboardShortcutsRaiseMenuEvents) {
  TestWindow win(26);
  StringGadget(1, 0, 0, 100, 20, "");
  AddKeyboardShortcut(26, Qt::Key_Return, 1001);
  QWidget* frame = WindowWidget(26);
  // The frame is made the active window, since a window's shortcuts act only while it is active.
  frame->activateWindow();
  QApplication::setActiveWindow(frame);
  SetActiveGadget(1);
  QApplication::processEvents();
  ClearWindowEvents();
  Key(GadgetWidget(1), Qt::Key_Return, "\r");
  bool seen = false;
  // Drain returns every queued event and others may come with the key, so the test only checks
  // that a Menu event for 1001 in window 26 is among them.
  for (const Seen& s : Drain()) seen |= s.kind == EventKindMenu && s.menu == 1001 && s.window == 26;
  EXPECT_TRUE(seen);
}

TEST(GuiEvents, FilesDroppedOnAWindowOrAGadget) {
  TestWindow win(27);
  ListBoxGadget(18, 10, 10, 200, 100);
  ButtonGadget(2, 250, 10, 50, 20, "x");
  EnableWindowDrop(27, true);
  EnableGadgetDrop(18, true);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/first"), QUrl::fromLocalFile("/tmp/second")});
  auto drop = [&](QWidget* target) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
  };
  // Drops on the list go to its viewport and are reported as a drop on gadget 18, not on the
  // window.
  drop(static_cast<QAbstractItemView*>(GadgetWidget(18))->viewport());
  ASSERT_EQ(WindowEvent(), EventKindGadgetDrop);
  EXPECT_EQ(EventGadget(), 18);
  EXPECT_EQ(EventDropFileList(), QStringList({"/tmp/first", "/tmp/second"}));
  // EventDropFiles joins the dropped paths with newlines, in the order they were dropped.
  EXPECT_EQ(EventDropFiles(), "/tmp/first\n/tmp/second");
  drop(WindowWidget(27));
  ASSERT_EQ(WindowEvent(), EventKindWindowDrop);
  EXPECT_EQ(EventWindow(), 27);
  EXPECT_EQ(EventDropFileList().value(0), "/tmp/first");
  // A drop without files is refused.
  QMimeData text;
  text.setText("not a file");
  QDropEvent textDrop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(WindowWidget(27), &textDrop);
  // The text-only drop queues nothing.
  EXPECT_EQ(WindowEvent(), 0);
}

// The wheel over a combo box, a spin box or a date field changes its value only while the field
// has the keyboard focus; otherwise it scrolls the page the field lies on, as over a label, so a
// page scrolled with the wheel never changes a value that comes under the pointer, and no field
// takes the focus from the wheel either. A list keeps its wheel.
TEST(GuiEvents, TheWheelChangesAFieldOnlyWithTheFocusAndScrollsThePageOtherwise) {
  TestWindow win(28, 400, 300);
  PanelGadget(50, 0, 0, 300, 160);
  AddGadgetItem(50, -1, "Page");
  StringGadget(5, 10, 10, 100, 20, "");  // holds the focus when a field must not
  ComboBoxGadget(1, 10, 200, 150, 24);
  for (const char* item : {"Keep", "Replace", "Ask"}) AddGadgetItem(1, -1, item);
  SpinGadget(2, 10, 240, 80, 24, 0, 100);
  DateGadget(3, 10, 280, 110, 24);
  ListViewGadget(4, 10, 320, 150, 60);
  for (int i = 0; i < 40; ++i) AddGadgetItem(4, -1, QString::number(i));
  StringGadget(6, 10, 700, 100, 20, "");  // the page is much taller than its view
  CloseGadgetList();
  ResizeGadget(50, 0, 0, 300, 150);  // the page fits its surface to the gadgets when it changes size
  auto* tabs = static_cast<QTabWidget*>(GadgetWidget(50));
  QScrollBar* page = static_cast<QScrollArea*>(tabs->widget(0))->verticalScrollBar();
  QScrollBar* listBar = static_cast<QAbstractItemView*>(GadgetWidget(4))->verticalScrollBar();
  QApplication::setActiveWindow(WindowWidget(28));
  QApplication::processEvents();
  // The page's maximum above 100 leaves room to scroll on from the start value of 60, so a wheel
  // notch can visibly move the page.
  ASSERT_GT(page->maximum(), 100);

  auto value = [&](int gadget) {
    if (gadget == 3) return GetGadgetDateTime(3).toString(Qt::ISODate);
    if (gadget == 4) return QString::number(listBar->value());
    return QString::number(GetGadgetState(gadget));
  };
  const struct {
    const char* kind;
    int gadget;
    bool focused, valueMoves, pageMoves;
  } cases[] = {
      {"combo box", 1, false, false, true}, {"combo box", 1, true, true, false},
      {"spin box", 2, false, false, true},  {"spin box", 2, true, true, false},
      {"date field", 3, false, false, true}, {"date field", 3, true, true, false},
      {"list", 4, false, true, false},      {"list", 4, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.focused ? ", focused" : ", not focused"));
    // Each case first puts every value back to a known start, so comparing with before shows only
    // what the one wheel notch changed.
    SetGadgetState(1, 0);
    SetGadgetState(2, 50);
    ASSERT_TRUE(SetGadgetDateTime(3, QDateTime(QDate(2024, 5, 13), QTime(0, 0))));
    listBar->setValue(0);
    SetActiveGadget(c.focused ? c.gadget : 5);
    QApplication::processEvents();
    // The page position is set after the focus change and its processing, so 60 is the baseline
    // whatever scrolling those may cause.
    page->setValue(60);
    QWidget* field = GadgetWidget(c.gadget);
    if (c.gadget != 4) {
      // Qt::WheelFocus covers the bits of StrongFocus plus the wheel bit, so a policy lacking any
      // of them cannot gain the focus from the wheel. The list is exempt because it keeps its
      // wheel.
      EXPECT_NE(field->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << "the wheel would give it the focus";
    }
    const QString before = value(c.gadget);
    // One notch down, where the window system puts it: on the field under the pointer.
    QWidget* under = c.gadget == 4 ? static_cast<QAbstractItemView*>(field)->viewport() : field;
    const QPoint at = under->rect().center();
    // An angle delta of -120 on y is one notch of the wheel turned down.
    QWheelEvent wheel(at, under->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(under, &wheel);
    QApplication::processEvents();
    // Whether the value moved and whether the page moved are checked separately, so each case
    // fixes which of the two the notch reached.
    EXPECT_EQ(value(c.gadget) != before, c.valueMoves) << value(c.gadget).toStdString();
    EXPECT_EQ(page->value() != 60, c.pageMoves) << page->value();
  }
}

}  // namespace
