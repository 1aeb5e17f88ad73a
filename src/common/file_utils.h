#pragma once
#include <sys/stat.h>
#include <QString>
#include <QtGlobal>
#include <functional>

#include "common/ownership.h"

// Small operations on single files shared by the listing engine, the outputs and the file
// operations: owner, access rights, copying dates, the copy progress callback and the targets
// of shortcut files. Paths are program texts (see common/paths.h); failure is an empty text,
// -1 or 0.

// Access masks as the callers compare them: what each right amounts to when granted.
constexpr quint32 FileAccessRead = 0x120089;
constexpr quint32 FileAccessWrite = 0x120116;
constexpr quint32 FileAccessExecute = 0x1200A0;
constexpr quint32 FileAccessAll = 0x1F01FF;
// Generic rights a caller may ask for; each stands for the mask above.
constexpr quint32 GenericRead = 0x80000000;
constexpr quint32 GenericWrite = 0x40000000;
constexpr quint32 GenericExecute = 0x20000000;
constexpr quint32 GenericAll = 0x10000000;
// Asks for everything the current user is granted.
constexpr quint32 MaximumAllowed = 0x2000000;

// Name of the user owning the file (a link is followed); the numeric uid as text when the
// user has no name; "" when the file cannot be examined.
QString GetFileOwner(const QString& path);
// UserNameOrNumber: common/ownership.h.

// The rights of the current (effective) user to the file as a mask: read, write and execute
// as the system grants them, and all rights when the three are granted and the user owns the
// file or is root. `desired` is MaximumAllowed (everything granted), or rights that must all be
// granted (generic ones are mapped), else 0 is returned. -1 when the file cannot be examined.
qint64 CheckFileAccess(const QString& path, quint32 desired);

// Copies dates of `source` onto `target` (a file or a folder). keepDates: the modification and
// access times of the source; modifiedFromCreated: the modification time becomes the source's
// creation time (its birth time where the file system records one, else its modification
// time). Neither flag sets nothing. 1 when a time was set, else 0.
int CopyFileTimes(const QString& source, const QString& target, bool keepDates, bool modifiedFromCreated);
// The same between an open source and an open target (file or folder), neither reached by a path
// again.
int CopyFileTimesAt(int sourceFd, int targetFd, bool keepDates, bool modifiedFromCreated);
// The times CopyFileTimes gives a target, from the source's status (in the order of futimens:
// access, modification); false when neither flag is set.
bool CopiedFileTimes(const struct statx& source, bool keepDates, bool modifiedFromCreated, struct timespec times[2]);

// The progress callback of a chunked file copy, called after each chunk. The copy loop sets
// CopyCancelFlag to 0 before the copy and stops as soon as the result is CopyCancel.
enum CopyProgressResult : int { CopyContinue = 0, CopyCancel = 1 };
extern qint32 CopyCancelFlag;    // 1: the copy stops
extern int CopyProgressGadget;  // the progress bar the callback drives (294 of the file-operation window)
int CopyProgressRoutine(qint64 totalBytes, qint64 bytesCopied);

// Hooks the main window installs; until then Escape is never down, no bar is drawn and the
// callback only lets Qt repaint.
extern std::function<bool()> EscapePressedHook;               // true while Escape is held down
extern std::function<void(int gadget, int value)> SetProgressBarHook;
extern std::function<void()> HandleWindowEventHook;           // handles one pending window event
// What the copy asks of the layers above, which hand these in at start-up (see
// ConnectLowerLayers): the question after Escape whether to stop (true: stop), and whether the
// program was asked to end. Unset, nothing is asked and nothing ends the copy.
extern std::function<bool()> CopyStopQuestionHook;
extern std::function<bool()> TerminationRequestedHook;


// The path with symbolic links and "." and ".." resolved as far as it exists; the part that does
// not exist yet is appended as it stands. Without a trailing "/".
QString ResolvedPath(const QString& path);

// Target of a shortcut: for a shell-link file (".lnk") its local or network target path, in
// double quotes when it holds a blank, then a blank and the arguments when there are any; for
// a symbolic link the path it points to (a relative one taken from the link's folder). "" for a
// link that is broken, truncated or not a link.
QString ResolveShortcut(const QString& path);

// The address of an internet shortcut file: the rest of the first line that begins with
// "URL=" (any case); "" when there is none.
QString ReadUrlShortcut(const QString& path);
