#pragma once
// The image-metadata tool of a listing run: exiftool from PATH in its stay-open mode, asked once
// per file for the tags the run's columns declared (all of the file's tags when none were, or
// when a question goes beyond them), which then answer every column of that file.
//
// Steps: the first question of a run (or its first read-ahead) starts a tool; ExifToolTag sends
// one request per file and keeps the answer in ExifToolTags until another file is asked for;
// ExifToolReadAhead hands over the files the run will ask about next, so that idle tools (up to
// min(4, cores)) answer them meanwhile: while the rows wait for one tool, the answers of the
// others are taken in and they are handed more of those files, so that no tool stands idle
// behind a slower one (at most 256 answers wait for the rows); StopExifTool ends every tool at
// the end of the run.
//
// Owners: the run record (ExifToolProcess) owns its tool processes; nothing else talks to them.
//
// Invariants:
// - a request carries a file path as one argument only: its own bytes on a plain line, or a
//   C-string line when it holds CR or LF; a path that neither form can carry whole is not asked
//   (no name can add arguments to a request);
// - only regular files are asked about (a FIFO would hold the tool);
// - answers are matched to requests by their execute number, never by arrival alone;
// - a tool's start ends with its first answer (its version), within ExifToolAnswerLimitMs; a
//   file's answer then may take AnswerLimitMs (2 s and 1 s per MiB, at most ExifToolAnswerLimitMs)
//   from when the tool could begin it; a tool that overruns it is ended, and that file gets
//   empty values;
// - a tool that failed to start is not tried again in the same run; one that died is restarted
//   at most three times in a run;
// - a file that waited behind another in a tool that died is asked again; so is, once, a file
//   on whose own request the tool died before answering anything; a file no tool is left to
//   answer (none can be started, or they were given up) is a loss of the run (NoteToolLoss,
//   common/tool_losses.h), while one whose own request overran its time or ended the tool twice
//   is a damaged file and no loss;
// - a request is written whole or its tool is ended: no request ever joins a half-written one;
// - the values of a file do not depend on how many tools ran or which one answered.
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <vector>

// The value of `tag` ("[EXIF] Make", "[Composite] GPSLatitude") for the file `path`; empty when
// the file has no such tag, is not a regular file, or no tool can answer. Of a tag the tool gives
// more than once the first value counts; an OpenDocument's keywords ("[XMP] Keyword", one line
// each) are joined into one list, "a, b". Questions about the file last asked for are answered
// from ExifToolTags without a request.
QString ExifToolTag(const QString& path, const QString& tag);

// The tags ("[EXIF] Make") the questions of the coming run will name, in the order they are
// asked; the requests then ask the tool for these alone, which answers the same values for them
// as a request for every tag (the first of equal keys still wins). A question for a tag not
// declared makes every request of the run, that file's included, ask for every tag again. An
// empty list, or a key that is not "[Group] Name" of letters, digits, "-" and "_": every tag.
// Declared when the run's columns are prepared, before its first question.
void ExifToolAskOnly(const QStringList& tags);
// True while the run asks for every tag (no run yet, none declared, or one asked beyond them).
bool ExifToolAsksEveryTag();

// The files the run will ask about next, in the order it will ask (the image entries of a
// folder, once its entries are sorted). Replaces the list given before; answers read ahead for
// files of that list that were not asked for are dropped.
void ExifToolReadAhead(const QStringList& paths);

// Ends every tool of the run: asks each to leave its stay-open mode, gives them 200 ms together,
// then ends the rest by force. Always empties ExifToolTags and forgets the run and the tags it
// declared. Returns 0.
int StopExifTool();

// The pids of the tools now running (tests and benchmarks look at them).
std::vector<pid_t> ExifToolPids();

// The record of our tool processes in the work folder (see RecordChild in platform/process.h);
// the start-up ends the processes a crashed run left in it.
QString ExifToolRecordFile();
