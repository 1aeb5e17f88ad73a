#include "platform/gui/windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <QWindowStateChangeEvent>
#include <optional>

#include "platform/gui/events.h"
#include "platform/gui/gadget_parts.h"
#include "platform/gui/objects.h"

namespace {

std::map<int, gui::WindowRecord> windows;
std::map<int, gui::GadgetRecord> gadgets;
std::vector<QPointer<QWidget>> gadgetLists;
int gadgetListWindow = -1;
int nextHandedOut = 0x40000000;
std::map<QString, WindowSizeCallback> sizeCallbacks;
bool opening = false;  // no events while a window is being built
int programGeometry = 0;

// The frame of a numbered window: reports close requests, moves, state changes and file drops
// as events instead of acting on them.
class Frame : public QMainWindow {
 public:
  explicit Frame(int number, QWidget* parent) : QMainWindow(parent), number_(number) {}
  bool escapeCloses = false;
  // Places the frame's top-left corner at `to`. Until the window manager has framed the window
  // its frame is not known, and the toolkit would put the inner area there instead: the window
  // would creep by its frame each time a kept place is restored. So a shown window that has no
  // frame yet is moved once it has one, and a window not shown yet is placed for a start and
  // corrected then. The window manager may still act on an older request (when a minimised
  // window is restored, say), so the place is watched for a second after the last change of
  // state (up to ten seconds while the window is still not framed, as on a busy machine), within
  // a few corrections should the window manager insist on its own place.
  void MoveFrameTo(const QPoint& to) {
    wantedFrame_ = to;
    corrections_ = 3;
    unframedLooks_ = 10;
    WatchPlace();
    if (!isVisible() || Framed()) move(to);
    CheckFramePlace();
  }
  // Pulls the frame inside the available area of its screen, now with what is known of the
  // frame, and once more when the window manager has framed it.
  void KeepOnScreen() {
    fitPending_ = true;
    FitScreen();
  }
  // Where the frame is, or is on its way to: a place given and not yet reached counts, so a window
  // closed before a busy window manager has framed and placed it keeps the place it was given
  // instead of one a frame's width off.
  QPoint Place() const {
    const QPoint now = frameGeometry().topLeft();
    if (wantedFrame_ && now != *wantedFrame_ && (corrections_ > 0 || !Framed())) return *wantedFrame_;
    return now;
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Reaches the frame only when the focused gadget has no use for the key.
    if (escapeCloses && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      event->accept();
      PostWindowEvent(EventKindCloseWindow, number_);
      return;
    }
    // Return presses the focused button, else the window's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
      if (!button || !isAncestorOf(button)) button = DefaultButton();
      if (button && button->isVisible() && button->isEnabled()) {
        event->accept();
        button->click();
        return;
      }
    }
    QMainWindow::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    PostWindowEvent(EventKindCloseWindow, number_);
  }
  void moveEvent(QMoveEvent* event) override {
    QMainWindow::moveEvent(event);
    CheckFramePlace();
    if (!opening && isVisible()) PostWindowEvent(EventKindMoveWindow, number_);
  }
  void changeEvent(QEvent* event) override {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    WatchPlace();
    if (opening) return;
    const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const auto now = windowState();
    if ((now & Qt::WindowMaximized) && !(old & Qt::WindowMaximized))
      PostWindowEvent(EventKindMaximizeWindow, number_);
    else if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized))
      PostWindowEvent(EventKindMinimizeWindow, number_);
    else if (!(now & (Qt::WindowMinimized | Qt::WindowMaximized)))
      PostWindowEvent(EventKindRestoreWindow, number_);
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!gui::DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
  void dropEvent(QDropEvent* event) override {
    const QStringList files = gui::DroppedFiles(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    PostDropEvent(EventKindWindowDrop, number_, -1, files);
  }
  void showEvent(QShowEvent* event) override {
    QMainWindow::showEvent(event);
    WatchPlace();
    CheckFramePlace();
  }

 private:
  bool Framed() const { return frameGeometry() != geometry(); }
  QPushButton* DefaultButton() const {
    for (QPushButton* button : findChildren<QPushButton*>())
      if (button->isDefault() && button->isVisible()) return button;
    return nullptr;
  }
  void WatchPlace() {
    if (!wantedFrame_) return;
    if (!placeWatch_) {
      placeWatch_ = new QTimer(this);
      placeWatch_->setSingleShot(true);
      connect(placeWatch_, &QTimer::timeout, this, [this] {
        if (!wantedFrame_) return;
        if (isVisible() && !Framed()) {
          // Still without a frame: for now there is none to allow for (no window manager).
          if (pos() != *wantedFrame_) move(*wantedFrame_);
          // A busy window manager may frame it later still: the place stays wanted a while
          // longer, so the frame is put there once it comes.
          if (--unframedLooks_ > 0) {
            placeWatch_->start(1000);
            return;
          }
        }
        // Framed by now, perhaps without a move of its own to look at the place then.
        CheckFramePlace();
        wantedFrame_.reset();
      });
    }
    placeWatch_->start(1000);
  }
  // The frame's place and the inner size that keep the whole frame within the available area of
  // the screen that holds its centre: moved first, made smaller only where it is larger than the
  // area. A screen smaller than the window's least size (a large interface scale on a small
  // screen) lowers that least size: the title bar and the menus stay within reach, and the
  // program fits the window's content into what is left when it is told of the new size.
  void FitScreen() {
    const bool framed = isVisible() && Framed();
    if (framed) fitPending_ = false;
    const QRect outer = framed ? frameGeometry() : geometry();
    const QPoint at = wantedFrame_ ? *wantedFrame_ : outer.topLeft();
    const QRect rect(at, outer.size());
    QScreen* onScreen = QGuiApplication::screenAt(rect.center());
    if (!onScreen) onScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!onScreen) return;
    const QRect area = onScreen->availableGeometry();
    QSize size = outer.size();
    const QSize excess(std::max(size.width() - area.width(), 0), std::max(size.height() - area.height(), 0));
    if (excess.width() > 0 || excess.height() > 0) {
      QWidget* inner = centralWidget();
      const QSize least = inner->minimumSize().boundedTo((inner->size() - excess).expandedTo(QSize(1, 1)));
      if (least != inner->minimumSize()) {
        inner->setMinimumSize(least);
        // The frame's own least size follows from the layout, which is asked at once.
        if (layout()) layout()->activate();
      }
      const QSize shrink = inner->size() - (inner->size() - excess).expandedTo(inner->minimumSize());
      resize(this->size() - shrink);
      size -= shrink;
    }
    const QPoint fitted(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())),
                        std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    if (fitted != at) MoveFrameTo(fitted);
  }
  void CheckFramePlace() {
    if (!wantedFrame_ || !isVisible() || !Framed()) return;  // no frame: its size is not known yet
    if (fitPending_) FitScreen();
    if (frameGeometry().topLeft() == *wantedFrame_ || corrections_ <= 0) return;
    --corrections_;
    move(*wantedFrame_);
  }

  int number_;
  bool fitPending_ = false;
  std::optional<QPoint> wantedFrame_;
  int corrections_ = 0;
  int unframedLooks_ = 0;
  QTimer* placeWatch_ = nullptr;
};

// The inner area; its size changes drive the program's own layout.
class Inner : public QWidget {
 public:
  explicit Inner(int number) : number_(number) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (event->size() == lastSize_) return;
    lastSize_ = event->size();
    if (!opening) gui::WindowInnerResized(number_);
  }

 private:
  int number_;
  QSize lastSize_;
};

// Geometry questions get the answer of the finished layout, not of the one still queued.
void Settle(gui::WindowRecord& rec) {
  if (!rec.frame) return;
  QCoreApplication::sendPostedEvents(rec.frame, QEvent::LayoutRequest);
  if (rec.frame->layout()) rec.frame->layout()->activate();
}

// The room a window manager's frame takes around an owned window: a guess, since the frame is
// not known until the window is shown.
const QSize FrameRoom(16, 48);

// An owned window larger than the available area of its screen (a large interface scale on a
// small screen) is made to fit it: its gadgets keep the size they were laid out for and scroll,
// so every one of them stays in reach, and the one that takes the focus by the keyboard or from
// the program is scrolled into view.
void FitOwnedWindow(gui::WindowRecord& rec, const QRect& area) {
  QMainWindow* frame = rec.frame;
  const QSize room = area.size() - FrameRoom;
  const QSize size = frame->size();
  if (size.width() <= room.width() && size.height() <= room.height()) return;
  QWidget* inner = frame->takeCentralWidget();
  inner->setMinimumSize(inner->minimumSize().expandedTo(inner->size()));
  auto* canvas = new gui::FocusScrollArea();
  canvas->setFrameShape(QFrame::NoFrame);
  canvas->setWidgetResizable(true);
  canvas->setWidget(inner);
  frame->setCentralWidget(canvas);
  // Room for the bar of the direction that scrolls, so that the other one need not.
  QSize fitted = size;
  if (size.height() > room.height()) fitted.rwidth() += canvas->verticalScrollBar()->sizeHint().width();
  if (size.width() > room.width()) fitted.rheight() += canvas->horizontalScrollBar()->sizeHint().height();
  frame->resize(fitted.boundedTo(room));
  Settle(rec);
}

// The row of buttons a fitted window keeps in view below its scrolled gadgets
// (KeepBottomRowInView): as high as the gadgets in it, it scrolls sideways only, where the window
// is narrower than they need, and then is higher by its bar.
class BottomRow : public gui::FocusScrollArea {
 public:
  BottomRow(int width, int height) : height_(height) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* surface = new QWidget();
    surface->setMinimumSize(width, height);
    setWidget(surface);
    surface->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFixedHeight(height);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    gui::FocusScrollArea::resizeEvent(event);
    const int wanted = height_ + (width() < widget()->minimumWidth() ? horizontalScrollBar()->sizeHint().height() : 0);
    if (height() != wanted) setFixedHeight(wanted);
  }

 private:
  int height_;
};

}  // namespace

namespace gui {

QSize OwnedWindowRoom(const QWidget* owner) {
  QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  return (area.size() - FrameRoom).expandedTo(QSize(1, 1));
}

std::map<int, WindowRecord>& Windows() { return windows; }
std::map<int, GadgetRecord>& Gadgets() { return gadgets; }

WindowRecord* FindWindow(int number) {
  auto it = windows.find(number);
  return it != windows.end() && it->second.frame ? &it->second : nullptr;
}

GadgetRecord* FindGadget(int number) {
  auto it = gadgets.find(number);
  return it != gadgets.end() && it->second.widget ? &it->second : nullptr;
}

GadgetRecord* GadgetOfWidget(QObject* w) {
  for (; w; w = w->parent()) {
    const QVariant v = w->property("gadgetNumber");
    if (v.isValid()) return FindGadget(v.toInt());
  }
  return nullptr;
}

int WindowOfWidget(QObject* w) {
  for (; w; w = w->parent()) {
    const QVariant v = w->property("windowNumber");
    if (v.isValid()) return v.toInt();
  }
  return -1;
}

int HandOutNumber() {
  while (windows.count(nextHandedOut) || gadgets.count(nextHandedOut)) ++nextHandedOut;
  return nextHandedOut++;
}

QWidget* CurrentGadgetParent() {
  while (!gadgetLists.empty() && !gadgetLists.back()) gadgetLists.pop_back();
  return gadgetLists.empty() ? nullptr : gadgetLists.back().data();
}
int CurrentGadgetWindow() { return CurrentGadgetParent() ? gadgetListWindow : -1; }
void PushGadgetList(QWidget* parent) { gadgetLists.emplace_back(parent); }
void SetTopGadgetList(QWidget* parent) {
  if (gadgetLists.empty()) gadgetLists.emplace_back(parent);
  else gadgetLists.back() = parent;
}

void ForgetGadgetsOf(int window) {
  for (auto it = gadgets.begin(); it != gadgets.end();)
    it = it->second.window == window ? gadgets.erase(it) : std::next(it);
}

void WindowInnerResized(int window) {
  auto callbacks = sizeCallbacks;  // a callback may bind or unbind
  for (auto& [key, cb] : callbacks) cb(window);
  if (programGeometry == 0) PostWindowEvent(EventKindSizeWindow, window);
}

ProgramGeometry::ProgramGeometry() { ++programGeometry; }
ProgramGeometry::~ProgramGeometry() { --programGeometry; }

}  // namespace gui

int OpenWindow(int number, int x, int y, int width, int height, const QString& title, int flags,
               int parentWindow) {
  if (!QApplication::instance()) return -1;
  gui::EnsureApplicationFilter();
  if (number == AnyNumber) number = gui::HandOutNumber();
  if (number < 0) return -1;
  if (IsWindow(number)) CloseWindow(number);
  opening = true;
  QWidget* parent = WindowWidget(parentWindow);
  auto* frame = new Frame(number, parent);
  // An owned window is a dialog of its owner: the window manager keeps it above the owner (a
  // plain window with a parent is not marked as belonging to it and can fall behind).
  Qt::WindowFlags wf = parent ? Qt::Dialog : Qt::Window;
  if (flags & WindowTool) wf = Qt::Tool;
  // Every window has a close box: a window manager offers to close any window, and a dialog
  // takes the close request as its cancel.
  wf |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (flags & WindowSystemMenu) wf |= Qt::WindowSystemMenuHint;
  if (flags & WindowMinimizeGadget) wf |= Qt::WindowMinimizeButtonHint;
  if (flags & WindowMaximizeGadget) wf |= Qt::WindowMaximizeButtonHint;
  frame->setWindowFlags(wf);
  frame->escapeCloses = flags & WindowEscapeCloses;
  // Modal: the owner stays usable to look at but takes no input. Disabling the owner instead
  // would disable this window too, as Qt disables a widget's child windows with it.
  if (flags & WindowModal) frame->setWindowModality(Qt::ApplicationModal);
  frame->setAttribute(Qt::WA_DeleteOnClose, false);
  frame->setProperty("windowNumber", number);
  auto* inner = new Inner(number);
  inner->setProperty("windowNumber", number);
  frame->setCentralWidget(inner);
  frame->setWindowTitle(title);
  frame->resize(width, height);
  gui::WindowRecord& rec = windows[number];
  rec = gui::WindowRecord();
  rec.number = number;
  rec.frame = frame;
  rec.inner = inner;
  Settle(rec);
  QScreen* screen = parent && parent->screen() ? parent->screen() : frame->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  if (parent) FitOwnedWindow(rec, area);
  const QRect over = flags & WindowWindowCentered && parent ? parent->frameGeometry() : area;
  if (flags & (WindowScreenCentered | WindowWindowCentered)) {
    x = over.x() + (over.width() - frame->width()) / 2;
    y = over.y() + (over.height() - frame->height()) / 2;
  }
  if (parent) {
    // Within the screen, with room for the frame the window manager adds.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - frame->width() - FrameRoom.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - frame->height() - FrameRoom.height()));
  }
  frame->MoveFrameTo(QPoint(x, y));
  if (!(flags & WindowInvisible)) {
    if (flags & WindowMaximized) frame->showMaximized();
    else if (flags & WindowMinimized) frame->showMinimized();
    else frame->show();
  }
  opening = false;
  UseGadgetList(number);
  return number;
}

void CloseWindow(int window) {
  auto it = windows.find(window);
  if (it == windows.end()) return;
  QPointer<QMainWindow> frame = it->second.frame;
  windows.erase(it);
  gui::ForgetGadgetsOf(window);
  if (gadgetListWindow == window) {
    gadgetLists.clear();
    gadgetListWindow = -1;
  }
  delete frame.data();
}

void CloseAllWindows() {
  while (!windows.empty()) CloseWindow(windows.begin()->first);
}

bool IsWindow(int window) { return gui::FindWindow(window) != nullptr; }
QWidget* WindowWidget(int window) {
  auto* rec = gui::FindWindow(window);
  return rec ? rec->frame.data() : nullptr;
}
QWidget* WindowInner(int window) {
  auto* rec = gui::FindWindow(window);
  return rec ? rec->inner.data() : nullptr;
}

int WindowX(int window) { auto* w = WindowWidget(window); return w ? static_cast<Frame*>(w)->Place().x() : 0; }
int WindowY(int window) { auto* w = WindowWidget(window); return w ? static_cast<Frame*>(w)->Place().y() : 0; }
namespace {
// The inner area below the menu bar, after pending geometry has settled.
QSize InnerSize(int window) {
  auto* rec = gui::FindWindow(window);
  if (!rec) return QSize(0, 0);
  gui::ProgramGeometry program;
  Settle(*rec);
  return rec->inner->size();
}
}  // namespace

int WindowWidth(int window) { return InnerSize(window).width(); }
int WindowHeight(int window) { return InnerSize(window).height(); }

void ResizeWindow(int window, int x, int y, int width, int height) {
  auto* rec = gui::FindWindow(window);
  if (!rec) return;
  gui::ProgramGeometry program;
  Settle(*rec);
  QMainWindow* frame = rec->frame;
  if (x != IgnoreValue || y != IgnoreValue) {
    const QPoint now = static_cast<Frame*>(frame)->Place();
    static_cast<Frame*>(frame)->MoveFrameTo(QPoint(x == IgnoreValue ? now.x() : x, y == IgnoreValue ? now.y() : y));
  }
  if (width != IgnoreValue || height != IgnoreValue) {
    const int dw = frame->width() - rec->inner->width();
    const int dh = frame->height() - rec->inner->height();
    frame->resize((width == IgnoreValue ? rec->inner->width() : width) + dw,
                  (height == IgnoreValue ? rec->inner->height() : height) + dh);
    Settle(*rec);
  }
}

QSize OwnedWindowRoom(int owner) { return gui::OwnedWindowRoom(WindowWidget(owner)); }

void KeepBottomRowInView(int window, int top) {
  auto* rec = gui::FindWindow(window);
  if (!rec) return;
  QMainWindow* frame = rec->frame;
  QWidget* inner = rec->inner;
  auto* canvas = dynamic_cast<gui::FocusScrollArea*>(frame->centralWidget());
  // A window that fits its screen scrolls nothing.
  if (!canvas || canvas->widget() != inner) return;
  const int whole = inner->minimumHeight();
  if (top <= 0 || top >= whole) return;
  // The row goes below the scrolled part first, so that its gadgets stay in the window they are
  // in (and keep their places in its Tab order) when they move into it.
  auto* holder = new QWidget();
  auto* stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  frame->takeCentralWidget();
  stack->addWidget(canvas, 1);
  auto* row = new BottomRow(inner->minimumWidth(), whole - top);
  stack->addWidget(row);
  frame->setCentralWidget(holder);
  for (QWidget* gadget : inner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (gadget->y() < top) continue;
    const bool hidden = gadget->isHidden();
    const QPoint at = gadget->pos() - QPoint(0, top);
    gadget->setParent(row->widget());
    gadget->move(at);
    if (!hidden) gadget->show();
  }
  inner->setMinimumHeight(top);
  Settle(*rec);
}

void KeepWindowOnScreen(int window) {
  auto* rec = gui::FindWindow(window);
  if (!rec) return;
  gui::ProgramGeometry program;
  Settle(*rec);
  static_cast<Frame*>(rec->frame.data())->KeepOnScreen();
  Settle(*rec);
}

void WindowBounds(int window, int minWidth, int minHeight, int maxWidth, int maxHeight) {
  auto* rec = gui::FindWindow(window);
  if (!rec) return;
  gui::ProgramGeometry program;
  if (minWidth != IgnoreValue && minHeight != IgnoreValue) rec->inner->setMinimumSize(minWidth, minHeight);
  if (maxWidth != IgnoreValue && maxHeight != IgnoreValue) rec->inner->setMaximumSize(maxWidth, maxHeight);
  Settle(*rec);
}

void HideWindow(int window, bool hide) {
  if (auto* w = WindowWidget(window)) w->setVisible(!hide);
}
bool IsWindowHidden(int window) {
  auto* w = WindowWidget(window);
  return !w || !w->isVisible();
}
void SetWindowTitle(int window, const QString& title) {
  if (auto* w = WindowWidget(window)) w->setWindowTitle(title);
}
QString GetWindowTitle(int window) {
  auto* w = WindowWidget(window);
  return w ? w->windowTitle() : QString();
}
void SetWindowColour(int window, const QColor& colour) {
  QWidget* inner = WindowInner(window);
  if (!inner) return;
  QPalette pal = inner->palette();
  pal.setColor(QPalette::Window, colour);
  inner->setPalette(pal);
  inner->setAutoFillBackground(true);
}
void SetWindowState(int window, int state) {
  QWidget* w = WindowWidget(window);
  if (!w) return;
  if (state == WindowStateMaximize) w->showMaximized();
  else if (state == WindowStateMinimize) w->showMinimized();
  else w->showNormal();
}
int GetWindowState(int window) {
  QWidget* w = WindowWidget(window);
  if (!w) return WindowStateNormal;
  if (w->isMinimized()) return WindowStateMinimize;
  if (w->isMaximized()) return WindowStateMaximize;
  return WindowStateNormal;
}
void SetActiveWindow(int window) {
  if (QWidget* w = WindowWidget(window)) {
    w->raise();
    w->activateWindow();
  }
}
int GetActiveWindow() { return gui::WindowOfWidget(QApplication::activeWindow()); }

void EnableWindowDrop(int window, bool on) {
  auto* rec = gui::FindWindow(window);
  if (!rec) return;
  rec->dropEnabled = on;
  rec->frame->setAcceptDrops(on);
}

void UseGadgetList(int window) {
  QWidget* inner = WindowInner(window);
  if (!inner) return;
  gadgetLists.clear();
  gadgetLists.emplace_back(inner);
  gadgetListWindow = window;
}
int CurrentGadgetListWindow() { return gui::CurrentGadgetWindow(); }
void CloseGadgetList() {
  if (gadgetLists.size() > 1) gadgetLists.pop_back();
}

void BindWindowSizeCallback(const QString& key, WindowSizeCallback callback) {
  sizeCallbacks[key] = std::move(callback);
}
void UnbindWindowSizeCallback(const QString& key) { sizeCallbacks.erase(key); }

int VerticalScrollBarWidth() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }
int HorizontalScrollBarHeight() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

int WindowMouseX(int window) {
  QWidget* inner = WindowInner(window);
  return inner ? inner->mapFromGlobal(LastMousePosition()).x() : 0;
}
int WindowMouseY(int window) {
  QWidget* inner = WindowInner(window);
  return inner ? inner->mapFromGlobal(LastMousePosition()).y() : 0;
}

namespace {
std::map<std::pair<int, int>, QShortcut*> shortcuts;  // (window, key)
}  // namespace

bool AddKeyboardShortcut(int window, int key, int menuItem) {
  QWidget* frame = WindowWidget(window);
  if (!frame) return false;
  RemoveKeyboardShortcut(window, key);
  auto* shortcut = new QShortcut(QKeySequence(key), frame);
  shortcut->setContext(Qt::WindowShortcut);
  QObject::connect(shortcut, &QShortcut::activated, [window, menuItem] { PostMenuEvent(window, menuItem); });
  QObject::connect(shortcut, &QObject::destroyed, [window, key] { shortcuts.erase({window, key}); });
  shortcuts[{window, key}] = shortcut;
  return true;
}

void RemoveKeyboardShortcut(int window, int key) {
  auto it = shortcuts.find({window, key});
  if (it == shortcuts.end()) return;
  QShortcut* s = it->second;
  shortcuts.erase(it);
  delete s;
}
