/*
 * Holds the running listing's options and host in file-level state; a scope swaps the host in and
 * restores the previous one, the options stay.
 */
#include "engine/listing_context.h"

namespace {
ListingOptions runOptions;
QuietListingHost quietHost;
ListingHost* runHost = &quietHost;
bool stopSeen = false;
}  // namespace

const ListingOptions& ListingRunOptions() { return runOptions; }
ListingHost& ListingRunHost() { return *runHost; }

ListingRunScope::ListingRunScope(const ListingOptions& options, ListingHost& host) : previous_(runHost) {
  runOptions = options;
  runHost = &host;
  stopSeen = false;
}

ListingRunScope::~ListingRunScope() {
  runHost = previous_;
  stopSeen = false;
}

bool ListingStopRequested() {
  const bool stop = runHost->StopRequested();
  // Sticky: stays true until a scope begins or ends.
  stopSeen = stopSeen || stop;
  return stop;
}

bool ListingStopSeen() { return stopSeen; }
