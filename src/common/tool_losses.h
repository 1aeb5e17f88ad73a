#pragma once
// The files a listing has no values for because an outside program that reads them could not
// answer: it is not installed, does not start (or found no descriptor, process or memory to start
// just then), started but never answered its first request, could not read its control sample,
// was given up after its restarts, ended while the file waited for it, or had too little memory
// for the file (it said so, or the run's own address-space limit held it below what it is given).
// A file whose own request overran the time, ended the program or hit its memory limit is
// otherwise a damaged file, not a loss, and is never noted here.
//
// Steps: a listing begins the count (BeginToolLosses), the tool drivers note each file as they
// give up on it (NoteToolLoss) and a tool that failed for good (NoteToolFailed), the listing's end
// takes the counts (EndToolLosses). Notes outside a count (the outputs' thumbnails) are dropped.
//
// Invariants: a file is counted once per program however often it was asked; safe from any
// thread; the memory held grows by a few bytes per lost file at most.
#include <QString>
#include <QtGlobal>
#include <vector>

// Why a program gave a file no answer, from the least to the weightiest: a program's line names
// the weightiest cause among its files.
enum class ToolLossCause : quint8 {
  EndedWhileAnswering,  // it ended while the file waited behind another, and no other answered
  ShortOfResources,     // no descriptor, process or memory to start it just then (ToolLoss::error)
  ShortOfMemory,        // it had too little memory for the file (ToolLoss::file names the first)
  GivenUp,              // it kept ending and was not started again after its restarts
  NoFirstAnswer,        // it started, but ended or hung before answering its first request
  FailedControlSample,  // it runs, but could not read its control sample: it reads no file here
  NotStarted,           // it is there but could not be started (exec failed, or exit 126 or 127)
  NotInstalled,         // it is nowhere to be found
};

struct ToolLoss {
  QString tool;  // the program's name, as the user finds it installed ("exiftool", "pdfinfo")
  ToolLossCause cause = ToolLossCause::EndedWhileAnswering;
  qint64 files = 0;  // files without its values
  int error = 0;     // for ShortOfResources and NotStarted: the errno of its first such start ("Too many open files")
  QString file;      // for ShortOfMemory: the first file it had too little memory for
};

// Starts a count from nothing.
void BeginToolLosses();
// The count per program, in the order each was first noted, and the end of the count.
std::vector<ToolLoss> EndToolLosses();
// One file left without the values of `tool` for `cause`. `file` is its path, by which a file
// noted again counts once; an empty `file` counts at every note (a caller that asks once per file).
// `error` is the errno of a start that found no resources (ShortOfResources) or failed (NotStarted).
void NoteToolLoss(const QString& tool, ToolLossCause cause, const QString& file, int error = 0);
// `tool` failed for `cause` and is not asked again until the count ends: the files after this
// one are left without it (a tool run per file that could not answer its control request).
void NoteToolFailed(const QString& tool, ToolLossCause cause);
// Whether `tool` failed in the count under way, and why; always false outside a count.
bool ToolFailed(const QString& tool, ToolLossCause* cause);
// Which count is under way: a number that changes at each BeginToolLosses, 0 outside a count. A
// driver that judges its tool once per listing keeps its judgement for this number.
quint64 ToolLossCountNumber();
