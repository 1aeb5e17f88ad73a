#pragma once
// The one entry into the listing engine.
#include "engine/listing_host.h"
#include "engine/listing_options.h"

#include <memory>

class Listing;

// Lists options.startFolder with the columns, filters and layout of `options`: checks the
// folder, builds ActiveColumnMap and HeaderTitles, runs the listing and has `host` show it and
// mark a stopped run. The result is never null: the listing that was made (its `end` says how
// the run ended; a refused start has no table and its reason in `failure`).
std::shared_ptr<const Listing> StartListing(const ListingOptions& options, ListingHost& host);
