#pragma once
// What the gadget sources share among themselves; callers include gadgets.h only.
#include <QDateTime>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QString>
#include <algorithm>

#include "platform/gui/objects.h"

class QAbstractItemView;
class QDateTimeEdit;
class QTabWidget;
class QFont;
class QListView;
class RowDelegate;

namespace gui {

// States set by the program raise no event: every setter runs inside a quiet scope and every
// signal handler of the layer reports through Report, which keeps still inside one.
struct Quiet {
  Quiet();
  ~Quiet();
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};
// Queues a gadget event of `type` unless a quiet scope is open (gadget_input.cpp's filter and
// the kinds' signal handlers).
void Report(int gadget, int type);

// The views behind list gadgets; null where the gadget is no such view.
QAbstractItemView* ItemView(GadgetRecord* rec);
QListView* ListOf(GadgetRecord* rec);
RowDelegate* DelegateOf(GadgetRecord* rec);
// Image object `image` as a pixmap; a null one when there is no such image.
QPixmap PixmapOf(int image);

// Input (gadget_input.cpp): the layer's event filter of a new gadget, installed on the widget and
// on its viewport; and whether a mouse button is down on the gadget (a click reports itself).
QObject* AttachGadgetFilter(int gadget, QWidget* widget);
bool GadgetMouseDown(GadgetRecord* rec);

// States and texts (gadget_states.cpp).
// Breaks a button caption into lines that fit its width.
QString WrapToWidth(const QString& text, const QFont& font, int width);
// Turns the other option buttons of the gadget's group off.
void UncheckGroupMates(GadgetRecord* rec);

// A scroll area whose gadgets keep their size and scroll (gadget_kinds.cpp): a control inside it
// that takes the focus by the keyboard or from the program is scrolled into view, along each
// direction in which it fits the view. The focus a click gives is left where it is: the control
// is under the mouse already, and a scroll between the press and its release would move it away
// from the pointer, so that the click did not act (a tick box would stay ticked); so is that
// focus when it comes back with its window's activation. A control larger than the view is not
// scrolled along that direction either: whatever part of it shows stays where it is.
class FocusScrollArea : public QScrollArea {
 public:
  FocusScrollArea();

 protected:
  // Moves the focus only; the focus-in scrolls, by the rule above.
  bool focusNextPrevChild(bool next) override;
};

// The pages of a panel (gadget_kinds.cpp). A page scrolls its gadgets when the panel is made
// smaller than they need; they lie on the page's surface. A new page and its surface; the
// surface of page `index` (null when there is none); the index of the page whose surface is
// `surface` (-1 when none of them).
QWidget* NewPanelPage(QWidget** surface);
QWidget* PanelPageSurface(QTabWidget* tabs, int index);
int PanelPageOf(QTabWidget* tabs, const QWidget* surface);

// The date field of a date gadget (date_field.cpp): a typed date is read whole.
QDateTimeEdit* NewDateField(const QDateTime& value, QWidget* parent);

// A spin field takes any whole number as typed and holds its value within the range, so a
// program rule can see what was typed before it corrects it.
class TypedSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  // Shows the current value as the field's text.
  void ShowValue() { lineEdit()->setText(textFromValue(value())); }
  QLineEdit* Editor() const { return lineEdit(); }

 protected:
  QValidator::State validate(QString& input, int&) const override {
    static const QRegularExpression whole(QStringLiteral("-?[0-9]+"));
    if (input.isEmpty() || input == QLatin1String("-")) return QValidator::Intermediate;
    return whole.match(input).hasMatch() && whole.match(input).capturedLength() == input.size() ? QValidator::Acceptable
                                                                                           : QValidator::Invalid;
  }
  int valueFromText(const QString& text) const override {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok) return minimum();
    return int(std::clamp<qlonglong>(v, minimum(), maximum()));
  }
};

}  // namespace gui
