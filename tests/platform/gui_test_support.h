#pragma once
// Shared by the toolkit layer's tests: synthetic input and a window that goes with the test.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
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
