#pragma once
#include <atomic>
#include <cstddef>
#include <string>

// Fixed places for paths that threads fill and free while a signal handler, which takes no lock,
// reads them: each place has a generation, odd while it is written, and the handler's read copies
// a place while its generation stayed even and the same, so it never gives half of one path and
// half of the next. Lock-free atomics only (no memory is allocated after construction).
class HandlerPaths {
 public:
  static constexpr int Places = 32;
  static constexpr size_t PathSize = 4096;  // a path with its end
  static constexpr int Free = 0;

  // Under the caller's lock (one writer at a time). Records `path` with `use` (not Free) in a
  // free place unless a place holds it already; false when it is too long or no place is free.
  bool Add(const std::string& path, int use);
  // Under the caller's lock: frees the places that hold `path`.
  void Remove(const std::string& path);
  // Safe in a handler: copies place `i` into `path` as it stood at one moment and gives its use
  // then; Free for a free place or one that stayed being written (the thread writing it may be
  // the one the handler interrupted, whose write never ends).
  int Read(int i, char (&path)[PathSize]) const;

 private:
  bool Holds(int i, const std::string& path) const;
  void Write(int i, const std::string* path, int use);

  std::atomic<char> paths_[Places][PathSize] = {};
  std::atomic<int> use_[Places] = {};
  std::atomic<unsigned> generation_[Places] = {};
  static_assert(std::atomic<int>::is_always_lock_free && std::atomic<char>::is_always_lock_free &&
                std::atomic<unsigned>::is_always_lock_free);
};
