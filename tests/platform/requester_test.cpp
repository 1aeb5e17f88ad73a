#include <gtest/gtest.h>

#include "platform/gui/requester.h"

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
