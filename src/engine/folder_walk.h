#pragma once
// The subfolders of the folders the walk will come to next, read ahead of it by worker threads.
//
// Steps: the walk (listing_run.cpp) goes depth first on its own thread and takes each folder's
// subfolders from here (Take), then queues those it will walk (Queue, with its own descriptor of
// their parent). Workers open a queued folder relative to its parent, read its names with
// getdents64 (all of them are kept for the folder loop, with the descriptor, so that it neither
// reads nor opens the folder again) and keep its subfolders: folders by their entry type (a
// status call only where the file system gives none), links to folders when links are followed
// (with the target's identity), and their dates when the folder sort needs them. Whoever read a
// folder queues its subfolders that are no links and lie within the depth limit at once, before
// the walk comes to it, so the workers keep ahead of the walk; the walk's Queue takes those over
// and adds the rest. A folder nobody queued is read by the walk's thread when it comes to it.
//
// Hand-overs: a worker with nothing to do sleeps until it is woken for it, one worker for every
// few folders queued (a folder costs less than waking a thread); it takes a few queued folders at
// one turn at the lock and hands them over together. The walk's thread never waits while a
// folder is queued: it reads the folder it needs if nobody began it, else another queued one;
// only with nothing queued does it sleep, once, until the worker reading its folder wakes it
// (which hands that folder over at once).
//
// Ownership: the workers touch only the queued folder's parent descriptor, the name given with it
// and the result; never the folder list, the visited set or the folder cache, which stay with the
// walk's thread. Every decision that depends on the order (a link to a folder seen before is left
// out, the first way to a folder wins) is made there, in the walk's own order.
//
// Invariant: results are independent of thread count and timing: a folder's subfolders come from
// the same calls whoever reads them, in the order the system gives them, and the walk takes them
// in its own order. At most a bounded number of folders are queued or held (each holds one
// descriptor; the run's share, RunDescriptorShares), whatever the tree. A folder whose open
// found no descriptor free (EMFILE, ENFILE) is opened once more by the walk's thread once the
// walk gave back what it holds (GiveBack, GiveBackFolderDescriptors); a folder that cannot be
// opened or read to its end comes with its error, never as a folder without subfolders. The
// destructor stops the workers before it returns.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/dates.h"
#include "engine/folder_handles.h"
#include "engine/worker_wake_ups.h"

struct SubfolderFound {
  std::string name;         // the entry's own bytes
  bool viaLink = false;     // a link to a folder; `target` tells which
  dev_t targetDev = 0;
  ino_t targetIno = 0;
  bool haveDates = false;
  date64 created = 0, modified = 0, accessed = 0;
};

struct FolderSubfolders {
  FolderHandle handle;  // null: the folder could not be opened
  // Why it could not be opened or read to its end (errno; 0 when it was): its subfolders are
  // not known, and it is listed as a folder that could not be read.
  int error = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool identified = false;  // dev and ino are known
  std::vector<SubfolderFound> subfolders;
  // Every entry's name, when the folder was read to its end: the folder loop reads them from
  // here instead of reading the folder again.
  bool namesWhole = false;
  FolderNames names;
};

class SubfolderReadAhead {
 public:
  // `depthLimit`: the walk enters only folders whose path holds fewer "/" (0: no limit).
  SubfolderReadAhead(int workers, bool followLinks, bool datesWanted, int depthLimit);
  ~SubfolderReadAhead();
  SubfolderReadAhead(const SubfolderReadAhead&) = delete;
  SubfolderReadAhead& operator=(const SubfolderReadAhead&) = delete;

  // Asks for the folders `indexes` of DirectoryArray, named `names` in the folder `parent` (the
  // one taken last), whose paths hold `depth` "/", to be read in that order before anything
  // queued earlier. Those read ahead already keep their reading; of the rest as many as there is
  // room for, from the first (the walk reads the others itself when it comes to them).
  void Queue(const FolderHandle& parent, const std::vector<size_t>& indexes, const std::vector<std::string>& names,
             int depth);
  // The subfolders of folder `index` (whose folder id is `folderId`), read here when no worker has
  // begun it.
  FolderSubfolders Take(size_t index, int folderId);

 private:
  struct Job;
  using JobPtr = std::shared_ptr<Job>;
  void Worker();
  // Reads a job's folder and makes jobs of at most `room` of its subfolders to read ahead
  // (without the lock).
  void Read(Job& job, size_t room);
  // Reads jobs taken off the queue on this thread, in their order, with the lock let go
  // meanwhile; then hands them over at one turn at the lock (the one the walk waits for at once).
  void ReadHere(const std::vector<JobPtr>& jobs, std::unique_lock<std::mutex>& lock);
  // A job read: its subfolders read ahead queued, the walk woken when it waits for it (with the
  // lock).
  void HandOver(Job& job);
  // Lets a job and those read ahead of it go (with the lock).
  void Drop(const JobPtr& job);
  // Lets every job not being read go, with the descriptors they hold, and halves what may be
  // queued from now on: the walk found no descriptor free.
  void GiveBack();
  // Wakes or starts workers for what the queue holds now: one for every few folders (with the
  // lock).
  void WakeWorkers();

  bool followLinks_;
  bool datesWanted_;
  int depthLimit_;
  size_t capacity_;
  int workers_;  // those it may start; lowered to those there are when a start fails (with the lock)
  std::mutex mutex_;
  WorkerWakeUps idle_;             // workers wait here for a wake-up of their own
  std::condition_variable done_;  // the walk's thread waits here for `awaited_`
  std::deque<JobPtr> queue_;      // queued, not begun, the walk's next first
  std::unordered_map<size_t, JobPtr> jobs_;  // queued, begun or done, by index
  std::vector<JobPtr> ahead_;     // read ahead of the folder taken last, for its Queue
  size_t live_ = 0;               // jobs queued, begun or done and not yet taken
  // What the walk's thread sleeps for: set with the lock, read by workers without it too.
  std::atomic<const Job*> awaited_{nullptr};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Reads the subfolders of the open folder `fd` (which it reads from; the position is not given
// back) the way the walk keeps them; `all`, when given, gets every entry's name and type. False
// when the names did not come to their end (a failed read, whose errno `readError` gets when
// given, or `stop`).
bool ReadSubfolderEntries(int fd, bool followLinks, bool datesWanted, std::vector<SubfolderFound>& out,
                          const std::atomic<bool>* stop = nullptr, FolderNames* all = nullptr, int* readError = nullptr);
