#pragma once
// The one entry into the listing engine.
#include "engine/listing_host.h"
#include "engine/listing_options.h"

// Lists options.startFolder with the columns, filters and layout of `options`: checks the
// folder, builds ActiveColumnMap and HeaderTitles, runs the listing and has `host` show it and
// mark a stopped run. StartFolder is the folder listed (with its "/"). Returns 0 when the
// listing is complete (or was stopped or refused).
int StartListing(const ListingOptions& options, ListingHost& host);
