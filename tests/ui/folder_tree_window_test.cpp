// The folder tree window (7) and typing a folder path, through the main loop's dispatch.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTreeView>
#include <QWidget>
#include <functional>

#include "base/text_table.h"
#include "common/paths.h"
#include "platform/gui/folder_tree.h"
#include "platform/gui/gadgets.h"
#include "settings_test_support.h"
#include "shell/main_loop.h"
#include "ui/folder_tree_window.h"
#include "ui/text_input.h"

using namespace uitest;

namespace {

// Posts the event straight into the window's queue rather than clicking a widget, then pumps it
// through the loop's dispatch; the type defaults to a left click.
void Press(int window, int gadget, int type = EventTypeLeftClick) {
  PostGadgetEvent(window, gadget, type);
  Pump();
}

// The screen position of the top-left corner of the main window's inner area, from which the tree
// window's first place is measured.
QPoint MainInnerOnScreen() { return WindowInner(MainWindow)->mapToGlobal(QPoint(0, 0)); }

struct TreeWindowTest : SettingsTest {
  void SetUp() override {
    SettingsTest::SetUp();
    // The stored geometry is zeroed after the settings set-up, so each test starts with no place
    // kept.
    TreeWindowPosX = TreeWindowPosY = TreeWindowWidth = TreeWindowHeight = 0;
  }
};

}  // namespace

TEST_F(TreeWindowTest, OpensAtItsFirstPlaceOrWhereItWasLeft) {
  const QString folder = Folder("start");
  SetGadgetText(FolderTreeGadget, folder);
  Press(MainWindow, TreeWindowButton);
  ASSERT_TRUE(IsWindow(FolderTreeWindow));
  // With nothing stored, the window opens 5 pixels right of and below the main inner corner, 488
  // wide (half of 976) and 480 high. The tree is 50 pixels shorter than the window, and the
  // buttons' tops sit 35 pixels above the bottom.
  EXPECT_EQ(WindowX(FolderTreeWindow), MainInnerOnScreen().x() + 5);
  EXPECT_EQ(WindowY(FolderTreeWindow), MainInnerOnScreen().y() + 5);
  EXPECT_EQ(WindowWidth(FolderTreeWindow), 976 / 2);
  EXPECT_EQ(WindowHeight(FolderTreeWindow), 480);
  EXPECT_EQ(GetWindowTitle(FolderTreeWindow), T(Text::GAD00017));
  EXPECT_EQ(GetGadgetText(TreeWindowTree), folder);
  EXPECT_EQ(GadgetHeight(TreeWindowTree), 480 - 50);
  EXPECT_EQ(GadgetY(TreeWindowCancelButton), 480 - 35);
  EXPECT_EQ(GadgetWindow(TreeWindowOkButton), FolderTreeWindow);
  EXPECT_EQ(GetActiveGadget(), TreeWindowTree);

  // Made larger and moved, then closed with the close box: kept for the next opening.
  ResizeWindow(FolderTreeWindow, 40, 50, 700, 560);
  // Events are processed so the resize reaches the layout before the button is measured.
  QApplication::processEvents();
  EXPECT_EQ(GadgetY(TreeWindowOkButton), 560 - 35) << "the buttons keep to the bottom";
  PostWindowEvent(EventKindCloseWindow, FolderTreeWindow);
  Pump();
  EXPECT_FALSE(IsWindow(FolderTreeWindow));
  EXPECT_EQ(TreeWindowWidth, 700);
  EXPECT_EQ(TreeWindowHeight, 560);
  // The position saved on close is read back rather than checked against 40 and 50.
  const int keptX = TreeWindowPosX, keptY = TreeWindowPosY;
  Press(MainWindow, TreeWindowButton);
  EXPECT_EQ(WindowX(FolderTreeWindow), keptX);
  EXPECT_EQ(WindowY(FolderTreeWindow), keptY);
  EXPECT_EQ(WindowWidth(FolderTreeWindow), 700);
  Press(FolderTreeWindow, TreeWindowCancelButton);
  EXPECT_FALSE(IsWindow(FolderTreeWindow));

  // A right-click on the button, or a stored size below the smallest, brings the first size back.
  Press(MainWindow, TreeWindowButton, EventTypeRightClick);
  EXPECT_EQ(WindowWidth(FolderTreeWindow), 488);
  EXPECT_EQ(WindowX(FolderTreeWindow), MainInnerOnScreen().x() + 5);
  CloseWindow(FolderTreeWindow);
  // A stored width of 300 is below the smallest, so it falls back to 488, while a height of 900 is
  // kept; each size is checked on its own.
  TreeWindowWidth = 300;
  TreeWindowHeight = 900;
  OpenFolderTreeWindow(folder, false);
  EXPECT_EQ(WindowWidth(FolderTreeWindow), 488);
  EXPECT_EQ(WindowHeight(FolderTreeWindow), 900);
  // New gadgets still go to the main window.
  EXPECT_EQ(CurrentGadgetListWindow(), MainWindow);
}

TEST_F(TreeWindowTest, TheChosenFolderBecomesTheFolderToList) {
  const QString first = Folder("one"), chosen = Folder("two");
  SetGadgetText(FolderTreeGadget, first);
  StartFolder = first;
  Press(MainWindow, TreeWindowButton);
  SetGadgetText(TreeWindowTree, chosen);
  // OK copies the tree window's folder to the main tree's text and to StartFolder, closes the
  // window and stores its width.
  Press(FolderTreeWindow, TreeWindowOkButton);
  EXPECT_FALSE(IsWindow(FolderTreeWindow));
  EXPECT_EQ(GetGadgetText(FolderTreeGadget), chosen);
  EXPECT_EQ(StartFolder, chosen);
  EXPECT_EQ(TreeWindowWidth, 488);

  // Cancel keeps the folder.
  Press(MainWindow, TreeWindowButton);
  SetGadgetText(TreeWindowTree, first);
  Press(FolderTreeWindow, TreeWindowCancelButton);
  EXPECT_EQ(StartFolder, chosen);
  EXPECT_EQ(GetGadgetText(FolderTreeGadget), chosen);
}

TEST_F(TreeWindowTest, TypedPathsTakeAFolderOrAFilesFolder) {
  const QString folder = Folder("typed");
  WriteFile(folder + "file.txt", "x");
  const QString before = Folder("before");
  struct Case {
    QString typed;
    QString startFolder;  // expected afterwards
    bool message;         // the note that only full paths work
  };
  // A folder typed without its slash, a file with spaces around it, and a missing file in an
  // existing folder all give that folder. A path under a missing folder, a relative path, a share
  // root and an empty answer keep the earlier folder, and only the relative path brings the note.
  const Case cases[] = {
      {NoSlash(folder), folder, false},
      {"  " + folder + "file.txt  ", folder, false},
      {folder + "missing.txt", folder, false},
      {dir.file("gone/x.txt"), before, false},
      {"relative/name", before, true},
      {"//server/share", before, false},
      {"", before, false},  // Escape
  };
  for (const Case& c : cases) {
    // StartFolder, the favourite and the requester log are reset in each round, so each case is
    // judged only on its own effect.
    StartFolder = before;
    SetGadgetState(FavouritesList, -1);
    RequesterLog().clear();
    ScriptRequestTextAnswer(c.typed);
    Press(MainWindow, TypePathButton);
    EXPECT_EQ(StartFolder, c.startFolder) << c.typed.toStdString();
    EXPECT_EQ(!RequesterLog().isEmpty(), c.message) << c.typed.toStdString();
    if (c.message) {
      EXPECT_TRUE(RequesterLog().last().contains(T(Text::TXT00045)));
    }
  }
  // The main tree's text stays at the last folder taken; the cases rejected after it leave the
  // text unchanged.
  EXPECT_EQ(GetGadgetText(FolderTreeGadget), folder);
}

// The folder to list and the folder the tree highlights are one: a typed folder made after the
// tree was read, a typed hidden folder and the favourite of the hidden settings folder, also
// after the tree was read again.
TEST_F(TreeWindowTest, TheTreeHighlightsTheFolderToListAlsoHiddenOrNew) {
  auto* tree = static_cast<QTreeView*>(GadgetWidget(FolderTreeGadget));
  // Waits, for at most 20 seconds, while the tree is still reading folders, then pumps the loop so
  // the events it queued are dispatched.
  auto settle = [tree] {
    QElapsedTimer clock;
    clock.start();
    while (FolderTreeReading(tree) && clock.elapsed() < 20000) QTest::qWait(5);
    Pump();
  };
  const QString before = Folder("before");
  SetGadgetText(FolderTreeGadget, before);
  StartFolder = before;
  settle();
  ASSERT_EQ(FolderTreePath(tree), before);
  const QString settings = Folder(".settings");
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  // The config location is pointed at the hidden settings folder, so favourite row 4 leads there;
  // the old value is put back at the end.
  qputenv("XDG_CONFIG_HOME", NativePath(settings).c_str());
  ResetFavouritesList();
  RefillFavouritesGadget();

  const QString made = dir.file("made-now/");
  // This folder is made only after the tree first read its folders.
  QDir().mkpath(made);
  const QString hidden = Folder(".hidden/inner");
  struct Case {
    const char* what;
    std::function<void()> act;
    QString folder;
  };
  const Case cases[] = {
      {"typed, made after start-up", [&] { ScriptRequestTextAnswer(made); Press(MainWindow, TypePathButton); }, made},
      {"typed, hidden", [&] { ScriptRequestTextAnswer(hidden); Press(MainWindow, TypePathButton); }, hidden},
      {"the favourite of the settings folder",
       [&] {
         SetGadgetState(FavouritesList, 4);
         Press(MainWindow, FavouritesList);
       },
       settings},
  };
  for (const Case& c : cases) {
    c.act();
    settle();
    EXPECT_EQ(StartFolder.toStdString(), c.folder.toStdString()) << c.what;
    EXPECT_EQ(FolderTreePath(tree).toStdString(), c.folder.toStdString()) << c.what;
    // Refresh rereads the tree, and both the highlighted path and StartFolder must still be the
    // case's folder.
    Press(MainWindow, RereadTreeButton);
    settle();
    EXPECT_EQ(FolderTreePath(tree).toStdString(), c.folder.toStdString()) << c.what << ", after Refresh";
    EXPECT_EQ(StartFolder.toStdString(), c.folder.toStdString()) << c.what << ", after Refresh";
  }
  // An empty old value is treated as unset.
  if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", oldConfig);
}
