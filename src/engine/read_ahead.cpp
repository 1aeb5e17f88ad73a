#include "engine/read_ahead.h"

#include <QStringList>
#include <algorithm>
#include <vector>

#include "engine/audio_columns.h"
#include "engine/content_branch.h"
#include "engine/digest_read_ahead.h"
#include "engine/document_block.h"
#include "engine/exiftool.h"
#include "engine/file_columns.h"
#include "engine/filters.h"
#include "engine/folder_handles.h"
#include "engine/folder_read_ahead.h"
#include "engine/image_columns.h"
#include "engine/look_ahead.h"
#include "engine/media_info.h"
#include "engine/pdf_read_ahead.h"
#include "engine/state.h"
#include "engine/video_columns.h"

namespace {

// The folder loop's read-ahead of the run, the folder whose rows are made, and the last folder
// after it whose files were handed on.
FolderReadAhead* loopFolders = nullptr;
size_t current = 0, handedUpTo = 0;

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

// Which readers a file goes to, by its name: as the rows choose them.
struct Readers {
  bool pdf = false;    // the PDF reader's tools
  bool asked = false;  // exiftool
  bool media = false;  // the media describers
};
Readers ReadersOf(const QString& name) {
  Readers r;
  if (DocumentDataWanted && name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
    const QString extension = EntryExtensionText(name);
    r.pdf = extension == QLatin1String("/pdf/") && ChooseContentBranch(extension) == ContentBranch::Document;
  }
  // The image, audio and video branches ask the tool about every one of their files when one of
  // their chosen columns (or content values) reads a tag; otherwise they ask only now and then,
  // so they are left to ask when they need to. Every audio and video file whose values the run
  // reads is opened in the media library.
  if (ImageTagsWanted || MediaDataWanted) {
    const ContentBranch branch = ChooseContentBranch(EntryExtensionText(name));
    const bool audio = branch == ContentBranch::Audio, video = branch == ContentBranch::Video;
    r.asked = (branch == ContentBranch::Image && ImageColumnsAskTool()) || (audio && AudioColumnsAskTool()) ||
              (video && VideoColumnsAskTool());
    r.media = (audio && AudioColumnsReadValues()) || (video && VideoColumnsReadValues());
  }
  return r;
}

// The files of folder `index`, after the current one, that the filters keep, to the readers
// that have room: regular files the folder read ahead gave a status, never links.
void HandOn(size_t index, const FolderEntries& entries, bool digests, bool pdf, bool media, bool exif) {
  const QString& folderPath = DirectoryArray[index].path;
  const bool filtered = EntryFiltersOn();
  std::vector<DigestRequest> sums;
  std::vector<QString> pdfs;
  QStringList described, asked;
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntryRecord& r = entries.records[i];
    if ((r.flags & (EntryRecord::Kept | EntryRecord::StatOk)) != (EntryRecord::Kept | EntryRecord::StatOk) ||
        (r.flags & (EntryRecord::Folder | EntryRecord::Link)))
      continue;
    const QString name = entries.Name(i);
    const Readers readers = ReadersOf(name);
    if (!digests && !(pdf && readers.pdf) && !(media && readers.media) && !(exif && readers.asked)) continue;
    const FileEntry e = entries.Entry(i);
    // A file the filters drop is not listed: its values are never computed.
    if (filtered && FileEntryDropped(folderPath, e)) continue;
    const QString path = folderPath + name;
    if (digests)
      if (const unsigned wanted = DigestsWantedFor(e)) sums.push_back({path, wanted, std::max<qint64>(e.size, 0)});
    if (pdf && readers.pdf) pdfs.push_back(path);
    if (media && readers.media) described << path;
    if (exif && readers.asked) asked << path;
  }
  if (!sums.empty()) DigestReadAheadLater(index, std::move(sums));
  if (!pdfs.empty()) PdfReadAheadLater(index, std::move(pdfs), DocumentReadabilityWanted());
  if (!described.isEmpty()) MediaInfoReadAheadLater(index, described);
  if (!asked.isEmpty()) ExifToolReadAheadLater(index, asked);
}

// Hands on the files of the folders after the current one, folder by folder, while a reader has
// room for them and the folder read-ahead has read them; has the folder read-ahead reach further
// when it has not.
void LookFurther() {
  if (!loopFolders) return;
  for (;;) {
    const bool digests = ChecksumColumnsChosen() && DigestReadAheadRoom() > 0;
    const bool pdf = DocumentDataWanted && PdfReadAheadRoom() > 0;
    const bool media = MediaDataWanted && (AudioColumnsReadValues() || VideoColumnsReadValues()) && MediaInfoReadAheadRoom() > 0;
    // A run whose columns ask exiftool nothing looks no further for it.
    const bool exif = (ImageTagsWanted || MediaDataWanted) &&
                      (ImageColumnsAskTool() || AudioColumnsAskTool() || VideoColumnsAskTool()) && ExifToolReadAheadRoom() > 0;
    if (!digests && !pdf && !media && !exif) return;
    const size_t next = std::max(handedUpTo, current) + 1;
    if (next >= DirectoryArray.size()) return;
    bool unread = false;
    const FolderEntries* entries = loopFolders->ReadAlready(next, &unread);
    if (!entries && !unread) {
      loopFolders->Reach();
      return;
    }
    handedUpTo = next;
    if (entries) HandOn(next, *entries, digests, pdf, media, exif);
  }
}

const LookAheadFamily Further{nullptr, LookFurther};

}  // namespace

LookAheadRun::LookAheadRun(FolderReadAhead& folders) {
  loopFolders = &folders;
  current = handedUpTo = 0;
  SetLookAheadDescriptors(RunDescriptorShares().lookAhead);
  JoinLookAhead(&Further);
}

LookAheadRun::~LookAheadRun() {
  LeaveLookAhead(&Further);
  EndLookAheadDescriptors();
  loopFolders = nullptr;
}

void ReadAheadFolder(const QString& folderPath, const FolderEntries& entries) {
  const size_t index = FolderIndex(folderPath);
  current = index;

  // The checksums of the folder's files, on the pool, in row order.
  if (ChecksumColumnsChosen()) {
    std::vector<DigestRequest> digests;
    for (size_t i = 0; i < entries.size(); ++i) {
      const FileEntry e = entries.Entry(i);
      if (const unsigned wanted = DigestsWantedFor(e)) digests.push_back({folderPath + e.name, wanted, std::max<qint64>(e.size, 0)});
    }
    QueueFolderDigests(index, std::move(digests));
  }

  // The PDF reader's tools, on their workers, for the PDF files of the document branch; the
  // files exiftool is asked about; the audio and video files the media describers read.
  std::vector<QString> pdfs;
  QStringList asked, media;
  for (size_t i = 0; i < entries.size(); ++i) {
    const QString name = entries.Name(i);
    if (name.startsWith(u'/')) continue;
    const Readers readers = ReadersOf(name);
    if (readers.pdf) pdfs.push_back(folderPath + name);
    if (readers.asked) asked << folderPath + name;
    if (readers.media) media << folderPath + name;
  }
  if (DocumentDataWanted) QueuePdfDocuments(index, std::move(pdfs), DocumentReadabilityWanted());
  if (!asked.isEmpty() || ExifToolProcess) ExifToolReadAhead(index, asked);
  MediaInfoReadAhead(index, media);

  // The next folders' files, as far as the readers have room.
  LookFurther();
}
