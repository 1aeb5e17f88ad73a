#include "output/listed_tree.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text_table.h"
#include "output/export_frame.h"

namespace {

// Descriptors kept at most: the folders of the last entries and the levels above them.
constexpr size_t MostOpen = 256;

QString Changed() { return T(Text::TXT00481); }
QString Unidentified() { return T(Text::TXT00483); }
QString ErrorText(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

bool ListedTree::Keep(qint64 id) {
  // The entries of a folder come one after another: its record is read once.
  if (folders_.count(id)) return true;
  if (!ExportDatabase) return false;
  sqlite3_stmt* query = nullptr;
  if (sqlite3_prepare_v2(ExportDatabase, "SELECT parent, name, device, inode, via_link FROM folders WHERE id = ?", -1,
                         &query, nullptr) != SQLITE_OK) {
    sqlite3_finalize(query);
    return false;
  }
  bool ok = true;
  // Up to the start folder, or to a folder kept before (whose parents are kept too).
  for (qint64 at = id; at >= 0 && !folders_.count(at);) {
    sqlite3_reset(query);
    sqlite3_bind_int64(query, 1, at);
    if (sqlite3_step(query) != SQLITE_ROW) {
      ok = false;
      break;
    }
    Folder f;
    f.parent = sqlite3_column_type(query, 0) == SQLITE_INTEGER ? sqlite3_column_int64(query, 0) : -1;
    const auto* name = static_cast<const char*>(sqlite3_column_blob(query, 1));
    if (name) f.name.assign(name, size_t(sqlite3_column_bytes(query, 1)));
    f.known = sqlite3_column_type(query, 2) == SQLITE_INTEGER && sqlite3_column_type(query, 3) == SQLITE_INTEGER;
    f.device = dev_t(quint64(sqlite3_column_int64(query, 2)));
    f.inode = ino_t(quint64(sqlite3_column_int64(query, 3)));
    f.viaLink = sqlite3_column_int(query, 4) != 0;
    // A parent numbered after its child would mean a damaged table: nothing loops.
    if (f.parent >= at) {
      ok = false;
      break;
    }
    const qint64 parent = f.parent;
    folders_.emplace(at, std::move(f));
    at = parent;
  }
  sqlite3_finalize(query);
  return ok;
}

FolderHandle ListedTree::Open(qint64 id, bool* missing, QString* why) {
  *missing = false;
  if (const auto it = open_.find(id); it != open_.end()) return it->second;
  const auto record = folders_.find(id);
  if (record == folders_.end()) {
    *why = Unidentified();
    return nullptr;
  }
  const Folder& folder = record->second;
  int fd;
  FolderHandle parent;
  if (folder.parent < 0) {
    // The start folder by its path, as the user chose it; it must still be the one listed.
    fd = ::open(folder.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = ::open(folder.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } else {
    parent = Open(folder.parent, missing, why);
    if (!parent) return nullptr;
    if (!IsPlainName(folder.name)) {
      *why = Unidentified();
      return nullptr;
    }
    // Only a link the listing followed is followed again.
    const int flags = O_DIRECTORY | O_CLOEXEC | (folder.viaLink ? 0 : O_NOFOLLOW);
    fd = ::openat(parent->fd, folder.name.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) fd = ::openat(parent->fd, folder.name.c_str(), O_PATH | flags);
  }
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) *missing = true;
    // A link, or something else than a folder, where the listing found a folder.
    else *why = e == ELOOP || e == ENOTDIR ? Changed() : ErrorText(e);
    return nullptr;
  }
  FolderHandle handle = WrapFolderDescriptor(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *why = ErrorText(errno);
    return nullptr;
  }
  if (!folder.known) {
    *why = Unidentified();
    return nullptr;
  }
  if (st.st_dev != folder.device || st.st_ino != folder.inode) {
    *why = Changed();
    return nullptr;
  }
  if (open_.size() >= MostOpen) open_.clear();
  open_.emplace(id, handle);
  return handle;
}

ListedTree::Outcome ListedTree::Reach(const EntryIdentity& identity, const std::string& name, ListedSource* out,
                                      QString* why, bool lookAtEntry) {
  *out = ListedSource();
  if (identity.folderId < 0 || !IsPlainName(name)) {
    *why = Unidentified();
    return Refused;
  }
  bool missing = false;
  out->folder = Open(identity.folderId, &missing, why);
  if (!out->folder) return missing ? Missing : Refused;
  out->name = name;
  out->listed = identity;
  if (!lookAtEntry && identity.known && !identity.link) return Reached;
  if (::fstatat(out->folder->fd, name.c_str(), &out->status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Missing;
    *why = ErrorText(errno);
    return Refused;
  }
  if (!identity.known) {
    *why = Unidentified();
    return Refused;
  }
  // Another file under the listed name (an editor that saves by rename makes one), or a link
  // where there was none: not what the user listed.
  if (out->status.st_dev != dev_t(identity.device) || out->status.st_ino != ino_t(identity.inode) ||
      S_ISLNK(out->status.st_mode) != identity.link) {
    *why = Changed();
    return Refused;
  }
  return Reached;
}
