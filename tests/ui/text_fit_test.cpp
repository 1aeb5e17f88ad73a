// Every text of the main window and its dialogs fits the place the catalogue gives it, with the
// fonts this system has: nothing clipped, no combo box text under its arrow.
#include <gtest/gtest.h>

#include "platform/gui/fonts.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/objects.h"
#include "ui/folder_tree_window.h"
#include "ui/page_layout_window.h"
#include "ui_test_support.h"

using namespace uitest;

namespace {

// Every shown text gadget of `window` whose text does not fit, as `number: "text" lacks n px`.
QStringList Clipped(int window) {
  QStringList clipped;
  for (const auto& [number, rec] : gui::Gadgets()) {
    if (rec.window != window || !rec.widget || IsGadgetHidden(number)) continue;
    if (const int lacking = GadgetTextShortfall(number))
      clipped << QStringLiteral("%1: \"%2\" lacks %3 px").arg(number).arg(GetGadgetText(number)).arg(lacking);
  }
  return clipped;
}

}  // namespace

TEST_F(MainWindowTest, EveryTextFitsItsPlace) {
  const QStringList main = Clipped(MainWindow);
  EXPECT_TRUE(main.isEmpty()) << main.join(u'\n').toStdString();
  // The interface font is at most the nominal 8 points and no smaller than 7.
  EXPECT_LE(FontObject(1).pointSizeF(), 8.0);
  EXPECT_GE(FontObject(1).pointSizeF(), 7.0);
  // The combo boxes the catalogue makes smallest show their comparison sign whole.
  EXPECT_EQ(GadgetTextShortfall(AvPropComp1Combo), 0);
  OpenPageLayoutWindow();
  const QStringList layout = Clipped(PageLayoutWindow);
  EXPECT_TRUE(layout.isEmpty()) << layout.join(u'\n').toStdString();
  CloseWindow(PageLayoutWindow);
  OpenFolderTreeWindow(QStringLiteral("/"), true);
  const QStringList tree = Clipped(FolderTreeWindow);
  EXPECT_TRUE(tree.isEmpty()) << tree.join(u'\n').toStdString();
  CloseWindow(FolderTreeWindow);
}
