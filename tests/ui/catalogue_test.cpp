// The main window as catalogued: numbers, kinds, geometry at scale 1.0, captions and first-start
// states of the gadgets, the menus and the pages.
#include <gtest/gtest.h>

#include "platform/gui/gadgets.h"
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "../platform/gui_test_support.h"

#include "base/column_table.h"
#include "base/text_table.h"
#include "platform/gui/menus.h"
#include "ui/state.h"
#include "ui_test_support.h"

using namespace uitest;

namespace {

// A caption to check: a text-table key, or a literal caption marked by a leading "=".
class Caption {
 public:
  // The constructors are implicit, so a row's caption field takes nullptr, a string literal or a
  // text key alike.
  Caption(std::nullptr_t) {}  // not checked
  Caption(const char* c) : literal_(c) {}
  Caption(Text::TextKey key) : key_(key), keyed_(true) {}
  bool checked() const { return keyed_ || literal_; }
  QString text() const {
    if (keyed_) return T(key_);
    return literal_[0] == '=' ? QString::fromUtf8(literal_ + 1) : Txt(QString::fromLatin1(literal_));
  }

 private:
  // Null unless built from a string.
  const char* literal_ = nullptr;
  Text::TextKey key_{nullptr};
  // Set only by the key constructor, so text() uses key_ only then.
  bool keyed_ = false;
};

// One expected gadget: its number, its kind, its rectangle at scale 1.0 and its caption, when one
// is checked.
struct Row {
  int gadget;
  GadgetKind kind;
  int x, y, w, h;
  Caption caption;
};

// Grouped by the page or area each gadget belongs to. A gadget may appear only once, and its
// number must exist in the window as created.
const Row catalogue[] = {
    // below the panel
    {181, GadgetKind::Button, 370, 336, 245, 27, nullptr},
    {179, GadgetKind::ProgressBar, 370, 337, 245, 25, nullptr},
    {180, GadgetKind::ProgressBar, 370, 337, 245, 25, nullptr},
    {6, GadgetKind::Text, 620, 341, 300, 18, Text::GAD00089},
    {29, GadgetKind::Image, 946, 338, 16, 16, nullptr},
    {239, GadgetKind::Image, 926, 338, 16, 16, nullptr},
    {5, GadgetKind::Text, 10, 341, 330, 18, Text::GAD00002a},
    {8, GadgetKind::Text, 800, 369, 121, 18, "=0"},
    {51, GadgetKind::Text, 925, 369, 43, 18, Text::GAD00047},
    {326, GadgetKind::Text, 285, 369, 80, 18, Text::GAD00220},
    {328, GadgetKind::String, 370, 366, 245, 20, "="},
    {329, GadgetKind::Button, 620, 366, 30, 20, "=|\u25BA"},
    {330, GadgetKind::Button, 655, 366, 30, 20, "=\u25BA\u25BA"},
    // folders page
    {9, GadgetKind::ExplorerTree, 11, 27, 666, 225, nullptr},
    {21, GadgetKind::ListView, 686, 27, 260, 225, nullptr},
    {10, GadgetKind::Button, 380, 4, 80, 20, Text::GAD00168},
    {11, GadgetKind::Button, 480, 4, 80, 20, Text::GAD00370},
    {57, GadgetKind::Button, 579, 4, 35, 20, Text::GAD00093},
    {16, GadgetKind::Button, 640, 4, 20, 20, "=\u00AC"},
    {56, GadgetKind::Button, 893, 4, 30, 20, "=Sort"},
    {27, GadgetKind::CheckBox, 21, 262, 205, 20, Text::GAD00014},
    {117, GadgetKind::ComboBox, 241, 260, 45, 20, nullptr},
    {118, GadgetKind::Text, 290, 264, 650, 15, Text::GAD00033},
    // columns page
    {298, GadgetKind::ListBox, 11, 27, 390, 253, nullptr},
    {299, GadgetKind::ButtonImage, 405, 40, 85, 40, nullptr},
    {316, GadgetKind::HyperLink, 407, 90, 85, 15, "=BASIC"},
    {324, GadgetKind::HyperLink, 407, 210, 85, 15, "=VIDEO"},
    {309, GadgetKind::HyperLink, 407, 266, 20, 15, "=[3]"},
    {310, GadgetKind::HyperLink, 430, 232, 20, 15, "=[4]"},
    {300, GadgetKind::ListView, 495, 27, 360, 253, nullptr},
    {303, GadgetKind::ButtonImage, 862, 70, 80, 22, nullptr},
    {305, GadgetKind::Button, 862, 130, 80, 22, Text::GAD00208},
    {306, GadgetKind::Button, 862, 240, 80, 40, nullptr},
    // layout page
    {58, GadgetKind::Option, 21, 7, 530, 20, Text::GAD00181},
    {24, GadgetKind::CheckBox, 37, 92, 499, 20, Text::GAD00012},
    {60, GadgetKind::Option, 21, 118, 530, 20, Text::GAD00081},
    {62, GadgetKind::CheckBox, 287, 136, 240, 20, Text::GAD00177},
    {70, GadgetKind::Spin, 37, 156, 50, 20, nullptr},
    {72, GadgetKind::ComboBox, 340, 156, 50, 20, nullptr},
    {75, GadgetKind::CheckBox, 21, 202, 530, 20, Text::GAD00059},
    {67, GadgetKind::CheckBox, 21, 258, 340, 20, Text::GAD00185},
    {253, GadgetKind::ComboBox, 576, 27, 160, 20, nullptr},
    {258, GadgetKind::CheckBox, 576, 127, 165, 20, Text::GAD00161},
    {65, GadgetKind::Spin, 576, 221, 60, 20, nullptr},
    {79, GadgetKind::ComboBox, 776, 27, 160, 20, nullptr},
    {81, GadgetKind::ComboBox, 776, 195, 160, 20, nullptr},
    {177, GadgetKind::HyperLink, 776, 269, 170, 15, Text::GAD00082},
    // filters page
    {85, GadgetKind::CheckBox, 21, 7, 190, 20, nullptr},
    {99, GadgetKind::CheckBox, 21, 151, 190, 20, nullptr},
    {101, GadgetKind::Option, 21, 172, 90, 15, Text::GAD00030},
    {103, GadgetKind::Text, 22, 190, 170, 13, Text::GAD00032},
    {104, GadgetKind::HyperLink, 193, 190, 25, 15, "=[?*]"},
    {105, GadgetKind::String, 21, 205, 190, 20, "="},
    {108, GadgetKind::Button, 183, 244, 29, 20, "=OR"},
    {112, GadgetKind::CheckBox, 146, 266, 70, 18, Text::GAD00188},
    {245, GadgetKind::String, 270, 30, 95, 20, "=0"},
    {249, GadgetKind::ComboBox, 368, 54, 63, 20, nullptr},
    {116, GadgetKind::Spin, 385, 114, 48, 20, nullptr},
    {193, GadgetKind::Option, 461, 81, 200, 15, Text::GAD00133a},
    {195, GadgetKind::Container, 461, 118, 176, 20, nullptr},
    {199, GadgetKind::Button, 638, 158, 34, 20, "=0:00"},
    {266, GadgetKind::Spin, 612, 260, 60, 20, nullptr},
    {210, GadgetKind::Image, 853, 64, 8, 8, nullptr},
    {213, GadgetKind::ComboBox, 702, 77, 115, 20, nullptr},
    {233, GadgetKind::ComboBox, 822, 177, 115, 20, nullptr},
    {237, GadgetKind::Text, 701, 238, 235, 40, Text::GAD00122},
    {238, GadgetKind::HyperLink, 701, 270, 200, 13, Text::GAD00121},
    // output page
    {160, GadgetKind::Image, 38, -2, 128, 128, nullptr},
    {134, GadgetKind::HyperLink, 23, 146, 165, 17, nullptr},
    {31, GadgetKind::Button, 21, 245, 165, 35, Text::GAD00009a},
    {139, GadgetKind::HyperLink, 218, 162, 165, 17, nullptr},
    {157, GadgetKind::Button, 411, 245, 120, 35, "=HTML"},
    {36, GadgetKind::Button, 541, 263, 120, 17, "=Writer"},
    {148, GadgetKind::CheckBox, 673, 220, 120, 20, Text::GAD00070},
    {152, GadgetKind::Text, 823, 180, 115, 15, "=XML, XLSX"},
    {155, GadgetKind::Button, 821, 245, 120, 35, nullptr},
    // file-operation page
    {286, GadgetKind::Image, 38, 0, 128, 128, nullptr},
    {273, GadgetKind::Option, 218, 30, 592, 15, Text::GAD00232},
    {277, GadgetKind::Option, 218, 102, 592, 15, Text::GAD00275},
    {285, GadgetKind::ComboBox, 375, 150, 436, 22, nullptr},
    {279, GadgetKind::String, 219, 177, 592, 22, "="},
    {283, GadgetKind::CheckBox, 219, 222, 572, 18, Text::GAD00279},
    {284, GadgetKind::Button, 21, 245, 165, 35, Text::GAD00238},
};

}  // namespace

TEST_F(MainWindowTest, GadgetsStandWhereTheCatalogueSays) {
  for (const Row& r : catalogue) {
    // Adds the gadget number to every failure in this pass of the loop.
    SCOPED_TRACE(r.gadget);
    // A missing gadget ends the test here, before its kind or geometry is read.
    ASSERT_TRUE(IsGadget(r.gadget));
    EXPECT_EQ(GadgetType(r.gadget), r.kind);
    // The four values are compared as one QRect, so a failure prints the whole expected and actual
    // rectangle.
    EXPECT_EQ(QRect(GadgetX(r.gadget), GadgetY(r.gadget), GadgetWidth(r.gadget), GadgetHeight(r.gadget)),
              QRect(r.x, r.y, r.w, r.h));
    if (r.caption.checked()) {
      EXPECT_EQ(GetGadgetText(r.gadget), r.caption.text());
    }
  }
  // These captions are built from a key plus fixed text, which a Caption cannot express, so they
  // are checked one by one.
  EXPECT_EQ(GetGadgetText(StartButton), T(Text::GAD00090) + " !");
  EXPECT_EQ(GetGadgetText(NameFilter2Check), T(Text::GAD00029) + " 2");
  EXPECT_EQ(GetGadgetText(PageLayoutLink), "[" + T(Text::GAD00300) + "]");
  EXPECT_EQ(GetGadgetToolTip(RecursionMarker), "'" + T(Text::GAD00014) + "' " + T(Text::GAD00137));
  EXPECT_EQ(GetGadgetToolTip(FileStringsLogic1Toggle), T(Text::GAD00174));
  EXPECT_EQ(GetGadgetFont(RecursiveCheck), 14);
  EXPECT_EQ(GetGadgetFont(PdfButton), 11);
  EXPECT_EQ(GetGadgetFont(SearchOnButton), 20);
  EXPECT_EQ(GetGadgetFont(ListingGadget), 15);
  EXPECT_EQ(GetGadgetFont(FilterDatePickers[2]), 10);
}

TEST_F(MainWindowTest, PanelPagesAndTabs) {
  // ASSERT, because the loop below reads six item texts.
  ASSERT_EQ(CountGadgetItems(OptionPanel), 6);
  const Text::TextKey captions[] = {Text::GAD00001, Text::GAD00023, Text::GAD00023a, Text::GAD00136, Text::GAD00035, Text::GAD00229};
  for (int page = 0; page < 6; ++page) EXPECT_EQ(GetGadgetItemText(OptionPanel, page), T(captions[page]));
  EXPECT_EQ(GetGadgetState(OptionPanel), 0) << "the folders page shows first";
  EXPECT_EQ(QRect(GadgetX(OptionPanel), GadgetY(OptionPanel), GadgetWidth(OptionPanel), GadgetHeight(OptionPanel)),
            QRect(7, 9, 963, 325));
  // Six equal tabs, each one pixel narrower than an equal share, so together never wider.
  EXPECT_EQ(GetGadgetAttribute(OptionPanel, AttrTabWidth), 963 / 6 - 1);
  EXPECT_LE(6 * GetGadgetAttribute(OptionPanel, AttrTabWidth), 963);
}

TEST_F(MainWindowTest, FirstStartStates) {
  EXPECT_EQ(GetGadgetState(ListNormalOption), 1);
  EXPECT_EQ(GetGadgetState(DirSizeOnlyOption), 0);
  for (int check : {FilesCheck, FoldersCheck, DirTitleCheck, ColumnHeaderRowCheck, RecursiveCheck, NameFilter1Check,
                    SizeFilterCheck, DateFilterCheck, AttribFilterCheck, AvFilterCheck, DefaultPrinterCheck})
    EXPECT_EQ(GetGadgetState(check), 0) << check;
  // Relies on the option gadgets from RecycleOption to ReplicateOption being numbered without
  // gaps.
  for (int option = RecycleOption; option <= ReplicateOption; ++option) EXPECT_EQ(GetGadgetState(option), 0);
  // Combo boxes at their first item, but the comparisons and property names with none.
  for (int combo : {DirLevelsCombo, DirSizeFormatCombo, FolderSortCombo, FileSortCombo, NumberFormatCombo,
                    DateFormatCombo, TimeFormatCombo, DurationFormatCombo, SizeMinUnitCombo, ExistingFilesCombo})
    EXPECT_EQ(GetGadgetState(combo), 0) << combo;
  // A state of -1 means no item is selected.
  for (int combo : {PathLengthTypeCombo, PathLengthCompareCombo, AvPropName1Combo, AvPropName2Combo})
    EXPECT_EQ(GetGadgetState(combo), -1) << combo;
  // Twenty-one items: "all" at index 0, then the levels 1 to 20, so item 20 reads "20".
  EXPECT_EQ(CountGadgetItems(DirLevelsCombo), 21);
  EXPECT_EQ(GetGadgetItemText(DirLevelsCombo, 0), "all");
  EXPECT_EQ(GetGadgetItemText(DirLevelsCombo, 20), "20");
  EXPECT_EQ(CountGadgetItems(FolderSortCombo), FolderSortKeys.size());
  EXPECT_EQ(CountGadgetItems(FileSortCombo), FileSortKeys.size());
  EXPECT_EQ(CountGadgetItems(AvPropName1Combo), NumericMeasureNames.size());
  // The attribute combo boxes use every second gadget number from AttribComboFirst; each holds
  // three items and starts at the first.
  for (int n = 0; n < AttribComboCount; ++n) {
    EXPECT_EQ(CountGadgetItems(AttribComboFirst + 2 * n), 3);
    EXPECT_EQ(GetGadgetState(AttribComboFirst + 2 * n), 0);
  }
  EXPECT_EQ(GetGadgetText(SizeMinField), "0");
  EXPECT_EQ(GetGadgetState(DirIndentSpin), 0);
  EXPECT_EQ(GetGadgetState(PathLengthSpin), 0);
  for (int hidden : {BusyMarqueeBar, MainProgressBar, BusyText, RecursionMarker, FilterMarker, ColumnHeaderStrip})
    EXPECT_TRUE(IsGadgetHidden(hidden)) << hidden;
  // The nine group links are captioned with field 4 of the first nine rows of ColumnGroupTable.
  for (int g = 0; g < 9; ++g) EXPECT_EQ(GetGadgetText(GroupLinkFirst + g), RowField(ColumnGroupTable[g], 4));
}

TEST_F(MainWindowTest, MenusCarryTheirItems) {
  const struct {
    int item;
    Text::TextKey key;
  } items[] = {{1, Text::MEN00002},  {2, Text::MEN00020},  {4, Text::MEN00022},  {51, Text::MEN00025}, {5, Text::MEN00004},
               {12, Text::MEN00026}, {15, Text::MEN00018}, {18, Text::MEN00023}, {24, Text::MEN00035}, {22, Text::MEN00010},
               {35, Text::MEN00101}, {37, Text::MEN00099}, {41, Text::MEN00098}};
  for (const auto& i : items) {
    EXPECT_TRUE(IsMenuItem(i.item)) << i.item;
    // Items 35 to 41 belong to the list's popup menu; every other one belongs to the main menu.
    EXPECT_EQ(GetMenuItemText(i.item >= 35 && i.item <= 41 ? ListPopupMenu : MainMenu, i.item), T(i.key)) << i.item;
  }
  // The recent-file slots 42 to 49 exist from the start, even with no file in them.
  for (int recent = 42; recent <= 49; ++recent) EXPECT_TRUE(IsMenuItem(recent));
  for (int absent : {13, 14, 26, 34}) EXPECT_FALSE(IsMenuItem(absent)) << absent;
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuLargerInterface), 0) << "scale 1.0";

  // A recent file's path shows as it is: no accelerator from "&", no shortcut column from a TAB.
  SetMenuItemText(MainMenu, MenuRecentFirst, "/home/me/R&D\tlists.tbu");
  // The stored text comes back unchanged; only the shown action text is altered.
  EXPECT_EQ(GetMenuItemText(MainMenu, MenuRecentFirst), "/home/me/R&D\tlists.tbu");
  bool shown = false;
  for (QAction* a : WindowWidget(MainWindow)->findChildren<QAction*>())
    shown |= a->text() == "&1 /home/me/R&&D lists.tbu";
  EXPECT_TRUE(shown) << "a recent file is numbered, its own \"&\" kept";
}

namespace {
// The mnemonic letter of a shown text ("&&" is a character), null when it has none.
QChar Mnemonic(const QString& shown) {
  // Stops one short of the end, so a trailing lone "&" has no letter. In "R&&D &Lists" the pair at
  // index 1 is skipped as a literal, and the "&" at index 5 gives 'l'.
  for (qsizetype i = 0; i + 1 < shown.size(); ++i) {
    if (shown[i] != u'&') continue;
    if (shown[i + 1] != u'&') return shown[i + 1].toLower();
    ++i;
  }
  return {};
}

// Every entry of a menu level has a mnemonic of its own; submenus likewise.
void ExpectOwnMnemonics(const QList<QAction*>& actions, const QString& where) {
  // Holds the mnemonics of this level only; the recursive call starts an empty set, so a submenu
  // may reuse a letter of its parent's level.
  QString seen;
  for (QAction* a : actions) {
    if (a->isSeparator() || a->text().trimmed().isEmpty()) continue;
    const QChar m = Mnemonic(a->text());
    EXPECT_FALSE(m.isNull()) << where.toStdString() << ": " << a->text().toStdString();
    // Guarded by !m.isNull(), so an entry without a mnemonic fails only through the check above.
    EXPECT_FALSE(!m.isNull() && seen.contains(m)) << where.toStdString() << ": " << a->text().toStdString();
    seen += m;
    if (a->menu()) ExpectOwnMnemonics(a->menu()->actions(), a->text());
  }
}
}  // namespace

TEST_F(MainWindowTest, EveryMenuEntryHasAMnemonicOfItsOwn) {
  auto* bar = WindowWidget(MainWindow)->findChild<QMenuBar*>();
  ASSERT_TRUE(bar);
  ExpectOwnMnemonics(bar->actions(), "menu bar");
  ASSERT_TRUE(MenuObject(ListPopupMenu));
  ExpectOwnMnemonics(MenuObject(ListPopupMenu)->actions(), "row menu");
  // A text that holds a real "&" still shows it, beside the mnemonic.
  SetMenuItemText(ListPopupMenu, MenuCopyCell, "Copy Cell & Row");
  QString shown;
  for (QAction* a : MenuObject(ListPopupMenu)->actions())
    if (a->text().contains("Cell")) shown = a->text();
  // The literal "&" must appear doubled in the shown text, so it is drawn and not taken as the
  // mnemonic.
  EXPECT_TRUE(shown.contains(" && ")) << shown.toStdString();
  EXPECT_FALSE(Mnemonic(shown).isNull()) << shown.toStdString();
}

TEST_F(MainWindowTest, TheMenuBarOpensFromTheKeyboard) {
  SetActiveWindow(MainWindow);
  QApplication::processEvents();
  auto* bar = WindowWidget(MainWindow)->findChild<QMenuBar*>();
  ASSERT_TRUE(bar);
  // Key clicks are sent to the focused widget, so the test needs one before it starts.
  QWidget* start = QApplication::focusWidget();
  ASSERT_TRUE(start);
  const auto openMenu = [bar]() -> QMenu* {
    QAction* a = bar->activeAction();
    return a && a->menu() && a->menu()->isVisible() ? a->menu() : nullptr;
  };
  // Closes every popup and then leaves the bar's keyboard mode with Escape, so each step below
  // starts with no menu open.
  const auto closeAll = [&] {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (bar->activeAction()) QTest::keyClick(bar, Qt::Key_Escape);
    QApplication::processEvents();
  };

  // Alt and a title's letter open that menu.
  const QChar file = Mnemonic(bar->actions().value(0)->text());
  // The key arithmetic below is valid only for a letter from a to z.
  ASSERT_TRUE(file >= u'a' && file <= u'z') << bar->actions().value(0)->text().toStdString();
  // Qt::Key_A to Qt::Key_Z are consecutive, so a mnemonic of 'f' gives Key_A + 5, which is Key_F.
  QTest::keyClick(start, Qt::Key(Qt::Key_A + (file.unicode() - u'a')), Qt::AltModifier);
  QApplication::processEvents();
  ASSERT_TRUE(openMenu());
  EXPECT_EQ(bar->activeAction(), bar->actions().value(0));
  closeAll();

  // F10 takes the keyboard to the first title; Down opens its menu.
  SetActiveWindow(MainWindow);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
  QApplication::processEvents();
  EXPECT_EQ(bar->activeAction(), bar->actions().value(0));
  // The Down press runs only when F10 has activated a title; without this, a failure of the check
  // above would be followed by a key press that means nothing.
  if (bar->activeAction()) {
    QTest::keyClick(bar, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_TRUE(openMenu());
  }
  closeAll();

  // The desktop's keys for open, save and quit.
  SetActiveWindow(MainWindow);
  // Clears queued events, so Drain sees only what the three shortcuts cause: one menu event each,
  // carrying that item's number.
  ClearWindowEvents();
  const struct {
    Qt::Key key;
    int item;
  } keys[] = {{Qt::Key_O, MenuOpenConfiguration}, {Qt::Key_S, MenuSaveConfiguration}, {Qt::Key_Q, MenuExit}};
  for (const auto& k : keys) {
    QTest::keyClick(QApplication::focusWidget(), k.key, Qt::ControlModifier);
    QApplication::processEvents();
    const auto seen = guitest::Drain();
    ASSERT_EQ(seen.size(), 1u) << k.item;
    EXPECT_EQ(seen[0].kind, EventKindMenu);
    EXPECT_EQ(seen[0].menu, k.item);
  }
}

// A plain TEST, not the fixture: it builds and closes its own window at scale 1.5, with a default
// size of 1464 by 900.
TEST(MainWindowScale, OneAndAHalfScalesEveryValueOnItsOwn) {
  BuildMainWindow();
  ScaleFactor = 1.5f;
  DefaultWindowWidth = int(976 * 1.5f);
  DefaultWindowHeight = int(600 * 1.5f);
  CreateMainWindow();
  SetWindowState(MainWindow, WindowStateNormal);
  // Each value is scaled and truncated on its own: 7, 9, 963 and 325 become 10, 13, 1444 and 487.
  // Scaling the right edge, 970 × 1.5 = 1455, would have given a width of 1445.
  EXPECT_EQ(QRect(GadgetX(OptionPanel), GadgetY(OptionPanel), GadgetWidth(OptionPanel), GadgetHeight(OptionPanel)),
            QRect(10, 13, 1444, 487));
  // The window cannot be made smaller than its first inner size.
  ResizeWindow(MainWindow, IgnoreValue, IgnoreValue, 500, 300);
  EXPECT_GE(WindowWidth(MainWindow), DefaultWindowWidth);
  CloseWindow(MainWindow);
  // Restored so that the following tests see scale 1.0. EXPECT failures do not stop the test, so
  // this line is reached even when a check above fails.
  ScaleFactor = 1.0f;
}
