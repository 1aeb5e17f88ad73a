#pragma once
// Files of the folders after the current one, read ahead by the workers of a read-ahead pool
// (read_ahead_pool.h) that have nothing of the current folder to do, so that they never run dry
// at a folder's end, and so that a file that holds one worker long (a tool that hangs on it)
// holds no other: the rest go on past it, into the next folders too.
//
// Steps: when the rows come to a folder (Arrive), its files read ahead, or being read, are
// taken from here and the others go to the pool, in row order; the paths of the folders after
// it are noted. A worker with nothing else to do (Spare) reads one file listed here, or lists
// the next folder's files the traits choose. A row takes its file's answer (Take), waiting while
// it is being read.
//
// Bounds: the answers read and not taken by their bytes (Traits::MostHeldBytes), whatever
// their number; the files listed and waiting by MostWaiting; the folders whose descriptors the
// waiting files hold by the run's share. A worker that reads holds its own file and nothing
// else, so one that waits long on a file holds back no other. Files of folders the rows have
// passed are dropped unread, and their answers let go; reading ahead that mostly goes unused
// (filtered out, or never asked) stops for the run.
//
// Invariant: what a row shows does not depend on it: an answer is taken only for the same path
// and the same question (Traits::Key), read by the same steps as the row's own read, and the
// traits' readers tell the file they read, which the row compares with the one it saw. Files
// the folder does not type are looked at (fstatat) before they are opened: only regular files
// are, never through a link.
//
// Traits:
//   Request, Key, Answer          the pool's request (with `path`), what a row asks of a file
//                                 beside its path (compared with ==), what a read gives
//   KeyOf(const Request&) -> Key
//   Lists(const char* name) -> bool        whether a file of that name is read ahead
//   Read(int fd, const struct stat&, const Key&, Answer&, const std::atomic<bool>& stop) -> bool
//                                 reads the open regular file; false when it is none to read
//                                 ahead (its row reads it) or the read was stopped
//   Bytes(const Answer&) -> size_t         what a finished answer holds
//   MostHeldBytes                          the bound of the answers held
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/paths.h"
#include "engine/folder_read_ahead.h"

template <typename Traits>
class FolderLookAhead {
 public:
  using Request = typename Traits::Request;
  using Key = typename Traits::Key;
  using Answer = typename Traits::Answer;

  // `key`: what the rows ask of every file listed here; `mostFolders`: how many folders'
  // descriptors the files waiting or being read may hold.
  FolderLookAhead(Key key, size_t mostFolders) : key_(std::move(key)), mostFolders_(mostFolders) {}

  // The rows come to folder `index` (whose files the pool takes in row order); `next` are the
  // paths of the folders after it from `index + 1` on. Returns the files of `files` that still
  // need the pool.
  std::vector<Request> Arrive(size_t index, std::vector<Request>&& files, std::vector<QString>&& next) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (disabled_) return std::move(files);
    current_ = index;
    // The files of folders the rows have passed: those read were read for nothing (filtered, or
    // not asked); those not begun are dropped unread. One being read goes once it is done.
    for (auto it = byPath_.begin(); it != byPath_.end();) {
      File& file = *it.value();
      if (file.folder < index && file.state != File::Running) {
        if (file.state == File::Done) {
          LetGo(file);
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
    std::vector<Request> left;
    left.reserve(files.size());
    for (Request& r : files) {
      const auto found = byPath_.find(r.path);
      if (found != byPath_.end() && found.value()->key == Traits::KeyOf(r) && found.value()->state != File::Waiting)
        continue;  // read, or being read: taken from here
      // Not started yet, or read for another question: the pool reads it in row order. One being
      // read stays until the next folder (its row does not take it).
      if (found != byPath_.end() && found.value()->state != File::Running) {
        if (found.value()->state == File::Done) LetGo(*found.value());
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

  // The answer for `path` if it was read ahead for `key` (waited for while it is being read);
  // null when it was not, or when `abandon`, asked while it is waited for, gives it up (then
  // `abandoned` is set).
  std::shared_ptr<Answer> Take(const QString& path, const Key& key, const std::function<bool()>& abandon = {},
                               bool* abandoned = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = byPath_.constFind(path);
    if (found == byPath_.cend()) return nullptr;
    const std::shared_ptr<File> file = found.value();
    if (!(file->key == key) || file->state == File::Waiting) return nullptr;
    while (file->state == File::Running) {
      if (!abandon) {
        done_.wait(lock);
        continue;
      }
      done_.wait_for(lock, std::chrono::milliseconds(50));
      if (file->state != File::Running) break;
      // Asked without the lock: the question may wait for its answer while the workers go on.
      lock.unlock();
      const bool givenUp = abandon();
      lock.lock();
      if (givenUp) {
        if (abandoned) *abandoned = true;
        return nullptr;
      }
    }
    byPath_.remove(path);
    if (file->state != File::Done) return nullptr;
    ++used_;
    LetGo(*file);
    return std::shared_ptr<Answer>(file, &file->answer);
  }

  // One unit of work: one file read, or one folder's names read; false when there is none.
  bool Spare(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (disabled_ || stop) return false;
    while (!todo_.empty() && todo_.front()->state != File::Waiting) todo_.pop_front();
    if (!todo_.empty() && heldBytes_ < Traits::MostHeldBytes) {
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
      const auto found = byPath_.constFind(file->path);
      const bool listed = found != byPath_.cend() && found.value() == file;
      if (!read) {
        --held_;
        if (listed) byPath_.erase(found);
      } else if (listed) {
        file->bytes = sizeof(File) + size_t(file->path.size()) * 2 + file->name.size() + Traits::Bytes(file->answer);
        heldBytes_ += file->bytes;
      } else {
        --held_;  // its folder was passed meanwhile
      }
      done_.notify_all();
      return true;
    }
    // Each folder whose files wait holds its descriptor: at most the run's share of them.
    if (folders_.empty() || todo_.size() >= MostWaiting || heldBytes_ >= Traits::MostHeldBytes ||
        openFolders_ >= mostFolders_)
      return false;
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

  // The answers held or being read (for tests).
  size_t Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

 private:
  // Files listed and waiting to be read.
  static constexpr size_t MostWaiting = 4096;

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
    Key key{};
    State state = Waiting;
    size_t bytes = 0;  // what its answer counts while it is held
    Answer answer;
  };

  // A file the rows do not take from here (with the lock): never read if it was waiting, and
  // without its folder's descriptor.
  static void Forget(File& file) {
    if (file.state == File::Waiting) file.state = File::Dropped;
    file.in.reset();
  }
  // A finished answer that is no longer held (with the lock).
  void LetGo(File& file) {
    --held_;
    heldBytes_ -= file.bytes;
    file.bytes = 0;
  }

  // The folder's regular files (and those the system does not type) the traits choose, in the
  // system's order.
  std::vector<std::shared_ptr<File>> List(const Folder& folder, const std::atomic<bool>& stop) {
    std::vector<std::shared_ptr<File>> files;
    auto in = std::make_shared<FolderFd>(openFolders_);
    in->fd = ::open(NativePath(folder.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (in->fd < 0) return files;
    ForEachFolderEntry(in->fd, &stop, [&](const char* name, unsigned char type) {
      if ((type != DT_REG && type != DT_UNKNOWN) || files.size() >= MostWaiting || !Traits::Lists(name)) return;
      auto f = std::make_shared<File>();
      f->folder = folder.index;
      f->name = name;
      f->typed = type == DT_REG;
      f->path = folder.path + PathFromNative(f->name);
      f->in = in;
      f->key = key_;
      files.push_back(std::move(f));
    });
    return files;
  }

  // The file read by the traits; false when it is no regular file that could be opened (its row
  // reads it itself) or the read was stopped.
  static bool Read(File& file, const std::atomic<bool>& stop) {
    // An entry of unknown type may be a device or a FIFO, whose opening alone can act: looked at
    // first.
    struct stat st {};
    if (!file.typed && (::fstatat(file.in->fd, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)))
      return false;
    const int fd = ::openat(file.in->fd, file.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Traits::Read(fd, st, file.key, file.answer, stop);
    ::close(fd);
    // A stop leaves no answer behind.
    return read && !stop;
  }

  const Key key_;
  const size_t mostFolders_;
  std::atomic<size_t> openFolders_{0};  // folders' descriptors held by files waiting or being read
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Folder> folders_;
  std::deque<std::shared_ptr<File>> todo_;
  QHash<QString, std::shared_ptr<File>> byPath_;
  size_t current_ = 0, queuedUpTo_ = 0;
  size_t held_ = 0;       // answers being read or read and not taken
  size_t heldBytes_ = 0;  // what those read hold
  size_t used_ = 0, unused_ = 0;
  bool disabled_ = false;
};
