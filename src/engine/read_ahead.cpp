#include "engine/read_ahead.h"

#include <QStringList>
#include <algorithm>

#include "engine/audio_columns.h"
#include "engine/content_branch.h"
#include "engine/digest_read_ahead.h"
#include "engine/document_block.h"
#include "engine/exiftool.h"
#include "engine/file_columns.h"
#include "engine/image_columns.h"
#include "engine/media_info.h"
#include "engine/pdf_read_ahead.h"
#include "engine/state.h"
#include "engine/video_columns.h"

namespace {

// The folder's place in DirectoryArray, whose order the rows follow.
size_t FolderIndex(const QString& folderPath) {
  static size_t last = 0;
  const size_t n = DirectoryArray.size();
  for (size_t i = last; i < n; ++i)
    if (DirectoryArray[i].path == folderPath) return last = i;
  for (size_t i = 0; i < std::min(last, n); ++i)
    if (DirectoryArray[i].path == folderPath) return last = i;
  return n;
}

}  // namespace

void ReadAheadFolder(const QString& folderPath, const FolderEntries& entries) {
  // The folder's place, and the folders after it whose files the workers may read ahead.
  const size_t index = FolderIndex(folderPath);
  auto next = [index] {
    std::vector<QString> paths;
    for (size_t i = index + 1; i < std::min(index + 9, DirectoryArray.size()); ++i) paths.push_back(DirectoryArray[i].path);
    return paths;
  };

  // The checksums of the folder's files, on the pool, in row order; the next folders' small
  // files may be read ahead.
  if (ChecksumColumnsChosen()) {
    std::vector<DigestRequest> digests;
    for (size_t i = 0; i < entries.size(); ++i) {
      const FileEntry e = entries.Entry(i);
      if (const unsigned wanted = DigestsWantedFor(e)) digests.push_back({folderPath + e.name, wanted, std::max<qint64>(e.size, 0)});
    }
    QueueFolderDigests(index, std::move(digests), next());
  }

  // The PDF reader's tools, on their workers, for the PDF files of the document branch; the
  // next folders' PDF files may be read ahead.
  if (DocumentDataWanted) {
    std::vector<QString> pdfs;
    for (size_t i = 0; i < entries.size(); ++i) {
      const QString name = entries.Name(i);
      if (!name.startsWith(u'/') && name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        const QString extension = EntryExtensionText(name);
        if (extension == QLatin1String("/pdf/") && ChooseContentBranch(extension) == ContentBranch::Document)
          pdfs.push_back(folderPath + name);
      }
    }
    QueuePdfDocuments(index, std::move(pdfs), DocumentReadabilityWanted(), next());
  }

  // The image, audio and video branches ask the tool about every one of their files when one of
  // their chosen columns (or content values) reads a tag; otherwise they ask only now and then,
  // so they are left to ask when they need to.
  // Every audio and video file whose values the run reads is opened in the media library.
  QStringList asked, media;
  const bool imageAsks = ImageColumnsAskTool(), audioAsks = AudioColumnsAskTool(), videoAsks = VideoColumnsAskTool();
  if (ImageTagsWanted || MediaDataWanted) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const QString name = entries.Name(i);
      if (name.startsWith(u'/')) continue;
      const ContentBranch branch = ChooseContentBranch(EntryExtensionText(name));
      const bool audio = branch == ContentBranch::Audio, video = branch == ContentBranch::Video;
      if ((branch == ContentBranch::Image && imageAsks) || (audio && audioAsks) || (video && videoAsks))
        asked << folderPath + name;
      if ((audio && AudioColumnsReadValues()) || (video && VideoColumnsReadValues())) media << folderPath + name;
    }
  }
  if (!asked.isEmpty() || ExifToolProcess) ExifToolReadAhead(asked);
  // The next folders' audio and video files whose values the run reads are described ahead too.
  const bool mediaAhead = MediaDataWanted && (AudioColumnsReadValues() || VideoColumnsReadValues());
  MediaInfoReadAhead(index, media, mediaAhead ? next() : std::vector<QString>(), [](const QString& name) {
    const ContentBranch branch = ChooseContentBranch(EntryExtensionText(name));
    return (branch == ContentBranch::Audio && AudioColumnsReadValues()) ||
           (branch == ContentBranch::Video && VideoColumnsReadValues());
  });
}
