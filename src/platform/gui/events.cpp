#include "platform/gui/events.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <deque>

namespace {

struct QueuedEvent {
  int kind = 0;
  int window = -1;
  int gadget = -1;
  int type = 0;
  int menu = 0;
  QStringList files;
};

std::deque<QueuedEvent> queue;
QueuedEvent current;
QEventLoop* waitLoop = nullptr;
bool longLoopPoll = false;
bool escapePressed = false;
QPoint lastMouseGlobal;

void Enqueue(QueuedEvent event) {
  queue.push_back(std::move(event));
  if (waitLoop) waitLoop->quit();
}

// A field whose value the wheel changes: a combo box, a spin box or a date field.
bool IsValueField(const QObject* object) {
  return qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object);
}

// The wheel over a value field that does not have the keyboard focus goes to the field's parent,
// as it would over a label: a page scrolled with the wheel goes on scrolling when a field comes
// under the pointer, and never changes a value the user did not pick. Passed on as Qt passes on
// an event a widget ignores: up the parents until one takes it. True when `watched` was such a
// field (the event is then done with).
bool WheelPassedOn(QObject* watched, QWheelEvent* event) {
  if (!IsValueField(watched)) return false;
  auto* field = static_cast<QWidget*>(watched);
  const QWidget* focus = QApplication::focusWidget();
  if (focus && (focus == field || field->isAncestorOf(focus))) return false;
  QPointF at = event->position();
  for (QWidget* w = field; !w->isWindow() && !w->testAttribute(Qt::WA_NoMousePropagation);) {
    at += w->pos();
    w = w->parentWidget();
    if (!w) break;
    QWheelEvent passed(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                       event->modifiers(), event->phase(), event->inverted(), event->source(), event->pointingDevice());
    passed.setTimestamp(event->timestamp());
    passed.setAccepted(true);
    if (QApplication::sendEvent(w, &passed) && passed.isAccepted()) break;
  }
  return true;
}

// Sees every event of the application: records the mouse position, and while a long loop polls,
// keeps input away from the widgets so that no click or key starts anything. Value fields take
// the wheel only with the keyboard focus (WheelPassedOn).
class ApplicationFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (watched->isWidgetType()) lastMouseGlobal = me->globalPosition().toPoint();
        if (longLoopPoll && event->type() != QEvent::MouseMove) return true;
        break;
      }
      case QEvent::KeyPress:
      case QEvent::ShortcutOverride:
        if (longLoopPoll) {
          auto* ke = static_cast<QKeyEvent*>(event);
          if (event->type() == QEvent::KeyPress && ke->key() == Qt::Key_Escape && !ke->isAutoRepeat())
            escapePressed = true;
          return true;
        }
        break;
      case QEvent::Wheel:
        if (longLoopPoll) return true;
        return WheelPassedOn(watched, static_cast<QWheelEvent*>(event));
      case QEvent::Polish:
        // A field that took the focus from the wheel would take the next notches too: it takes
        // it from a click or Tab only.
        if (IsValueField(watched)) {
          auto* field = static_cast<QWidget*>(watched);
          if ((field->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) field->setFocusPolicy(Qt::StrongFocus);
        }
        break;
      case QEvent::KeyRelease:
      case QEvent::Drop:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::ContextMenu:
        if (longLoopPoll) return true;
        break;
      case QEvent::Close:
        // A window close during a long loop is dropped like any other request.
        if (longLoopPoll && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
          event->ignore();
          return true;
        }
        break;
      default:
        break;
    }
    return false;
  }
};

ApplicationFilter* appFilter = nullptr;

int Pop() {
  if (queue.empty()) {
    current = QueuedEvent();
    return 0;
  }
  current = std::move(queue.front());
  queue.pop_front();
  return current.kind;
}

}  // namespace

namespace gui {
void EnsureApplicationFilter() {
  if (appFilter || !QCoreApplication::instance()) return;
  appFilter = new ApplicationFilter();
  QCoreApplication::instance()->installEventFilter(appFilter);
}

QStringList DroppedFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}
}  // namespace gui

int WaitWindowEvent(int timeoutMs) {
  gui::EnsureApplicationFilter();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  if (queue.empty() && timeoutMs != 0) {
    QEventLoop loop;
    QTimer timer;
    if (timeoutMs > 0) {
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      timer.start(timeoutMs);
    }
    QEventLoop* outer = waitLoop;
    waitLoop = &loop;
    while (queue.empty()) {
      loop.exec();
      if (timeoutMs > 0 && !timer.isActive()) break;
    }
    waitLoop = outer;
  }
  return Pop();
}

int WindowEvent() {
  gui::EnsureApplicationFilter();
  if (queue.empty()) QCoreApplication::processEvents();
  return Pop();
}

int EventWindow() { return current.window; }
int EventGadget() { return current.gadget; }
int EventType() { return current.type; }
int EventMenu() { return current.menu; }
QString EventDropFiles() { return current.files.join(QLatin1Char('\n')); }
QStringList EventDropFileList() { return current.files; }

bool PollEscapeOnly() {
  gui::EnsureApplicationFilter();
  longLoopPoll = true;
  QCoreApplication::processEvents();
  longLoopPoll = false;
  queue.clear();
  return std::exchange(escapePressed, false);
}

bool InLongLoopPoll() { return longLoopPoll; }

void PostGadgetEvent(int window, int gadget, int type) {
  Enqueue({EventKindGadget, window, gadget, type, 0, {}});
}
void PostWindowEvent(int kind, int window) { Enqueue({kind, window, -1, 0, 0, {}}); }
void PostMenuEvent(int window, int menuItem) { Enqueue({EventKindMenu, window, -1, 0, menuItem, {}}); }
void PostDropEvent(int kind, int window, int gadget, const QStringList& files) {
  Enqueue({kind, window, gadget, 0, 0, files});
}
int PendingWindowEvents() { return int(queue.size()); }
void ClearWindowEvents() { queue.clear(); }

QPoint LastMousePosition() { return lastMouseGlobal; }
