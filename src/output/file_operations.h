#pragma once
// The file operations on the files of the last listing: recycle (to the desktop's trash),
// delete, copy or move into a target folder, or replicate their folder tree there; entry by
// entry, with a status per entry. No window: a FileOperation takes its options as a record and
// tells a FileOperationReporter what became of each entry; the file-operation window
// (ui/file_operation_window.h) is one such reporter, a test another.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/listed_tree.h"

class Listing;
class SaveBatch;
class SaveFolder;


// The operations a run can make.
enum class FileOperationMode { Recycle, Delete, Copy, Move, Replicate };

// Everything a run reads of the file-operation page, read once when the operation starts.
struct FileOperationOptions {
  FileOperationMode mode = FileOperationMode::Copy;
  // The listing on show, whose entries the run acts on; null: there is none, and no entry.
  std::shared_ptr<const Listing> listing;
  // Its folder, with "/": only the listed files below it are entries, each known by its path
  // below it, which is also its path below the target folder.
  QString sourceFolder;
  // The chosen target folder of copy, move and replicate, with "/"; empty for recycle and delete.
  QString targetFolder;
  // "Keep dates": copies, moved files and their folders get the source's modification and access
  // times.
  bool keepDates = false;
  // "Modified from created": their modification time becomes the source's creation time.
  bool modifiedFromCreated = false;
  // The rule for existing target files: true replaces them (a write-protected one of the user's
  // own too), false keeps them and fails the entry.
  bool replaceExisting = false;
  // The listing took the subfolders too: with a volume's top folder that is a great many files
  // (ListsWholeVolume).
  bool recursive = false;
};
// The options of a run on `listing`'s entries: its folder and whether it took the subfolders.
FileOperationOptions FileOperationOn(const std::shared_ptr<const Listing>& listing, FileOperationMode mode);

// Whether the run would take a whole volume with its subfolders, which is asked about first.
bool ListsWholeVolume(const FileOperationOptions& options);

// The status an entry shows before the run reaches it.
QString PendingStatus(FileOperationMode mode);

// What an entry came to, as it is shown.
enum class EntryState {
  Done,     // counted as done
  Failed,   // acted on and failed (a move whose source stayed too)
  Missing,  // the source is no longer there: not counted, the choice left as it was
  Skipped,  // not chosen: not counted
};
struct EntryStatus {
  EntryState state = EntryState::Failed;
  QString text;  // the status text, with the reason of a failure in brackets
};

// What a run tells about itself while it works. Called on the thread of the run, entry by entry.
class FileOperationReporter {
 public:
  virtual ~FileOperationReporter() = default;
  // Asked before each entry: true stops the run there, leaving the entry in turn untouched.
  virtual bool StopRequested() = 0;
  // Whether entry `index` is to be handled; asked when its turn comes, so a choice changed during
  // the run still counts.
  virtual bool Chosen(int index) = 0;
  // The operation of entry `index` begins (its source is still the entry listed).
  virtual void EntryStarted(int index) = 0;
  // What entry `index` came to; entries are reported in their order. Copies are committed in
  // batches: a copied entry is reported (done or failed) once its data, its name and its folder
  // are on the disk, and so the reports may come some entries after their turn, also between
  // two CopyProgress calls of a later file.
  virtual void EntryFinished(int index, const EntryStatus& status) = 0;
  // After each chunk of a copy (`total` the size the file had, `copied` so far): true cancels the
  // copy, which leaves nothing of it behind and stops the run; that entry keeps its pending status.
  virtual bool CopyProgress(qint64 total, qint64 copied) = 0;
  // After each entry, and after the entries of a commit were reported (then with the same
  // `handled` as before): the entries handled and the entries done so far.
  virtual void Progress(int handled, int done) = 0;
  // Called every few milliseconds while the run waits for a commit of copies to end (the disk
  // may take seconds), so that a window can show what was reported and stay painted.
  virtual void Waiting() {}
};

// What a run came to.
struct FileOperationSummary {
  int handled = 0;       // entries whose turn came
  int done = 0;          // entries done (and still done after their folder was synced)
  int processed = 0;     // entries acted on, done or failed
  bool stopped = false;  // stopped before its end (a stop request or a cancelled copy)
};

// One run on the entries of the last listing.
//
// Lifetime: Prepare reads the candidate entries from table `liste` with what identifies each
// (ListedTree); Run works through them once. The run's target folders are settled, and the times
// of the last folder pair set, before Run returns.
class FileOperation {
 public:
  explicit FileOperation(FileOperationOptions options);
  FileOperation(const FileOperation&) = delete;
  FileOperation& operator=(const FileOperation&) = delete;

  // The candidate entries of the listing, in table order, as paths below its folder: for
  // recycle, delete, copy and move the listed files below it; for replicate the folder of each
  // listed file and each heading folder, once per run of equal neighbours (files directly in the
  // source folder give none). Empty when there is no listing or its table cannot be opened.
  QStringList Prepare();
  // Works through the entries, reporting each one.
  FileOperationSummary Run(FileOperationReporter& reporter);

 private:
  struct Entry {
    QString relative;
    std::string name;  // the file's own name
    EntryIdentity identity;
  };
  FileOperationOptions options_;
  std::vector<Entry> entries_;
  ListedTree tree_;  // the records of the entries' folders
};

// What one entry's operation came to.
enum class EntryOutcome {
  Done,
  Failed,
  Cancelled,         // Escape during its copy, answered Yes: nothing of it was written
  CopiedSourceKept,  // a move across file systems whose copy is in place but whose source stayed
  Queued,            // a copy written and handed to a SaveBatch: done once the batch commits it
  SourceMissing,     // the source is no longer there
};
struct EntryResult {
  EntryOutcome outcome = EntryOutcome::Failed;
  QString reason;  // why it failed, one short line
};

// The target folders of a run below the chosen target folder `root`. The chosen folder is
// resolved by the rule of common/file_save; every folder below it is reached level by level
// through descriptors, where a link that another user planted in the tree is refused (see
// SaveFolder::OpenBelow). The folder of the last file stays open (made and checked once) while
// the next files go there too; the names written into it are synced when the run leaves it
// (Settle), so one folder sync serves all its files. With `batchSyncs` the names are put and
// synced by a SaveBatch instead, which holds the folders of its files (Shared) until it commits:
// leaving a folder then syncs nothing.
class TargetFolders {
 public:
  explicit TargetFolders(const QString& root, bool batchSyncs = false);
  ~TargetFolders();  // settles the open folder
  TargetFolders(const TargetFolders&) = delete;
  TargetFolders& operator=(const TargetFolders&) = delete;

  // The open folder for the file `target` (below root), made where missing; another folder than
  // the open one settles that one first. Null, with `why`, when the folder cannot be used. The
  // open folder is made anew when it was removed since; with `lookIfGone` false that is not
  // looked at, for a caller that asks again (with it true) when a file cannot be made there.
  SaveFolder* For(const QString& target, QString* why, bool lookIfGone = true);
  // The folder of the last For, null when none is open.
  const SaveFolder* Current() const { return open_.get(); }
  const std::shared_ptr<SaveFolder>& Shared() const { return open_; }
  // Whether `target` goes into another folder than the open one.
  bool Leaves(const QString& target) const;
  // Puts the names written into the open folder so far on the disk; false, with `why`, when that
  // failed. Settle does the same and closes the folder.
  bool Sync(QString* why);
  bool Settle(QString* why);
  // Makes the new folder `folder` (below root, with "/"), the levels above it where missing; an
  // existing one fails.
  EntryResult MakeFolder(const QString& folder);

 private:
  SaveFolder* Root(QString* why);
  QString root_;
  bool batchSyncs_ = false;
  std::unique_ptr<SaveFolder> base_;  // the chosen folder, opened once
  std::shared_ptr<SaveFolder> open_;
};

// Called after each chunk of a copy with the size the file had and the bytes copied so far; true
// cancels the copy. None: the copy runs to its end.
using CopyProgress = std::function<bool(qint64 total, qint64 copied)>;

// Copies the listed regular file `source` to `target` (below the folders' root, folders above it
// made as needed) through a temporary file in the target's folder, flushed to the disk before it
// takes the target's name; the copy keeps the source's permission bits and modification time,
// with keepDates or modifiedFromCreated the times CopyFileTimes gives. An existing target is
// replaced only with `replace` (a write-protected one of the user's own too); a target that is
// the source itself is refused. A source that the listing saw as a link is read through it, and
// only while it leads to the file it led to then (the copy of a link is a copy of that file, as
// the platform's copy makes it); one that led nowhere is not copied. The holes of a sparse file
// stay holes. `progress` is called after every chunk and may cancel (true); a cancelled or
// failed copy leaves no partial file behind. The target's name is on the disk once the folders
// are settled. With a `batch` the written copy goes to it (Queued) and takes its name when the
// batch commits. With `keepOwner` (a move) the copy also gets the source's owner and group where
// the user may give them, as mv does, and with both its set-user and set-group bits.
EntryResult CopyListedFile(const ListedSource& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated, TargetFolders& folders, const CopyProgress& progress = {},
                           SaveBatch* batch = nullptr, bool keepOwner = false);
// Moves a listed file: renamed within one file system; across file systems copied as above (with
// `progress`, keeping owner and group where the user may give them) and then the source removed,
// only once the copy's name is on the disk and while the source is still the entry listed. A move
// never changes the kind of what it moves: a symbolic link is made anew at the target with the
// same target text (CopyListedLink), wherever it leads. With keepDates or modifiedFromCreated the
// target's times are set before the source goes.
EntryResult MoveListedFile(const ListedSource& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated, TargetFolders& folders, const CopyProgress& progress = {});
// The listed symbolic link `source` made anew as `target`, with the same target text, its own
// modification time (or the times keepDates and modifiedFromCreated give) and its owner and group
// where the user may give them, through a temporary
// name in the target's folder; an existing target is replaced (never followed) only with
// `replace`. Its name is on the disk once the folders are settled.
EntryResult CopyListedLink(const ListedSource& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated, TargetFolders& folders);
