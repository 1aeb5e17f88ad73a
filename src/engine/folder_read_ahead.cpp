#include "engine/folder_read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "common/paths.h"
#include "common/thread_start.h"
#include "engine/folder_handles.h"

namespace {

// Entries per unit of status work: small enough that every worker gets a share of a big
// folder, large enough that taking a unit costs nothing next to its calls.
constexpr size_t ChunkEntries = 256;
// Entries the window may hold ahead of the folder loop (beyond the folder it waits for).
constexpr size_t WindowEntries = size_t(1) << 17;
// Work a woken worker is worth: waking a thread costs about as much as the status calls of a
// small folder, so small folders go over in groups.
constexpr size_t FoldersPerWakeUp = 16, EntriesPerWakeUp = 2048;

// Attribute bits of an entry from its status (of the link's target for a followed link).
quint32 AttributesOf(const struct statx& sx, const char* name, bool isLink) {
  quint32 a = 0;
  if (S_ISDIR(sx.stx_mode)) a |= AttribDirectory;
  const bool immutable = (sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) && (sx.stx_attributes & STATX_ATTR_IMMUTABLE);
  if (!(sx.stx_mode & S_IWUSR) || immutable) a |= AttribReadOnly;
  if (name[0] == '.') a |= AttribHidden;
  if (isLink) a |= AttribReparsePoint;
  if ((sx.stx_attributes_mask & STATX_ATTR_COMPRESSED) && (sx.stx_attributes & STATX_ATTR_COMPRESSED))
    a |= AttribCompressed;
  if ((sx.stx_attributes_mask & STATX_ATTR_ENCRYPTED) && (sx.stx_attributes & STATX_ATTR_ENCRYPTED))
    a |= AttribEncrypted;
  if (S_ISREG(sx.stx_mode) && (sx.stx_mask & STATX_BLOCKS) && qint64(sx.stx_blocks) * 512 < qint64(sx.stx_size))
    a |= AttribSparse;
  return a;
}

quint64 DeviceOf(const struct statx& sx) { return makedev(sx.stx_dev_major, sx.stx_dev_minor); }

// One status call for an entry of an open folder; a link is answered by its target where there
// is one (`dangling` when there is none). `self` gets the entry's own device and inode. False
// (errno set) when the entry has no status.
bool StatEntry(int dirFd, const char* name, struct statx& sx, bool& isLink, bool& dangling, EntryRecord& self) {
  isLink = dangling = false;
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, EntryStatxMask, &sx) != 0) return false;
  self.device = DeviceOf(sx);
  self.inode = sx.stx_ino;
  if (S_ISLNK(sx.stx_mode)) {
    isLink = true;
    struct statx target{};
    if (::statx(dirFd, name, AT_NO_AUTOMOUNT, EntryStatxMask, &target) == 0) sx = target;
    else dangling = true;
  }
  return true;
}

// Targets of links found where the folder's names showed no link (an entry replaced by a link
// since the folder was read), by entry; a list of the folder's own, shared by its workers.
using LateLinks = std::vector<std::pair<size_t, LinkTarget>>;
std::mutex lateLinksMutex;

void FillEntryFromStat(FolderEntries& entries, size_t i, const struct statx& sx, const char* name, bool isLink,
                       bool dangling, LateLinks& late) {
  EntryRecord& e = entries.records[i];
  e.flags |= EntryRecord::StatOk;
  if (isLink) e.flags |= EntryRecord::Link;
  if (isLink && !dangling) {
    e.flags |= EntryRecord::LinkLed;
    const LinkTarget target{DeviceOf(sx), sx.stx_ino};
    if (!entries.linkTargets.empty()) {
      entries.linkTargets[i] = target;
    } else {
      std::lock_guard<std::mutex> lock(lateLinksMutex);
      late.emplace_back(i, target);
    }
  }
  // A link that leads nowhere has no size: the length of its text is none.
  e.size = dangling ? -1 : S_ISDIR(sx.stx_mode) ? 0 : qint64(sx.stx_size);
  e.allocated = !dangling && (sx.stx_mask & STATX_BLOCKS) ? qint64(sx.stx_blocks) * 512 : -1;
  e.uid = sx.stx_uid;
  e.attributes = AttributesOf(sx, name, isLink);
  // The lists are there exactly for the times the run needs.
  if (!entries.created.empty()) entries.created[i] = std::max<date64>(LocalDateOf(CreationStampOf(sx)), 0);
  if (!entries.modified.empty()) entries.modified[i] = std::max<date64>(LocalDateOf(sx.stx_mtime), 0);
  if (!entries.accessed.empty()) entries.accessed[i] = std::max<date64>(LocalDateOf(sx.stx_atime), 0);
  if (!entries.changed.empty()) entries.changed[i] = FileChangeStamp(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
}

// Entry `i` of the open folder `fd`, named at `nameAt` of entries.names, as the run keeps it.
void ReadOneEntry(int fd, uint32_t nameAt, unsigned char type, const EntryReadOptions& options, FolderEntries& entries,
                  size_t i, LateLinks& late) {
  const char* name = entries.names.data() + nameAt;
  EntryRecord& entry = entries.records[i];
  entry.nameAt = nameAt;
  struct statx sx{};
  bool isLink = false, dangling = false;
  const bool statOk = StatEntry(fd, name, sx, isLink, dangling, entry);
  bool isFolder;
  if (statOk) {
    isFolder = S_ISDIR(sx.stx_mode);
  } else {
    if (errno == ENOENT) return;  // gone since the folder was read
    entry.statError = quint16(errno);
    isFolder = type == DT_DIR;
  }
  if (isFolder ? !options.foldersWanted : !options.filesWanted) return;
  if (statOk) FillEntryFromStat(entries, i, sx, name, isLink, dangling, late);
  entry.flags |= EntryRecord::Kept;
  if (isFolder) entry.flags |= EntryRecord::Folder;
}

// Whether the entry types the folder's names came with show a link, or an entry of unknown type.
bool MayHoldLinks(const std::vector<unsigned char>& types) {
  return std::any_of(types.begin(), types.end(), [](unsigned char t) { return t == DT_LNK || t == DT_UNKNOWN; });
}

}  // namespace

date64 LocalDateOf(const struct statx_timestamp& t) { return FileSecondsToLocalDate(t.tv_sec + SecondsFrom1601To1970); }

const struct statx_timestamp& CreationStampOf(const struct statx& sx) {
  return (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
}

int ListingWorkerCount() {
  if (ListingWorkerThreads >= 0) return ListingWorkerThreads;
  // Half the processors: the listing's own thread, which every row passes, needs one to itself,
  // and status calls in one tree contend in the system beyond a few threads. Measured on eight
  // processors, four workers listed faster than six or eight.
  return int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u));
}

int DigestWorkerCount() {
  if (ListingWorkerThreads >= 0) return ListingWorkerThreads;
  // Hashing is all processor work, file by file: one per processor.
  return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

struct FolderReadAhead::Folder {
  enum Phase { Queued, Listing, Reading, Done };
  size_t index = 0;
  FolderHandle dir;     // the descriptor its entries are read from, until the folder is done
  FolderHandle parent;  // where the worker opens it (then let go)
  std::string name;
  FolderIdentity identity;  // of the descriptor its entries are read from
  int error = 0;            // why it could not be opened or read to its end (errno)
  bool walkFailed = false;  // the walk could not read it: never opened here
  Phase phase = Queued;
  // The names, each ended by NUL, in entries.names (the buffer the entries keep).
  std::vector<uint32_t> offsets;
  std::vector<unsigned char> types;
  // The names came from the walk, read from the folder `walkedFrom`: they are taken when the
  // folder opened here is that folder still (always when the walk kept its descriptor).
  bool walked = false;
  FolderIdentity walkedFrom;
  FolderEntries entries;
  LateLinks lateLinks;
  size_t chunks = 0, nextChunk = 0, chunksDone = 0;

  void Close() { dir.reset(); }
};

FolderReadAhead::FolderReadAhead(int workers, const EntryReadOptions& options)
    : options_(options), workers_(std::max(workers, 0)) {
  threads_.reserve(size_t(workers_));
}

FolderReadAhead::~FolderReadAhead() { Stop(); }

void FolderReadAhead::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  idle_.WakeAll();
  done_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  for (auto& f : window_) f->Close();
  window_.clear();
  entriesAhead_ = unread_ = readBefore_ = 0;
}

// Each folder of the window not read yet may hold a descriptor: the run's share of them.
size_t FolderReadAhead::MostUnread() const {
  return workers_ == 0 ? 1 : std::min(std::max<size_t>(32, 16 * size_t(workers_)), RunDescriptorShares().loopAhead);
}

// Opens the folders ahead of the loop until the window is full (always the one asked for).
void FolderReadAhead::Fill(size_t index, std::unique_lock<std::mutex>& lock) {
  if (nextIndex_ < index) nextIndex_ = index;
  const size_t maxFolders = MostUnread();
  // Refilled in batches once three quarters empty: each refill wakes the workers, and a wake-up
  // for every folder costs more than many a small folder's reading. A window the look-ahead had
  // reach further is refilled once the loop has come near its end.
  if (!window_.empty() && (window_.size() > maxFolders / 4 || entriesAhead_ >= WindowEntries)) return;
  Queue(index, std::min(maxFolders - window_.size(), DirectoryArray.size() - nextIndex_), lock);
}

bool FolderReadAhead::Reach() {
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t most = MostUnread();
  // In batches too, once a quarter of the folders not read yet are.
  if (stop_ || unread_ > most - most / 4 || entriesAhead_ >= WindowEntries || nextIndex_ >= DirectoryArray.size())
    return false;
  Queue(SIZE_MAX, std::min(most - unread_, DirectoryArray.size() - nextIndex_), lock);
  idle_.Unlock(lock);
  return true;
}

// Opens the next `count` folders into the window; the one at `index`, the loop's, is left to the
// caller.
void FolderReadAhead::Queue(size_t index, size_t count, std::unique_lock<std::mutex>& lock) {
  if (count == 0) return;
  const size_t first = nextIndex_;
  nextIndex_ += count;
  const bool withWorkers = workers_ > 0;
  // Opened or looked up in the folder cache without the lock, so the workers go on meanwhile.
  idle_.Unlock(lock);
  std::vector<std::unique_ptr<Folder>> fresh;
  size_t folders = 0, entries = 0;
  for (size_t at = first; at < first + count; ++at) {
    auto f = std::make_unique<Folder>();
    f->index = at;
    const int id = DirectoryArray[at].folderId;
    FolderNames walked;
    if (const int walkError = DirectoryArray[at].readError) {
      // Its subfolders are not known: listed as a folder that could not be read.
      f->error = walkError;
      f->walkFailed = true;
      f->phase = Folder::Done;
    } else if (TakeFolderNames(id, walked)) {
      f->walked = true;
      f->walkedFrom = walked.identity;
      f->entries.names = std::move(walked.names);
      f->offsets = std::move(walked.offsets);
      f->types = std::move(walked.types);
      // The descriptor the walk read them from: the folder is not opened again.
      f->dir = std::move(walked.folder);
      if (f->dir) f->identity = f->walkedFrom;
    }
    // Otherwise, with workers, the one that lists a folder opens it, relative to its parent
    // (which the folder cache nearly always holds); the start folder is opened here.
    const int parent = withWorkers ? ListedFolderParent(id) : -1;
    errno = 0;
    if (!f->dir && !f->walkFailed && parent >= 0) {
      f->parent = OpenListedFolder(parent);
      f->name = ListedFolderName(id);
      if (!f->parent) {
        f->error = errno ? errno : ENOENT;
        f->phase = Folder::Done;
      }
    } else if (!f->dir && !f->walkFailed) {
      f->dir = WrapFolderDescriptor(OpenListedFolderForReading(id));
      if (!f->dir) {
        f->error = errno ? errno : ENOENT;
        f->phase = Folder::Done;
      }
    }
    if (f->phase == Folder::Done) {
      // Unreadable: its names go, it counts as empty.
      f->entries = FolderEntries();
      std::vector<uint32_t>().swap(f->offsets);
      std::vector<unsigned char>().swap(f->types);
      f->walked = false;
    } else if (at != index) {
      // The one asked for is worked on by the caller at once.
      ++folders;
      entries += f->walked ? f->offsets.size() : ChunkEntries;
    }
    fresh.push_back(std::move(f));
  }
  lock.lock();
  for (auto& f : fresh) {
    if (f->phase != Folder::Done) ++unread_;
    window_.push_back(std::move(f));
  }
  if (folders > 0)
    WakeWorkers(std::max((folders + FoldersPerWakeUp - 1) / FoldersPerWakeUp, (entries + EntriesPerWakeUp - 1) / EntriesPerWakeUp));
}

// One worker per unit of work, never all of them for one: a worker woken for nothing costs a
// switch to it and back, which adds up over many small folders. Workers start as there is work
// for them, up to their number; a listing of one small folder starts none. A worker the system
// cannot start is done without: from then on the number is those there are (with none, the
// listing's thread reads every folder itself).
void FolderReadAhead::WakeWorkers(size_t units) {
  const size_t woken = std::min(units, idle_.Idle());
  idle_.Wake(woken);
  for (size_t k = woken; k < units && threads_.size() < size_t(workers_); ++k) {
    std::thread worker;
    if (!StartThread(worker, [this] { Worker(); })) {
      workers_ = int(threads_.size());
      break;
    }
    threads_.push_back(std::move(worker));
  }
}

// Whether a queued folder is sure to be read in one unit: its names and descriptor come from the
// walk, and it holds no more than one chunk.
bool FolderReadAhead::Small(const Folder& f) { return f.phase == Folder::Queued && f.dir && f.walked && f.offsets.size() <= ChunkEntries; }

// The first unit of a queued folder, without the lock: opened, its names, and for a folder of one
// chunk its entries. False when stopped.
bool FolderReadAhead::List(Folder& f) {
  if (f.parent) {
    f.dir = WrapFolderDescriptor(OpenFolderIn(f.parent->fd, f.name.c_str()));
    if (!f.dir) f.error = errno ? errno : ENOENT;
    f.parent.reset();
  }
  struct stat self {};
  if (f.dir && !f.identity.known && ::fstat(f.dir->fd, &self) == 0) f.identity = {true, self.st_dev, self.st_ino};
  // The names the walk read, when this is the folder it read them from; else with getdents64
  // on the folder's own descriptor, in the system's order.
  const bool sameFolder = f.walked && f.identity.known && f.identity.device == f.walkedFrom.device &&
                          f.identity.inode == f.walkedFrom.inode;
  if (stop_) return false;
  if (!sameFolder) {
    std::string& names = f.entries.names;
    std::string().swap(names);
    std::vector<uint32_t>().swap(f.offsets);
    std::vector<unsigned char>().swap(f.types);
    if (f.dir && !ForEachFolderEntry(f.dir->fd, &stop_, [&f, &names](const char* name, unsigned char type) {
          const size_t length = std::strlen(name) + 1;
          // Offsets are 32 bits; a folder whose names take more ends there, as a failed read.
          if (names.size() + length > UINT32_MAX) {
            if (!f.error) f.error = EOVERFLOW;
            return;
          }
          f.offsets.push_back(uint32_t(names.size()));
          names.append(name, length);
          f.types.push_back(type);
        }, &f.error))
      return false;
    // The names stay with the entries for the whole folder: no room beyond them.
    if (names.capacity() - names.size() > names.size() / 8) names.shrink_to_fit();
  }
  // A folder of one chunk is read on by the same worker without a second turn at the lock:
  // most folders are small, and every turn can mean a wait for another thread.
  if (f.dir && f.offsets.size() <= ChunkEntries) {
    f.entries.Resize(f.offsets.size(), options_.timesWanted, MayHoldLinks(f.types));
    ReadEntries(f, 0, f.entries.size());
  }
  return true;
}

// Hands over a folder List went through, with the lock: done, or its chunks to share.
void FolderReadAhead::Listed(Folder& f) {
  if (!f.dir || f.offsets.size() <= ChunkEntries) {
    // Done; one that could not be opened counts as empty.
    entriesAhead_ += f.entries.size();
    FinishFolder(f);
    return;
  }
  f.entries.Resize(f.offsets.size(), options_.timesWanted, MayHoldLinks(f.types));
  entriesAhead_ += f.entries.size();
  f.chunks = (f.entries.size() + ChunkEntries - 1) / ChunkEntries;
  f.phase = Folder::Reading;
  // This worker goes on with the first chunk; the others may take the rest, and so may the
  // listing's thread when it waits for this folder.
  WakeWorkers(f.chunks - 1);
  if (&f == awaited_.load(std::memory_order_relaxed)) done_.notify_one();
}

// One unit of work of the folder at `at` in the window, made with the lock let go; false when it
// has none left to give. A worker takes the small queued folders after it along, up to a chunk's
// worth of entries: one turn at the lock and one hand-over for all of them.
bool FolderReadAhead::WorkOn(size_t at, bool group, std::unique_lock<std::mutex>& lock) {
  Folder& f = *window_[at];
  if (f.phase == Folder::Queued) {
    std::vector<Folder*> taken{&f};
    if (group && Small(f))
      for (size_t k = at + 1, entries = f.offsets.size(); k < window_.size() && Small(*window_[k]); ++k) {
        entries += window_[k]->offsets.size();
        if (entries > ChunkEntries) break;
        taken.push_back(window_[k].get());
      }
    for (Folder* t : taken) t->phase = Folder::Listing;
    idle_.Unlock(lock);
    size_t handed = 0;  // of `taken`, handed over already
    for (size_t k = 0; k < taken.size(); ++k) {
      if (!List(*taken[k])) {
        lock.lock();
        return true;  // stopped
      }
      // The listing's thread waits for this one: it need not wait for the rest.
      if (taken[k] == awaited_.load(std::memory_order_relaxed) && k + 1 < taken.size()) {
        lock.lock();
        for (; handed <= k; ++handed) Listed(*taken[handed]);
        idle_.Unlock(lock);
      }
    }
    lock.lock();
    for (; handed < taken.size(); ++handed) Listed(*taken[handed]);
    return true;
  }
  if (f.phase != Folder::Reading || f.nextChunk >= f.chunks) return false;
  const size_t chunk = f.nextChunk++;
  idle_.Unlock(lock);
  const size_t first = chunk * ChunkEntries;
  ReadEntries(f, first, std::min(first + ChunkEntries, f.entries.size()));
  lock.lock();
  if (++f.chunksDone == f.chunks) FinishFolder(f);
  return true;
}

void FolderReadAhead::ReadEntries(Folder& f, size_t first, size_t last) {
  for (size_t i = first; i < last && !stop_; ++i) ReadOneEntry(f.dir->fd, f.offsets[i], f.types[i], options_, f.entries, i, f.lateLinks);
}

void FolderReadAhead::FinishFolder(Folder& f) {
  f.phase = Folder::Done;
  --unread_;
  f.Close();
  if (!f.lateLinks.empty()) {
    if (f.entries.linkTargets.empty()) f.entries.linkTargets.resize(f.entries.size());
    for (const auto& [i, target] : f.lateLinks) f.entries.linkTargets[i] = target;
    LateLinks().swap(f.lateLinks);
  }
  // The entries keep their names; where each begins and its type are not needed any more.
  std::vector<uint32_t>().swap(f.offsets);
  std::vector<unsigned char>().swap(f.types);
  if (&f == awaited_.load(std::memory_order_relaxed)) done_.notify_one();
}

// Asleep until the folder is done, or has work to give: woken by the thread that makes it so.
void FolderReadAhead::Await(Folder& f, std::unique_lock<std::mutex>& lock) {
  if (idle_.Unsent()) {
    // Wake-ups first; the caller looks at its folder again.
    idle_.Unlock(lock);
    lock.lock();
    return;
  }
  awaited_ = &f;
  done_.wait(lock, [this, &f] {
    return stop_ || f.phase == Folder::Done || (f.phase == Folder::Reading && f.nextChunk < f.chunks);
  });
  awaited_ = nullptr;
}

void FolderReadAhead::Worker() {
  // Named, so that a look at the process shows whose threads these are.
  pthread_setname_np(pthread_self(), "tabulon-folders");
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    bool worked = false;
    // The folder the loop needs first, first; past those read already, which the look-ahead may
    // have made many.
    while (readBefore_ < window_.size() && window_[readBefore_]->phase == Folder::Done) ++readBefore_;
    for (size_t k = readBefore_; k < window_.size() && !worked; ++k) worked = WorkOn(k, true, lock);
    if (worked) continue;
    // Asleep until woken for work: a worker that looked for work while there was none took
    // processor time from the threads that had some.
    idle_.Sleep(lock, stop_);
  }
}

// A folder whose open found no descriptor free: opened once more on the listing's thread, once
// the run's folders gave back what they hold, and read here (with the lock).
void FolderReadAhead::ReadAgain(Folder& f, std::unique_lock<std::mutex>& lock) {
  idle_.Unlock(lock);
  GiveBackFolderDescriptors();
  errno = 0;
  const FolderHandle dir = WrapFolderDescriptor(OpenListedFolderForReading(DirectoryArray[f.index].folderId));
  const int error = errno ? errno : ENOENT;
  lock.lock();
  if (!dir) {
    f.error = error;
    return;
  }
  entriesAhead_ -= f.entries.size();
  f.entries = FolderEntries();
  std::vector<uint32_t>().swap(f.offsets);
  std::vector<unsigned char>().swap(f.types);
  LateLinks().swap(f.lateLinks);
  f.walked = false;
  f.identity = {};
  f.error = 0;
  f.chunks = f.nextChunk = f.chunksDone = 0;
  f.dir = dir;
  f.phase = Folder::Queued;
  ++unread_;
  readBefore_ = 0;
  while (f.phase != Folder::Done && !stop_)
    if (!WorkOn(0, false, lock)) Await(f, lock);
}

FolderEntries FolderReadAhead::Take(size_t index, FolderIdentity* identity, int* readError) {
  if (identity) *identity = {};
  if (readError) *readError = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) return {};
  // Folders the loop passed by without asking (none today) are finished and dropped.
  while (!window_.empty() && window_.front()->index < index) {
    Folder& f = *window_.front();
    while (f.phase != Folder::Done)
      if (!WorkOn(0, false, lock)) Await(f, lock);
    entriesAhead_ -= f.entries.size();
    window_.pop_front();
    if (readBefore_ > 0) --readBefore_;
  }
  Fill(index, lock);
  if (window_.empty() || window_.front()->index != index) {
    idle_.Unlock(lock);
    return {};
  }
  Folder& f = *window_.front();
  // The loop's thread works on its own folder instead of waiting for it.
  while (f.phase != Folder::Done && !stop_)
    if (!WorkOn(0, false, lock)) Await(f, lock);
  if (stop_) return {};
  if (DescriptorsShort(f.error) && !f.walkFailed) ReadAgain(f, lock);
  if (stop_) return {};
  FolderEntries read;
  read.Swap(f.entries);
  if (identity) *identity = f.identity;
  if (readError) *readError = f.error;
  entriesAhead_ -= read.size();
  window_.pop_front();
  if (readBefore_ > 0) --readBefore_;
  Fill(index + 1, lock);
  idle_.Unlock(lock);
  return read;
}

const FolderEntries* FolderReadAhead::ReadAlready(size_t index, bool* unread) {
  *unread = false;
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_ || window_.empty() || index < window_.front()->index || index - window_.front()->index >= window_.size())
    return nullptr;
  const size_t at = index - window_.front()->index;
  Folder& f = *window_[at];
  // Without workers nobody else reads it.
  if (threads_.empty() && workers_ == 0)
    while (f.phase != Folder::Done && !stop_)
      if (!WorkOn(at, false, lock)) Await(f, lock);
  const bool done = f.phase == Folder::Done;
  // One to be opened again when it is taken, or not read to its end, is its rows' alone.
  *unread = done && (f.error != 0 || f.walkFailed);
  idle_.Unlock(lock);
  return done && !*unread ? &f.entries : nullptr;
}
