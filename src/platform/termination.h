#pragma once
// A request to end the program from outside (SIGTERM at logout, SIGINT from a terminal, SIGHUP):
// it becomes a close request of the main window, so settings are saved as after the close box.

// Catches the signals; called first thing at start-up, before the toolkit exists.
void InstallTerminationHandler();
// Turns a caught signal into a close event of `window`; called once the toolkit is up.
void ConnectTerminationToWindow(int window);
// True once such a signal arrived.
bool TerminationRequested();
