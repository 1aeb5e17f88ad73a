#pragma once
// The listing run: folder walk, entry pass with filters, sorts, the per-entry loop and the
// order of the rows.
#include <QString>
#include <memory>

class Listing;

// The engine proper, with the options and host of the run (ListingRunScope); `recursive` 1
// descends into subfolders. Does nothing when RunFolder is empty or its volume is not there.
// `listing` gets what the run made: its table, columns, widths and how it ended.
void BuildListing(int recursive, const std::shared_ptr<Listing>& listing);

// True when the volume holding `path` answers.
bool IsVolumePresent(const QString& path);
