// Window 6, the column titles editor: in-place editing of its list through real input, the file
// OK writes, and the next listing that uses it.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "../platform/gui_test_support.h"
#include "base/formatting.h"
#include "engine/listing.h"
#include "listing_window_test_support.h"
#include "ui/column_titles_window.h"
#include "ui/gadget_build.h"
#include "ui/list_edit.h"
#include "ui/settings.h"
#include "base/text_table.h"

using namespace enginetest;

namespace {

QTreeWidget* Tree() { return qobject_cast<QTreeWidget*>(GadgetWidget(ColumnTitlesList)); }

int RowOfId(const QString& id) {
  for (std::size_t k = 0; k < ColumnList.size(); ++k)
    if (ColumnList[k].columnId == id) return int(k);
  return -1;
}

struct ColumnTitlesTest : EngineTest {
  TempFolder app;
  void SetUp() override {
    EngineTest::SetUp();
    AppDataDir = app.path();
    SetMenuItemState(MainMenu, MenuNoStringEllipsis, 0);
  }
  void TearDown() override {
    CloseColumnTitlesWindow();
    NoStringEllipsis = false;
    EngineTest::TearDown();
  }
  void Open() {
    guitest::Click(GadgetWidget(ColumnTitlesButton));
    uitest::Pump();
    ASSERT_TRUE(IsWindow(ColumnTitlesWindow));
  }
  QPoint CellCentre(int row, int column) {
    QTreeWidget* tree = Tree();
    tree->scrollToItem(tree->topLevelItem(row));
    QApplication::processEvents();
    return tree->visualRect(tree->model()->index(row, column)).center();
  }
  // A double-click on the cell; the field that opened over it, or null.
  QLineEdit* OpenCell(int row, int column) {
    guitest::DoubleClick(Tree()->viewport(), CellCentre(row, column));
    uitest::Pump();
    for (QLineEdit* e : Tree()->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  }
  void Type(QLineEdit* field, const QString& text, int endKey = Qt::Key_Return) {
    field->selectAll();
    guitest::TypeText(field, text);
    guitest::Key(field, endKey);
    uitest::Pump();
  }
  // Check box 359, clicked on its box.
  void ClickCheck() {
    QWidget* box = GadgetWidget(NoEllipsisCheck);
    guitest::Click(box, QPoint(8, box->height() / 2));
  }
  QString Cell(int row, int column) { return GetGadgetItemText(ColumnTitlesList, row, column); }
  void Ok() {
    guitest::Click(GadgetWidget(ColumnTitlesOkButton));
    uitest::Pump();
  }
};

}  // namespace

TEST_F(ColumnTitlesTest, OpensWithEveryColumnItsDefaultsInGreyAndTheChosenOnesShaded) {
  Choose({"BASE Name"});
  ColumnTitlesMap["EXT Title"] = {"Own title", "", "40"};
  Open();
  ASSERT_EQ(CountGadgetItems(ColumnTitlesList), int(ColumnList.size()));
  EXPECT_EQ(CountGadgetColumns(ColumnTitlesList), 4);
  const int name = RowOfId("BASE Name"), title = RowOfId("EXT Title");
  EXPECT_EQ(Cell(name, 0), ColumnList[size_t(name)].description);
  EXPECT_EQ(Cell(name, 1), "Name");
  EXPECT_EQ(Cell(name, 2), "256" + FixedCellMark);
  EXPECT_EQ(GetGadgetItemColour(ColumnTitlesList, name, FrontColour, 1), QColor(196, 196, 196));
  EXPECT_EQ(GetGadgetItemColour(ColumnTitlesList, name, BackColour, 0), QColor(224, 224, 224));
  EXPECT_FALSE(GetGadgetItemColour(ColumnTitlesList, title, BackColour, 0).isValid());
  // An own value shows in the list's colour.
  EXPECT_EQ(Cell(title, 1), "Own title");
  EXPECT_FALSE(GetGadgetItemColour(ColumnTitlesList, title, FrontColour, 1).isValid());
  EXPECT_EQ(Cell(title, 2), "80");
  EXPECT_EQ(GetGadgetItemColour(ColumnTitlesList, title, FrontColour, 2), QColor(196, 196, 196));
  EXPECT_EQ(Cell(title, 3), "40");
  // The window lies over its owner, its widths cannot be dragged.
  EXPECT_EQ(WindowWidget(ColumnTitlesWindow)->parentWidget(), WindowWidget(MainWindow));
  EXPECT_EQ(Tree()->header()->sectionResizeMode(1), QHeaderView::Fixed);
}

TEST_F(ColumnTitlesTest, CellsAreEditedInPlaceAndOkKeepsWhatDiffersFromTheDefaults) {
  Choose({"BASE Name", "EXT Title"});
  Open();
  const int name = RowOfId("BASE Name"), title = RowOfId("EXT Title"), dims = RowOfId("EXT Dimension");

  QLineEdit* field = OpenCell(name, 1);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "Name");
  Type(field, "File");
  EXPECT_FALSE(IsCellEditOpen(ColumnTitlesList));
  EXPECT_EQ(Cell(name, 1), "File");
  EXPECT_FALSE(GetGadgetItemColour(ColumnTitlesList, name, FrontColour, 1).isValid()) << "changed: normal colour";

  // Escape drops what was typed; the cell keeps text and colour, the window stays open.
  field = OpenCell(title, 1);
  ASSERT_NE(field, nullptr);
  Type(field, "Dropped", Qt::Key_Escape);
  EXPECT_EQ(Cell(title, 1), "Title");
  EXPECT_EQ(GetGadgetItemColour(ColumnTitlesList, title, FrontColour, 1), QColor(196, 196, 196));
  EXPECT_TRUE(IsWindow(ColumnTitlesWindow));
  // Return with the text unchanged leaves the colour grey.
  field = OpenCell(title, 1);
  ASSERT_NE(field, nullptr);
  guitest::Key(field, Qt::Key_Return);
  uitest::Pump();
  EXPECT_EQ(GetGadgetItemColour(ColumnTitlesList, title, FrontColour, 1), QColor(196, 196, 196));

  // Widths: the sign dropped, text that is no number is no width, an export width always counts.
  field = OpenCell(title, 2);
  ASSERT_NE(field, nullptr);
  Type(field, "-15");
  field = OpenCell(dims, 2);
  ASSERT_NE(field, nullptr);
  Type(field, "abc");
  field = OpenCell(dims, 3);
  ASSERT_NE(field, nullptr);
  Type(field, "32");
  // The description and a fixed width never open; the fixed one says why.
  EXPECT_EQ(OpenCell(name, 0), nullptr);
  RequesterLog().clear();
  EXPECT_EQ(OpenCell(name, 2), nullptr);
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_EQ(RequesterLog()[0], "Information\n  \u221A  " + T(Text::GAD00330));

  // Scrolling while a cell is open keeps the typed text first.
  field = OpenCell(dims, 1);
  ASSERT_NE(field, nullptr);
  field->selectAll();
  guitest::TypeText(field, "Size");
  // (Away from where it stands, whatever the font lets the list show at once.)
  QScrollBar* bar = Tree()->verticalScrollBar();
  bar->setValue(bar->value() == bar->maximum() ? 0 : bar->maximum());
  uitest::Pump();
  EXPECT_FALSE(IsCellEditOpen(ColumnTitlesList));
  EXPECT_EQ(Cell(dims, 1), "Size");

  ClickCheck();
  Ok();
  EXPECT_FALSE(IsWindow(ColumnTitlesWindow));
  ASSERT_EQ(ColumnTitlesMap.size(), 3);
  EXPECT_EQ(ColumnTitlesMap["BASE Name"].title, "File");
  EXPECT_EQ(ColumnTitlesMap["EXT Title"].title, "");
  EXPECT_EQ(ColumnTitlesMap["EXT Title"].width, "15");
  EXPECT_EQ(ColumnTitlesMap["EXT Dimension"].title, "Size");
  EXPECT_EQ(ColumnTitlesMap["EXT Dimension"].width, "");
  EXPECT_EQ(ColumnTitlesMap["EXT Dimension"].exportWidth, "32");
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuNoStringEllipsis), 1) << "the next listing's choice";
  EXPECT_EQ(ReadFile(ColumnTitlesFilePath()), QByteArray("\xEF\xBB\xBF\r\nBASE Name = *\tFile\t\t\r\n"
                                                       "EXT Title = *\t\t15\t\r\nEXT Dimension = *\tSize\t\t32\r\n"));

  // The next listing uses the title and cuts no text with the mark.
  MakeFile(P("a.txt"), "x");
  SetGadgetState(ColumnHeaderRowCheck, 1);
  List();
  ASSERT_TRUE(ListingOnShow());
  EXPECT_TRUE(ListingOnShow()->options.noStringEllipsis);
  EXPECT_TRUE(NoStringEllipsis);
  EXPECT_EQ(HeaderTitles.section(u'\t', 0, 0), "File");

  // Opened again, the own values show in the list's colour and the defaults in grey.
  Open();
  EXPECT_EQ(Cell(name, 1), "File");
  EXPECT_FALSE(GetGadgetItemColour(ColumnTitlesList, name, FrontColour, 1).isValid());
  EXPECT_EQ(Cell(title, 2), "15");
  EXPECT_EQ(GetGadgetState(NoEllipsisCheck), 1);
  // Typing the default again removes that override.
  field = OpenCell(name, 1);
  ASSERT_NE(field, nullptr);
  Type(field, "Name");
  Ok();
  EXPECT_FALSE(ColumnTitlesMap.contains("BASE Name"));
  EXPECT_TRUE(ColumnTitlesMap.contains("EXT Title"));
}

// By keyboard alone: F2 and Return open the current row's title, Tab goes on to the row's next
// cell (a fixed width too, which takes no typing), Return keeps what was typed.
TEST_F(ColumnTitlesTest, TheKeyboardOpensTheCellsOfTheCurrentRow) {
  Choose({"BASE Name"});
  Open();
  const int name = RowOfId("BASE Name"), title = RowOfId("EXT Title");
  QApplication::setActiveWindow(WindowWidget(ColumnTitlesWindow));
  Tree()->setCurrentItem(Tree()->topLevelItem(title));
  Tree()->setFocus();
  auto openField = [] {
    for (QLineEdit* e : Tree()->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return static_cast<QLineEdit*>(nullptr);
  };
  int row = -1, column = -1;
  for (int key : {Qt::Key_F2, Qt::Key_Return}) {
    QTest::keyClick(Tree(), Qt::Key(key));
    ASSERT_TRUE(IsCellEditOpen(ColumnTitlesList, &row, &column)) << key;
    EXPECT_EQ(std::pair(row, column), std::pair(title, 1));
    ASSERT_EQ(QApplication::focusWidget(), openField());
    QTest::keyClick(openField(), Qt::Key_Escape);
    EXPECT_FALSE(IsCellEditOpen(ColumnTitlesList));
    EXPECT_EQ(QApplication::focusWidget(), Tree());
  }
  QTest::keyClick(Tree(), Qt::Key_F2);
  QTest::keyClicks(openField(), "Heading");
  QTest::keyClick(openField(), Qt::Key_Tab);
  ASSERT_TRUE(IsCellEditOpen(ColumnTitlesList, &row, &column));
  EXPECT_EQ(column, 2);
  EXPECT_EQ(Cell(title, 1), "Heading");
  QTest::keyClicks(openField(), "33");
  QTest::keyClick(openField(), Qt::Key_Tab);
  ASSERT_TRUE(IsCellEditOpen(ColumnTitlesList, &row, &column));
  EXPECT_EQ(column, 3);
  QTest::keyClick(openField(), Qt::Key_Backtab);
  ASSERT_TRUE(IsCellEditOpen(ColumnTitlesList, &row, &column));
  EXPECT_EQ(column, 2);
  QTest::keyClick(openField(), Qt::Key_Return);
  EXPECT_FALSE(IsCellEditOpen(ColumnTitlesList));
  EXPECT_EQ(Cell(title, 2), "33");
  EXPECT_EQ(QApplication::focusWidget(), Tree());

  // A row whose width is fixed: Tab goes from the title to the width, which takes no typing,
  // and on to the export width; Shift+Tab back the same way.
  Tree()->setCurrentItem(Tree()->topLevelItem(name));
  QTest::keyClick(Tree(), Qt::Key_Return);
  ASSERT_TRUE(IsCellEditOpen(ColumnTitlesList, &row, &column));
  EXPECT_EQ(std::pair(row, column), std::pair(name, 1));
  const QString fixed = Cell(name, 2);
  ASSERT_TRUE(fixed.endsWith(FixedCellMark));
  QTest::keyClick(openField(), Qt::Key_Tab);
  ASSERT_TRUE(IsCellEditOpen(ColumnTitlesList, &row, &column));
  EXPECT_EQ(column, 2);
  QTest::keyClicks(openField(), "99");
  QTest::keyClick(openField(), Qt::Key_Tab);
  ASSERT_TRUE(IsCellEditOpen(ColumnTitlesList, &row, &column));
  EXPECT_EQ(column, 3);
  EXPECT_EQ(Cell(name, 2), fixed);
  QTest::keyClicks(openField(), "40");
  QTest::keyClick(openField(), Qt::Key_Backtab);
  ASSERT_TRUE(IsCellEditOpen(ColumnTitlesList, &row, &column));
  EXPECT_EQ(column, 2);
  EXPECT_EQ(Cell(name, 3), "40");
  QTest::keyClick(openField(), Qt::Key_Backtab);
  ASSERT_TRUE(IsCellEditOpen(ColumnTitlesList, &row, &column));
  EXPECT_EQ(column, 1);
  QTest::keyClick(openField(), Qt::Key_Escape);
  EXPECT_TRUE(RequesterLog().isEmpty());
  Ok();
  EXPECT_EQ(ColumnTitlesMap["BASE Name"].width, "") << "the fixed width is kept";
  EXPECT_EQ(ColumnTitlesMap["BASE Name"].exportWidth, "40");
}

TEST_F(ColumnTitlesTest, CancelEscapeAndTheCloseBoxKeepNothing) {
  ColumnTitlesMap["BASE Name"] = {"Kept", "", ""};
  WriteFile(ColumnTitlesFilePath(), "old");
  for (int how = 0; how < 3; ++how) {
    Open();
    QLineEdit* field = OpenCell(RowOfId("BASE Name"), 1);
    ASSERT_NE(field, nullptr);
    Type(field, "Changed");
    ClickCheck();
    if (how == 0) guitest::Click(GadgetWidget(ColumnTitlesCancelButton));
    if (how == 1) guitest::Key(Tree(), Qt::Key_Escape, QString(), true);
    if (how == 2) WindowWidget(ColumnTitlesWindow)->close();
    uitest::Pump();
    EXPECT_FALSE(IsWindow(ColumnTitlesWindow)) << how;
    EXPECT_EQ(ColumnTitlesMap["BASE Name"].title, "Kept");
    EXPECT_EQ(ReadFile(ColumnTitlesFilePath()), "old");
    EXPECT_EQ(GetMenuItemState(MainMenu, MenuNoStringEllipsis), 0);
  }
}

TEST_F(ColumnTitlesTest, AFileThatCannotBeWrittenIsSaidAndTheTitlesStillApply) {
  AppDataDir = app.file("missing/");
  Open();
  QLineEdit* field = OpenCell(RowOfId("BASE Name"), 1);
  ASSERT_NE(field, nullptr);
  Type(field, "Only now");
  RequesterLog().clear();
  Ok();
  EXPECT_EQ(ColumnTitlesMap["BASE Name"].title, "Only now");
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_TRUE(RequesterLog()[0].contains(T(Text::TXT00093)));
}

TEST(ColumnTitleWidths, AreReadAsWholeNumbersWithoutSign) {
  const std::pair<const char*, const char*> cases[] = {
      {"12", "12"}, {"-15", "15"}, {"abc", "0"}, {"", "0"}, {"  7x", "7"}, {"$1F", "31"}, {"%101", "5"},
      {"14   \u221A", "14"}, {"+3", "3"},
  };
  for (const auto& [cell, value] : cases) EXPECT_EQ(WidthCellValue(QString::fromUtf8(cell)), value) << cell;
  EXPECT_EQ(ParseWholeNumber("99999999999999999999999"), std::numeric_limits<qint64>::max());
  EXPECT_EQ(ParseWholeNumber("-9223372036854775808"), std::numeric_limits<qint64>::min());
}
