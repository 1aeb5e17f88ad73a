#include "ui/listing_window.h"

#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>

#include "base/column_table.h"
#include "base/state.h"
#include "base/text_table.h"
#include "engine/listing.h"
#include "engine/listing_start.h"
#include "engine/state.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "platform/gui/windows.h"
#include "ui/gadgets.h"
#include "ui/indicators.h"
#include "ui/listing_fill.h"
#include "ui/settings.h"
#include "ui/state.h"

static_assert(AttributeBoxCount == AttribComboCount, "one attribute option for each attribute box");

ListingOptions ReadListingOptions() {
  // The same road as a run without a window: the gadgets into the records, the records into
  // the options.
  return ListingOptionsOf(SettingsRecordsFromWindow(), StartFolder);
}

void WindowListingHost::Tell(const QString& title, const QString& text, Notice kind) {
  const int icon = kind == Notice::Info ? ReqIconInfo : kind == Notice::Warning ? ReqIconWarning : ReqIconError;
  MessageRequester(title, text, ReqOk | icon);
}

bool WindowListingHost::Ask(const QString& title, const QString& text) {
  return MessageRequester(title, text, ReqYesNo | ReqIconQuestion | ReqDefaultSecond) == AnswerYes;
}

namespace {
EscapePoll listingPoll;
std::shared_ptr<const Listing> listingOnShow;
}  // namespace

const std::shared_ptr<const Listing>& ListingOnShow() { return listingOnShow; }
void SetListingOnShow(std::shared_ptr<const Listing> listing) { listingOnShow = std::move(listing); }

bool WindowListingHost::StopRequested() {
  listingPoll.intervalMs = ListingPollIntervalMs;
  const QElapsedTimer lastLook = listingPoll.sinceLast;
  const bool stop = EscapeStopRequested(listingPoll, ReqIconQuestion);
  // The cursor again only after a look at the events: this runs for every entry, and setting
  // a cursor reaches every window of the display.
  if (listingPoll.sinceLast != lastLook) ShowWaitCursor();
  return stop;
}

bool WindowListingHost::EscapePressed() { return PollEscapeOnly(); }

void WindowListingHost::RunStarting() {
  // The rows go now: what is on show is the new run's once it shows them.
  listingOnShow.reset();
  ShowWaitCursor();
  listingPoll.Restart();
  ClearListingDisplay();
  MarkedRow = 0;
  MarkedCellX = 0;
}

void WindowListingHost::ShowBusyCursor() { ShowWaitCursor(); }

void WindowListingHost::ShowBusy(bool on) {
  SetBusyMarquee(on ? 1 : 0);
  if (on) SetGadgetText(SearchCounterText, T(Text::GAD00221) + QStringLiteral(" 0 / 0"));
}

void WindowListingHost::ShowCount(const QString& text) { SetGadgetText(ListedCountText, text); }

void WindowListingHost::ShowMarkers(bool recursive, bool filtered) {
  HideGadget(RecursionMarker, !recursive);
  HideGadget(FilterMarker, !filtered);
}

void WindowListingHost::DepthRaised(int depth) {
  // The box offers depths up to 20; a deeper start folder shows the deepest it has, so the
  // box never ends up with no choice (which would list every level next time).
  SetGadgetState(DirLevelsCombo, std::min(depth, CountGadgetItems(DirLevelsCombo) - 1));
}

void WindowListingHost::Resumed() {
  if (QWidget* w = WindowWidget(MainWindow)) w->repaint();
  SetActiveGadget(ListingGadget);
}

void WindowListingHost::ShowRows(const std::shared_ptr<const Listing>& listing) {
  listingOnShow = listing;
  FillListing(*listing);
}

void WindowListingHost::RunEnded(const Listing& listing, bool stopped) {
  ShowListingEnd(listing, stopped, options_.headerRow, options_.sizesOnly && options_.sizesNoInfo);
}

void WindowListingHost::ShowStopped() { SetGadgetItemData(ListingGadget, AddGadgetItem(ListingGadget, -1, T(Text::TXT00083)), 0); }

void WindowListingHost::Redraw() { RedrawGadget(ListingGadget); }

int StartListing() {
  // A date typed that does not exist is not read as some other date: the field keeps it, in
  // red, with the focus, and nothing is listed.
  if (RefusedDateGadget() >= 0) return 0;
  const ListingOptions options = ReadListingOptions();
  WindowListingHost host(options);
  StartListing(options, host);
  return 0;
}

int ClearListing() {
  listingOnShow.reset();
  SetBusyMarquee(0);
  SetGadgetText(ListedCountText, QStringLiteral("0"));
  SetGadgetText(SearchCounterText, T(Text::GAD00221) + QStringLiteral(" 0 / 0"));
  // What stood beside the rows goes with them: the title strip, the scroll bar's range and the
  // room to scroll sideways, or they would go on describing a listing no longer there.
  ClearListingDisplay();
  SetGadgetAttribute(ListingGadget, AttrHorizontalExtent, 0);
  ListRowCount = 0;
  HideGadget(RecursionMarker, true);
  HideGadget(FilterMarker, true);
  MarkedRow = 0;
  MarkedCellX = 0;
  MarkedRowText.clear();
  MarkedCellText.clear();
  return 0;
}
