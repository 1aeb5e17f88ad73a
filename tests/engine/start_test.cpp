// The listing start: refusals, active columns and titles, stopping a run and the busy lock (the
// end of the metadata tool is tested with its driver, exiftool_test.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QScrollBar>
#include <QWidget>
#include <QTimer>

#include "common/gadget_helpers.h"
#include "engine_test_support.h"
#include "platform/instance.h"

using namespace enginetest;

namespace {

using Start = EngineTest;

TEST_F(Start, RefusesAFolderThatIsNotLocalOrNoColumns) {
  MakeFile(P("f.txt"));
  Choose({"BASE Name"});
  List();
  const int lines = CountGadgetItems(ListingGadget);
  for (const QString& folder : {QStringLiteral("relative/path/"), P("f.txt"), QString()}) {
    RequesterLog().clear();
    StartFolder = folder;
    StartListing();
    ASSERT_EQ(RequesterLog().size(), 1);
    EXPECT_TRUE(RequesterLog()[0].endsWith(Txt("TXT00045")));
  }
  // A full path whose folder is gone (a favourite's, deleted since) is said to be gone, by name.
  MakeFile(P("deleted/g.txt"));
  ASSERT_TRUE(QDir(P("deleted")).removeRecursively());
  for (const QString& folder : {P("deleted/"), P("deleted/deeper/")}) {
    RequesterLog().clear();
    StartFolder = folder;
    StartListing();
    ASSERT_EQ(RequesterLog().size(), 1);
    EXPECT_EQ(RequesterLog()[0].section(u'\n', 1), Txt("TXT00540") + "\r\n" + folder);
    EXPECT_EQ(ListingFailure, Txt("TXT00540") + "\r\n" + folder);
  }
  Choose({});
  RequesterLog().clear();
  List();
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_TRUE(RequesterLog()[0].endsWith(Txt("TXT00047")));
  EXPECT_TRUE(ActiveColumnMap.isEmpty());
  EXPECT_EQ(CountGadgetItems(ListingGadget), lines) << "the previous listing stays";
}

TEST_F(Start, UserTitlesWidthsAndExportWidths) {
  MakeFile(P("f.txt"));
  Choose({"BASE Name", "EXT VolumeName", "BASE Size"});
  ColumnTitlesMap["BASE Name"] = {"My BASE Size", "", "30"};
  ColumnTitlesMap["EXT VolumeName"] = {"", "3", ""};
  const auto rows = List();
  EXPECT_EQ(ActiveColumnMap["BASE Name"].header, "My BASE Size");
  EXPECT_EQ(ActiveColumnMap["BASE Name"].exportWidth, "30");
  EXPECT_EQ(ActiveColumnMap["BASE Name"].wrapMark, "x");
  EXPECT_EQ(ActiveColumnMap["EXT VolumeName"].width, "3");
  EXPECT_EQ(ActiveColumnMap["BASE Size"].position, 3);
  EXPECT_EQ(ActiveColumnMap["BASE Size"].definition->columnId, "BASE Size");
  // A title holding another column's identifier stays as typed, and that column keeps its own
  // header, whichever of the two comes first.
  EXPECT_EQ(HeaderTitles, "My BASE Size\tVolume name\tSize Bytes");
  EXPECT_EQ(Lines(rows, "T"), QStringList({HeaderTitles}));
  const QString volume = EntryLines(rows).value(0).section(u'\t', 1, 1);
  // A title holding TAB, CR or LF stays one cell of the header row.
  ColumnTitlesMap["EXT VolumeName"] = {"Vol\tume\r\nname", "", ""};
  EXPECT_EQ(Lines(List(), "T"), QStringList({"My BASE Size\tVol ume  name\tSize Bytes"}));
  EXPECT_LE(volume.size(), 3) << "the user's width cuts the value";
  // A title that is another column's identifier, before and after that column.
  ColumnTitlesMap.clear();
  ColumnTitlesMap["BASE Name"] = {"BASE Size", "", ""};
  Choose({"BASE Name", "BASE Size"});
  EXPECT_EQ(Lines(List(), "T"), QStringList({"BASE Size\tSize Bytes"}));
  Choose({"BASE Size", "BASE Name"});
  EXPECT_EQ(Lines(List(), "T"), QStringList({"Size Bytes\tBASE Size"}));
}

// Clearing the listing (a configuration opened, the options reset) takes what described its
// rows with them: the column titles, the count and the scroll bar's range.
TEST_F(Start, ClearingTheListingTakesItsTitlesCountAndScrollRange) {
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

TEST_F(Start, EscapeDuringTheWalkLeavesAnEmptyListing) {
  MakeFile(P("a/f.txt"));
  Choose({"BASE Name"});
  QApplication::postEvent(WindowWidget(MainWindow), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  ScriptRequesterAnswer(AnswerYes);
  const auto rows = List();
  EXPECT_TRUE(rows.empty()) << "the header rows were rolled back";
  ASSERT_EQ(CountGadgetItems(ListingGadget), 1);
  EXPECT_EQ(GetGadgetItemText(ListingGadget, 0), Txt("TXT00083"));
  EXPECT_EQ(GetGadgetText(ListedCountText), "~ 0");
  EXPECT_EQ(ListingCancelled, 0);
  EXPECT_EQ(ListRowCount, 2);
}

TEST_F(Start, EscapeInTheEntryLoopKeepsTheRowsWritten) {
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
  EXPECT_EQ(GetGadgetItemText(ListingGadget, CountGadgetItems(ListingGadget) - 1), Txt("TXT00083"));
  EXPECT_TRUE(GetGadgetText(ListedCountText).startsWith("~ "));
  EXPECT_EQ(ListRowCount, CountGadgetItems(ListingGadget) + 1) << "room for the added line";
}

TEST_F(Start, NoToTheLargeListingQuestionStopsAfterThatFolder) {
  for (int i = 0; i < 5001; ++i) MakeFile(P(QStringLiteral("big/f%1").arg(i)));
  MakeFile(P("later/x"));
  Choose({"BASE Name"});
  SetGadgetState(DirSizeCalcCheck, 1);
  SetMenuItemState(MainMenu, MenuNoWarnings, 0);
  RequesterLog().clear();
  ScriptRequesterAnswer(AnswerNo);
  const auto rows = List();
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_TRUE(RequesterLog()[0].contains(Txt("TXT00071")));
  EXPECT_EQ(Lines(rows, "Z"), QStringList({Root(), P("big/")}));
  EXPECT_EQ(EntryLines(rows).size(), 2 + 5001);
  EXPECT_TRUE(Lines(rows, "X").isEmpty());
  EXPECT_EQ(GetGadgetText(ListedCountText), "~ 5003");
}

TEST_F(Start, TheBusyLockIsHeldOnlyWhileTheRunGoes) {
  MakeFile(P("f"));
  Choose({"BASE Name"});
  bool existedDuring = false;
  // The first look at the events comes while the run holds the lock.
  QTimer::singleShot(0, [&] {
    bool existed = false;
    const int h = CreateNamedMutex(Txt("Program_Name") + " Working", false, &existed);
    existedDuring = existed;
    CloseNamedMutex(h);
  });
  List();
  EXPECT_TRUE(existedDuring);
  bool existed = true;
  const int h = CreateNamedMutex(Txt("Program_Name") + " Working", true, &existed);
  EXPECT_FALSE(existed);
  CloseNamedMutex(h);
}

}  // namespace
