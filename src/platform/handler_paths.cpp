/*
 * Holds up to Places paths, each tagged with a use, in fixed atomic places: writers under the
 * caller's lock fill or free places through Write, which keeps the generation odd during each
 * change, and Read copies a place without a lock, retrying until the generation is even and
 * unchanged around its copy.
 */
#include "platform/handler_paths.h"

#include <time.h>

bool HandlerPaths::Holds(int i, const std::string& path) const {
  // The end zero is compared too, so a stored "/tmp/ab" does not match "/tmp/a", because at index
  // 6 'b' differs from 0.
  if (path.size() >= PathSize) return false;  // never recorded
  for (size_t at = 0; at <= path.size(); ++at)
    if (paths_[i][at].load(std::memory_order_relaxed) != path.c_str()[at]) return false;
  return true;
}

// The generation is odd from before the first byte changes until after the last.
void HandlerPaths::Write(int i, const std::string* path, int use) {
  const unsigned generation = generation_[i].load(std::memory_order_relaxed);
  generation_[i].store(generation + 1, std::memory_order_relaxed);
  // The release fence keeps the odd generation ahead of the byte stores, so a reader that copies
  // any new byte sees a changed generation.
  std::atomic_thread_fence(std::memory_order_release);
  if (path)
    for (size_t at = 0; at <= path->size(); ++at) paths_[i][at].store(path->c_str()[at], std::memory_order_relaxed);
  use_[i].store(use, std::memory_order_relaxed);
  generation_[i].store(generation + 2, std::memory_order_release);
}

bool HandlerPaths::Add(const std::string& path, int use) {
  if (path.empty() || path.size() >= PathSize || use == Free) return false;
  int free = -1;
  for (int i = 0; i < Places; ++i) {
    const int u = use_[i].load();
    // A path that is already held counts as added, so it never takes two places.
    if (u != Free && Holds(i, path)) return true;
    if (u == Free && free < 0) free = i;
  }
  if (free < 0) return false;
  Write(free, &path, use);
  return true;
}

void HandlerPaths::Remove(const std::string& path) {
  for (int i = 0; i < Places; ++i)
    if (use_[i].load() != Free && Holds(i, path)) Write(i, nullptr, Free);
}

int HandlerPaths::Read(int i, char (&path)[PathSize]) const {
  path[0] = 0;
  if (i < 0 || i >= Places) return Free;
  // An odd generation means a write is under way, so the read pauses 100 microseconds and tries
  // again, at most 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned before = generation_[i].load(std::memory_order_acquire);
    if (before % 2 == 0) {
      const int use = use_[i].load(std::memory_order_relaxed);
      for (size_t at = 0; at < PathSize; ++at) {
        path[at] = paths_[i][at].load(std::memory_order_relaxed);
        if (path[at] == 0) break;
      }
      path[PathSize - 1] = 0;
      std::atomic_thread_fence(std::memory_order_acquire);
      if (generation_[i].load(std::memory_order_relaxed) == before) return use;
    } else {
      const timespec pause{0, 100 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
  path[0] = 0;
  return Free;
}
