/*
 * Holds a named file-operation lock while that window is open, so a second start can see it, and
 * refuses hand-overs meanwhile. Each open makes at most one lock, and a close releases it.
 */
#include "base/instance_locks.h"

#include "base/state.h"
#include "base/text_table.h"
#include "platform/hand_over.h"
#include "platform/instance.h"

namespace {
// -1 while no lock is held; otherwise the handle CreateNamedMutex returned.
int fileOperationLock = -1;
}  // namespace

QString InstanceLockName(const char* what) { return T(Text::Program_Name) + QLatin1String(what); }

void SetFileOperationWindowOpen(bool open) {
  RefuseHandOvers(open);
  // No lock is made without a work directory, and a repeated open keeps the lock already held.
  if (open && fileOperationLock < 0 && !WorkDir.isEmpty()) {
    bool held = false;
    fileOperationLock = CreateNamedMutex(InstanceLockName(" File operation"), true, &held);
  } else if (!open && fileOperationLock >= 0) {
    CloseNamedMutex(fileOperationLock);
    fileOperationLock = -1;
  }
}
