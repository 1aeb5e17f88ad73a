#pragma once
// The subfolders of the folders the walk will come to next, read ahead of it by worker threads.
//
// Steps: the walk (listing_run.cpp) goes depth first on its own thread and takes each folder's
// subfolders from here (Take). Right after it has pushed a folder's subfolders, it queues them
// (Queue, with its own descriptor of their parent), so the workers open and read the next folders
// while it goes on. A worker opens a queued folder relative to its parent, reads its names with
// getdents64 (all of them are kept for the folder loop, which then need not read them again)
// and keeps its subfolders: folders by their entry type (a status call only where the
// file system gives none), links to folders when links are followed (with the target's identity),
// and their dates when the folder sort needs them. A folder nobody queued, or queued and not yet
// started, is read by the walk's thread when it comes to it.
//
// Ownership: the workers touch only the queued folder's parent descriptor, the name given with it
// and the result; never the folder list, the visited set or the folder cache, which stay with the
// walk's thread. Every decision that depends on the order (a link to a folder seen before is left
// out, the first way to a folder wins) is made there, in the walk's own order.
//
// Invariant: results are independent of thread count and timing: a folder's subfolders come from
// the same calls whoever reads them, in the order the system gives them, and the walk takes them
// in its own order. At most a bounded number of folders are queued or held (each holds one
// descriptor), whatever the tree. The destructor stops the workers before it returns.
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
  SubfolderReadAhead(int workers, bool followLinks, bool datesWanted);
  ~SubfolderReadAhead();
  SubfolderReadAhead(const SubfolderReadAhead&) = delete;
  SubfolderReadAhead& operator=(const SubfolderReadAhead&) = delete;

  // Asks for the folders `indexes` of DirectoryArray, named `names` in the folder `parent`, to be
  // read in that order before anything queued earlier. As many as the queue has room for, from
  // the first (the rest the walk reads itself when it comes to them).
  void Queue(const FolderHandle& parent, const std::vector<size_t>& indexes, const std::vector<std::string>& names);
  // The subfolders of folder `index` (whose folder id is `folderId`), read here when no worker has
  // begun it.
  FolderSubfolders Take(size_t index, int folderId);
  // Most folders queued or held at once.
  size_t Capacity() const { return capacity_; }

 private:
  struct Job;
  void Worker();
  void Read(Job& job);

  bool followLinks_;
  bool datesWanted_;
  size_t capacity_;
  int workers_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job*> queue_;  // queued, not begun, in the order the walk comes to them
  std::unordered_map<size_t, std::unique_ptr<Job>> jobs_;  // queued, begun or done
  size_t sleeping_ = 0;             // workers waiting on work_
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Reads the subfolders of the open folder `fd` (which it reads from; the position is not given
// back) the way the walk keeps them; `all`, when given, gets every entry's name and type. False
// when the names did not come to their end (a failed read, or `stop`).
bool ReadSubfolderEntries(int fd, bool followLinks, bool datesWanted, std::vector<SubfolderFound>& out,
                          const std::atomic<bool>* stop = nullptr, FolderNames* all = nullptr);
