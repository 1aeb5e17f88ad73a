// The date field of date gadgets, which reads a typed date whole, and the date pickers' calls.
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include "platform/gui/gadget_parts.h"
#include "platform/gui/gadgets.h"

using gui::Quiet;

namespace {

// A date field that takes a typed date as typed. The toolkit's field edits one part at a time
// and quietly keeps the old day where typed digits do not fit the part the cursor is in, so a
// filter could run on a date nobody typed. Here digits and separators typed into the field
// start a date of their own, read whole as day.month.year once the field is left or Return
// is pressed; a date that does not exist is refused visibly: the field keeps it in red and
// keeps the focus, also against a click elsewhere (its page is shown again), until the date is
// mended or Escape gives the date before back. Meanwhile the old date is the field's value, so
// whatever reads the field first asks Settle. Entering the field selects its whole text. Arrows,
// the calendar and the wheel work as before (the wheel, like that of every value field, only
// while the field has the focus: platform/gui/events.cpp).
class DateField : public QDateTimeEdit {
 public:
  using QDateTimeEdit::QDateTimeEdit;

  // Reads a date still being typed as leaving the field would; false while the field holds one
  // that does not exist (shown in red).
  bool Settle() { return !typing_ || Commit(); }
  // Drops what is being typed (a date the program sets takes its place).
  void Drop() {
    if (typing_) Cancel();
  }
  // Shows the field's page and gives it the focus.
  void TakeFocus() {
    for (QWidget* page = this; page && page->parentWidget(); page = page->parentWidget()) {
      // A tab's page sits in the tab widget's stack: the tab widget is two levels up.
      QWidget* stack = page->parentWidget();
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()); tabs && tabs->indexOf(page) >= 0)
        tabs->setCurrentWidget(page);
    }
    activateWindow();
    setFocus(Qt::OtherFocusReason);
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress && typing_) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !Commit()) return true;
    }
    return QDateTimeEdit::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (typing_ && e->matches(QKeySequence::SelectAll)) {
      lineEdit()->selectAll();
      return;
    }
    const QString text = e->text();
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool typedChar = plain && text.size() == 1 && (text[0].isDigit() || QStringLiteral("./-,").contains(text[0]));
    if (typedChar) {
      if (!typing_) {
        typing_ = true;
        typed_.clear();
        // The field's own checker would put its reading of a half-typed date in its place.
        checker_ = lineEdit()->validator();
        lineEdit()->setValidator(nullptr);
      } else if (WholeSelected()) {
        typed_.clear();  // typing replaces what is selected
      }
      if (typed_.size() < 10) typed_ += text[0];
      Show();
      return;
    }
    if (typing_ && (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete)) {
      if (WholeSelected()) typed_.clear();
      else typed_.chop(1);
      Show();
      return;
    }
    if (typing_ && e->key() == Qt::Key_Escape) {
      Cancel();
      return;
    }
    if (typing_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
      if (!Commit()) return;
    } else if (typing_ && !Commit()) {
      return;  // an arrow or another key on a refused date: the date is typed again first
    }
    QDateTimeEdit::keyPressEvent(e);
  }
  // Tab leaves the field: its parts are not stops of their own, the whole date is typed at once.
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
  void focusInEvent(QFocusEvent* e) override {
    QDateTimeEdit::focusInEvent(e);
    // A date still being typed (or refused) comes back as it was; the toolkit's field has put
    // its own reading of the value there.
    if (typing_) {
      ShowTyped();
      return;
    }
    // The whole text, so that typing replaces it; after a click once the click has placed the
    // cursor.
    if (e->reason() == Qt::MouseFocusReason) QTimer::singleShot(0, this, [this] { if (hasFocus()) selectAll(); });
    else selectAll();
  }
  void focusOutEvent(QFocusEvent* e) override {
    const Qt::FocusReason why = e->reason();
    // Another window, a menu or a popup only borrows the focus: the typing goes on after it.
    const bool lent = why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason || why == Qt::MenuBarFocusReason;
    if (typing_ && !lent && !Commit()) {
      // Refused: the focus comes back once the click (or whatever took it) is over.
      QPointer<DateField> self(this);
      QTimer::singleShot(0, this, [self] {
        if (self && self->typing_ && !self->hasFocus()) self->TakeFocus();
      });
    }
    QDateTimeEdit::focusOutEvent(e);
    if (typing_) ShowTyped();
  }

 private:
  // The typed date read whole; false (shown in red, the cursor at its end) when no such date is
  // in the field's range. An empty entry gives the date before back.
  bool Commit() {
    if (typed_.isEmpty()) {
      Cancel();
      return true;
    }
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2})[./,-](\\d{1,2})[./,-](\\d{4})$"));
    const QRegularExpressionMatch m = form.match(typed_);
    const QDate date = m.hasMatch() ? QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()) : QDate();
    if (!date.isValid() || date < minimumDate() || date > maximumDate()) {
      SetRed(true);
      lineEdit()->deselect();
      lineEdit()->setCursorPosition(int(typed_.size()));
      return false;
    }
    EndTyping();
    setDate(date);
    lineEdit()->setText(textFromDateTime(dateTime()));
    selectAll();
    return true;
  }
  void EndTyping() {
    typing_ = false;
    typed_.clear();
    SetRed(false);
    if (checker_) lineEdit()->setValidator(checker_);
  }
  void Cancel() {
    EndTyping();
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(textFromDateTime(dateTime()));
    selectAll();
  }
  bool WholeSelected() const {
    return lineEdit()->hasSelectedText() && lineEdit()->selectedText() == lineEdit()->text();
  }
  void Show() {
    SetRed(false);
    ShowTyped();
  }
  // The typed text in the field, in the colour it has, the cursor at its end.
  void ShowTyped() {
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(typed_);
    lineEdit()->setCursorPosition(int(typed_.size()));
  }
  void SetRed(bool red) {
    QPalette p = lineEdit()->palette();
    p.setColor(QPalette::Text, red ? QColor(Qt::red) : palette().color(QPalette::Text));
    lineEdit()->setPalette(p);
  }

  bool typing_ = false;
  QString typed_;
  QPointer<const QValidator> checker_;
};

}  // namespace

QDateTimeEdit* gui::NewDateField(const QDateTime& value, QWidget* parent) { return new DateField(value, parent); }

namespace {
DateField* DateFieldOf(const gui::GadgetRecord& rec) {
  return rec.kind == GadgetKind::Date && rec.widget ? dynamic_cast<DateField*>(rec.widget.data()) : nullptr;
}
}  // namespace

int RefusedDateGadget() {
  for (auto& [number, rec] : gui::Gadgets()) {
    DateField* field = DateFieldOf(rec);
    if (!field || field->Settle()) continue;
    field->TakeFocus();
    return number;
  }
  return -1;
}

void SettleDateGadgets() {
  for (auto& [number, rec] : gui::Gadgets())
    if (DateField* field = DateFieldOf(rec)) field->Settle();
}

QDateTime GetGadgetDateTime(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec && rec->kind == GadgetKind::Date ? static_cast<QDateTimeEdit*>(rec->widget.data())->dateTime() : QDateTime();
}

bool SetGadgetDateTime(int gadget, const QDateTime& value) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || rec->kind != GadgetKind::Date || !value.isValid()) return false;
  if (value.date().year() < 1601 || value.date().year() > 9999) return false;
  Quiet quiet;
  if (DateField* field = DateFieldOf(*rec)) field->Drop();
  static_cast<QDateTimeEdit*>(rec->widget.data())->setDateTime(value);
  return true;
}
