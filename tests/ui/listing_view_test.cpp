// The listing as the main window draws, sizes and scrolls it.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QImage>
#include <cmath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include "../platform/gui_test_support.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "platform/gui/auto_resize.h"
#include "platform/gui/gadget_helpers.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "test_support.h"
#include "ui/listing_view.h"
#include "ui/listing_window.h"
#include "ui/option_dependencies.h"
#include "ui/state.h"
#include "ui_test_support.h"

using namespace uitest;

namespace {

struct ListingViewTest : MainWindowTest {
  // A listing on show of columns this wide (entry k for column k).
  static void ShowWidths(std::vector<int> widths) {
    auto shown = std::make_shared<Listing>();
    shown->columnWidths = std::move(widths);
    SetListingOnShow(shown);
  }
  void Fill(const std::vector<std::pair<QString, char>>& rows) {
    ClearGadgetItems(ListingGadget);
    for (const auto& [text, marker] : rows) {
      const int i = AddGadgetItem(ListingGadget, -1, text);
      SetGadgetItemData(ListingGadget, i, marker);
    }
    ListRowCount = CountGadgetItems(ListingGadget);
  }
  QImage Grab() {
    QApplication::processEvents();
    auto* view = qobject_cast<QAbstractItemView*>(GadgetWidget(ListingGadget));
    view->viewport()->repaint();
    return view->viewport()->grab().toImage();
  }
  int RowTop(int row) { return row * ListRowHeight; }
  // Where the field that follows `characters` characters of the row begins, in pixels.
  static int FieldStart(int characters) { return int(std::lround(characters * ListCharWidth)); }
};

}  // namespace

TEST_F(ListingViewTest, RowsAreColouredByTheirMarker) {
  ShowWidths({0, 6, 4});
  Fill({{"Name\tSize", 'T'}, {"/data/", 'Z'}, {"a.txt\t12", 0}, {"Sum\t12", 'S'}, {"TOTAL\t12", 'X'}});
  const QImage img = Grab();
  // Far right of each row only the fill shows.
  const int x = img.width() - 5;
  const int fills[] = {204, 238, 255, 255, 204};
  for (int row = 0; row < 5; ++row) {
    const QColor c = img.pixelColor(x, RowTop(row) + ListRowHeight / 2);
    EXPECT_EQ(c, QColor(fills[row], fills[row], fills[row])) << "row " << row;
  }
  // Separators: two pixels wide, four pixels left of field 2's area, on every row.
  const int separatorX = FieldStart(6 + 2) - 6;
  EXPECT_EQ(img.pixelColor(separatorX, RowTop(2) + 1), QColor(238, 238, 238));
  EXPECT_EQ(img.pixelColor(separatorX + 1, RowTop(2) + 1), QColor(238, 238, 238));
  // The header row puts its texts on white boxes: some white where text stands on the grey fill.
  bool white = false;
  for (int px = 2; px < 4 * ListCharWidth && !white; ++px) white = img.pixelColor(px, RowTop(0) + 2) == Qt::white;
  EXPECT_TRUE(white);
  // The sum row's text is grey, not black.
  bool grey = false, black = false;
  for (int px = 2; px < 3 * ListCharWidth; ++px)
    for (int py = RowTop(3); py < RowTop(4); ++py) {
      const QColor c = img.pixelColor(px, py);
      grey |= c == QColor(136, 136, 136);
      black |= c == Qt::black;
    }
  EXPECT_TRUE(grey);
  EXPECT_FALSE(black);
}

TEST_F(ListingViewTest, TheMarkedCellIsHighlightedAndRemembered) {
  ShowWidths({0, 6, 4});
  Fill({{"a.txt\t12", 0}, {"b.txt\t34", 'S'}, {"blank", 0}});
  MarkedRow = 1;
  MarkedCellX = FieldStart(8) + 3;  // inside field 2
  MarkedCellText.clear();
  QImage img = Grab();
  EXPECT_EQ(MarkedRowText, "b.txt\t34");
  EXPECT_EQ(MarkedCellText, "34");
  bool highlighted = false;
  for (int px = FieldStart(8) + 2; px < FieldStart(11) && !highlighted; ++px)
    highlighted = img.pixelColor(px, RowTop(1) + ListRowHeight / 2) == ListMarkBackColour;
  EXPECT_TRUE(highlighted);

  // On a field's very start nothing is marked and the cell text stays.
  MarkedCellX = FieldStart(8);
  Grab();
  EXPECT_EQ(MarkedCellText, "34");
  // A row of one field is marked whole.
  MarkedRow = 2;
  MarkedCellX = 9999;
  Grab();
  EXPECT_EQ(MarkedCellText, "blank");
  MarkedRow = -1;
}

TEST_F(ListingViewTest, SizingMovesTheListingAreaAndItsScrollBar) {
  const int listW = GadgetWidth(ListingGadget), listH = GadgetHeight(ListingGadget);
  const int areaW = GadgetWidth(ListAreaContainer), areaH = GadgetHeight(ListAreaContainer);
  const int panelW = GadgetWidth(OptionPanel);
  ResizeWindow(MainWindow, IgnoreValue, IgnoreValue, WindowWidth(MainWindow) + 100, WindowHeight(MainWindow) + 50);
  EXPECT_EQ(GadgetWidth(ListingGadget), listW + 100);
  EXPECT_EQ(GadgetHeight(ListingGadget), listH + 50);
  EXPECT_EQ(GadgetWidth(ListAreaContainer), areaW + 100);
  EXPECT_EQ(GadgetHeight(ListAreaContainer), areaH + 50);
  EXPECT_EQ(GadgetWidth(OptionPanel), panelW) << "the panel keeps its size";
  ASSERT_NE(ListScrollBar, nullptr);
  EXPECT_EQ(ListScrollBar->x(), areaW + 100 - VerticalScrollBarWidth() - 3);
  EXPECT_EQ(ListScrollBar->height(), areaH + 50 - HorizontalScrollBarHeight() - 3);
  EXPECT_EQ(ListVisibleRows, (GadgetHeight(ListingGadget) - HorizontalScrollBarHeight()) / ListRowHeight);
}

// A window smaller than its content (the default size at a large interface scale, fitted into a
// small screen): the listing keeps five rows below its title strip, the rows below the panel stay
// inside the window without running into each other, the tab bar scrolls to the tab Ctrl+Tab
// chooses, and Tab reaches the gadgets of a page that lie beyond its visible part.
TEST_F(ListingViewTest, ASmallWindowKeepsEveryControlInReachAndFiveRowsOfTheListing) {
  auto* tabs = static_cast<QTabWidget*>(GadgetWidget(OptionPanel));
  for (const QSize inner : {QSize(790, 440), QSize(600, 360)}) {
    SCOPED_TRACE(inner.width());
    WindowBounds(MainWindow, inner.width(), inner.height(), 16000, 16000);
    ResizeWindow(MainWindow, IgnoreValue, IgnoreValue, inner.width(), inner.height());
    QApplication::processEvents();
    ASSERT_EQ(WindowWidth(MainWindow), inner.width());
    EXPECT_GE(ListVisibleRows, 6) << "five rows and the title strip";
    const QRect window(0, 0, inner.width(), inner.height());
    auto rect = [](int g) { return QRect(GadgetX(g), GadgetY(g), GadgetWidth(g), GadgetHeight(g)); };
    for (int g : {int(OptionPanel), StartButton, StatusText, BusyText, RecursionMarker, FilterMarker, SearchCounterText,
                  SearchLabel, SearchField, SearchFromTopButton, SearchOnButton, ListedCountText, ListedCountLabel,
                  ListAreaContainer})
      EXPECT_TRUE(window.contains(rect(g))) << g;
    for (auto [left, right] : {std::pair{StatusText, StartButton}, {StartButton, BusyText}, {BusyText, FilterMarker},
                               {FilterMarker, RecursionMarker}, {SearchCounterText, SearchLabel}, {SearchLabel, SearchField},
                               {SearchField, SearchFromTopButton}, {SearchOnButton, ListedCountText},
                               {ListedCountText, ListedCountLabel}})
      EXPECT_LE(rect(left).right(), rect(right).left()) << left << " runs into " << right;
    EXPECT_LE(rect(StartButton).bottom(), rect(SearchField).top());
    EXPECT_LE(rect(SearchField).bottom(), rect(ListAreaContainer).top());
    EXPECT_GT(GadgetWidth(ListedCountText), QFontMetrics(GadgetWidget(ListedCountText)->font()).horizontalAdvance("999,999"));

    // Ctrl+Tab from a page to the last one: its tab is drawn within the bar.
    QApplication::setActiveWindow(WindowWidget(MainWindow));
    SetGadgetState(OptionPanel, 0);
    SetActiveGadget(FolderTreeGadget);
    for (int i = 1; i < tabs->count(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(tabs->currentIndex(), tabs->count() - 1);
    EXPECT_TRUE(tabs->tabBar()->rect().contains(tabs->tabBar()->tabRect(tabs->currentIndex())));

    // Tab from the folder tree on to the favourites' Sort button, at the far right of its page.
    SetGadgetState(OptionPanel, 0);
    SetActiveGadget(FolderTreeGadget);
    for (int i = 0; i < 12 && QApplication::focusWidget() != GadgetWidget(SortFavouritesButton); ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* sort = GadgetWidget(SortFavouritesButton);
    ASSERT_EQ(QApplication::focusWidget(), sort);
    auto* page = qobject_cast<QScrollArea*>(tabs->currentWidget());
    ASSERT_TRUE(page) << "a page that scrolls";
    QWidget* view = page->viewport();
    EXPECT_TRUE(view->rect().contains(QRect(sort->mapTo(view, QPoint(0, 0)), sort->size())));
    // And every gadget of every page ends where its page can be scrolled to (a picture may begin
    // above the page's edge by design).
    for (int page = 0; page < tabs->count(); ++page) {
      QWidget* surface = qobject_cast<QScrollArea*>(tabs->widget(page))->widget();
      tabs->setCurrentIndex(page);
      QApplication::processEvents();
      for (QWidget* gadget : surface->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect r = gadget->geometry();
        EXPECT_TRUE(r.right() < surface->width() && r.bottom() < surface->height())
            << page << " " << gadget->property("gadgetNumber").toInt();
      }
    }
  }
}

TEST_F(ListingViewTest, TheScrollBarFollowsItsOwnRules) {
  std::vector<std::pair<QString, char>> rows;
  for (int i = 0; i < 100; ++i) rows.push_back({QStringLiteral("row %1").arg(i), 0});
  Fill(rows);
  // The engine makes a new bar after a listing; the window takes it over.
  FreeScrollBar(ListScrollBar);
  ListVisibleRows = 30;
  ListScrollBar = CreateVerticalScrollBar(ListAreaContainer, ListingGadget, 100, 0, 16, 300, 0, 100 - 30, 30);
  BindListScrollBar();
  ScrollInfo info;
  info.mask = ScrollAll;
  GetScrollInfo(ListScrollBar, info);
  EXPECT_EQ(info.maximum, 99);
  EXPECT_EQ(info.page, 30);

  auto position = [] {
    ScrollInfo i;
    i.mask = ScrollPosition;
    GetScrollInfo(ListScrollBar, i);
    return i.position;
  };
  RequestScroll(ListScrollBar, ScrollLineDown);
  EXPECT_EQ(position(), 1);
  EXPECT_EQ(GetGadgetAttribute(ListingGadget, AttrTopIndex), 1);
  RequestScroll(ListScrollBar, ScrollPageUp);  // below one page: to the top
  EXPECT_EQ(position(), 0);
  RequestScroll(ListScrollBar, ScrollLineUp);
  EXPECT_EQ(position(), 0);
  RequestScroll(ListScrollBar, ScrollPageDown);
  RequestScroll(ListScrollBar, ScrollPageDown);
  RequestScroll(ListScrollBar, ScrollPageDown);
  EXPECT_EQ(position(), 70) << "page down near the end stops at the bar's end";
  RequestScroll(ListScrollBar, ScrollLineDown);
  EXPECT_EQ(position(), 70);
  RequestScroll(ListScrollBar, ScrollThumbTrack, 42);
  EXPECT_EQ(position(), 42);

  // Scrolling the list itself (wheel, keys) moves the bar as well.
  SetGadgetAttribute(ListingGadget, AttrTopIndex, 10);
  SyncListScrollBar();
  EXPECT_EQ(position(), 10);
}

// The bar shows where the listing is after every way of scrolling it: a new listing, the keys,
// the wheel, and the program's own scrolling.
TEST_F(ListingViewTest, TheScrollBarShowsWhereTheListingIs) {
  TempFolder tree, work;
  WorkDir = work.path();
  // Names wider than the listing: its horizontal bar shows.
  for (int i = 0; i < 400; ++i)
    WriteFile(tree.file(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')) + QString(200, u'n')), "x");
  ClearGadgetItems(ChosenColumnsList);
  for (const ColumnDefinition& d : ColumnList)
    if (d.columnId == "BASE Name")
      SetGadgetItemData(ChosenColumnsList, AddGadgetItem(ChosenColumnsList, -1, d.description), ItemDataOf(&d));
  SetMenuItemState(MainMenu, MenuNoWarnings, 1);
  LayoutDefaults();
  auto* view = qobject_cast<QAbstractItemView*>(GadgetWidget(ListingGadget));
  auto position = [] {
    ScrollInfo i;
    i.mask = ScrollPosition;
    GetScrollInfo(ListScrollBar, i);
    return i.position;
  };
  auto top = [] { return GetGadgetAttribute(ListingGadget, AttrTopIndex); };
  auto list = [&] {
    StartFolder = tree.path();
    StartListing();
    Pump();
  };
  list();
  ASSERT_GT(CountGadgetItems(ListingGadget), 400);
  ASSERT_NE(ListScrollBar, nullptr);

  view->setFocus();
  QTest::keyClick(view, Qt::Key_End);
  Pump();
  EXPECT_GT(top(), 300);
  EXPECT_EQ(position(), top()) << "End";
  QTest::keyClick(view, Qt::Key_PageUp);
  Pump();
  EXPECT_EQ(position(), top()) << "Page Up";
  const int beforeWheel = top();
  QWheelEvent wheel(QPointF(20, 20), view->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 240),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &wheel);
  Pump();
  EXPECT_LT(top(), beforeWheel);
  EXPECT_EQ(position(), top()) << "wheel";
  SetGadgetAttribute(ListingGadget, AttrTopIndex, 123);
  Pump();
  EXPECT_EQ(position(), 123) << "the program's own scrolling";

  // A new listing while the old one was scrolled: its bar shows where the new one stands.
  SetGadgetAttribute(ListingGadget, AttrTopIndex, 250);
  Pump();
  list();
  EXPECT_EQ(position(), top()) << "after a new listing";
}

// The font's advance is rarely a whole number of pixels; a field as wide as its column still
// ends before the next column's separator, at any scale of the font.
TEST_F(ListingViewTest, AFullFieldEndsBeforeTheNextColumn) {
  const QFont listingFont = GadgetWidget(ListingGadget)->font();
  for (int pixels : {12, 13, 15, 17}) {
    QFont font = listingFont;
    font.setPixelSize(pixels);
    GadgetWidget(ListingGadget)->setFont(font);
    ListCharWidth = QFontMetricsF(font).horizontalAdvance(QString(10, u'X')) / 10.0;
    ShowWidths({0, 60, 3});
    Fill({{QString(60, u'W') + "\tabc", 0}});
    const QImage img = Grab();
    // The separator as drawn: the top line of a row shows only the fill and the separators.
    int separator = -1;
    for (int x = 8; x < img.width() && separator < 0; ++x)
      if (img.pixelColor(x, RowTop(0)) == QColor(238, 238, 238)) separator = x;
    ASSERT_GT(separator, 0);
    int rightmostInk = -1;
    for (int x = 0; x < separator + 6; ++x)
      for (int y = RowTop(0); y < RowTop(0) + ListRowHeight; ++y)
        if (qGray(img.pixel(x, y)) < 100) rightmostInk = std::max(rightmostInk, x);
    EXPECT_LT(rightmostInk, separator) << pixels << " px, advance " << ListCharWidth;
    EXPECT_GT(rightmostInk, separator - 20) << "the field is drawn";
  }
  GadgetWidget(ListingGadget)->setFont(listingFont);
  MeasureListingFont();
}
