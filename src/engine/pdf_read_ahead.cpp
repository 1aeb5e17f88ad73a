#include "engine/pdf_read_ahead.h"

#include <pthread.h>

#include <QHash>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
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

struct Job {
  enum State { Pending, Running, Done };
  QString path;
  bool fonts = false;
  State state = Pending;
  PdfToolAnswers answers;
};

struct Pool {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Job>> jobs;  // the current folder's, in row order
  QHash<QString, size_t> byPath;
  size_t next = 0;       // the first job that may still be pending
  size_t inFlight = 0;   // jobs of the current folder started and not yet taken
  quint64 generation = 0;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
};

Pool* pool = nullptr;

void Worker() {
  pthread_setname_np(pthread_self(), "tabulon-pdf");
  Pool& p = *pool;
  std::unique_lock<std::mutex> lock(p.mutex);
  while (!p.stop) {
    while (p.next < p.jobs.size() && p.jobs[p.next]->state != Job::Pending) ++p.next;
    if (p.next >= p.jobs.size() || p.inFlight >= PdfFilesAhead) {
      p.changed.wait(lock);
      continue;
    }
    std::shared_ptr<Job> job = p.jobs[p.next++];
    const quint64 generation = p.generation;
    job->state = Job::Running;
    ++p.inFlight;
    lock.unlock();
    job->answers = RunPdfTools(job->path, job->fonts, [&p] { return p.stop.load(); });
    lock.lock();
    job->state = Job::Done;
    if (generation != p.generation) continue;  // a folder whose rows are done
    p.changed.notify_all();
  }
}

}  // namespace

int PdfReadAheadWorkers() {
  if (ListingWorkerThreads >= 0) return std::min(ListingWorkerThreads, MostPdfWorkers);
  return std::clamp(int(std::thread::hardware_concurrency()), 1, MostPdfWorkers);
}

void StartPdfReadAhead(int workers) {
  StopPdfReadAhead();
  if (workers <= 0) return;
  pool = new Pool;
  for (int i = 0; i < workers; ++i) pool->threads.emplace_back(Worker);
}

void StopPdfReadAhead() {
  if (!pool) return;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->stop = true;
  }
  pool->changed.notify_all();
  for (std::thread& t : pool->threads) t.join();
  delete pool;
  pool = nullptr;
}

void QueuePdfDocuments(std::vector<QString>&& paths, bool fonts) {
  if (!pool) return;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    ++pool->generation;
    pool->jobs.clear();
    pool->byPath.clear();
    pool->next = 0;
    pool->inFlight = 0;
    pool->jobs.reserve(paths.size());
    for (QString& path : paths) {
      auto job = std::make_shared<Job>();
      job->path = std::move(path);
      job->fonts = fonts;
      pool->byPath.insert(job->path, pool->jobs.size());
      pool->jobs.push_back(std::move(job));
    }
  }
  pool->changed.notify_all();
}

bool TakePdfAnswers(const QString& path, bool fonts, PdfToolAnswers* answers) {
  if (!pool) return false;
  Pool& p = *pool;
  std::unique_lock<std::mutex> lock(p.mutex);
  const auto found = p.byPath.constFind(path);
  if (found == p.byPath.cend()) return false;
  const std::shared_ptr<Job> job = p.jobs[*found];
  p.byPath.erase(p.byPath.find(path));
  if (job->state == Job::Pending) {
    // Nobody took it yet: the row runs the tools rather than wait for a worker.
    job->state = Job::Done;
    return false;
  }
  while (job->state != Job::Done && !p.stop) p.changed.wait(lock);
  --p.inFlight;
  p.changed.notify_all();
  if (job->state != Job::Done || job->fonts != fonts || job->answers.info.outcome == ProcessResult::Cancelled ||
      job->answers.fonts.outcome == ProcessResult::Cancelled)
    return false;
  *answers = std::move(job->answers);
  return true;
}
