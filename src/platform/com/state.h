#pragma once
// Shared state of the automation layer, defined in state.cpp.
//
// - Handles: every COMateObject and every held variant gets a number from one counter that is
//   never reused; command strings name them by it (" As COMateObject", " as variant", "byref").
//   The table maps a live number to the object's interface or to the variant; a released number
//   is gone from it, so a stale number in a command fails instead of reaching freed memory.
// - The live count: COMateObjects made and not yet released.
// - The error epoch: each thread keeps its last error with the epoch it was written in; when the
//   live count reaches 0 the epoch moves on, which clears every thread's record at once.
// - The class table: ProgID -> class identifier and factory (class_table.cpp).
// The table and the class table are guarded by mutexes; the counts are atomic.
#include <QHash>
#include <QMutex>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/com/com_types.h"

class ComDispatchObject;
struct ComVariant;

struct ComHandleEntry {
  std::shared_ptr<ComDispatchObject> object;  // for a COMateObject: its interface
  std::shared_ptr<ComVariant> variant;        // for a held variant
  bool isObject = false;
};

extern QMutex ComHandleMutex;
extern std::unordered_map<qint64, ComHandleEntry> ComHandles;
extern qint64 ComNextHandle;

extern std::atomic<int> ComLiveCount;
extern std::atomic<quint64> ComErrorEpoch;

using ComClassFactory = std::function<std::shared_ptr<ComDispatchObject>()>;
struct ComClassEntry {
  QString progId;  // as registered
  QString clsid;   // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
  ComClassFactory factory;
};
extern QMutex ComClassMutex;
extern QHash<QString, ComClassEntry> ComClasses;  // lower-case ProgID -> class
extern bool ComBuiltInClassesRegistered;

// A new handle for an object or a variant.
qint64 ComAddHandle(ComHandleEntry entry);
void ComRemoveHandle(qint64 handle);
// The entry of a live handle; false for an unknown or released one.
bool ComLookUpHandle(qint64 handle, ComHandleEntry* entry);

// Writes the calling thread's error record (a failing call: its code, the member, the
// exception's text).
void ComRecordError(HRESULT code, const QString& member, const QString& exceptionText = {});
