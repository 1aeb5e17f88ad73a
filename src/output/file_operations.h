#pragma once
// The file operations on the files of the last listing: recycle (to the desktop's trash),
// delete, copy or move into a target folder, or replicate their folder tree there; entry by
// entry in window 3, with a status per entry.
#include <QString>
#include <memory>

#include "output/listed_tree.h"

class SaveFolder;

// Fills the open window 3 with the candidate entries of the listing, waits for its start button,
// works through the ticked entries and returns when the window is closed: 1 then, 0 when a check
// before the list was filled closed it. `mode` is "Recycle", "Delete", "Copy", "Move" or
// "Replicate"; `caption` the text of the chosen option; `targetFolder` (with "/") the target of
// copy, move and replicate, empty for the others.
int RunFileOperation(const QString& mode, const QString& caption, const QString& targetFolder);

// What one entry's operation came to.
enum class EntryOutcome {
  Done,
  Failed,
  Cancelled,         // Escape during its copy, answered Yes: nothing of it was written
  CopiedSourceKept,  // a move across file systems whose copy is in place but whose source stayed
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
// (Settle), so one folder sync serves all its files.
class TargetFolders {
 public:
  explicit TargetFolders(const QString& root);
  ~TargetFolders();  // settles the open folder
  TargetFolders(const TargetFolders&) = delete;
  TargetFolders& operator=(const TargetFolders&) = delete;

  // The open folder for the file `target` (below root), made where missing; another folder than
  // the open one settles that one first. Null, with `why`, when the folder cannot be used.
  SaveFolder* For(const QString& target, QString* why);
  // The folder of the last For, null when none is open.
  const SaveFolder* Current() const { return open_.get(); }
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
  std::unique_ptr<SaveFolder> base_;  // the chosen folder, opened once
  std::unique_ptr<SaveFolder> open_;
};

// Copies the listed regular file `source` to `target` (below the folders' root, folders above it
// made as needed) through a temporary file in the target's folder, flushed to the disk before it
// takes the target's name; the copy keeps the source's permission bits and modification time,
// with keepDates or modifiedFromCreated the times CopyFileTimes gives. An existing target is
// replaced only with `replace` (a write-protected one of the user's own too); a target that is
// the source itself is refused. A source that the listing saw as a link is read through it, and
// only while it leads to the file it led to then (the copy of a link is a copy of that file, as
// the platform's copy makes it); one that led nowhere is not copied. The holes of a sparse file
// stay holes. CopyProgressRoutine is called after every chunk and may cancel; a cancelled or
// failed copy leaves no partial file behind. The target's name is on the disk once the folders
// are settled.
EntryResult CopyListedFile(const ListedSource& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated, TargetFolders& folders);
// Moves a listed file: renamed within one file system; across file systems copied as above and
// then the source removed, only once the copy's name is on the disk and while the source is still
// the entry listed. A move never changes the kind of what it moves: a symbolic link is made anew
// at the target with the same target text (CopyListedLink), wherever it leads. With keepDates or
// modifiedFromCreated the target's times are set before the source goes.
EntryResult MoveListedFile(const ListedSource& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated, TargetFolders& folders);
// The listed symbolic link `source` made anew as `target`, with the same target text and its own
// modification time (or the times keepDates and modifiedFromCreated give), through a temporary
// name in the target's folder; an existing target is replaced (never followed) only with
// `replace`. Its name is on the disk once the folders are settled.
EntryResult CopyListedLink(const ListedSource& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated, TargetFolders& folders);
