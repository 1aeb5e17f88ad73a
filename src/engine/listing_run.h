#pragma once
// The listing run: folder walk, entry pass with filters, sorts, the per-entry loop and the
// order of the rows.
#include <QString>

// The engine proper; `recursive` 1 descends into subfolders. Does nothing when StartFolder is
// empty or its volume is not there.
void BuildListing(int recursive);

// True when the volume holding `path` answers.
bool IsVolumePresent(const QString& path);

// Sets FileTimeCreated, FileTimeModified and FileTimeAccessed (all 0 first) from the file's
// times in local time (utc 0) or UTC; 1 when they could be read, else 0. Links are followed.
int ReadFileTimes(const QString& path, int utc);
// The same for the open file or folder `fd`.
int ReadFileTimesOf(int fd, int utc);

// Looks at the window events when enough time has passed since the last look; on Escape asks
// whether to stop. True when the user answered Yes.
bool ListingStopRequested();
