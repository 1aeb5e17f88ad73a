#include "common/step_mark.h"

#include <atomic>

namespace {
struct Step {
  const char* file = nullptr;
  unsigned line = 0;
};
thread_local Step threadStep;
// The step of the thread that last recorded one; for an error in a thread that recorded none.
std::atomic<const char*> lastFile{nullptr};
std::atomic<unsigned> lastLine{0};
}  // namespace

void MarkStep(std::source_location where) {
  threadStep.file = where.file_name();
  threadStep.line = unsigned(where.line());
  lastFile.store(threadStep.file, std::memory_order_relaxed);
  lastLine.store(threadStep.line, std::memory_order_relaxed);
}

void CurrentStep(const char** file, unsigned* line) {
  *file = threadStep.file;
  *line = threadStep.line;
  if (!*file) {
    *file = lastFile.load(std::memory_order_relaxed);
    *line = lastLine.load(std::memory_order_relaxed);
  }
}
