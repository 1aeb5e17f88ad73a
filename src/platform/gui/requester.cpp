#include "platform/gui/requester.h"

#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QChildEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <deque>

#include "common/failure_line.h"
#include "common/paths.h"
#include "common/run_folder_names.h"
#include "common/user_folders.h"
#include "platform/gui/app.h"
#include "platform/gui/gadget_parts.h"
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

namespace {

// The text of a message too long for its screen even at the screen's width (a large interface
// scale on a small screen): it scrolls within the height there is, and the box's buttons stay in
// view below it. The box sizes itself from these hints, as it would from the text's own.
class ScrolledMessage : public gui::FocusScrollArea {
 public:
  ScrolledMessage(QLabel* text, QSize size) : size_(size) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::NoFocus);
    setWidget(text);
    text->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int) const override { return size_.height(); }
  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

 private:
  QSize size_;
};

// A message box lays a long text out at half the screen's width (at most 500 pixels) and grows as
// high as it needs. Where that is higher than the room on its owner's screen, the text is given
// the least width at which it fits that height; where even the room's whole width is too narrow
// for that, it scrolls in a ScrolledMessage.
void FitLongMessage(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* buttons = box.findChild<QDialogButtonBox*>();
  const int at = grid && text ? grid->indexOf(text) : -1;
  QScreen* screen = box.parentWidget() ? box.parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (at < 0 || !buttons || !screen) return;
  // Measured as the text lays itself out, in its font, wrapped (as the box wraps a long one).
  box.ensurePolished();
  const QSize room = gui::OwnedWindowRoom(box.parentWidget());
  const QMargins margins = grid->contentsMargins();
  const int across = std::max(grid->horizontalSpacing(), box.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
  const int down = std::max(grid->verticalSpacing(), box.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing));
  // What lies beside the text (the icon and the gap after it) and below it (the buttons).
  auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
  const int beside = margins.left() + margins.right() + 2 * across + 15 + (icon && !icon->isHidden() ? icon->sizeHint().width() : 0);
  const int most = room.height() - margins.top() - margins.bottom() - 2 * down - buttons->sizeHint().height();
  const int widest = room.width() - beside;
  const int usual = std::min(std::min(screen->availableGeometry().width() / 2, 500) - beside, widest);
  const bool wrapped = text->wordWrap();
  text->setWordWrap(true);
  const auto heightAt = [text](int width) { return text->heightForWidth(width); };
  if (most <= 0 || usual <= 0 || heightAt(usual) <= most) return text->setWordWrap(wrapped);
  if (heightAt(widest) <= most) {
    int low = usual, high = widest;
    while (low < high) {
      const int middle = (low + high) / 2;
      if (heightAt(middle) <= most) high = middle;
      else low = middle + 1;
    }
    text->setMinimumWidth(low);
    return text->setWordWrap(wrapped);
  }
  int row = 0, column = 0, rows = 1, columns = 1;
  grid->getItemPosition(at, &row, &column, &rows, &columns);
  const Qt::Alignment alignment = grid->itemAt(at)->alignment();
  delete grid->takeAt(at);
  grid->addWidget(new ScrolledMessage(text, QSize(widest, most)), row, column, rows, columns, alignment);
}

}  // namespace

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
  FitLongMessage(box);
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
    // A folder a save just failed in is not offered again, nor one the start gave programs in
    // place of the user's (a name kept from a run that had it).
    if (!failedSaveFolders.contains(existing) && StandInRefusal(existing).isEmpty()) place.folder = existing;
  }
  if (place.folder.isEmpty()) {
    const QString documents = NoSlash(UsersDirectory("DOCUMENTS"));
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

// The toolkit's file dialog takes the home of its sidebar, a "~" typed in a name and the places it
// remembers from the process's HOME, which the start may have pointed at a private folder of the
// run (its stand-in, common/run_folders.h) that goes once the run is gone. The program's dialogs,
// and those the toolkit's own dialogs open (the print dialog's file), show and take the user's own
// home (HomeFolder) instead and offer no stand-in.
void TakeUsersHome(QFileDialog& dialog) {
  const QUrl home = QUrl::fromLocalFile(NoSlash(HomeFolder()));
  const QString processHome = QDir::cleanPath(QDir::homePath());
  // The sidebar's and the history's places: the toolkit's home entry becomes the user's, and the
  // stand-ins (kept from an earlier run in the toolkit's record of the dialog) are left out.
  QList<QUrl> places;
  for (const QUrl& url : dialog.sidebarUrls()) {
    QUrl place = url;
    if (url.isLocalFile()) {
      const QString path = QDir::cleanPath(url.toLocalFile());
      if (path == processHome) place = home;
      else if (!StandInRefusal(path).isEmpty()) continue;
    }
    if (!places.contains(place)) places << place;
  }
  if (!places.contains(home)) places.insert(std::min<qsizetype>(1, places.size()), home);
  dialog.setSidebarUrls(places);
  QStringList kept;
  for (const QString& folder : dialog.history())
    if (StandInRefusal(folder).isEmpty()) kept << folder;
  dialog.setHistory(kept);
}

// The program's own file dialog: the user's home as above, also for a "~" typed in a name, and,
// for a target (a file to save, a folder to write into), one that lies in a stand-in is refused,
// saying why, and the dialog stays open.
class FileDialog : public QFileDialog {
 public:
  FileDialog(const QString& title, const QString& folder, bool target)
      : QFileDialog(QApplication::activeWindow(), title, folder), target_(target) {
    PrepareDialog(*this);
    TakeUsersHome(*this);
  }

  void accept() override {
    // A leading "~" of the name, which the toolkit would take as the process's home. The name is
    // then what is chosen, whatever the folder view had selected while it was typed.
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = name ? name->text() : QString();
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/"))) {
      name->setText(NoSlash(HomeFolder()) + typed.mid(1));
      if (auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView")); view && view->selectionModel())
        view->selectionModel()->clearSelection();
    }
    const QStringList chosen = selectedFiles();
    // A folder named in a save dialog is opened, not chosen.
    const bool opens = acceptMode() == AcceptSave && !chosen.isEmpty() && QFileInfo(chosen.constFirst()).isDir();
    if (target_ && !opens && !chosen.isEmpty()) {
      const QString why = StandInRefusal(chosen.constFirst());
      if (!why.isEmpty()) {
        MessageRequester(windowTitle(), DisplayPath(chosen.constFirst()) + QStringLiteral("\r\n\r\n") + why,
                         ReqOk | ReqIconWarning);
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  bool target_;
};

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
  FileDialog dialog(title, start.folder, save);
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

QString PathRequester(const QString& title, const QString& initialPath, bool target) {
  QString answer;
  if (!TakeScriptedFile(&answer)) {
    if (nonBlocking || TerminationRequested() || !DialogsShown()) return QString();
    FileDialog dialog(title, StartPlaceOf(initialPath, true).folder, target);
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

namespace {

// What a toolkit dialog shows above its buttons. It asks for the room of all it holds, and
// makes do with a few lines: where the dialog gets less, it scrolls, and the buttons below it
// stay where they are.
class DialogBody : public gui::FocusScrollArea {
 public:
  DialogBody() {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
  }
  QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QScrollArea::sizeHint(); }
  QSize minimumSizeHint() const override {
    const int line = fontMetrics().height();
    return QSize(8 * line, 4 * line);
  }
};

// Fits the dialog within the available area of its owner's screen, at the size it asks for where
// there is room, and keeps it there whenever what its body holds changes (the print dialog's
// options shown or hidden): made larger or smaller to show all of it where there is room, and
// moved back inside the area where it grew beyond it.
class DialogFit : public QObject {
 public:
  DialogFit(QDialog* dialog, DialogBody* body) : QObject(dialog), dialog_(dialog), body_(body) {
    body->widget()->installEventFilter(this);
    dialog->installEventFilter(this);
  }
  void Fit() {
    if (!dialog_ || !body_) return;
    const QSize content = body_->widget()->sizeHint();
    if (content == fitted_) return;
    fitted_ = content;
    // The dialog's layout asks the body again.
    body_->updateGeometry();
    dialog_->layout()->activate();
    const QSize room = gui::OwnedWindowRoom(dialog_->parentWidget());
    QSize wanted = dialog_->sizeHint();
    // Room for the bar where the body will scroll, so that only its height scrolls.
    if (wanted.height() > room.height()) wanted.rwidth() += body_->verticalScrollBar()->sizeHint().width();
    dialog_->resize(wanted.boundedTo(room).expandedTo(dialog_->minimumSizeHint()));
    if (!dialog_->isVisible()) return;
    settling_.start();
    KeepOnScreen();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == dialog_) {
      // The window manager gives the new size its frame and place a moment later: until then,
      // the frame is pulled back inside the area whenever it moves or changes size.
      if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && settling_.isValid() &&
          settling_.elapsed() < 2000)
        QTimer::singleShot(0, this, [this] { KeepOnScreen(); });
      return false;
    }
    // The body lays itself out again once this event is handled.
    if (event->type() == QEvent::LayoutRequest) QTimer::singleShot(0, this, [this] { Fit(); });
    return false;
  }

 private:
  void KeepOnScreen() {
    QScreen* screen = dialog_ && dialog_->isVisible() ? dialog_->screen() : nullptr;
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = dialog_->frameGeometry();
    const QPoint at(std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
                    std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    if (at != frame.topLeft()) dialog_->move(at);
  }

  // As a widget: the dialog is one no longer while its children, this among them, are deleted.
  QPointer<QWidget> dialog_;
  QPointer<DialogBody> body_;
  QSize fitted_;
  QElapsedTimer settling_;  // since the last fit of the shown dialog
};

// Puts what a toolkit dialog shows above its row of buttons into a DialogBody and fits the dialog
// to its owner's screen, once. A dialog laid out otherwise (a file dialog) is only sized within
// the room, as far as its least size allows.
void FitToolkitDialog(QDialog& dialog) {
  if (dialog.property("fittedToScreen").toBool()) return;
  dialog.setProperty("fittedToScreen", true);
  // The toolkit's dialogs stack their parts and put the button row last.
  auto* stack = qobject_cast<QBoxLayout*>(dialog.layout());
  const int count = stack ? stack->count() : 0;
  auto* buttons = count > 1 ? qobject_cast<QDialogButtonBox*>(stack->itemAt(count - 1)->widget()) : nullptr;
  if (!buttons) {
    const QSize room = gui::OwnedWindowRoom(dialog.parentWidget());
    dialog.resize(dialog.sizeHint().boundedTo(room).expandedTo(dialog.minimumSizeHint()));
    return;
  }
  auto* held = new QWidget();
  auto* parts = new QVBoxLayout(held);
  parts->setContentsMargins(0, 0, 0, 0);
  parts->setSpacing(stack->spacing());
  while (stack->count() > 1) {
    const int stretch = stack->stretch(0);
    QLayoutItem* item = stack->takeAt(0);
    if (QWidget* part = item->widget()) {
      delete item;
      parts->addWidget(part, stretch);
    } else if (QLayout* inner = item->layout()) {
      parts->addLayout(inner, stretch);
    } else {
      parts->addItem(item);
    }
  }
  auto* body = new DialogBody();
  body->setWidget(held);
  stack->insertWidget(0, body, 1);
  (new DialogFit(&dialog, body))->Fit();
}

// The dialogs a toolkit dialog opens of its own (the print dialog's printer properties, its file
// dialog) are fitted as they are about to show, before they are placed over their owner.
class ChildDialogWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) child->installEventFilter(this);
    } else if (event->type() == QEvent::Show && !event->spontaneous()) {
      auto* dialog = qobject_cast<QDialog*>(watched);
      if (dialog && dialog->isWindow()) {
        if (auto* files = qobject_cast<QFileDialog*>(dialog); files && !files->property("usersHome").toBool()) {
          files->setProperty("usersHome", true);
          TakeUsersHome(*files);
        }
        FitToolkitDialog(*dialog);
        dialog->installEventFilter(this);  // for the dialogs it opens in turn
      }
    }
    return false;
  }
};

}  // namespace

int ExecFittedDialog(QDialog& dialog) {
  FitToolkitDialog(dialog);
  dialog.installEventFilter(new ChildDialogWatch(&dialog));
  return dialog.exec();
}
