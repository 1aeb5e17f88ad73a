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
// by something we must not use, or was open to others, a folder of the run there
// ("tabulon-work-<pid>-XXXXXX"). Empty when none can be made.
QString PrepareWorkDir(const QString& tempFolder);
// The private folder for large work files: "tabulon/" below $XDG_CACHE_HOME (an absolute path),
// else below ~/.cache (made with mode 0700 when missing); the same rules as for the work folder,
// and a folder of the run there ("tabulon-cache-<pid>-XXXXXX") when the usual one is refused.
// Empty when none can be made, nothing can be made in it (a read-only or full home), or the cache
// folder fails the rule (reached through another user's link, below a folder others may change).
QString PrepareCacheDir();
// HOME and the XDG base folders made right for this process and every program it starts; called
// first, before the toolkit or any thread starts. Without HOME, the password database's home. An
// XDG_RUNTIME_DIR that is not an absolute path is removed, as the base-directory rules ignore it.
// Then, in this order:
// - XDG_DATA_DIRS and XDG_CONFIG_DIRS: an entry that is refused by the rule of the program's own
//   folders with a sticky folder open to others refused as well (common/user_folders.h,
//   JudgeReadFolder; its levels on the way too), or missing where others could make it, is left
//   out of the variable for this process and every program it starts; without any left, the
//   defaults (/usr/local/share:/usr/share, /etc/xdg). Done first, whatever follows.
// - A home that does not exist as a folder, or is "/" (a system or service account): the run
//   takes a private home of its own and points HOME and every XDG base folder that is not an
//   existing folder into it: nothing, neither this program nor the toolkit, fontconfig or the
//   office, then makes folders where the home should be, and the settings of the run go with it.
// - HOME: one that is refused (another user's, as under sudo -E; an ACL that lets others write;
//   a shared folder such as /tmp) is replaced by a private folder of the run for this process's
//   libraries: the font library, the window's X and cursor libraries, the print library and
//   exiftool then find nothing another user put there. The program's own uses keep the user's
//   value (HomeFolder).
// - the XDG base folders (XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME, XDG_STATE_HOME, each
//   else its place in the user's home): one that is refused is replaced the same way; one that
//   is missing where others could make it first (its nearest level is a sticky folder open to
//   them) is made now, level by level and private, or replaced where it cannot be; one missing
//   below folders only the user and root may change stays missing until it is needed. Where HOME
//   was replaced, those that pass are named in their variables, so the libraries find the
//   user's. The user's own values are kept (UsersConfigHome...): the settings, the trash and the
//   desktop entries are judged there and refused, never moved into the replacement.
// - the programs started for the user (platform/program_home.h): where the libraries' HOME is one
//   of the run's, they get the account's own home from the password database where it passes the
//   rule (root under sudo -E: root's own home, as sudo -H gives), with the base folders that were
//   not named derived from it; where it does not pass, the run's.
// The run's own home and the replacements lie in one folder of the run, its stand-in
// ("tabulon-standin-<pid>-XXXXXX", common/run_folders.h), made in a private folder of the user's
// with room: "tabulon-<uid>/" in the temporary folder, then in /tmp, the runtime folder's
// "tabulon/", "tabulon-<uid>/" in /dev/shm. It is held while the run lives and removed at its end,
// but for one a program it started still runs with (a process of this user whose environment
// names it) or whose home holds a regular file outside its hidden top-level entries (what the user
// saved there): those stay, and a later start removes them once neither holds; the window names
// those it keeps for their files (KeptStandIns).
// False, with the folder and why (its remedy with it), when a refused folder cannot be replaced:
// the start then ends before any library reads it.
bool ReplaceRefusedFolders(QString* failedFolder = nullptr, QString* reason = nullptr);
// What ReplaceRefusedFolders refused, one line each for the window: "VARIABLE: FOLDER: reason;
// remedy". Empty when nothing was.
QStringList RefusedStartFolders();
// The homes of stand-ins kept for what was saved in them, which the start found (this run's own
// is found by the next start).
QStringList KeptStandIns();
// Builds DesktopDir, DocumentsDir, ProgramFilesDir, AppDataDir, WorkDir, CacheDir and ProgramDir
// and creates AppDataDir, WorkDir and CacheDir. WorkDir and CacheDir are their folders' real
// paths, so that a file in them opened without following links (the list database) is found.
// Without a usable cache folder CacheDir is a folder of the run, "tabulon-cache-<pid>-XXXXXX" in
// the temporary folder (else /tmp), removed at the program's end; one that no run holds any more
// is removed by the next start. False when the temporary folder is missing or refused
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
