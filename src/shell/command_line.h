#pragma once
#include <QString>
#include <QStringList>

// The command line: a folder to list, a list configuration (".tbu") and one batch output
// ("output,KIND,TARGET"). The shell has split and unquoted the parameters already, so each is
// taken as given; a relative folder or configuration is made absolute.

// The parameters of argv without the program name, as the toolkit left them.
QStringList CommandLineParameters(int argc, char** argv);
// True for a batch parameter: "output" and a comma, in any case.
bool IsBatchParameter(const QString& parameter);
// Sets StartArgFolder, StartArgConfigFile, BatchMode, BatchOutputKind and BatchOutputTarget.
// False after the message about a configuration or folder that does not exist (exit code 1).
bool ReadCommandLine(const QStringList& parameters);
// An existing folder or file path made absolute from the current folder, without "." parts.
QString AbsolutePath(const QString& path);
