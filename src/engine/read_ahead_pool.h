#pragma once
// A pool of worker threads that computes the answers for a folder's files ahead of its rows.
//
// The run queues the folder's files in row order (Queue); the workers take them in that order
// and compute each one once. When a row asks (Take), a finished file's answer is handed over, a
// file being computed is waited for, and a file nobody took yet is either computed on the
// caller's thread or left to the caller, as the user of the pool chooses.
//
// Workers start a file only while what the files started or finished and not yet taken cost
// stays within a budget, so the pool never runs far ahead of the rows. A job costs what Cost
// says from its start (the checksums: the file's bytes) and, where the traits say so, what its
// answer holds once it is finished (Bytes): a budget of those alone lets the workers go on past
// a file that holds one of them for long. A new folder replaces the queue; files of the old
// one still being computed are finished and forgotten. Destroying the pool sets the stop mark,
// which the computations watch, and returns only when no worker is left. Workers the system
// cannot start are done without: the pool goes on with those it has, and with none the callers
// compute every file themselves (Workers() says how many there are).
//
// `Traits` gives what differs between users:
//   Request, Answer                      what a job is asked and what it answers; Request has `path`
//   ThreadName                           the workers' name in the process list
//   Cost(const Request&) -> qint64       what a started, untaken job counts against the budget
//   Bytes(const Answer&) -> qint64       (optional) what a finished, untaken answer counts more
//   MayStart(qint64 inFlight, qint64 cost) whether a worker may start a job of `cost` now
//   Compute(const Request&, Answer&, const std::function<bool()>& stop)   ends early when stop()
//   Spare(const std::atomic<bool>& stop) -> bool   (optional) one unit of other work for a worker
//                                        that has no job it may start; false when there is none.
//                                        New spare work is announced by a Queue or a Wake.
#include <pthread.h>

#include <QHash>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/thread_start.h"

template <typename Traits>
class ReadAheadPool {
 public:
  using Request = typename Traits::Request;
  using Answer = typename Traits::Answer;

  struct Job {
    enum State { Pending, Running, Done };
    Request request;
    State state = Pending;
    bool taken = false;  // by its row, or given up: it counts no more
    qint64 counted = 0;  // what it counts against the budget
    Answer answer;
  };

  // What Take does with a job no worker has started yet.
  enum class IfPending { ComputeHere, LeaveToCaller };

  struct Taken {
    bool queued = false;       // the file was in the queue (and is no longer)
    bool stopped = false;      // the pool's stop, or `abandon`, gave its job up while it was waited for
    std::shared_ptr<Job> job;  // its finished job; null when left to the caller or stopped
  };

  explicit ReadAheadPool(int workers) {
    threads_.reserve(size_t(std::max(workers, 0)));
    for (int i = 0; i < workers; ++i) {
      std::thread worker;
      if (!StartThread(worker, [this] { Work(); })) break;
      threads_.push_back(std::move(worker));
    }
  }

  ~ReadAheadPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  ReadAheadPool(const ReadAheadPool&) = delete;
  ReadAheadPool& operator=(const ReadAheadPool&) = delete;

  // The workers that could be started.
  int Workers() const { return int(threads_.size()); }

  // The files of the folder whose rows come next, in row order.
  void Queue(std::vector<Request>&& requests) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
      jobs_.clear();
      byPath_.clear();
      next_ = 0;
      inFlight_ = 0;
      jobs_.reserve(requests.size());
      for (Request& r : requests) {
        auto job = std::make_shared<Job>();
        job->request = std::move(r);
        byPath_.insert(job->request.path, jobs_.size());
        jobs_.push_back(std::move(job));
      }
    }
    changed_.notify_all();
  }

  // There is new spare work (Traits::Spare) for workers that have none.
  void Wake() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++spareWork_;
    }
    changed_.notify_all();
  }

  // The job queued for `path`, if `accept` takes its request; a job it refuses stays queued.
  // `abandon`, asked while a worker's job is waited for or one is computed here, gives the job
  // up when it answers true (a run stopped meanwhile: a file of many gigabytes takes minutes).
  template <typename Accept>
  Taken Take(const QString& path, Accept&& accept, IfPending ifPending, const std::function<bool()>& abandon = {}) {
    Taken taken;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found = byPath_.constFind(path);
    if (found == byPath_.cend() || !accept(jobs_[*found]->request)) return taken;
    taken.queued = true;
    const std::shared_ptr<Job> job = jobs_[*found];
    if (job->state == Job::Pending) {
      if (ifPending == IfPending::LeaveToCaller) {
        byPath_.erase(byPath_.find(path));
        job->state = Job::Done;
        return taken;
      }
      // Computing here is quicker than waiting for a worker to reach it.
      job->state = Job::Running;
      lock.unlock();
      Traits::Compute(job->request, job->answer, [&] { return stop_.load() || (abandon && abandon()); });
      lock.lock();
      job->state = Job::Done;
    } else {
      while (job->state != Job::Done && !stop_) {
        if (!abandon) {
          changed_.wait(lock);
          continue;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(50));
        if (job->state == Job::Done) break;
        // Asked without the lock: the question may wait for its answer while the workers go on.
        lock.unlock();
        const bool givenUp = abandon();
        lock.lock();
        if (givenUp) break;
      }
      inFlight_ -= job->counted;
      job->counted = 0;
    }
    job->taken = true;
    byPath_.remove(path);
    changed_.notify_all();
    if (job->state == Job::Done) taken.job = job;
    else taken.stopped = true;
    return taken;
  }

 private:
  void Work() {
    pthread_setname_np(pthread_self(), Traits::ThreadName);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      while (next_ < jobs_.size() && jobs_[next_]->state != Job::Pending) ++next_;
      if (next_ >= jobs_.size() || !Traits::MayStart(inFlight_, Traits::Cost(jobs_[next_]->request))) {
        if constexpr (requires { Traits::Spare(stop_); }) {
          const quint64 seen = generation_ + spareWork_;
          lock.unlock();
          const bool spent = Traits::Spare(stop_);
          lock.lock();
          // A Queue or a Wake meanwhile may have brought jobs or spare work, or a stop: looked at
          // first.
          if (spent || seen != generation_ + spareWork_ || stop_) continue;
        }
        changed_.wait(lock);
        continue;
      }
      std::shared_ptr<Job> job = jobs_[next_++];
      const quint64 generation = generation_;
      job->state = Job::Running;
      job->counted = Traits::Cost(job->request);
      inFlight_ += job->counted;
      lock.unlock();
      Traits::Compute(job->request, job->answer, workerStop_);
      lock.lock();
      job->state = Job::Done;
      if (generation != generation_) continue;  // a folder whose rows are done
      if constexpr (requires { Traits::Bytes(job->answer); })
        if (!job->taken) {
          job->counted += Traits::Bytes(job->answer);
          inFlight_ += Traits::Bytes(job->answer);
        }
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Job>> jobs_;  // the current folder's, in row order
  QHash<QString, size_t> byPath_;
  size_t next_ = 0;      // the first job that may still be pending
  qint64 inFlight_ = 0;  // what the current folder's started or finished, untaken jobs count
  quint64 generation_ = 0;
  quint64 spareWork_ = 0;  // counts the Wakes
  std::atomic<bool> stop_{false};
  const std::function<bool()> workerStop_ = [this] { return stop_.load(); };
  std::vector<std::thread> threads_;
};

// Starts a read-ahead for one scope of the listing run and stops it when the scope ends.
template <void (*Start)(int), void (*Stop)()>
struct ReadAheadScope {
  explicit ReadAheadScope(int workers) { Start(workers); }
  ~ReadAheadScope() { Stop(); }
  ReadAheadScope(const ReadAheadScope&) = delete;
  ReadAheadScope& operator=(const ReadAheadScope&) = delete;
};
