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

#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "shell/text_table.h"

const QString FixedCellMark = QStringLiteral("   \u221A");

namespace {

// Kept from the first attach on: the text of the fixed-cell message.
QString fixedCellText;

struct ListEditState;

class ListEditFilter : public QObject {
 public:
  explicit ListEditFilter(ListEditState* state, QObject* parent) : QObject(parent), state_(state) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ListEditState* state_;
};

struct ListEditState {
  int gadget = -1;
  int options = 0;
  std::map<int, int> columnOptions;
  QPointer<QTreeWidget> list;
  QPointer<QLineEdit> field;  // null when the list has no editing
  int row = -1, column = -1;
  QString editText;
  bool editing = false;
  QPoint lastMouse;  // over the list's rows area, while no edit is open
};

std::map<int, std::unique_ptr<ListEditState>> states;
// Column options set before the list is attached.
std::map<int, std::map<int, int>> pendingColumnOptions;

ListEditState* StateOf(int gadget) {
  auto it = states.find(gadget);
  if (it == states.end() || !it->second->list) return nullptr;
  return it->second.get();
}

QTreeWidget* TreeOf(int gadget) { return qobject_cast<QTreeWidget*>(GadgetWidget(gadget)); }

void Commit(ListEditState& s) {
  if (!s.field || !s.editing) return;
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
  if (!s.field || !s.editing) return;
  s.editing = false;
  s.field->hide();
  if (s.list) s.list->setFocus(Qt::OtherFocusReason);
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
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
          Commit(s);
          if (s.list) s.list->setFocus(Qt::OtherFocusReason);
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
  if (fixedCellText.isEmpty()) fixedCellText = Txt(QStringLiteral("GAD00330"));
  auto state = std::make_unique<ListEditState>();
  state->gadget = gadget;
  state->options = options;
  state->list = tree;
  state->columnOptions = std::move(pendingColumnOptions[gadget]);
  pendingColumnOptions.erase(gadget);
  auto* filter = new ListEditFilter(state.get(), tree);
  tree->viewport()->installEventFilter(filter);
  tree->viewport()->setMouseTracking(true);
  QHeaderView* header = tree->header();
  ListEditState* raw = state.get();
  if (options & ListEditInPlace) {
    auto* field = new QLineEdit(tree->viewport());
    field->setFont(tree->font());
    field->setGeometry(0, 0, 0, 0);
    field->hide();
    field->installEventFilter(filter);
    state->field = field;
    // Scrolling and the header keep an open edit before they act.
    QObject::connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, filter, [raw] { Commit(*raw); });
    QObject::connect(tree->horizontalScrollBar(), &QScrollBar::valueChanged, filter, [raw] { Commit(*raw); });
    QObject::connect(header, &QHeaderView::sectionPressed, filter, [raw] { Commit(*raw); });
    QObject::connect(header, &QHeaderView::sectionResized, filter, [raw] { Commit(*raw); });
  }
  if (options & ListEditFixedWidths) header->setSectionResizeMode(QHeaderView::Fixed);
  bool anyClickable = false;
  for (int c = 0; c < tree->columnCount(); ++c) {
    auto it = state->columnOptions.find(c);
    anyClickable = anyClickable || it == state->columnOptions.end() || !(it->second & ListColumnNoHeaderClick);
  }
  header->setSectionsClickable(anyClickable);
  states[gadget] = std::move(state);
  // The list is freed with its window; its state goes with it.
  QObject::connect(tree, &QObject::destroyed, [gadget, raw] {
    auto it = states.find(gadget);
    if (it != states.end() && it->second.get() == raw) states.erase(it);
  });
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

bool IsCellEditOpen(int gadget, int* row, int* column) {
  ListEditState* s = StateOf(gadget);
  if (!s || !s->editing) return false;
  if (row) *row = s->row;
  if (column) *column = s->column;
  return true;
}

void ListEditDoubleClick(int gadget) {
  ListEditState* s = StateOf(gadget);
  if (!s || !(s->options & ListEditInPlace) || !s->field) return;
  Commit(*s);
  QTreeWidget* tree = s->list;
  const QModelIndex index = tree->indexAt(s->lastMouse);
  if (!index.isValid()) return;
  s->row = index.row();
  s->column = index.column();
  auto option = s->columnOptions.find(s->column);
  if (option != s->columnOptions.end() && (option->second & ListColumnReadOnly)) return;
  QTreeWidgetItem* item = tree->topLevelItem(s->row);
  if (!item) return;
  s->editText = item->text(s->column);
  if (s->editText.endsWith(FixedCellMark)) {
    MessageRequester(QStringLiteral("Information"), QStringLiteral("  \u221A  ") + fixedCellText, ReqOk | ReqIconInfo);
    return;
  }
  const QRect cell = tree->visualRect(index);
  s->field->setGeometry(cell.left() + 1, cell.top(), std::min(cell.width() - 1, 32767), cell.height());
  s->field->setText(s->editText);
  s->field->selectAll();
  s->field->show();
  s->field->setFocus(Qt::OtherFocusReason);
  s->editing = true;
}
