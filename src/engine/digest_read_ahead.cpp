#include "engine/digest_read_ahead.h"

#include <memory>

#include "engine/file_digests.h"

namespace {

struct DigestAnswer {
  bool ok = false;
  int error = 0;
  QString out[5];
};

struct DigestTraits {
  using Request = DigestRequest;
  using Answer = DigestAnswer;
  static constexpr const char* ThreadName = "tabulon-digests";
  // Bytes of files started and not yet taken by their rows.
  static constexpr qint64 BytesInFlight = qint64(256) << 20;
  static qint64 Cost(const DigestRequest& r) { return r.size; }
  // The next file is always allowed, however large, so a big file never stalls the pool.
  static bool MayStart(qint64 inFlight, qint64 cost) { return inFlight <= 0 || inFlight + cost <= BytesInFlight; }
  static void Compute(const DigestRequest& r, DigestAnswer& a, const std::atomic<bool>& stop) {
    a.ok = ComputeFileDigests(r.path, r.wanted, a.out, &stop, &a.error);
  }
};

using Pool = ReadAheadPool<DigestTraits>;
std::unique_ptr<Pool> pool;

}  // namespace

void StartDigestReadAhead(int workers) {
  StopDigestReadAhead();
  if (workers > 0) pool = std::make_unique<Pool>(workers);
}

void StopDigestReadAhead() { pool.reset(); }

void QueueFolderDigests(std::vector<DigestRequest>&& files) {
  if (pool) pool->Queue(std::move(files));
}

bool TakeFileDigests(const QString& path, unsigned wanted, QString out[5], int* readError) {
  if (readError) *readError = 0;
  Pool::Taken taken;
  if (pool)
    taken = pool->Take(
        path, [wanted](const DigestRequest& r) { return r.wanted == wanted; }, Pool::IfPending::ComputeHere);
  if (!taken.queued) return ComputeFileDigests(path, wanted, out, nullptr, readError);
  if (!taken.job) return false;
  DigestAnswer& a = taken.job->answer;
  for (int i = 0; i < 5; ++i) out[i] = std::move(a.out[i]);
  if (readError) *readError = a.error;
  return a.ok;
}
