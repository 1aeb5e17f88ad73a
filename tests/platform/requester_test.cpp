#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "platform/gui/requester.h"
#include "platform/termination.h"

TEST(Requester, DefaultAnswers) {
  EXPECT_EQ(DefaultAnswer(ReqOk | ReqIconError), AnswerOk);
  EXPECT_EQ(DefaultAnswer(ReqYesNo), AnswerYes);
  EXPECT_EQ(DefaultAnswer(ReqYesNo | ReqIconWarning | ReqDefaultSecond), AnswerNo);
  EXPECT_EQ(DefaultAnswer(ReqOkCancel | ReqDefaultSecond), AnswerCancel);
  EXPECT_EQ(DefaultAnswer(ReqYesNoCancel), AnswerYes);
}

TEST(Requester, OffscreenRunsNeverBlockAndTestsCanAnswer) {
  RequesterLog().clear();
  // Offscreen: the default button answers at once.
  EXPECT_EQ(MessageRequester("Stop", "Stop the listing?", ReqYesNo | ReqDefaultSecond), AnswerNo);
  ScriptRequesterAnswer(AnswerYes);
  ScriptRequesterAnswer(AnswerNo);
  EXPECT_EQ(MessageRequester("Stop", "again?", ReqYesNo | ReqDefaultSecond), AnswerYes);
  EXPECT_EQ(MessageRequester("Stop", "and again?", ReqYesNo), AnswerNo);
  EXPECT_EQ(MessageRequester("Note", "done"), AnswerOk);
  ASSERT_EQ(RequesterLog().size(), 4);
  EXPECT_EQ(RequesterLog()[1], "Stop\nagain?");
}

// Once the program is asked to end, a requester shown on the screen would wait for a user who may
// be gone (a logout): messages and questions answer as Escape would, file requesters give nothing.
TEST(Requester, AfterARequestToEndNothingWaits) {
  SetDialogsShownOffscreen(true);
  ConnectTerminationToWindow(0);
  ::kill(::getpid(), SIGTERM);
  ASSERT_TRUE(TerminationRequested());
  // Whatever is still shown after a while is closed and counted, so that a failure ends.
  int waited = 0;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&waited] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
      ++waited;
    }
  });
  guard.start(3000);
  EXPECT_EQ(MessageRequester("Stop", "Stop the run?", ReqYesNo), AnswerNo);
  EXPECT_EQ(MessageRequester("Save", "Save first?", ReqYesNoCancel), AnswerCancel);
  EXPECT_EQ(MessageRequester("Go on", "Go on?", ReqOkCancel), AnswerCancel);
  EXPECT_EQ(MessageRequester("Note", "The list was cleared."), AnswerOk);
  EXPECT_EQ(SaveFileRequester("Save", "/tmp/list.txt", "Text|*.txt", 0), "");
  EXPECT_EQ(PathRequester("Folder", "/tmp"), "");
  EXPECT_EQ(waited, 0) << "a requester waited";
  SetDialogsShownOffscreen(false);
}
