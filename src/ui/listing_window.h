#pragma once
// The window's side of a listing: the record of its options read from the option pages and
// menus, the host that shows the run in the window, and the commands that start and clear it.
#include <memory>

#include "engine/listing_host.h"
#include "engine/listing_options.h"

class Listing;

// The options the gadgets, menus and settings hold now, for a listing of StartFolder.
ListingOptions ReadListingOptions();

// Shows a run in the main window and asks the user with message requesters; Escape, answered
// Yes, stops the run.
class WindowListingHost : public ListingHost {
 public:
  explicit WindowListingHost(const ListingOptions& options) : options_(options) {}
  void Tell(const QString& title, const QString& text, Notice kind) override;
  bool Ask(const QString& title, const QString& text) override;
  bool StopRequested() override;
  bool EscapePressed() override;
  void RunStarting() override;
  void ShowBusyCursor() override;
  void ShowBusy(bool on) override;
  void ShowCount(const QString& text) override;
  void ShowMarkers(bool recursive, bool filtered) override;
  void DepthRaised(int depth) override;
  void Resumed() override;
  void ShowRows(const std::shared_ptr<const Listing>& listing) override;
  void RunEnded(const Listing& listing, bool stopped) override;
  void ShowStopped() override;
  void Redraw() override;

 private:
  const ListingOptions& options_;
};

// Lists StartFolder with the options on the window (ReadListingOptions) and shows it there.
// Returns 0 when the listing is complete (or was stopped or refused).
int StartListing();
// Empties the listing and its status texts; the listing on show is gone.
int ClearListing();

// The listing the window shows, which every output, copy command and file operation takes;
// null while it shows none: before the first listing, while a run goes, after a run that showed
// no rows and after a file operation removed or moved listed files. Opening a configuration or
// choosing another folder changes only the next listing.
const std::shared_ptr<const Listing>& ListingOnShow();
// The window's rows are those of `listing` from now on (the run's host says so when it shows
// them; null: the window shows none).
void SetListingOnShow(std::shared_ptr<const Listing> listing);
