#pragma once
#include <signal.h>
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
// The same for the record of our children that a later start reads to end those left behind
// (see RecordChild in platform/process.h): removed only once every registered group is gone.
void RemoveRecordAtTermination(const std::string& path);
// Whether a signal is ending the process now (its handler is at work while the other threads
// still run): a child started or a record written from then on would outlive the cleanup, so
// neither is done (a thread about to start a child waits for the end instead).
bool TerminationUnderway();
// Around each write of such a record: false (and nothing to end) when the end is under way, and
// the record must not be written; otherwise the end waits for RecordWriteEnds (a second at
// most) before it removes the record.
bool RecordWriteBegins();
void RecordWriteEnds();
// Around the start of a child whose group is registered with EndGroupAtTermination: the ending
// signals wait on this thread until ChildStartEnds (which gives back `saved`), a thread that
// begins while an end is under way waits for the end, and the end waits for every start begun
// (a second at most) before it ends the registered groups, so no child started meanwhile is
// missed and left writing into a folder the end removes.
void ChildStartBegins(sigset_t* saved);
void ChildStartEnds(const sigset_t& saved);
void ForgetAtTermination(const std::string& path);
// A child's process group that may write into such a folder (every waited-for child registers
// itself when it starts, our office too): ended first and waited for (a few seconds at most; a
// process killed in the middle of a call still finishes it), so that it puts nothing there
// while the folder goes. Forgotten again once the child was reaped.
void EndGroupAtTermination(pid_t group);
void ForgetGroupAtTermination(pid_t group);

// A run whose result is being put in place, or is in place, must not be ended half-way by a
// signal. From HoldTermination on, such a signal ends nothing: it is held, and
// TerminationRequested() says it came, so that long loops stop as after Escape. Left held, it is
// dropped: the run ends as it was going to. ReleaseTermination ends the hold; a signal held
// meanwhile then ends the process as it would have when it came. Without effect once signals go
// to the window. Safe from any thread.
void HoldTermination();
void ReleaseTermination();

// Catches the signals from now on and turns each into a close event of `window`; called once
// the main window exists, only when the main loop is going to run.
void ConnectTerminationToWindow(int window);
// True once such a signal arrived. Long loops look at it with their Escape poll and stop as
// after Escape and Yes; an open question is answered as by its cancel.
bool TerminationRequested();
