/*
 * Keeps gadgets placed against the edges of their window as it changes size. Registration records,
 * per gadget, the distances from the right and bottom edges measured in the window's current size.
 * The window size callback "AutoResize" then recomputes position and size for each entry of that
 * window from those distances. A ListIcon gadget can pass its change in width to one column.
 * Entries are dropped per window.
 */
#include "platform/gui/auto_resize.h"

#include <algorithm>

#include "platform/gui/gadgets.h"
#include "platform/gui/windows.h"

// Keyed by the gadget number as text, one entry per gadget; registering a gadget again reuses its
// entry.
QMap<QString, AutoResizeEntry> AutoResizeMap;

void RegisterAutoResizeGadget(int window, int gadget, int flags) {
  if (!IsWindow(window) || !IsGadget(gadget)) return;
  BindWindowSizeCallback(QStringLiteral("AutoResize"), AutoResizeWindowCallback);
  const int W = WindowWidth(window), H = WindowHeight(window);
  AutoResizeEntry& e = AutoResizeMap[QString::number(gadget)];
  e.window = window;
  e.gadget = gadget;
  // Flags only set anchors, never clear them, so a second registration adds to the first one's
  // anchors.
  if (flags & AutoResizeLeft) e.anchorLeft = 1;
  if (flags & AutoResizeTop) e.anchorTop = 1;
  if (flags & AutoResizeRight) e.anchorRight = 1;
  if (flags & AutoResizeBottom) e.anchorBottom = 1;
  if (flags & AutoResizeCentreH) e.centreHorizontally = 1;
  if (flags & AutoResizeCentreV) e.centreVertically = 1;
  const int width = GadgetWidth(gadget), height = GadgetHeight(gadget);
  // Centring example: W = 400 and width = 100 give x = 150.
  const int x = (flags & AutoResizeCentreH) ? (W - width) / 2 : GadgetX(gadget);
  const int y = (flags & AutoResizeCentreV) ? (H - height) / 2 : GadgetY(gadget);
  // Keeps the gadget's left side a fixed distance from the right edge: W = 400 and x = 300 store
  // 100, so at W = 500 x becomes 400.
  if (!e.anchorLeft) e.leftDistance = W - x;
  if (!e.anchorTop) e.topDistance = H - y;
  // Gap from the right edge: W = 400, x = 10 and width 300 store 90, so at W = 500 the width
  // becomes 400.
  if (e.anchorRight) e.rightDistance = W - x - width;
  if (e.anchorBottom) e.bottomDistance = H - y - height;
  if (flags & (AutoResizeCentreH | AutoResizeCentreV)) ResizeGadget(gadget, x, y, IgnoreValue, IgnoreValue);
}

void SetAutoResizeStretchColumn(int gadget, int column) {
  auto it = AutoResizeMap.find(QString::number(gadget));
  if (it == AutoResizeMap.end()) return;
  // The type is recorded now, and the callback applies the column only for ListIcon gadgets.
  it->gadgetType = int(GadgetType(gadget));
  it->stretchColumn = column;
}

void UnregisterAutoResizeWindow(int window) {
  for (auto it = AutoResizeMap.begin(); it != AutoResizeMap.end();)
    it = it->window == window ? AutoResizeMap.erase(it) : std::next(it);
}

void AutoResizeWindowCallback(int window) {
  if (AutoResizeMap.isEmpty() || !IsWindow(window)) return;
  const int W = WindowWidth(window), H = WindowHeight(window);
  for (const AutoResizeEntry& e : AutoResizeMap) {
    if (e.window != window || !IsGadget(e.gadget)) continue;
    int x = GadgetX(e.gadget), y = GadgetY(e.gadget);
    const int oldWidth = GadgetWidth(e.gadget), oldHeight = GadgetHeight(e.gadget);
    if (!e.anchorLeft) x = W - e.leftDistance;
    if (!e.anchorTop) y = H - e.topDistance;
    // Width uses x after the right-edge move but before centring, which uses the old size.
    const int width = e.anchorRight ? W - x - e.rightDistance : oldWidth;
    const int height = e.anchorBottom ? H - y - e.bottomDistance : oldHeight;
    if (e.centreHorizontally) x = (W - oldWidth) / 2;
    if (e.centreVertically) y = (H - oldHeight) / 2;
    // The column takes the whole change in width: a gadget going from 300 to 400 wide turns a 120
    // column into 220.
    if (e.stretchColumn >= 0 && e.gadgetType == int(GadgetKind::ListIcon))
      SetGadgetColumnWidth(e.gadget, e.stretchColumn,
                           GetGadgetColumnWidth(e.gadget, e.stretchColumn) + width - oldWidth);
    // A window smaller than the one the gadget was laid out in leaves it no room, not less.
    ResizeGadget(e.gadget, x, y, std::max(width, 0), std::max(height, 0));
  }
}
