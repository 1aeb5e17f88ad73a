#pragma once
// The listing run in the real main window: options set on the window's gadgets and menus, the
// listing started as the Start button starts it.
#include <functional>
#include <memory>

#include "../engine/listing_rows_support.h"
#include "engine/listing.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "ui/listing_window.h"
#include "ui/option_dependencies.h"
#include "ui/state.h"
#include "ui/ui_test_support.h"

namespace enginetest {

struct EngineTest : uitest::MainWindowTest {
  TempFolder work;
  TempFolder tree;

  void SetUp() override {
    MainWindowTest::SetUp();
    WorkDir = work.path();
    LayoutDefaults();
    SetGadgetState(RecursiveCheck, 1);
    SetGadgetState(DirLevelsCombo, 0);
    SetGadgetState(FoldersCheck, 1);
    SetMenuItemState(MainMenu, MenuNoWarnings, 1);
    SetMenuItemState(MainMenu, MenuFollowReparsePoints, 0);
    ColumnTitlesMap.clear();
    ListingPollIntervalMs = 30;
    RequesterLog().clear();
    ClearGadgetItems(ChosenColumnsList);
  }
  void TearDown() override {
    ListingPollIntervalMs = 30;
    MainWindowTest::TearDown();
  }

  // The chosen columns, in this order.
  void Choose(const QStringList& identifiers) {
    ClearGadgetItems(ChosenColumnsList);
    for (const QString& id : identifiers) {
      const ColumnDefinition* found = nullptr;
      for (const ColumnDefinition& d : ColumnList)
        if (d.columnId == id) found = &d;
      ASSERT_NE(found, nullptr) << id.toStdString();
      const int item = AddGadgetItem(ChosenColumnsList, -1, found->description);
      SetGadgetItemData(ChosenColumnsList, item, ItemDataOf(found));
    }
  }

  // The listing on show as `change` leaves it (as a run could have made it).
  static void ChangeShown(const std::function<void(Listing&)>& change) {
    auto copy = std::make_shared<Listing>(*ListingOnShow());
    change(*copy);
    SetListingOnShow(copy);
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
