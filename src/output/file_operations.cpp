// File operations on the files of the last listing, without a window.
//
// Steps of a run: Prepare takes the entries from table `liste` (only rows below the source
// folder), each with what identifies it and the records of its folders (ListedTree); Run works
// through them one by one, asking the reporter before each whether to stop and whether the entry
// is chosen, and tells it each entry's status. A stop leaves the entry in turn untouched.
//
// The invariants of every operation:
// - It acts only on what was listed. A source is reached again from the listed folder through
//   descriptors, following no link that the listing did not follow (and those only to where
//   they led then), and it must still be the entry the listing saw (device, inode, link or not);
//   one replaced since, or reached another way, fails with "changed since the listing"
//   (ListedTree). Replicate takes only the listed names.
// - Targets below the chosen target folder are reached level by level through descriptors; a
//   link another user planted in that tree, on the way or at a target's name, is refused before
//   anything is written or changed, and no target's mode is changed on the way: a copy replaces
//   a write-protected file of the user's own by renaming over it. A move, which renames over the
//   name, refuses there what a copy refuses for another user's sake (SaveFolder::MayRenameOver).
// - No source is removed before its complete copy is in place.
// - Copy writes into a temporary file in the target's folder (SavedFile), flushes it to the disk
//   and only then renames it to the target's name: a cancelled or failed copy (a full disk, a
//   read error, a stop) leaves no partial file and the old target untouched.
// - The target folder is made, resolved and checked once for the files that go into it in a row
//   (TargetFolders over SaveFolder); each file's own name is still checked. Durability: a file's
//   data is on the disk before its name appears. Copies are committed in batches (SaveBatch):
//   the data of up to 4,096 files (or a second's worth) synced, then named, then their
//   folders synced, and only then are those entries reported, done or failed (between the
//   chunks of a large file too, which does not hold back the copies before it). A move across
//   file systems syncs the folder before it removes the source, so a crash never loses both.
// - A target that is the source itself (the same device and inode) is refused before anything
//   is written; with the rule "keep existing files" the final rename never replaces a target,
//   even one that appeared during the copy.
// - Move renames within one file system; across file systems it copies as above and removes the
//   source only after the copy's rename succeeded, and only while it is still the entry listed. A
//   source that cannot be removed then is reported (the copy stays), never shown as moved.
// - A move never changes the kind or the owner of what it moves: a symbolic link is renamed on
//   one file system and made anew with the same target text across file systems
//   (CopyListedLink), before the source link goes; across file systems a file or link gets the
//   source's owner and group where the user may give them (root always), as mv does. A copy of
//   a listed link is a copy of the file it led to when it was listed, as the platform's copy
//   makes it; a link that led nowhere is not copied.
// - A copy keeps the holes of a sparse file (SavedFile::WriteFromFile).
// - Recycle renames into the desktop's trash after writing its description; where no trash can
//   be used the entry fails and the file stays: it is never deleted instead.
// - Times (keepDates, modifiedFromCreated) are read from the source's descriptor and set on the
//   copy before it takes its name, and on a folder pair through their descriptors.
//
// Ownership: a FileOperation owns its ListedTree; Run owns its TargetFolders (settled before it
// returns). The reported statuses are the only record of a run; nothing is logged.
#include "output/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/text_table.h"
#include "common/file_save.h"
#include "common/file_utils.h"
#include "common/paths.h"
#include "engine/listing.h"
#include "output/export_frame.h"
#include "platform/trash.h"

namespace {

// Bytes copied between two calls of the progress routine: the bar of a large file moves and
// Escape answers within a fraction of a second.
constexpr qint64 CopyChunk = qint64(8) << 20;
// Longest time copies wait for their commit to start, also while a large file is copied.
constexpr qint64 HandOverMs = 1000;
// How often the reporter hears from a run that waits for a commit to end.
constexpr int WaitingPollMs = 10;


QString ErrorText(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

EntryResult Done() { return {EntryOutcome::Done, {}}; }
EntryResult Failed(const QString& why) { return {EntryOutcome::Failed, why}; }

// The status texts of a mode.
struct StatusTexts {
  QString pending, done, failed;
};

StatusTexts TextsOf(FileOperationMode mode) {
  switch (mode) {
    case FileOperationMode::Recycle: return {T(Text::GAD00257), T(Text::GAD00258), T(Text::GAD00269)};
    case FileOperationMode::Delete: return {T(Text::GAD00254), T(Text::GAD00258), T(Text::GAD00269)};
    case FileOperationMode::Copy: return {T(Text::GAD00255), T(Text::GAD00259), T(Text::GAD00267)};
    case FileOperationMode::Move: return {T(Text::GAD00256), T(Text::GAD00260), T(Text::GAD00268)};
    case FileOperationMode::Replicate: return {T(Text::GAD00255), T(Text::GAD00259), T(Text::GAD00267)};
  }
  return {};
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Times of the folder pair left behind, once all its files are written; the pair is kept as
// descriptors, so the times go to the folders the files went to.
struct FolderTimes {
  bool keepDates = false, modifiedFromCreated = false;
  QString lastSource;
  FolderHandle source, target;
  void After(const QString& sourcePath, const FolderHandle& sourceFolder, const SaveFolder* targetFolder) {
    if (!keepDates && !modifiedFromCreated) return;
    const QString folder = ParentFolder(sourcePath);
    if (folder == lastSource) return;
    Flush();
    lastSource = folder;
    source = sourceFolder;
    target = targetFolder && targetFolder->Descriptor() >= 0
                 ? WrapFolderDescriptor(::fcntl(targetFolder->Descriptor(), F_DUPFD_CLOEXEC, 0))
                 : nullptr;
  }
  void Flush() {
    if (source && target) CopyFileTimesAt(source->fd, target->fd, keepDates, modifiedFromCreated);
    source.reset();
    target.reset();
  }
};

EntryResult DeleteListedFile(const ListedSource& source) {
  if (::unlinkat(source.folder->fd, source.name.c_str(), 0) != 0)
    return errno == ENOENT ? EntryResult{EntryOutcome::SourceMissing, {}} : Failed(ErrorText(errno));
  return Done();
}

EntryResult RecycleListedFile(const ListedSource& source) {
  QString why;
  return MoveToTrashAt(source.folder->fd, source.name, &why) ? Done() : Failed(why);
}

// Whether a listed folder's name is still there (Replicate takes nothing else from it).
EntryResult NameExists(const QString& path) {
  struct stat st {};
  return ::lstat(NativePath(path).c_str(), &st) == 0 ? Done() : EntryResult{EntryOutcome::SourceMissing, {}};
}

// Done when the entry is still the one the listing saw (`source` then reaches it), else why not.
EntryResult ReachSource(ListedTree& tree, const EntryIdentity& identity, const std::string& name,
                        ListedSource* source, bool lookAtEntry) {
  QString why;
  switch (tree.Reach(identity, name, source, &why, lookAtEntry)) {
    case ListedTree::Reached: return Done();
    case ListedTree::Missing: return {EntryOutcome::SourceMissing, {}};
    case ListedTree::Refused: break;
  }
  return Failed(why);
}

QString NameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

}  // namespace

TargetFolders::TargetFolders(const QString& root, bool batchSyncs) : root_(WithSlash(root)), batchSyncs_(batchSyncs) {}

TargetFolders::~TargetFolders() { Settle(nullptr); }

SaveFolder* TargetFolders::Root(QString* why) {
  // Removed since it was opened: opened anew (and refused when it cannot be).
  if (base_ && !base_->Gone()) return base_.get();
  base_ = std::make_unique<SaveFolder>(root_);
  if (!base_->Open(false)) {
    if (why) *why = base_->Error();
    base_.reset();
    return nullptr;
  }
  return base_.get();
}

SaveFolder* TargetFolders::For(const QString& target, QString* why, bool lookIfGone) {
  const QString folder = ParentFolder(target);
  if (open_ && open_->Path() == folder) {
    // Removed since its last file went there: made anew.
    if (!lookIfGone || !open_->Gone()) return open_.get();
    open_.reset();
  }
  // A batch that holds files in the folder left syncs it when it commits.
  if (batchSyncs_) open_.reset();
  else Settle(nullptr);
  if (root_.isEmpty() || !folder.startsWith(root_)) {
    if (why) *why = QStringLiteral("not below the target folder");
    return nullptr;
  }
  SaveFolder* base = Root(why);
  if (!base) return nullptr;
  auto next = std::make_unique<SaveFolder>(folder);
  if (!next->OpenBelow(*base, folder.mid(root_.size()), true)) {
    if (why) *why = next->Error();
    return nullptr;
  }
  open_ = std::move(next);
  return open_.get();
}

bool TargetFolders::Leaves(const QString& target) const { return open_ && open_->Path() != ParentFolder(target); }

bool TargetFolders::Sync(QString* why) {
  if (!open_ || open_->Sync()) return true;
  if (why) *why = open_->Error();
  return false;
}

bool TargetFolders::Settle(QString* why) {
  const bool ok = Sync(why);
  open_.reset();
  return ok;
}

EntryResult TargetFolders::MakeFolder(const QString& folder) {
  const QString path = NoSlash(folder);
  QString why;
  // The folder above it, reached (and made) by the rule of the tree; the folder itself new.
  SaveFolder* parent = For(path, &why);
  if (!parent) return Failed(why);
  if (::mkdirat(parent->Descriptor(), NativePath(NameOf(path)).c_str(), 0777) != 0) return Failed(ErrorText(errno));
  return Done();
}

EntryResult CopyListedFile(const ListedSource& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated, TargetFolders& folders, const CopyProgress& progress,
                           SaveBatch* batch, bool keepOwner) {
  // The listed file itself: a link that the listing saw is followed to what it led to then, any
  // other entry is opened without following one. A FIFO or device would block or never end:
  // only regular files are copied (O_NONBLOCK has no effect on those).
  const bool link = source.listed.link;
  if (link && !source.listed.linkLed) return Failed(QStringLiteral("the link led nowhere when it was listed"));
  const int in = ::openat(source.folder->fd, source.name.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (link ? 0 : O_NOFOLLOW));
  if (in < 0) {
    if (errno == ENOENT) return {EntryOutcome::SourceMissing, {}};
    return Failed(errno == ELOOP ? T(Text::TXT00481) : ErrorText(errno));
  }
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int e = errno;
    ::close(in);
    return Failed(ErrorText(e));
  }
  // What was opened must be what the listing saw (the name was not looked at before a copy:
  // opening it without following a link and comparing here is the same check).
  const bool listed = link ? source.listed.linkLed && st.st_dev == dev_t(source.listed.linkDevice) &&
                                 st.st_ino == ino_t(source.listed.linkInode)
                           : source.listed.known && st.st_dev == dev_t(source.listed.device) &&
                                 st.st_ino == ino_t(source.listed.inode);
  if (!listed) {
    ::close(in);
    return Failed(T(Text::TXT00481));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return Failed(QStringLiteral("not a regular file"));
  }
  QString why;
  // A folder removed since its last file went there shows when the file cannot be made in it.
  SaveFolder* folder = folders.For(target, &why, false);
  if (!folder) {
    ::close(in);
    return Failed(why);
  }
  auto savedIn = [&](SaveFolder& where) {
    auto file = std::make_unique<SavedFile>(where, NameOf(target));
    // The rule "replace" replaces a write-protected target of the user's own too, as the
    // platform's copy does after clearing its read-only attribute: by renaming over it, so its
    // mode is never changed on the way.
    file->SetReplaceWriteProtected(replace);
    return file;
  };
  std::unique_ptr<SavedFile> out = savedIn(*folder);
  bool opened = out->Open();
  if (!opened && folder->Gone()) {
    // The folder went away since the last file went there: made anew.
    out.reset();
    folder = folders.For(target, &why);
    if (folder) {
      out = savedIn(*folder);
      opened = out->Open();
    }
  }
  if (!opened) {
    ::close(in);
    return Failed(out ? out->Error() : why);
  }
  // Nothing is written before these two: a target that is the source itself (the same file
  // under another name, or through a link), and one that the rule keeps.
  if (const struct stat* existing = out->Existing()) {
    const bool same = SameFile(*existing, st);
    if (same || !replace) {
      out->Cancel();
      ::close(in);
      return Failed(same ? QStringLiteral("the target is the source itself") : QStringLiteral("the target exists"));
    }
  }
  // A moved file keeps its owner and group where the user may give them (root always); its
  // set-id bits only with both (so that it never runs as someone it did not run as before), and
  // only once the data is written, since a write by anyone but root clears them.
  const bool ownerKept = keepOwner && out->SetOwner(st.st_uid, st.st_gid);
  out->SetMode(st.st_mode & 01777);
  // Read-ahead matters beyond the kernel's first window only.
  if (st.st_size > (qint64(1) << 20)) ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  qint64 copied = 0;
  for (;;) {
    qint64 chunk = 0;
    if (!out->WriteFromFile(in, CopyChunk, &chunk, copied == 0 ? &st : nullptr)) {
      ::close(in);
      return Failed(out->Error());
    }
    copied += chunk;
    // The routine sees the size the file had; a file that grew is copied to its new end.
    if (progress && progress(std::max<qint64>(st.st_size, copied), copied)) {
      out->Cancel();
      ::close(in);
      return {EntryOutcome::Cancelled, {}};
    }
    if (chunk < CopyChunk) break;
  }
  if (ownerKept && (st.st_mode & 06000)) out->SetMode(st.st_mode & 07777);
  // The times on the open copy, so the name never shows a file with other times.
  struct statx sx {};
  struct timespec times[2] {};
  if ((keepDates || modifiedFromCreated) && ::statx(in, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0 &&
      CopiedFileTimes(sx, keepDates, modifiedFromCreated, times))
    out->SetTimes(times);
  else
    out->SetModificationTime(st.st_mtim);  // as the platform's copy of a file keeps it
  ::close(in);
  if (batch) {
    batch->Add(std::move(out), replace);
    return {EntryOutcome::Queued, {}};
  }
  if (!out->Commit(replace)) return Failed(out->Error());
  return Done();
}

EntryResult MoveListedFile(const ListedSource& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated, TargetFolders& folders, const CopyProgress& progress) {
  QString why;
  const SaveFolder* folder = folders.For(target, &why);
  if (!folder) return Failed(why);
  const int from = source.folder->fd, into = folder->Descriptor();
  const std::string name = NativePath(NameOf(target));
  const char* const sourceName = source.name.c_str();
  // What a copy would refuse at the target's name for another user's sake is not renamed over
  // either: another user's link, or a file of another user that the user may not replace. A link
  // of the user's own (or root's) is looked through by the rule (only looked at): one that leads
  // to the source means the source itself.
  struct stat existing {};
  bool exists = false;
  if (!folder->MayRenameOver(NameOf(target), &exists, &existing, &why)) return Failed(why);
  if (exists) {
    struct stat followed {};
    if (SameFile(existing, source.status) ||
        (::fstatat(from, sourceName, &followed, 0) == 0 && SameFile(existing, followed)))
      return Failed(QStringLiteral("the target is the source itself"));
    if (!replace && S_ISREG(existing.st_mode)) return Failed(QStringLiteral("the target exists"));
  }
  // Renamed by the names in the two folders: a link at the target's name is replaced, never
  // followed.
  int rc = replace ? ::renameat(from, sourceName, into, name.c_str())
                   : ::renameat2(from, sourceName, into, name.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system that cannot refuse in one step: a hard link never replaces.
    rc = ::linkat(from, sourceName, into, name.c_str(), 0);
    if (rc == 0 && ::unlinkat(from, sourceName, 0) != 0) {
      const int e = errno;
      ::unlinkat(into, name.c_str(), 0);
      return Failed(ErrorText(e));
    }
  }
  if (rc == 0) {
    // The renamed file is the source: its own times are the source's.
    struct statx sx {};
    struct timespec times[2] {};
    if ((keepDates || modifiedFromCreated) &&
        ::statx(into, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0 &&
        CopiedFileTimes(sx, keepDates, modifiedFromCreated, times))
      ::utimensat(into, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return Done();
  }
  const int renameError = errno;
  struct stat still {};
  if (renameError == ENOENT && ::fstatat(from, sourceName, &still, AT_SYMLINK_NOFOLLOW) != 0)
    return {EntryOutcome::SourceMissing, {}};
  if (renameError != EXDEV)
    return Failed(renameError == EEXIST ? QStringLiteral("the target exists") : ErrorText(renameError));
  // Another file system: the complete copy first, the source removed only after it is in place.
  // A link stays a link.
  const EntryResult copy = S_ISLNK(source.status.st_mode)
                               ? CopyListedLink(source, target, replace, keepDates, modifiedFromCreated, folders)
                               : CopyListedFile(source, target, replace, keepDates, modifiedFromCreated, folders, progress,
                                                nullptr, true);
  if (copy.outcome != EntryOutcome::Done) return copy;
  // Its name on the disk too, or a crash could lose both.
  if (!folders.Sync(&why)) return {EntryOutcome::CopiedSourceKept, why};
  // Only the entry that was copied goes: one put under its name meanwhile stays.
  if (::fstatat(from, sourceName, &still, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(still, source.status))
    return {EntryOutcome::CopiedSourceKept, T(Text::TXT00481)};
  if (::unlinkat(from, sourceName, 0) != 0) return {EntryOutcome::CopiedSourceKept, ErrorText(errno)};
  return Done();
}

EntryResult CopyListedLink(const ListedSource& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated, TargetFolders& folders) {
  const int from = source.folder->fd;
  const char* const name = source.name.c_str();
  // The link's own text, read from the listed folder, while the entry is the link listed.
  std::string text(std::size_t(std::max<off_t>(source.status.st_size, 0)) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(from, name, text.data(), text.size());
    if (n < 0) return errno == ENOENT ? EntryResult{EntryOutcome::SourceMissing, {}} : Failed(ErrorText(errno));
    if (std::size_t(n) < text.size()) {
      text.resize(std::size_t(n));
      break;
    }
    text.resize(text.size() * 2);  // it grew since it was looked at
  }
  struct statx sx {};
  if (::statx(from, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return errno == ENOENT ? EntryResult{EntryOutcome::SourceMissing, {}} : Failed(ErrorText(errno));
  if (!S_ISLNK(sx.stx_mode) || makedev(sx.stx_dev_major, sx.stx_dev_minor) != source.status.st_dev ||
      sx.stx_ino != source.status.st_ino)
    return Failed(T(Text::TXT00481));
  // Its own times, as the move of a file keeps the file's.
  struct timespec times[2] = {{0, UTIME_OMIT}, {sx.stx_mtime.tv_sec, long(sx.stx_mtime.tv_nsec)}};
  if (keepDates || modifiedFromCreated) CopiedFileTimes(sx, keepDates, modifiedFromCreated, times);
  QString why;
  SaveFolder* folder = folders.For(target, &why);
  if (!folder) return Failed(why);
  struct stat owner {};
  owner.st_uid = sx.stx_uid;
  owner.st_gid = sx.stx_gid;
  if (!folder->PlaceLink(NameOf(target), text, replace, times, &why, &owner)) {
    if (!folder->Gone()) return Failed(why);
    // The folder went away since the last file went there: made anew.
    folder = folders.For(target, &why);
    if (!folder || !folder->PlaceLink(NameOf(target), text, replace, times, &why, &owner)) return Failed(why);
  }
  return Done();
}


bool ListsWholeVolume(const FileOperationOptions& options) {
  const QString& folder = options.sourceFolder;
  return options.recursive && !folder.isEmpty() && VolumeRootOf(folder) == folder;
}

QString PendingStatus(FileOperationMode mode) { return TextsOf(mode).pending; }

FileOperationOptions FileOperationOn(const std::shared_ptr<const Listing>& listing, FileOperationMode mode) {
  FileOperationOptions options;
  options.mode = mode;
  options.listing = listing;
  if (listing) {
    options.sourceFolder = listing->folder;
    options.recursive = listing->options.recursive;
  }
  return options;
}

FileOperation::FileOperation(FileOperationOptions options) : options_(std::move(options)) {}

QStringList FileOperation::Prepare() {
  entries_.clear();
  QStringList paths;
  if (!OpenListDatabase(options_.listing.get())) return paths;
  const QString& start = options_.sourceFolder;
  ListRowReader reader(ListRowReader::Text | ListRowReader::Marker | ListRowReader::Path | ListRowReader::Identity);
  ExportRow row;
  QString lastAdded;
  auto below = [&start](const QString& path) { return path.size() > start.size() && path.startsWith(start); };
  while (reader.Next(row)) {
    if (options_.mode != FileOperationMode::Replicate) {
      // File rows only: a text, no marker, a full path that is not a folder's.
      if (!row.text.isEmpty() && row.marker.isEmpty() && row.path.startsWith(u'/') && !row.path.endsWith(u'/') &&
          below(row.path)) {
        // An entry whose folder has no record fails when it is reached.
        if (row.identity.folderId >= 0) tree_.Keep(row.identity.folderId);
        entries_.push_back({row.path.mid(start.size()), NativePath(FileNamePart(row.path)), row.identity});
      }
      continue;
    }
    // Replicate: the folder of each listed file and each heading folder, once per run of equal
    // neighbours; files directly in the listed folder give none.
    QString folder;
    if (!row.text.isEmpty() && row.marker.isEmpty()) {
      if (!row.path.endsWith(u'/')) folder = row.path;
    } else if (row.text.startsWith(u'/')) {
      folder = row.text;
    }
    if (!folder.startsWith(u'/')) continue;
    folder = ParentFolder(folder.endsWith(u'/') ? folder + u'x' : folder);
    if (!folder.startsWith(start)) continue;
    folder = folder.mid(start.size());
    if (!folder.isEmpty() && folder != lastAdded) {
      entries_.push_back({folder, {}, {}});
      lastAdded = folder;
    }
  }
  reader.Finish();
  CloseExportDatabase();
  for (const Entry& e : entries_) paths << e.relative;
  return paths;
}

FileOperationSummary FileOperation::Run(FileOperationReporter& reporter) {
  const FileOperationMode mode = options_.mode;
  const bool keepDates = options_.keepDates, modifiedFromCreated = options_.modifiedFromCreated;
  const bool replace = options_.replaceExisting;
  const StatusTexts texts = TextsOf(mode);
  const QString& target = options_.targetFolder;
  const int n = int(entries_.size());
  FileOperationSummary summary;
  FolderTimes folderTimes{keepDates, modifiedFromCreated, {}, {}, {}};
  // Copies go to a batch commit: an entry is reported only once its copy is whole on the disk
  // under its name. Up to 4,096 files or a second's worth wait (the window's statuses move
  // on at least that often); each batch is committed on a thread of its own while the next
  // files are copied. A large file does not hold the copies before it back: they are handed
  // to their commit, and reported once it has ended, while it is copied.
  const bool batching = mode == FileOperationMode::Copy;
  TargetFolders folders(target, batching);
  SaveBatch batch;
  // Entries are reported in their order: while copies wait for their commit, so do the reports
  // of the entries after them (`decided`). `committing`: the entries of the batch being
  // committed; `waiting`: those after them.
  struct Waiting {
    int index;
    std::optional<EntryStatus> decided;
    QString sourcePath;
    FolderHandle sourceFolder;
    std::shared_ptr<SaveFolder> folder;
  };
  std::vector<Waiting> waiting, committing;
  QElapsedTimer waitingSince;
  bool queued = false;  // `waiting` holds copies not yet handed to a commit
  auto report = [&](int index, const EntryStatus& status) {
    if (waiting.empty() && committing.empty()) reporter.EntryFinished(index, status);
    else waiting.push_back({index, status, {}, {}, {}});
  };
  // The results of the commit running (waited for, the reporter called meanwhile), then the
  // decided entries up to the next copy.
  auto collect = [&] {
    if (committing.empty()) return;
    while (!batch.Finished()) {
      reporter.Waiting();
      std::this_thread::sleep_for(std::chrono::milliseconds(WaitingPollMs));
    }
    const std::vector<SaveBatch::Result> results = batch.Finish();
    std::size_t k = 0;
    for (const Waiting& w : committing) {
      if (w.decided) {
        reporter.EntryFinished(w.index, *w.decided);
        continue;
      }
      const SaveBatch::Result& result = results[k++];
      if (result.committed) {
        folderTimes.After(w.sourcePath, w.sourceFolder, w.folder.get());
        ++summary.done;
        reporter.EntryFinished(w.index, {EntryState::Done, texts.done});
      } else {
        reporter.EntryFinished(w.index, {EntryState::Failed, texts.failed + QStringLiteral(" (") + result.error + u')'});
      }
    }
    committing.clear();
    std::size_t first = 0;
    for (; first < waiting.size() && waiting[first].decided; ++first)
      reporter.EntryFinished(waiting[first].index, *waiting[first].decided);
    waiting.erase(waiting.begin(), waiting.begin() + std::ptrdiff_t(first));
    reporter.Progress(summary.handled, summary.done);
  };
  // The copies waiting handed to a commit of their own (after the one before has ended).
  auto handOver = [&] {
    collect();
    if (!queued) return;
    batch.Start();
    committing.swap(waiting);
    waiting.clear();
    queued = false;
  };
  auto commit = [&] {
    handOver();
    collect();
  };
  // Between two chunks of a copy: an ended commit reported, and the copies that waited long
  // enough handed over, without waiting for anything. The file being copied is not in the batch
  // yet, so it is never part of what is handed over.
  const CopyProgress progress = [&](qint64 total, qint64 copied) {
    if (reporter.CopyProgress(total, copied)) return true;
    if (!committing.empty() && batch.Finished()) collect();
    if (queued && committing.empty() && waitingSince.elapsed() >= HandOverMs) handOver();
    return false;
  };
  auto settle = [&] { folders.Settle(nullptr); };
  for (int i = 0; i < n; ++i) {
    if (reporter.StopRequested()) {
      summary.stopped = true;
      break;
    }
    const Entry& e = entries_[std::size_t(i)];
    const QString sourcePath = options_.sourceFolder + e.relative;
    if (!reporter.Chosen(i)) {
      report(i, {EntryState::Skipped, T(Text::GAD00261)});
    } else {
      // A file's source as the listing saw it; Replicate's sources are names only.
      ListedSource source;
      // A copy opens the file itself and compares it with what was listed.
      EntryResult result = mode == FileOperationMode::Replicate
                               ? NameExists(sourcePath)
                               : ReachSource(tree_, e.identity, e.name, &source, mode != FileOperationMode::Copy);
      const QString entryTarget = target + e.relative;
      if (result.outcome == EntryOutcome::Done) {
        reporter.EntryStarted(i);
        if (!batching && folders.Leaves(entryTarget)) settle();
        switch (mode) {
          case FileOperationMode::Recycle: result = RecycleListedFile(source); break;
          case FileOperationMode::Delete: result = DeleteListedFile(source); break;
          case FileOperationMode::Copy:
            result = CopyListedFile(source, entryTarget, replace, keepDates, modifiedFromCreated, folders, progress,
                                    &batch);
            break;
          case FileOperationMode::Move:
            result = MoveListedFile(source, entryTarget, replace, keepDates, modifiedFromCreated, folders, progress);
            break;
          case FileOperationMode::Replicate: result = folders.MakeFolder(entryTarget); break;
        }
      }
      if (result.outcome == EntryOutcome::Cancelled) {
        summary.stopped = true;
        break;
      }
      if (result.outcome == EntryOutcome::SourceMissing) {
        // The choice stays, and the entry is not counted.
        report(i, {EntryState::Missing, T(Text::GAD00266)});
      } else {
        const bool copies = mode == FileOperationMode::Copy || mode == FileOperationMode::Move;
        if (result.outcome == EntryOutcome::Done && copies)
          folderTimes.After(sourcePath, source.folder, folders.Current());
        if (result.outcome == EntryOutcome::Queued) {
          if (!queued) waitingSince.start();
          queued = true;
          waiting.push_back({i, std::nullopt, sourcePath, source.folder, folders.Shared()});
        } else if (result.outcome == EntryOutcome::Done) {
          ++summary.done;
          report(i, {EntryState::Done, texts.done});
        } else if (result.outcome == EntryOutcome::CopiedSourceKept) {
          report(i, {EntryState::Failed, T(Text::TXT00480) + QStringLiteral(" (") + result.reason + u')'});
        } else {
          report(
              i, {EntryState::Failed,
                  result.reason.isEmpty() ? texts.failed : texts.failed + QStringLiteral(" (") + result.reason + u')'});
        }
        ++summary.processed;
      }
    }
    summary.handled = i + 1;
    if (!committing.empty() && batch.Finished()) collect();
    if (queued && (batch.Full() || waitingSince.elapsed() >= HandOverMs)) handOver();
    reporter.Progress(summary.handled, summary.done);
  }
  // The last copies and the last folder's names are on the disk before the run reports its end.
  commit();
  settle();
  // The last folder pair has no following file to set its times.
  folderTimes.Flush();
  return summary;
}
