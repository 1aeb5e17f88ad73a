#pragma once
// The listing on screen: emptied when a run starts, filled from the table at its end, with the
// listing's extent, its scroll bar and the strip of column titles.

class Listing;

// Empties the listing and its title strip while a run goes.
void ClearListingDisplay();
// Copies the rows of `liste` into the listing (gadget 18) and sets its horizontal extent from
// the widths of `listing`, whose rows they are.
void FillListing(const Listing& listing);
// The end of every run, also of a stopped or failed one, once its table is closed: the scroll
// bar, the title strip (`titleStrip`; only the first title when `onlyFirstTitle`) and the cursor.
// `stopped`: room for the line that marks a stopped run.
void ShowListingEnd(const Listing& listing, bool stopped, bool titleStrip, bool onlyFirstTitle);
// The listing's scroll bar made anew for `maximum` rows to scroll and `page` rows shown.
void RebuildListScrollBar(int maximum, int page);
