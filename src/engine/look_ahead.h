#pragma once
// The one look-ahead of a listing run: what every family of readers (the checksums, the PDF
// tools, the media describers, exiftool) is given of the files after the current folder, and
// the one wait of the listing's thread, which looks after every family while a row waits for any
// of them.
//
// Steps: the run's glue (read_ahead.h) hands each family the current folder's files, then the
// files of the folders after it as the folder read-ahead has read them, once the entry filters
// kept them, as far as each family has room (its answers held, by their bytes, and the files
// listed for it). Workers and children go on with those files whenever they have nothing of the
// current folder to do. A row that waits for one family's answer waits through LookAheadWait (a
// family whose children write to pipes) or LookAheadAttend (a wait on a worker's answer), which
// look after every other family meanwhile and hand the families more files: so the families
// reach their slow or hanging files side by side, and those cost about the time limits of the
// family with most of them over its workers, not the sum of all.
//
// Owners: the listing's thread alone calls this, and the families' looks happen on it.
//
// Invariant: what a row shows never depends on it: a family answers a row from what it read
// ahead only for the file as the row sees it, else it reads the file again.
#include <poll.h>

#include <cstddef>
#include <vector>

// A family of readers whose children the listing's thread looks after while it waits.
struct LookAheadFamily {
  // Adds the descriptors of the children it waits for to `fds`, and shortens `mostMs` to when its
  // next time is due.
  void (*watch)(std::vector<pollfd>& fds, int& mostMs) = nullptr;
  // Looks after it without waiting: takes in the children's answers, judges their times, gives
  // them more files.
  void (*attend)() = nullptr;
};

// A family takes part in the waits from now on, until it leaves (both: the listing's thread).
void JoinLookAhead(const LookAheadFamily* family);
void LeaveLookAhead(const LookAheadFamily* family);

// One step of a wait of the listing's thread for an answer of `own` (null: of no such family):
// waits up to `mostMs` for the output of any family's children, or until one of their times is
// due, then looks after every family but `own`, which its caller looks after itself.
void LookAheadWait(const LookAheadFamily* own, int mostMs);
// The same without waiting: for a wait on a worker's answer, which the worker tells otherwise.
void LookAheadAttend(const LookAheadFamily* own = nullptr);

// The descriptors the readers may hold for the next folders' files beyond what the rows open (the
// run's share, folder_handles.h; set when the run's look-ahead begins): a read ahead claims what it
// holds (its file, a tool's pipes) while it runs, and none is begun without; read-ahead children
// are not started beyond what it leaves room for. Any thread.
void SetLookAheadDescriptors(size_t share);
void EndLookAheadDescriptors();  // the run's end: no share of its bounds the readers any more
size_t LookAheadDescriptors();
bool ClaimLookAheadDescriptors(size_t count);
void ReturnLookAheadDescriptors(size_t count);

// What a family did with what it read ahead of the rows. Reading ahead that mostly goes unused
// (never asked, or asked of a file that changed since) stops for the run.
class LookAheadUse {
 public:
  void Used() { ++used_; }
  void Unused(size_t n = 1) { unused_ += n; }
  bool Stopped() const { return unused_ > MostUnused && unused_ > used_; }
  void Reset() { used_ = unused_ = 0; }

 private:
  static constexpr size_t MostUnused = 256;
  size_t used_ = 0, unused_ = 0;
};
