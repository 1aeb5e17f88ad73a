#pragma once
// Worker threads that sleep until they are woken for work, each wake-up given to one of them: no
// worker is woken for nothing, and none looks for work while there is none. Every call is made
// with the lock of the work the workers share held.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

class WorkerWakeUps {
 public:
  // Sleeps until a wake-up is given to this worker, or `stop` is set.
  void Sleep(std::unique_lock<std::mutex>& lock, const std::atomic<bool>& stop) {
    ++sleeping_;
    asleep_.wait(lock, [this, &stop] { return wakeUps_ > 0 || stop; });
    --sleeping_;
    if (wakeUps_ > 0) --wakeUps_;
  }
  // Workers asleep and not woken yet.
  size_t Idle() const { return sleeping_ - wakeUps_; }
  // Wakes `count` of them, at most Idle().
  void Wake(size_t count) {
    wakeUps_ += count;
    for (size_t k = 0; k < count; ++k) asleep_.notify_one();
  }
  // Wakes every one, for the stop.
  void WakeAll() { asleep_.notify_all(); }

 private:
  std::condition_variable asleep_;
  size_t sleeping_ = 0;
  size_t wakeUps_ = 0;  // given and not yet taken
};
