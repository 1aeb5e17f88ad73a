#include "common/long_loop.h"

#include <QApplication>

#include "platform/gui/events.h"
#include "platform/gui/requester.h"
#include "platform/termination.h"
#include "shell/environment.h"
#include "shell/text_table.h"

namespace {
bool waitCursorShown = false;
}

void ShowWaitCursor() {
  if (!CursorsLoaded) return;
  if (waitCursorShown) QApplication::changeOverrideCursor(WaitCursor);
  else QApplication::setOverrideCursor(WaitCursor);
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
  const int answer = MessageRequester(Txt(QStringLiteral("TXT00081")), Txt(QStringLiteral("TXT00082")), ReqYesNo | iconFlags);
  // The question took its time; the next look is a full interval away.
  poll.sinceLast.start();
  return answer == AnswerYes || TerminationRequested();
}
