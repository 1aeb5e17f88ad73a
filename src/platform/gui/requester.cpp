#include "platform/gui/requester.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QStandardPaths>
#include <QStyle>
#include <QWidget>
#include <cstdio>
#include <deque>

#include "common/failure_line.h"
#include "common/paths.h"
#include "common/user_folders.h"
#include "platform/gui/app.h"
#include "platform/gui/objects.h"
#include "platform/termination.h"

namespace {
bool nonBlocking = false;
bool shownOffscreen = false;
std::deque<int> scripted;
std::deque<std::pair<QString, int>> scriptedFiles;
int selectedPattern = 0;
QStringList shownLog;
// Folders where a save failed (cleaned, without trailing "/"): not where the next file requester
// opens, until the user picks a file there again.
QSet<QString> failedSaveFolders;
}  // namespace

void SetRequestersNonBlocking(bool on) { nonBlocking = on; }
void SetDialogsShownOffscreen(bool on) { shownOffscreen = on; }
bool DialogsShown() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) && (shownOffscreen || !GuiIsHeadless());
}

int DefaultAnswer(int flags) {
  const bool second = flags & ReqDefaultSecond;
  switch (flags & 0xF) {
    case ReqOkCancel: return second ? AnswerCancel : AnswerOk;
    case ReqYesNoCancel: return second ? AnswerNo : AnswerYes;
    case ReqYesNo: return second ? AnswerNo : AnswerYes;
    default: return AnswerOk;
  }
}

void ScriptRequesterAnswer(int answer) { scripted.push_back(answer); }
QStringList& RequesterLog() { return shownLog; }

int CancelAnswer(int flags) {
  switch (flags & 0xF) {
    case ReqOkCancel:
    case ReqYesNoCancel: return AnswerCancel;
    case ReqYesNo: return AnswerNo;
    default: return AnswerOk;
  }
}

int MessageRequester(const QString& title, const QString& text, int flags) {
  shownLog << title + u'\n' + text;
  if (!scripted.empty()) {
    int answer = scripted.front();
    scripted.pop_front();
    return answer;
  }
  // Once the program is asked to end, nobody may be there to answer: the message goes to stderr
  // and the question is answered as by Escape.
  const bool ending = TerminationRequested();
  if (nonBlocking || ending || !DialogsShown()) {
    if ((flags & 0xF) == ReqOk) {
      // A message: the texts the box shows on lines of their own make one line per failure; the
      // title only names the program or the window it came from.
      PrintFailureLines(FailureLinesOfText(text));
    } else {
      // A question is shown whole, with the answer it is given (a report, a choice).
      QString plain = text;
      plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), plain.toUtf8().constData());
    }
    return ending ? CancelAnswer(flags) : DefaultAnswer(flags);
  }
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(title);
  box.setTextFormat(Qt::PlainText);  // texts may hold names and answers from outside
  box.setText(text);
  switch (flags & 0xF0) {
    case ReqIconError: box.setIcon(QMessageBox::Critical); break;
    case ReqIconQuestion: box.setIcon(QMessageBox::Question); break;
    case ReqIconWarning: box.setIcon(QMessageBox::Warning); break;
    case ReqIconInfo: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton first = QMessageBox::Ok, second = QMessageBox::NoButton;
  switch (flags & 0xF) {
    case ReqOkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; second = QMessageBox::Cancel; break;
    case ReqYesNoCancel:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      first = QMessageBox::Yes;
      second = QMessageBox::No;
      break;
    case ReqYesNo: buttons = QMessageBox::Yes | QMessageBox::No; first = QMessageBox::Yes; second = QMessageBox::No; break;
    default: buttons = QMessageBox::Ok; break;
  }
  box.setStandardButtons(buttons);
  box.setDefaultButton((flags & ReqDefaultSecond) && second != QMessageBox::NoButton ? second : first);
  switch (box.exec()) {
    case QMessageBox::Yes: return AnswerYes;
    case QMessageBox::No: return AnswerNo;
    case QMessageBox::Cancel: return AnswerCancel;
    default: return AnswerOk;
  }
}

namespace {
// "Text (*.txt)|*.txt|CSV (*.csv)|*.csv" as the dialog's name filters, one per pair.
QStringList NameFilters(const QString& patterns) {
  const QStringList parts = patterns.split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    const QString globs = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    if (!description.contains(QLatin1Char('('))) description += QStringLiteral(" (") + globs + QLatin1Char(')');
    filters << description;
  }
  return filters;
}

// Where a file requester opens: an existing folder and a plain file name.
struct StartPlace {
  QString folder;
  QString name;
};
StartPlace StartPlaceOf(const QString& defaultPath, bool isFolder = false) {
  StartPlace place;
  QString folder;
  if (isFolder) {
    folder = defaultPath;
  } else {
    const qsizetype slash = defaultPath.lastIndexOf(QLatin1Char('/'));
    place.name = defaultPath.mid(slash + 1);
    if (slash >= 0) folder = defaultPath.left(slash + 1);
  }
  // Only an absolute folder counts: a relative one would be taken from wherever the program
  // was started.
  if (QDir::isAbsolutePath(folder)) {
    QString existing = QDir::cleanPath(folder);
    while (!QFileInfo(existing).isDir() && existing.size() > 1)
      existing = existing.left(std::max<qsizetype>(existing.lastIndexOf(QLatin1Char('/')), 1));
    // A folder a save just failed in is not offered again.
    if (!failedSaveFolders.contains(existing)) place.folder = existing;
  }
  if (place.folder.isEmpty()) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    place.folder = QFileInfo(documents).isDir() ? documents : NoSlash(HomeFolder());
  }
  return place;
}

// Icons and type names from a file's name and from the kind its directory entry gives, never
// from its contents: the toolkit's own provider reads a file whose name says nothing to guess its
// type, and in a folder such as /proc such a read may never return (while it holds a lock the
// window's thread waits for too).
class NameOnlyIconProvider : public QAbstractFileIconProvider {
 public:
  NameOnlyIconProvider() {
    QStyle* style = QApplication::style();
    folder_ = style->standardIcon(QStyle::SP_DirIcon);
    file_ = style->standardIcon(QStyle::SP_FileIcon);
    drive_ = style->standardIcon(QStyle::SP_DriveHDIcon);
    computer_ = style->standardIcon(QStyle::SP_ComputerIcon);
    network_ = style->standardIcon(QStyle::SP_DriveNetIcon);
    trash_ = style->standardIcon(QStyle::SP_TrashIcon);
  }
  QIcon icon(IconType type) const override {
    switch (type) {
      case Computer: return computer_;
      case Desktop:
      case Folder: return folder_;
      case Trashcan: return trash_;
      case Network: return network_;
      case Drive: return drive_;
      case File: return file_;
    }
    return file_;
  }
  // Called on the dialog's reader thread; the file's status was read there already.
  QIcon icon(const QFileInfo& info) const override { return info.isDir() ? folder_ : file_; }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QApplication::translate("QAbstractFileIconProvider", "Folder");
    const QString suffix = info.suffix();
    if (suffix.isEmpty()) return QApplication::translate("QAbstractFileIconProvider", "File");
    return QApplication::translate("QAbstractFileIconProvider", "%1 File").arg(suffix);
  }

 private:
  QIcon folder_, file_, drive_, computer_, network_, trash_;
};

// The toolkit's own dialog (a desktop's native one may read files to guess their types, in this
// process), with icons that never read a file.
void PrepareDialog(QFileDialog& dialog) {
  static NameOnlyIconProvider* provider = new NameOnlyIconProvider();
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setIconProvider(provider);
}

// Shows the dialog within the available area of its owner's screen, as the program's own windows
// are (a large interface scale on a small screen): the folder view gives way, the name and type
// fields and the buttons keep their size.
int ExecFitted(QFileDialog& dialog) {
  const QSize room = gui::OwnedWindowRoom(dialog.parentWidget());
  dialog.resize(dialog.size().boundedTo(room).expandedTo(dialog.minimumSizeHint()));
  return dialog.exec();
}

bool TakeScriptedFile(QString* path) {
  if (scriptedFiles.empty()) return false;
  *path = scriptedFiles.front().first;
  selectedPattern = scriptedFiles.front().second;
  scriptedFiles.pop_front();
  return true;
}

QString FileRequester(bool save, const QString& title, const QString& defaultFile, const QString& patterns, int pattern) {
  QString answer;
  if (TakeScriptedFile(&answer)) return answer;
  if (nonBlocking || TerminationRequested() || !DialogsShown()) return QString();
  const StartPlace start = StartPlaceOf(defaultFile);
  QFileDialog dialog(QApplication::activeWindow(), title, start.folder);
  PrepareDialog(dialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Overwriting is asked by the outputs themselves, with their own question.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = NameFilters(patterns);
  dialog.setNameFilters(filters);
  if (pattern >= 0 && pattern < filters.size()) dialog.selectNameFilter(filters[pattern]);
  // A plain name: a path in the name field would be taken relative to the dialog's folder.
  if (!start.name.isEmpty()) dialog.selectFile(start.name);
  if (ExecFitted(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  selectedPattern = std::max(0, int(filters.indexOf(dialog.selectedNameFilter())));
  answer = dialog.selectedFiles().constFirst();
  // Chosen on purpose: the folder is offered again (until a save there fails again).
  failedSaveFolders.remove(QDir::cleanPath(QFileInfo(answer).path()));
  return answer;
}
}  // namespace

QString SaveFileRequester(const QString& title, const QString& defaultFile, const QString& patterns, int pattern) {
  return FileRequester(true, title, defaultFile, patterns, pattern);
}

QString OpenFileRequester(const QString& title, const QString& defaultFile, const QString& patterns, int pattern) {
  return FileRequester(false, title, defaultFile, patterns, pattern);
}

QString PathRequester(const QString& title, const QString& initialPath) {
  QString answer;
  if (!TakeScriptedFile(&answer)) {
    if (nonBlocking || TerminationRequested() || !DialogsShown()) return QString();
    QFileDialog dialog(QApplication::activeWindow(), title, StartPlaceOf(initialPath, true).folder);
    PrepareDialog(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (ExecFitted(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    answer = dialog.selectedFiles().constFirst();
  }
  if (!answer.isEmpty() && !answer.endsWith(QLatin1Char('/'))) answer += QLatin1Char('/');
  return answer;
}

int SelectedFilePattern() { return selectedPattern; }

void NoteFailedSave(const QString& path) {
  if (QDir::isAbsolutePath(path)) failedSaveFolders.insert(QDir::cleanPath(QFileInfo(path).path()));
}

void ScriptFileAnswer(const QString& path, int pattern) { scriptedFiles.emplace_back(path, pattern); }
