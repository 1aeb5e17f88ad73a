#pragma once
// The image-metadata tool of a listing run: exiftool from PATH in its stay-open mode, asked once
// per file for the tags the run's columns declared for that kind of file (all of the file's tags
// when none were, or when a question goes beyond them), which then answer every column of that
// file.
//
// Steps: the first question of a run (or its first read-ahead) starts a tool; ExifToolTag sends
// one request per file and keeps the answer in ExifToolTags until another file is asked for;
// ExifToolReadAhead hands over the files of the folder the run asks about next, and
// ExifToolReadAheadLater those of the folders after it that the run's look-ahead lists
// (look_ahead.h), so that idle tools (up to min(4, cores)) answer them meanwhile: while the rows
// wait for one tool, or for another family of readers, the tools' answers are taken in and they
// are handed more of those files, so that no tool stands idle behind a slower one (the answers
// waiting for the rows hold at most 4 MiB); StopExifTool ends every tool at the end of the run.
//
// Owners: the run record (ExifToolProcess) owns its tool processes; nothing else talks to them.
//
// Invariants:
// - a request carries a file path as one argument only: its own bytes on a plain line, or a
//   C-string line when it holds CR or LF; a path that neither form can carry whole is not asked
//   (no name can add arguments to a request);
// - only regular files are asked about (a FIFO would hold the tool);
// - a file of LargeFileBytes or more, or a sparse one (SparseFileBytes or more, less than an
//   eighth of it stored) is asked with "-fast": the tool then never reads it to its end (looking
//   for a trailer, or counting a header of one repeated byte, about a second per GiB), and so
//   costs what a small file costs; such a file loses what the tool finds only past its data (a
//   JPEG's trailers, a WAV's or AVI's chunks after the audio or video, a GIF's later comments),
//   which a smaller file keeps;
// - answers are matched to requests by their execute number, never by arrival alone;
// - an answer's time is the processor time the tool spends on it, from when its request became
//   the front: a file's may take AnswerLimitMs (2 s and 1 s per MiB, at most
//   ExifToolAnswerLimitMs), the tool's start, which ends with its first answer (its control
//   sample's), ExifToolStartLimitMs; so a busy machine gives the same answers as a quiet one. A
//   tool that spends no processor time on it (one that waits for something that never comes) has
//   a ceiling of the rows' waiting time (for the tools or for the other families of readers, in
//   which its output is read as it comes), less the time the tool waited for a processor meanwhile:
//   AnswerCeilingMs of the budget for a file, and ExifToolStartCeilingMs for its start. A tool that
//   overruns either is ended, and that file gets empty values;
// - the first request of every tool is its control sample (common/control_samples.h), and a
//   right answer tells a tool that works: a tool that failed to start is not tried again in the
//   same run (but for one that found no descriptor, process or memory free: that file is lost,
//   and a later one tries again); one that ended, or was ended, is started again as often as the
//   new one answers its sample right, and three restarts that never do give the program up;
// - a tool ended on a damaged file is replaced while the rows wait for another one, and the files
//   it held go back to their place in the rows' order: as many tools work as before, and a file
//   is asked alone only when the rows come to it and no tool holds it;
// - a file that waited behind another in a tool that ended is asked again; so is, once, the file
//   a tool ended on; a file no tool is left to answer (none can be started, none answers its
//   sample right, or they were given up) is a loss of the run (NoteToolLoss,
//   common/tool_losses.h), while one whose own request overran its time or the output limit, or
//   ended a tool twice (the second one having read its control sample after the first end), is
//   a damaged file and no loss (but for one that ended it while this run's own address-space
//   limit held the tool below DocumentToolAddressSpace: a loss for want of memory);
// - nothing is written to the tool the rows wait for: a request cut short ends its tool, which
//   would leave the answer being read half read;
// - a request is written whole or its tool is ended: no request ever joins a half-written one;
// - an answer asked ahead of its row stands only for the file as the row finds it (device, inode,
//   size and change time as when it was asked); a file changed since is asked again;
// - the values of a file do not depend on how many tools ran, which one answered, or how busy
//   the machine is.
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <vector>

// See the invariants above.
constexpr qint64 LargeFileBytes = qint64(1) << 30;
constexpr qint64 SparseFileBytes = qint64(64) << 20;

// The value of `tag` ("[EXIF] Make", "[Composite] GPSLatitude") for the file `path`; empty when
// the file has no such tag, is not a regular file, or no tool can answer. Of a tag the tool gives
// more than once the first value counts; an OpenDocument's keywords ("[XMP] Keyword", one line
// each) are joined into one list, "a, b". The editing time of office documents is the tool's
// number, not its rounded text, when every tag is asked or it is declared so (ExifToolAskOnly):
// "[FlashPix] TotalEditTime" in seconds, "[XML] TotalEditTime" in minutes. Questions about the file last asked for are answered from ExifToolTags without a
// request.
QString ExifToolTag(const QString& path, const QString& tag);

// Which files of a run a declared tag is asked about: every file, or those of one content
// branch (ChooseContentBranch of the file's extension, content_branch.h).
enum class ExifToolFiles { Every, Images, Documents, Audio, Video };

// The run's questions are declared: from now until StopExifTool a file is asked only for the
// tags declared for its files (none yet), and a file with none declared is not asked at all.
// Called when the run's columns are prepared, before its first question.
void ExifToolBeginDeclaration();
// Declares tags ("[EXIF] Make") that questions of the run may name about `files`, besides those
// declared before (a declaration is begun when none was). A request names its file's tags in the
// order declared; the tool answers the same values for them as a request for every tag (the
// first of equal keys still wins). A question for a tag not declared for its file makes every
// request of the run, that file's included, ask for every tag again. A key that is not "[Group]
// Name" of letters, digits, "-" and "_" is never in an answer: it is declared, and not asked. A
// key ending in "#" ("[FlashPix] TotalEditTime#") declares the key without it in the tool's
// numeric form: its requests ask the number before any printed tag, so that the number is the
// key's first value, also when every tag is asked. Declared tags take effect for requests not
// yet made; answers read ahead without them are dropped.
void ExifToolAskOnly(const QStringList& tags, ExifToolFiles files = ExifToolFiles::Every);
// True while the run asks for every tag (no run yet, none declared, or one asked beyond them).
bool ExifToolAsksEveryTag();

// The files of folder `folder` of the run that it will ask about next, in the order it will ask
// (the image entries of a folder, once its entries are sorted). Replaces the list given before,
// but for the files of the folders after it; answers read ahead for the folders before it are
// dropped.
void ExifToolReadAhead(size_t folder, const QStringList& paths);
// Files of folder `folder`, after the current one, that idle tools may answer ahead once the
// current folder's are asked (the run's look-ahead, look_ahead.h); how many more they take now.
void ExifToolReadAheadLater(size_t folder, const QStringList& paths);
size_t ExifToolReadAheadRoom();

// Ends every tool of the run: asks each to leave its stay-open mode, gives them 200 ms together,
// then ends the rest by force. Always empties ExifToolTags and forgets the run and the tags it
// declared. Returns 0.
int StopExifTool();

// The pids of the tools now running (tests and benchmarks look at them).
std::vector<pid_t> ExifToolPids();

// The record of our tool processes in the work folder (see RecordChild in platform/process.h);
// the start-up ends the processes a crashed run left in it.
QString ExifToolRecordFile();
