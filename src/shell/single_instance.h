#pragma once
#include <QString>

// One instance of the program works at a time. A second start hands its folder and list
// configuration to the running one, tells the user that it is busy listing or has its
// file-operation window open, or brings its window to the front, and then ends.

// Takes the instance-check lock `name` (the first character of the program's name). 1 when
// another process holds it already; 0 when this process got it (kept until the end; later calls
// return 0 at once).
int CheckSingleInstance(const QString& name);
void ReleaseInstanceMutex();
// Where the running instance listens for hand-overs: a socket in the private work folder.
QString HandOverSocketPath();
// The second start's decision, after the command line was read; returns the exit code.
int HandToRunningInstance(int parameterCount);
