#include "platform/gui/requester.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <deque>

#include "platform/gui/app.h"

namespace {
bool nonBlocking = false;
std::deque<int> scripted;
std::deque<std::pair<QString, int>> scriptedFiles;
int selectedPattern = 0;
QStringList shownLog;
}  // namespace

void SetRequestersNonBlocking(bool on) { nonBlocking = on; }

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

int MessageRequester(const QString& title, const QString& text, int flags) {
  shownLog << title + u'\n' + text;
  if (!scripted.empty()) {
    int answer = scripted.front();
    scripted.pop_front();
    return answer;
  }
  if (nonBlocking || !QApplication::instance() || GuiIsHeadless()) {
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), plain.toUtf8().constData());
    return DefaultAnswer(flags);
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
  if (nonBlocking || !QApplication::instance() || GuiIsHeadless()) return QString();
  QFileDialog dialog(QApplication::activeWindow(), title, defaultFile);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Overwriting is asked by the outputs themselves, with their own question.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = NameFilters(patterns);
  dialog.setNameFilters(filters);
  if (pattern >= 0 && pattern < filters.size()) dialog.selectNameFilter(filters[pattern]);
  if (!defaultFile.isEmpty()) dialog.selectFile(defaultFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  selectedPattern = std::max(0, int(filters.indexOf(dialog.selectedNameFilter())));
  return dialog.selectedFiles().constFirst();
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
    if (nonBlocking || !QApplication::instance() || GuiIsHeadless()) return QString();
    answer = QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, initialPath);
  }
  if (!answer.isEmpty() && !answer.endsWith(QLatin1Char('/'))) answer += QLatin1Char('/');
  return answer;
}

int SelectedFilePattern() { return selectedPattern; }

void ScriptFileAnswer(const QString& path, int pattern) { scriptedFiles.emplace_back(path, pattern); }
