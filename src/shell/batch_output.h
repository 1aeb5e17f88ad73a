#pragma once
#include <QString>
#include <memory>

class Listing;
struct OutputOptions;

// The batch output of the command line: puts the listing of the command-line folder out to the
// target without asking anything. Every kind has one row in the dispatch table (batch_output.cpp);
// an output plugs in there.

// Puts `listing` (null: none was made) out as asked for, with the output options of the run's
// settings (`settings`; its listing and target are set here); returns the exit code: 0 when it was written whole (stderr stays
// empty), 3 when it was written but something was left out (one line on stderr per kind of loss,
// with the count and the first reason, and one per folder or file the listing could not read),
// 2 (with one line on stderr saying why) when nothing was put out, 141 (quietly, as shell tools
// end on SIGPIPE) when standard output was closed by its reader.
int RunBatchOutput(const std::shared_ptr<const Listing>& listing, const OutputOptions& settings);

// Says on stderr that no output was made, the path concerned (when there is one) and why, in one
// line; returns 2, the exit code then.
int RefuseBatchOutput(const QString& path, const QString& why);

// Whether a batch target is standard output: "-", or a name of the very file, pipe or terminal
// that standard output is (/dev/stdout, a link to it). The text kinds stream there.
bool NamesStandardOutput(const QString& target);

// The target completed for a kind that writes a file: the kind's default extension appended
// (trailing "/" removed first) unless the target ends in one of the kind's extensions or is
// standard output, a device, a pipe or a socket (left as named). For
// "files" the folder with trailing "/". Empty for kinds without a target.
QString CompleteBatchTarget(const QString& kind, const QString& target);
