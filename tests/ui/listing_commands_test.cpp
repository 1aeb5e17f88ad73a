// The listing's clicks, popup menu, copies, open commands and search, through real input on the
// real main window and the loop's dispatch.
#include <gtest/gtest.h>

#include <cmath>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <cstring>

#include "engine/listing.h"
#include "listing_window_test_support.h"
#include "../platform/gui_test_support.h"
#include "platform/desktop_open.h"
#include "platform/gui/clipboard.h"
#include "platform/process.h"
#include "shell/listing_commands.h"
#include "shell/main_loop.h"
#include "ui/gadget_build.h"
#include "ui/listing_view.h"
#include "base/text_table.h"

using namespace enginetest;

namespace {

QWidget* Viewport() { return qobject_cast<QAbstractItemView*>(GadgetWidget(ListingGadget))->viewport(); }

QPoint RowPoint(int row, int x) { return QPoint(x, row * ListRowHeight + ListRowHeight / 2); }

struct ListingCommandsTest : EngineTest {
  uitest::RecordedOpens opened;
  void SetUp() override {
    EngineTest::SetUp();
    SetPropertiesOverDBusEnabled(false);
    SetClipboardText(QStringLiteral("before"));
  }
  void TearDown() override {
    SetPropertiesOverDBusEnabled(true);
    if (QMenu* m = MenuObject(ListPopupMenu)) m->hide();
    EngineTest::TearDown();
  }
  int RowOf(const QString& text) {
    for (int r = 0; r < CountGadgetItems(ListingGadget); ++r)
      if (GetGadgetItemText(ListingGadget, r).startsWith(text)) return r;
    return -1;
  }
  void ClickRow(int row, int x = 5, Qt::MouseButton button = Qt::LeftButton) {
    guitest::Click(Viewport(), RowPoint(row, x), button);
    uitest::Pump();
  }
  void Menu(int item) {
    if (QMenu* m = MenuObject(ListPopupMenu)) m->hide();
    ASSERT_TRUE(TriggerMenuItem(item));
    uitest::Pump();
  }
  // A listing of rows set directly, fields by TAB, on show with these widths.
  void Rows(const QStringList& rows, std::vector<int> widths) {
    ClearGadgetItems(ListingGadget);
    for (const QString& row : rows) AddGadgetItem(ListingGadget, -1, row);
    ListRowCount = int(rows.size());
    auto shown = std::make_shared<Listing>();
    shown->columnWidths = std::move(widths);
    shown->folder = Root();
    SetListingOnShow(shown);
    SetGadgetAttribute(ListingGadget, AttrHorizontalExtent, 4000);
    MarkedRow = 0;
    MarkedCellX = 0;
    QApplication::processEvents();
  }
};

}  // namespace

TEST_F(ListingCommandsTest, ClicksMarkTheRowAndCellUnderTheMouseAndTheMenuCopiesThem) {
  MakeFile(P("alpha.txt"), "12345");
  MakeFile(P("sub/beta.txt"), "1");
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(DirTitleCheck, 0);  // folder headings written
  List();
  const int rows = CountGadgetItems(ListingGadget);
  const int alpha = RowOf("alpha.txt");
  ASSERT_GT(alpha, 0);

  // A click in the second field: the row and that cell are marked, the counter follows.
  const int sizeX = (ColumnWidths[1] + 2) * ListCharWidth + 4;
  ClickRow(alpha, sizeX);
  EXPECT_EQ(MarkedRow, alpha);
  EXPECT_EQ(MarkedRowText, GetGadgetItemText(ListingGadget, alpha));
  EXPECT_EQ(MarkedCellText.trimmed(), GetGadgetItemText(ListingGadget, alpha).section(u'\t', 1, 1).trimmed());
  EXPECT_EQ(GetGadgetText(SearchCounterText), T(Text::GAD00221) + QStringLiteral(" %1 / %2").arg(alpha + 1).arg(rows));

  // The right button marks what it is on and opens the menu there.
  const int beta = RowOf("beta.txt");
  ClickRow(beta, 5, Qt::RightButton);
  EXPECT_EQ(MarkedRow, beta);
  ASSERT_NE(MenuObject(ListPopupMenu), nullptr);
  EXPECT_TRUE(MenuObject(ListPopupMenu)->isVisible());
  Menu(MenuCopyCell);
  EXPECT_EQ(GetClipboardText(), "beta.txt");
  Menu(MenuCopyRow);
  EXPECT_EQ(GetClipboardText(), GetGadgetItemText(ListingGadget, beta).trimmed());
  EXPECT_TRUE(GetClipboardText().contains(u'\t'));

  // The whole list: one line per row, one trimmed field per column, no TAB at the end.
  Menu(MenuCopyList);
  const QStringList lines = GetClipboardText().split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), rows + 1);
  EXPECT_EQ(lines.last(), QString());
  for (int r = 0; r < rows; ++r) {
    const QString row = GetGadgetItemText(ListingGadget, r).trimmed();
    if (row.isEmpty()) {
      EXPECT_EQ(lines[r], QString()) << r;
      continue;
    }
    EXPECT_EQ(lines[r].count(u'\t'), 1) << lines[r].toStdString();
    EXPECT_EQ(lines[r].section(u'\t', 0, 0), row.section(u'\t', 0, 0).trimmed());
  }

  // A click below the last row changes nothing.
  ClickRow(rows + 3);
  EXPECT_EQ(MarkedRow, beta);
}

// A name's blanks at its ends are its own: the copies of a cell, a row and the whole list keep
// them and lose only the blanks that align the columns.
TEST_F(ListingCommandsTest, CopiesKeepTheBlanksOfANameAndDropThePadding) {
  MakeFile(P("trail "), "12345");
  MakeFile(P(" lead"), "1");
  Choose({"BASE Size", "BASE Name"});
  SetGadgetState(DirTitleCheck, 0);
  List();
  const int nameX = (ColumnWidths[1] + 2) * ListCharWidth + 4;
  for (const auto& [name, size] : {std::pair<QString, QString>{"trail ", "5"}, {" lead", "1"}}) {
    SCOPED_TRACE(name.toStdString());
    int row = -1;
    for (int r = 0; r < CountGadgetItems(ListingGadget); ++r)
      if (GetGadgetItemText(ListingGadget, r).section(u'\t', 1) == name) row = r;
    ASSERT_GE(row, 0);
    ClickRow(row, nameX, Qt::RightButton);
    Menu(MenuCopyCell);
    EXPECT_EQ(GetClipboardText(), name);
    Menu(MenuCopyRow);
    EXPECT_EQ(GetClipboardText(), size + u'\t' + name);
    Menu(MenuCopyList);
    EXPECT_TRUE(GetClipboardText().contains("\r\n" + size + u'\t' + name + "\r\n")) << GetClipboardText().toStdString();
  }
}

TEST_F(ListingCommandsTest, OpenCommandsFindThePathOfTheMarkedRow) {
  MakeFile(P("alpha.txt"), "x");
  MakeFile(P("sub/beta.txt"), "y");
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(DirTitleCheck, 0);
  List();
  const int beta = RowOf("beta.txt");
  ASSERT_GT(beta, 0);

  // Without a path column the nearest heading above gives the folder, the name the file.
  guitest::DoubleClick(Viewport(), RowPoint(beta, 5));
  uitest::Pump();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().toLocalFile(), P("sub/beta.txt"));
  Menu(MenuOpenFolder);
  EXPECT_EQ(opened.back().toLocalFile(), P("sub/"));
  Menu(MenuOpenFile);
  EXPECT_EQ(opened.back().toLocalFile(), P("sub/beta.txt"));

  // A heading row opens its own folder; its properties are the folder's.
  const int heading = RowOf(P("sub/"));
  ASSERT_GE(heading, 0);
  ClickRow(heading);
  Menu(MenuOpenFolder);
  EXPECT_EQ(opened.back().toLocalFile(), P("sub/"));
  RequesterLog().clear();
  Menu(MenuProperties);
  ASSERT_FALSE(RequesterLog().isEmpty());
  EXPECT_TRUE(RequesterLog().last().contains(DisplayPath(P("sub/")))) << RequesterLog().last().toStdString();

  // A file gone since the listing is reported, and nothing is opened.
  ASSERT_TRUE(QFile::remove(P("sub/beta.txt")));
  const size_t before = opened.size();
  RequesterLog().clear();
  ClickRow(beta);
  Menu(MenuOpenFile);
  EXPECT_EQ(opened.size(), before);
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_EQ(RequesterLog()[0], T(Text::TXT00013) + u'\n' + T(Text::TXT00153));
}

TEST_F(ListingCommandsTest, PathColumnsWinOverHeadingsAndUndecodableNamesUseTheStoredPath) {
  MakeFile(P("deep/one.txt"), "x");
  const QString odd = P("deep/") + PathFromNative(std::string("n\xE9.txt"));
  ASSERT_EQ(::close(::open(NativePath(odd).c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  Choose({"BASE Size", "BASE PathName"});
  SetGadgetState(DirTitleCheck, 1);
  List();
  int rowOne = -1, rowOdd = -1;
  for (int r = 0; r < CountGadgetItems(ListingGadget); ++r) {
    const QString t = GetGadgetItemText(ListingGadget, r);
    if (t.endsWith(QStringLiteral("one.txt"))) rowOne = r;
    if (t.contains(QChar(0xFFFD))) rowOdd = r;
  }
  ASSERT_GE(rowOne, 0);
  ASSERT_GE(rowOdd, 0);
  ClickRow(rowOne);
  Menu(MenuOpenFolder);
  EXPECT_EQ(opened.back().toLocalFile(), P("deep/"));
  Menu(MenuOpenFile);
  EXPECT_EQ(opened.back().toLocalFile(), P("deep/one.txt"));
  // The listing shows U+FFFD; what is opened is the file's own bytes.
  ClickRow(rowOdd);
  Menu(MenuOpenFile);
  EXPECT_EQ(opened.back(), FileAddressOf(odd));
  EXPECT_TRUE(opened.back().toEncoded().endsWith("n%E9.txt")) << opened.back().toEncoded().toStdString();
}

TEST_F(ListingCommandsTest, LinksOpenOnlyPlainAddresses) {
  Rows({QStringLiteral("a\thttps://example.org/page"), QStringLiteral("b\tjavascript:alert(1)//://x")}, {0, 3, 30});
  const int linkX = 5 * ListCharWidth + 4;
  ClickRow(0, linkX);
  EXPECT_EQ(MarkedCellText, "https://example.org/page");
  guitest::DoubleClick(Viewport(), RowPoint(0, linkX));
  uitest::Pump();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), "https://example.org/page");
  Menu(MenuOpenLink);
  EXPECT_EQ(opened.size(), 2u);

  RequesterLog().clear();
  ClickRow(1, linkX);
  Menu(MenuOpenLink);
  EXPECT_EQ(opened.size(), 2u) << "never handed on";
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_TRUE(RequesterLog()[0].contains(T(Text::TXT00490)));

  // A cell without "://" opens nothing as a link.
  ClickRow(0, 5);
  Menu(MenuOpenLink);
  EXPECT_EQ(opened.size(), 2u);
}

// The desktop's own opener, as the desktop runs it: a stand-in xdg-open first on PATH says how
// it fared by its exit status, which may come many seconds later. The command returns at once;
// the opener is watched to its end meanwhile, and a failure is shown with its reason whenever it
// comes; one that succeeds or still runs says nothing. The stand-in waits at a gate (a minute at
// most) before it says anything: the gate opens only once the command has returned.
TEST_F(ListingCommandsTest, OpenFileSaysSoWhenTheDesktopCouldNotOpenIt) {
  TempFolder bin;
  const QByteArray oldPath = qgetenv("PATH");
  qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
  SetDesktopOpenHook(nullptr);
  const QString gate = bin.file("gate"), ended = bin.file("ended");
  auto opener = [&](const QByteArray& body) {
    for (const QString& mark : {bin.file("asked"), gate, ended}) QFile::remove(mark);
    WriteFile(bin.file("xdg-open"), "#!/bin/sh\necho \"$1\" > '" + bin.file("asked").toUtf8() + "'\n" +
                                        "i=0; while [ ! -e '" + gate.toUtf8() + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n" +
                                        "touch '" + ended.toUtf8() + "'\n" + body);
    ::chmod(NativePath(bin.file("xdg-open")).c_str(), 0755);
    ForgetFoundTools();
  };
  MakeFile(P("alpha.txt"), "x");
  Choose({"BASE Name"});
  SetGadgetState(DirTitleCheck, 0);
  List();
  ClickRow(RowOf("alpha.txt"));

  struct Case {
    const char* body;
    const char* said;  // in the message; null: none
  };
  const Case cases[] = {
      // A desktop that looks long for a program, then finds none.
      {"echo 'xdg-open: no method available for opening' >&2; exit 3", "exit code 3"},
      {"exit 4", "exit code 4"},
      {"exit 0", nullptr},
  };
  for (const Case& c : cases) {
    opener(c.body);
    RequesterLog().clear();
    Menu(MenuOpenFile);
    EXPECT_FALSE(QFile::exists(ended)) << c.body << ": the command waited for the opener";
    EXPECT_TRUE(RequesterLog().isEmpty()) << c.body;
    WriteFile(gate, "");
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(ended) && clock.elapsed() < 60000) QTest::qWait(20);
    const bool shown = uitest::LoopUntilMessage(c.said ? 60000 : 1500);
    EXPECT_EQ(ReadFile(bin.file("asked")).trimmed(), FileAddressOf(P("alpha.txt")).toEncoded()) << c.body;
    if (!c.said) {
      EXPECT_FALSE(shown) << c.body;
      continue;
    }
    ASSERT_TRUE(shown) << c.body;
    ASSERT_EQ(RequesterLog().size(), 1) << c.body;
    const QString& message = RequesterLog()[0];
    EXPECT_TRUE(message.startsWith(T(Text::TXT00013) + u'\n' + T(Text::TXT00491))) << message.toStdString();
    EXPECT_TRUE(message.contains(P("alpha.txt"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLatin1(c.said))) << message.toStdString();
  }

  // An opener that stays while the program it started is open says nothing while it runs; when
  // it dies of a signal, that is said.
  opener("echo $$ > \"" + bin.file("pid").toUtf8() + "\"; exec sleep 60");
  WriteFile(gate, "");
  RequesterLog().clear();
  Menu(MenuOpenFile);
  QElapsedTimer clock;
  clock.start();
  while (ReadFile(bin.file("pid")).trimmed().isEmpty() && clock.elapsed() < 60000) QTest::qWait(20);
  EXPECT_FALSE(uitest::LoopUntilMessage(1500));
  const pid_t pid = pid_t(ReadFile(bin.file("pid")).trimmed().toInt());
  ASSERT_GT(pid, 1);
  EXPECT_EQ(::kill(pid, 0), 0) << "it runs on";
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(uitest::LoopUntilMessage(60000));
  EXPECT_TRUE(RequesterLog()[0].contains("signal 9")) << RequesterLog()[0].toStdString();

  // No opener at all: said at once.
  QFile::remove(bin.file("xdg-open"));
  qputenv("PATH", bin.path().toUtf8());
  ForgetFoundTools();
  RequesterLog().clear();
  Menu(MenuOpenFile);
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_TRUE(RequesterLog()[0].contains(T(Text::TXT00491)));

  qputenv("PATH", oldPath);
  ForgetFoundTools();
}

TEST_F(ListingCommandsTest, TheMenuKeyAndShiftF10OpenTheMenuOfTheRowTheKeysMarked) {
  QStringList rows;
  for (int i = 0; i < 30; ++i) rows << QStringLiteral("row%1\tcell%1").arg(i);
  Rows(rows, {0, 8, 8});
  SetActiveWindow(MainWindow);
  SetActiveGadget(ListingGadget);
  QApplication::processEvents();
  QWidget* view = GadgetWidget(ListingGadget);
  ASSERT_EQ(QApplication::focusWidget(), view);
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
  } keys[] = {{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}};
  int row = 0;
  for (const auto& k : keys) {
    // Rows marked by the keys alone, then the menu from the keyboard, just below that row.
    for (int step = 0; step < 3; ++step) QTest::keyClick(view, Qt::Key_Down);
    row += 3;
    uitest::Pump();
    ASSERT_EQ(MarkedRow, row);
    QTest::keyClick(view, Qt::Key(k.key), k.mods);
    uitest::Pump();
    QMenu* menu = MenuObject(ListPopupMenu);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->isVisible()) << k.key;
    const QRect rowRect = qobject_cast<QAbstractItemView*>(view)->visualRect(
        qobject_cast<QAbstractItemView*>(view)->model()->index(row, 0));
    const QPoint below = Viewport()->mapToGlobal(QPoint(0, rowRect.bottom() + 1));
    // Just below the marked row, unless the screen's end pushed it up.
    const QRect screen = menu->screen()->availableGeometry();
    const bool pushedUp = menu->geometry().bottom() >= screen.bottom() - 1;
    EXPECT_TRUE(std::abs(menu->pos().y() - below.y()) <= 2 || (pushedUp && menu->pos().y() <= below.y()))
        << menu->pos().y() << " " << below.y();
    Menu(MenuCopyRow);
    EXPECT_EQ(GetClipboardText(), QStringLiteral("row%1\tcell%1").arg(row));
    Menu(MenuCopyCell);
    EXPECT_EQ(GetClipboardText(), QStringLiteral("row%1").arg(row));
  }
  // Nothing listed: no menu.
  Rows({}, {0});
  SetActiveGadget(ListingGadget);
  QTest::keyClick(view, Qt::Key_Menu);
  uitest::Pump();
  EXPECT_FALSE(MenuObject(ListPopupMenu)->isVisible());
}

TEST_F(ListingCommandsTest, AnEmptyListingOffersNoMenu) {
  Rows({}, {0});
  ClickRow(0, 5, Qt::RightButton);
  EXPECT_FALSE(MenuObject(ListPopupMenu)->isVisible());
}

TEST_F(ListingCommandsTest, SearchMarksTheHitScrollsToItsFieldAndGoesOn) {
  QStringList rows;
  for (int i = 0; i < 40; ++i) rows << QStringLiteral("row%1\tx\ty\tz").arg(i);
  rows[10] = QStringLiteral("ten\tsecond\tthird\tthe Needle here");
  rows[25] = QStringLiteral("NEEDLE in front\ta\tb\tc");
  Rows(rows, {0, 16, 7, 6, 20});

  SetGadgetText(SearchField, QStringLiteral("  needle "));
  guitest::Click(GadgetWidget(SearchFromTopButton));
  uitest::Pump();
  EXPECT_EQ(SearchText, "needle");
  EXPECT_EQ(MarkedRow, 10);
  const double cw = ListCharWidth;
  EXPECT_EQ(MarkedCellX, std::lround(((16 + 7 + 6) + 3 * 2) * cw) + 10);
  EXPECT_EQ(GetGadgetAttribute(ListingGadget, AttrHScroll), std::lround((16 + 7 + 6) * cw));
  EXPECT_EQ(MarkedCellText, "the Needle here");
  EXPECT_EQ(GetGadgetText(SearchCounterText), T(Text::GAD00221) + " 11 / 40");

  guitest::Click(GadgetWidget(SearchOnButton));
  uitest::Pump();
  EXPECT_EQ(MarkedRow, 25);
  EXPECT_EQ(GetGadgetAttribute(ListingGadget, AttrHScroll), 0);
  EXPECT_EQ(MarkedCellText, "NEEDLE in front");

  // Return in the field searches on as the button does, and the field keeps the focus.
  guitest::Click(GadgetWidget(SearchFromTopButton));
  uitest::Pump();
  ASSERT_EQ(MarkedRow, 10);
  QApplication::setActiveWindow(WindowWidget(MainWindow));
  SetActiveGadget(SearchField);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  uitest::Pump();
  EXPECT_EQ(MarkedRow, 25);
  EXPECT_EQ(QApplication::focusWidget(), GadgetWidget(SearchField));

  // Nothing further: said so, the mark stays on the last hit.
  RequesterLog().clear();
  guitest::Click(GadgetWidget(SearchOnButton));
  uitest::Pump();
  EXPECT_EQ(MarkedRow, 25);
  EXPECT_EQ(GetGadgetText(SearchCounterText), T(Text::GAD00221) + " 26 / 40");
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_EQ(RequesterLog()[0], T(Text::GAD00220) + u'\n' + T(Text::GAD00225));

  // From the top without a hit.
  RequesterLog().clear();
  SetGadgetText(SearchField, QStringLiteral("haystack"));
  guitest::Click(GadgetWidget(SearchFromTopButton));
  uitest::Pump();
  EXPECT_EQ(MarkedRow, 0);
  EXPECT_EQ(GetGadgetText(SearchCounterText), T(Text::GAD00221) + " 0 / 0");
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_EQ(RequesterLog()[0], T(Text::GAD00220) + u'\n' + T(Text::GAD00224));

  // An empty field does nothing.
  RequesterLog().clear();
  SetGadgetText(SearchField, QStringLiteral("   "));
  guitest::Click(GadgetWidget(SearchOnButton));
  uitest::Pump();
  EXPECT_TRUE(RequesterLog().isEmpty());
}
