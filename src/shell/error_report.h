#pragma once
// The report of an error nothing else handles (a fatal signal, an exception nobody caught).
//
// Steps and ownership: InstallErrorHandler (start-up, once the texts are readable) formats every
// fixed text of the report, gives the handlers an alternate stack and installs them;
// PrepareErrorReportFile (once WorkDir exists) opens an unnamed private file there and prepares
// the reporter's start; SetErrorReportToStderr marks a batch run. When the error comes, the
// handler uses async-signal-safe calls only: it writes the report into that file (in a batch run,
// or without a file, to stderr), starts a fresh process of the program with "--error-report" and
// the file as its input, waits for it and ends with exit code 1. The reporter shows the report,
// asks whether to copy it to the clipboard and does so on Yes. Nothing is saved on the way.
//
// The report's last line names the source file and line of the step that was running, as the
// program records it with MarkStep.
#include <QString>

#include "common/step_mark.h"  // MarkStep, which the report reads

void InstallErrorHandler();
void PrepareErrorReportFile();
void SetErrorReportToStderr(bool on);

// The reporter's entry: true for the parameter that starts it; RunErrorReporter reads the report
// from stdin, shows it and returns 0 once it was shown.
bool IsErrorReporterCall(int argc, char** argv);
int RunErrorReporter(int argc, char** argv);

// The report as the handler writes it, for the given failure.
QString ErrorReportText(const char* message, long code, const char* file, int line);
// For tests: the program started as the reporter (the running program's own file by default).
void SetErrorReporterProgram(const QString& path);
