#pragma once
// Media describers: `tbu-media` children (our own program over the media library, one thread
// each) are the only parsers of media files. A few of them describe a folder's audio and video
// files ahead of the rows, in parallel, while the listing reads the values of the file before,
// and go on into the next folders' files; one more answers on demand: a file nobody handed over,
// or a parameter a description lacks. The library can spin for good on a damaged file, and only
// a child can be ended then. Loading the library is a child's cost beyond its files, so the
// read-ahead children are started as the files come: one at the first need, another while many
// files wait for one or an answer is slow while files wait; nobody waits for a child to load
// before handing it files.
//
// Steps: MediaDescribersReadAhead hands over the files the run opens next, in that order, and
// MediaDescribersLater the next folders' files the run's look-ahead lists (look_ahead.h), which
// the children describe once those are given; each read-ahead child gets up to two files at a time; TakeMediaDescription of such a file waits for
// its description; files of the list passed over are dropped; DescribeMediaNow asks the
// on-demand child about one file; MediaDescribersEndReadAhead forgets the list at a run's end;
// StopMediaDescribers ends the children.
//
// Owners: this module owns the children and the queue; the GUI thread alone calls it. Whenever it
// waits (for a description, for the on-demand child), and whenever the listing waits for another
// family of readers during a run (look_ahead.h), it looks after every child: takes in their
// answers, judges their times and gives them more files, so a child that holds a file long (a
// damaged one) holds no other, and damaged files cost their times side by side, wherever they
// lie in the list, and beside those of the other families.
//
// Invariants:
// - a file's description may cost its child AnswerLimitMs of processor time (2 s and 1 s per
//   MiB, at most MediaAnswerLimitMs), counted from when the file reached the front of the
//   child's files (/proc/<pid>/stat, read once as much wall-clock time has passed and then as
//   seldom as the rest allows), and AnswerCeilingMs of it in wall-clock time for a child that
//   spends none; a child that overruns either is killed and replaced, and the file it held gets
//   a failed description (the caller shows nothing for it and does not ask again); children that
//   hold damaged files run out their budgets side by side, not in turn; a busy machine, on which
//   a child waits for a processor, gives the descriptions a quiet one gives;
// - the descriptions read ahead and not yet taken are bounded by their bytes (no child is given
//   a file while they hold MostHeldBytes), never by a count of files near the row; those of
//   folders the rows have passed are let go; reading ahead into the next folders that mostly goes
//   unused stops for the run (LookAheadUse);
// - every child's first request is its control sample (common/control_samples.h): a child that
//   describes it right works, and what it fails on afterwards is a damaged file, which costs no
//   restart; a child that ends or answers nonsense is killed and replaced too; after three
//   children in a row that failed to start, ended, hung or answered wrong before they described
//   their sample right, no child is started in this program any more (the program cannot be run,
//   or it reads no media file here);
// - a file that waited behind another in a child that failed is given to another child; so is,
//   once, a file whose child ended before its answer was whole, whether the child ended by
//   itself or was killed from outside, before or while it wrote (a second such end is the
//   file's doing);
// - a description names the file as the child found it (device, inode, size, modification
//   time): the caller uses it only for the same file;
// - a description holds only the parameters `MediaDescriptionAnswers` names, or those asked.
#include <sys/stat.h>

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "common/tool_losses.h"

struct MediaDescription {
  bool opened = false;  // the library could read the file
  bool failed = false;  // the child overran its budget, ended twice or answered nonsense on the file
  bool ended = false;   // failed: the child ended on it twice (which a child short of memory does)
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified{};
  // "kind stream parameter" -> the value's text; values that are empty are not kept.
  QHash<QString, QString> values;
};

// True while children can be had: `tbu-media` is found (FindTool) and the program has not given
// up on it. Before the first read-ahead it starts the on-demand child to learn it.
bool MediaDescribersUsable();

// The files of folder `folder` of the run the rows open next, in that order. Replaces the list
// given before, but for the files of the folders after it: what is held or waits for the folders
// before it is let go. Nothing when no child can be had.
void MediaDescribersReadAhead(size_t folder, const QStringList& paths);
// Files of folder `folder`, after the current one, to describe once the current folder's are
// given (after a first MediaDescribersReadAhead of the run); how many more it takes now.
void MediaDescribersLater(size_t folder, const QStringList& paths);
size_t MediaDescribersRoom();
// The end of a run: its list is forgotten; the children finish what they hold.
void MediaDescribersEndReadAhead();

// How a question for a description read ahead was answered.
enum class MediaTaken {
  Taken,     // the description (one with `failed` set when the child failed on the file)
  NotGiven,  // the file was given to no child (the files before it in the list are dropped)
  Stopped,   // `stop` answered true while the description was waited for
};
// The description of `path` when it was handed over (waits for it, asking `stop` now and then).
MediaTaken TakeMediaDescription(const QString& path, MediaDescription* description,
                                const std::function<bool()>& stop = {});

// Asks the on-demand child about `path` now: a plain description when `parameters` is empty,
// else one of these ("KIND:PARAMETER", as `tbu-media` takes them). False when no child can be
// had (MediaDescribersMissed) or a parameter is none; a child that failed on the file gives true
// and `failed`.
// `stop`, asked while the answer is waited for, gives the question up (false, and no child missed).
bool DescribeMediaNow(const QString& path, const QStringList& parameters, MediaDescription* description,
                      const std::function<bool()>& stop = {});
// Whether the last DescribeMediaNow that gave false found no child to ask.
bool MediaDescribersMissed();
// Why no child can be had (not installed, not started, given up) or, after MediaDescribersMissed,
// why none was had for that question (see common/tool_losses.h).
ToolLossCause MediaDescribersLossCause();
// The errno of the last start of a child that found no descriptor, process or memory free (then
// the cause is ShortOfResources), or that the system refused (NotStarted); 0 after one that
// started.
int MediaDescribersStartError();

// True when a plain description holds `parameter` of streams of `streamKind`.
bool MediaDescriptionAnswers(int streamKind, const QString& parameter);

// The most read-ahead children that run side by side (four, or fewer processors).
int MediaDescriberLimit();
// The number of read-ahead children running (0 before the first need and when none can be had).
int MediaDescriberCount();
// Children killed for overrunning their time since the program started (tests look at it).
int MediaDescriberTimeOuts();

// Ends the children (they end at the end of their input; a child still busy is killed) and
// forgets that none could be had.
void StopMediaDescribers();
