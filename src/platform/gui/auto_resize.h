#pragma once
#include <QMap>
#include <QString>

// Gadgets that move and grow with their window: each keeps the distances of its anchored edges
// to the window's edges.
struct AutoResizeEntry {
  int window = 0;
  int gadget = 0;
  int leftDistance = 0;    // when not anchored left: inner width − x
  int topDistance = 0;     // when not anchored top: inner height − y
  int rightDistance = 0;   // when anchored right: inner width − x − width
  int bottomDistance = 0;  // when anchored bottom: inner height − y − height
  int anchorLeft = 0, anchorTop = 0, anchorRight = 0, anchorBottom = 0;
  int centreHorizontally = 0, centreVertically = 0;
  int gadgetType = 0;
  int stretchColumn = -1;  // the list column that takes up width changes; -1 none
};

enum AutoResizeFlags : int {
  AutoResizeLeft = 0x1, AutoResizeTop = 0x2, AutoResizeRight = 0x4, AutoResizeBottom = 0x8,
  AutoResizeCentreH = 0x10, AutoResizeCentreV = 0x20,
};

// Keyed by the gadget number as decimal text.
extern QMap<QString, AutoResizeEntry> AutoResizeMap;

void RegisterAutoResizeGadget(int window, int gadget, int flags);
void SetAutoResizeStretchColumn(int gadget, int column);
void UnregisterAutoResizeWindow(int window);
// Moves and sizes the registered gadgets of `window` to its current inner size. Bound to every
// window's size change by the first registration.
void AutoResizeWindowCallback(int window);
