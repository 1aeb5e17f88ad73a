#pragma once
#include <QString>

// The program's entry: prepares everything in a fixed order, runs, shuts down and returns the
// exit code (0 normal end, 1 a start-up failure).
int RunMainProgram(int argc, char** argv);

// Pieces of the start-up and shutdown that are also called on their own.
void ReadPolicyValues();
// SQLite set up for the program's single-threaded use, then started.
void PrepareDatabaseDriver();
void CleanWorkDir();
void WriteRegistryAtExit();
// Applies the saved placement of the main window (not in a batch run) and keeps it at the end.
void ApplyWindowPlacement();
void KeepWindowPlacement();
