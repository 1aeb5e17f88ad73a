#pragma once
// Work done ahead of the rows. Once a folder's entries are read, filtered and sorted, the run
// knows which files its column readers will open, and in which order; readers that can work
// meanwhile (the checksum pool, the image-metadata tools, the media describers; later the
// document readers, on a pool like the checksums') are told here, and answer the row
// computation from what they prepared. What a row shows never depends on it: a reader
// that was not told, or not in time, reads the file when the row asks.
#include <QString>
#include <vector>

struct FolderEntries;

// Called by the listing run for every folder whose rows are about to be computed, with the
// folder's path ("/" at its end) and its entries in row order.
void ReadAheadFolder(const QString& folderPath, const FolderEntries& entries);
