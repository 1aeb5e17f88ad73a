// State, text and attributes of gadgets: what each kind gives and takes as its state (a check,
// a chosen index, a value, an image) and as its text, and the attributes of lists, spin fields,
// progress bars, image buttons, string fields and panels.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>

#include "platform/gui/folder_tree.h"
#include "platform/gui/gadget_parts.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/row_list.h"

using gui::DelegateOf;
using gui::GadgetRecord;
using gui::ItemView;
using gui::ListOf;
using gui::PixmapOf;
using gui::Quiet;

namespace gui {

// Clears the check of every other registered gadget in rec's option group, skipping gadgets whose
// widget is gone. Group 0 means the gadget is in no group, so nothing is touched. No quiet scope
// is opened here; when SetGadgetState calls it, its scope is already open.
void UncheckGroupMates(GadgetRecord* rec) {
  if (rec->optionGroup == 0) return;
  // Gadgets are compared by number, so rec itself keeps its check.
  for (auto& [n, other] : Gadgets())
    if (n != rec->number && other.optionGroup == rec->optionGroup && other.widget)
      static_cast<QRadioButton*>(other.widget.data())->setChecked(false);
}

// Breaks a button caption into lines that fit its width.
QString WrapToWidth(const QString& text, const QFont& font, int width) {
  // A caption that already holds line breaks is returned unchanged, so the program's own breaks
  // win over wrapping.
  if (text.contains(QLatin1Char('\n'))) return text;
  const QFontMetrics fm(font);
  // Splitting on single spaces and dropping empty pieces collapses runs of spaces to one in the
  // result.
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QString out, line;
  for (const QString& w : words) {
    const QString candidate = line.isEmpty() ? w : line + QLatin1Char(' ') + w;
    // Greedy fill: a word joins the current line while the joined text fits in width less 8
    // pixels. For example, with width 100 the limit is 92; if "Save all" measures 60 and "Save all
    // files" 98, then "files" starts a new line. The !line.isEmpty() test keeps a word wider than
    // the limit on its own line instead of emitting an empty line before it.
    if (!line.isEmpty() && fm.horizontalAdvance(candidate) > width - 8) {
      out += line + QLatin1Char('\n');
      line = w;
    } else {
      line = candidate;
    }
  }
  // The last line gets no trailing newline; an empty or all-space caption gives an empty string.
  return out + line;
}

}  // namespace gui

namespace {
// The chosen row is the current row when it is selected, otherwise the first entry selectedIndexes
// returns, and -1 when nothing is selected. The row store, when the gadget has one, is flushed
// before the selection is read.
int ListState(GadgetRecord* rec) {
  QAbstractItemView* view = ItemView(rec);
  if (rec->rows) rec->rows->Flush();
  const QModelIndex current = view->currentIndex();
  // In a multi-select list the current index can be unselected, for example after a Ctrl-click
  // deselect; that case falls through to the selection.
  if (current.isValid() && view->selectionModel()->isSelected(current)) return current.row();
  const QModelIndexList selected = view->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

// A row outside the model, -1 included, gives an invalid index and clears the selection, so a
// state of -1 chooses nothing. A valid row becomes current and the only selection, across all its
// columns because of Rows, and is scrolled into view.
void SetListState(GadgetRecord* rec, int state) {
  QAbstractItemView* view = ItemView(rec);
  if (rec->rows) rec->rows->Flush();
  const QModelIndex index = view->model()->index(state, 0);
  if (!index.isValid()) {
    view->selectionModel()->clear();
    return;
  }
  view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->scrollTo(index);
}

// Gives the tree's chosen folder, or rec->text (the path last set by SetGadgetText) when the tree
// yields an empty path.
QString ExplorerPath(GadgetRecord* rec) {
  const QString path = FolderTreePath(static_cast<QTreeView*>(rec->widget.data()));
  return path.isEmpty() ? rec->text : path;
}
}  // namespace

// An unknown gadget gives 0. A push button that is not a toggle is never checked, so it reads 0.
// The image gadget's state is the stored number, not read from the widget. An explorer tree reads
// 1 when a folder is chosen.
int GetGadgetState(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return 0;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::CheckBox:
    case GadgetKind::Option:
    case GadgetKind::Button:
    case GadgetKind::ButtonImage:
      return static_cast<QAbstractButton*>(w)->isChecked() ? 1 : 0;
    case GadgetKind::ComboBox: return static_cast<QComboBox*>(w)->currentIndex();
    case GadgetKind::Spin: return static_cast<QSpinBox*>(w)->value();
    case GadgetKind::ProgressBar: return static_cast<QProgressBar*>(w)->value();
    case GadgetKind::Panel: return static_cast<QTabWidget*>(w)->currentIndex();
    case GadgetKind::Image: return rec->image;
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
    case GadgetKind::ListIcon:
      return ListState(rec);
    case GadgetKind::ExplorerTree: return FolderTreeHasChoice(static_cast<QTreeView*>(w)) ? 1 : 0;
    default: return 0;
  }
}

// The quiet scope keeps the signals that the widget changes emit from reporting gadget events.
void SetGadgetState(int gadget, int state) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::CheckBox:
    case GadgetKind::Button:
    case GadgetKind::ButtonImage:
      static_cast<QAbstractButton*>(w)->setChecked(state != 0);
      break;
    case GadgetKind::Option:
      static_cast<QAbstractButton*>(w)->setChecked(state != 0);
      // Turning an option on clears its group mates; turning it off leaves them alone, so a group
      // can end up all off.
      if (state) gui::UncheckGroupMates(rec);
      break;
    case GadgetKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(w);
      // Any index outside the items, negative ones included, becomes -1: the box then shows no
      // choice.
      combo->setCurrentIndex(state >= 0 && state < combo->count() ? state : -1);
      break;
    }
    // QSpinBox::setValue clamps to the spin's range, so the stored value may differ from state.
    case GadgetKind::Spin: static_cast<QSpinBox*>(w)->setValue(state); break;
    case GadgetKind::ProgressBar: {
      // A value beyond the range shows the bar's end, as a progress bar is expected to.
      auto* bar = static_cast<QProgressBar*>(w);
      bar->setValue(std::clamp(state, bar->minimum(), bar->maximum()));
      break;
    }
    case GadgetKind::Panel: static_cast<QTabWidget*>(w)->setCurrentIndex(state); break;
    case GadgetKind::Image: {
      // The number is stored even when no such image exists, so GetGadgetState returns it while
      // the label shows nothing.
      rec->image = state;
      auto* label = static_cast<QLabel*>(w);
      const QPixmap pm = PixmapOf(state);
      if (pm.isNull()) label->clear();
      else label->setPixmap(pm);
      break;
    }
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
    case GadgetKind::ListIcon:
      SetListState(rec, state);
      break;
    default:
      break;
  }
}

// Unknown gadgets and kinds without a text give an empty string.
QString GetGadgetText(int gadget) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return {};
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::Text:
    case GadgetKind::HyperLink:
      return static_cast<QLabel*>(w)->text();
    case GadgetKind::String: return static_cast<QLineEdit*>(w)->text();
    case GadgetKind::Button:
    case GadgetKind::CheckBox:
    case GadgetKind::Option: {
      QString text = static_cast<QAbstractButton*>(w)->text();
      // A multi-line button's line breaks come from WrapToWidth, so they are turned back into
      // spaces to give the caption as it was set. Newlines the program wrote itself are turned
      // into spaces too.
      if (rec->kind == GadgetKind::Button && (rec->flags & ButtonMultiLine)) text.replace(QLatin1Char('\n'), QLatin1Char(' '));
      return text;
    }
    case GadgetKind::ComboBox: return static_cast<QComboBox*>(w)->currentText();
    // QSpinBox::text is the shown text, including any prefix and suffix.
    case GadgetKind::Spin: return static_cast<QSpinBox*>(w)->text();
    case GadgetKind::Frame: {
      // A frame widget that is no group box has no title, so it gives an empty string.
      auto* box = qobject_cast<QGroupBox*>(w);
      return box ? box->title() : QString();
    }
    case GadgetKind::Date: return static_cast<QDateTimeEdit*>(w)->text();
    case GadgetKind::Editor: return static_cast<QPlainTextEdit*>(w)->toPlainText();
    case GadgetKind::ExplorerTree: return ExplorerPath(rec);
    case GadgetKind::ListView:
    case GadgetKind::ListBox:
    case GadgetKind::ListIcon: {
      // A list's text is the first-column text of its chosen row, and empty when no row is chosen.
      const int row = ListState(rec);
      return row < 0 ? QString() : GetGadgetItemText(gadget, row);
    }
    case GadgetKind::Panel: {
      auto* tabs = static_cast<QTabWidget*>(w);
      // With no pages, currentIndex is -1 and tabText gives an empty string.
      return tabs->tabText(tabs->currentIndex());
    }
    default: return {};
  }
}

// Uses the same quiet scope as SetGadgetState, so the change reports no event.
void SetGadgetText(int gadget, const QString& text) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (rec->kind) {
    case GadgetKind::Text:
    case GadgetKind::HyperLink:
      static_cast<QLabel*>(w)->setText(text);
      break;
    case GadgetKind::String: static_cast<QLineEdit*>(w)->setText(text); break;
    case GadgetKind::Button:
      // Wrapping uses the button's current width; a later resize does not wrap the caption again
      // here.
      static_cast<QPushButton*>(w)->setText(rec->flags & ButtonMultiLine ? gui::WrapToWidth(text, w->font(), w->width()) : text);
      break;
    case GadgetKind::CheckBox:
    case GadgetKind::Option:
      static_cast<QAbstractButton*>(w)->setText(text);
      break;
    case GadgetKind::ComboBox: {
      auto* combo = static_cast<QComboBox*>(w);
      // A non-editable box selects the item with exactly this text. findText gives -1 when there
      // is none, and the choice is cleared.
      if (combo->isEditable()) combo->setEditText(text);
      else combo->setCurrentIndex(combo->findText(text));
      break;
    }
    case GadgetKind::Spin: {
      auto* spin = static_cast<gui::TypedSpinBox*>(w);
      bool ok = false;
      // Text that is not a whole number after trimming leaves the spin unchanged. A number is
      // clamped by setValue, and ShowValue then rewrites the editor so a half-typed entry gives
      // way. Example: with range 0..10, "25" sets 10 and shows "10".
      const int v = text.trimmed().toInt(&ok);
      if (ok) {
        spin->setValue(v);
        spin->ShowValue();
      }
      break;
    }
    case GadgetKind::Frame:
      if (auto* box = qobject_cast<QGroupBox*>(w)) box->setTitle(text);
      break;
    case GadgetKind::Editor: static_cast<QPlainTextEdit*>(w)->setPlainText(text); break;
    case GadgetKind::ExplorerTree: {
      // A pattern after the folder ("*.*") asks for the tree to be read again.
      QString path = text;
      const qsizetype star = path.indexOf(QLatin1Char('*'));
      if (star >= 0) path = path.left(star);
      if (path.isEmpty()) path = ExplorerPath(rec);
      // Kept so that ExplorerPath can fall back to it when the tree reports no path.
      rec->text = path;
      SetFolderTreePath(static_cast<QTreeView*>(w), path, star >= 0);
      break;
    }
    case GadgetKind::Panel: {
      auto* tabs = static_cast<QTabWidget*>(w);
      tabs->setTabText(tabs->currentIndex(), text);
      break;
    }
    default:
      break;
  }
}

// Range, marquee and image are read from the record whatever the kind, while length and tab sizes
// are read from the widget. The list attributes fall through to the second switch. An unknown
// gadget gives 0.
int GetGadgetAttribute(int gadget, int attribute) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return 0;
  QWidget* w = rec->widget;
  switch (attribute) {
    case AttrMinimum: return rec->minimum;
    case AttrMaximum: return rec->maximum;
    case AttrMarquee: return rec->marquee ? 1 : 0;
    case AttrImage: return rec->image;
    case AttrMaxLength: {
      auto* edit = qobject_cast<QLineEdit*>(w);
      return edit ? edit->maxLength() : 0;
    }
    case AttrTabWidth:
    // Tab sizes live as dynamic properties written by SetGadgetAttribute, and read 0 until they
    // are set.
    case AttrTabHeight: return w->property(attribute == AttrTabWidth ? "tabWidth" : "tabHeight").toInt();
    default: break;
  }
  auto* list = ListOf(rec);
  auto* delegate = DelegateOf(rec);
  if (!list) {
    // A list icon is no QListView, so its row height is measured from the size hint of row 0.
    // Other kinds give 0.
    if (attribute == AttrItemHeight && rec->kind == GadgetKind::ListIcon)
      return static_cast<QTreeWidget*>(w)->sizeHintForRow(0);
    return 0;
  }
  // When the flush reports a change, the layout is redone first so the scroll values match the
  // current rows.
  if (rec->rows && rec->rows->Flush()) list->doItemsLayout();
  switch (attribute) {
    case AttrItemHeight: return delegate->RowHeight();
    case AttrHorizontalExtent: return delegate->Extent();
    case AttrTopIndex: return list->verticalScrollBar()->value();
    case AttrHScroll: return list->horizontalScrollBar()->value();
    // Counts the whole rows that fit the viewport; max(1, …) guards a zero row height. Example: a
    // viewport 200 high with rows of 18 gives 11.
    case AttrVisibleRows: return list->viewport()->height() / std::max(1, delegate->RowHeight());
    default: return 0;
  }
}

void SetGadgetAttribute(int gadget, int attribute, int value) {
  auto* rec = gui::FindGadget(gadget);
  if (!rec) return;
  Quiet quiet;
  QWidget* w = rec->widget;
  switch (attribute) {
    case AttrMinimum:
    case AttrMaximum:
      (attribute == AttrMinimum ? rec->minimum : rec->maximum) = value;
      if (auto* spin = qobject_cast<QSpinBox*>(w)) spin->setRange(rec->minimum, rec->maximum);
      if (auto* bar = qobject_cast<QProgressBar*>(w); bar && !rec->marquee) bar->setRange(rec->minimum, rec->maximum);
      return;
    case AttrMarquee:
      if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        rec->marquee = value != 0;
        // A 0..0 range makes QProgressBar show a busy indicator. Switching it off restores the
        // stored range and puts the value back at the minimum.
        if (rec->marquee) bar->setRange(0, 0);
        else bar->setRange(rec->minimum, rec->maximum), bar->setValue(rec->minimum);
      }
      return;
    case AttrImage:
      // Only push buttons take an image. The icon size is the pixmap's own, so a missing image
      // gives a null icon of size 0.
      if (auto* button = qobject_cast<QPushButton*>(w)) {
        rec->image = value;
        const QPixmap pm = PixmapOf(value);
        button->setIcon(QIcon(pm));
        button->setIconSize(pm.size());
      }
      return;
    case AttrMaxLength:
      // Zero or a negative value gives 32767, QLineEdit's default maximum length.
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setMaxLength(value > 0 ? value : 32767);
      return;
    case AttrTabWidth:
    case AttrTabHeight:
      if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        // Both sizes are kept as properties and the tab style sheet is rebuilt from both, so
        // setting one keeps the other; a 0 leaves that size out. Example: width 80 with height 0
        // gives "QTabBar::tab { width: 80px; }".
        tabs->setProperty(attribute == AttrTabWidth ? "tabWidth" : "tabHeight", value);
        QString sheet = QStringLiteral("QTabBar::tab {");
        if (int tw = tabs->property("tabWidth").toInt(); tw > 0) sheet += QStringLiteral(" width: %1px;").arg(tw);
        if (int th = tabs->property("tabHeight").toInt(); th > 0) sheet += QStringLiteral(" height: %1px;").arg(th);
        tabs->tabBar()->setStyleSheet(sheet + QStringLiteral(" }"));
      }
      return;
    default:
      break;
  }
  auto* list = ListOf(rec);
  auto* delegate = DelegateOf(rec);
  // Gadgets that are no QListView, list icons among them, ignore the list attributes.
  if (!list) return;
  if (rec->rows) rec->rows->Flush();
  switch (attribute) {
    case AttrItemHeight:
      // Each delegate change needs the toggle pair and a new layout; without them the view keeps
      // measuring with the old size.
      delegate->SetRowHeight(value);
      list->setUniformItemSizes(false);  // drops the cached row size
      list->setUniformItemSizes(true);
      list->doItemsLayout();
      break;
    case AttrHorizontalExtent:
      delegate->SetExtent(value);
      list->setUniformItemSizes(false);
      list->setUniformItemSizes(true);
      list->doItemsLayout();
      break;
    case AttrTopIndex:
      // A row that does not exist leaves the list where it is.
      if (value >= 0 && value < rec->rows->Count()) {
        // The layout is redone first so the scroll bar's maximum covers the current rows. Capping
        // at that maximum lets a row near the end scroll as far as it can.
        list->doItemsLayout();
        list->verticalScrollBar()->setValue(std::min(value, list->verticalScrollBar()->maximum()));
      }
      break;
    // QScrollBar clamps the value to its range.
    case AttrHScroll: list->horizontalScrollBar()->setValue(value); break;
    default: break;
  }
}
