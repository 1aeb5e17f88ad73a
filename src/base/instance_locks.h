#pragma once
// The named locks by which a second start of the program learns what the running one is busy
// with: both sides name them here, so the holder (a window) and the asker (the start-up) agree.
#include <QString>

// The lock's name: the program's name followed by `what` (" File operation").
QString InstanceLockName(const char* what);
// The running instance's side: while the file-operation window is open, a second start is told
// so at once (hand-overs already waiting included) instead of waiting for the window's close.
void SetFileOperationWindowOpen(bool open);
