#include "engine/look_ahead.h"

#include <algorithm>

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
