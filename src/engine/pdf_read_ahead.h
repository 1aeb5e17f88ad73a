#pragma once
// The PDF reader's tools (pdfinfo, and pdffonts for the readability), run ahead of the rows by a
// few worker threads, each waiting for one child at a time.
//
// Steps: before a folder's rows are made, the run queues its PDF files in row order
// (QueuePdfDocuments); the workers run the tools on them in that order (RunPdfTools). When a row
// asks (TakePdfAnswers), a finished file's answers are handed over, a file being read is waited
// for, and a file nobody took yet is left to the row, which runs the tools itself, as it does
// for a file that was never queued.
//
// Bounds: at most PdfReadAheadWorkers() children at once, each under the same time, idle,
// output and memory limits as a child run for the row itself; workers start a file only while
// fewer than PdfFilesAhead files are started and not yet taken. A new folder replaces the queue;
// files of the old one still being read are finished and forgotten. Stop kills the children of
// the workers at once (their runs are cancelled) and returns only when no worker is left.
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
// The PDF files of the folder whose rows come next, in row order; `fonts`: pdffonts too.
void QueuePdfDocuments(std::vector<QString>&& paths, bool fonts);
// The answers of the tools for `path`, when they were read ahead of the file as it is now and
// with the same `fonts`; false: the caller runs the tools itself.
bool TakePdfAnswers(const QString& path, bool fonts, PdfToolAnswers* answers);
// Ends the workers (their children killed) and forgets the queue.
void StopPdfReadAhead();

// The workers for one scope of the listing run.
using PdfReadAheadScope = ReadAheadScope<StartPdfReadAhead, StopPdfReadAhead>;
