#include "shell/tool_programs.h"

#include "common/embedded.h"
#include "engine/exiftool.h"
#include "engine/media_info.h"
#include "engine/signature_check.h"
#include "engine/tool_run_folder.h"
#include "platform/com/detail_sources.h"
#include "platform/process.h"
#include "shell/state.h"

void PrepareMediaLibrary() { LoadMediaInfo(); }

void PrepareToolPrograms() {
  if (!WorkDir.isEmpty()) EndRecordedChildren(ExifToolRecordFile());
  RemoveStaleToolRunFolders();
  LoadFileSignatureTable(EmbeddedData("file_signatures.bin"));
  SetDetailSources(ExifToolTag, MediaInfoDetail);
}

void ReleaseToolPrograms() {
  StopExifTool();
  UnloadMediaInfo();
}
