#pragma once
// The listing that runs: its options and its host, set for the length of one run and shared by
// the run, the sums, the filters and the list table. The options stay after the run, as those
// the listing on show was made with.
#include "engine/listing_host.h"
#include "engine/listing_options.h"

// The options of the run going on, or of the last run (defaults before the first).
const ListingOptions& ListingRunOptions();
// The host of the run going on; outside a run a quiet one.
ListingHost& ListingRunHost();

// Sets the options and the host for one run; the host goes with it, the options stay.
class ListingRunScope {
 public:
  ListingRunScope(const ListingOptions& options, ListingHost& host);
  ~ListingRunScope();
  ListingRunScope(const ListingRunScope&) = delete;
  ListingRunScope& operator=(const ListingRunScope&) = delete;

 private:
  ListingHost* previous_;
};

// True when the run is to stop (the host's answer). Asked for every folder and entry, and while
// a long file is read.
bool ListingStopRequested();
// True once ListingStopRequested answered true in this run: a row that gave up a file on it is
// never written as if it were whole.
bool ListingStopSeen();
