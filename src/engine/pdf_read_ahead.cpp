#include "engine/pdf_read_ahead.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "common/file_read.h"
#include "engine/folder_look_ahead.h"
#include "engine/look_ahead.h"
#include "engine/state.h"

namespace {

// The answers finished and not yet taken by their rows: each tool's output is capped at a few
// MiB, and an answer of a real document holds a few KiB, so thousands of files may be ahead
// while one worker waits for a tool that hangs.
constexpr qint64 PdfAnswerBytesAhead = qint64(64) << 20;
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

qint64 AnswerBytes(const PdfToolAnswers& a) {
  return qint64(sizeof a) + a.info.out.size() + a.info.err.size() + a.fonts.out.size() + a.fonts.err.size();
}

// The PDF files of the next folders, run by workers with nothing of the current folder to do.
struct PdfLookAheadTraits {
  using Request = PdfRequest;
  using Key = bool;  // pdffonts too
  using Answer = PdfToolAnswers;
  static constexpr size_t MostHeldBytes = size_t(PdfAnswerBytesAhead);
  // The file, the tools' own descriptor of it and their output's two pipes.
  static constexpr size_t Descriptors = 4;
  static bool KeyOf(const PdfRequest& r) { return r.fonts; }
  static bool Read(int fd, const struct stat&, bool fonts, PdfToolAnswers& a, const std::atomic<bool>& stop) {
    const ToolInputFile input(fd);
    if (!input.Valid()) return false;
    a = RunPdfTools(input, fonts, [&stop] { return stop.load(); });
    return true;
  }
  static size_t Bytes(const PdfToolAnswers& a) { return size_t(AnswerBytes(a)); }
};

using LookAhead = FolderLookAhead<PdfLookAheadTraits>;
std::unique_ptr<LookAhead> lookAhead;

struct PdfTraits {
  using Request = PdfRequest;
  using Answer = PdfToolAnswers;
  static constexpr const char* ThreadName = "tabulon-pdf";
  static qint64 Cost(const PdfRequest&) { return 0; }
  static qint64 Bytes(const PdfToolAnswers& a) { return AnswerBytes(a); }
  static bool MayStart(qint64 inFlight, qint64) { return inFlight < PdfAnswerBytesAhead; }
  static void Compute(const PdfRequest& r, PdfToolAnswers& a, const std::function<bool()>& stop) {
    a = RunPdfTools(r.path, r.fonts, stop);
  }
  static bool Spare(const std::atomic<bool>& stop) { return lookAhead && lookAhead->Spare(stop); }
};

using Pool = ReadAheadPool<PdfTraits>;
std::unique_ptr<Pool> pool;

bool Cancelled(const PdfToolAnswers& a) {
  return a.info.outcome == ProcessResult::Cancelled || a.fonts.outcome == ProcessResult::Cancelled;
}

std::vector<PdfRequest> Requests(std::vector<QString>&& paths, bool fonts) {
  std::vector<PdfRequest> requests;
  requests.reserve(paths.size());
  for (QString& path : paths) requests.push_back({std::move(path), fonts});
  return requests;
}

}  // namespace

int PdfReadAheadWorkers() {
  if (ListingWorkerThreads >= 0) return std::min(ListingWorkerThreads, MostPdfWorkers);
  return std::clamp(int(std::thread::hardware_concurrency()), 1, MostPdfWorkers);
}

void StartPdfReadAhead(int workers) {
  StopPdfReadAhead();
  if (workers <= 0) return;
  lookAhead = std::make_unique<LookAhead>();
  pool = std::make_unique<Pool>(workers);
  // No worker could be started: each row runs its own tools.
  if (pool->Workers() == 0) StopPdfReadAhead();
}

void StopPdfReadAhead() {
  pool.reset();
  lookAhead.reset();
}

void QueuePdfDocuments(size_t index, std::vector<QString>&& paths, bool fonts) {
  if (!pool) return;
  std::vector<PdfRequest> requests = Requests(std::move(paths), fonts);
  if (lookAhead) requests = lookAhead->Arrive(index, std::move(requests));
  pool->Queue(std::move(requests));
}

void PdfReadAheadLater(size_t index, std::vector<QString>&& paths, bool fonts) {
  if (!lookAhead) return;
  lookAhead->Add(index, Requests(std::move(paths), fonts));
  pool->Wake();
}

size_t PdfReadAheadRoom() { return lookAhead ? lookAhead->Room() : 0; }

PdfTaken TakePdfAnswers(const QString& path, bool fonts, PdfToolAnswers* answers, const std::function<bool()>& stop) {
  if (!pool) return PdfTaken::NotRead;
  // While the row waits for a worker, or runs the tools itself, the other families go on.
  bool stopped = false;
  const std::function<bool()> waiting = [&] {
    LookAheadAttend();
    return stopped = stopped || (stop && stop());
  };
  if (lookAhead) {
    if (const std::shared_ptr<PdfToolAnswers> ahead = lookAhead->Take(path, fonts, waiting, &stopped)) {
      if (Cancelled(*ahead)) return PdfTaken::NotRead;
      *answers = std::move(*ahead);
      return PdfTaken::Taken;
    }
    if (stopped) return PdfTaken::Stopped;
  }
  // A file nobody took yet is read here rather than waited for: the same run the row would make.
  const Pool::Taken taken = pool->Take(
      path, [fonts](const PdfRequest& r) { return r.fonts == fonts; }, Pool::IfPending::ComputeHere, waiting);
  if (taken.stopped || stopped) return PdfTaken::Stopped;
  if (!taken.job || Cancelled(taken.job->answer)) return PdfTaken::NotRead;
  *answers = std::move(taken.job->answer);
  return PdfTaken::Taken;
}
