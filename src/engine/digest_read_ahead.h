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
// read the small files (below 1 MiB) of the next folders ahead, as the run's look-ahead lists
// them (look_ahead.h, folder_look_ahead.h; answers of about 4,096 files held at most), so that
// they never run dry at a folder's end; their answers wait for the rows and are forgotten once
// the rows have passed their folder. When most of them go unused (never asked, or the file
// changed), reading ahead stops for the run.
//
// Invariant: results are independent of thread count and timing: a file's texts come from the
// same one read whoever makes it, and an answer is taken only for the file its row saw (device,
// inode, size and change time): one read from a file replaced since is read again at its row.
// Files waiting to be read ahead when the rows pass their folder are dropped unread, and every
// answer held is let go once the rows pass its folder, so the bound on answers held counts only
// answers that may still be taken. Only small regular files are read ahead, never through a link.
// Stop ends the workers at once (each looks at the stop mark between reads of 1 MiB) and returns
// only when none is left.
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
// The files of folder `index` of DirectoryArray, whose rows come next, in row order.
void QueueFolderDigests(size_t index, std::vector<DigestRequest>&& files);
// Files of folder `index`, after the current one, whose checksums the workers may read ahead
// (those below 1 MiB are); how many more it takes now.
void DigestReadAheadLater(size_t index, std::vector<DigestRequest>&& files);
size_t DigestReadAheadRoom();
// Which file a row stands for, as its status call saw it (a link's target for a followed link);
// `known` false when it has no status.
struct DigestFileIdentity {
  bool known = false;
  quint64 device = 0, inode = 0;
  qint64 size = 0;
  quint64 changed = 0;  // change time (FileChangeStamp)
};
// The texts of ComputeFileDigests for `path`; `readError` as it gives it. An answer read ahead
// from another file than `seen` (replaced since), or that found no descriptor free, is read
// again here. `stop`, asked while the file is waited for or read, gives it up (false, no error).
bool TakeFileDigests(const QString& path, unsigned wanted, QString out[5], int* readError = nullptr,
                     const DigestFileIdentity& seen = {}, const std::function<bool()>& stop = {});
// Answers read ahead for the next folders and not yet taken or let go; for tests.
size_t DigestAnswersHeldAhead();
// Ends the workers and forgets the queue.
void StopDigestReadAhead();

// The pool for one scope of the listing run.
using DigestReadAheadScope = ReadAheadScope<StartDigestReadAhead, StopDigestReadAhead>;
