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

#include "engine/file_digests.h"
#include "engine/folder_handles.h"
#include "engine/folder_look_ahead.h"
#include "engine/folder_read_ahead.h"
#include "engine/look_ahead.h"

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

// Files above this size are left to the pool, which reads them when their folder comes.
constexpr qint64 MostBytesAhead = qint64(1) << 20;

// Small files of the folders after the current one, read by workers that have nothing of the
// current folder to do (folder_look_ahead.h), read by the same steps as the row's own read.
struct DigestLookAheadTraits {
  using Request = DigestRequest;
  using Key = unsigned;  // DigestKind bits
  using Answer = DigestAnswer;
  // About 4,096 answers of every checksum.
  static constexpr size_t MostHeldBytes = size_t(4) << 20;
  static constexpr size_t Descriptors = 1;  // the file
  static unsigned KeyOf(const DigestRequest& r) { return r.wanted; }
  static bool Read(int fd, const struct stat& st, unsigned wanted, DigestAnswer& a, const std::atomic<bool>& stop) {
    if (st.st_size >= MostBytesAhead) return false;
    a.ok = DigestsOfOpenFile(fd, st.st_size, wanted, a.out, [&stop] { return stop.load(); }, &a.error);
    a.read = IdentityOf(st);
    return true;
  }
  static size_t Bytes(const DigestAnswer& a) {
    size_t bytes = sizeof a;
    for (const QString& text : a.out) bytes += size_t(text.size()) * 2;
    return bytes;
  }
};

using LookAhead = FolderLookAhead<DigestLookAheadTraits>;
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
  lookAhead = std::make_unique<LookAhead>();
  pool = std::make_unique<Pool>(workers);
  // No worker could be started: each row computes its own.
  if (pool->Workers() == 0) StopDigestReadAhead();
}

void StopDigestReadAhead() {
  pool.reset();
  lookAhead.reset();
}

void QueueFolderDigests(size_t index, std::vector<DigestRequest>&& files) {
  if (!pool) return;
  if (lookAhead) files = lookAhead->Arrive(index, std::move(files));
  pool->Queue(std::move(files));
}

void DigestReadAheadLater(size_t index, std::vector<DigestRequest>&& files) {
  if (!lookAhead) return;
  std::erase_if(files, [](const DigestRequest& r) { return r.size >= MostBytesAhead; });
  lookAhead->Add(index, std::move(files));
  pool->Wake();
}

size_t DigestReadAheadRoom() { return lookAhead ? lookAhead->Room() : 0; }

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
  // While the row waits for a worker, or reads the file itself, the other families go on.
  const std::function<bool()> waiting = [&stop] {
    LookAheadAttend();
    return stop && stop();
  };
  if (lookAhead)
    if (const std::shared_ptr<DigestAnswer> ahead = lookAhead->Take(path, wanted, waiting)) {
      if (usable(*ahead)) return give(*ahead);
      lookAhead->Unused();
    }
  Pool::Taken taken;
  if (pool)
    taken = pool->Take(
        path, [wanted](const DigestRequest& r) { return r.wanted == wanted; }, Pool::IfPending::ComputeHere, waiting);
  if (taken.job && usable(taken.job->answer)) return give(taken.job->answer);
  // Stopped meanwhile: nothing.
  if (taken.stopped) return false;
  return ComputeFileDigests(path, wanted, out, waiting, readError);
}

size_t DigestAnswersHeldAhead() { return lookAhead ? lookAhead->Held() : 0; }
