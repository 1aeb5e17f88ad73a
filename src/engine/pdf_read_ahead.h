#pragma once
// The PDF reader's tools (pdfinfo, and pdffonts for the readability), run ahead of the rows by a
// few worker threads, each waiting for one child at a time.
//
// Steps: before a folder's rows are made, the run queues its PDF files in row order
// (QueuePdfDocuments); the workers run the tools on them in that order (RunPdfTools), and
// workers with nothing of the folder to do run them on the PDF files of the next folders, as the
// run's look-ahead lists them (PdfReadAheadLater; look_ahead.h, folder_look_ahead.h). When a row
// asks (TakePdfAnswers), a finished file's answers are handed over, a file being read is waited
// for, and a file nobody took yet is read right there, on the row's thread; the row runs the
// tools itself for a file that was never queued. Meanwhile the other families go on.
//
// Bounds: at most PdfReadAheadWorkers() children at once, each under the same time, idle,
// output and memory limits as a child run for the row itself; workers start a file only while
// the answers finished and not yet taken hold less than a bound of bytes (each tool's output is
// capped), never by a count of files near the row: a file whose tool hangs holds its own worker
// until its limit, and the others go on past it, into the next folders too, so hanging files
// run out their limits side by side. A new folder replaces the queue; files of the old one still
// being read are finished and forgotten, answers read ahead for folders the rows have passed are
// let go. Stop kills the children of the workers at once (their runs are cancelled) and returns
// only when no worker is left.
//
// Invariant: a row's values never depend on the read-ahead: answers are taken only for the file
// as it was read (device, inode, size, modification time, checked when the row asks), and a
// file's answers are the same whoever ran its tools.
#include <QString>
#include <vector>

#include "engine/pdf_columns.h"
#include "engine/read_ahead_pool.h"

// Children the read-ahead runs side by side.
int PdfReadAheadWorkers();

// Starts `workers` threads (none: every file's tools are run when its row asks).
void StartPdfReadAhead(int workers);
// The PDF files of folder `index` of DirectoryArray, whose rows come next, in row order; `fonts`:
// pdffonts too.
void QueuePdfDocuments(size_t index, std::vector<QString>&& paths, bool fonts);
// PDF files of folder `index`, after the current one, that the workers may read ahead; how many
// more it takes now.
void PdfReadAheadLater(size_t index, std::vector<QString>&& paths, bool fonts);
size_t PdfReadAheadRoom();
// How a row's question was answered.
enum class PdfTaken {
  Taken,    // `answers` holds what the tools said, read ahead for the same `fonts`
  NotRead,  // the caller runs the tools itself
  Stopped,  // `stop` was set while the answers were waited for: the row gives the file up
};
// The answers of the tools for `path`, when they were read ahead with the same `fonts` (the
// caller checks that they hold for the file as it is now). `stop` is asked while a worker's run
// is waited for (a hanging tool holds it until its limit).
PdfTaken TakePdfAnswers(const QString& path, bool fonts, PdfToolAnswers* answers, const std::function<bool()>& stop = {});
// Ends the workers (their children killed) and forgets the queue.
void StopPdfReadAhead();

// The workers for one scope of the listing run.
using PdfReadAheadScope = ReadAheadScope<StartPdfReadAhead, StopPdfReadAhead>;
