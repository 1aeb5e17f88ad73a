#pragma once
// The cells of the entry row being made. The listing's thread makes every entry row in one
// RowCells of its own, emptied, not freed, from row to row. The columns the engine makes itself
// write their texts straight into its one buffer of UTF-16 units (numbers and dates as ASCII
// widened to units, names and paths as the units they are); the column families that read a
// file's content hand each cell as a QString (Text). WriteEntryRow (list_table.h) joins the
// cells, in position order, into the row's text.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <memory>
#include <vector>

// UTF-16 units that keep their memory when emptied.
class UnitBuffer {
 public:
  void Clear() { size_ = 0; }
  size_t Size() const { return size_; }
  const char16_t* Data() const { return data_.get(); }
  QStringView View() const { return QStringView(data_.get(), qsizetype(size_)); }
  // Room for `more` units past the end, where the caller writes; Grow(count) takes them in.
  char16_t* Reserve(size_t more) {
    if (capacity_ - size_ < more) Widen(more);
    return data_.get() + size_;
  }
  void Grow(size_t count) { size_ += count; }
  void Append(QStringView text);
  void Append(char16_t unit) { *Reserve(1) = unit, ++size_; }

 private:
  void Widen(size_t more);
  std::unique_ptr<char16_t[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

class RowCells {
 public:
  // Every cell empty, for a row of the cells 1 to `positions`.
  void Clear(size_t positions);
  size_t Positions() const { return cells_.empty() ? 0 : cells_.size() - 1; }
  // The cell becomes a copy of `text` (which must not be a cell of this row).
  void Set(int position, QStringView text);
  // Room for at most `most` units, where the text of the cell at `position` is written; Close
  // takes it in up to `end`. One cell at a time.
  char16_t* Open(int position, size_t most);
  void Close(const char16_t* end);
  // A cell a column family writes as a QString: empty when asked for.
  QString& Text(int position);
  // The cell's text, whichever way it was written (empty for a position outside the row).
  QStringView Cell(size_t position) const;

 private:
  struct Span {
    size_t at = 0, size = 0;
    bool text = false;
  };
  UnitBuffer units_;
  std::vector<Span> cells_;
  std::vector<QString> texts_;
  int open_ = 0;
};
