// Items of combo boxes, lists, list icons and panels (texts, data, states, images), the columns
// of list icons, and the painting callback of owner-drawn lists.
#include <QComboBox>
#include <QListView>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>

#include "platform/gui/fonts.h"
#include "platform/gui/gadget_parts.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/row_list.h"

using gui::DelegateOf;
using gui::GadgetRecord;
using gui::ListOf;
using gui::PixmapOf;
using gui::Quiet;

namespace {
// Null for an item outside 0..count-1; callers must already know that the gadget is a list icon.
QTreeWidgetItem* IconItem(GadgetRecord* rec, int item) {
  auto* tree = static_cast<QTreeWidget*>(rec->widget.data());
  return item >= 0 && item < tree->topLevelItemCount() ? tree->topLevelItem(item) : nullptr;
}
}  // namespace

int AddGadgetItem(int gadget, int position, const QString& text, int image) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return -1;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      // List views and list boxes leave placement to their row list, which returns the position
      // used.
      return rec->rows->Add(position, text);
    case GadgetKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(w);
      // Read before inserting, because QComboBox makes the first item put into an empty box
      // current; when none was current the index is set back to -1 below.
      const int before = combo->currentIndex();
      // Any out-of-range position, including -1, appends.
      if (position < 0 || position > combo->count()) position = combo->count();
      const QPixmap pm = PixmapOf(image);
      if (pm.isNull()) combo->insertItem(position, text);
      else combo->insertItem(position, QIcon(pm), text);
      if (!pm.isNull()) combo->setIconSize(pm.size());
      // Adding items never chooses one.
      if (before < 0) combo->setCurrentIndex(-1);
      return position;
    }
    case GadgetKind::ListIcon: {
      auto* tree = static_cast<QTreeWidget*>(w);
      // The text is split at newlines into one cell per column, so "a\nb" fills columns 0 and 1.
      auto* item = new QTreeWidgetItem(text.split(QLatin1Char('\n')));
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      // With check boxes on, each new item starts unchecked, so column 0 shows its box.
      if (rec->flags & ListIconCheckBoxes) item->setCheckState(0, Qt::Unchecked);
      if (const QPixmap pm = PixmapOf(image); !pm.isNull()) item->setIcon(0, QIcon(pm));
      if (position < 0 || position > tree->topLevelItemCount()) position = tree->topLevelItemCount();
      tree->insertTopLevelItem(position, item);
      return position;
    }
    case GadgetKind::Panel: {
      auto* tabs = static_cast<QTabWidget*>(w);
      QWidget* surface = nullptr;
      // NewPanelPage returns the tab page and, through `surface`, the widget that takes the gadget
      // font and may become the list that new gadgets go into.
      QWidget* page = gui::NewPanelPage(&surface);
      surface->setFont(GadgetFont());
      if (position < 0 || position > tabs->count()) position = tabs->count();
      const QPixmap pm = PixmapOf(image);
      tabs->insertTab(position, page, pm.isNull() ? QIcon() : QIcon(pm), text);
      // Following gadgets go onto the new page when the panel's list is the open one.
      QWidget* top = gui::CurrentGadgetParent();
      // Switches only when the open gadget list is this panel or one of its pages.
      if (top == tabs || gui::PanelPageOf(tabs, top) >= 0) gui::SetTopGadgetList(surface);
      return position;
    }
    default:
      return -1;
  }
}

void RemoveGadgetItem(int gadget, int position) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      // The row list handles positions out of range itself.
      rec->rows->Remove(position);
      break;
    case GadgetKind::ComboBox: static_cast<QComboBox*>(w)->removeItem(position); break;
    case GadgetKind::ListIcon:
      // Deleting a QTreeWidgetItem also removes it from its tree.
      if (auto* item = IconItem(rec, position)) delete item;
      break;
    case GadgetKind::Panel: {
      auto* tabs = static_cast<QTabWidget*>(w);
      if (QWidget* page = tabs->widget(position)) {
        tabs->removeTab(position);
        // Deleting the page deletes the gadget widgets on it. Their records are left with null
        // widget handles, and the loop below erases those records from the gadget table.
        delete page;
        // erase returns the next iterator, so the loop moves on in both branches.
        for (auto i = gui::Gadgets().begin(); i != gui::Gadgets().end();)
          i = i->second.widget ? std::next(i) : gui::Gadgets().erase(i);
      }
      break;
    }
    default:
      break;
  }
}

void ClearGadgetItems(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      rec->rows->Clear();
      break;
    case GadgetKind::ComboBox: static_cast<QComboBox*>(w)->clear(); break;
    case GadgetKind::ListIcon: static_cast<QTreeWidget*>(w)->clear(); break;
    case GadgetKind::Editor: static_cast<QPlainTextEdit*>(w)->clear(); break;
    // Pages are removed one at a time through RemoveGadgetItem, so the gadgets on each page also
    // leave the table.
    case GadgetKind::Panel:
      while (CountGadgetItems(gadget) > 0) RemoveGadgetItem(gadget, 0);
      break;
    default:
      break;
  }
}

int CountGadgetItems(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return 0;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      return rec->rows->Count();
    case GadgetKind::ComboBox: return static_cast<QComboBox*>(w)->count();
    case GadgetKind::ListIcon: return static_cast<QTreeWidget*>(w)->topLevelItemCount();
    case GadgetKind::Panel: return static_cast<QTabWidget*>(w)->count();
    // For an editor the items are its text blocks, one per line.
    case GadgetKind::Editor: return static_cast<QPlainTextEdit*>(w)->blockCount();
    default: return 0;
  }
}

QString GetGadgetItemText(int gadget, int item, int column) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return {};
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      // Positions past the end give an empty text.
      return item < rec->rows->Count() ? rec->rows->Text(item) : QString();
    case GadgetKind::ComboBox: return static_cast<QComboBox*>(w)->itemText(item);
    case GadgetKind::ListIcon: {
      auto* it = IconItem(rec, item);
      return it ? it->text(column) : QString();
    }
    case GadgetKind::Panel: return static_cast<QTabWidget*>(w)->tabText(item);
    case GadgetKind::Editor: {
      auto block = static_cast<QPlainTextEdit*>(w)->document()->findBlockByNumber(item);
      return block.isValid() ? block.text() : QString();
    }
    default: return {};
  }
}

void SetGadgetItemText(int gadget, int item, const QString& text, int column) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      if (item < rec->rows->Count()) rec->rows->SetText(item, text);
      break;
    case GadgetKind::ComboBox: static_cast<QComboBox*>(w)->setItemText(item, text); break;
    case GadgetKind::ListIcon:
      if (auto* it = IconItem(rec, item)) {
        // The write is refused only when the column lies beyond both the item's cells and the
        // tree's columns.
        if (column >= it->columnCount() && column >= static_cast<QTreeWidget*>(w)->columnCount()) break;
        it->setText(column, text);
      }
      break;
    case GadgetKind::Panel: static_cast<QTabWidget*>(w)->setTabText(item, text); break;
    default:
      break;
  }
}

std::intptr_t GetGadgetItemData(int gadget, int item) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return 0;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      return item < rec->rows->Count() ? rec->rows->Data(item) : 0;
    case GadgetKind::ComboBox:
      // Kept as a qlonglong variant; an item with no data converts to 0.
      return std::intptr_t(static_cast<QComboBox*>(w)->itemData(item).toLongLong());
    case GadgetKind::ListIcon: {
      auto* it = IconItem(rec, item);
      return it ? std::intptr_t(it->data(0, Qt::UserRole).toLongLong()) : 0;
    }
    case GadgetKind::Panel:
      // A panel's data is kept on its tab bar.
      return std::intptr_t(static_cast<QTabWidget*>(w)->tabBar()->tabData(item).toLongLong());
    default: return 0;
  }
}

void SetGadgetItemData(int gadget, int item, std::intptr_t data) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
      if (item < rec->rows->Count()) rec->rows->SetData(item, data);
      break;
    case GadgetKind::ComboBox:
      static_cast<QComboBox*>(w)->setItemData(item, qlonglong(data));
      break;
    case GadgetKind::ListIcon:
      // List icon data lives in column 0 under Qt::UserRole.
      if (auto* it = IconItem(rec, item)) it->setData(0, Qt::UserRole, qlonglong(data));
      break;
    case GadgetKind::Panel:
      static_cast<QTabWidget*>(w)->tabBar()->setTabData(item, qlonglong(data));
      break;
    default:
      break;
  }
}

int GetGadgetItemState(int gadget, int item) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return 0;
  if (rec->kind == GadgetKind::ListIcon) {
    auto* it = IconItem(rec, item);
    if (!it) return 0;
    // The selection and, when check boxes are on, the check state combine as bits.
    int state = it->isSelected() ? ItemSelected : 0;
    if ((rec->flags & ListIconCheckBoxes) && it->checkState(0) == Qt::Checked) state |= ItemChecked;
    return state;
  }
  // Gadgets with a row list answer from the view's selection model after a flush, so newly added
  // rows are found.
  if (rec->rows) {
    rec->rows->Flush();
    const QModelIndex index = ListOf(rec)->model()->index(item, 0);
    return index.isValid() && ListOf(rec)->selectionModel()->isSelected(index) ? ItemSelected : 0;
  }
  // A combo box's only selected item is its current one.
  if (rec->kind == GadgetKind::ComboBox)
    return static_cast<QComboBox*>(rec->widget.data())->currentIndex() == item ? ItemSelected : 0;
  return 0;
}

void SetGadgetItemState(int gadget, int item, int state) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return;
  Quiet quiet;
  if (rec->kind == GadgetKind::ListIcon) {
    auto* it = IconItem(rec, item);
    if (!it) return;
    // The ItemSelected bit sets or clears the selection.
    it->setSelected(state & ItemSelected);
    // The check box is always written, so a state without ItemChecked unchecks it.
    if (rec->flags & ListIconCheckBoxes) it->setCheckState(0, state & ItemChecked ? Qt::Checked : Qt::Unchecked);
    return;
  }
  if (rec->rows) {
    rec->rows->Flush();
    const QModelIndex index = ListOf(rec)->model()->index(item, 0);
    if (!index.isValid()) return;
    ListOf(rec)->selectionModel()->select(index, state & ItemSelected ? QItemSelectionModel::Select
                                                                      : QItemSelectionModel::Deselect);
    return;
  }
  // A combo item can only be chosen: a state without ItemSelected changes nothing, and an item
  // past the end clears the current choice.
  if (rec->kind == GadgetKind::ComboBox && (state & ItemSelected)) {
    auto* combo = static_cast<QComboBox*>(rec->widget.data());
    combo->setCurrentIndex(item < combo->count() ? item : -1);
  }
}

void SetGadgetItemImage(int gadget, int item, int image) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || item < 0) return;
  // When PixmapOf gives no pixmap the icon is empty, which removes the item's image.
  const QIcon icon(PixmapOf(image));
  if (rec->kind == GadgetKind::ComboBox) static_cast<QComboBox*>(rec->widget.data())->setItemIcon(item, icon);
  else if (rec->kind == GadgetKind::Panel) static_cast<QTabWidget*>(rec->widget.data())->setTabIcon(item, icon);
  else if (auto* it = rec->kind == GadgetKind::ListIcon ? IconItem(rec, item) : nullptr) it->setIcon(0, icon);
}

void ReserveGadgetItems(int gadget, int rows) {
  auto* rec = gui::FindGadget(gadget);
  // Only gadgets with a row list take a reservation; others ignore it.
  if (rec && rec->rows) rec->rows->Reserve(rows);
}

int AddGadgetColumn(int gadget, int position, const QString& title, int width) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || rec->kind != GadgetKind::ListIcon) return -1;
  auto* tree = static_cast<QTreeWidget*>(rec->widget.data());
  const int count = tree->columnCount();
  if (position < 0 || position > count) position = count;
  QTreeWidgetItem* header = tree->headerItem();
  // QTreeWidget has no column insert, so a column is appended and titles, widths and cells move
  // one place right, from the end down to `position`. With 3 columns and position 1, column 3
  // takes 2, then 2 takes 1.
  tree->setColumnCount(count + 1);
  // Shift titles and cells right of the new column.
  for (int c = count; c > position; --c) {
    header->setText(c, header->text(c - 1));
    tree->setColumnWidth(c, tree->columnWidth(c - 1));
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
      tree->topLevelItem(r)->setText(c, tree->topLevelItem(r)->text(c - 1));
  }
  header->setText(position, title);
  // The new column's cells still hold the text moved right, so they are emptied; an appended
  // column (position == count) has nothing to clear.
  for (int r = 0; r < tree->topLevelItemCount() && position < count; ++r) tree->topLevelItem(r)->setText(position, QString());
  tree->setColumnWidth(position, width);
  return position;
}

void RemoveGadgetColumn(int gadget, int column) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec || rec->kind != GadgetKind::ListIcon) return;
  auto* tree = static_cast<QTreeWidget*>(rec->widget.data());
  const int count = tree->columnCount();
  // The last remaining column stays, so a list icon keeps at least one.
  if (column < 0 || column >= count || count == 1) return;
  QTreeWidgetItem* header = tree->headerItem();
  // Everything after `column` moves left one place, then the duplicate last column is dropped.
  for (int c = column; c < count - 1; ++c) {
    header->setText(c, header->text(c + 1));
    tree->setColumnWidth(c, tree->columnWidth(c + 1));
    for (int r = 0; r < tree->topLevelItemCount(); ++r)
      tree->topLevelItem(r)->setText(c, tree->topLevelItem(r)->text(c + 1));
  }
  tree->setColumnCount(count - 1);
}

int CountGadgetColumns(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  return rec && rec->kind == GadgetKind::ListIcon ? static_cast<QTreeWidget*>(rec->widget.data())->columnCount() : 0;
}

int GetGadgetColumnWidth(int gadget, int column) {
  auto* rec = gui::FindGadget(gadget);
  return rec && rec->kind == GadgetKind::ListIcon ? static_cast<QTreeWidget*>(rec->widget.data())->columnWidth(column) : 0;
}

void SetGadgetColumnWidth(int gadget, int column, int width) {
  auto* rec = gui::FindGadget(gadget);
  if (rec && rec->kind == GadgetKind::ListIcon) static_cast<QTreeWidget*>(rec->widget.data())->setColumnWidth(column, width);
}

void SetListDrawCallback(int gadget, ListDrawCallback callback) {
  auto* rec = gui::FindGadget(gadget);
  // Only gadgets with a delegate take the callback. Setting it turns on owner drawing and asks the
  // widget to repaint.
  if (auto* delegate = rec ? DelegateOf(rec) : nullptr) {
    delegate->draw = std::move(callback);
    delegate->ownerDraw = true;
    rec->widget->update();
  }
}
