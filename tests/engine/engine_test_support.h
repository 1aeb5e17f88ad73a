#pragma once
// The listing engine run without a window: a record of the options built by the test, a host
// that keeps what a window would show and answers as the test tells it, and TempList.data read
// back with SQLite.
#include <deque>
#include <functional>

#include "base/column_table.h"
#include "base/system_values.h"
#include "engine/listing_host.h"
#include "engine/listing_options.h"
#include "engine/listing_start.h"
#include "listing_rows_support.h"

namespace enginetest {

// Keeps what the window would show of a run; answers the questions and the stop poll as told.
struct TestHost : ListingHost {
  QStringList log;            // every message and question, "title\ntext"
  std::deque<bool> answers;   // the answers to the questions in turn; Yes when none is left
  int stopAtPoll = 0;         // the poll of a run (from 1) that stops it; 0: none does
  std::function<void()> onPoll;  // run at every poll
  std::function<bool()> escape;  // answers EscapePressed; none: Escape is never pressed
  int polls = 0;              // the polls of the current run
  int runsStarted = 0;
  QString count;              // the count as last shown
  bool busy = false;
  bool recursionMarker = false, filterMarker = false;
  int raisedDepth = 0;        // the depth the depth box was raised to; 0: it was not
  bool rowsShown = false;
  bool stoppedShown = false;

  void Tell(const QString& title, const QString& text, Notice) override { log << title + u'\n' + text; }
  bool Ask(const QString& title, const QString& text) override {
    log << title + u'\n' + text;
    if (answers.empty()) return true;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  bool StopRequested() override {
    ++polls;
    if (onPoll) onPoll();
    return stopAtPoll > 0 && polls == stopAtPoll;
  }
  bool EscapePressed() override { return escape && escape(); }
  void RunStarting() override {
    ++runsStarted;
    polls = 0;
    rowsShown = stoppedShown = false;
  }
  void ShowBusyCursor() override {}
  void ShowBusy(bool on) override { busy = on; }
  void ShowCount(const QString& text) override { count = text; }
  void ShowMarkers(bool recursive, bool filtered) override {
    recursionMarker = recursive;
    filterMarker = filtered;
  }
  void DepthRaised(int depth) override { raisedDepth = depth; }
  void Resumed() override {}
  void ShowRows(const std::shared_ptr<const Listing>&) override { rowsShown = true; }
  void RunEnded(const Listing&, bool) override {}
  void ShowStopped() override { stoppedShown = true; }
  void Redraw() override {}
};

// The column list as the column chooser makes it from the column table.
inline void MakeColumnList() {
  if (!ColumnList.empty()) return;
  ColumnList.reserve(size_t(ColumnDefinitionTable.size()));
  for (int g = 0; g < ColumnGroupTable.size(); ++g) {
    const QString& group = ColumnGroupTable[g];
    for (int k = RowField(group, 2).toInt(); k <= RowField(group, 3).toInt() && k < ColumnDefinitionTable.size(); ++k) {
      const QString& row = ColumnDefinitionTable[k];
      ColumnList.push_back({RowField(row, 1), RowField(row, 2), RowField(row, 3), RowField(row, 4), RowField(row, 5),
                            RowField(row, 6), RowField(row, 7), RowField(row, 8), g});
    }
  }
}

struct EngineTest : ::testing::Test {
  TempFolder work;
  TempFolder tree;
  ListingOptions options;
  TestHost host;

  void SetUp() override {
    static bool prepared = false;
    if (!prepared) {
      // The program's fixed version code and the locale's forms, as start-up sets them.
      WindowsVersionCode = 104;
      ReadLocaleValues();
      prepared = true;
    }
    MakeColumnList();
    WorkDir = work.path();
    // The layout defaults, every level of subfolders, folder rows, no questions; the other
    // options as a new window shows them.
    options.recursive = true;
    options.folders = true;
    options.noWarnings = true;
    options.folderSizeUnit = QStringLiteral("Auto");
    options.sizeFilter.minimum = options.sizeFilter.maximum = QStringLiteral("0");
    options.pathLengthFilter.kind = options.pathLengthFilter.compare = -1;
    options.propertyFilter.conditions[0].measure = options.propertyFilter.conditions[1].measure = -1;
    ListingPollIntervalMs = 30;
  }
  void TearDown() override { ListingPollIntervalMs = 30; }

  // The chosen columns, in this order.
  void Choose(const QStringList& identifiers) {
    options.chosenColumns.clear();
    for (const QString& id : identifiers) {
      const ColumnDefinition* found = nullptr;
      for (const ColumnDefinition& d : ColumnList)
        if (d.columnId == id) found = &d;
      ASSERT_NE(found, nullptr) << id.toStdString();
      options.chosenColumns.push_back(found);
    }
  }

  // Lists StartFolder with the test's options and host; `made` is the listing it made.
  std::shared_ptr<const Listing> made;
  int StartListing() {
    options.startFolder = StartFolder;
    made = ::StartListing(options, host);
    return 0;
  }

  QString Root() const { return tree.path(); }
  QString P(const QString& relative) const { return tree.path() + relative; }

  std::vector<Row> List(const QString& folder = QString()) {
    StartFolder = folder.isEmpty() ? Root() : folder;
    StartListing();
    return ReadRows();
  }
};

}  // namespace enginetest
