#pragma once
// The file-operation window (window 3): the progress window of recycle, delete, copy, move and
// replicate. Built empty by OpenFileOperationWindow; RunFileOperation fills it, runs the operation
// (output/file_operations.h) with it as the reporter and closes it.
#include <QString>

// Opens window 3 centred on the main window, at the default window size or the room a smaller
// screen has (never smaller than it opened), with its gadgets: caption 287, the lines 288, 289
// and 296, the entry list 290 (check boxes; status and entry), start button 291, counter 292,
// the bars 293 (entries) and 294 (the file being copied, hidden) and the Escape note 295 (hidden:
// it shows while a run goes on).
void OpenFileOperationWindow();
// Removes the window from the automatic resizing and closes it.
void CloseFileOperationWindow();
// Widens the status column of list 290 to its longest status (at most half the list), taking the
// room from the entry column, so that a status with its reason is read whole.
void FitFileOperationStatusColumn();

// Fills the open window 3 with the candidate entries of the listing, waits for its start button,
// works through the ticked entries and returns when the window is closed: 1 then, 0 when a check
// before the list was filled closed it. `mode` is "Recycle", "Delete", "Copy", "Move" or
// "Replicate"; `caption` the text of the chosen option; `targetFolder` (with "/") the target of
// copy, move and replicate, empty for the others. The options of the file-operation page are read
// from the main window's gadgets.
int RunFileOperation(const QString& mode, const QString& caption, const QString& targetFolder);
