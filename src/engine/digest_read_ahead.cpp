#include "engine/digest_read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHash>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "common/paths.h"
#include "engine/file_columns.h"
#include "engine/file_digests.h"
#include "engine/folder_handles.h"
#include "engine/folder_read_ahead.h"

namespace {

struct DigestAnswer {
  bool ok = false;
  int error = 0;
  QString out[5];
  DigestFileIdentity read;  // the file read (not known when none was opened)
};

DigestFileIdentity IdentityOf(const struct stat& st) {
  if (st.st_ino == 0) return {};
  return {true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), FileChangeStamp(st.st_ctim.tv_sec, quint32(st.st_ctim.tv_nsec))};
}

// Whether an answer may stand for the file its row saw: read from that file as it was then.
bool SameFile(const DigestFileIdentity& read, const DigestFileIdentity& seen) {
  if (!seen.known) return true;  // the row has no status to tell
  return read.known && read.device == seen.device && read.inode == seen.inode && read.size == seen.size &&
         read.changed == seen.changed;
}

// Small files of the folders after the current one, read by workers that have nothing of the
// current folder to do, so that the pool never runs dry at a folder's end. A file's answer waits
// here for its row (TakeFileDigests) and is forgotten once the rows have passed its folder.
// What a row shows does not depend on it: an answer is taken only for the same path and the
// same checksums, read by the same steps as the row's own read.
class LookAhead {
 public:
  // The checksums a small file's row asks for (the same for every file below DigestMaxSize);
  // `mostFolders`: how many folders' descriptors the files waiting or being read may hold.
  LookAhead(unsigned wanted, size_t mostFolders) : wanted_(wanted), mostFolders_(mostFolders) {}

  // The rows come to folder `index` (whose files the pool takes in row order); `next` are the
  // paths of the folders after it from `index + 1` on. Returns the files of `files` that still
  // need the pool.
  std::vector<DigestRequest> Arrive(size_t index, std::vector<DigestRequest>&& files, std::vector<QString>&& next) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (disabled_) return std::move(files);
    current_ = index;
    // The files of folders the rows have passed: those read were read for nothing (filtered, or
    // not asked); those not begun are dropped unread. One being read goes once it is done.
    for (auto it = byPath_.begin(); it != byPath_.end();) {
      File& file = *it.value();
      if (file.folder < index && file.state != File::Running) {
        if (file.state == File::Done) {
          --held_;
          ++unused_;
        }
        Forget(file);
        it = byPath_.erase(it);
      } else {
        ++it;
      }
    }
    // Reading ahead that mostly goes unused stops for the run.
    if (unused_ > 256 && unused_ > used_) {
      disabled_ = true;
      todo_.clear();
      folders_.clear();
      return std::move(files);
    }
    std::vector<DigestRequest> left;
    left.reserve(files.size());
    for (DigestRequest& r : files) {
      const auto found = byPath_.find(r.path);
      if (found != byPath_.end() && found.value()->wanted == r.wanted && found.value()->state != File::Waiting)
        continue;  // read, or being read: taken from here
      // Not started yet, or read for other checksums: the pool reads it in row order. One being
      // read stays until the next folder (its row does not take it).
      if (found != byPath_.end() && found.value()->state != File::Running) {
        if (found.value()->state == File::Done) --held_;
        Forget(*found.value());
        byPath_.erase(found);
      }
      left.push_back(std::move(r));
    }
    for (size_t k = 0; k < next.size(); ++k)
      if (index + 1 + k > queuedUpTo_) {
        folders_.push_back({index + 1 + k, std::move(next[k])});
        queuedUpTo_ = index + 1 + k;
      }
    return left;
  }

  // The answer for `path` if it was read ahead with the same checksums (waited for while it is
  // being read); null when it was not.
  std::shared_ptr<DigestAnswer> Take(const QString& path, unsigned wanted) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = byPath_.constFind(path);
    if (found == byPath_.cend()) return nullptr;
    const std::shared_ptr<File> file = found.value();
    if (file->wanted != wanted || file->state == File::Waiting) return nullptr;
    while (file->state == File::Running) done_.wait(lock);
    byPath_.remove(path);
    if (file->state != File::Done) return nullptr;
    ++used_;
    --held_;
    return std::shared_ptr<DigestAnswer>(file, &file->answer);
  }

  // One unit of work: one file read, or one folder's names read; false when there is none.
  bool Spare(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (disabled_ || stop) return false;
    while (!todo_.empty() && todo_.front()->state != File::Waiting) todo_.pop_front();
    if (!todo_.empty() && held_ < MostHeld) {
      const std::shared_ptr<File> file = std::move(todo_.front());
      todo_.pop_front();
      file->state = File::Running;
      ++held_;
      lock.unlock();
      const bool read = Read(*file, stop);
      lock.lock();
      file->state = read ? File::Done : File::Dropped;
      // Its folder's descriptor is not needed any more.
      file->in.reset();
      if (!read) {
        --held_;
        const auto found = byPath_.constFind(file->path);
        if (found != byPath_.cend() && found.value() == file) byPath_.erase(found);
      }
      done_.notify_all();
      return true;
    }
    // Each folder whose files wait holds its descriptor: at most the run's share of them.
    if (folders_.empty() || todo_.size() >= MostHeld || held_ >= MostHeld || openFolders_ >= mostFolders_) return false;
    Folder folder = std::move(folders_.front());
    folders_.pop_front();
    lock.unlock();
    std::vector<std::shared_ptr<File>> files = List(folder, stop);
    lock.lock();
    if (disabled_ || folder.index <= current_) return true;  // the rows are there already
    for (std::shared_ptr<File>& f : files) {
      if (byPath_.contains(f->path)) continue;
      byPath_.insert(f->path, f);
      todo_.push_back(std::move(f));
    }
    return true;
  }

  // The answers held (for tests).
  size_t Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

 private:
  // Files above this size are left to the pool, which reads them when their folder comes.
  static constexpr qint64 MostBytes = qint64(1) << 20;
  // Files read or being read ahead and not yet taken, and files listed and waiting.
  static constexpr size_t MostHeld = 4096;

  struct Folder {
    size_t index = 0;
    QString path;  // ends with "/"
  };
  // A folder's descriptor, shared by its files until each is read or dropped; `open` counts them.
  struct FolderFd {
    int fd = -1;
    std::atomic<size_t>& open;
    explicit FolderFd(std::atomic<size_t>& count) : open(count) { ++open; }
    ~FolderFd() {
      if (fd >= 0) ::close(fd);
      --open;
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
  };
  struct File {
    enum State { Waiting, Running, Done, Dropped };
    size_t folder = 0;
    QString path;
    std::string name;
    bool typed = true;  // the folder gave its type (a regular file)
    std::shared_ptr<FolderFd> in;
    unsigned wanted = 0;
    State state = Waiting;
    DigestAnswer answer;
  };

  // A file the rows do not take from here (with the lock): never read if it was waiting, and
  // without its folder's descriptor.
  static void Forget(File& file) {
    if (file.state == File::Waiting) file.state = File::Dropped;
    file.in.reset();
  }

  // The folder's regular files (and those the system does not type), in the system's order.
  std::vector<std::shared_ptr<File>> List(const Folder& folder, const std::atomic<bool>& stop) {
    std::vector<std::shared_ptr<File>> files;
    auto in = std::make_shared<FolderFd>(openFolders_);
    in->fd = ::open(NativePath(folder.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (in->fd < 0) return files;
    ForEachFolderEntry(in->fd, &stop, [&](const char* name, unsigned char type) {
      if ((type != DT_REG && type != DT_UNKNOWN) || files.size() >= MostHeld) return;
      auto f = std::make_shared<File>();
      f->folder = folder.index;
      f->name = name;
      f->typed = type == DT_REG;
      f->path = folder.path + PathFromNative(f->name);
      f->in = in;
      f->wanted = wanted_;
      files.push_back(std::move(f));
    });
    return files;
  }

  // The file's checksums as ComputeFileDigests reads them; false when it is no small regular
  // file that could be opened (its row reads it itself).
  static bool Read(File& file, const std::atomic<bool>& stop) {
    // An entry of unknown type may be a device or a FIFO, whose opening alone can act: looked at
    // first.
    struct stat st {};
    if (!file.typed && (::fstatat(file.in->fd, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                        !S_ISREG(st.st_mode) || st.st_size >= MostBytes))
      return false;
    const int fd = ::openat(file.in->fd, file.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < MostBytes;
    if (read) {
      DigestAnswer& a = file.answer;
      a.ok = DigestsOfOpenFile(fd, st.st_size, file.wanted, a.out, [&stop] { return stop.load(); }, &a.error);
      a.read = IdentityOf(st);
      // A stop leaves no answer behind.
      read = !stop;
    }
    ::close(fd);
    return read;
  }

  const unsigned wanted_;
  const size_t mostFolders_;
  std::atomic<size_t> openFolders_{0};  // folders' descriptors held by files waiting or being read
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Folder> folders_;
  std::deque<std::shared_ptr<File>> todo_;
  QHash<QString, std::shared_ptr<File>> byPath_;
  size_t current_ = 0, queuedUpTo_ = 0;
  size_t held_ = 0;
  size_t used_ = 0, unused_ = 0;
  bool disabled_ = false;
};

std::unique_ptr<LookAhead> lookAhead;

struct DigestTraits {
  using Request = DigestRequest;
  using Answer = DigestAnswer;
  static constexpr const char* ThreadName = "tabulon-digests";
  // Bytes of files started and not yet taken by their rows.
  static constexpr qint64 BytesInFlight = qint64(256) << 20;
  static qint64 Cost(const DigestRequest& r) { return r.size; }
  // The next file is always allowed, however large, so a big file never stalls the pool.
  static bool MayStart(qint64 inFlight, qint64 cost) { return inFlight <= 0 || inFlight + cost <= BytesInFlight; }
  static void Compute(const DigestRequest& r, DigestAnswer& a, const std::function<bool()>& stop) {
    struct stat st {};
    a.ok = ComputeFileDigests(r.path, r.wanted, a.out, stop, &a.error, &st);
    a.read = IdentityOf(st);
  }
  static bool Spare(const std::atomic<bool>& stop) { return lookAhead && lookAhead->Spare(stop); }
};

using Pool = ReadAheadPool<DigestTraits>;
std::unique_ptr<Pool> pool;

}  // namespace

void StartDigestReadAhead(int workers) {
  StopDigestReadAhead();
  if (workers <= 0) return;
  // Every small file asks for the same checksums: those of a file of no size.
  FileEntry small;
  small.size = 0;
  lookAhead = std::make_unique<LookAhead>(DigestsWantedFor(small), RunDescriptorShares().digestFolders);
  pool = std::make_unique<Pool>(workers);
  // No worker could be started: each row computes its own.
  if (pool->Workers() == 0) StopDigestReadAhead();
}

void StopDigestReadAhead() {
  pool.reset();
  lookAhead.reset();
}

void QueueFolderDigests(size_t index, std::vector<DigestRequest>&& files, std::vector<QString>&& next) {
  if (!pool) return;
  if (lookAhead) files = lookAhead->Arrive(index, std::move(files), std::move(next));
  pool->Queue(std::move(files));
}

bool TakeFileDigests(const QString& path, unsigned wanted, QString out[5], int* readError,
                     const DigestFileIdentity& seen, const std::function<bool()>& stop) {
  if (readError) *readError = 0;
  // An answer of the workers, when it is one for the file the row saw.
  auto usable = [&seen](const DigestAnswer& a) { return SameFile(a.read, seen) && !DescriptorsShort(a.error); };
  auto give = [&](DigestAnswer& a) {
    for (int i = 0; i < 5; ++i) out[i] = std::move(a.out[i]);
    if (readError) *readError = a.error;
    return a.ok;
  };
  if (lookAhead)
    if (const std::shared_ptr<DigestAnswer> ahead = lookAhead->Take(path, wanted); ahead && usable(*ahead))
      return give(*ahead);
  Pool::Taken taken;
  if (pool)
    taken = pool->Take(
        path, [wanted](const DigestRequest& r) { return r.wanted == wanted; }, Pool::IfPending::ComputeHere, stop);
  if (taken.job && usable(taken.job->answer)) return give(taken.job->answer);
  // Stopped meanwhile: nothing.
  if (taken.queued && !taken.job) return false;
  return ComputeFileDigests(path, wanted, out, stop, readError);
}

size_t DigestAnswersHeldAhead() { return lookAhead ? lookAhead->Held() : 0; }
