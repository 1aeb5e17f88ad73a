/*
 * Keeps the main window's listing and its separate vertical scroll bar in step, and paints the
 * rows of the listing and of the available-columns list by hand. InstallMainWindowCallback wires
 * window sizing, the owner-draw callbacks and the list's own scroll bars to the functions here.
 * Sizing the window calls FitMainWindowContent and then re-places the bar. Bar requests move the
 * list's top row through ListScrollRequest, and list scrolling moves the bar back through
 * SyncListScrollBar. Painting a listing row also drags the column-title strip sideways, because
 * the row rectangle carries the horizontal scroll offset.
 */
#include "ui/listing_view.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "base/state.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "platform/gui/gadget_helpers.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/windows.h"
#include "ui/environment.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/main_window.h"
#include "ui/state.h"

int LastTopIndex = 0;

namespace {

// The bar that last received ListScrollRequest, so each bar is bound only once; it is cleared when
// that bar is destroyed, so a later bar at the same address is bound again.
QScrollBar* boundBar = nullptr;

struct RowColours {
  QColor fill, text, textBack;
};

// The row's item data, read as a character, picks the fill, text and text-background greys; any
// unlisted value gives white fill with black text.
RowColours ColoursOf(QChar marker) {
  auto grey = [](int v) { return QColor(v, v, v); };
  switch (marker.unicode()) {
    case 'Z': return {grey(238), grey(0), grey(238)};
    case 'T': return {grey(204), grey(0), grey(255)};
    case 'X': return {grey(204), grey(0), grey(204)};
    case 'S': return {grey(255), grey(136), grey(255)};
    default: return {grey(255), grey(0), grey(255)};
  }
}

// The title strip follows the listing sideways.
void FollowHorizontalScroll(int position) {
  // Unchanged offset: nothing to move or redraw.
  if (position == ListHScrollPos) return;
  // The title image is shifted left by the scroll offset, but only while it exists and its state
  // is not negative.
  if (IsGadget(ColumnHeaderImage) && GetGadgetState(ColumnHeaderImage) >= 0) {
    ResizeGadget(ColumnHeaderImage, -position, IgnoreValue, IgnoreValue, IgnoreValue);
    RedrawGadget(ColumnHeaderImage);
  }
  if (position > 0 && position < ListHScrollPos) RedrawGadget(ListingGadget);
  ListHScrollPos = position;
}

// Gadgets other than these two lists draw nothing.
void DrawRow(int gadget, int row, QPainter& painter, const QRect& rect, int state) {
  if (gadget == ListingGadget) DrawListingRow(row, painter, rect);
  else if (gadget == AvailableColumnsList) DrawAvailableColumnRow(row, painter, rect, state);
}

}  // namespace

void InstallMainWindowCallback() {
  BindWindowSizeCallback(QStringLiteral("MainWindowCallback"), [](int window) {
    if (window == MainWindow) MainWindowSized();
  });
  SetListDrawCallback(ListingGadget, DrawRow);
  SetListDrawCallback(AvailableColumnsList, DrawRow);
  // If the listing is not an item view, no scroll signals are connected and the title strip never
  // follows.
  if (auto* view = qobject_cast<QAbstractItemView*>(GadgetWidget(ListingGadget))) {
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, view, FollowHorizontalScroll);
    QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, view, [] { SyncListScrollBar(); });
  }
  BindListScrollBar();
}

void BindListScrollBar() {
  // A null bar or an already-bound one needs nothing.
  if (!ListScrollBar || ListScrollBar == boundBar) return;
  boundBar = ListScrollBar;
  SetScrollBarCallback(ListScrollBar, ListScrollRequest);
  QObject::connect(ListScrollBar, &QObject::destroyed, [bar = ListScrollBar] {
    if (boundBar == bar) boundBar = nullptr;
  });
}

void MainWindowSized() {
  // The listing area first: the scroll bar and the visible rows follow from it.
  FitMainWindowContent();
  BindListScrollBar();
  if (!ListScrollBar) return;
  const int sbw = VerticalScrollBarWidth();
  const int sbh = HorizontalScrollBarHeight();
  // Example: a container of 800×300 with 17-pixel bars places the bar at x 780, 280 high.
  ListScrollBar->setGeometry(GadgetWidth(ListAreaContainer) - sbw - 3, 0, sbw, GadgetHeight(ListAreaContainer) - sbh - 3);
  ListScrollBar->update();
  // The guard avoids a division by zero before a row height is known; 300 high, 17 for the bar and
  // 16 per row give 17 visible rows.
  if (ListRowHeight > 0) ListVisibleRows = (GadgetHeight(ListingGadget) - sbh) / ListRowHeight;
  ListScrollInfo.mask = ScrollAll;
  GetScrollInfo(ListScrollBar, ListScrollInfo);
  ListScrollInfo.page = ListVisibleRows;
  // With no rows the maximum is -1.
  ListScrollInfo.maximum = ListRowCount - 1;
  SetScrollInfo(ListScrollBar, ListScrollInfo, true);
}

void ListScrollRequest(int request) {
  if (!ListScrollBar) return;
  ListScrollInfo.mask = ScrollAll | ScrollTrackPosition;
  GetScrollInfo(ListScrollBar, ListScrollInfo);
  const int page = ListVisibleRows;
  const int maximum = ListRowCount - 1;
  int position = ListScrollInfo.position;
  switch (request) {
    case ScrollThumbTrack: position = ListScrollInfo.trackPosition; break;
    case ScrollLineDown:
      // The position stops at ListRowCount - page: with 100 rows and 17 shown, at 83, where the
      // last row sits at the bottom.
      if (position < maximum - page + 1) ++position;
      break;
    case ScrollLineUp:
      if (position > ListScrollInfo.minimum) --position;
      break;
    case ScrollPageDown: position += page; break;
    // Less than a page from the top goes straight to row 0.
    case ScrollPageUp: position = position < ListVisibleRows ? 0 : position - page; break;
    // Other requests leave the bar and the list unchanged.
    default: return;
  }
  ListScrollInfo.mask = ScrollPosition;
  ListScrollInfo.position = position;
  SetScrollInfo(ListScrollBar, ListScrollInfo, true);
  // The list's top row follows the bar's new position.
  SetGadgetAttribute(ListingGadget, AttrTopIndex, position);
}

void SyncListScrollBar() {
  // Every time, not only when the top row changed since the last look: the bar may be a new one
  // (each listing makes one), and at the end of the listing (End, the wheel) the bar shows its
  // last position, which it bounds to its range itself.
  const int top = GetGadgetAttribute(ListingGadget, AttrTopIndex);
  // Recorded before the bar check, so it is kept even when there is no bar.
  LastTopIndex = top;
  if (!ListScrollBar) return;
  ScrollInfo info;
  info.mask = ScrollPosition;
  GetScrollInfo(ListScrollBar, info);
  if (info.position != top) {
    info.position = top;
    SetScrollInfo(ListScrollBar, info, true);
  }
}

void DrawListingRow(int row, QPainter& painter, const QRect& rect) {
  // The rectangle's left edge is the negative scroll offset, so every painted row updates the
  // title strip before anything is drawn.
  FollowHorizontalScroll(-rect.left());
  if (row < 0) return;
  const QString text = GetGadgetItemText(ListingGadget, row);
  const QChar marker(char16_t(GetGadgetItemData(ListingGadget, row)));
  const RowColours colours = ColoursOf(marker);

  painter.fillRect(rect, colours.fill);
  painter.setFont(GadgetWidget(ListingGadget)->font());
  painter.setBackgroundMode(Qt::OpaqueMode);
  const bool marked = row == MarkedRow;
  if (marked) MarkedRowText = text;

  const QStringList fields = text.split(QLatin1Char('\t'));
  const int n = int(fields.size());
  static const std::vector<int> none;
  // With no listing on show the widths are empty, and every field is two characters wide.
  const std::vector<int>& widths = ListingOnShow() ? ListingOnShow()->columnWidths : none;
  // Field i begins (widths of the fields before it + 2 each) characters from the row's start,
  // counted in the font's real advance and rounded once, so no text reaches the next field.
  int characters = 0;
  // Field i-1 takes its width from widths[i]. Example: widths {_,5,8} at 7.5 px per character
  // gives field 0 at x 0 and w 53, then field 1 at x 53 and w 75.
  for (int i = 1; i <= n; ++i) {
    const int x = int(std::lround(characters * ListCharWidth));
    const int width = (i < int(widths.size()) ? widths[std::size_t(i)] : 0) + 2;
    characters += width;
    const int w = int(std::lround(characters * ListCharWidth)) - x;
    // A separator two pixels wide, four pixels left of where the field's area starts.
    painter.fillRect(QRect(rect.left() + x - 6, rect.top(), 2, rect.height()), ListSeparatorPen.color());
    QColor ink = colours.text, back = colours.textBack;
    if (marked) {
      // Only the cell strictly containing MarkedCellX, or a row with a single field, gets the mark
      // colours and fills MarkedCellText; the rest of the marked row is drawn in black.
      if (n == 1 || (x < MarkedCellX && MarkedCellX < x + w)) {
        ink = ListMarkTextColour;
        back = ListMarkBackColour;
        MarkedCellText = n == 1 ? text : fields[i - 1];
      } else {
        ink = Qt::black;
      }
    }
    painter.setPen(ink);
    painter.setBackground(back);
    // The rectangle is very wide and unclipped, so the text is never cut off; the field spacing
    // keeps it from reaching the next field.
    painter.drawText(QRect(rect.left() + x + 2, rect.top(), 1 << 20, rect.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, fields[i - 1]);
  }
}

void DrawAvailableColumnRow(int row, QPainter& painter, const QRect& rect, int state) {
  if (row < 0) return;
  const QString text = GetGadgetItemText(AvailableColumnsList, row);
  // Rows that begin with a space are drawn on white, all others on light grey.
  const bool columnRow = text.startsWith(QLatin1Char(' '));
  // The chosen row is shown in the mark colours, so the user sees what the add button takes.
  const bool chosen = state & ItemSelected;
  painter.fillRect(rect, chosen ? ListMarkBackColour : columnRow ? QColor(255, 255, 255) : QColor(238, 238, 238));
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setPen(chosen ? ListMarkTextColour : QColor(0, 0, 0));
  painter.setFont(GadgetWidget(AvailableColumnsList)->font());
  painter.drawText(QRect(rect.left() + 2, rect.top(), rect.width() - 2, rect.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}
