#pragma once
// The model behind list views and list boxes: rows of text with a data value each, held in
// vectors so that a million rows cost two vectors and no widget item per row. Rows added in a
// burst reach the view in one insertion.
#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <cstdint>
#include <vector>

#include "platform/gui/gadgets.h"

class RowListModel : public QAbstractListModel {
 public:
  explicit RowListModel(QObject* parent) : QAbstractListModel(parent) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  int Count() const { return int(texts_.size()); }
  int Add(int position, const QString& text);  // -1 appends; returns the new row
  void Remove(int row);
  void Clear();
  void Reserve(int rows);
  const QString& Text(int row) const { return texts_[std::size_t(row)]; }
  void SetText(int row, const QString& text);
  std::intptr_t Data(int row) const { return data_[std::size_t(row)]; }
  void SetData(int row, std::intptr_t value) { data_[std::size_t(row)] = value; }
  // Makes appended rows known to the view; returns true when there were any.
  bool Flush();

 private:
  std::vector<QString> texts_;
  std::vector<std::intptr_t> data_;
  int shown_ = 0;
  bool flushQueued_ = false;
};

// Rows of one fixed height; an owner-drawn list paints through the program's callback.
class RowDelegate : public QStyledItemDelegate {
 public:
  RowDelegate(int gadget, QListView* view) : QStyledItemDelegate(view), gadget_(gadget), view_(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  int RowHeight() const;
  void SetRowHeight(int h) { rowHeight_ = h; }
  int Extent() const { return extent_; }
  void SetExtent(int w) { extent_ = w; }
  ListDrawCallback draw;
  bool ownerDraw = false;

 private:
  int gadget_;
  QListView* view_;
  int rowHeight_ = 0;
  int extent_ = 0;
};
