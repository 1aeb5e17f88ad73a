#pragma once
#include <QString>

// The system temporary folder with trailing "/": $TMPDIR when it is an absolute path, else /tmp/.
QString SystemTempFolder();
// Makes sure `folder` is a private folder of this user: created with mode 0700 when missing;
// refused when it is a symlink, not a folder or owned by someone else. A wider mode is narrowed.
bool EnsurePrivateFolder(const QString& folder);
// The program's private work folder below the runtime or temporary folder (see the mapping of
// folders); when the usual name is taken by something we must not use, a fresh private folder
// of a unique name. Empty when none can be made.
QString PrepareWorkDir(const QString& tempFolder);
// Builds DesktopDir, DocumentsDir, ProgramFilesDir, AppDataDir, WorkDir and ProgramDir and creates
// AppDataDir and WorkDir. False when the temporary folder is missing or no work folder can be had.
bool SetupFolders();
