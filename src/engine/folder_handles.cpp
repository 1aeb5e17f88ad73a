#include "engine/folder_handles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <unordered_map>
#include <vector>

#include "common/paths.h"

namespace {

struct CachedFolder {
  int id = -1;
  FolderHandle handle;
  bool used = false;  // looked up since the clock hand last passed
};

// Enough for the ancestors of any folder of a usual tree and the folders around it; a deeper
// way is opened again from the nearest ancestor still here.
constexpr size_t CacheSize = 256;

std::vector<ListedFolderNode> nodes;
// The names the walk read, by folder id, until the folder loop takes them; `keptFolders` of them
// hold their folder's descriptor, at most `keptLimit`.
std::unordered_map<int, FolderNames> walkedNames;
size_t keptFolders = 0, keptLimit = 0;
// The cache: slots found by id through `where`; a full cache gives up the first slot the clock
// hand finds unused since it last passed (nearly the least recently used, without a scan of
// every slot for every folder).
std::vector<CachedFolder> cache;
std::unordered_map<int, size_t> where;
size_t clockHand = 0;

FolderHandle Cached(int id) {
  const auto it = where.find(id);
  if (it == where.end()) {
    // A descriptor the walk keeps for the folder loop serves as well.
    const auto walked = walkedNames.find(id);
    return walked != walkedNames.end() ? walked->second.folder : nullptr;
  }
  CachedFolder& c = cache[it->second];
  c.used = true;
  return c.handle;
}

void Keep(int id, const FolderHandle& handle) {
  size_t slot;
  if (const auto it = where.find(id); it != where.end()) {
    cache[it->second] = {id, handle, true};
    return;
  }
  if (cache.size() < CacheSize) {
    slot = cache.size();
    cache.emplace_back();
  } else {
    while (cache[clockHand].used) {
      cache[clockHand].used = false;
      clockHand = (clockHand + 1) % cache.size();
    }
    slot = clockHand;
    clockHand = (clockHand + 1) % cache.size();
    where.erase(cache[slot].id);
  }
  cache[slot] = {id, handle, true};
  where[id] = slot;
}

FolderHandle Wrap(int fd) { return WrapFolderDescriptor(fd); }

constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

int OpenFolderIn(int parentFd, const char* name) { return ::openat(parentFd, name, FolderOpenFlags); }

FolderHandle WrapFolderDescriptor(int fd) {
  return fd >= 0 ? std::make_shared<const OpenFolderDescriptor>(fd) : nullptr;
}

void KeepListedFolder(int id, const FolderHandle& handle) {
  if (!handle || id < 0 || size_t(id) >= nodes.size() || Cached(id)) return;
  Keep(id, handle);
}

OpenFolderDescriptor::~OpenFolderDescriptor() {
  if (fd >= 0) ::close(fd);
}

int KeptFolderDescriptors = -1;

size_t OpenDescriptorLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : size_t(limit.rlim_cur);
}

size_t KeptFolderLimit() {
  if (KeptFolderDescriptors >= 0) return size_t(KeptFolderDescriptors);
  const size_t open = OpenDescriptorLimit();
  return std::min<size_t>(16384, open > 768 ? open - 768 : 0);
}

void KeepFolderNames(int id, FolderNames&& names) {
  // A large folder's names are held until its rows are made: without the room their growing left.
  if (names.names.capacity() - names.names.size() > names.names.size() / 8) names.names.shrink_to_fit();
  if (names.offsets.capacity() - names.offsets.size() > names.offsets.size() / 8) names.offsets.shrink_to_fit();
  if (names.types.capacity() - names.types.size() > names.types.size() / 8) names.types.shrink_to_fit();
  FolderNames& kept = walkedNames[id];
  if (kept.folder) --keptFolders;
  if (names.folder && keptFolders >= keptLimit) names.folder.reset();
  if (names.folder) ++keptFolders;
  kept = std::move(names);
}

bool TakeFolderNames(int id, FolderNames& out) {
  out = FolderNames();
  const auto it = walkedNames.find(id);
  if (it == walkedNames.end()) return false;
  out = std::move(it->second);
  walkedNames.erase(it);
  if (out.folder) --keptFolders;
  return true;
}

void ClearListedFolders() {
  walkedNames.clear();
  keptFolders = 0;
  nodes.clear();
  nodes.shrink_to_fit();
  cache.clear();
  where.clear();
  clockHand = 0;
}

int ListedFolderRoot(const QString& path) {
  ClearListedFolders();
  keptLimit = KeptFolderLimit();
  nodes.push_back({-1, NativePath(path), false, {}});
  return 0;
}

int ListedFolderChild(int parent, std::string_view name, bool viaLink) {
  nodes.push_back({parent, std::string(name), viaLink, {}});
  return int(nodes.size()) - 1;
}

void SetListedFolderIdentity(int id, const FolderIdentity& identity) {
  if (id >= 0 && size_t(id) < nodes.size() && identity.known) nodes[size_t(id)].identity = identity;
}

const ListedFolderNode& ListedFolder(int id) { return nodes.at(size_t(id)); }

int ListedFolderCount() { return int(nodes.size()); }

const std::string& ListedFolderName(int id) { return nodes.at(size_t(id)).name; }

int ListedFolderParent(int id) { return id >= 0 && size_t(id) < nodes.size() ? nodes[size_t(id)].parent : -1; }

int OpenListedFolderForReading(int id) {
  if (id < 0 || size_t(id) >= nodes.size()) return -1;
  const ListedFolderNode& node = nodes[size_t(id)];
  if (node.parent < 0) return ::open(node.name.c_str(), FolderOpenFlags);
  const FolderHandle parent = OpenListedFolder(node.parent);
  return parent ? OpenFolderIn(parent->fd, node.name.c_str()) : -1;
}

FolderHandle OpenListedFolder(int id) {
  if (id < 0 || size_t(id) >= nodes.size()) return nullptr;
  if (FolderHandle h = Cached(id)) return h;
  // The way down from the nearest folder still open (or from the start folder).
  std::vector<int> way;
  FolderHandle base;
  for (int at = id; at >= 0 && !base; at = nodes[size_t(at)].parent) {
    way.push_back(at);
    if (nodes[size_t(at)].parent >= 0) base = Cached(nodes[size_t(at)].parent);
  }
  for (auto it = way.rbegin(); it != way.rend(); ++it) {
    const ListedFolderNode& node = nodes[size_t(*it)];
    const int fd = node.parent < 0 ? ::open(node.name.c_str(), FolderOpenFlags) : OpenFolderIn(base->fd, node.name.c_str());
    base = Wrap(fd);
    if (!base) return nullptr;
    Keep(*it, base);
  }
  return base;
}
