#include "engine/read_ahead.h"

#include <QStringList>

#include "engine/audio_columns.h"
#include "engine/content_branch.h"
#include "engine/exiftool.h"
#include "engine/state.h"
#include "engine/video_columns.h"

void ReadAheadFolder(const QString& folderPath, const std::vector<FileEntry>& entries) {
  // The image branch asks the tool about every one of its files, and so do the audio and video
  // branches when one of their chosen columns reads a tag; otherwise they ask only now and then,
  // so they are left to ask when they need to.
  QStringList asked;
  const bool audioAsks = AudioColumnsAskTool(), videoAsks = VideoColumnsAskTool();
  if (ImageTagsWanted || (MediaDataWanted && (audioAsks || videoAsks))) {
    for (const FileEntry& e : entries) {
      if (e.name.startsWith(u'/')) continue;
      const ContentBranch branch = ChooseContentBranch(EntryExtensionText(e.name));
      if (branch == ContentBranch::Image || (branch == ContentBranch::Audio && audioAsks) ||
          (branch == ContentBranch::Video && videoAsks))
        asked << folderPath + e.name;
    }
  }
  if (!asked.isEmpty() || ExifToolProcess) ExifToolReadAhead(asked);
}
