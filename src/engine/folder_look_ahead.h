#pragma once
// Files of the folders after the current one, read ahead by the workers of a read-ahead pool
// (read_ahead_pool.h) that have nothing of the current folder to do, so that they never run dry
// at a folder's end, and so that a file that holds one worker long (a tool that hangs on it)
// holds no other: the rest go on past it, into the next folders too.
//
// Steps: the run's look-ahead (look_ahead.h) lists the files of the folders after the current
// one here as the folder read-ahead read them and the filters kept them (Add), while there is
// room (Room). A worker with nothing else to do (Spare) reads one of them. When the rows come to
// a folder (Arrive), its files read ahead, or being read, are taken from here and the others go
// to the pool, in row order. A row takes its file's answer (Take), waiting while it is being
// read.
//
// Bounds: the answers read and not taken by their bytes (Traits::MostHeldBytes), whatever their
// number, and the files listed and waiting by MostWaiting; a worker that reads holds its own file
// (and a tool's pipes: the descriptors it claims of the run's look-ahead share, without which it
// reads nothing ahead) and nothing else, so one that waits long on a file holds back no other. Files
// of folders the rows have passed are dropped unread, and their answers let go; reading ahead
// that mostly goes unused stops for the run.
//
// Invariant: what a row shows does not depend on it: an answer is taken only for the same path
// and the same question (Traits::Key), read by the same steps as the row's own read, and the
// traits' readers tell the file they read, which the row compares with the one it saw. Only
// regular files are read, never through a link at the end of the path.
//
// Traits:
//   Request, Key, Answer          the pool's request (with `path`), what a row asks of a file
//                                 beside its path (compared with ==), what a read gives
//   KeyOf(const Request&) -> Key
//   Read(int fd, const struct stat&, const Key&, Answer&, const std::atomic<bool>& stop) -> bool
//                                 reads the open regular file; false when it is none to read
//                                 ahead (its row reads it) or the read was stopped
//   Bytes(const Answer&) -> size_t         what a finished answer holds
//   MostHeldBytes                          the bound of the answers held
//   Descriptors                            what a read holds of the run's look-ahead descriptors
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
#include <vector>

#include "common/paths.h"
#include "engine/look_ahead.h"

template <typename Traits>
class FolderLookAhead {
 public:
  using Request = typename Traits::Request;
  using Key = typename Traits::Key;
  using Answer = typename Traits::Answer;

  // The rows come to folder `index` (whose files the pool takes in row order). Returns the files
  // of `files` that still need the pool.
  std::vector<Request> Arrive(size_t index, std::vector<Request>&& files) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (use_.Stopped()) return std::move(files);
    current_ = index;
    // The files of folders the rows have passed: those read were read for nothing (not asked, or
    // asked of a file that changed); those not begun are dropped unread. One being read goes once
    // it is done.
    for (auto it = byPath_.begin(); it != byPath_.end();) {
      File& file = *it.value();
      if (file.folder < index && file.state != File::Running) {
        if (file.state == File::Done) {
          LetGo(file);
          use_.Unused();
        }
        Forget(file);
        it = byPath_.erase(it);
      } else {
        ++it;
      }
    }
    if (use_.Stopped()) {
      todo_.clear();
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
    return left;
  }

  // How many more files Add would take now: none while the answers held or the files waiting are
  // at their bound, or once reading ahead stopped.
  size_t Room() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (use_.Stopped() || heldBytes_ >= Traits::MostHeldBytes || todo_.size() >= MostWaiting) return 0;
    return MostWaiting - todo_.size();
  }

  // Files of folder `index`, after the current one, for the workers to read ahead, in the
  // order given. A file listed before is not listed again.
  void Add(size_t index, std::vector<Request>&& files) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (use_.Stopped() || index <= current_) return;
    for (Request& r : files) {
      if (byPath_.contains(r.path)) continue;
      auto f = std::make_shared<File>();
      f->folder = index;
      f->path = std::move(r.path);
      f->key = Traits::KeyOf(r);
      byPath_.insert(f->path, f);
      todo_.push_back(std::move(f));
    }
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
    use_.Used();
    LetGo(*file);
    return std::shared_ptr<Answer>(file, &file->answer);
  }

  // An answer taken that did not stand for the file its row saw: read for nothing.
  void Unused() {
    std::lock_guard<std::mutex> lock(mutex_);
    use_.Unused();
  }

  // One file read; false when there is none to read now.
  bool Spare(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (use_.Stopped() || stop) return false;
    while (!todo_.empty() && todo_.front()->state != File::Waiting) todo_.pop_front();
    if (todo_.empty() || heldBytes_ >= Traits::MostHeldBytes || !ClaimLookAheadDescriptors(Traits::Descriptors))
      return false;
    const std::shared_ptr<File> file = std::move(todo_.front());
    todo_.pop_front();
    file->state = File::Running;
    ++held_;
    lock.unlock();
    const bool read = Read(*file, stop);
    ReturnLookAheadDescriptors(Traits::Descriptors);
    lock.lock();
    file->state = read ? File::Done : File::Dropped;
    const auto found = byPath_.constFind(file->path);
    const bool listed = found != byPath_.cend() && found.value() == file;
    if (!read) {
      --held_;
      if (listed) byPath_.erase(found);
    } else if (listed) {
      file->bytes = sizeof(File) + size_t(file->path.size()) * 2 + Traits::Bytes(file->answer);
      heldBytes_ += file->bytes;
    } else {
      --held_;  // its folder was passed meanwhile
    }
    done_.notify_all();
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

  struct File {
    enum State { Waiting, Running, Done, Dropped };
    size_t folder = 0;
    QString path;
    Key key{};
    State state = Waiting;
    size_t bytes = 0;  // what its answer counts while it is held
    Answer answer;
  };

  // A file the rows do not take from here (with the lock): never read if it was waiting.
  static void Forget(File& file) {
    if (file.state == File::Waiting) file.state = File::Dropped;
  }
  // A finished answer that is no longer held (with the lock).
  void LetGo(File& file) {
    --held_;
    heldBytes_ -= file.bytes;
    file.bytes = 0;
  }

  // The file read by the traits; false when it is no regular file that could be opened (its row
  // reads it itself) or the read was stopped. A FIFO or a device put in its place since the
  // folder was read is opened without waiting and not read.
  static bool Read(File& file, const std::atomic<bool>& stop) {
    const int fd = ::open(NativePath(file.path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Traits::Read(fd, st, file.key, file.answer, stop);
    ::close(fd);
    // A stop leaves no answer behind.
    return read && !stop;
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<File>> todo_;
  QHash<QString, std::shared_ptr<File>> byPath_;
  size_t current_ = 0;
  size_t held_ = 0;       // answers being read or read and not taken
  size_t heldBytes_ = 0;  // what those read hold
  LookAheadUse use_;
};
