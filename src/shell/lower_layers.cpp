/*
 * Hands the lower layers what they take from the shell: texts for failure lines, the key store
 * subfolder and the escape question, a yes/no requester on stopping a copy, and the termination
 * check.
 */
#include "shell/lower_layers.h"

#include "common/failure_line.h"
#include "common/file_utils.h"
#include "common/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/keystore.h"
#include "platform/termination.h"
#include "shell/text_table.h"

void ConnectLowerLayers() {
  SetFailureProgramWord(Txt(QStringLiteral("Program_Short")));
  SetKeyStoreSubfolder(Txt(QStringLiteral("AppData_Subdir")));
  SetEscapeQuestion(Txt(QStringLiteral("TXT00081")), Txt(QStringLiteral("TXT00082")));
  CopyStopQuestionHook = [] {
    return MessageRequester(Txt(QStringLiteral("GAD00229")), Txt(QStringLiteral("GAD00262")), ReqYesNo) == AnswerYes;
  };
  TerminationRequestedHook = TerminationRequested;
}
