#pragma once
// Work done ahead of the rows. Once a folder's entries are read, filtered and sorted, the run
// knows which files its column readers will open, and in which order; readers that can work
// meanwhile (the checksum pool, the PDF tools, the image-metadata tools, the media describers)
// are told here, and answer the row computation from what they prepared. So are the files of the
// folders after it, as the folder read-ahead has read them and once the entry filters kept them
// (a file the filters drop is never read), as far as each reader has room: the one look-ahead of
// the run (look_ahead.h), whose reach is bounded by what the readers hold, not by a count of
// folders, so folders that hold no file of a reader cost it nothing. What a row shows never
// depends on it: a reader that was not told, or not in time, reads the file when the row asks.
#include <QString>

class FolderReadAhead;
struct FolderEntries;

// The look-ahead of one folder loop, over the folders `folders` reads: hands on the next
// folders' files whenever the rows come to a folder or wait for a reader.
class LookAheadRun {
 public:
  explicit LookAheadRun(FolderReadAhead& folders);
  ~LookAheadRun();
  LookAheadRun(const LookAheadRun&) = delete;
  LookAheadRun& operator=(const LookAheadRun&) = delete;
};

// Called by the listing run for every folder whose rows are about to be computed, with the
// folder's path ("/" at its end) and its entries in row order.
void ReadAheadFolder(const QString& folderPath, const FolderEntries& entries);
