#pragma once
// The application object of the toolkit layer.

// Starts the toolkit. Without a display (no DISPLAY or WAYLAND_DISPLAY and no platform chosen
// in QT_QPA_PLATFORM) it runs on the offscreen platform; `headlessAllowed` says whether such a
// run may go on (a batch output) or has no monitor to show anything on. With `neverDisplay` (a
// batch run) it runs offscreen whatever the environment names: a display that is gone (a stale
// DISPLAY of sudo, cron or a dead ssh forwarding) would end the process, and a batch run shows
// nothing. The environment of the programs it starts stays as it was (an editor or the clipboard
// tools still find the display). The "runtime-<user>" folder the toolkit makes in the temporary
// folder without a usable XDG_RUNTIME_DIR is removed again here and by GuiClose, when it was not
// there before and is empty.
void GuiOpen(int& argc, char** argv, bool headlessAllowed, bool neverDisplay = false);
// The toolkit's own messages (a runtime folder it does not like, a display it cannot reach, a
// missing plugin) stay off stderr, which belongs to the program's own lines: a run that did its
// work leaves it empty. TABULON_TOOLKIT_MESSAGES=1 lets them through, for debugging. A fatal one
// becomes one line; while the toolkit starts, the process then ends with exit code 1. Call first.
void InstallToolkitMessageFilter();
// The application object of a batch run, which never meets a display: a QCoreApplication (no
// window, widget, font of the desktop, cursor or pixmap can be made), or with `drawing` (printing
// with QPrinter and QPainter) a QGuiApplication on the offscreen platform. `programName` is
// argv[0]; the toolkit is given no other argument.
void BatchAppOpen(char* programName, bool drawing);
// Ends the application object, whichever was made.
void GuiClose();
// True when the run has no visible display (offscreen platform, or no GUI application at all):
// requesters then never block.
bool GuiIsHeadless();
// Number of attached monitors; 0 when there is no display to show a window on.
int ExamineDesktops();
// Height in pixels of monitor `index` (0 = the primary one); 0 when there is none.
int DesktopHeight(int index);
// Vertical logical dots per inch of the primary screen; 0 when unknown.
double DesktopDpi();
