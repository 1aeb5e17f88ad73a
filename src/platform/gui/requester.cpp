#include "platform/gui/requester.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <cstdio>
#include <deque>

#include "platform/gui/app.h"

namespace {
bool nonBlocking = false;
std::deque<int> scripted;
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
