/*
 * Readies the outside tools at start-up and lets them go at shutdown: PrepareToolPrograms clears
 * what an earlier run left and hands the detail readers on, and ReleaseToolPrograms stops the
 * metadata tool.
 */
#include "shell/tool_programs.h"

#include "base/state.h"
#include "common/embedded.h"
#include "engine/exiftool.h"
#include "engine/media_info.h"
#include "engine/signature_check.h"
#include "output/clipboard_editor.h"
#include "platform/com/detail_sources.h"
#include "platform/com/office_bridge.h"
#include "platform/process.h"
#include "platform/tool_run_folder.h"

void PrepareMediaLibrary() { LoadMediaInfo(); }

void PrepareToolPrograms() {
  // With no work folder set up there is no record file to read, so no left-behind process is
  // ended.
  if (!WorkDir.isEmpty()) EndRecordedChildren(ExifToolRecordFile());
  RemoveStaleToolRunFolders();
  RemoveStaleOfficePipes();
  RemoveOldEditorFiles();
  LoadFileSignatureTable(EmbeddedData("file_signatures.bin"));
  SetDetailSources(ExifToolTag, MediaInfoDetail);
}

void ReleaseToolPrograms() {
  StopExifTool();
  UnloadMediaInfo();
}
