#pragma once
#include <QString>
#include <QStringList>

// The command line: a folder to list, a list configuration (".tbu") and one batch output
// ("output,KIND,TARGET"); before them the options "--help" ("-h") and "--version", and "--",
// after which every parameter is a folder or a configuration. The shell has split and unquoted
// the parameters already, so a folder or configuration is taken as given (a relative one made
// absolute); blanks, TABs and quotes are looked through only to recognise the batch word.

// What has to be known before the toolkit starts: it takes its own options out of the
// arguments it is given, and a batch run must not meet a display at all.
struct EarlyArguments {
  bool help = false;
  bool version = false;
  bool batch = false;       // a batch parameter before "--"
  int beforeOptionsEnd = 1; // argv's entries before "--" (the program name counts), which the
                            // toolkit may look through for its own options (not in a batch run)
  QStringList afterOptions; // the parameters after "--", as given
};
EarlyArguments ReadEarlyArguments(int argc, char** argv);

// The usage text of "--help" and the version line of "--version", each ending in a line break.
QString UsageText();
QString VersionText();

// The parameters of argv without the program name, as the toolkit left them.
QStringList CommandLineParameters(int argc, char** argv);
// True for the batch word: once TABs, double quotes and the outer blanks are gone, "output"
// (in any case) on its own or followed by a comma or a blank.
bool IsBatchParameter(const QString& parameter);
// Sets StartArgFolder, StartArgConfigFile, BatchMode, BatchOutputKind and BatchOutputTarget
// from `parameters`, of which those from `literalFrom` on (the ones after "--") are folders or
// configurations whatever they say. Returns 0, or the exit code after saying why: 1 for a
// configuration or folder that does not exist, 2 for a second batch output.
int ReadCommandLine(const QStringList& parameters, qsizetype literalFrom = -1);
// An existing folder or file path made absolute from the current folder, without "." parts.
QString AbsolutePath(const QString& path);
