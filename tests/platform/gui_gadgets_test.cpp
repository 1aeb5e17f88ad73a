// Gadgets of every kind: state, text, items and item data as the program sets and reads them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include "gui_test_support.h"
#include "platform/gui/images.h"
#include "test_support.h"

using namespace guitest;

namespace {

// Option and check boxes react where their mark and caption are.
void ClickMark(int gadget) { Click(GadgetWidget(gadget), QPoint(6, GadgetHeight(gadget) / 2)); }

// Every gadget is created first and the queue cleared, so that Drain later sees only what the
// setting calls raise; each value set is then read back through the matching getter.
TEST(GuiGadgets, EveryKindKeepsWhatTheProgramSetsWithoutRaisingEvents) {
  TestWindow win(10);
  ASSERT_EQ(win.number, 10);
  // Image 500 backs the image button, the combo items and the image gadget, whose state reads back
  // as 500; it is freed at the end of the test.
  ASSERT_TRUE(CreateImage(500, 16, 16, Qt::red));
  // Given a fixed number, the creating call returns that same number.
  EXPECT_EQ(TextGadget(1, 5, 5, 100, 18, "text", TextRight), 1);
  StringGadget(2, 5, 30, 100, 20, "abc");
  ButtonGadget(3, 5, 55, 80, 24, "Go");
  ButtonGadget(4, 90, 55, 30, 20, "OR", ButtonToggle);
  ButtonImageGadget(5, 125, 55, 40, 24, 500);
  CheckBoxGadget(6, 5, 80, 100, 20, "check");
  OptionGadget(7, 5, 100, 100, 20, "opt a");
  OptionGadget(8, 5, 120, 100, 20, "opt b");
  ComboBoxGadget(9, 5, 140, 100, 20, ComboImage);
  SpinGadget(11, 5, 165, 50, 20, 0, 99);
  ListViewGadget(12, 200, 5, 150, 100);
  ListIconGadget(13, 200, 110, 150, 100, "Col", 60, ListIconCheckBoxes);
  ProgressBarGadget(14, 360, 5, 100, 20, 0, 100);
  DateGadget(15, 360, 30, 100, 20);
  DateGadget(16, 360, 55, 100, 20, DateTimeTime);
  EditorGadget(17, 360, 80, 100, 60);
  HyperLinkGadget(19, 360, 150, 100, 15, "link", QColor(64, 64, 64));
  ImageGadget(20, 360, 170, 16, 16, 500);
  FrameGadget(21, 5, 190, 2, 100, QString());
  ClearWindowEvents();

  SetGadgetText(1, "changed");
  SetGadgetText(2, "typed");
  SetGadgetState(4, 1);
  SetGadgetText(4, "AND");
  SetGadgetState(6, 1);
  SetGadgetState(8, 1);
  // Position -1 appends, and the call returns the new item's index: 0, 1 and 2 in turn.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AddGadgetItem(9, -1, QString("item %1").arg(i), 500), i);
  SetGadgetItemData(9, 2, 4711);
  SetGadgetState(9, 2);
  SetGadgetState(11, 42);
  for (int i = 0; i < 5; ++i) AddGadgetItem(12, -1, QString("row %1").arg(i));
  // Item data is an integer, so the character 'Z' is kept as its code and compares equal on
  // reading.
  SetGadgetItemData(12, 3, 'Z');
  SetGadgetState(12, 3);
  AddGadgetColumn(13, 1, "Second", 50);
  // The newline splits the caption across columns, "a" in column 0; column 1 is then overwritten
  // with "B", which is what reads back.
  AddGadgetItem(13, -1, "a\nb");
  SetGadgetItemState(13, 0, ItemChecked);
  SetGadgetItemText(13, 0, "B", 1);
  SetGadgetState(14, 37);
  SetGadgetText(17, "line 1\nline 2");
  SetGadgetColour(19, FrontColour, QColor(128, 128, 128));
  GadgetToolTip(3, "tip");
  HideGadget(1, true);
  DisableGadget(3, true);
  // IgnoreValue keeps x and height as they were, 5 and 20, while y and width become 33 and 120.
  ResizeGadget(2, IgnoreValue, 33, 120, IgnoreValue);
  QApplication::processEvents();

  EXPECT_TRUE(Drain().empty()) << "states set by the program raise no event";
  EXPECT_EQ(GetGadgetText(1), "changed");
  EXPECT_EQ(GetGadgetText(2), "typed");
  EXPECT_EQ(GetGadgetState(4), 1);
  EXPECT_EQ(GetGadgetText(4), "AND");
  EXPECT_EQ(GetGadgetState(6), 1);
  // Options 7 and 8 were created one after the other, so turning 8 on leaves 7 off.
  EXPECT_EQ(GetGadgetState(7), 0);
  EXPECT_EQ(GetGadgetState(8), 1);
  EXPECT_EQ(CountGadgetItems(9), 3);
  EXPECT_EQ(GetGadgetState(9), 2);
  // A combo box's text is the caption of its chosen item.
  EXPECT_EQ(GetGadgetText(9), "item 2");
  EXPECT_EQ(GetGadgetItemData(9, 2), 4711);
  EXPECT_EQ(GetGadgetState(11), 42);
  EXPECT_EQ(CountGadgetItems(12), 5);
  EXPECT_EQ(GetGadgetState(12), 3);
  EXPECT_EQ(GetGadgetItemText(12, 3), "row 3");
  EXPECT_EQ(GetGadgetItemData(12, 3), 'Z');
  // Choosing row 3 through the gadget's state gives that row the ItemSelected state.
  EXPECT_EQ(GetGadgetItemState(12, 3), ItemSelected);
  EXPECT_EQ(CountGadgetColumns(13), 2);
  EXPECT_EQ(GetGadgetItemText(13, 0, 0), "a");
  EXPECT_EQ(GetGadgetItemText(13, 0, 1), "B");
  EXPECT_EQ(GetGadgetItemState(13, 0) & ItemChecked, ItemChecked);
  EXPECT_EQ(GetGadgetState(14), 37);
  EXPECT_EQ(CountGadgetItems(17), 2);
  EXPECT_EQ(GetGadgetItemText(17, 1), "line 2");
  EXPECT_EQ(GetGadgetColour(19, FrontColour), QColor(128, 128, 128));
  EXPECT_EQ(GetGadgetToolTip(3), "tip");
  EXPECT_TRUE(IsGadgetHidden(1));
  EXPECT_TRUE(IsGadgetDisabled(3));
  EXPECT_EQ(GadgetX(2), 5);
  EXPECT_EQ(GadgetY(2), 33);
  EXPECT_EQ(GadgetWidth(2), 120);
  EXPECT_EQ(GadgetHeight(2), 20);
  // An image gadget's state is the number of the image it shows.
  EXPECT_EQ(GetGadgetState(20), 500);
  EXPECT_EQ(GadgetType(13), GadgetKind::ListIcon);
  EXPECT_EQ(GadgetWindow(13), 10);

  // Removing and clearing items.
  RemoveGadgetItem(12, 0);
  // Removing item 0 moves the rest up, so "row 1" is now first.
  EXPECT_EQ(GetGadgetItemText(12, 0), "row 1");
  ClearGadgetItems(12);
  EXPECT_EQ(CountGadgetItems(12), 0);
  // With no rows the state is -1, meaning nothing chosen; setting -1 again still raises nothing.
  EXPECT_EQ(GetGadgetState(12), -1);
  SetGadgetState(12, -1);
  EXPECT_TRUE(Drain().empty());
  FreeImage(500);
}

// AnyNumber hands out distinct numbers from 0x40000000 upward; a fixed number already in use is
// taken over by the new gadget, whose kind and text replace the old.
TEST(GuiGadgets, NumbersHandedOutAndReplaced) {
  TestWindow win(11);
  const int a = TextGadget(AnyNumber, 0, 0, 10, 10, "a");
  const int b = TextGadget(AnyNumber, 0, 0, 10, 10, "b");
  EXPECT_GE(a, 0x40000000);
  EXPECT_NE(a, b);
  TextGadget(3, 0, 0, 10, 10, "old");
  ButtonGadget(3, 0, 0, 10, 10, "new");
  EXPECT_EQ(GadgetType(3), GadgetKind::Button);
  EXPECT_EQ(GetGadgetText(3), "new");
  // Gadgets inside a freed container go with it.
  ContainerGadget(4, 0, 0, 100, 100);
  TextGadget(5, 0, 0, 10, 10, "inside");
  CloseGadgetList();
  // Freeing the container also frees gadget 5, created while its list was open, while gadget 3
  // outside it survives.
  FreeGadget(4);
  EXPECT_FALSE(IsGadget(4));
  EXPECT_FALSE(IsGadget(5));
  EXPECT_TRUE(IsGadget(3));
  // Calls on gadgets that do not exist do nothing.
  SetGadgetState(12345, 1);
  // An unknown gadget number reads as an empty text and zero items.
  EXPECT_EQ(GetGadgetText(12345), "");
  EXPECT_EQ(CountGadgetItems(12345), 0);
}

// A run of options created one after another forms a group and another gadget between them ends
// it; JoinOptionGroup puts option 7 in the group of 4, as the click on 7 turning 4 off shows.
TEST(GuiGadgets, OptionGroupsFollowCreationOrderAndMayBeAllOff) {
  TestWindow win(12);
  OptionGadget(1, 0, 0, 80, 20, "a");
  OptionGadget(2, 0, 20, 80, 20, "b");
  TextGadget(3, 0, 40, 80, 20, "between");
  OptionGadget(4, 0, 60, 80, 20, "c");  // a new group
  OptionGadget(5, 0, 80, 80, 20, "d");
  CheckBoxGadget(6, 0, 100, 80, 20, "sub option");
  OptionGadget(7, 0, 120, 80, 20, "e");
  JoinOptionGroup(7, 4);

  for (int g : {1, 2, 4, 5, 7}) EXPECT_EQ(GetGadgetState(g), 0) << "no option is on at creation";

  // ClickMark presses 6 pixels in from the left at mid height, where the mark lies.
  ClickMark(2);
  EXPECT_EQ(GetGadgetState(2), 1);
  ClickMark(1);
  EXPECT_EQ(GetGadgetState(1), 1);
  EXPECT_EQ(GetGadgetState(2), 0) << "same group";
  ClickMark(1);
  EXPECT_EQ(GetGadgetState(1), 1) << "a click on the option that is on keeps it on";
  ClickMark(4);
  EXPECT_EQ(GetGadgetState(1), 1) << "another group";
  ClickMark(7);
  EXPECT_EQ(GetGadgetState(4), 0) << "joined group";
  EXPECT_EQ(GetGadgetState(7), 1);

  // The program turns one on (its mates go off) or all off.
  SetGadgetState(5, 1);
  EXPECT_EQ(GetGadgetState(7), 0);
  // Setting the option that is on to 0 leaves its whole group off, which a click cannot do.
  SetGadgetState(5, 0);
  EXPECT_EQ(GetGadgetState(4) + GetGadgetState(5) + GetGadgetState(7), 0);

  const auto events = GadgetEvents();
  // The five events are the clicks on 2, 1, 1, 4 and 7; the second click on 1, which changed
  // nothing, still counts.
  ASSERT_EQ(events.size(), 5u) << "one click event per user click, none for program states";
  EXPECT_EQ(events[0].gadget, 2);
  EXPECT_EQ(events[0].type, EventTypeLeftClick);
}

// StringLowerCase turns typed capitals to lower case, StringNumeric drops what is not a digit, and
// StringReadOnly ignores typing; the last queued event is a change.
TEST(GuiGadgets, StringFieldsForceLowerCaseAndDigits) {
  TestWindow win(13);
  StringGadget(1, 0, 0, 100, 20, "", StringLowerCase);
  StringGadget(2, 0, 30, 100, 20, "0", StringNumeric);
  StringGadget(3, 0, 60, 100, 20, "fixed", StringReadOnly);
  auto* lower = static_cast<QLineEdit*>(GadgetWidget(1));
  lower->setFocus();
  TypeText(lower, "AbC");
  EXPECT_EQ(GetGadgetText(1), "abc");
  auto* digits = static_cast<QLineEdit*>(GadgetWidget(2));
  // The starting "0" is cleared first so that only the typed digits remain: "1x2" gives "12".
  digits->setText("");
  TypeText(digits, "1x2");
  EXPECT_EQ(GetGadgetText(2), "12");
  TypeText(GadgetWidget(3), "zz");
  EXPECT_EQ(GetGadgetText(3), "fixed");
  const auto events = GadgetEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().type, EventTypeChange);
}

TEST(GuiGadgets, ComboBoxesChooseNothingUntilToldAndReportUserChoices) {
  TestWindow win(14);
  ComboBoxGadget(1, 0, 0, 100, 20);
  AddGadgetItem(1, -1, ">");
  AddGadgetItem(1, -1, "=");
  AddGadgetItem(1, -1, "<");
  // A combo box starts with nothing chosen, state -1, even after items are added.
  EXPECT_EQ(GetGadgetState(1), -1);
  SetGadgetState(1, 0);
  // SetGadgetText chooses the item whose caption matches, here "<" at index 2, overriding the
  // state set just before.
  SetGadgetText(1, "<");
  EXPECT_EQ(GetGadgetState(1), 2);
  EXPECT_TRUE(Drain().empty());
  auto* combo = static_cast<QComboBox*>(GadgetWidget(1));
  emit combo->activated(1);  // what the user's choice in the popup sends
  const auto events = GadgetEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EventTypeChange);
  // An index past the three items chooses nothing rather than keeping the previous choice.
  SetGadgetState(1, 7);
  EXPECT_EQ(GetGadgetState(1), -1) << "an index that does not exist chooses nothing";
}

// Each AddGadgetItem opens a new page and makes it the list that later gadgets go to, until
// CloseGadgetList returns to the window; gadget 3 therefore lands on the window itself.
TEST(GuiGadgets, PanelPagesAreGadgetLists) {
  TestWindow win(15);
  PanelGadget(50, 7, 9, 400, 300);
  AddGadgetItem(50, -1, "Folders");
  TextGadget(1, 16, 7, 100, 18, "on page 0");
  AddGadgetItem(50, -1, "Columns");
  TextGadget(2, 16, 7, 100, 18, "on page 1");
  CloseGadgetList();
  TextGadget(3, 10, 320, 100, 18, "below the panel");
  auto* tabs = static_cast<QTabWidget*>(GadgetWidget(50));
  // A page scrolls its gadgets: they lie on its surface.
  auto surface = [tabs](int page) { return static_cast<QScrollArea*>(tabs->widget(page))->widget(); };
  EXPECT_EQ(GadgetWidget(1)->parentWidget(), surface(0));
  EXPECT_EQ(GadgetWidget(2)->parentWidget(), surface(1));
  EXPECT_EQ(GadgetWidget(3)->parentWidget(), WindowInner(15));
  EXPECT_EQ(GadgetX(1), 16) << "positions are relative to the page";
  EXPECT_EQ(CountGadgetItems(50), 2);
  // Choosing a page by state raises no event, while a change of the tab widget's current page
  // raises one event for the panel.
  SetGadgetState(50, 1);
  EXPECT_EQ(GetGadgetState(50), 1);
  EXPECT_EQ(GetGadgetItemText(50, 0), "Folders");
  EXPECT_TRUE(Drain().empty());
  tabs->setCurrentIndex(0);  // as a click on the tab does
  const auto events = GadgetEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].gadget, 50);
  // A page opened again takes more gadgets.
  ASSERT_TRUE(OpenGadgetList(50, 1));
  TextGadget(4, 16, 30, 100, 18, "later");
  CloseGadgetList();
  EXPECT_EQ(GadgetWidget(4)->parentWidget(), surface(1));
}

// Accepted dates run from 1 January 1601 to 31 December 9999; a date before that, or one that does
// not exist, is refused with false and leaves the previous date in place.
TEST(GuiGadgets, DatePickersStartNowAndRefuseDatesOutsideTheirRange) {
  TestWindow win(16);
  DateGadget(1, 0, 0, 95, 20);
  EXPECT_EQ(GetGadgetDateTime(1).date(), QDate::currentDate());
  EXPECT_TRUE(SetGadgetDateTime(1, QDateTime(QDate(1601, 1, 1), QTime(0, 0))));
  // The text shows the date as day, month and four-digit year, separated by dots.
  EXPECT_EQ(GetGadgetText(1), "01.01.1601");
  EXPECT_FALSE(SetGadgetDateTime(1, QDateTime(QDate(1600, 12, 31), QTime(0, 0))));
  EXPECT_FALSE(SetGadgetDateTime(1, QDateTime(QDate(2024, 2, 31), QTime(0, 0))));
  EXPECT_EQ(GetGadgetDateTime(1).date(), QDate(1601, 1, 1));
  EXPECT_TRUE(SetGadgetDateTime(1, QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59))));
  EXPECT_EQ(GetGadgetDateTime(1).date(), QDate(9999, 12, 31));
  EXPECT_TRUE(Drain().empty());
}

// Each case sets the date back, puts the focus in field 1, reaches the date field as its way says,
// types and leaves with Tab; a date taken moves the focus on to field 3, a refused one keeps it.
TEST(GuiGadgets, ATypedDateIsTakenAsTypedOrVisiblyRefused) {
  TestWindow win(16);
  StringGadget(1, 0, 0, 95, 20, "");
  DateGadget(2, 0, 30, 95, 20);
  StringGadget(3, 0, 60, 95, 20, "");
  QApplication::setActiveWindow(WindowWidget(16));
  QWidget* date = GadgetWidget(2);
  auto* line = date->findChild<QLineEdit*>();
  ASSERT_TRUE(line);
  const QDate before(2024, 5, 13);  // "today" the 13th
  const struct {
    const char* how;  // tab, click, home, ctrl-a
    const char* typed;
    QDate expected;  // invalid: refused
  } cases[] = {
      {"tab", "1.2.2020", QDate(2020, 2, 1)},      {"tab", "05.04.2019", QDate(2019, 4, 5)},
      {"home", "05.04.2019", QDate(2019, 4, 5)},   {"ctrl-a", "1.2.2020", QDate(2020, 2, 1)},
      {"click", "1.2.2020", QDate(2020, 2, 1)},    {"click", "31.12.1999", QDate(1999, 12, 31)},
      {"tab", "31.2.2020", QDate()},               {"tab", "1.2.20", QDate()},
      {"tab", "1.2.1600", QDate()},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.how) + " " + c.typed;
    // Resetting to the same date before each case lets a refused case check that nothing changed.
    ASSERT_TRUE(SetGadgetDateTime(2, QDateTime(before, QTime(0, 0))));
    SetActiveGadget(1);
    QApplication::processEvents();
    const std::string how = c.how;
    if (how == "click") {
      QTest::mouseClick(line, Qt::LeftButton, Qt::NoModifier, QPoint(line->width() / 2, line->height() / 2));
      QApplication::processEvents();
    } else {
      // Tab from field 1 reaches the date field, the next gadget made.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), date) << what;
    // In the home case the cursor is moved to the start before typing, so it alone is not checked
    // for a whole selection.
    if (how != "home") {
      EXPECT_EQ(line->selectedText(), line->text()) << what << ": the whole text is selected";
    }
    if (how == "home") QTest::keyClick(date, Qt::Key_Home);
    if (how == "ctrl-a") QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(date, c.typed);
    QTest::keyClick(date, Qt::Key_Tab);
    QApplication::processEvents();
    // Only the last three cases are refused: 31 February does not exist, "20" is not a four-digit
    // year and 1600 lies before the first accepted date.
    if (c.expected.isValid()) {
      EXPECT_EQ(GetGadgetDateTime(2).date(), c.expected) << what;
      EXPECT_EQ(QApplication::focusWidget(), GadgetWidget(3)) << what;
    } else {
      // Refused where it is seen: the field keeps the typed text in red and the focus.
      EXPECT_EQ(QApplication::focusWidget(), date) << what;
      EXPECT_EQ(line->text(), c.typed) << what;
      EXPECT_EQ(line->palette().color(QPalette::Text), QColor(Qt::red)) << what;
      EXPECT_EQ(GetGadgetDateTime(2).date(), before) << what;
      // Escape gives the date before back.
      QTest::keyClick(date, Qt::Key_Escape);
      // Escape restores the date held before typing, shown in the dd.MM.yyyy form, and the red
      // goes.
      EXPECT_EQ(GetGadgetText(2), before.toString("dd.MM.yyyy")) << what;
      EXPECT_NE(line->palette().color(QPalette::Text), QColor(Qt::red)) << what;
    }
  }
  // Return takes the typed date, as leaving the field does.
  SetActiveGadget(2);
  QTest::keyClicks(date, "7.8.2021");
  QTest::keyClick(date, Qt::Key_Return);
  EXPECT_EQ(GetGadgetDateTime(2).date(), QDate(2021, 8, 7));
  Drain();
}

// A date that does not exist keeps the field, in red, with the focus: a click elsewhere, or on
// another page, does not put another date in its place; what reads the dates learns of it first.
// Ctrl+A selects the red text, and what is typed then replaces it.
TEST(GuiGadgets, ARefusedDateHoldsTheFocusAgainstTheMouse) {
  // Page 0 holds the date field and page 1 another field, and field 3 lies outside the panel,
  // giving two ways to move away.
  TestWindow win(16);
  PanelGadget(50, 0, 0, 400, 200);
  AddGadgetItem(50, -1, "Filters");
  DateGadget(2, 10, 10, 95, 20);
  AddGadgetItem(50, -1, "Other");
  StringGadget(4, 10, 10, 95, 20, "");
  CloseGadgetList();
  StringGadget(3, 10, 250, 95, 20, "");
  QApplication::setActiveWindow(WindowWidget(16));
  QWidget* date = GadgetWidget(2);
  auto* line = date->findChild<QLineEdit*>();
  auto* tabs = static_cast<QTabWidget*>(GadgetWidget(50));
  const QDate before(2024, 5, 13);
  ASSERT_TRUE(SetGadgetDateTime(2, QDateTime(before, QTime(0, 0))));
  // Several passes also run events posted while earlier ones were being handled.
  auto settle = [] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  };
  // Checks every mark of a refused state: focus, kept text, red and the unchanged date.
  auto refused = [&](const std::string& what) {
    EXPECT_EQ(QApplication::focusWidget(), date) << what;
    EXPECT_EQ(line->text(), "31.2.2020") << what;
    EXPECT_EQ(line->palette().color(QPalette::Text), QColor(Qt::red)) << what;
    EXPECT_EQ(GetGadgetDateTime(2).date(), before) << what;
  };
  // -1 means no date gadget holds a refused date.
  EXPECT_EQ(RefusedDateGadget(), -1);

  SetActiveGadget(2);
  QTest::keyClicks(date, "31.2.2020");
  // A click on another field.
  QTest::mouseClick(GadgetWidget(3), Qt::LeftButton);
  settle();
  refused("a click elsewhere");
  // A click on another page's tab: the field's page comes back.
  tabs->setCurrentIndex(1);
  settle();
  // Switching to the other page is undone because the refused field holds the focus.
  EXPECT_EQ(tabs->currentIndex(), 0);
  refused("another page");
  // Whatever reads the dates is told, and the field is shown with the focus.
  QTest::mouseClick(GadgetWidget(3), Qt::LeftButton);
  // Reading right after the click reports gadget 2, before the pending events are run.
  EXPECT_EQ(RefusedDateGadget(), 2);
  settle();
  refused("read");

  // Ctrl+A selects the red text; a date typed then replaces it.
  QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(line->selectedText(), "31.2.2020");
  QTest::keyClicks(date, "28.2.2020");
  EXPECT_EQ(line->text(), "28.2.2020");
  // Typing a valid date clears the refusal on the spot, so reading gives -1 and the new date
  // without the field being left.
  EXPECT_EQ(RefusedDateGadget(), -1) << "read as leaving the field would";
  EXPECT_EQ(GetGadgetDateTime(2).date(), QDate(2020, 2, 28));
  EXPECT_NE(line->palette().color(QPalette::Text), QColor(Qt::red));

  // Leaving a date being typed for another window keeps the typing as it is.
  QTest::keyClicks(date, "3");
  // A focus loss to another window, sent directly, leaves the partial "3" as typed instead of
  // judging it; Escape then brings back 28 February 2020, the last date taken.
  QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(date, &away);
  EXPECT_EQ(line->text(), "3");
  QTest::keyClick(date, Qt::Key_Escape);
  EXPECT_EQ(GetGadgetDateTime(2).date(), QDate(2020, 2, 28));
  Drain();
}

// A link is a stop of Tab and acts on Space and Return as on a click; a click leaves the focus
// where it was.
TEST(GuiGadgets, LinksAreReachedByTabAndActOnSpaceAndReturn) {
  // Fields 1 and 3 surround the link in creation order, so Tab from 1 reaches the link and Tab
  // again reaches 3.
  TestWindow win(16);
  StringGadget(1, 0, 0, 95, 20, "");
  HyperLinkGadget(2, 0, 30, 95, 20, "[Page layout]", QColor(64, 64, 64));
  StringGadget(3, 0, 60, 95, 20, "");
  QApplication::setActiveWindow(WindowWidget(16));
  SetActiveGadget(1);
  QApplication::processEvents();
  Drain();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), GadgetWidget(2));
  Drain();  // the field's loss of the focus
  // Space, Return and the keypad Enter each raise exactly one left-click event for the link.
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(QApplication::focusWidget(), key);
    const auto events = GadgetEvents();
    ASSERT_EQ(events.size(), 1u) << key;
    EXPECT_EQ(events[0].gadget, 2);
    EXPECT_EQ(events[0].type, EventTypeLeftClick);
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), GadgetWidget(3));
  Drain();

  // A mouse click raises the click event but leaves the focus on field 3.
  QTest::mouseClick(GadgetWidget(2), Qt::LeftButton);
  const auto events = GadgetEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].gadget, 2);
  EXPECT_EQ(QApplication::focusWidget(), GadgetWidget(3));
}

// A folder reads back with a trailing slash; adding "*.*" reads the tree again and keeps the
// folder, and the root reads as "/" with no second slash.
TEST(GuiGadgets, FolderTreeSelectsByPath) {
  TempFolder tmp;
  QDir().mkpath(tmp.file("a/b"));
  TestWindow win(17);
  ExplorerTreeGadget(9, 0, 0, 300, 200);
  SetGadgetText(9, tmp.file("a/b"));
  EXPECT_EQ(GetGadgetText(9), tmp.file("a/b/"));
  SetGadgetText(9, GetGadgetText(9) + "*.*");  // read the tree again, keep the folder
  EXPECT_EQ(GetGadgetText(9), tmp.file("a/b/"));
  SetGadgetText(9, "/");
  EXPECT_EQ(GetGadgetText(9), "/");
  EXPECT_TRUE(Drain().empty());
}

}  // namespace
