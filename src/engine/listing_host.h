#pragma once
// What a listing run shows and asks while it goes. The engine never touches a widget: the window
// gives it a host that draws the count, the markers and the rows and asks the user; a batch run,
// which has no window, gives QuietListingHost; a test gives one that answers as told.
//
// Lifetime: a host lives for the one run it is handed to (StartListing); the engine calls it only
// from the thread that runs the listing.
#include <QString>
#include <memory>

class Listing;

class ListingHost {
 public:
  enum class Notice { Info, Warning, Error };

  virtual ~ListingHost() = default;

  // A message with an OK button: a refused start, a failed table, a start folder deeper than the
  // depth limit, what the listing could not read.
  virtual void Tell(const QString& title, const QString& text, Notice kind) = 0;
  // A Yes/No question whose default is No (the large-listing question). True for Yes.
  virtual bool Ask(const QString& title, const QString& text) = 0;
  // Asked for every folder and entry: true when the run is to stop (Escape answered Yes, or the
  // program asked to end). Cheap: the host decides how often it really looks.
  virtual bool StopRequested() = 0;
  // Asked while a tool runs for one entry: true when Escape was pressed since the last look. It
  // ends that tool's run at once, asks nothing and does not stop the listing; the windows stay
  // painted meanwhile.
  virtual bool EscapePressed() = 0;

  // The run begins: the busy cursor, an empty listing, the stop poll started afresh.
  virtual void RunStarting() = 0;
  // The busy cursor again after a question or message.
  virtual void ShowBusyCursor() = 0;
  // The busy indicator and the search counter while the run goes (on), or stopped (off).
  virtual void ShowBusy(bool on) = 0;
  // The count of listed entries as the run shows it (". . .", ". . .  120", "0", "~ 120" after a
  // stop, ...).
  virtual void ShowCount(const QString& text) = 0;
  // The markers beside the options: subfolders listed, a filter on.
  virtual void ShowMarkers(bool recursive, bool filtered) = 0;
  // The start folder lies deeper than the depth limit: the depth box shows `depth` levels.
  virtual void DepthRaised(int depth) = 0;
  // The user chose to go on after a question: the window drawn again, the listing focused.
  virtual void Resumed() = 0;
  // The run's rows are in the list table (and the table is still open): show `listing`, which
  // holds them, with its columns and widths. A batch run's host shows nothing.
  virtual void ShowRows(const std::shared_ptr<const Listing>& listing) = 0;
  // The run has ended (the table is closed): the listing's extent, scroll bar, title strip and
  // cursor. `stopped`: the run did not end normally.
  virtual void RunEnded(const Listing& listing, bool stopped) = 0;
  // A stopped run: the "stopped" line under the rows.
  virtual void ShowStopped() = 0;
  // The listing drawn again after the run.
  virtual void Redraw() = 0;
};

// A host that shows nothing, answers every question with Yes and never stops a run: a batch
// run's (a signal ends a batch run at once).
class QuietListingHost : public ListingHost {
 public:
  void Tell(const QString&, const QString&, Notice) override {}
  bool Ask(const QString&, const QString&) override { return true; }
  bool StopRequested() override { return false; }
  bool EscapePressed() override { return false; }
  void RunStarting() override {}
  void ShowBusyCursor() override {}
  void ShowBusy(bool) override {}
  void ShowCount(const QString&) override {}
  void ShowMarkers(bool, bool) override {}
  void DepthRaised(int) override {}
  void Resumed() override {}
  void ShowRows(const std::shared_ptr<const Listing>&) override {}
  void RunEnded(const Listing&, bool) override {}
  void ShowStopped() override {}
  void Redraw() override {}
};
