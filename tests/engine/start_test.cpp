// The listing start: refusals, active columns and titles, stopping a run and the busy lock (the
// end of the metadata tool is tested with its driver, exiftool_test.cpp).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>

#include "engine/listing.h"
#include "engine_test_support.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "base/text_table.h"

using namespace enginetest;

namespace {

using Start = EngineTest;

TEST_F(Start, RefusesAFolderThatIsNotLocalOrNoColumns) {
  MakeFile(P("f.txt"));
  Choose({"BASE Name"});
  List();
  const int runs = host.runsStarted;
  for (const QString& folder : {QStringLiteral("relative/path/"), P("f.txt"), QString()}) {
    host.log.clear();
    StartFolder = folder;
    StartListing();
    ASSERT_EQ(host.log.size(), 1);
    EXPECT_TRUE(host.log[0].endsWith(T(Text::TXT00045)));
  }
  // A full path whose folder is gone (a favourite's, deleted since) is said to be gone, by name.
  MakeFile(P("deleted/g.txt"));
  ASSERT_TRUE(QDir(P("deleted")).removeRecursively());
  for (const QString& folder : {P("deleted/"), P("deleted/deeper/")}) {
    host.log.clear();
    StartFolder = folder;
    StartListing();
    ASSERT_EQ(host.log.size(), 1);
    EXPECT_EQ(host.log[0].section(u'\n', 1), T(Text::TXT00540) + "\r\n" + folder);
    EXPECT_EQ(ListingFailure, T(Text::TXT00540) + "\r\n" + folder);
  }
  Choose({});
  host.log.clear();
  List();
  ASSERT_EQ(host.log.size(), 1);
  EXPECT_TRUE(host.log[0].endsWith(T(Text::TXT00047)));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->end, ListingNotMade);
  EXPECT_EQ(made->failure, T(Text::TXT00047));
  EXPECT_FALSE(ActiveColumnMap.isEmpty()) << "the previous run's columns stay";
  EXPECT_EQ(host.runsStarted, runs) << "the previous listing stays";
}

TEST_F(Start, UserTitlesWidthsAndExportWidths) {
  MakeFile(P("f.txt"));
  Choose({"BASE Name", "EXT VolumeName", "BASE Size"});
  options.columnTitles["BASE Name"] = {"My BASE Size", "", "30"};
  options.columnTitles["EXT VolumeName"] = {"", "3", ""};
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
  options.columnTitles["EXT VolumeName"] = {"Vol\tume\r\nname", "", ""};
  EXPECT_EQ(Lines(List(), "T"), QStringList({"My BASE Size\tVol ume  name\tSize Bytes"}));
  EXPECT_LE(volume.size(), 3) << "the user's width cuts the value";
  // A title that is another column's identifier, before and after that column.
  options.columnTitles.clear();
  options.columnTitles["BASE Name"] = {"BASE Size", "", ""};
  Choose({"BASE Name", "BASE Size"});
  EXPECT_EQ(Lines(List(), "T"), QStringList({"BASE Size\tSize Bytes"}));
  Choose({"BASE Size", "BASE Name"});
  EXPECT_EQ(Lines(List(), "T"), QStringList({"Size Bytes\tBASE Size"}));
}

// A stop during the walk rolls back the header rows; the host marks the listing as stopped.
TEST_F(Start, AStopDuringTheWalkLeavesAnEmptyListing) {
  MakeFile(P("a/f.txt"));
  Choose({"BASE Name"});
  host.stopAtPoll = 1;
  const auto rows = List();
  EXPECT_TRUE(rows.empty()) << "the header rows were rolled back";
  EXPECT_TRUE(host.stoppedShown);
  EXPECT_EQ(host.count, "~ 0");
  EXPECT_EQ(ListingCancelled, 0);
}

// The count then says the entries gone through before the stop, with or without subfolders.
TEST_F(Start, AStopInTheEntryLoopKeepsTheRowsWritten) {
  for (int i = 0; i < 8; ++i) MakeFile(P(QStringLiteral("f%1").arg(i)));
  MakeFile(P("sub/g"));
  Choose({"BASE Name"});
  options.folderSums = true;
  for (const bool recursive : {true, false}) {
    SCOPED_TRACE(recursive);
    options.recursive = recursive;
    // Not at the walk (two folders, or one) nor at the first folder and its first three entries.
    host.stopAtPoll = recursive ? 7 : 6;
    const auto rows = List();
    EXPECT_EQ(EntryLines(rows), QStringList({"sub/", "f0", "f1"}));
    EXPECT_TRUE(Lines(rows, "X").isEmpty()) << "no grand totals after a stop";
    EXPECT_TRUE(Lines(rows, "S").isEmpty());
    EXPECT_TRUE(host.stoppedShown);
    EXPECT_EQ(host.count, "~ 3");
  }
}

TEST_F(Start, NoToTheLargeListingQuestionStopsAfterThatFolder) {
  for (int i = 0; i < 5001; ++i) MakeFile(P(QStringLiteral("big/f%1").arg(i)));
  MakeFile(P("later/x"));
  Choose({"BASE Name"});
  options.folderSums = true;
  options.noWarnings = false;
  host.answers = {false};
  const auto rows = List();
  ASSERT_EQ(host.log.size(), 1);
  EXPECT_TRUE(host.log[0].contains(T(Text::TXT00071)));
  EXPECT_EQ(Lines(rows, "Z"), QStringList({Root(), P("big/")}));
  EXPECT_EQ(EntryLines(rows).size(), 2 + 5001);
  EXPECT_TRUE(Lines(rows, "X").isEmpty());
  EXPECT_EQ(host.count, "~ 5003");
}

TEST_F(Start, TheBusyLockIsHeldOnlyWhileTheRunGoes) {
  MakeFile(P("f"));
  Choose({"BASE Name"});
  bool existedDuring = false;
  // The first poll comes while the run holds the lock.
  host.onPoll = [&] {
    if (host.polls > 1) return;
    bool existed = false;
    const int h = CreateNamedMutex(T(Text::Program_Name) + " Working", false, &existed);
    existedDuring = existed;
    CloseNamedMutex(h);
  };
  List();
  EXPECT_TRUE(existedDuring);
  bool existed = true;
  const int h = CreateNamedMutex(T(Text::Program_Name) + " Working", true, &existed);
  EXPECT_FALSE(existed);
  CloseNamedMutex(h);
}

// Files a program could not give their values are said in one message after the listing, however
// often the program was started again; with warnings off, in none.
TEST_F(Start, AProgramThatCouldNotAnswerIsOneMessageAfterTheListing) {
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "notes.txt"}) MakeFile(P(name));
  Choose({"BASE Name", "EXIF AuthorArtist"});
  TempFolder bin;
  WriteFile(bin.file("exiftool"), "#!/bin/sh\nexit 0\n");
  ::chmod(NativePath(bin.file("exiftool")).c_str(), 0755);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
  ForgetFoundTools();
  options.noWarnings = false;
  List();
  options.noWarnings = true;
  const QStringList withWarnings = host.log;
  host.log.clear();
  List();
  qputenv("PATH", path);
  ForgetFoundTools();
  EXPECT_EQ(withWarnings, QStringList{T(Text::TXT00013) + "\n" + T(Text::TXT00477a) + "\r\n\r\nexiftool " +
                                      T(Text::TXT00477g) + ". " + T(Text::TXT00477f) + " 3"});
  EXPECT_TRUE(host.log.isEmpty());
  ASSERT_EQ(made->toolLosses.size(), 1u);
  EXPECT_EQ(made->toolLosses[0].files, 3);
}

}  // namespace
