// User input on the real main window, through the pulled event queue and the loop's dispatch:
// the option dependencies, the column chooser and the loop's own rules.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "../platform/gui_test_support.h"
#include "base/column_table.h"
#include "base/text_table.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "shell/main_loop.h"
#include "ui/column_chooser.h"
#include "ui/indicators.h"
#include "ui/state.h"
#include "ui/text_input.h"
#include "ui_test_support.h"

using namespace uitest;

namespace {


// Clicks the gadget's widget as a user would, then pumps the loop so the queued event is
// dispatched before the test reads any state.
void ClickGadget(int gadget) {
  guitest::Click(GadgetWidget(gadget));
  Pump();
}

// The gadget is made active first so the keys land in it; a spin box holds its editable text in a
// child QLineEdit, so that child gets the keys instead.
void Type(int gadget, const QString& text) {
  SetActiveGadget(gadget);
  QWidget* w = GadgetWidget(gadget);
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) w = spin->findChild<QLineEdit*>();
  guitest::TypeText(w, text);
  Pump();
}

// Reads the chosen list row by row into its display texts; an empty list gives an empty
// QStringList.
QStringList ChosenColumns() {
  QStringList rows;
  for (int i = 0; i < CountGadgetItems(ChosenColumnsList); ++i) rows << GetGadgetItemText(ChosenColumnsList, i);
  return rows;
}

// The row of list 298 whose column has identifier `id`.
int AvailableRowOf(const QString& id) {
  // Each row's item data is mapped to a column definition and its identifier compared exactly;
  // rows with no definition are skipped, and -1 is returned when no row matches.
  for (int r = 0; r < CountGadgetItems(AvailableColumnsList); ++r)
    if (const auto* c = ColumnDefinitionOf(GetGadgetItemData(AvailableColumnsList, r)); c && c->columnId == id) return r;
  return -1;
}

// An identifier with no row sets the available list's state to -1 before the add button is
// clicked.
void ChooseAndAdd(const QString& id) {
  SetGadgetState(AvailableColumnsList, AvailableRowOf(id));
  ClickGadget(AddColumnButton);
}

}  // namespace

// Each click is pumped, so the rule runs in the loop's dispatch of the click and not in the click
// itself.
TEST_F(MainWindowTest, WordTargetsOfFilterOneNeverBothOff) {
  ClickGadget(SearchTermsPathCheck);
  EXPECT_EQ(GetGadgetState(SearchTermsPathCheck), 1);
  ClickGadget(SearchTermsPathCheck);  // both off now: the other one comes on
  EXPECT_EQ(GetGadgetState(SearchTermsPathCheck), 0);
  EXPECT_EQ(GetGadgetState(SearchTermsFileCheck), 1);
  ClickGadget(SearchTermsFileCheck);
  EXPECT_EQ(GetGadgetState(SearchTermsFileCheck), 0);
  EXPECT_EQ(GetGadgetState(SearchTermsPathCheck), 1);
  // Filter 2 has no such rule.
  ClickGadget(SearchTermsPath2Check);
  ClickGadget(SearchTermsPath2Check);
  // The sum is 0 only when both filter-2 checks are off, which filter 1's rule does not allow.
  EXPECT_EQ(GetGadgetState(SearchTermsPath2Check) + GetGadgetState(SearchTermsFile2Check), 0);
}

// Each field is cleaned on every change: "*.JPG,*.png" loses its "*." prefixes and its upper case,
// giving "jpg,png", with the cursor left at its end, position 7.
TEST_F(MainWindowTest, TypedFieldsAreCleanedAsTyped) {
  Type(FileTypes1Field, "*.JPG,*.png");
  EXPECT_EQ(GetGadgetText(FileTypes1Field), "jpg,png") << "lower case and bare extensions";
  EXPECT_EQ(static_cast<QLineEdit*>(GadgetWidget(FileTypes1Field))->cursorPosition(), 7);
  Type(FileTypes2Field, "pdf,doc");
  EXPECT_EQ(GetGadgetText(FileTypes2Field), "pdf,doc");
  Type(FileStrings1Field, "Report");
  EXPECT_EQ(GetGadgetText(FileStrings1Field), "report");
  // Only the digits of "12x3" are kept; the expected text starts with a 0 that the field already
  // held before typing.
  Type(SizeMinField, "12x3");
  EXPECT_EQ(GetGadgetText(SizeMinField), "0123") << "digits only";

  // The spin's text is emptied first so the typed "300" is not joined to what was there; 300 is
  // above the spin's maximum and is held at 259.
  SetGadgetText(PathLengthSpin, "");
  Type(PathLengthSpin, "300");
  EXPECT_EQ(GetGadgetState(PathLengthSpin), 259);
  EXPECT_EQ(GetGadgetText(PathLengthSpin), "259");
  Type(PathLengthSpin, "0");  // the value stays at the maximum, the text must too
  EXPECT_EQ(GetGadgetState(PathLengthSpin), 259);
  EXPECT_EQ(GetGadgetText(PathLengthSpin), "259");
  // Stepping with the arrow keys is a change as well; a value set by the program is none.
  SetGadgetState(PathLengthSpin, 5);
  // Setting a state from code must leave the window's queue empty.
  EXPECT_EQ(PendingWindowEvents(), 0);
  guitest::Key(GadgetWidget(PathLengthSpin), Qt::Key_Up);
  bool changed = false;
  // Drain gives every event seen since the key press; any change event of this spin counts,
  // whatever else came with it.
  for (const guitest::Seen& e : guitest::Drain()) changed |= e.gadget == PathLengthSpin && e.type == EventTypeChange;
  EXPECT_TRUE(changed);
  // One Up step from 5 gives 6.
  EXPECT_EQ(GetGadgetState(PathLengthSpin), 6);
}

TEST_F(MainWindowTest, ButtonsAndLinksOfTheFiltersPage) {
  // Each click flips the toggle's caption between AND and OR.
  ClickGadget(FileStringsLogic1Toggle);
  EXPECT_EQ(GetGadgetText(FileStringsLogic1Toggle), "AND");
  ClickGadget(FileStringsLogic1Toggle);
  EXPECT_EQ(GetGadgetText(FileStringsLogic1Toggle), "OR");

  SetGadgetDateTime(FilterDatePickers[3], QDateTime(QDate(2024, 3, 5), QTime(9, 7, 30)));
  // The zero button keeps the date in picker 3 and sets its time to midnight, so 9:07:30 becomes
  // 0:00.
  ClickGadget(DateToZeroButton);
  EXPECT_EQ(GetGadgetDateTime(FilterDatePickers[3]), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));

  // The link turns off each of these seven filter checks; the header-row check, the typed file
  // types and the shown marker are set beforehand to prove that it leaves them alone.
  const int filters[] = {NameFilter1Check, NameFilter2Check, SizeFilterCheck, PathLengthFilterCheck, DateFilterCheck,
                         AttribFilterCheck, AvFilterCheck};
  for (int f : filters) SetGadgetState(f, 1);
  SetGadgetState(ColumnHeaderRowCheck, 1);
  SetGadgetText(FileTypes1Field, "pdf");
  HideGadget(FilterMarker, false);
  guitest::Click(GadgetWidget(AllFiltersOffLink));
  Pump();
  for (int f : filters) EXPECT_EQ(GetGadgetState(f), 0) << f;
  EXPECT_EQ(GetGadgetState(ColumnHeaderRowCheck), 1);
  EXPECT_EQ(GetGadgetText(FileTypes1Field), "pdf");
  EXPECT_FALSE(IsGadgetHidden(FilterMarker)) << "the marker waits for the next listing";

  // Clicking a marker switches the option panel to the page it belongs to: the filter marker opens
  // the filters page, and the recursion marker opens the folders page.
  ClickGadget(FilterMarker);
  EXPECT_EQ(GetGadgetState(OptionPanel), PageFilters);
  // The recursion marker is made visible before it is clicked.
  HideGadget(RecursionMarker, false);
  ClickGadget(RecursionMarker);
  EXPECT_EQ(GetGadgetState(OptionPanel), PageFolders);
}

TEST_F(MainWindowTest, LayoutDefaultsTouchOnlyTheirOptions) {
  // Every option is first set away from its default so that each one's result can be told apart.
  for (int g : {FoldersCheck, DirTitleCheck, NoSlashCheck, SortFilesCheck, DateFormatCheck}) SetGadgetState(g, 1);
  SetGadgetState(DirSizeOnlyOption, 1);
  SetGadgetState(ListNormalOption, 0);
  SetGadgetState(DateFormatCombo, 3);
  SetGadgetState(DirIndentSpin, 4);
  // After the link, the five checks and the size-only option are 0, and files, the header row and
  // the normal listing option are 1; the date format choice and the indent are not layout defaults
  // and keep 3 and 4.
  ClickGadget(LayoutDefaultsLink);
  for (int g : {FoldersCheck, DirTitleCheck, NoSlashCheck, SortFilesCheck, DateFormatCheck, DirSizeOnlyOption})
    EXPECT_EQ(GetGadgetState(g), 0) << g;
  EXPECT_EQ(GetGadgetState(FilesCheck), 1);
  EXPECT_EQ(GetGadgetState(ColumnHeaderRowCheck), 1);
  EXPECT_EQ(GetGadgetState(ListNormalOption), 1);
  EXPECT_EQ(GetGadgetState(DateFormatCombo), 3);
  EXPECT_EQ(GetGadgetState(DirIndentSpin), 4);
}

TEST_F(MainWindowTest, HeadingOptionsAreOneChoice) {
  // Clicked on their round indicator.
  guitest::Click(GadgetWidget(DirSizeOnlyOption), QPoint(7, 10));
  Pump();
  // Choosing one heading option turns the other off, and this works in both directions.
  EXPECT_EQ(GetGadgetState(DirSizeOnlyOption), 1);
  EXPECT_EQ(GetGadgetState(ListNormalOption), 0);
  guitest::Click(GadgetWidget(ListNormalOption), QPoint(7, 10));
  Pump();
  EXPECT_EQ(GetGadgetState(DirSizeOnlyOption), 0);
}

TEST_F(MainWindowTest, ColumnChooserAddsEachColumnOnce) {
  ChooseAndAdd("BASE Name");
  ChooseAndAdd("BASE Name");
  // Adding the same column twice keeps one row; after an add the new row is chosen and the
  // available list has no chosen row, -1.
  EXPECT_EQ(ChosenColumns().size(), 1);
  EXPECT_EQ(GetGadgetState(ChosenColumnsList), 0);
  EXPECT_EQ(GetGadgetState(AvailableColumnsList), -1);

  // A row that differs only in case counts as the same column.
  SetGadgetItemText(ChosenColumnsList, 0, ChosenColumns()[0].toUpper());
  ChooseAndAdd("BASE Name");
  EXPECT_EQ(ChosenColumns().size(), 1);

  // A whole group: every column of it not there yet, in table order, ending chosen on the last.
  ChooseAndAdd("BASE Size");
  // Row 0 is the first group's title row, so this add takes the whole group.
  SetGadgetState(AvailableColumnsList, 0);
  ClickGadget(AddColumnButton);
  // The group's size is field 3 minus field 2 plus one, since both ends count; fields 0 and 9
  // would give 10. Name and Size are already chosen and are not added again, so the list ends with
  // exactly that many rows.
  const int basic = RowField(ColumnGroupTable[0], 3).toInt() - RowField(ColumnGroupTable[0], 2).toInt() + 1;
  EXPECT_EQ(ChosenColumns().size(), basic);
  // removeDuplicates returns how many rows it removed, so 0 means every row is distinct.
  EXPECT_EQ(ChosenColumns().removeDuplicates(), 0);
  EXPECT_EQ(GetGadgetState(ChosenColumnsList), basic - 1);
  // SelectedColumnsText joins the chosen identifiers with "|" in list order, with no separator
  // after the last one.
  const QString ids = SelectedColumnsText();
  EXPECT_TRUE(ids.startsWith("BASE Name|BASE Size|BASE LineNumber|")) << ids.toStdString();
  EXPECT_FALSE(ids.endsWith("|"));

  // Double-click on list 300 removes the chosen row.
  SetGadgetState(ChosenColumnsList, 0);
  // The double-click is posted as a gadget event and acts on row 0, which holds Name, so Size then
  // leads the text.
  PostGadgetEvent(MainWindow, ChosenColumnsList, EventTypeLeftDoubleClick);
  Pump();
  EXPECT_EQ(ChosenColumns().size(), basic - 1);
  EXPECT_TRUE(SelectedColumnsText().startsWith("BASE Size|"));
}

TEST_F(MainWindowTest, ColumnChooserMovesRemovesAndClears) {
  for (const char* id : {"BASE Name", "BASE Size", "EXT CRC32"}) ChooseAndAdd(id);
  SetGadgetState(ChosenColumnsList, 0);
  ClickGadget(ColumnUpButton);  // top row: nothing
  EXPECT_EQ(SelectedColumnsText(), "BASE Name|BASE Size|EXT CRC32");
  // Down swaps row 0 with row 1, and the choice follows the moved row to index 1.
  ClickGadget(ColumnDownButton);
  EXPECT_EQ(SelectedColumnsText(), "BASE Size|BASE Name|EXT CRC32");
  EXPECT_EQ(GetGadgetState(ChosenColumnsList), 1);
  SetGadgetState(ChosenColumnsList, 2);
  ClickGadget(ColumnDownButton);  // bottom row: nothing
  // From the bottom row Down does nothing, and Up swaps rows 2 and 1, so Size|Name|CRC32 becomes
  // Size|CRC32|Name.
  ClickGadget(ColumnUpButton);
  EXPECT_EQ(SelectedColumnsText(), "BASE Size|EXT CRC32|BASE Name");
  SetGadgetState(ChosenColumnsList, -1);
  ClickGadget(RemoveColumnButton);  // no chosen row: nothing
  EXPECT_EQ(CountGadgetItems(ChosenColumnsList), 3);

  // The requester's answer is scripted before each click; No leaves all three rows, while Yes
  // clears them and logs the question as its two texts joined by a newline.
  ScriptRequesterAnswer(AnswerNo);
  ClickGadget(ClearColumnsButton);
  EXPECT_EQ(CountGadgetItems(ChosenColumnsList), 3);
  ScriptRequesterAnswer(AnswerYes);
  ClickGadget(ClearColumnsButton);
  EXPECT_EQ(SelectedColumnsText(), "");
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00128) + "\n" + T(Text::TXT00129));

  // Restoring from a "|"-joined text keeps the first of each identifier and drops those with no
  // column definition, so four entries give two.
  RestoreSelectedColumns("EXT CRC32|NOPE Nothing|EXT CRC32|BASE Name");
  EXPECT_EQ(SelectedColumnsText(), "EXT CRC32|BASE Name") << "unknown and repeated identifiers are skipped";
}

TEST_F(MainWindowTest, GroupLinksJumpAndFootnotesTell) {
  ClickGadget(GroupLinkFirst + 3);
  // The title row of group 3 is the group's start field plus 3. That row shows the group's name
  // field, becomes the chosen row and is scrolled to the top.
  const int title = RowField(ColumnGroupTable[3], 2).toInt() + 3;
  EXPECT_EQ(GetGadgetState(AvailableColumnsList), title);
  EXPECT_EQ(GetGadgetItemText(AvailableColumnsList, title), RowField(ColumnGroupTable[3], 1));
  EXPECT_EQ(GetGadgetAttribute(AvailableColumnsList, AttrTopIndex), title);
  ClickGadget(GroupLinkFirst);
  EXPECT_EQ(GetGadgetState(AvailableColumnsList), 0);

  // Link index 1 shows footnote [2], because links count from 0 while footnotes count from 1.
  ClickGadget(FootnoteLinkFirst + 1);
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00013) + "\n[2] " + T(Text::TXT00182));
  // Footnote 6 may set the map-link template; an empty answer keeps it.
  GoogleMapsURL = "https://maps.example/?q=%lat,%lon";
  // Each click on the last footnote uses the scripted Yes first and then the scripted text; a
  // non-empty text replaces the template.
  ScriptRequesterAnswer(AnswerYes);
  ScriptRequestTextAnswer("");
  ClickGadget(FootnoteLinkLast);
  EXPECT_EQ(GoogleMapsURL, "https://maps.example/?q=%lat,%lon");
  ScriptRequesterAnswer(AnswerYes);
  ScriptRequestTextAnswer("https://other.example/%lat/%lon");
  ClickGadget(FootnoteLinkLast);
  EXPECT_EQ(GoogleMapsURL, "https://other.example/%lat/%lon");
}

TEST_F(MainWindowTest, MenuChecksToggleAndTheLoopEnds) {
  // Pump returns true while the loop should go on; each trigger of the checkable item flips its
  // state between 0 and 1.
  EXPECT_TRUE(TriggerMenuItem(MenuFollowReparsePoints));
  EXPECT_TRUE(Pump());
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuFollowReparsePoints), 1);
  TriggerMenuItem(MenuFollowReparsePoints);
  Pump();
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuFollowReparsePoints), 0);

  // The close box of window 0 and menu item 1 end the loop; other windows' close boxes do not.
  PostWindowEvent(EventKindCloseWindow, FolderTreeWindow);
  EXPECT_TRUE(Pump());
  PostWindowEvent(EventKindCloseWindow, MainWindow);
  // Pump returns false once the main window's close box has been dispatched.
  EXPECT_FALSE(Pump());
  PostMenuEvent(MainWindow, MenuExit);
  // The exit menu event is already queued, so the loop handles it and returns instead of waiting
  // for input.
  MainEventLoop();  // returns at once
  SUCCEED();
}

TEST_F(MainWindowTest, TreeChoiceBecomesTheStartFolderAndClearsTheFavourite) {
  AddGadgetItem(FavouritesList, -1, "Documents");
  SetGadgetState(FavouritesList, 0);
  SetGadgetText(FolderTreeGadget, "/tmp/");
  // A change event from the folder tree sets StartFolder to the tree's text and sets the favourite
  // list's choice to -1.
  PostGadgetEvent(MainWindow, FolderTreeGadget, EventTypeChange);
  Pump();
  EXPECT_EQ(StartFolder, "/tmp/");
  EXPECT_EQ(GetGadgetState(FavouritesList), -1);
}

TEST_F(MainWindowTest, FileOperationPoliciesSwitchChoicesOff) {
  DoNotAllowDeletion = 1;
  DoNotAllowMoving = 2;
  // Deletion policy 1 disables the recycle and delete choices and moving policy 2 disables move,
  // while copy and replicate stay enabled.
  ApplyFileOperationPolicies();
  EXPECT_TRUE(IsGadgetDisabled(RecycleOption));
  EXPECT_TRUE(IsGadgetDisabled(DeleteOption));
  EXPECT_FALSE(IsGadgetDisabled(CopyOption));
  EXPECT_TRUE(IsGadgetDisabled(MoveOption));
  EXPECT_FALSE(IsGadgetDisabled(ReplicateOption));
  // The policies are globals, so they are reset for the tests that follow.
  DoNotAllowDeletion = DoNotAllowMoving = 0;
}

TEST_F(MainWindowTest, OfficeButtonsFollowWhatIsInstalled) {
  WordInstalled = ExcelInstalled = WriterInstalled = CalcInstalled = false;
  const int full = GadgetHeight(ClipboardButton);
  // With nothing found, the Word button takes both names at full height and the Writer button is
  // hidden; the Excel button's caption names Calc too.
  PlaceOfficeButtons();
  EXPECT_EQ(GetGadgetText(WordButton), "Word,Writer");
  EXPECT_TRUE(IsGadgetHidden(WriterButton));
  EXPECT_EQ(GadgetHeight(WordButton), full);
  EXPECT_EQ(GetGadgetText(ExcelButton), "Excel,Calc");

  // An office whose check did not finish is offered as an installed one.
  for (bool* offered : {&CalcInstalled, &CalcUnknown}) {
    BuildMainWindow();
    *offered = true;
    // This is read before placing, since placing the buttons moves Calc to it.
    const int excelY = GadgetY(ExcelButton);
    PlaceOfficeButtons();
    EXPECT_TRUE(IsGadgetHidden(ExcelButton));
    EXPECT_EQ(GadgetY(CalcButton), excelY);
    EXPECT_EQ(GadgetHeight(CalcButton), full);
    *offered = false;
  }
}

TEST_F(MainWindowTest, ColumnsAreAddedByKeyboard) {
  // The panel is switched to page 1 and the window is activated, with events processed, so key
  // presses reach a focused widget.
  SetGadgetState(OptionPanel, 1);
  SetActiveWindow(MainWindow);
  QApplication::processEvents();
  const auto focused = [] { return GetActiveGadget(); };
  // Reached backwards from the arrow button, the list shows the row the keys act on.
  SetActiveGadget(AddColumnButton);
  // Shift+Backtab from the add button moves focus back to the available list, and entering the
  // list shows row 0 as the row the keys act on.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  Pump();
  ASSERT_EQ(focused(), AvailableColumnsList);
  EXPECT_EQ(GetGadgetState(AvailableColumnsList), 0) << "no row shown where the keys act";

  // Return adds the column the keys moved to, as a double click does, and the chosen list takes
  // the focus.
  const int name = AvailableRowOf("BASE Name");
  // Down is pressed once for each row between the current row and Name's row, so the current row
  // ends on Name.
  for (int r = GetGadgetState(AvailableColumnsList); r < name; ++r) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  Pump();
  ASSERT_EQ(GetGadgetState(AvailableColumnsList), name);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  Pump();
  EXPECT_EQ(SelectedColumnsText(), "BASE Name");
  EXPECT_EQ(focused(), ChosenColumnsList);
  EXPECT_EQ(GetGadgetState(ChosenColumnsList), 0);

  // The arrow button pressed by Space does the same.
  SetActiveGadget(AvailableColumnsList);
  SetGadgetState(AvailableColumnsList, AvailableRowOf("BASE Size"));
  // Tab from the available list reaches the add button, and Space presses it; Size is added after
  // Name and the focus again moves to the chosen list.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  Pump();
  ASSERT_EQ(focused(), AddColumnButton);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  Pump();
  EXPECT_EQ(SelectedColumnsText(), "BASE Name|BASE Size");
  EXPECT_EQ(focused(), ChosenColumnsList);
}
