#pragma once
// The entries of the last listing, reached again the way the listing reached them, for the file
// operations.
//
// Steps: while the entry list is filled, Keep reads from table `folders` (list_table.h) the
// record of every folder that holds a listed entry, and of the folders above it. Reach then opens
// the entry's folder from the start folder down, each level through its parent's descriptor: a
// level the listing reached through a symbolic link is followed again only when it still leads
// to the same device and inode; every other level is opened without following a link
// (O_NOFOLLOW). Each level's device and inode are compared with the listing's, and so are the
// entry's own (and whether it is a link), looked at in that folder without following it.
//
// Invariant: an operation gets a source only as a name in a descriptor of the very folder the
// listing read it from, and only while the entry of that name is the one listed. What is left
// open: whoever may write that folder can still swap the entry of that one name between the look
// and the act; the operations act on the name itself (unlink, rename) or open it without
// following a link (one listed as a link is checked after it was opened), so no other folder is
// ever reached. Descriptors are kept for the folders of the last entries (a bounded number).
#include <sys/stat.h>

#include <QString>
#include <string>
#include <unordered_map>

#include "engine/folder_handles.h"
#include "engine/list_table.h"

// A listed entry, found again.
struct ListedSource {
  FolderHandle folder;    // the folder the listing read it from
  std::string name;       // its own name there
  struct stat status {};  // the entry itself now (a link not followed); the one listed
  EntryIdentity listed;   // what the listing saw
};

class ListedTree {
 public:
  enum Outcome { Reached, Missing, Refused };

  // Keeps the records of folder `id` and of the folders above it, from the open list database
  // (ExportDatabase). False when it holds no such folder.
  bool Keep(qint64 id);
  // The entry `name` (its own bytes) of the listed folder identity.folderId: Reached, with *out
  // filled; Missing when the entry or a folder on its way is gone; Refused, with *why, when the
  // entry or a folder on its way is not the one listed, or cannot be opened. With `lookAtEntry`
  // false an entry not listed as a link is not looked at (its status stays empty): the caller
  // opens it without following a link and compares what it opened with `identity` itself.
  Outcome Reach(const EntryIdentity& identity, const std::string& name, ListedSource* out, QString* why,
                bool lookAtEntry = true);
  // Folder `id`, opened as above; null, with *missing set or *why said, when it cannot be.
  FolderHandle Open(qint64 id, bool* missing, QString* why);

 private:
  struct Folder {
    qint64 parent = -1;
    std::string name;
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool viaLink = false;
  };
  std::unordered_map<qint64, Folder> folders_;
  std::unordered_map<qint64, FolderHandle> open_;
};
