#include "engine/digest_read_ahead.h"

#include <pthread.h>

#include <QHash>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/file_digests.h"

namespace {

// Bytes of files started and not yet taken by their rows.
constexpr qint64 BytesInFlight = qint64(256) << 20;

struct Job {
  enum State { Pending, Running, Done };
  DigestRequest request;
  State state = Pending;
  bool ok = false;
  int error = 0;
  QString out[5];
};

struct Pool {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<Job>> jobs;  // the current folder's, in row order
  QHash<QString, size_t> byPath;
  size_t next = 0;       // the first job that may still be pending
  qint64 inFlight = 0;   // bytes of the current folder's started, untaken files
  quint64 generation = 0;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
};

Pool* pool = nullptr;

void Compute(Job& job) {
  job.ok = ComputeFileDigests(job.request.path, job.request.wanted, job.out, &pool->stop, &job.error);
}

void Worker() {
  pthread_setname_np(pthread_self(), "tabulon-digests");
  Pool& p = *pool;
  std::unique_lock<std::mutex> lock(p.mutex);
  while (!p.stop) {
    while (p.next < p.jobs.size() && p.jobs[p.next]->state != Job::Pending) ++p.next;
    if (p.next >= p.jobs.size() || (p.inFlight > 0 && p.inFlight + p.jobs[p.next]->request.size > BytesInFlight)) {
      p.changed.wait(lock);
      continue;
    }
    std::shared_ptr<Job> job = p.jobs[p.next++];
    const quint64 generation = p.generation;
    job->state = Job::Running;
    p.inFlight += job->request.size;
    lock.unlock();
    Compute(*job);
    lock.lock();
    job->state = Job::Done;
    if (generation != p.generation) continue;  // a folder whose rows are done
    p.changed.notify_all();
  }
}

}  // namespace

void StartDigestReadAhead(int workers) {
  StopDigestReadAhead();
  if (workers <= 0) return;
  pool = new Pool;
  for (int i = 0; i < workers; ++i) pool->threads.emplace_back(Worker);
}

void StopDigestReadAhead() {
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

void QueueFolderDigests(std::vector<DigestRequest>&& files) {
  if (!pool) return;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    ++pool->generation;
    pool->jobs.clear();
    pool->byPath.clear();
    pool->next = 0;
    pool->inFlight = 0;
    pool->jobs.reserve(files.size());
    for (DigestRequest& f : files) {
      auto job = std::make_shared<Job>();
      job->request = std::move(f);
      pool->byPath.insert(job->request.path, pool->jobs.size());
      pool->jobs.push_back(std::move(job));
    }
  }
  pool->changed.notify_all();
}

bool TakeFileDigests(const QString& path, unsigned wanted, QString out[5], int* readError) {
  if (readError) *readError = 0;
  if (!pool) return ComputeFileDigests(path, wanted, out, nullptr, readError);
  Pool& p = *pool;
  std::unique_lock<std::mutex> lock(p.mutex);
  const auto found = p.byPath.constFind(path);
  if (found == p.byPath.cend() || p.jobs[*found]->request.wanted != wanted) {
    lock.unlock();
    return ComputeFileDigests(path, wanted, out, nullptr, readError);
  }
  const std::shared_ptr<Job> job = p.jobs[*found];
  if (job->state == Job::Pending) {
    // Nobody took it yet: read here rather than wait for a worker.
    job->state = Job::Running;
    lock.unlock();
    Compute(*job);
    lock.lock();
    job->state = Job::Done;
  } else {
    while (job->state != Job::Done && !p.stop) p.changed.wait(lock);
    p.inFlight -= job->request.size;
  }
  p.byPath.erase(p.byPath.find(path));
  p.changed.notify_all();
  if (job->state != Job::Done) return false;
  for (int i = 0; i < 5; ++i) out[i] = std::move(job->out[i]);
  if (readError) *readError = job->error;
  return job->ok;
}
