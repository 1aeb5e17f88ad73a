#include "engine/pdf_read_ahead.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "engine/state.h"

namespace {

// Files started and not yet taken by their rows: enough to keep every worker busy while the
// rows catch up, few enough that the answers held stay small.
constexpr size_t PdfFilesAhead = 16;
// Children side by side: one for each processor, at most eight. Each worker spends its time
// waiting for a short-lived child (its start, its read of the file), and the listing's own
// thread mostly waits for the answers in row order, so the processors are shared by the
// children; each child stays under the reader's address-space limit (DocumentToolAddressSpace),
// so eight of them can never claim more than eight times that.
constexpr int MostPdfWorkers = 8;

struct PdfRequest {
  QString path;
  bool fonts = false;
};

struct PdfTraits {
  using Request = PdfRequest;
  using Answer = PdfToolAnswers;
  static constexpr const char* ThreadName = "tabulon-pdf";
  static qint64 Cost(const PdfRequest&) { return 1; }
  static bool MayStart(qint64 inFlight, qint64) { return inFlight < qint64(PdfFilesAhead); }
  static void Compute(const PdfRequest& r, PdfToolAnswers& a, const std::function<bool()>& stop) {
    a = RunPdfTools(r.path, r.fonts, stop);
  }
};

using Pool = ReadAheadPool<PdfTraits>;
std::unique_ptr<Pool> pool;

}  // namespace

int PdfReadAheadWorkers() {
  if (ListingWorkerThreads >= 0) return std::min(ListingWorkerThreads, MostPdfWorkers);
  return std::clamp(int(std::thread::hardware_concurrency()), 1, MostPdfWorkers);
}

void StartPdfReadAhead(int workers) {
  StopPdfReadAhead();
  if (workers > 0) pool = std::make_unique<Pool>(workers);
  // No worker could be started: each row runs its own tools.
  if (pool && pool->Workers() == 0) pool.reset();
}

void StopPdfReadAhead() { pool.reset(); }

void QueuePdfDocuments(std::vector<QString>&& paths, bool fonts) {
  if (!pool) return;
  std::vector<PdfRequest> requests;
  requests.reserve(paths.size());
  for (QString& path : paths) requests.push_back({std::move(path), fonts});
  pool->Queue(std::move(requests));
}

bool TakePdfAnswers(const QString& path, bool fonts, PdfToolAnswers* answers) {
  if (!pool) return false;
  // A file nobody took yet is left to the row, which runs the tools rather than wait for a worker.
  const Pool::Taken taken = pool->Take(path, [](const PdfRequest&) { return true; }, Pool::IfPending::LeaveToCaller);
  if (!taken.job) return false;
  const Pool::Job& job = *taken.job;
  if (job.request.fonts != fonts || job.answer.info.outcome == ProcessResult::Cancelled ||
      job.answer.fonts.outcome == ProcessResult::Cancelled)
    return false;
  *answers = std::move(taken.job->answer);
  return true;
}
