#include "ui/list_edit.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidget>
#include <map>
#include <memory>

#include "base/text_table.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"

const QString FixedCellMark = QStringLiteral("   \u221A");

namespace {

// Kept from the first attach on: the text of the fixed-cell message.
QString fixedCellText;

struct ListEditState;

// The list's event filter; it owns the list's state, so both go with the list, after the
// list's rows area and the field.
class ListEditFilter : public QObject {
 public:
  ListEditFilter(std::unique_ptr<ListEditState> state, QObject* parent);
  ~ListEditFilter() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  ListEditState* State() const { return state_.get(); }

 private:
  std::unique_ptr<ListEditState> state_;
};

struct ListEditState {
  int gadget = -1;
  int options = 0;
  std::map<int, int> columnOptions;
  QPointer<QTreeWidget> list;
  // The text field; null when the list has no editing. Compared by address only: Qt may still
  // deliver its focus events while it is being destroyed.
  QLineEdit* field = nullptr;
  QPointer<QObject> fieldAlive;
  int row = -1, column = -1;
  QString editText;
  bool editing = false;
  QPoint lastMouse;  // over the list's rows area, while no edit is open
};

std::map<int, QPointer<ListEditFilter>> states;
// Column options set before the list is attached.
std::map<int, std::map<int, int>> pendingColumnOptions;

ListEditState* StateOf(int gadget) {
  auto it = states.find(gadget);
  if (it == states.end() || !it->second || !it->second->State()->list) return nullptr;
  return it->second->State();
}

QTreeWidget* TreeOf(int gadget) { return qobject_cast<QTreeWidget*>(GadgetWidget(gadget)); }

void Commit(ListEditState& s) {
  if (!s.fieldAlive || !s.editing) return;
  s.editing = false;
  s.editText = s.field->text();
  s.field->hide();
  QTreeWidgetItem* item = s.list ? s.list->topLevelItem(s.row) : nullptr;
  if (!item) return;
  // A changed cell shows the list's own colour, whatever colour it had.
  if (s.editText != item->text(s.column)) item->setForeground(s.column, QBrush());
  item->setText(s.column, s.editText);
}

void Cancel(ListEditState& s) {
  if (!s.fieldAlive || !s.editing) return;
  s.editing = false;
  s.field->hide();
  if (s.list) s.list->setFocus(Qt::OtherFocusReason);
}

bool ReadOnlyColumn(const ListEditState& s, int column) {
  auto option = s.columnOptions.find(column);
  return option != s.columnOptions.end() && (option->second & ListColumnReadOnly);
}

bool FixedCell(const ListEditState& s, int row, int column) {
  QTreeWidgetItem* item = s.list ? s.list->topLevelItem(row) : nullptr;
  return item && item->text(column).endsWith(FixedCellMark);
}

// Opens the field over a cell of a column that may be edited; over a fixed cell it only shows
// the value (the keyboard passes through it on its way along the row).
void OpenCell(ListEditState& s, int row, int column) {
  QTreeWidget* tree = s.list;
  QTreeWidgetItem* item = tree ? tree->topLevelItem(row) : nullptr;
  if (!item) return;
  s.row = row;
  s.column = column;
  s.editText = item->text(column);
  const QModelIndex index = tree->model()->index(row, column);
  tree->scrollTo(index);  // before the field is open: a scroll keeps an open edit
  const QRect cell = tree->visualRect(index);
  s.field->setGeometry(cell.left() + 1, cell.top(), std::min(cell.width() - 1, 32767), cell.height());
  s.field->setText(s.editText);
  s.field->setReadOnly(FixedCell(s, row, column));
  s.field->selectAll();
  s.field->show();
  s.field->setFocus(Qt::OtherFocusReason);
  s.editing = true;
}

// The keyboard's way to the cells of a row: the next (or, with a negative step, the previous)
// cell after `from` in a column that may be edited, a fixed cell too (shown, not changed), so
// that Tab goes along the row as it is drawn; -1 when there is none.
int KeyboardCell(const ListEditState& s, int from, int step) {
  const int columns = s.list ? s.list->columnCount() : 0;
  for (int c = from + step; c >= 0 && c < columns; c += step)
    if (!ReadOnlyColumn(s, c)) return c;
  return -1;
}

ListEditFilter::ListEditFilter(std::unique_ptr<ListEditState> state, QObject* parent)
    : QObject(parent), state_(std::move(state)) {}

ListEditFilter::~ListEditFilter() {
  auto it = states.find(state_->gadget);
  if (it != states.end() && (!it->second || it->second == this)) states.erase(it);
}

bool ListEditFilter::eventFilter(QObject* watched, QEvent* event) {
  ListEditState& s = *state_;
  if (watched == s.field) {
    switch (event->type()) {
      case QEvent::ShortcutOverride: {
        // Return and Escape belong to the field while it is open, not to its window's keys.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
          event->accept();
          return true;
        }
        break;
      }
      case QEvent::KeyPress: {
        const auto* ke = static_cast<QKeyEvent*>(event);
        const int key = ke->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
          Commit(s);
          if (s.list) s.list->setFocus(Qt::OtherFocusReason);
          return true;
        }
        // Tab goes on to the row's next cell (Shift+Tab back); from its last, on to the window's
        // next control.
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
          const int next = KeyboardCell(s, s.column, key == Qt::Key_Tab ? 1 : -1);
          if (next < 0) break;
          const int row = s.row;
          Commit(s);
          OpenCell(s, row, next);
          return true;
        }
        if (key == Qt::Key_Escape) {
          Cancel(s);
          return true;
        }
        break;
      }
      case QEvent::FocusOut: Commit(s); break;
      default: break;
    }
    return false;
  }
  // The list itself: F2 and Return open the current row's first cell that may be edited. (The
  // type first: while the list is being destroyed, its parts still get other events.)
  if (event->type() == QEvent::KeyPress && !s.editing && s.fieldAlive && s.list && watched == s.list) {
    const auto* ke = static_cast<QKeyEvent*>(event);
    const int key = ke->key();
    if ((key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter) &&
        (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      QTreeWidgetItem* current = s.list->currentItem();
      const int row = current ? s.list->indexOfTopLevelItem(current) : 0;
      const int column = KeyboardCell(s, -1, 1);
      if (row >= 0 && row < s.list->topLevelItemCount() && column >= 0) OpenCell(s, row, column);
      return true;
    }
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (!s.editing && s.list && watched == s.list->viewport())
        s.lastMouse = static_cast<QMouseEvent*>(event)->position().toPoint();
      if (event->type() == QEvent::MouseButtonPress) Commit(s);
      break;
    case QEvent::Wheel: Commit(s); break;
    default: break;
  }
  return false;
}

}  // namespace

void SetListColumnFlags(int gadget, int column, int options) {
  if (ListEditState* s = StateOf(gadget)) s->columnOptions[column] = options;
  else pendingColumnOptions[gadget][column] = options;
}

int AttachListEdit(int gadget, int options) {
  QTreeWidget* tree = TreeOf(gadget);
  if (!tree) return 0;
  if (fixedCellText.isEmpty()) fixedCellText = T(Text::GAD00330);
  auto state = std::make_unique<ListEditState>();
  state->gadget = gadget;
  state->options = options;
  state->list = tree;
  state->columnOptions = std::move(pendingColumnOptions[gadget]);
  pendingColumnOptions.erase(gadget);
  ListEditState* raw = state.get();
  auto* filter = new ListEditFilter(std::move(state), tree);
  tree->viewport()->installEventFilter(filter);
  if (options & ListEditInPlace) tree->installEventFilter(filter);
  tree->viewport()->setMouseTracking(true);
  QHeaderView* header = tree->header();
  if (options & ListEditInPlace) {
    auto* field = new QLineEdit(tree->viewport());
    field->setFont(tree->font());
    field->setGeometry(0, 0, 0, 0);
    field->hide();
    field->installEventFilter(filter);
    raw->field = field;
    raw->fieldAlive = field;
    // Scrolling and the header keep an open edit before they act.
    QObject::connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, filter, [raw] { Commit(*raw); });
    QObject::connect(tree->horizontalScrollBar(), &QScrollBar::valueChanged, filter, [raw] { Commit(*raw); });
    QObject::connect(header, &QHeaderView::sectionPressed, filter, [raw] { Commit(*raw); });
    QObject::connect(header, &QHeaderView::sectionResized, filter, [raw] { Commit(*raw); });
  }
  if (options & ListEditFixedWidths) header->setSectionResizeMode(QHeaderView::Fixed);
  bool anyClickable = false;
  for (int c = 0; c < tree->columnCount(); ++c) {
    auto it = raw->columnOptions.find(c);
    anyClickable = anyClickable || it == raw->columnOptions.end() || !(it->second & ListColumnNoHeaderClick);
  }
  header->setSectionsClickable(anyClickable);
  states[gadget] = filter;
  return 0;
}

int AddListRow(int gadget, int position, const QString& text, const QString& extraText, int image) {
  const int row = AddGadgetItem(gadget, position, text, image);
  if (QTreeWidget* tree = TreeOf(gadget); tree && row >= 0)
    if (QTreeWidgetItem* item = tree->topLevelItem(row)) item->setData(0, Qt::UserRole + 1, extraText);
  return row;
}

void SetListCellText(int gadget, int row, const QString& text, int column) { SetGadgetItemText(gadget, row, text, column); }

void SetListRowData(int gadget, int row, std::intptr_t data) { SetGadgetItemData(gadget, row, data); }

void CommitCellEdit(int gadget) {
  if (ListEditState* s = StateOf(gadget)) Commit(*s);
}

void CancelCellEdit(int gadget) {
  if (ListEditState* s = StateOf(gadget)) Cancel(*s);
}

bool IsCellEditOpen(int gadget, int* row, int* column) {
  ListEditState* s = StateOf(gadget);
  if (!s || !s->editing) return false;
  if (row) *row = s->row;
  if (column) *column = s->column;
  return true;
}

void ListEditDoubleClick(int gadget) {
  ListEditState* s = StateOf(gadget);
  if (!s || !(s->options & ListEditInPlace) || !s->fieldAlive) return;
  Commit(*s);
  const QModelIndex index = s->list->indexAt(s->lastMouse);
  if (!index.isValid() || ReadOnlyColumn(*s, index.column()) || !s->list->topLevelItem(index.row())) return;
  if (FixedCell(*s, index.row(), index.column())) {
    MessageRequester(QStringLiteral("Information"), QStringLiteral("  \u221A  ") + fixedCellText, ReqOk | ReqIconInfo);
    return;
  }
  OpenCell(*s, index.row(), index.column());
}
