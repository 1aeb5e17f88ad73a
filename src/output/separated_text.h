#pragma once
#include <QString>

struct OutputOptions;

// The listing as text with one line per row: fields joined by `separator` (TAB or ";"), or, for
// CSV, each field in double quotes joined by ";" or ",". Written to options.target. noAsk is 1
// from the command line (no question), 0 from the window. True when the file was written.
bool ExportSeparatedText(const OutputOptions& options, const QString& separator, int noAsk);
bool ExportCsv(const OutputOptions& options, const QString& separator, int noAsk);
