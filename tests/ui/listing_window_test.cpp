// The window's side of a listing: the options read from the gadgets and menus into the record,
// and what the window shows of a run (its rows, the count, Escape's question, a stopped run).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "listing_window_test_support.h"
#include "platform/gui/gadget_helpers.h"
#include "platform/gui/windows.h"
#include "ui/indicators.h"
#include "base/folders.h"
#include "base/text_table.h"
#include "common/paths.h"

using namespace enginetest;

namespace {

using ListingWindow = EngineTest;

// Every option page hands its gadgets' values to the record, switch and value apart.
TEST_F(ListingWindow, TheOptionsAreReadFromTheGadgetsAndMenus) {
  struct Case {
    const char* what;
    std::function<void()> set;
    std::function<bool(const ListingOptions&)> read;
  };
  const Case cases[] = {
      {"recursion and depth", [] { SetGadgetState(RecursiveCheck, 0); SetGadgetState(DirLevelsCombo, 4); },
       [](const ListingOptions& o) { return !o.recursive && o.depthLimit == 4; }},
      {"menus", [] { SetMenuItemState(MainMenu, MenuFollowReparsePoints, 1); SetMenuItemState(MainMenu, MenuNoWarnings, 0); },
       [](const ListingOptions& o) { return o.followLinks && !o.noWarnings; }},
      {"sizes-only layout",
       [] {
         SetGadgetState(DirSizeOnlyOption, 1);
         SetGadgetState(DirSizeOnlyNoInfoCheck, 1);
         SetGadgetState(DirSizeFormatCombo, 2);
         SetGadgetState(DirIndentSpin, 3);
       },
       [](const ListingOptions& o) {
         return o.sizesOnly && o.sizesNoInfo && !o.sizesNameOnly && o.folderSizeFormat == 2 &&
                o.folderSizeUnit == T(Text::GAD00144) && o.folderIndent == 3;
       }},
      {"row limit and headings", [] { SetGadgetState(MaxDirFilesCheck, 1); SetGadgetState(MaxDirFilesSpin, 7); SetGadgetState(DirTitleRelativeCheck, 1); },
       [](const ListingOptions& o) { return o.limitRows && o.maxRowsPerFolder == 7 && o.relativeFolderTitles && !o.noFolderTitles; }},
      {"formats", [] { SetGadgetState(DateFormatCombo, 6); SetGadgetState(TimeFormatCheck, 1); SetGadgetState(TimeFormatCombo, 2); },
       [](const ListingOptions& o) { return o.DateFormatIndex() == 0 && o.dateFormat == 6 && o.TimeFormatIndex() == 2; }},
      {"column options", [] { SetGadgetState(NoSlashCheck, 1); SetGadgetState(DurationFormatCheck, 1); SetGadgetState(DurationFormatCombo, 3); },
       [](const ListingOptions& o) { return o.columns.noSlash && o.columns.durationFormat == 3 && !o.columns.namesWithoutExtension; }},
      {"file sort", [] { SetGadgetState(FileSortCombo, 6); SetGadgetState(FileSortDescendingCheck, 1); },
       [](const ListingOptions& o) { return o.fileSort.key == 6 && o.fileSort.Key() == 0 && !o.fileSort.Descending(); }},
      {"name filter 2",
       [] {
         SetGadgetState(NameFilter2Check, 1);
         SetGadgetState(NameFilter2DropOption, 1);
         SetGadgetText(FileTypes2Field, "txt, do?");
         SetGadgetText(FileStrings2Field, "a,b");
         SetGadgetState(SearchTermsPath2Check, 1);
       },
       [](const ListingOptions& o) {
         const NameFilterOptions& f = o.nameFilters[1];
         return f.on && f.drop && f.types == "txt, do?" && f.words == "a,b" && f.inPath && !o.nameFilters[0].on &&
                o.AnyFilterOn();
       }},
      {"size filter", [] { SetGadgetState(SizeFilterCheck, 1); SetGadgetText(SizeMaxField, "$ff"); SetGadgetState(SizeMaxUnitCombo, 1); },
       [](const ListingOptions& o) { return o.sizeFilter.on && o.sizeFilter.maximum == "$ff" && o.sizeFilter.maximumUnit == 1; }},
      {"date filter",
       [] {
         SetGadgetState(DateFilterCheck, 1);
         SetGadgetState(DateAccessedOption, 1);
         SetDatePicker(FilterDatePickers[0], 2021, 1, 2);
         SetTimePicker(FilterDatePickers[1], 3, 4, 5);
       },
       [](const ListingOptions& o) { return o.dateFilter.on && o.dateFilter.kind == 2 && o.dateFilter.from == Date64(2021, 1, 2, 3, 4, 5); }},
      {"attribute filter", [] { SetGadgetState(AttribFilterCheck, 1); SetGadgetState(AttribComboFirst + 2 * 2, 2); },
       [](const ListingOptions& o) { return o.attributeFilter.on && o.attributeFilter.states[2] == 2 && o.attributeFilter.states[1] == 0; }},
      {"property filter", [] { SetGadgetState(AvFilterCheck, 1); SetGadgetState(AvPropName2Combo, 8); SetGadgetState(AvPropValue2Spin, 60); },
       [](const ListingOptions& o) { return o.propertyFilter.on && o.propertyFilter.conditions[1].measure == 8 && o.propertyFilter.conditions[1].bound == 60; }},
  };
  for (const Case& c : cases) {
    LayoutDefaults();
    AllFiltersOff();
    c.set();
    EXPECT_TRUE(c.read(ReadListingOptions())) << c.what;
  }
  // The chosen columns in their order, the user's titles and the start folder.
  Choose({"BASE Size", "BASE Name"});
  ColumnTitlesMap["BASE Name"] = {"Mine", "", ""};
  StartFolder = Root();
  const ListingOptions o = ReadListingOptions();
  ASSERT_EQ(o.chosenColumns.size(), 2u);
  EXPECT_EQ(o.chosenColumns[0]->columnId, "BASE Size");
  EXPECT_EQ(o.chosenColumns[1]->columnId, "BASE Name");
  EXPECT_EQ(o.columnTitles.value("BASE Name").title, "Mine");
  EXPECT_EQ(o.startFolder, Root());
}

// A home reached through a link (one moved to another disk, /home as a link to /var/home): the
// folders are set up by their real paths, so the list database, opened without following links,
// is found, and the window lists as anywhere else.
TEST_F(ListingWindow, AHomeReachedThroughALinkHoldsTheListing) {
  TempFolder place;
  QDir().mkpath(place.file("disk/home"));
  QDir().mkpath(place.file("tmp"));
  ASSERT_EQ(::symlink(qPrintable(place.file("disk/home")), qPrintable(place.file("home"))), 0);
  const char* variables[] = {"HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
  std::vector<std::pair<const char*, QByteArray>> environment;
  for (const char* name : variables) environment.emplace_back(name, qgetenv(name));
  const QString folders[] = {AppDataDir, WorkDir, CacheDir, DesktopDir, DocumentsDir, ProgramDir};
  qputenv("HOME", NativePath(place.file("home")).c_str());
  qputenv("TMPDIR", NativePath(place.file("tmp")).c_str());
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) qunsetenv(name);
  QString failed, why;
  const bool setUp = SetupFolders(&failed, &why);
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name"});
  const auto rows = setUp ? List() : std::vector<Row>{};
  const QString table = ListingOnShow() ? ListingOnShow()->tableFile : QString();
  for (const auto& [name, value] : environment) {
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value);
  }
  AppDataDir = folders[0], WorkDir = folders[1], CacheDir = folders[2], DesktopDir = folders[3];
  DocumentsDir = folders[4], ProgramDir = folders[5];
  ASSERT_TRUE(setUp) << failed.toStdString() << ": " << why.toStdString();
  EXPECT_TRUE(RequesterLog().isEmpty()) << RequesterLog().join(u'\n').toStdString();
  EXPECT_EQ(CountGadgetItems(ListingGadget), int(rows.size()));
  EXPECT_EQ(GetGadgetText(ListedCountText), "1");
  EXPECT_TRUE(table.startsWith(place.file("disk/home/.cache/tabulon/"))) << table.toStdString();
}

// The listing shows the rows of the table with the marker's character as item data.
TEST_F(ListingWindow, TheListingShowsTheRowsOfTheTable) {
  MakeFile(P("a.txt"), "abc");
  MakeFile(P("sub/c.txt"), "abcdefg");
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(DirSizeCalcCheck, 1);
  const auto rows = List();
  EXPECT_EQ(GetGadgetText(ListedCountText), "3");
  ASSERT_EQ(CountGadgetItems(ListingGadget), int(rows.size()));
  for (int i = 0; i < int(rows.size()); ++i) {
    EXPECT_EQ(GetGadgetItemText(ListingGadget, i), rows[size_t(i)].zeile);
    EXPECT_EQ(GetGadgetItemData(ListingGadget, i), rows[size_t(i)].marker.isEmpty() ? 0 : rows[size_t(i)].marker[0].unicode());
  }
  EXPECT_EQ(ListRowCount, int(rows.size()));
  EXPECT_FALSE(IsGadgetHidden(RecursionMarker));
  EXPECT_TRUE(IsGadgetHidden(FilterMarker));
}

// A date typed that does not exist, then a click on the start button: nothing is listed (no
// other date is taken in its place), and the field keeps the date in red with the focus, on its
// page. Mended, the same click lists.
TEST_F(ListingWindow, AnImpossibleDateTypedKeepsTheStartButtonFromListing) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name"});
  StartFolder = Root();
  QApplication::setActiveWindow(WindowWidget(MainWindow));
  SetGadgetState(OptionPanel, 3);
  const int fromDate = FilterDatePickers[0];
  QWidget* from = GadgetWidget(fromDate);
  auto* line = from->findChild<QLineEdit*>();
  ASSERT_TRUE(line);
  SetActiveGadget(fromDate);
  QApplication::processEvents();
  QTest::keyClicks(from, "31.2.2020");
  SetGadgetState(OptionPanel, 0);  // the start button is below every page
  QApplication::processEvents();
  auto clickStart = [] {
    QTest::mouseClick(GadgetWidget(StartButton), Qt::LeftButton);
    for (int i = 0; i < 3; ++i) uitest::Pump();
  };
  clickStart();
  EXPECT_EQ(ListingOnShow(), nullptr);
  EXPECT_EQ(CountGadgetItems(ListingGadget), 0);
  EXPECT_EQ(GetGadgetState(OptionPanel), 3);
  EXPECT_EQ(QApplication::focusWidget(), from);
  EXPECT_EQ(line->text(), "31.2.2020");
  EXPECT_EQ(line->palette().color(QPalette::Text), QColor(Qt::red));

  QTest::keyClick(from, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(from, "1.2.2020");
  clickStart();
  ASSERT_NE(ListingOnShow(), nullptr);
  EXPECT_GT(CountGadgetItems(ListingGadget), 0);
  EXPECT_EQ(GetGadgetDateTime(fromDate).date(), QDate(2020, 2, 1));
}

// A start folder deeper than the depth box goes: the box shows its deepest, never no choice.
TEST_F(ListingWindow, ADeeperStartFolderSetsTheDepthBoxToItsDeepest) {
  QString deep = Root();
  for (int level = SeparatorCount(Root()); level <= 21; ++level) deep += QStringLiteral("d/");
  MakeFile(deep + "sub/x.txt");
  Choose({"BASE PathName"});
  SetGadgetState(DirLevelsCombo, 1);
  for (int run = 0; run < 2; ++run) {
    RequesterLog().clear();
    EXPECT_EQ(Lines(List(deep), "Z"), QStringList({deep})) << run;
    EXPECT_EQ(GetGadgetState(DirLevelsCombo), 20) << run;
    ASSERT_EQ(RequesterLog().size(), 1) << run;
    EXPECT_TRUE(RequesterLog()[0].endsWith(T(Text::TXT00085) + " " + QString::number(SeparatorCount(deep))));
  }
}

// Clearing the listing (a configuration opened, the options reset) takes what described its
// rows with them: the column titles, the count and the scroll bar's range.
TEST_F(ListingWindow, ClearingTheListingTakesItsTitlesCountAndScrollRange) {
  for (int i = 0; i < 60; ++i) MakeFile(P(QStringLiteral("f%1.txt").arg(i)));
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(ColumnHeaderRowCheck, 1);
  List();
  ASSERT_FALSE(IsGadgetHidden(ColumnHeaderStrip));
  ASSERT_TRUE(ListScrollBar && ListScrollBar->maximum() > 0);
  ClearListing();
  EXPECT_EQ(CountGadgetItems(ListingGadget), 0);
  EXPECT_EQ(GetGadgetText(ListedCountText), "0");
  EXPECT_TRUE(IsGadgetHidden(ColumnHeaderStrip));
  ASSERT_TRUE(ListScrollBar);
  EXPECT_EQ(ListScrollBar->maximum(), 0);
  EXPECT_EQ(ListRowCount, 0);
}

TEST_F(ListingWindow, EscapeDuringTheWalkLeavesAnEmptyListing) {
  MakeFile(P("a/f.txt"));
  Choose({"BASE Name"});
  QApplication::postEvent(WindowWidget(MainWindow), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  ScriptRequesterAnswer(AnswerYes);
  const auto rows = List();
  EXPECT_TRUE(rows.empty()) << "the header rows were rolled back";
  ASSERT_EQ(CountGadgetItems(ListingGadget), 1);
  EXPECT_EQ(GetGadgetItemText(ListingGadget, 0), T(Text::TXT00083));
  EXPECT_EQ(GetGadgetText(ListedCountText), "~ 0");
  EXPECT_EQ(ListingCancelled, 0);
  EXPECT_EQ(ListRowCount, 2);
}

TEST_F(ListingWindow, EscapeInTheEntryLoopKeepsTheRowsWritten) {
  for (int i = 0; i < 8; ++i) MakeFile(P(QStringLiteral("f%1").arg(i)));
  MakeFile(P("sub/g"));
  Choose({"BASE Name"});
  SetGadgetState(DirSizeCalcCheck, 1);
  ListingPollIntervalMs = 0;
  // Escape at every look: No during the walk (two folders) and at the first folder and its
  // first three entries, then Yes.
  QTimer escape;
  QObject::connect(&escape, &QTimer::timeout, [] {
    QApplication::postEvent(WindowWidget(MainWindow), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  });
  escape.start(0);
  QApplication::postEvent(WindowWidget(MainWindow), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  for (int i = 0; i < 6; ++i) ScriptRequesterAnswer(AnswerNo);
  ScriptRequesterAnswer(AnswerYes);
  const auto rows = List();
  escape.stop();
  EXPECT_EQ(EntryLines(rows), QStringList({"sub/", "f0", "f1"}));
  EXPECT_TRUE(Lines(rows, "X").isEmpty()) << "no grand totals after a stop";
  EXPECT_TRUE(Lines(rows, "S").isEmpty());
  EXPECT_EQ(GetGadgetItemText(ListingGadget, CountGadgetItems(ListingGadget) - 1), T(Text::TXT00083));
  EXPECT_EQ(GetGadgetText(ListedCountText), "~ 3") << "the entries listed before the stop";
  EXPECT_EQ(ListRowCount, CountGadgetItems(ListingGadget) + 1) << "room for the added line";
}

// Escape while a large file is read for its checksum stops the run during that read, by the
// row's own thread or a worker; the file gets no row with a checksum it never finished.
TEST_F(ListingWindow, EscapeWhileALargeFileIsReadForItsChecksumStopsInTheRead) {
  const QString big = P("big.bin");
  MakeFile(big);
  {
    const int fd = ::open(qPrintable(big), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, qint64(8) << 30), 0);  // sparse: minutes of reading under the sanitizers
    ::close(fd);
  }
  Choose({"BASE Name", "EXT SHA512"});
  ListingPollIntervalMs = 0;
  const int workers = ListingWorkerThreads;
  // Escape only once the file is open: a look at the keys that comes while it is read.
  const auto bigIsOpen = [&big] {
    QDirIterator fds(QStringLiteral("/proc/self/fd"), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (fds.hasNext())
      if (QFileInfo(fds.next()).symLinkTarget() == big) return true;
    return false;
  };
  for (const int workerCount : {0, 2}) {
    SCOPED_TRACE(workerCount);
    ListingWorkerThreads = workerCount;
    bool posted = false;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
      if (posted || !bigIsOpen()) return;
      posted = true;
      QApplication::postEvent(WindowWidget(MainWindow), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    escape.start(0);
    ScriptRequesterAnswer(AnswerYes);
    const auto rows = List();
    escape.stop();
    EXPECT_TRUE(posted) << "no look at the keys while the file was read";
    EXPECT_TRUE(EntryLines(rows).isEmpty());
    EXPECT_EQ(GetGadgetItemText(ListingGadget, CountGadgetItems(ListingGadget) - 1), T(Text::TXT00083));
  }
  ListingWorkerThreads = workers;
}

}  // namespace
