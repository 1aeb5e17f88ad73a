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

#include "engine/folder_read_ahead.h"

struct SubfolderReadAhead::Job {
  enum Phase { Queued, Reading, Done };
  Phase phase = Queued;
  FolderHandle parent;
  std::string name;
  FolderSubfolders result;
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
  const bool whole = ReadSubfolderEntries(handle->fd, followLinks, datesWanted, out.subfolders, stop, &out.names);
  // Names that did not come to their end, or of a folder we cannot tell apart from another, are
  // read again by the folder loop (which reports what failed).
  out.namesWhole = whole && out.identified;
  if (!out.namesWhole) {
    out.names = FolderNames();
    return;
  }
  out.names.identity = {true, self.st_dev, self.st_ino};
}

}  // namespace

bool ReadSubfolderEntries(int fd, bool followLinks, bool datesWanted, std::vector<SubfolderFound>& out,
                          const std::atomic<bool>* stop, FolderNames* all) {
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
  return ended && readError == 0 && fits;
}

SubfolderReadAhead::SubfolderReadAhead(int workers, bool followLinks, bool datesWanted)
    : followLinks_(followLinks),
      datesWanted_(datesWanted),
      capacity_(workers > 0 ? std::max<size_t>(16, 8 * size_t(workers)) : 0),
      workers_(std::max(workers, 0)) {}

SubfolderReadAhead::~SubfolderReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void SubfolderReadAhead::Queue(const FolderHandle& parent, const std::vector<size_t>& indexes,
                               const std::vector<std::string>& names) {
  if (workers_ == 0 || !parent || indexes.empty()) return;
  size_t added = 0, wake = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t k = 0; k < indexes.size() && jobs_.size() < capacity_; ++k) {
      if (jobs_.count(indexes[k])) continue;
      auto job = std::make_unique<Job>();
      job->parent = parent;
      job->name = names[k];
      queue_.insert(queue_.begin() + std::ptrdiff_t(added), job.get());
      jobs_.emplace(indexes[k], std::move(job));
      ++added;
    }
    // Workers start as there is work for them, up to their number.
    while (threads_.size() < std::min(size_t(workers_), jobs_.size())) threads_.emplace_back([this] { Worker(); });
    // Only sleeping workers need waking; those looking for work see the queue themselves.
    wake = std::min(added, sleeping_);
    if (wake > 0 && wake == sleeping_) wake = size_t(workers_);
  }
  if (wake >= size_t(workers_)) work_.notify_all();
  else
    for (size_t k = 0; k < wake; ++k) work_.notify_one();
}

void SubfolderReadAhead::Read(Job& job) {
  const FolderHandle handle = WrapFolderDescriptor(OpenFolderIn(job.parent->fd, job.name.c_str()));
  job.parent.reset();
  ReadFolder(handle, followLinks_, datesWanted_, job.result, &stop_);
}

void SubfolderReadAhead::Worker() {
  pthread_setname_np(pthread_self(), "tabulon-walk");
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (queue_.empty()) {
      // Asleep until there is work: a worker that looked for work while there was none took
      // processor time from the threads that had some.
      ++sleeping_;
      work_.wait(lock);
      --sleeping_;
      continue;
    }
    // In the walk's order: it comes to the first soonest.
    Job* job = queue_.front();
    queue_.pop_front();
    job->phase = Job::Reading;
    lock.unlock();
    Read(*job);
    lock.lock();
    job->phase = Job::Done;
    done_.notify_one();
  }
}

FolderSubfolders SubfolderReadAhead::Take(size_t index, int folderId) {
  std::unique_ptr<Job> job;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = jobs_.find(index);
    if (it != jobs_.end()) {
      job = std::move(it->second);
      jobs_.erase(it);
      if (job->phase == Job::Queued) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), job.get()));
      } else {
        // A worker is on it and nearly done: a short spin spares this thread going to sleep
        // and being woken, which costs more than most folders' reading.
        for (int spin = 0; spin < 2000 && job->phase != Job::Done; ++spin) {
          lock.unlock();
          std::this_thread::yield();
          lock.lock();
        }
        while (job->phase != Job::Done) done_.wait(lock);
        return std::move(job->result);
      }
    }
  }
  // Not begun: read on this thread, from its queued parent when it has one.
  FolderSubfolders result;
  if (job) {
    Read(*job);
    return std::move(job->result);
  }
  // A descriptor of its own, as a worker's: reading moves its position.
  ReadFolder(WrapFolderDescriptor(OpenListedFolderForReading(folderId)), followLinks_, datesWanted_, result, nullptr);
  return result;
}
