/*
 * Fills the listing gadget from the list database's table and builds the vertical scroll bar and
 * the column title strip around it. FillListing turns redraw off and adds every stored row.
 * ShowListingEnd then turns redraw back on, counts the rows, rebuilds the scroll bar and draws the
 * strip, so it must follow FillListing. ClearListingDisplay empties the gadget and frees the
 * strip's image. Pixel positions come from the listing's column widths in characters, multiplied
 * by ListCharWidth.
 */
#include "ui/listing_fill.h"

#include <sqlite3.h>

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "base/state.h"
#include "engine/list_table.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "platform/gui/fonts.h"
#include "platform/gui/gadget_helpers.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/images.h"
#include "platform/gui/long_loop.h"
#include "ui/environment.h"
#include "ui/gadgets.h"
#include "ui/indicators.h"
#include "ui/listing_view.h"
#include "ui/state.h"

namespace {

// Image number under which the strip picture is created and freed; ColumnHeaderImage shows it.
constexpr int ColumnHeaderStripImage = 342;  // the picture of the title strip
constexpr int ListingFont = 15;
const QColor StripColour(204, 204, 204);
const QColor StripSeparatorColour(238, 238, 238);

// Pixels from the left end of the row to where column `k` begins (the listing's field layout:
// the characters before it, two more for each column, in the font's real advance).
int ColumnPixelStart(const std::vector<int>& widths, size_t k) {
  // Entry 0 of the widths is skipped, and column k's own width is not included. For example,
  // widths {x, 10, 5} with k = 3 give (10+2)+(5+2) = 19 characters, times ListCharWidth, rounded.
  int characters = 0;
  for (size_t j = 1; j < k && j < widths.size(); ++j) characters += widths[j] + 2;
  return int(std::lround(characters * ListCharWidth));
}

// Pixels from the left end of the row to the end of its last column.
int RowPixelWidth(const std::vector<int>& widths) { return ColumnPixelStart(widths, widths.size()); }

void DrawTitleStrip(const Listing& listing, bool onlyFirst) {
  const std::vector<int>& widths = listing.columnWidths;
  ResizeGadget(ColumnHeaderStrip, IgnoreValue, IgnoreValue, IgnoreValue, ListRowHeight);
  SetGadgetColour(ColumnHeaderStrip, BackColour, StripColour);
  HideGadget(ColumnHeaderStrip, false);
  const int width = RowPixelWidth(widths);
  // With no columns or no known row height, no picture is made and the grey gadget strip stays
  // empty.
  if (width <= 0 || ListRowHeight <= 0 || !CreateImage(ColumnHeaderStripImage, width, ListRowHeight, StripColour)) return;
  QImage* image = ImageObject(ColumnHeaderStripImage);
  if (!image) return;
  {
    QPainter p(image);
    p.setFont(FontObject(ListingFont));
    p.setPen(Qt::black);
    const QStringList titles = listing.headerTitles.split(u'\t');
    // A widths vector of n entries has n-1 columns; title k is the (k-1)th tab-separated field,
    // and it is empty when missing.
    const size_t columns = widths.empty() ? 0 : widths.size() - 1;
    for (size_t k = 1; k <= columns; ++k) {
      const int x = ColumnPixelStart(widths, k) + 2;
      if (!onlyFirst || k == 1) p.drawText(QRect(x, 0, width - x, ListRowHeight), Qt::AlignLeft | Qt::AlignTop, titles.value(qsizetype(k) - 1));
      // A 2-pixel separator 6 pixels left of the next column's start, drawn only between columns.
      if (k < columns) p.fillRect(QRect(ColumnPixelStart(widths, k + 1) - 6, 0, 2, ListRowHeight), StripSeparatorColour);
    }
  }
  ResizeGadget(ColumnHeaderImage, IgnoreValue, IgnoreValue, width, ListRowHeight);
  SetGadgetState(ColumnHeaderImage, ColumnHeaderStripImage);
}

}  // namespace

void RebuildListScrollBar(int maximum, int page) {
  FreeScrollBar(ListScrollBar);
  ListScrollBar = nullptr;
  // The old bar is always freed; without the container no new one is built and ListScrollBar stays
  // null.
  if (!IsGadget(ListAreaContainer)) return;
  const int barWidth = VerticalScrollBarWidth();
  ListScrollBar = CreateVerticalScrollBar(ListAreaContainer, ListingGadget, GadgetWidth(ListAreaContainer) - barWidth - 4, 0,
                                          barWidth, GadgetHeight(ListAreaContainer) - HorizontalScrollBarHeight() - 3, 0,
                                          std::max(maximum, 0), page);
  BindListScrollBar();
  SyncListScrollBar();
}

void ClearListingDisplay() {
  RebuildListScrollBar(0, ListVisibleRows);
  SetGadgetState(ColumnHeaderImage, -1);
  HideGadget(ColumnHeaderStrip, true);
  FreeImage(ColumnHeaderStripImage);
  HideGadget(ListingGadget, true);
  ClearGadgetItems(ListingGadget);
  HideGadget(ListingGadget, false);
}

void FillListing(const Listing& listing) {
  if (!ListDatabase) return;

  int rows = 0;
  sqlite3_stmt* q = nullptr;
  // The count only reserves space; if the query fails, rows stays 0 and the fill goes on without a
  // reservation.
  if (sqlite3_prepare_v2(ListDatabase, "SELECT COUNT(*) FROM liste;", -1, &q, nullptr) == SQLITE_OK &&
      sqlite3_step(q) == SQLITE_ROW)
    rows = sqlite3_column_int(q, 0);
  sqlite3_finalize(q);
  ReserveGadgetItems(ListingGadget, rows);
  // Redraw stays off until ShowListingEnd turns it back on.
  SetGadgetRedraw(ListingGadget, false);

  q = nullptr;
  if (sqlite3_prepare_v2(ListDatabase, "SELECT zeile, marker FROM liste ORDER BY ROWID;", -1, &q, nullptr) == SQLITE_OK) {
    while (sqlite3_step(q) == SQLITE_ROW) {
      const QString zeile = TextFromBlob(sqlite3_column_blob(q, 0), sqlite3_column_bytes(q, 0));
      const QString marker = TextFromBlob(sqlite3_column_blob(q, 1), sqlite3_column_bytes(q, 1));
      const int item = AddGadgetItem(ListingGadget, -1, zeile);
      // Each row's data is the code of its marker's first character, or 0 when the marker is
      // empty.
      if (item >= 0) SetGadgetItemData(ListingGadget, item, marker.isEmpty() ? 0 : marker[0].unicode());
    }
  }
  sqlite3_finalize(q);
  // The horizontal extent is the full row width plus 20 scaled pixels.
  SetGadgetAttribute(ListingGadget, AttrHorizontalExtent, RowPixelWidth(listing.columnWidths) + int(ScaleFactor * 20));
}

void ShowListingEnd(const Listing& listing, bool stopped, bool titleStrip, bool onlyFirstTitle) {
  SetGadgetRedraw(ListingGadget, true);
  RedrawGadget(ListingGadget);
  // For example, 100 rows when stopped count as 102; with 20 visible rows the scroll maximum
  // becomes 82.
  ListRowCount = CountGadgetItems(ListingGadget) + (stopped ? 2 : 0);
  // Whole rows that fit above the horizontal scroll bar; 0 when the row height is unknown, so no
  // division by zero happens.
  ListVisibleRows = ListRowHeight > 0
                        ? std::max(GadgetHeight(ListingGadget) - HorizontalScrollBarHeight(), 0) / ListRowHeight
                        : 0;
  RebuildListScrollBar(ListRowCount - ListVisibleRows, ListVisibleRows);
  if (titleStrip) DrawTitleStrip(listing, onlyFirstTitle);
  ShowArrowCursor();
}
