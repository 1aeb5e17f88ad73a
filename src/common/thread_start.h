#pragma once
// Starting a helper thread where the system may have none to give. Under a low limit of address
// space (ulimit -v) or of processes a start fails ("Resource temporarily unavailable"); under a
// limit of address space every thread's stack counts against it too, though little of it is
// used, so a thread is started only while the limit leaves room for it beside the memory the run
// itself may still need. Without a thread the work goes on with those there are, down to the
// caller's own.
#include <system_error>
#include <thread>
#include <utility>

// Whether the limit of address space, if any, leaves room for one more thread.
bool RoomForAnotherThread();

// Starts `work` on `thread` (which holds none); false, and `thread` still holds none, when no
// thread could be started or there is no room for one.
template <typename Work>
bool StartThread(std::thread& thread, Work&& work) {
  if (!RoomForAnotherThread()) return false;
  try {
    thread = std::thread(std::forward<Work>(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}
