/*
 * Sets the lower layers' program word, key-store subfolder and escape question from the text
 * table, and hands them their two hooks.
 */
#include "base/lower_layers.h"

#include "base/text_table.h"
#include "common/failure_line.h"
#include "common/file_utils.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/keystore.h"
#include "platform/termination.h"

void ConnectLowerLayers() {
  SetFailureProgramWord(T(Text::Program_Short));
  SetKeyStoreSubfolder(T(Text::AppData_Subdir));
  SetEscapeQuestion(T(Text::TXT00081), T(Text::TXT00082));
  // Looks its texts up at each ask, and is true only for a yes.
  CopyStopQuestionHook = [] {
    return MessageRequester(T(Text::GAD00229), T(Text::GAD00262), ReqYesNo) == AnswerYes;
  };
  TerminationRequestedHook = TerminationRequested;
}
