#pragma once
#include <QString>

// Named mutexes between instances: lock files in WorkDir held with flock, so the kernel
// releases them when a process dies. A mutex "exists" while some process holds its lock.

// Opens the mutex `name`; `existed` tells whether another process already held it. With
// initialOwner the caller owns it (exclusive) when it did not exist; otherwise it only keeps it
// in existence. Returns a handle, or -1 when the lock file cannot be opened.
int CreateNamedMutex(const QString& name, bool initialOwner, bool* existed);
// Gives up ownership but keeps the mutex in existence while the handle stays open.
void ReleaseNamedMutex(int handle);
// The process that owns the mutex of `handle` (its owner writes its id into the lock file when
// it takes it); 0 when that is not known.
long NamedMutexOwner(int handle);
void CloseNamedMutex(int handle);
