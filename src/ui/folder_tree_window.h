#pragma once
#include <QString>

// The large folder tree (window 7) for choosing the folder to list, and typing a folder path.

// Opens window 7 showing `startFolder`; `resetGeometry` places and sizes it afresh.
void OpenFolderTreeWindow(const QString& startFolder, bool resetGeometry);
// Button 13: the chosen folder becomes the folder to list; the window closes.
void TakeTreeWindowFolder();
// Button 14 or the close box: the window closes; its geometry is kept either way.
void CloseFolderTreeWindow();
// Button 57: asks for a path; an existing folder (or a file's folder) becomes the folder to list.
void TypeFolderPath();
