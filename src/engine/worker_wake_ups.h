#pragma once
// Worker threads that sleep until they are woken for work, each wake-up given to one of them: no
// worker is woken for nothing, and none looks for work while there is none. Wake-ups are decided
// with the lock of the work the workers share held, and sent once it is let go (Unlock), so that a
// woken worker does not wake only to wait for that lock.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

class WorkerWakeUps {
 public:
  // Sleeps until a wake-up is given to this worker, or `stop` is set; with wake-ups still to
  // send, sends them first and returns (the caller looks for work again).
  void Sleep(std::unique_lock<std::mutex>& lock, const std::atomic<bool>& stop) {
    if (unsent_ > 0) {
      Unlock(lock);
      lock.lock();
      return;
    }
    ++sleeping_;
    asleep_.wait(lock, [this, &stop] { return wakeUps_ > 0 || stop; });
    --sleeping_;
    if (wakeUps_ > 0) --wakeUps_;
  }
  // Workers asleep and not woken yet.
  size_t Idle() const { return sleeping_ - wakeUps_; }
  // Wakes `count` of them, at most Idle(), at the next Unlock.
  void Wake(size_t count) {
    wakeUps_ += count;
    unsent_ += count;
  }
  // Wake-ups decided and not sent yet.
  bool Unsent() const { return unsent_ > 0; }
  // Lets the lock go and sends the wake-ups decided.
  void Unlock(std::unique_lock<std::mutex>& lock) {
    const size_t count = std::exchange(unsent_, 0);
    lock.unlock();
    for (size_t k = 0; k < count; ++k) asleep_.notify_one();
  }
  // Wakes every one, for the stop.
  void WakeAll() { asleep_.notify_all(); }

 private:
  std::condition_variable asleep_;
  size_t sleeping_ = 0;
  size_t wakeUps_ = 0;  // given and not yet taken
  size_t unsent_ = 0;   // given and not yet sent
};
