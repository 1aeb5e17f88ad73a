#pragma once
// The listing on screen: emptied when a run starts, filled from the table at its end, with the
// listing's extent, its scroll bar and the strip of column titles.

// Empties the listing and its title strip while a run goes.
void ClearListingDisplay();
// Copies the rows of `liste` into the listing (gadget 18) and sets its horizontal extent.
void FillListing();
// Lets go of the run's folder records and subtree sums (FillListing does it first).
void ForgetListingFolders();
// The end of every run, also of a stopped or failed one: status, busy state, database, scroll
// bar, title strip, cursor, filters, the metadata tool and the busy lock.
void EndListingRun();
// The listing's scroll bar made anew for `maximum` rows to scroll and `page` rows shown.
void RebuildListScrollBar(int maximum, int page);
