// Input of gadgets: the layer's event filter of every gadget (clicks, the context-menu key,
// Return, focus, drops, link hovering, the keyboard's row of a list) and the calls that switch
// its optional reports on.
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "platform/gui/events.h"
#include "platform/gui/gadget_parts.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/row_list.h"

using gui::GadgetRecord;
using gui::ItemView;
using gui::Quiet;
using gui::Report;

namespace {

// For these kinds right-clicks, left clicks and the context-menu key are reported without an
// enabling call.
bool IsList(GadgetKind k) {
  return k == GadgetKind::ListView || k == GadgetKind::ListBox || k == GadgetKind::ListIcon ||
         k == GadgetKind::ExplorerTree;
}

// An owner-drawn list shows only its chosen rows: a single-choice one reached by the keyboard
// with none chosen gets its current row (else its first) chosen, so that the user sees where
// the keys act and the commands on the chosen row find it.
void ShowKeyboardRow(GadgetRecord* rec, Qt::FocusReason reason) {
  // Only arrival by Tab or Shift+Tab counts; a click chooses its own row.
  if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return;
  QAbstractItemView* view = ItemView(rec);
  if (!view || view->selectionMode() != QAbstractItemView::SingleSelection || !view->model()) return;
  // Flushed so that the selection and row count below see every added row.
  if (rec->rows) rec->rows->Flush();
  // Nothing is done when a row is already chosen or the list has no rows.
  if (view->selectionModel()->hasSelection() || view->model()->rowCount() == 0) return;
  const QModelIndex current = view->currentIndex();
  const QModelIndex row = current.isValid() ? current : view->model()->index(0, 0);
  // The choice is made under Quiet, like the other changes this layer makes itself.
  Quiet quiet;
  view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(row);
}

// Clicks, focus, drops and link hovering of one gadget.
class GadgetFilter : public QObject {
 public:
  // Parented to the watched widget, so it is deleted with it.
  explicit GadgetFilter(int gadget, QObject* parent) : QObject(parent), gadget_(gadget) {}
  // Set on press and double-click and cleared on release; gui::GadgetMouseDown reads it.
  bool mouseDown = false;
  // For gadgets that are not lists, right-clicks are reported only after ReportGadgetRightClicks
  // sets this.
  bool rightClicks = false;
  bool drops = false;
  bool returnKey = false;

  bool eventFilter(QObject*, QEvent* event) override {
    // Looked up on every event, so once the gadget record is gone every event passes through
    // untouched.
    GadgetRecord* rec = gui::FindGadget(gadget_);
    if (!rec) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        mouseDown = true;
        break;
      case QEvent::MouseButtonRelease: {
        mouseDown = false;
        auto* me = static_cast<QMouseEvent*>(event);
        // Clicks are reported on release, not on press.
        if (me->button() == Qt::RightButton && (rightClicks || IsList(rec->kind)))
          Report(gadget_, EventTypeRightClick);
        else if (me->button() == Qt::LeftButton && (IsList(rec->kind) || rec->kind == GadgetKind::Image ||
                                                     rec->kind == GadgetKind::HyperLink))
          Report(gadget_, EventTypeLeftClick);
        break;
      }
      case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        mouseDown = true;
        // Counts as a press, because Qt sends the double-click in place of the second press.
        if (me->button() == Qt::LeftButton) Report(gadget_, EventTypeLeftDoubleClick);
        else if (me->button() == Qt::RightButton) Report(gadget_, EventTypeRightDoubleClick);
        break;
      }
      case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The keypad modifier is dropped, so keypad Enter with no other modifier counts like
        // Return.
        const auto mods = ke->modifiers() & ~Qt::KeypadModifier;
        if (IsList(rec->kind) && ((ke->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
                                  (ke->key() == Qt::Key_F10 && mods == Qt::ShiftModifier))) {
          Report(gadget_, EventTypeContextKey);
          // Consumed, so the view does not act on the key as well.
          return true;
        }
        // With returnKey set, Return or Enter with no modifier is reported like a left
        // double-click and kept from the widget.
        if (returnKey && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
          Report(gadget_, EventTypeLeftDoubleClick);
          return true;
        }
        break;
      }
      case QEvent::ContextMenu:
        // The keyboard's own way to the menu is the key above; the toolkit's second report of it
        // is not passed on.
        if (IsList(rec->kind) && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) return true;
        break;
      case QEvent::FocusIn:
        // Only string and editor gadgets report focus changes.
        if (rec->kind == GadgetKind::String || rec->kind == GadgetKind::Editor) Report(gadget_, EventTypeFocus);
        if (rec->kind == GadgetKind::ListBox) ShowKeyboardRow(rec, static_cast<QFocusEvent*>(event)->reason());
        break;
      case QEvent::FocusOut:
        if (rec->kind == GadgetKind::String || rec->kind == GadgetKind::Editor) Report(gadget_, EventTypeLostFocus);
        break;
      case QEvent::Enter:
      case QEvent::Leave:
        if (rec->kind == GadgetKind::HyperLink) {
          const bool over = event->type() == QEvent::Enter;
          QWidget* w = rec->widget;
          QPalette pal = w->palette();
          // The normal colour is the gadget's own front colour if one is set, else the
          // application's text colour; the hover colour applies only while the mouse is over the
          // link and a hover colour is set.
          const QColor normal = rec->front.isValid() ? rec->front : QApplication::palette().color(QPalette::WindowText);
          pal.setColor(QPalette::WindowText, over && rec->hover.isValid() ? rec->hover : normal);
          w->setPalette(pal);
          QFont f = w->font();
          // Underlined only while the mouse is over the link.
          f.setUnderline(over);
          w->setFont(f);
        }
        break;
      case QEvent::DragEnter:
      case QEvent::DragMove:
        if (drops) {
          auto* de = static_cast<QDropEvent*>(event);
          // Drags that carry no files are left to the widget.
          if (gui::DroppedFiles(de->mimeData()).isEmpty()) return false;
          de->acceptProposedAction();
          return true;
        }
        break;
      case QEvent::Drop:
        if (drops) {
          auto* de = static_cast<QDropEvent*>(event);
          const QStringList files = gui::DroppedFiles(de->mimeData());
          if (files.isEmpty()) return false;
          de->acceptProposedAction();
          // The files go out as a posted event addressed to the gadget's window and number.
          PostDropEvent(EventKindGadgetDrop, rec->window, gadget_, files);
          return true;
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  int gadget_;
};

GadgetFilter* FilterOf(GadgetRecord* rec) {
  // Null when there is no record or no filter; the callers below then change nothing.
  return rec && rec->filter ? static_cast<GadgetFilter*>(rec->filter.data()) : nullptr;
}

}  // namespace

namespace gui {

QObject* AttachGadgetFilter(int gadget, QWidget* widget) {
  auto* filter = new GadgetFilter(gadget, widget);
  widget->installEventFilter(filter);
  // A scroll area receives mouse and drop events on its viewport, so the filter watches the
  // viewport as well.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->installEventFilter(filter);
  return filter;
}

bool GadgetMouseDown(GadgetRecord* rec) {
  auto* filter = FilterOf(rec);
  return filter && filter->mouseDown;
}

}  // namespace gui

void EnableGadgetDrop(int gadget, bool on) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  // The filter's flag decides whether drag and drop events are taken; the widget flags below let
  // them arrive at all.
  if (auto* filter = FilterOf(rec)) filter->drops = on;
  // Both the widget and a scroll area's viewport must accept drops for drop events to reach the
  // filter.
  rec->widget->setAcceptDrops(on);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(rec->widget.data())) area->viewport()->setAcceptDrops(on);
}

void ReportGadgetRightClicks(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (auto* filter = FilterOf(rec)) filter->rightClicks = true;
}

void ReportGadgetReturnKey(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  // From then on the filter consumes Return and it never reaches the widget.
  if (auto* filter = FilterOf(rec)) filter->returnKey = true;
}
