#pragma once
#include <QString>

// The batch output of the command line: puts the listing of the command-line folder out to the
// target without asking anything. Every kind has one row in the dispatch table (batch_output.cpp);
// an output plugs in there.

// Runs the output asked for; returns the exit code: 0 when it was written whole (stderr stays
// empty), 3 when it was written but something was left out (one line on stderr per kind of loss,
// with the count and the first reason), 2 (with one line on stderr saying why) when nothing was
// put out.
int RunBatchOutput();

// Says on stderr that no output was made, and why (one line); returns 2, the exit code then.
int RefuseBatchOutput(const QString& why);

// The target completed for a kind that writes a file: the kind's default extension appended
// (trailing "/" removed first) unless the target ends in one of the kind's extensions. For
// "files" the folder with trailing "/". Empty for kinds without a target.
QString CompleteBatchTarget(const QString& kind, const QString& target);
