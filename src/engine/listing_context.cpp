#include "engine/listing_context.h"

namespace {
ListingOptions runOptions;
QuietListingHost quietHost;
ListingHost* runHost = &quietHost;
}  // namespace

const ListingOptions& ListingRunOptions() { return runOptions; }
ListingHost& ListingRunHost() { return *runHost; }

ListingRunScope::ListingRunScope(const ListingOptions& options, ListingHost& host) : previous_(runHost) {
  runOptions = options;
  runHost = &host;
}

ListingRunScope::~ListingRunScope() { runHost = previous_; }

bool ListingStopRequested() { return runHost->StopRequested(); }
