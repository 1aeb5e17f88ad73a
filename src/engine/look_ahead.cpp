#include "engine/look_ahead.h"

#include <algorithm>
#include <atomic>

namespace {

std::vector<const LookAheadFamily*> families;
// Set while the families are looked after: a wait of one of them meanwhile (a child started
// while another family waits) looks after nobody again.
bool attending = false;

void AttendAll(const LookAheadFamily* own) {
  if (attending) return;
  attending = true;
  // A family may leave while another is looked after (its run ended): the list is copied.
  const std::vector<const LookAheadFamily*> now = families;
  for (const LookAheadFamily* f : now)
    if (f != own && f->attend && std::find(families.begin(), families.end(), f) != families.end()) f->attend();
  attending = false;
}

}  // namespace

void JoinLookAhead(const LookAheadFamily* family) {
  if (std::find(families.begin(), families.end(), family) == families.end()) families.push_back(family);
}

void LeaveLookAhead(const LookAheadFamily* family) { std::erase(families, family); }

void LookAheadWait(const LookAheadFamily* own, int mostMs) {
  std::vector<pollfd> fds;
  int wait = std::max(mostMs, 0);
  for (const LookAheadFamily* f : families)
    if (f->watch) f->watch(fds, wait);
  if (wait > 0) ::poll(fds.data(), nfds_t(fds.size()), wait);
  AttendAll(own);
}

void LookAheadAttend(const LookAheadFamily* own) { AttendAll(own); }

namespace {
// Outside a run nothing reads ahead of rows, and the describers are bounded by their own limit.
constexpr size_t NoRunShare = size_t(1) << 30;
std::atomic<size_t> descriptorShare{NoRunShare}, descriptorsClaimed{0};
}  // namespace

void SetLookAheadDescriptors(size_t share) { descriptorShare = share; }

void EndLookAheadDescriptors() { descriptorShare = NoRunShare; }

size_t LookAheadDescriptors() { return descriptorShare; }

bool ClaimLookAheadDescriptors(size_t count) {
  size_t claimed = descriptorsClaimed.load();
  do {
    if (claimed + count > descriptorShare.load()) return false;
  } while (!descriptorsClaimed.compare_exchange_weak(claimed, claimed + count));
  return true;
}

void ReturnLookAheadDescriptors(size_t count) { descriptorsClaimed -= count; }
