#pragma once
// What every long loop of the program shares: the wait cursor while it works, and a look at the
// window events now and then, where Escape asks whether to stop.
#include <QElapsedTimer>
#include <QString>

// Start-up step of the window: the wait cursor may be shown from now on. A run without a window
// (a batch run) never loads them, and no cursor is ever made there.
extern bool CursorsLoaded;
void LoadCursors();

// The wait cursor while work goes on, the arrow again after it (only when the cursors were loaded).
void ShowWaitCursor();
void ShowArrowCursor();

// A loop's look at the events, at most every `intervalMs`, so a loop over a million entries does
// not spend its time in the event loop while Escape still answers at once.
struct EscapePoll {
  QElapsedTimer sinceLast;
  int intervalMs = 30;
  void Restart() { sinceLast.invalidate(); }
};
// True when Escape was pressed and the question (Yes/No, with `iconFlags`) was answered Yes, or
// when the program was asked to end (a signal).
bool EscapeStopRequested(EscapePoll& poll, int iconFlags);
// The question's title and text, handed in from the text table once it is readable.
void SetEscapeQuestion(const QString& title, const QString& text);
