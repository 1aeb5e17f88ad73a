#pragma once
// The file operations on the files of the last listing: recycle (to the desktop's trash),
// delete, copy or move into a target folder, or replicate their folder tree there; entry by
// entry in window 3, with a status per entry.
#include <QString>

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

// Copies a regular file to `target` (folders above it made as needed) through a temporary file
// in the target's folder, flushed to the disk before it takes the target's name; the copy keeps
// the source's permission bits and modification time. An existing target is replaced only with
// `replace`; a target that is the source itself is refused. CopyProgressRoutine is called after
// every chunk and may cancel; a cancelled or failed copy leaves no partial file behind.
EntryResult CopyListedFile(const QString& source, const QString& target, bool replace);
// Moves a file: renamed within one file system; across file systems copied as above and then
// the source removed. With keepDates or modifiedFromCreated the target's times are set before the
// source goes.
EntryResult MoveListedFile(const QString& source, const QString& target, bool replace, bool keepDates,
                           bool modifiedFromCreated);
