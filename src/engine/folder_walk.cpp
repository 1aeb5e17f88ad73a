#include "engine/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/thread_start.h"
#include "engine/folder_read_ahead.h"

struct SubfolderReadAhead::Job {
  enum Phase { Queued, Reading, Done };
  Phase phase = Queued;
  bool dropped = false;  // not wanted any more: whoever reads it lets it go
  FolderHandle parent;   // where it is opened (let go once it is)
  std::string name;
  int depth = 0;         // "/" in its path
  FolderSubfolders result;
  // Its subfolders read ahead of the walk, in the order of result.subfolders.
  std::vector<JobPtr> ahead;
};

namespace {

void ReadFolder(const FolderHandle& handle, bool followLinks, bool datesWanted, FolderSubfolders& out,
                const std::atomic<bool>* stop) {
  out.handle = handle;
  if (!handle) return;
  struct stat self{};
  if (::fstat(handle->fd, &self) == 0) {
    out.identified = true;
    out.dev = self.st_dev;
    out.ino = self.st_ino;
  }
  int readError = 0;
  const bool whole =
      ReadSubfolderEntries(handle->fd, followLinks, datesWanted, out.subfolders, stop, &out.names, &readError);
  // A read that failed part way leaves subfolders unknown: the folder counts as unreadable.
  if (readError) {
    out.error = readError;
    out.subfolders.clear();
  }
  // Names that did not come to their end, or of a folder we cannot tell apart from another, are
  // read again by the folder loop.
  out.namesWhole = whole && out.identified;
  if (!out.namesWhole) {
    out.names = FolderNames();
    return;
  }
  out.names.identity = {true, self.st_dev, self.st_ino};
  out.names.folder = handle;
}

// Opens a folder for ReadFolder: null, with the reason in `out.error`, when it cannot be opened.
FolderHandle Opened(int fd, FolderSubfolders& out) {
  if (fd < 0) out.error = errno ? errno : ENOENT;
  return WrapFolderDescriptor(fd);
}

}  // namespace

bool ReadSubfolderEntries(int fd, bool followLinks, bool datesWanted, std::vector<SubfolderFound>& out,
                          const std::atomic<bool>* stop, FolderNames* all, int* readErrorOut) {
  int readError = 0;
  bool fits = true;
  const bool ended = ForEachFolderEntry(fd, stop, [&](const char* name, unsigned char type) {
    if (all && fits) {
      const size_t length = std::strlen(name) + 1;
      // Offsets are 32 bits: a folder whose names take more is read again by the folder loop.
      if (all->names.size() + length > UINT32_MAX) {
        fits = false;
      } else {
        all->offsets.push_back(uint32_t(all->names.size()));
        all->names.append(name, length);
        all->types.push_back(type);
      }
    }
    struct statx sx{};
    bool haveStat = false;
    if (type == DT_UNKNOWN) {
      if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, EntryStatxMask, &sx) != 0) return;
      haveStat = true;
      type = S_ISDIR(sx.stx_mode) ? DT_DIR : S_ISLNK(sx.stx_mode) ? DT_LNK : DT_REG;
    }
    SubfolderFound found;
    if (type == DT_LNK) {
      if (!followLinks || ::statx(fd, name, AT_NO_AUTOMOUNT, EntryStatxMask, &sx) != 0 || !S_ISDIR(sx.stx_mode)) return;
      found.viaLink = true;
      found.targetDev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
      found.targetIno = ino_t(sx.stx_ino);
      haveStat = true;
    } else if (type != DT_DIR) {
      return;
    }
    found.name = name;
    if (datesWanted && (haveStat || ::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, EntryStatxMask, &sx) == 0)) {
      found.haveDates = true;
      found.created = LocalDateOf(CreationStampOf(sx));
      found.modified = LocalDateOf(sx.stx_mtime);
      found.accessed = LocalDateOf(sx.stx_atime);
    }
    out.push_back(std::move(found));
  }, &readError);
  if (readErrorOut) *readErrorOut = readError;
  return ended && readError == 0 && fits;
}

namespace {
// Queued folders a woken worker is worth: waking a thread costs about as much as reading a
// small folder.
constexpr size_t FoldersPerWakeUp = 8;
// Queued folders a worker takes at one turn at the lock.
constexpr size_t JobsPerTurn = 4;
}  // namespace

SubfolderReadAhead::SubfolderReadAhead(int workers, bool followLinks, bool datesWanted, int depthLimit)
    : followLinks_(followLinks),
      datesWanted_(datesWanted),
      depthLimit_(depthLimit),
      // Each folder queued or read holds a descriptor: the run's share of them.
      capacity_(workers > 0 ? std::min(std::max<size_t>(64, 32 * size_t(workers)), RunDescriptorShares().walkAhead) : 0),
      workers_(std::max(workers, 0)) {
  threads_.reserve(size_t(workers_));
}

SubfolderReadAhead::~SubfolderReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  idle_.WakeAll();
  for (std::thread& t : threads_) t.join();
}

void SubfolderReadAhead::WakeWorkers() {
  const size_t active = threads_.size() - idle_.Idle();
  const size_t wanted = std::min(size_t(workers_), (queue_.size() + FoldersPerWakeUp - 1) / FoldersPerWakeUp);
  if (wanted <= active) return;
  const size_t woken = std::min(wanted - active, idle_.Idle());
  idle_.Wake(woken);
  // Workers start as there is work for them, up to their number. One the system cannot start is
  // done without: from then on the number is those there are (with none, the walk's thread reads
  // every folder itself).
  for (size_t k = woken; k < wanted - active && threads_.size() < size_t(workers_); ++k) {
    std::thread worker;
    if (!StartThread(worker, [this] { Worker(); })) {
      workers_ = int(threads_.size());
      break;
    }
    threads_.push_back(std::move(worker));
  }
}

void SubfolderReadAhead::Drop(const JobPtr& job) {
  job->dropped = true;
  --live_;
  if (job->phase == Job::Queued) queue_.erase(std::find(queue_.begin(), queue_.end(), job));
  // A job being read hands over nothing (ReadHere); one that is done lets its subfolders go.
  if (job->phase != Job::Done) return;
  for (const JobPtr& sub : job->ahead) Drop(sub);
  job->ahead.clear();
}

void SubfolderReadAhead::GiveBack() {
  for (auto& [index, job] : jobs_) Drop(job);
  jobs_.clear();
  for (const JobPtr& job : ahead_) Drop(job);
  ahead_.clear();
  capacity_ /= 2;
}

void SubfolderReadAhead::Queue(const FolderHandle& parent, const std::vector<size_t>& indexes,
                               const std::vector<std::string>& names, int depth) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (workers_ == 0) return;
  // The subfolders read ahead come in the same order as `names`, which holds all of them.
  size_t a = 0, added = 0;
  for (size_t k = 0; k < indexes.size(); ++k) {
    if (a < ahead_.size() && ahead_[a]->name == names[k]) {
      jobs_.emplace(indexes[k], std::move(ahead_[a++]));
      continue;
    }
    if (!parent || live_ >= capacity_) continue;
    auto job = std::make_shared<Job>();
    job->parent = parent;
    job->name = names[k];
    job->depth = depth;
    queue_.insert(queue_.begin() + std::ptrdiff_t(added++), job);
    jobs_.emplace(indexes[k], std::move(job));
    ++live_;
  }
  for (; a < ahead_.size(); ++a) Drop(ahead_[a]);
  ahead_.clear();
  if (added > 0) WakeWorkers();
  idle_.Unlock(lock);
}

void SubfolderReadAhead::Read(Job& job, size_t room) {
  const FolderHandle handle = Opened(OpenFolderIn(job.parent->fd, job.name.c_str()), job.result);
  // Without a descriptor free, the walk's thread opens it again from its parent (Take).
  if (!DescriptorsShort(job.result.error)) job.parent.reset();
  ReadFolder(handle, followLinks_, datesWanted_, job.result, &stop_);
  // Its subfolders the walk will surely enter, for reading ahead: no links (the walk decides on
  // each in its own order) and none past the depth limit.
  if (!handle || (depthLimit_ > 0 && job.depth + 1 >= depthLimit_)) return;
  for (const SubfolderFound& sub : job.result.subfolders) {
    if (job.ahead.size() >= room) break;
    if (sub.viaLink) continue;
    auto next = std::make_shared<Job>();
    next->parent = handle;
    next->name = sub.name;
    next->depth = job.depth + 1;
    job.ahead.push_back(std::move(next));
  }
}

void SubfolderReadAhead::ReadHere(const std::vector<JobPtr>& jobs, std::unique_lock<std::mutex>& lock) {
  for (const JobPtr& job : jobs) job->phase = Job::Reading;
  const size_t room = capacity_ - std::min(capacity_, live_);
  idle_.Unlock(lock);
  size_t handed = 0;
  for (size_t k = 0; k < jobs.size(); ++k) {
    Read(*jobs[k], room);
    // The walk's thread waits for this one: it need not wait for the rest.
    if (jobs[k].get() == awaited_.load(std::memory_order_relaxed) && k + 1 < jobs.size()) {
      lock.lock();
      for (; handed <= k; ++handed) HandOver(*jobs[handed]);
      idle_.Unlock(lock);
    }
  }
  lock.lock();
  for (; handed < jobs.size(); ++handed) HandOver(*jobs[handed]);
}

void SubfolderReadAhead::HandOver(Job& job) {
  job.phase = Job::Done;
  if (job.dropped) job.ahead.clear();
  // Its subfolders are queued first: depth first, the walk comes to them next.
  size_t kept = 0;
  while (kept < job.ahead.size() && live_ < capacity_) {
    ++kept;
    ++live_;
  }
  job.ahead.resize(kept);
  queue_.insert(queue_.begin(), job.ahead.begin(), job.ahead.end());
  if (&job == awaited_.load(std::memory_order_relaxed)) done_.notify_one();
  if (kept > 0) WakeWorkers();
}

void SubfolderReadAhead::Worker() {
  pthread_setname_np(pthread_self(), "tabulon-walk");
  std::vector<JobPtr> taken;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (queue_.empty()) {
      // Asleep until woken for work: one wake-up, for several folders.
      idle_.Sleep(lock, stop_);
      continue;
    }
    // A few at once, in the walk's order: it comes to the first soonest.
    taken.clear();
    while (!queue_.empty() && taken.size() < JobsPerTurn) {
      taken.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    ReadHere(taken, lock);
  }
}

FolderSubfolders SubfolderReadAhead::Take(size_t index, int folderId) {
  FolderSubfolders result;
  FolderHandle parent;  // where a worker's open found no descriptor free
  std::unique_lock<std::mutex> lock(mutex_);
  const auto it = jobs_.find(index);
  if (it == jobs_.end()) {
    idle_.Unlock(lock);
    // Nobody queued it: read here, on a descriptor of its own, as a worker's (reading moves its
    // position).
    ReadFolder(Opened(OpenListedFolderForReading(folderId), result), followLinks_, datesWanted_, result, nullptr);
  } else {
    const JobPtr job = std::move(it->second);
    jobs_.erase(it);
    --live_;
    while (job->phase != Job::Done) {
      if (job->phase == Job::Queued) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), job));
        ReadHere({job}, lock);
      } else if (!queue_.empty()) {
        // A worker reads it: this thread reads the next queued folder meanwhile.
        const JobPtr other = std::move(queue_.front());
        queue_.pop_front();
        ReadHere({other}, lock);
      } else if (idle_.Unsent()) {
        idle_.Unlock(lock);
        lock.lock();
      } else {
        // Nothing else to do: asleep until that worker is done with it.
        awaited_ = job.get();
        done_.wait(lock, [&job] { return job->phase == Job::Done; });
        awaited_ = nullptr;
      }
    }
    ahead_ = std::move(job->ahead);
    parent = std::move(job->parent);
    result = std::move(job->result);
    idle_.Unlock(lock);
  }
  if (!DescriptorsShort(result.error)) return result;
  // No descriptor was free: once more, after the walk gave back what it holds.
  lock.lock();
  GiveBack();
  idle_.Unlock(lock);
  GiveBackFolderDescriptors();
  result = FolderSubfolders();
  const int fd = parent ? OpenFolderIn(parent->fd, ListedFolderName(folderId).c_str()) : OpenListedFolderForReading(folderId);
  parent.reset();
  ReadFolder(Opened(fd, result), followLinks_, datesWanted_, result, nullptr);
  return result;
}
