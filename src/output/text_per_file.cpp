#include "output/text_per_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QElapsedTimer>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

#include "base/text_table.h"
#include "common/file_save.h"
#include "common/file_utils.h"
#include "common/paths.h"
#include "engine/listing.h"
#include "output/export_frame.h"
#include "output/output_options.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"

namespace {

// The kind of loss of this output: listed files that got no text file.
const Text::TextKey NotWrittenFiles = Text::TXT00486;


// `path` is `folder` or lies below it (both resolved, without trailing "/").
bool Inside(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder == QLatin1String("/") ? folder : folder + u'/');
}

// The name a text file gets when the one TextPerFileTarget gives was already written in this
// run (files "a", "a.jpg" and "a.png" all give "a.txt"): the listed file's whole name with
// ".txt", then "name (2).txt", "name (3).txt" ...
QString FreeTarget(const QString& target, const QString& listedName, const QSet<QString>& written) {
  if (!written.contains(target)) return target;
  const QString folder = ParentFolder(target);
  QString free = folder + listedName + QStringLiteral(".txt");
  for (int n = 2; written.contains(free); ++n)
    free = folder + listedName + QStringLiteral(" (%1).txt").arg(n);
  return free;
}

}  // namespace

QString TextPerFileTarget(const QString& listedPath, const QString& startFolder, const QString& root) {
  if (startFolder.isEmpty() || !listedPath.startsWith(startFolder) || listedPath.size() == startFolder.size()) return {};
  const QString mapped = WithSlash(root) + listedPath.mid(startFolder.size());
  const QString folder = ParentFolder(mapped);
  const QString name = FileNamePart(mapped);
  const qsizetype dot = name.lastIndexOf(u'.');
  const bool dropExtension = dot > 0 && dot < name.size() - 1 && name[dot + 1] != u' ';
  return folder + (dropExtension ? name.left(dot) : name) + QStringLiteral(".txt");
}

bool OutputRootInsideListing(const QString& root, const Listing& listing) {
  if (root.isEmpty() || listing.folder.isEmpty()) return false;
  if (!listing.folderKnown) return Inside(ResolvedPath(root), ResolvedPath(listing.folder));
  // The deepest folder of `root` that exists, then up through its real parents (whatever links
  // the path went through) to "/": any of them the listed folder itself means inside.
  QString existing = NoSlash(root);
  int fd = -1;
  for (;;) {
    fd = ::open(NativePath(existing.isEmpty() ? QStringLiteral("/") : existing).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || existing.isEmpty() || existing == u"/") break;
    existing = NoSlash(ParentFolder(existing));
  }
  if (fd < 0) return Inside(ResolvedPath(root), ResolvedPath(listing.folder));
  bool inside = false;
  for (int level = 0; level < 4096; ++level) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) break;
    if (quint64(st.st_dev) == listing.folderDevice && quint64(st.st_ino) == listing.folderInode) {
      inside = true;
      break;
    }
    struct stat up {};
    const int parent = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0 || (::fstat(parent, &up) == 0 && up.st_dev == st.st_dev && up.st_ino == st.st_ino)) {
      if (parent >= 0) ::close(parent);
      break;  // "/" is its own parent
    }
    ::close(fd);
    fd = parent;
  }
  ::close(fd);
  return inside;
}

bool ExportTextPerFile(const OutputOptions& options, int noAsk) {
  ExportFailure.clear();
  ClearOutputLosses();
  if (!ListingToPutOut(options.listing.get(), noAsk)) return false;
  const Listing& listing = *options.listing;
  const QString root = WithSlash(options.target);
  if (OutputRootInsideListing(root, listing)) {
    ExportFailure = QStringLiteral("the folder ") + root + QStringLiteral(" lies inside the listed folder ") + listing.folder;
    if (noAsk == 0)
      MessageRequester(T(Text::GAD00350), T(Text::TXT00482) + QStringLiteral("\r\n\r\n") + DisplayPath(root), ReqOk | ReqIconWarning);
    return false;
  }
  if (!OpenListDatabase(&listing)) {
    ExportFailure = QStringLiteral("there is no listing to write");
    return false;
  }
  ShowWaitCursor();
  const int count = CountListRows();
  ShowOutputProgress(0);

  const int columns = listing.ColumnCount();
  const std::vector<QString> titles = listing.TitlesByPosition();

  // The names this run has written: a later entry whose name is taken gets a name of its own.
  QSet<QString> writtenNames;
  int written = 0, shown = 0, read = 0;
  // Every listed file that gets no text file is counted with its reason: none is left out unsaid.
  // The files are committed in batches (data synced, then named, then their folders synced); the
  // losses are recorded in the order of the rows all the same.
  // Each batch is committed on a thread of its own while the next files are written
  // (`committing` its rows, `waiting` the rows after them).
  SaveBatch batch;
  struct Waiting {
    std::optional<QString> loss;            // a row that failed before it could be saved
    std::shared_ptr<SaveFolder> folder;     // kept open until the batch is committed
  };
  std::vector<Waiting> waiting, committing;
  QElapsedTimer waitingSince;
  bool queued = false;  // `waiting` holds files not yet handed to a commit
  auto fail = [&](const QString& why) {
    if (waiting.empty() && committing.empty()) RecordOutputLoss(NotWrittenFiles, why);
    else waiting.push_back({why, nullptr});
  };
  // The results of the commit running (waited for), then the losses up to the next file.
  auto collect = [&] {
    if (committing.empty()) return;
    const std::vector<SaveBatch::Result> results = batch.Finish();
    std::size_t k = 0;
    for (const Waiting& w : committing) {
      if (w.loss) {
        RecordOutputLoss(NotWrittenFiles, *w.loss);
        continue;
      }
      const SaveBatch::Result& result = results[k++];
      if (result.committed) ++written;
      else RecordOutputLoss(NotWrittenFiles, result.error);
    }
    committing.clear();
    std::size_t first = 0;
    for (; first < waiting.size() && waiting[first].loss; ++first) RecordOutputLoss(NotWrittenFiles, *waiting[first].loss);
    waiting.erase(waiting.begin(), waiting.begin() + std::ptrdiff_t(first));
  };
  auto handOver = [&] {
    collect();
    if (!queued) return;
    batch.Start();
    committing.swap(waiting);
    waiting.clear();
    queued = false;
  };
  // The folder of the last text file, checked, made and opened once for the files that follow
  // it there.
  QString lastFolder, folderLoss;
  std::shared_ptr<SaveFolder> folder;
  auto openFolder = [&](const QString& targetFolder) {
    lastFolder = targetFolder;
    folder.reset();
    folderLoss.clear();
    // A root above the listed folder can still map a text file into the listed tree.
    if (OutputRootInsideListing(targetFolder, listing)) {
      folderLoss = QStringLiteral(" would lie inside the listed folder");
    } else {
      // Made where missing, each level reached by the rule of every save: a link of another
      // user in the tree is not followed.
      folder = std::make_shared<SaveFolder>(targetFolder);
      if (!folder->Open(true)) {
        folderLoss = folder->Error();
        folder.reset();
      }
    }
  };
  ResetEscapePoll();
  ListRowReader reader(ListRowReader::Text | ListRowReader::Marker | ListRowReader::Path);
  ExportRow row;
  for (int counter = 0; reader.Next(row); ++counter) {
    read = counter + 1;
    // The bar moves by whole percents, so a large listing does not redraw it at every row.
    const int percent = count > 0 ? int(qint64(counter) * 100 / count) : 0;
    if (percent != shown) ShowOutputProgress(shown = percent);
    if (PollEscape()) break;
    // Headings, sums, totals, blank rows and folders have no text file.
    if (!row.marker.isEmpty() || row.path.isEmpty() || row.path.endsWith(u'/')) continue;
    struct stat st {};
    if (::stat(NativePath(row.path).c_str(), &st) != 0) {
      // Nothing to write about: a link that leads nowhere or in a loop, or a file removed since
      // the listing, is passed over as a FIFO is. A file that cannot be looked at is a loss.
      const int e = errno;
      if (e != ENOENT && e != ENOTDIR && e != ELOOP)
        fail(DisplayPath(row.path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e)));
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    QString target = TextPerFileTarget(row.path, listing.folder, root);
    if (target.isEmpty()) {
      fail(DisplayPath(row.path) + QStringLiteral(" does not lie below the listed folder"));
      continue;
    }
    const QString targetFolder = ParentFolder(target);
    if (targetFolder != lastFolder) openFolder(targetFolder);
    if (!folder) {
      fail(folderLoss.startsWith(u' ') ? DisplayPath(target) + folderLoss : folderLoss);
      continue;
    }
    QString text;
    qsizetype from = 0;
    for (int i = 1; i <= columns; ++i) {
      qsizetype tab = from <= row.text.size() ? row.text.indexOf(u'\t', from) : -1;
      if (tab < 0) tab = row.text.size();
      const QStringView field =
          from <= row.text.size() ? row.Value(QStringView(row.text).mid(from, tab - from), i - 1) : QStringView();
      from = tab + 1;
      text += titles[std::size_t(i)] + u'\t' + field.toString() + QStringLiteral("\r\n");
    }
    target = FreeTarget(target, FileNamePart(row.path), writtenNames);
    writtenNames.insert(target);
    auto file = std::make_unique<SavedFile>(*folder, FileNamePart(target));
    bool opened = file->Open();
    if (!opened && folder->Gone()) {
      // The folder was removed since its last file went there: made anew.
      file.reset();
      openFolder(targetFolder);
      if (!folder) {
        fail(folderLoss.startsWith(u' ') ? DisplayPath(target) + folderLoss : folderLoss);
        continue;
      }
      file = std::make_unique<SavedFile>(*folder, FileNamePart(target));
      opened = file->Open();
    }
    if (!(opened && file->Write(text.toUtf8()))) {
      fail(file->Error());
      continue;
    }
    if (!queued) waitingSince.start();
    queued = true;
    batch.Add(std::move(file));
    waiting.push_back({std::nullopt, folder});
    if (!committing.empty() && batch.Finished()) collect();
    if (batch.Full() || waitingSince.elapsed() >= 1000) handOver();
  }
  handOver();
  collect();
  reader.Finish();
  ShowOutputProgress(-1);
  ShowArrowCursor();
  CloseExportDatabase();
  if (ListReadFailed) RecordUnreadRows(count, read);
  ShowOutputLosses(noAsk, T(Text::GAD00350));
  if (written > 0) return true;
  // Nothing written: the losses are the failure itself.
  const std::vector<OutputLoss>& losses = OutputLosses();
  ExportFailure = ListReadFailed   ? QStringLiteral("the listing could not be read to its end")
                  : losses.empty() ? QStringLiteral("the listing holds no file to write a text file for")
                                   : OutputLossLine(losses.front(), QStringLiteral("first: "));
  ClearOutputLosses();
  return false;
}
