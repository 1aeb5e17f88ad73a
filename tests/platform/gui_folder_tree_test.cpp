// The folder tree gadget: folders only, read from directory entries off the window's thread.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "common/paths.h"
#include "gui_test_support.h"
#include "platform/gui/folder_tree.h"
#include "test_support.h"

using namespace guitest;

namespace {

QTreeView* Tree(int gadget) { return static_cast<QTreeView*>(GadgetWidget(gadget)); }

// Lets the readers answer; false when they did not within `ms`.
bool WaitForTree(int gadget, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (FolderTreeReading(Tree(gadget)) && clock.elapsed() < ms) QTest::qWait(5);
  QApplication::processEvents();
  return !FolderTreeReading(Tree(gadget));
}

// The names of the rows below the current folder's row, as shown.
QStringList ShownChildren(QTreeView* tree) {
  QStringList names;
  const QModelIndex current = tree->currentIndex();
  for (int r = 0; r < tree->model()->rowCount(current); ++r) names << tree->model()->index(r, 0, current).data().toString();
  return names;
}

void MakeFiles(const QString& folder, int count) {
  const std::string base = NativePath(folder);
  for (int i = 0; i < count; ++i) ::close(::open((base + "file" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
}

}  // namespace

TEST(GuiFolderTree, ShowsFoldersOnlyInNaturalOrderWithoutOpeningAnyFile) {
  TempFolder tmp;
  for (const char* name : {"d10", "d2", "D1", ".hidden", "d2/inner"}) QDir().mkpath(tmp.file(name));
  WriteFile(tmp.file("plain.txt"), "x");
  // Whoever opens this to look inside waits for ever: no writer will come.
  ASSERT_EQ(::mkfifo(NativePath(tmp.file("pipe")).c_str(), 0644), 0);
  ASSERT_EQ(::symlink("d10", NativePath(tmp.file("link-to-folder")).c_str()), 0);
  ASSERT_EQ(::symlink("plain.txt", NativePath(tmp.file("link-to-file")).c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", NativePath(tmp.file("dangling")).c_str()), 0);
  TestWindow win(17);
  ExplorerTreeGadget(9, 0, 0, 300, 400);
  SetGadgetText(9, tmp.path());
  EXPECT_EQ(GetGadgetText(9), tmp.path()) << "the folder asked for while its way is read";
  ASSERT_TRUE(WaitForTree(9));
  EXPECT_EQ(GetGadgetText(9), tmp.path());
  Tree(9)->expand(Tree(9)->currentIndex());
  ASSERT_TRUE(WaitForTree(9));
  EXPECT_EQ(ShownChildren(Tree(9)), QStringList({"D1", "d2", "d10", "link-to-folder"}));
  EXPECT_TRUE(Drain().empty()) << "what the program selects raises no event";

  // A click is the user's choice.
  const QModelIndex d2 = Tree(9)->model()->index(1, 0, Tree(9)->currentIndex());
  Tree(9)->scrollTo(d2);
  Click(Tree(9)->viewport(), Tree(9)->visualRect(d2).center());
  EXPECT_EQ(GetGadgetText(9), tmp.file("d2/"));
  const auto events = GadgetEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().type, EventTypeChange);

  // Read again on request: a new folder shows, a removed one goes.
  QDir().mkpath(tmp.file("d3"));
  QDir(tmp.file("d10")).removeRecursively();
  SetGadgetText(9, tmp.path() + "*.*");
  ASSERT_TRUE(WaitForTree(9));
  EXPECT_EQ(GetGadgetText(9), tmp.path());
  EXPECT_EQ(ShownChildren(Tree(9)), QStringList({"D1", "d2", "d3"})) << "the link now leads nowhere";
  EXPECT_TRUE(Drain().empty());
}

// The folder the program selects is shown whatever the tree had read: a hidden folder (and
// hidden folders on its way), a folder made after its parent was read, a folder in a folder that
// may be passed but not read; the hidden ones stay when the tree is read again. Only a folder that
// does not exist leaves the current one.
TEST(GuiFolderTree, TheSelectedFolderIsShownHiddenNewOrUnreadable) {
  TempFolder tmp;
  for (const char* name : {"seen", ".cfg/.deep/app", "locked/inner"}) QDir().mkpath(tmp.file(name));
  TestWindow win(17);
  ExplorerTreeGadget(9, 0, 0, 300, 400);
  SetGadgetText(9, tmp.file("seen"));
  ASSERT_TRUE(WaitForTree(9));
  ASSERT_EQ(GetGadgetText(9), tmp.file("seen/"));
  QDir().mkpath(tmp.file("made-later/sub"));
  // Passed, not read, by anybody but its owner.
  ASSERT_EQ(::chmod(NativePath(tmp.file("locked")).c_str(), 0711), 0);
  // Root reads every folder: the tree reads as nobody meanwhile.
  const bool asOther = ::geteuid() == 0;
  if (asOther) {
    ASSERT_EQ(::chmod(NativePath(tmp.path()).c_str(), 0755), 0);
    ASSERT_EQ(::setegid(65534), 0);
    ASSERT_EQ(::seteuid(65534), 0);
  }
  struct Case {
    QString folder, shownAs;
  };
  const Case cases[] = {
      {tmp.file(".cfg/.deep/app"), tmp.file(".cfg/.deep/app/")},
      {tmp.file("made-later/sub"), tmp.file("made-later/sub/")},
      {tmp.file("locked/inner"), tmp.file("locked/inner/")},
      {tmp.file("missing"), tmp.file("locked/inner/")},
  };
  for (const Case& c : cases) {
    SetGadgetText(9, c.folder);
    ASSERT_TRUE(WaitForTree(9));
    EXPECT_EQ(GetGadgetText(9), c.shownAs) << c.folder.toStdString();
    EXPECT_EQ(FolderTreePath(Tree(9)), c.shownAs) << "the row the tree highlights";
  }
  if (asOther) {
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setegid(0), 0);
  }
  ::chmod(NativePath(tmp.file("locked")).c_str(), 0755);

  SetGadgetText(9, tmp.file(".cfg/.deep/app"));
  ASSERT_TRUE(WaitForTree(9));
  SetGadgetText(9, tmp.file(".cfg/.deep/app") + "*.*");
  ASSERT_TRUE(WaitForTree(9));
  EXPECT_EQ(GetGadgetText(9), tmp.file(".cfg/.deep/app/")) << "after the tree was read again";
  EXPECT_TRUE(Drain().empty()) << "what the program selects raises no event";
  Tree(9)->setCurrentIndex(Tree(9)->currentIndex().parent().parent().parent());
  EXPECT_EQ(GetGadgetText(9), tmp.path());
  Tree(9)->expand(Tree(9)->currentIndex());
  ASSERT_TRUE(WaitForTree(9));
  EXPECT_EQ(ShownChildren(Tree(9)), QStringList({".cfg", "locked", "made-later", "seen"}));
}

// A parent folder of many files: its files cost nothing but being passed over once, off the
// window's thread, which stays free to answer meanwhile.
TEST(GuiFolderTree, AHugeFolderNeverHoldsTheWindow) {
  TempFolder tmp;
  QDir().mkpath(tmp.file("big/sub"));
  MakeFiles(tmp.file("big/"), 30000);
  TestWindow win(17);
  ExplorerTreeGadget(9, 0, 0, 300, 400);

  QElapsedTimer sinceTick;
  qint64 longestGap = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceTick.restart());
  });
  sinceTick.start();
  tick.start(5);
  SetGadgetText(9, tmp.file("big/sub/"));
  // The answers come through the window's loop, which has not run since: still reading.
  EXPECT_TRUE(FolderTreeReading(Tree(9))) << "selecting waits for no folder";
  ASSERT_TRUE(WaitForTree(9));
  tick.stop();
  EXPECT_EQ(GetGadgetText(9), tmp.file("big/sub/"));
  EXPECT_LT(longestGap, 250) << "the window's thread was held";
  const QModelIndex big = Tree(9)->currentIndex().parent();
  EXPECT_EQ(Tree(9)->model()->rowCount(big), 1) << "folders only";
}

// The folder selected while the window was not shown yet is in sight once it is.
TEST(GuiFolderTree, TheChosenFolderIsInSightOnceShown) {
  TempFolder tmp;
  for (int i = 0; i < 300; ++i) QDir().mkpath(tmp.file(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'))));
  QDir().mkpath(tmp.file("f250/inner"));
  const int w = OpenWindow(AnyNumber, 0, 0, 300, 400, QStringLiteral("hidden"), WindowInvisible);
  ExplorerTreeGadget(9, 0, 0, 300, 400);
  SetGadgetText(9, tmp.file("f250/inner"));
  ASSERT_TRUE(WaitForTree(9));
  HideWindow(w, false);
  QApplication::processEvents();
  QTreeView* tree = Tree(9);
  ASSERT_EQ(GetGadgetText(9), tmp.file("f250/inner/"));
  EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex())))
      << "the chosen folder is out of sight";
  CloseWindow(w);
  ClearWindowEvents();
}
