#include "base/lower_layers.h"

#include "base/text_table.h"
#include "common/failure_line.h"
#include "common/file_utils.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/keystore.h"
#include "platform/termination.h"

void ConnectLowerLayers() {
  SetFailureProgramWord(Txt(QStringLiteral("Program_Short")));
  SetKeyStoreSubfolder(Txt(QStringLiteral("AppData_Subdir")));
  SetEscapeQuestion(Txt(QStringLiteral("TXT00081")), Txt(QStringLiteral("TXT00082")));
  CopyStopQuestionHook = [] {
    return MessageRequester(Txt(QStringLiteral("GAD00229")), Txt(QStringLiteral("GAD00262")), ReqYesNo) == AnswerYes;
  };
  TerminationRequestedHook = TerminationRequested;
}
