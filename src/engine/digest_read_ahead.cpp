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
#include "engine/folder_look_ahead.h"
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
// current folder to do (folder_look_ahead.h), read by the same steps as the row's own read.
struct DigestLookAheadTraits {
  using Request = DigestRequest;
  using Key = unsigned;  // DigestKind bits
  using Answer = DigestAnswer;
  // Files above this size are left to the pool, which reads them when their folder comes.
  static constexpr qint64 MostBytes = qint64(1) << 20;
  // About 4,096 answers of every checksum.
  static constexpr size_t MostHeldBytes = size_t(4) << 20;
  static unsigned KeyOf(const DigestRequest& r) { return r.wanted; }
  static bool Lists(const char*) { return true; }
  static bool Read(int fd, const struct stat& st, unsigned wanted, DigestAnswer& a, const std::atomic<bool>& stop) {
    if (st.st_size >= MostBytes) return false;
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
  // Every small file asks for the same checksums: those of a file of no size.
  FileEntry small;
  small.size = 0;
  lookAhead = std::make_unique<LookAhead>(DigestsWantedFor(small), RunDescriptorShares().lookAheadFolders / (DocumentDataWanted ? 2 : 1));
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
    if (const std::shared_ptr<DigestAnswer> ahead = lookAhead->Take(path, wanted, stop); ahead && usable(*ahead))
      return give(*ahead);
  Pool::Taken taken;
  if (pool)
    taken = pool->Take(
        path, [wanted](const DigestRequest& r) { return r.wanted == wanted; }, Pool::IfPending::ComputeHere, stop);
  if (taken.job && usable(taken.job->answer)) return give(taken.job->answer);
  // Stopped meanwhile: nothing.
  if (taken.stopped) return false;
  return ComputeFileDigests(path, wanted, out, stop, readError);
}

size_t DigestAnswersHeldAhead() { return lookAhead ? lookAhead->Held() : 0; }
