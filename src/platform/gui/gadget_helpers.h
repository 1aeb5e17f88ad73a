#pragma once
#include <QMap>
#include <QString>
#include <functional>

class QScrollBar;

// Right-clicks reported for gadgets that have none of their own: gadget number by the decimal
// text of the gadget's widget address.
struct SubclassEntry {
  int gadget = 0;
};
extern QMap<QString, SubclassEntry> SubclassMap;
void SubclassGadgetRightClick(int gadget);

// Scroll information as the listing's rules speak of it: a bar that scrolls from `minimum` to
// `maximum` showing `page` units at a time, its top at `position`; `trackPosition` is where the
// thumb is while it is dragged.
struct ScrollInfo {
  int size = 28;
  int mask = 0;
  int minimum = 0;
  int maximum = 0;
  int page = 0;
  int position = 0;
  int trackPosition = 0;
};
enum ScrollInfoMask : int {
  ScrollRange = 0x1, ScrollPage = 0x2, ScrollPosition = 0x4, ScrollDisableNoScroll = 0x8,
  ScrollTrackPosition = 0x10, ScrollAll = 0x17,
};
// Requests of a scroll bar (the bar's own handling is replaced by the program's rules).
enum ScrollRequest : int {
  ScrollLineUp = 0, ScrollLineDown = 1, ScrollPageUp = 2, ScrollPageDown = 3, ScrollThumbPosition = 4,
  ScrollThumbTrack = 5, ScrollTop = 6, ScrollBottom = 7, ScrollEndScroll = 8,
};

extern ScrollInfo ListScrollInfo;
extern QScrollBar* ListScrollBar;

// Applies the fields of `info` named by its mask to `bar`; a bar with nothing to scroll is
// disabled (ScrollDisableNoScroll) or hidden.
void SetScrollInfo(QScrollBar* bar, const ScrollInfo& info, bool redraw);
// Fills the fields of `info` named by its mask from `bar`.
bool GetScrollInfo(QScrollBar* bar, ScrollInfo& info);
// A vertical bar inside gadget `parentGadget` (a container), positions and sizes in pixels,
// minimum, last top row and page in rows. Null on failure.
QScrollBar* CreateVerticalScrollBar(int parentGadget, int id, int x, int y, int width, int height,
                                    int minimum, int lastTopRow, int page);
void FreeScrollBar(QScrollBar* bar);
// The program's handling of the bar's requests: called with the request while the bar still
// shows the old position; the callback sets the new one with SetScrollInfo.
void SetScrollBarCallback(QScrollBar* bar, std::function<void(int request)> callback);
// For tests: what a user's click or drag on the bar asks for.
void RequestScroll(QScrollBar* bar, int request, int trackPosition = 0);

// Puts image `image` (scaled to width × height pixels) on the left side of button `gadget`.
int SetButtonIcon(int gadget, int image, int width, int height);
