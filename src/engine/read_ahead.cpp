#include "engine/read_ahead.h"

#include <QStringList>

#include "engine/content_branch.h"
#include "engine/exiftool.h"
#include "engine/state.h"

void ReadAheadFolder(const QString& folderPath, const std::vector<FileEntry>& entries) {
  // The image branch asks the tool about every one of its files; other branches ask only now
  // and then, so they are left to ask when they need to.
  QStringList images;
  if (ImageTagsWanted) {
    for (const FileEntry& e : entries)
      if (!e.name.startsWith(u'/') && ChooseContentBranch(EntryExtensionText(e.name)) == ContentBranch::Image)
        images << folderPath + e.name;
  }
  if (!images.isEmpty() || ExifToolProcess) ExifToolReadAhead(images);
}
