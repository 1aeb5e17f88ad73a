#pragma once
// Checksums of a folder's files, read ahead of the rows by a pool of worker threads.
//
// Steps: before a folder's rows are made, the run queues its files in row order with the
// checksums each row will ask for (QueueFolderDigests); the workers take them in that order and
// read each file once for all of them (ComputeFileDigests). When a row asks (TakeFileDigests),
// a finished file's texts are handed over, a file being read is waited for, and a file nobody
// took yet is read right there; a file that was never queued is read as before.
//
// Ownership and bounds: the jobs belong to the pool; a worker holds the job it reads and
// nothing else, never any state of the run. Workers start a file only while the bytes of the
// files started and not yet taken stay under a bound (the next file is always allowed), so the
// pool never runs far ahead of the rows. A new folder replaces the queue; files of the old one
// still being read are finished and forgotten. Workers with nothing of the current folder to do
// read the small files (below 1 MiB) of the next folders ahead, up to 4,096 files, so that they
// never run dry at a folder's end; their answers wait for the rows and are forgotten once the
// rows have passed their folder. When most of them go unused (filtered out, or never asked),
// reading ahead stops for the run.
//
// Invariant: results are independent of thread count and timing: a file's texts come from the
// same one read whoever makes it. Stop ends the workers at once (each looks at the stop mark
// between reads of 1 MiB) and returns only when none is left.
#include <QString>
#include <vector>

#include "engine/read_ahead_pool.h"

struct DigestRequest {
  QString path;
  unsigned wanted = 0;  // DigestKind bits
  qint64 size = 0;
};

// Starts `workers` threads (none: every file is read when its row asks).
void StartDigestReadAhead(int workers);
// The files of folder `index` of DirectoryArray, whose rows come next, in row order; `next`: the
// paths of the folders after it, from `index + 1` on, whose small files may be read ahead.
void QueueFolderDigests(size_t index, std::vector<DigestRequest>&& files, std::vector<QString>&& next);
// The texts of ComputeFileDigests for `path`; `readError` as it gives it.
bool TakeFileDigests(const QString& path, unsigned wanted, QString out[5], int* readError = nullptr);
// Ends the workers and forgets the queue.
void StopDigestReadAhead();

// The pool for one scope of the listing run.
using DigestReadAheadScope = ReadAheadScope<StartDigestReadAhead, StopDigestReadAhead>;
