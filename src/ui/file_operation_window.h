#pragma once
// The file-operation window (window 3): the progress window of recycle, delete, copy, move and
// replicate. Built here empty; the operation fills it, runs it and closes it.

// Opens window 3 centred on the main window with its gadgets: caption 287, the lines 288, 289
// and 296, the entry list 290 (check boxes; status and entry), start button 291, counter 292,
// the bars 293 (entries) and 294 (the file being copied, hidden) and the Escape note 295.
void OpenFileOperationWindow();
// Removes the window from the automatic resizing and closes it.
void CloseFileOperationWindow();
// Widens the status column of list 290 to its longest status (at most half the list), taking the
// room from the entry column, so that a status with its reason is read whole.
void FitFileOperationStatusColumn();
