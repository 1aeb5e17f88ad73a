#include "common/tool_losses.h"

#include <QHash>
#include <QMutex>
#include <algorithm>
#include <utility>

namespace {

struct Count {
  ToolLoss loss;
  // The files noted, by a hash of their path (64 bits: no two files of one listing share one):
  // sorted and without repeats up to `distinct`, then in the order noted.
  std::vector<size_t> files;
  size_t distinct = 0;
  size_t last = 0;  // the file noted last
  qint64 unkeyed = 0;

  void Compact() {
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    distinct = files.size();
  }
};

QMutex mutex;
bool counting = false;
quint64 countNumber = 0, lastCountNumber = 0;
std::vector<Count> counts;
std::vector<std::pair<QString, ToolLossCause>> failed;

}  // namespace

void BeginToolLosses() {
  QMutexLocker hold(&mutex);
  counts.clear();
  failed.clear();
  counting = true;
  countNumber = ++lastCountNumber;
}

std::vector<ToolLoss> EndToolLosses() {
  QMutexLocker hold(&mutex);
  std::vector<ToolLoss> losses;
  for (Count& c : counts) {
    c.Compact();
    c.loss.files = qint64(c.distinct) + c.unkeyed;
    losses.push_back(c.loss);
  }
  counts.clear();
  failed.clear();
  counting = false;
  countNumber = 0;
  return losses;
}

void NoteToolLoss(const QString& tool, ToolLossCause cause, const QString& file, int error) {
  QMutexLocker hold(&mutex);
  if (!counting) return;
  auto c = std::find_if(counts.begin(), counts.end(), [&](const Count& k) { return k.loss.tool == tool; });
  if (c == counts.end()) {
    counts.emplace_back();
    c = counts.end() - 1;
    c->loss.tool = tool;
    c->loss.cause = cause;
  }
  // The errno kept is the first one of the cause the line names.
  if (cause > c->loss.cause) {
    c->loss.cause = cause;
    c->loss.error = 0;
  }
  if (cause == c->loss.cause && c->loss.error == 0 &&
      (cause == ToolLossCause::ShortOfResources || cause == ToolLossCause::NotStarted))
    c->loss.error = error;
  if (cause == ToolLossCause::ShortOfMemory && c->loss.file.isEmpty()) c->loss.file = file;
  if (file.isEmpty()) {
    ++c->unkeyed;
    return;
  }
  // The same file noted again right away (several columns of one row) adds nothing.
  const size_t key = qHash(file, 0);
  if (!c->files.empty() && c->last == key) return;
  c->last = key;
  c->files.push_back(key);
  if (c->files.size() >= 2 * c->distinct + 4096) c->Compact();
}

void NoteToolFailed(const QString& tool, ToolLossCause cause) {
  QMutexLocker hold(&mutex);
  if (!counting) return;
  for (auto& [name, why] : failed)
    if (name == tool) {
      why = std::max(why, cause);
      return;
    }
  failed.emplace_back(tool, cause);
}

bool ToolFailed(const QString& tool, ToolLossCause* cause) {
  QMutexLocker hold(&mutex);
  for (const auto& [name, why] : failed)
    if (name == tool) {
      if (cause) *cause = why;
      return true;
    }
  return false;
}

quint64 ToolLossCountNumber() {
  QMutexLocker hold(&mutex);
  return countNumber;
}
