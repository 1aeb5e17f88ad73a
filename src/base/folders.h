#pragma once
#include <QString>
#include <QStringList>

#include "common/work_folders.h"

// The system temporary folder with trailing "/", as the system has it (no link on it): $TMPDIR
// when it is an absolute path of an existing folder reached by the rule of the program's own
// folders (SaveFolder::OpenOwn: no link of another user, no level others may change but a sticky
// one) in which a folder of ours can be made (CanMakeFolderIn), else /tmp/.
QString SystemTempFolder();
// Makes a missing $TMPDIR below the user's home (as the other base folders), and sets TMPDIR to
// /tmp for the process and the programs it starts when it still names no usable folder (see
// SystemTempFolder; or is not an absolute path). Call before the toolkit starts.
void ExportTempFolder();
// The program's private work folder below the runtime folder (only the user's own with mode
// 0700) or else the temporary folder (see the mapping of folders), made and opened by the rule of
// the program's own folders, as the system has it (no link on it); when the usual name is taken
// by something we must not use, or was open to others, a fallback folder. Empty when none can be
// made.
QString PrepareWorkDir(const QString& tempFolder);
// The private folder for large work files: "tabulon/" below $XDG_CACHE_HOME (an absolute path),
// else below ~/.cache (made with mode 0700 when missing); the same rules as for the work folder,
// and a fallback folder there when the usual one is refused. Empty when none can be made, nothing
// can be made in it (a read-only or full home), or the cache folder fails the rule (reached
// through another user's link, below a folder others may change).
QString PrepareCacheDir();
// HOME and the XDG base folders made right for this process and every program it starts; called
// first, before the toolkit or any thread starts. Without HOME, the password database's home. An
// XDG_RUNTIME_DIR that is not an absolute path is removed, as the base-directory rules ignore it.
// Where the home does not exist as a folder, or is "/" (a system or service account), the run
// takes a private temporary home of its own, removed at its end, and points HOME and every XDG
// base folder that is not an existing folder into it: nothing, neither this program nor the
// toolkit, fontconfig or the office, then makes folders where the home should be, and the
// settings of the run go with it. A temporary home that a run ended by a signal left is removed
// by the next run that needs one. Returns that temporary home; empty when the real one is used.
QString PrepareHomeFolder();
// Judges each XDG base folder the libraries and the programs we start use (XDG_CONFIG_HOME,
// XDG_CACHE_HOME, XDG_DATA_HOME, XDG_STATE_HOME, each else its place in the home) by the rule of
// the program's own folders, and points the variable of each that is refused (another user's link
// on the way, a level others may change) at a private folder of the run, removed at its end, for
// this process and every program it starts: the toolkit's file dialogs, the font library and the
// office then read and write nothing another user can reach. The user's own value is kept
// (common/user_folders.h: UsersConfigHome...): the settings, the trash and the desktop entries are
// judged there and refused, never moved into the replacement. A folder that is not there yet is
// left to be made. Called after PrepareHomeFolder, before the toolkit or any thread starts.
void ReplaceRefusedBaseFolders();
// Builds DesktopDir, DocumentsDir, ProgramFilesDir, AppDataDir, WorkDir, CacheDir and ProgramDir
// and creates AppDataDir, WorkDir and CacheDir. WorkDir and CacheDir are their folders' real
// paths, so that a file in them opened without following links (the list database) is found.
// Without a usable cache folder CacheDir is a private folder of the run, "tabulon-cache-<pid>-XXXXXX"
// in the temporary folder (else /tmp), removed at the program's end; one that a run ended by a
// signal left is removed by the next start. False when the temporary folder is missing or refused
// or no work or cache folder can be had, with the folder that failed and why.
bool SetupFolders(QString* failedFolder = nullptr, QString* reason = nullptr);
// The cache folder had no room for the run's first list database (a full home, a quota reached):
// CacheDir becomes a private folder of the run in the temporary folder, else in /tmp, as when no
// cache folder could be used at the start, so that every large work file of the run goes there
// from now on. Only a folder on another file system than the full one is taken. False when none
// can be made.
bool MoveLargeWorkToTemporaryFolder();
// A private folder of ours that outlives the run, for files a program started for the user reads
// after the run may have ended (the editor's copy of the list): the cache folder when CacheDir
// is the usual one below it, else "tabulon-<uid>/" in the temporary folder (made private when
// missing); never the runtime folder, which lives in memory, nor a folder of the run, removed at
// its end. Empty when neither can be had.
QString LastingWorkFolder();
// The folders LastingWorkFolder gives or gave in earlier runs, and the work folder, where older
// versions put such files: those that are there and private to us.
QStringList LastingWorkFolders();
