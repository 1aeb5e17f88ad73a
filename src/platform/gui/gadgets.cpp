// The gadget registry's common calls (whether a gadget is, its kind, window and widget, freeing,
// geometry, visibility, focus, tool tips, stacking, redrawing, gadget lists) and the helpers the
// gadget sources share (gadget_parts.h). Creation, input, looks, states and items have files of
// their own beside this one.
#include "platform/gui/gadgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QListView>
#include <QPointer>
#include <QTabWidget>

#include "platform/gui/events.h"
#include "platform/gui/gadget_parts.h"
#include "platform/gui/images.h"
#include "platform/gui/row_list.h"

namespace gui {

namespace {
// Counts how many Quiet scopes are open, so that nested scopes end without reopening reporting
// while an outer scope is still open.
int quietDepth = 0;
}  // namespace

Quiet::Quiet() { ++quietDepth; }
Quiet::~Quiet() { --quietDepth; }

// Drops the event while any quiet scope is open or when the number is no longer registered;
// otherwise posts it to the gadget's window.
void Report(int gadget, int type) {
  if (quietDepth > 0) return;
  auto* rec = FindGadget(gadget);
  if (rec) PostGadgetEvent(rec->window, gadget, type);
}

// qobject_cast gives null both for other widget types and for a widget already deleted, whose
// QPointer reads null.
QAbstractItemView* ItemView(GadgetRecord* rec) { return qobject_cast<QAbstractItemView*>(rec->widget.data()); }
QListView* ListOf(GadgetRecord* rec) { return qobject_cast<QListView*>(rec->widget.data()); }
// The cast is unchecked: every QListView gadget must carry a RowDelegate.
RowDelegate* DelegateOf(GadgetRecord* rec) {
  auto* v = ListOf(rec);
  return v ? static_cast<RowDelegate*>(v->itemDelegate()) : nullptr;
}

// Converts the image again on each call. A missing image gives a null pixmap, which callers treat
// as no image.
QPixmap PixmapOf(int image) {
  QImage* img = ImageObject(image);
  return img ? QPixmap::fromImage(*img) : QPixmap();
}

}  // namespace gui

using gui::Quiet;

bool IsGadget(int gadget) { return gui::FindGadget(gadget) != nullptr; }
GadgetKind GadgetType(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec ? rec->kind : GadgetKind::None;
}
int GadgetWindow(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec ? rec->window : -1;
}
QWidget* GadgetWidget(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec ? rec->widget.data() : nullptr;
}

// The record is erased before the widget is deleted, so nothing reacting to the deletion still
// finds the gadget. The sweep that follows removes records whose widgets died with this one.
// Example: freeing a container that holds two buttons removes three records.
void FreeGadget(int gadget) {
  auto it = gui::Gadgets().find(gadget);
  if (it == gui::Gadgets().end()) return;
  // Copied first because erasing the record destroys it->second.
  QPointer<QWidget> widget = it->second.widget;
  gui::Gadgets().erase(it);
  delete widget.data();
  // Gadgets inside a freed container went with it.
  for (auto i = gui::Gadgets().begin(); i != gui::Gadgets().end();)
    i = i->second.widget ? std::next(i) : gui::Gadgets().erase(i);
}

int GadgetX(int gadget) { auto* w = GadgetWidget(gadget); return w ? w->x() : 0; }
int GadgetY(int gadget) { auto* w = GadgetWidget(gadget); return w ? w->y() : 0; }
int GadgetWidth(int gadget) { auto* w = GadgetWidget(gadget); return w ? w->width() : 0; }
int GadgetHeight(int gadget) { auto* w = GadgetWidget(gadget); return w ? w->height() : 0; }

void ResizeGadget(int gadget, int x, int y, int w, int h) {
  QWidget* widget = GadgetWidget(gadget);
  if (!widget) return;
  const QRect g = widget->geometry();
  // Each coordinate equal to IgnoreValue keeps its current value. Example: (IgnoreValue,
  // IgnoreValue, 200, IgnoreValue) changes only the width.
  widget->setGeometry(x == IgnoreValue ? g.x() : x, y == IgnoreValue ? g.y() : y,
                      w == IgnoreValue ? g.width() : w, h == IgnoreValue ? g.height() : h);
}

void HideGadget(int gadget, bool hide) {
  if (QWidget* w = GadgetWidget(gadget)) w->setVisible(!hide);
}
bool IsGadgetHidden(int gadget) {
  QWidget* w = GadgetWidget(gadget);
  // A gadget with no widget counts as hidden. isHidden reports only the widget's own hidden flag,
  // not one inherited from a hidden parent.
  return !w || w->isHidden();
}
void DisableGadget(int gadget, bool disable) {
  if (QWidget* w = GadgetWidget(gadget)) w->setEnabled(!disable);
}
bool IsGadgetDisabled(int gadget) {
  QWidget* w = GadgetWidget(gadget);
  // isEnabled is also false when an ancestor is disabled.
  return !w || !w->isEnabled();
}
void SetActiveGadget(int gadget) {
  // The program's focus change runs in a quiet scope, so it raises no gadget event.
  Quiet quiet;
  if (QWidget* w = GadgetWidget(gadget)) w->setFocus(Qt::OtherFocusReason);
}
int GetActiveGadget() {
  // Gives -1 when nothing has the focus or the focused widget belongs to no gadget.
  auto* rec = gui::GadgetOfWidget(QApplication::focusWidget());
  return rec ? rec->number : -1;
}
void GadgetToolTip(int gadget, const QString& text) {
  if (QWidget* w = GadgetWidget(gadget)) w->setToolTip(text);
}
QString GetGadgetToolTip(int gadget) {
  QWidget* w = GadgetWidget(gadget);
  return w ? w->toolTip() : QString();
}
void GadgetToBottom(int gadget) {
  if (QWidget* w = GadgetWidget(gadget)) w->lower();
}
void GadgetToTop(int gadget) {
  if (QWidget* w = GadgetWidget(gadget)) w->raise();
}

void SetGadgetRedraw(int gadget, bool on) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  rec->widget->setUpdatesEnabled(on);
  // Turning updates back on repaints once through RedrawGadget, which flushes the row store first.
  if (on) RedrawGadget(gadget);
}

void RedrawGadget(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  if (rec->rows) rec->rows->Flush();
  rec->widget->update();
  // For a scroll area the viewport is updated too, since its content is painted there.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(rec->widget.data())) area->viewport()->update();
}

// Makes a container, or one panel page's surface, the list that new gadgets go into. A negative
// page means the last one, so a panel with no pages gives false. Other kinds also give false.
bool OpenGadgetList(int gadget, int page) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return false;
  if (rec->kind == GadgetKind::Container) {
    gui::PushGadgetList(rec->widget);
    return true;
  }
  if (rec->kind != GadgetKind::Panel) return false;
  auto* tabs = static_cast<QTabWidget*>(rec->widget.data());
  if (page < 0) page = tabs->count() - 1;
  if (page < 0 || page >= tabs->count()) return false;
  gui::PushGadgetList(gui::PanelPageSurface(tabs, page));
  return true;
}
