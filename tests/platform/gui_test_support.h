#pragma once
// Shared by the toolkit layer's tests: synthetic input and a window that goes with the test.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>
#include <QWidget>
#include <vector>

#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/windows.h"

namespace guitest {

inline void Click(QWidget* w, QPoint at = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton) {
  if (at.x() < 0) at = w->rect().center();
  const QPointF local(at), global(w->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

inline void DoubleClick(QWidget* w, QPoint at = QPoint(-1, -1)) {
  if (at.x() < 0) at = w->rect().center();
  Click(w, at);
  const QPointF local(at), global(w->mapToGlobal(at));
  QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &dbl);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// A click as the window system gives it: pressed and released at one place of the screen, each
// delivered to whatever lies there then (the press gives the focus first), not sent to `w`.
inline void ScreenClick(QWidget* w, QPoint at = QPoint(-1, -1)) {
  if (at.x() < 0) at = w->rect().center();
  QWindow* window = w->window()->windowHandle();
  const QPoint place = window->mapFromGlobal(w->mapToGlobal(at));
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, place);
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, place);
  QApplication::processEvents();
}

// The centre of the check box of `row` of a list with check boxes, in its rows area.
inline QPoint CheckBoxCentre(QTreeWidget* list, int row) {
  const QModelIndex index = list->model()->index(row, 0);
  QStyleOptionViewItem option;
  option.initFrom(list->viewport());
  option.rect = list->visualRect(index);
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  option.text = index.data().toString();
  return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
}

inline void Key(QWidget* w, int key, const QString& text = QString(), bool post = false) {
  if (post) {
    QApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    return;
  }
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

inline void TypeText(QWidget* w, const QString& text) {
  for (QChar c : text) Key(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
}

// Every event queued so far, drained: (kind, window, gadget, type, menu).
struct Seen {
  int kind, window, gadget, type, menu;
  bool operator==(const Seen&) const = default;
};
inline std::vector<Seen> Drain() {
  std::vector<Seen> seen;
  while (int kind = WindowEvent()) seen.push_back({kind, EventWindow(), EventGadget(), EventType(), EventMenu()});
  return seen;
}
inline std::vector<Seen> GadgetEvents() {
  std::vector<Seen> out;
  for (const Seen& s : Drain())
    if (s.kind == EventKindGadget) out.push_back(s);
  return out;
}

// A visible window that is closed again at the end of the test.
struct TestWindow {
  int number;
  explicit TestWindow(int n, int w = 600, int h = 400) : number(OpenWindow(n, 0, 0, w, h, QStringLiteral("test"))) {
    QApplication::processEvents();
    ClearWindowEvents();
  }
  ~TestWindow() {
    CloseWindow(number);
    ClearWindowEvents();
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
};

}  // namespace guitest
