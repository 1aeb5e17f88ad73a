/*
 * Keeps each row's text and data value in two parallel vectors, and `shown_` counts how many rows
 * the view has been told of. Appends go past that count and are announced together by one queued
 * Flush. Inserts within the list and removals call Flush first, so the view's row numbers match
 * the vectors. The delegate gives every row one height and either lets the style paint it or
 * passes it to the program's draw callback.
 */
#include "platform/gui/row_list.h"

#include <QPainter>
#include <QScrollBar>

// Rows appended since the last Flush are not counted yet, so the view never asks for them.
int RowListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  if (role == Qt::DisplayRole) return texts_[std::size_t(index.row())];
  return {};
}

int RowListModel::Add(int position, const QString& text) {
  // With 5 rows, Add(-1) or Add(9) appends and returns 5, while Add(2) inserts at 2.
  if (position < 0 || position >= Count()) {
    texts_.push_back(text);
    data_.push_back(0);
    if (!flushQueued_) {
      flushQueued_ = true;
      // One flush is queued per burst; later appends only grow the vectors.
      QMetaObject::invokeMethod(this, [this] { Flush(); }, Qt::QueuedConnection);
    }
    return Count() - 1;
  }
  Flush();
  beginInsertRows(QModelIndex(), position, position);
  texts_.insert(texts_.begin() + position, text);
  data_.insert(data_.begin() + position, 0);
  ++shown_;
  endInsertRows();
  return position;
}

bool RowListModel::Flush() {
  flushQueued_ = false;
  // No new rows means no insertion is signalled.
  if (shown_ == Count()) return false;
  beginInsertRows(QModelIndex(), shown_, Count() - 1);
  shown_ = Count();
  endInsertRows();
  return true;
}

void RowListModel::Remove(int row) {
  if (row < 0 || row >= Count()) return;
  Flush();
  beginRemoveRows(QModelIndex(), row, row);
  texts_.erase(texts_.begin() + row);
  data_.erase(data_.begin() + row);
  --shown_;
  endRemoveRows();
}

void RowListModel::Clear() {
  beginResetModel();
  texts_.clear();
  data_.clear();
  texts_.shrink_to_fit();
  data_.shrink_to_fit();
  shown_ = 0;
  endResetModel();
}

void RowListModel::Reserve(int rows) {
  if (rows <= 0) return;
  texts_.reserve(std::size_t(rows));
  data_.reserve(std::size_t(rows));
}

void RowListModel::SetText(int row, const QString& text) {
  texts_[std::size_t(row)] = text;
  // An unannounced row needs no change signal, since Flush brings it in whole.
  if (row < shown_) emit dataChanged(index(row), index(row));
}

int RowDelegate::RowHeight() const {
  // A height of zero means none was set, so the font's height is used.
  if (rowHeight_ > 0) return rowHeight_;
  return QFontMetrics(view_->font()).height();
}

// Rows are at least as wide as the viewport; an owner-drawn list is wider only by its extent, a
// text list by its text.
QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (extent_ > 0) return QSize(extent_, RowHeight());
  if (ownerDraw) return QSize(1, RowHeight());
  return QSize(QStyledItemDelegate::sizeHint(option, index).width(), RowHeight());
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!ownerDraw) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  if (!draw) return;
  int state = 0;
  if (option.state & QStyle::State_Selected) state |= ItemSelected;
  painter->save();
  draw(gadget_, index.row(), *painter, option.rect, state);
  painter->restore();
}
