#include "output/text_per_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <vector>

#include "base/state.h"
#include "base/text_table.h"
#include "common/file_save.h"
#include "common/file_utils.h"
#include "common/paths.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/state.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"

namespace {

// The kind of loss of this output: listed files that got no text file.
const Text::TextKey NotWrittenFiles = Text::TXT00486;


// `path` is `folder` or lies below it (both resolved, without trailing "/").
bool Inside(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder == QLatin1String("/") ? folder : folder + u'/');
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

bool OutputRootInsideListing(const QString& root, const QString& startFolder) {
  if (root.isEmpty() || startFolder.isEmpty()) return false;
  return Inside(ResolvedPath(root), ResolvedPath(startFolder));
}

bool ExportTextPerFile(const QString& /*separator: the lines always join title and value with a TAB*/, int noAsk) {
  ExportFailure.clear();
  ClearOutputLosses();
  const QString root = WithSlash(ExportDateiVerzeichnis);
  if (OutputRootInsideListing(root, StartFolder)) {
    ExportFailure = QStringLiteral("the folder ") + root + QStringLiteral(" lies inside the listed folder ") + StartFolder;
    if (noAsk == 0)
      MessageRequester(T(Text::GAD00350), T(Text::TXT00482) + QStringLiteral("\r\n\r\n") + DisplayPath(root), ReqOk | ReqIconWarning);
    return false;
  }
  if (!OpenListDatabase()) {
    ExportFailure = QStringLiteral("there is no listing to write");
    return false;
  }
  ShowWaitCursor();
  const int count = CountListRows();
  ShowOutputProgress(0);

  const int columns = int(ActiveColumnMap.size());
  std::vector<QString> titles(std::size_t(columns) + 1);
  for (const ActiveColumn& column : ActiveColumnMap)
    if (column.position >= 1 && column.position <= columns) titles[std::size_t(column.position)] = column.header;

  const QString listedTree = ResolvedPath(StartFolder);
  int written = 0, shown = 0, read = 0;
  // Every listed file that gets no text file is counted with its reason: none is left out unsaid.
  // The files are committed in batches (data synced, then named, then their folders synced); the
  // losses are recorded in the order of the rows all the same.
  SaveBatch batch;
  struct Waiting {
    std::optional<QString> loss;            // a row that failed before it could be saved
    std::shared_ptr<SaveFolder> folder;     // kept open until the batch is committed
  };
  std::vector<Waiting> waiting;
  QElapsedTimer waitingSince;
  auto fail = [&waiting](const QString& why) {
    if (waiting.empty()) RecordOutputLoss(NotWrittenFiles, why);
    else waiting.push_back({why, nullptr});
  };
  auto commit = [&] {
    if (waiting.empty()) return;
    const std::vector<SaveBatch::Result> results = batch.Commit();
    std::size_t k = 0;
    for (const Waiting& w : waiting) {
      if (w.loss) {
        RecordOutputLoss(NotWrittenFiles, *w.loss);
        continue;
      }
      const SaveBatch::Result& result = results[k++];
      if (result.committed) ++written;
      else RecordOutputLoss(NotWrittenFiles, result.error);
    }
    waiting.clear();
  };
  // The folder of the last text file, checked, made and opened once for the files that follow
  // it there.
  QString lastFolder, folderLoss;
  std::shared_ptr<SaveFolder> folder;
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
      fail(DisplayPath(row.path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const QString target = TextPerFileTarget(row.path, StartFolder, root);
    if (target.isEmpty()) {
      fail(DisplayPath(row.path) + QStringLiteral(" does not lie below the listed folder"));
      continue;
    }
    const QString targetFolder = ParentFolder(target);
    if (targetFolder != lastFolder || (folder && folder->Gone())) {
      lastFolder = targetFolder;
      folder.reset();
      folderLoss.clear();
      // A root above the listed folder can still map a text file into the listed tree.
      if (Inside(ResolvedPath(targetFolder), listedTree)) {
        folderLoss = QStringLiteral(" would lie inside the listed folder");
      } else if (!CreateFolderPath(targetFolder)) {
        folderLoss = QStringLiteral("cannot make the folder ") + DisplayPath(targetFolder);
      } else {
        folder = std::make_shared<SaveFolder>(targetFolder);
        if (!folder->Open()) {
          folderLoss = folder->Error();
          folder.reset();
        }
      }
    }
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
    auto file = std::make_unique<SavedFile>(*folder, FileNamePart(target));
    if (!(file->Open() && file->Write(text.toUtf8()))) {
      fail(file->Error());
      continue;
    }
    if (waiting.empty()) waitingSince.start();
    batch.Add(std::move(file));
    waiting.push_back({std::nullopt, folder});
    if (batch.Full() || waitingSince.elapsed() >= 1000) commit();
  }
  commit();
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
