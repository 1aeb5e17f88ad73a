#pragma once
// The folders of a listing run, opened relative to their parent's descriptor.
//
// Steps: the walk names the start folder (ListedFolderRoot) and every folder it finds by its
// parent and its own name (ListedFolderChild); whoever reads a folder asks OpenListedFolder for
// a descriptor. That is the one place that opens a listed folder: with openat on its parent's
// descriptor, never by its full path, so a tree deeper than the system's path limit (4,096
// bytes) is listed to its last level, as the status calls of its entries are made relative to
// the folder's descriptor too.
//
// Ownership and invariants: descriptors live in a cache of recently used folders, as large as
// the run's share of the descriptors (RunDescriptorShares); a FolderHandle shares ownership, so
// a descriptor stays open while a caller holds its handle even when the cache lets it go. A folder whose descriptor left the cache is opened again from its
// nearest cached ancestor (or the start folder), and the folders on that way are cached again.
// Folder ids are handed out in the order the folders were named and stay valid until
// ClearListedFolders; nothing here depends on the order in which folders are opened.
//
// Threads: the walk and the folder loop call these on the listing's thread; workers are handed
// descriptors (a parent's, with a name) and never look a folder up here. A reader on any thread
// reaches an entry whose path is too long to open by name through the descriptor of its folder
// that the folder loop takes from here and lends while it makes that folder's rows (LentFolder,
// common/file_read.h, which has a lock of its own); so this cache needs none.
#include <sys/types.h>

#include <QString>
#include <atomic>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct OpenFolderDescriptor {
  int fd = -1;
  explicit OpenFolderDescriptor(int descriptor) : fd(descriptor) {}
  ~OpenFolderDescriptor();
  OpenFolderDescriptor(const OpenFolderDescriptor&) = delete;
  OpenFolderDescriptor& operator=(const OpenFolderDescriptor&) = delete;
};
// Null when the folder cannot be opened (gone, no permission, not a folder any more).
using FolderHandle = std::shared_ptr<const OpenFolderDescriptor>;

// Which folder was opened: its device and inode (a link's target where it was reached through
// one); `known` false when it could not be opened.
struct FolderIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// What the run keeps of a folder it named (for the list table's record of the run's folders).
struct ListedFolderNode {
  int parent = -1;          // -1 for the start folder
  std::string name;         // the start folder's full path, else the entry name
  bool viaLink = false;     // reached through a symbolic link to a folder
  FolderIdentity identity;  // as the run opened it, once it did
};

// Every entry name of a folder as the walk read it, in the order the system gave them, each with
// the entry type the system gave: the folder loop reads each folder's names once.
struct FolderNames {
  std::string names;               // each ended by NUL
  std::vector<uint32_t> offsets;   // where each name begins in `names`
  std::vector<unsigned char> types;
  FolderIdentity identity;         // the folder they were read from
  // The descriptor they were read from, kept for the folder loop so that it opens the folder no
  // second time; null when the run keeps as many as it may (KeptFolderLimit).
  FolderHandle folder;
};
// Keeps the names the walk read of folder `id` (read to their end), until the folder loop takes
// them; the last call wins. Their descriptor is let go when the run keeps as many as it may.
void KeepFolderNames(int id, FolderNames&& names);
// Takes the names kept for folder `id`, with their descriptor where it was kept; false (and `out`
// empty) when none were kept.
bool TakeFolderNames(int id, FolderNames& out);
// How many descriptors the process may have open (its soft limit).
size_t OpenDescriptorLimit();
// How many descriptors the process has open now.
size_t OpenDescriptorCount();
// What the run's folders may hold of the descriptors, so that a low limit (`ulimit -n 64`) lists
// the whole tree: of those the process may still open when the run starts, an eighth (at least
// 24) is left to what the rows open (files, checksum workers, tools, the list database) and to
// the toolkit's threads, and the rest shared out. Set at every run's start (ListedFolderRoot).
struct FolderDescriptorShares {
  size_t cache = 0;          // the folder cache
  size_t walkAhead = 0;      // folders the walk's workers hold (queued or read and not taken)
  size_t loopAhead = 0;      // folders the folder loop's workers hold (not read yet)
  size_t lookAhead = 0;      // what the readers hold for the next folders' files (look_ahead.h)
  size_t kept = 0;           // descriptors the walk keeps for the folder loop (at most 16,384)
};
// The shares for a process that may open `limit` descriptors and has `open` open.
FolderDescriptorShares DescriptorSharesFor(size_t limit, size_t open);
// The shares of the run going on.
const FolderDescriptorShares& RunDescriptorShares();
// How many descriptors the walk keeps open for the folder loop at most: the run's share (each
// pins its folder in the system's caches). `KeptFolderDescriptors` overrides it when 0 or more
// (for tests).
size_t KeptFolderLimit();
extern int KeptFolderDescriptors;
// Whether an open failed for want of a descriptor (EMFILE: the process's limit; ENFILE: the
// system's).
bool DescriptorsShort(int error);
// Gives back what the run's folders hold on the listing's thread (the folder cache, the
// descriptors kept for the folder loop; their names stay) and halves those shares for the rest of
// the run, so that an open that found no descriptor can be tried once more. A handle someone
// holds stays open with them.
void GiveBackFolderDescriptors();

// Forgets every folder and closes every descriptor the cache holds.
void ClearListedFolders();
// The start folder of the run, by its full path; its id (always 0 after a clear).
int ListedFolderRoot(const QString& path);
// A folder found in folder `parent` under `name` (the entry's own bytes), `viaLink` when that
// entry is a link to a folder; its id.
int ListedFolderChild(int parent, std::string_view name, bool viaLink = false);
// Records which folder the run found under id `id` when it opened it (the last call wins).
void SetListedFolderIdentity(int id, const FolderIdentity& identity);
// Everything kept of folder `id`; valid until the next folder is named.
const ListedFolderNode& ListedFolder(int id);
// A descriptor of folder `id` (following a link where the folder was reached through one).
FolderHandle OpenListedFolder(int id);
// A descriptor of its own of folder `id` for reading its entries, which the caller closes (a
// shared one would share its reading position); -1 when it cannot be opened.
int OpenListedFolderForReading(int id);
// Opens the folder `name` of the open folder `parentFd` the way every listed folder is opened
// (a link to a folder is followed); -1 when it cannot be. Safe on any thread.
int OpenFolderIn(int parentFd, const char* name);
// For tests: opens of a folder named `RefusedFolderName` fail with EMFILE as where no descriptor
// is free, the first `RefusedFolderOpens` times (less than 0: every time). A process short of
// descriptors cannot be tested so: the sanitizers' own checks need descriptors.
extern std::string RefusedFolderName;
extern std::atomic<int> RefusedFolderOpens;
// Wraps a descriptor (null for -1); the handle closes it.
FolderHandle WrapFolderDescriptor(int fd);
// Keeps a descriptor of folder `id` someone else opened, so that its subfolders and itself are not
// opened again while it is among the recently used.
void KeepListedFolder(int id, const FolderHandle& handle);
// The name folder `id` was found under (the start folder's: its full path); valid until the next
// folder is named.
const std::string& ListedFolderName(int id);
// The folder folder `id` was found in; -1 for the start folder.
int ListedFolderParent(int id);
// How many folders were named since the last clear; for tests.
int ListedFolderCount();
