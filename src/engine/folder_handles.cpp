#include "engine/folder_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

// The run's shares of the descriptors. The cache holds the ancestors of the folders the walk is
// at and the folders around them; a way deeper than it holds is opened again from the nearest
// ancestor still here.
FolderDescriptorShares shares;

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
  if (cache.size() < std::max<size_t>(shares.cache, 1)) {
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

std::string RefusedFolderName;
std::atomic<int> RefusedFolderOpens{0};

int OpenFolderIn(int parentFd, const char* name) {
  if (!RefusedFolderName.empty() && RefusedFolderName == name) {
    int left = RefusedFolderOpens.load();
    while (left != 0 && !(left < 0 || RefusedFolderOpens.compare_exchange_weak(left, left - 1))) {
    }
    if (left != 0) {
      errno = EMFILE;
      return -1;
    }
  }
  return ::openat(parentFd, name, FolderOpenFlags);
}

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

size_t OpenDescriptorCount() {
  DIR* d = ::opendir("/proc/self/fd");
  // Without /proc: what a process usually holds before it opens anything of its own.
  if (!d) return 16;
  size_t n = 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  // The one opendir used is not held.
  return n > 0 ? n - 1 : 0;
}

FolderDescriptorShares DescriptorSharesFor(size_t limit, size_t open) {
  const size_t free = limit > open ? limit - open : 0;
  // The rows' own and the process's: checksum workers (a file each), tools' pipes, the list
  // database's files, the toolkit's threads (an event descriptor each, which a thread that finds
  // none ends the program for).
  const size_t rows = std::clamp<size_t>(free / 8, 24, 256);
  const size_t folders = free > rows ? free - rows : 0;
  // With next to nothing to share, the folders are read one by one on the listing's thread: the
  // cache keeps a folder and its parent, nothing is read ahead.
  FolderDescriptorShares s;
  s.cache = std::clamp<size_t>(folders / 4, 2, 256);
  s.walkAhead = std::min<size_t>(folders / 8, 128);
  s.loopAhead = std::clamp<size_t>(folders / 8, 1, 64);
  s.lookAhead = std::min<size_t>(folders / 16, 64);
  const size_t given = s.cache + s.walkAhead + s.loopAhead + s.lookAhead;
  s.kept = std::min<size_t>(16384, folders > given ? folders - given : 0);
  return s;
}

const FolderDescriptorShares& RunDescriptorShares() { return shares; }

size_t KeptFolderLimit() {
  if (KeptFolderDescriptors >= 0) return size_t(KeptFolderDescriptors);
  return shares.kept;
}

bool DescriptorsShort(int error) { return error == EMFILE || error == ENFILE; }

void GiveBackFolderDescriptors() {
  cache.clear();
  where.clear();
  clockHand = 0;
  for (auto& [id, names] : walkedNames) names.folder.reset();
  keptFolders = 0;
  shares.cache = std::max<size_t>(shares.cache / 2, 1);
  shares.kept /= 2;
  keptLimit /= 2;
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
  shares = DescriptorSharesFor(OpenDescriptorLimit(), OpenDescriptorCount());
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
