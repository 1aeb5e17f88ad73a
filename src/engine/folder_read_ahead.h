#pragma once
// The entries of the listed folders, read ahead of the folder loop by worker threads.
//
// Steps: the folder loop asks for the folders in the order of DirectoryArray (Take). Each time,
// the listing's thread takes the folders of a window ahead of it from the walk (their names with
// the descriptor the walk read them from, folder_handles.h) and queues them; the run's
// look-ahead (look_ahead.h) may have the window reach further (Reach) and look at the entries of
// the folders read (ReadAlready). A folder whose
// descriptor the walk did not keep is opened by a worker relative to its parent; its names are
// taken from the walk when it is the folder the walk read, else read with getdents64. Then the
// status of its entries with statx relative to the descriptor, in chunks that any worker (and
// the listing's thread while it waits) may take, so a big folder is read by every worker at once.
// The status becomes the entry's values here too: the name as text, sizes, attributes and the
// times as local dates. What depends on the run (the filters, counts, sums, sorts, cells and the
// table) stays with the listing's thread.
//
// Hand-overs: a refill of the window wakes one worker for several folders; a worker takes the
// small queued folders that follow each other up to a chunk's worth of entries at one turn at the
// lock and hands them over together (the one the listing's thread waits for at once). A thread
// that waits sleeps until the thread that finished its folder (or made work of it) wakes it.
//
// Ownership: a queued folder's descriptor belongs to the read-ahead until its entries are taken;
// the workers touch nothing but their folder's descriptor and its result, never the window, the
// folder cache or any state of the run. The window holds at most a few folders per worker that
// are not read yet (no more than the run's share of the descriptors: a folder read holds none)
// and a bounded number of entries, so memory and descriptors stay bounded however large the tree
// is; without the look-ahead it holds no more folders than that in all. A folder whose open found no
// descriptor free (EMFILE, ENFILE) is opened once more when it is taken, on the listing's
// thread, once the run's folders gave back what they hold; a folder the walk could not read
// (DirectoryRecord::readError) is not opened and comes back empty with the walk's reason.
//
// Invariant: results are independent of thread count and timing. An entry's values come from
// the same calls whoever makes them, a folder's entries are kept in the order the system gave
// them, and the listing's thread takes the folders in its own order; zero workers read each
// folder on the listing's thread when it is taken. Stop (and the destructor) ends the workers at
// once: each looks at the stop mark before every system call, and no worker outlives the object.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/folder_handles.h"
#include "engine/state.h"
#include "engine/worker_wake_ups.h"

// What the status calls need of the run, fixed before it starts.
struct EntryReadOptions {
  bool filesWanted = true;
  bool foldersWanted = true;
  unsigned timesWanted = 0;  // TimeNeed bits
};
// NeedChanged: the change time, which tells a checksum read ahead of the row from the file's.
enum TimeNeed : unsigned { NeedCreated = 1, NeedModified = 2, NeedAccessed = 4, NeedChanged = 8 };

// The status mask of every entry's statx call.
constexpr unsigned EntryStatxMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_BLOCKS | STATX_UID | STATX_INO |
                                   STATX_MTIME | STATX_ATIME | STATX_BTIME | STATX_CTIME;
// A file time as a local date; the creation time is the birth time where the file system keeps
// one, else the modification time.
date64 LocalDateOf(const struct statx_timestamp& t);
const struct statx_timestamp& CreationStampOf(const struct statx& sx);
// A change time as one number to compare: nanoseconds since 1970 (wrapping past 2262).
constexpr quint64 FileChangeStamp(std::int64_t seconds, std::uint32_t nanoseconds) {
  return quint64(seconds) * 1'000'000'000u + nanoseconds;
}

// Calls each(name, type) for every entry of the open folder `fd` but "." and "..", in the order
// the system gives them, reading from the descriptor's position; false when `stop` was set
// before the end. A read that fails ends the entries; `readError`, when given, gets its errno.
template <class Each>
bool ForEachFolderEntry(int fd, const std::atomic<bool>* stop, Each&& each, int* readError = nullptr) {
  alignas(8) char buffer[1 << 15];
  for (;;) {
    if (stop && *stop) return false;
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && readError) *readError = errno;
    if (n <= 0) return true;
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      each(name, d->d_type);
    }
  }
}

// How many workers read folders ahead, and how many compute checksums: `ListingWorkerThreads`
// when it is 0 or more.
int ListingWorkerCount();
int DigestWorkerCount();

class FolderReadAhead {
 public:
  FolderReadAhead(int workers, const EntryReadOptions& options);
  ~FolderReadAhead();
  FolderReadAhead(const FolderReadAhead&) = delete;
  FolderReadAhead& operator=(const FolderReadAhead&) = delete;

  // The entries of DirectoryArray[index], in the order the system gave them; empty when the
  // folder cannot be read. Indexes are asked in increasing order. `identity`, when given, gets
  // the folder they were read from; `readError`, when given, why the folder could not be opened
  // or read to its end (errno; 0 when it was).
  FolderEntries Take(size_t index, FolderIdentity* identity = nullptr, int* readError = nullptr);
  // The entries of DirectoryArray[index], after the folder last taken, when they are read (the
  // listing's thread, between its Takes; without workers it reads the folder then, when the
  // window holds it); null while they are not. `unread` is set for a folder that could not be
  // read whole: its entries are for its rows alone.
  const FolderEntries* ReadAlready(size_t index, bool* unread);
  // Queues more folders after those in the window for the workers, as far as the folders not read
  // yet and the entries held leave room (the listing's thread). False when none could be queued:
  // the window is full, or holds the last folder.
  bool Reach();
  // Ends the workers; nothing is read afterwards.
  void Stop();

 private:
  struct Folder;
  void Fill(size_t index, std::unique_lock<std::mutex>& lock);
  void Queue(size_t index, size_t count, std::unique_lock<std::mutex>& lock);
  size_t MostUnread() const;
  static bool Small(const Folder& folder);
  bool List(Folder& folder);    // without the lock
  void Listed(Folder& folder);  // with the lock
  bool WorkOn(size_t at, bool group, std::unique_lock<std::mutex>& lock);
  void Await(Folder& folder, std::unique_lock<std::mutex>& lock);
  void Worker();
  void WakeWorkers(size_t units);  // with the lock
  void ReadEntries(Folder& folder, size_t first, size_t last);  // without the lock
  void FinishFolder(Folder& folder);                            // with the lock
  void ReadAgain(Folder& folder, std::unique_lock<std::mutex>& lock);

  EntryReadOptions options_;
  std::mutex mutex_;
  WorkerWakeUps idle_;            // workers wait here for a wake-up of their own
  std::condition_variable done_;  // the listing's thread waits here for `awaited_`
  std::deque<std::unique_ptr<Folder>> window_;
  size_t nextIndex_ = 0;     // the next folder of DirectoryArray to open
  size_t entriesAhead_ = 0;  // entries held by the window
  size_t unread_ = 0;        // folders of the window not read yet (each may hold a descriptor)
  size_t readBefore_ = 0;    // the first folders of the window known to be read (workers look past them)
  std::atomic<bool> stop_{false};
  int workers_ = 0;  // those it may start; lowered to those there are when a start fails (with the lock)
  // What the listing's thread sleeps for: set with the lock, read by workers without it too.
  std::atomic<const Folder*> awaited_{nullptr};
  std::vector<std::thread> threads_;
};
