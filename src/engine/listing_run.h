#pragma once
// The listing run: folder walk, entry pass with filters, sorts, the per-entry loop and the
// order of the rows.
#include <QString>

// The engine proper, with the options and host of the run (ListingRunScope); `recursive` 1
// descends into subfolders. Does nothing when StartFolder is empty or its volume is not there.
void BuildListing(int recursive);

// True when the volume holding `path` answers.
bool IsVolumePresent(const QString& path);
