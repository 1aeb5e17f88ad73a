/*
 * Runs the large folder-tree window and the typed-path request, both of which set the folder to
 * list. Opening places and sizes the window from the shared TreeWindowPos and size values, falling
 * back to defaults, and registers its gadgets for automatic resizing. Each way of closing it
 * writes the current geometry back into those values first, so the next open reappears where it
 * was left. Taking a folder copies the tree's text into FolderTreeGadget and then reads
 * StartFolder back from that gadget.
 */
#include "ui/folder_tree_window.h"

#include <QWidget>
#include <cmath>

#include "base/state.h"
#include "common/paths.h"
#include "platform/gui/auto_resize.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/state.h"
#include "ui/text_input.h"
#include "base/text_table.h"

namespace {

// Four fifths of the default height, rounded: a default of 600 gives 480.
int MinimumHeight() { return int(std::lround(double(DefaultWindowHeight) * 0.8)); }

// Does nothing once the window is gone, so the stored geometry keeps the last values read from a
// live window.
void KeepGeometry() {
  if (!IsWindow(FolderTreeWindow)) return;
  TreeWindowPosX = WindowX(FolderTreeWindow);
  TreeWindowPosY = WindowY(FolderTreeWindow);
  TreeWindowWidth = WindowWidth(FolderTreeWindow);
  TreeWindowHeight = WindowHeight(FolderTreeWindow);
}

void Close() {
  KeepGeometry();
  UnregisterAutoResizeWindow(FolderTreeWindow);
  CloseWindow(FolderTreeWindow);
  SetActiveGadget(FolderTreeGadget);
}

}  // namespace

void OpenFolderTreeWindow(const QString& startFolder, bool resetGeometry) {
  QPoint inner;
  if (QWidget* area = WindowInner(MainWindow)) inner = area->mapToGlobal(QPoint(0, 0));
  // A stored position of 0 counts as never set; the window then opens 5 scaled units in from the
  // main window's inner top-left corner.
  if (TreeWindowPosX == 0 || resetGeometry) TreeWindowPosX = inner.x() + Scaled(5);
  if (TreeWindowPosY == 0 || resetGeometry) TreeWindowPosY = inner.y() + Scaled(5);
  const int minWidth = DefaultWindowWidth / 2;
  const int minHeight = MinimumHeight();
  if (TreeWindowWidth < minWidth || resetGeometry) TreeWindowWidth = minWidth;
  if (TreeWindowHeight < minHeight || resetGeometry) TreeWindowHeight = minHeight;

  // Opening the window makes its gadget list current; the previous list is made current again at
  // the end, so gadgets made later go to the window they belong to.
  const int previousList = CurrentGadgetListWindow();
  const int w = TreeWindowWidth, h = TreeWindowHeight;
  if (OpenWindow(FolderTreeWindow, TreeWindowPosX, TreeWindowPosY, w, h, T(Text::GAD00017),
                 WindowSystemMenu | WindowSizeGadget | WindowEscapeCloses, MainWindow) < 0)
    return;
  ExplorerTreeGadget(TreeWindowTree, Scaled(5), Scaled(5), w - Scaled(10), h - Scaled(50), startFolder);
  ButtonGadget(TreeWindowOkButton, Scaled(5), h - Scaled(35), Scaled(150), Scaled(22), T(Text::GAD00372));
  ButtonGadget(TreeWindowCancelButton, Scaled(165), h - Scaled(35), Scaled(150), Scaled(22), T(Text::GAD00109));
  WindowBounds(FolderTreeWindow, minWidth, minHeight, 16000, 16000);
  RegisterAutoResizeGadget(FolderTreeWindow, TreeWindowTree, AutoResizeLeft | AutoResizeTop | AutoResizeRight | AutoResizeBottom);
  RegisterAutoResizeGadget(FolderTreeWindow, TreeWindowOkButton, AutoResizeLeft | AutoResizeBottom);
  RegisterAutoResizeGadget(FolderTreeWindow, TreeWindowCancelButton, AutoResizeLeft | AutoResizeBottom);
  SetActiveGadget(TreeWindowTree);
  if (previousList >= 0) UseGadgetList(previousList);
}

void TakeTreeWindowFolder() {
  const QString chosen = GetGadgetText(TreeWindowTree);
  KeepGeometry();
  SetGadgetText(FolderTreeGadget, chosen);
  UnregisterAutoResizeWindow(FolderTreeWindow);
  CloseWindow(FolderTreeWindow);
  StartFolder = GetGadgetText(FolderTreeGadget);
  SetActiveGadget(FolderTreeGadget);
}

void CloseFolderTreeWindow() { Close(); }

void TypeFolderPath() {
  const QString text = RequestText(T(Text::GAD00093), T(Text::GAD00094), QString(), 600);
  if (text.isEmpty()) return;
  QString path = text.trimmed();
  // Anything else is cut after its last slash, so a file path gives its folder: C:/a/b.txt becomes
  // C:/a/, and text without a slash becomes empty.
  if (IsExistingFolder(path)) path = WithSlash(path);
  else path = path.left(path.lastIndexOf(u'/') + 1);
  if (!IsLocalPath(path)) {
    MessageRequester(T(Text::TXT00013), T(Text::TXT00045), ReqOk | ReqIconInfo);
    return;
  }
  if (!IsExistingFolder(path)) return;
  // Clears the favourites selection, since the folder no longer comes from that list.
  SetGadgetState(FavouritesList, -1);
  SetGadgetText(FolderTreeGadget, path);
  // The typed folder as typed: the tree may still be reading its way to it.
  StartFolder = path;
  SetActiveGadget(FolderTreeGadget);
}
