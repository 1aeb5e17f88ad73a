#include "engine/read_ahead.h"

#include <QStringList>
#include <algorithm>

#include "engine/content_branch.h"
#include "engine/digest_read_ahead.h"
#include "engine/file_columns.h"
#include "engine/exiftool.h"
#include "engine/state.h"

void ReadAheadFolder(const QString& folderPath, const std::vector<FileEntry>& entries) {
  // The checksums of the folder's files, on the pool, in row order.
  std::vector<DigestRequest> digests;
  for (const FileEntry& e : entries)
    if (const unsigned wanted = DigestsWantedFor(e)) digests.push_back({folderPath + e.name, wanted, std::max<qint64>(e.size, 0)});
  if (!digests.empty()) QueueFolderDigests(std::move(digests));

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
