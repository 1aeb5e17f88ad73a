#pragma once
#include <sys/types.h>

#include <string>

// A request to end the program from outside (SIGTERM at logout, SIGINT from a terminal, SIGHUP):
// while the main loop runs, it becomes a close request of the main window, so settings are saved
// as after the close box. Until then, and in a second start or a batch run, which never reach the
// main loop, the signal ends the process as it always does.

// A file of this run that must not outlive it (the list database, tens of megabytes): where a
// signal ends the process as it always does, the file is removed first and the signal then
// ends the process (the exit status tells which signal). Where the signal becomes a close of the
// window, the orderly end removes it. A signal the process was started to ignore stays ignored.
// Safe to call again with the same path.
void RemoveAtTermination(const std::string& path);
// The same for a folder of this run (a tool's run folder, the office's temporary files): removed
// with everything in it, never following a link. Forgotten again when the run removes it itself.
// Safe from any thread.
void RemoveTreeAtTermination(const std::string& folder);
// The same for a socket of this run that a child made (our office's pipe): removed only while it
// is a socket of this user.
void RemoveSocketAtTermination(const std::string& path);
void ForgetAtTermination(const std::string& path);
// A child's process group that may write into such a folder (every waited-for child registers
// itself when it starts, our office too): ended first, so that it puts nothing there while the
// folder goes. Forgotten again once the child was reaped.
void EndGroupAtTermination(pid_t group);
void ForgetGroupAtTermination(pid_t group);

// Catches the signals from now on and turns each into a close event of `window`; called once
// the main window exists, only when the main loop is going to run.
void ConnectTerminationToWindow(int window);
// True once such a signal arrived. Long loops look at it with their Escape poll and stop as
// after Escape and Yes; an open question is answered as by its cancel.
bool TerminationRequested();
