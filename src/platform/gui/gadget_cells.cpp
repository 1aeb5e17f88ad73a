/*
 * Per-cell colours, mouse positions, hit tests and repaints for gadgets, each found by number
 * through gui::FindGadget. Colours apply only to the top-level rows of list icon gadgets. Mouse
 * coordinates are the window's mouse position mapped into the gadget's area, which is the viewport
 * for a scrolling list, so they are in the same frame GadgetItemAt expects. Gadgets with a row
 * list are flushed before they are hit-tested or repainted.
 */
#include <QAbstractItemView>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/objects.h"
#include "platform/gui/row_list.h"

namespace {

// Null for a missing gadget, a gadget that is not a list icon, or an item outside 0..count-1.
QTreeWidgetItem* CellItem(int gadget, int item) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || rec->kind != GadgetKind::ListIcon) return nullptr;
  auto* tree = static_cast<QTreeWidget*>(rec->widget.data());
  return item >= 0 && item < tree->topLevelItemCount() ? tree->topLevelItem(item) : nullptr;
}

// The widget whose pixels count as the gadget's area: a list's viewport, else the gadget itself.
QWidget* AreaOf(int gadget) {
  QWidget* w = GadgetWidget(gadget);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area->viewport();
  return w;
}

QPoint MouseIn(int gadget) {
  QWidget* area = AreaOf(gadget);
  const int window = GadgetWindow(gadget);
  QWidget* inner = WindowInner(window);
  // A missing gadget or window surface gives (0, 0).
  if (!area || !inner) return {};
  return area->mapFrom(inner, QPoint(WindowMouseX(window), WindowMouseY(window)));
}

}  // namespace

void SetGadgetItemColour(int gadget, int item, int kind, const QColor& colour, int column) {
  QTreeWidgetItem* it = CellItem(gadget, item);
  if (!it || column < 0 || column >= it->treeWidget()->columnCount()) return;
  // An invalid colour sets an empty brush, which puts the cell back to the view's default.
  const QBrush brush = colour.isValid() ? QBrush(colour) : QBrush();
  if (kind == FrontColour) it->setForeground(column, brush);
  else if (kind == BackColour) it->setBackground(column, brush);
}

QColor GetGadgetItemColour(int gadget, int item, int kind, int column) {
  QTreeWidgetItem* it = CellItem(gadget, item);
  if (!it) return {};
  const QBrush brush = kind == FrontColour ? it->foreground(column) : kind == BackColour ? it->background(column) : QBrush();
  // A cell never coloured has no brush and gives an invalid colour, the same value
  // SetGadgetItemColour takes as a reset.
  return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

int GadgetMouseX(int gadget) { return MouseIn(gadget).x(); }
int GadgetMouseY(int gadget) { return MouseIn(gadget).y(); }

int GadgetItemAt(int gadget, int x, int y) {
  auto* rec = gui::FindGadget(gadget);
  auto* view = rec ? qobject_cast<QAbstractItemView*>(rec->widget.data()) : nullptr;
  if (!view) return -1;
  // The row list is flushed first so that indexAt works on the rows added so far.
  if (rec->rows) rec->rows->Flush();
  // x and y are viewport coordinates, as GadgetMouseX/Y give them; any point outside the viewport
  // gives -1.
  if (x < 0 || y < 0 || x >= view->viewport()->width() || y >= view->viewport()->height()) return -1;
  const QModelIndex index = view->indexAt(QPoint(x, y));
  return index.isValid() ? index.row() : -1;
}

int GadgetColumnAt(int gadget, int x) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || rec->kind != GadgetKind::ListIcon) return -1;
  // logicalIndexAt gives -1 for a point right of the last column.
  return static_cast<QTreeWidget*>(rec->widget.data())->header()->logicalIndexAt(x);
}

void RepaintGadget(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  // Hidden gadgets are skipped; repaint paints at once, unlike update.
  if (!rec || !rec->widget->isVisible()) return;
  if (rec->rows) rec->rows->Flush();
  // A scroll area draws in its viewport, so the viewport is what gets repainted.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(rec->widget.data())) area->viewport()->repaint();
  else rec->widget->repaint();
}
