#include "platform/gui/long_loop.h"

#include <QApplication>
#include <QCursor>

#include "platform/gui/events.h"
#include "platform/gui/requester.h"
#include "platform/termination.h"

bool CursorsLoaded = false;

namespace {
bool waitCursorShown = false;
QString escapeTitle, escapeText;
}  // namespace

// The toolkit's own cursor shapes are always there: a cursor is made only when it is shown.
void LoadCursors() { CursorsLoaded = true; }

void SetEscapeQuestion(const QString& title, const QString& text) {
  escapeTitle = title;
  escapeText = text;
}

void ShowWaitCursor() {
  if (!CursorsLoaded) return;
  if (waitCursorShown) QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
  else QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  waitCursorShown = true;
}

void ShowArrowCursor() {
  if (waitCursorShown) QApplication::restoreOverrideCursor();
  waitCursorShown = false;
}

bool EscapeStopRequested(EscapePoll& poll, int iconFlags) {
  // A request to end the program (a signal) stops the loop as Escape and Yes would; the loop
  // drops the close event it raised, so it is asked for here.
  if (TerminationRequested()) return true;
  if (poll.sinceLast.isValid() && poll.sinceLast.elapsed() < poll.intervalMs) return false;
  poll.sinceLast.start();
  if (!PollEscapeOnly()) return TerminationRequested();
  const int answer = MessageRequester(escapeTitle, escapeText, ReqYesNo | iconFlags);
  // The question took its time; the next look is a full interval away.
  poll.sinceLast.start();
  return answer == AnswerYes || TerminationRequested();
}
