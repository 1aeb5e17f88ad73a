/*
 * Holds the automation layer's shared handle table, class table and counters, and the small
 * operations on them. Handles come from ComNextHandle under ComHandleMutex, starting at 1, and are
 * looked up and removed under the same lock. A lookup hands back a copy of the entry, so the
 * caller keeps its references after the lock is released.
 */
#include "platform/com/state.h"

#include "platform/com/comate.h"

QMutex ComHandleMutex;
std::unordered_map<qint64, ComHandleEntry> ComHandles;
qint64 ComNextHandle = 1;

std::atomic<int> ComLiveCount{0};
std::atomic<quint64> ComErrorEpoch{0};

QMutex ComClassMutex;
QHash<QString, ComClassEntry> ComClasses;
bool ComBuiltInClassesRegistered = false;

namespace {
struct ThreadErrorRecord {
  ComErrorRecord record;
  quint64 epoch = 0;
};
thread_local ThreadErrorRecord threadError;
}  // namespace

qint64 ComAddHandle(ComHandleEntry entry) {
  QMutexLocker lock(&ComHandleMutex);
  const qint64 handle = ComNextHandle++;
  ComHandles.emplace(handle, std::move(entry));
  return handle;
}

void ComRemoveHandle(qint64 handle) {
  ComHandleEntry gone;  // dropped after the lock: a variant may hold the last reference to a server
  {
    QMutexLocker lock(&ComHandleMutex);
    const auto it = ComHandles.find(handle);
    if (it == ComHandles.end()) return;
    gone = std::move(it->second);
    ComHandles.erase(it);
  }
}

bool ComLookUpHandle(qint64 handle, ComHandleEntry* entry) {
  QMutexLocker lock(&ComHandleMutex);
  const auto it = ComHandles.find(handle);
  if (it == ComHandles.end()) return false;
  *entry = it->second;
  return true;
}

void ComRecordError(HRESULT code, const QString& member, const QString& exceptionText) {
  threadError.record = {code, member, exceptionText};
  threadError.epoch = ComErrorEpoch.load();
}

ComErrorRecord ComLastError() {
  // A record written in an older epoch reads as no error, without touching any other thread's
  // record.
  if (threadError.epoch != ComErrorEpoch.load()) return {};
  return threadError.record;
}

int ComLiveObjects() { return ComLiveCount.load(); }
