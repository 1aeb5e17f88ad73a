/*
 * Each cell is either a span of the one UTF-16 buffer or, once marked by Text, the QString at its
 * position in a parallel vector; position 0 is never a cell. Open reserves room, the caller
 * writes, and Close records the span.
 */
#include "engine/row_cells.h"

#include <algorithm>
#include <cstring>

void UnitBuffer::Append(QStringView text) {
  if (text.isEmpty()) return;
  std::memcpy(Reserve(size_t(text.size())), text.utf16(), size_t(text.size()) * 2);
  size_ += size_t(text.size());
}

void UnitBuffer::Widen(size_t more) {
  // Grows at least twofold, with 256 units as the floor: empty with 10 more gives 256; 256 units
  // with 250 used and 20 more gives 512.
  const size_t capacity = std::max({capacity_ * 2, size_ + more, size_t(256)});
  std::unique_ptr<char16_t[]> data(new char16_t[capacity]);
  if (size_) std::memcpy(data.get(), data_.get(), size_ * 2);
  data_ = std::move(data);
  capacity_ = capacity;
}

void RowCells::Clear(size_t positions) {
  units_.Clear();
  // One slot more, so the index equals the position; texts_ only grows, keeping its strings'
  // memory.
  cells_.assign(positions + 1, Span());
  if (texts_.size() < cells_.size()) texts_.resize(cells_.size());
}

void RowCells::Set(int position, QStringView text) {
  char16_t* out = Open(position, size_t(text.size()));
  if (!text.isEmpty()) std::memcpy(out, text.utf16(), size_t(text.size()) * 2);
  Close(out + text.size());
}

char16_t* RowCells::Open(int position, size_t most) {
  open_ = position;
  return units_.Reserve(most);
}

void RowCells::Close(const char16_t* end) {
  const size_t at = units_.Size();
  const size_t size = size_t(end - (units_.Data() + at));
  units_.Grow(size);
  if (open_ > 0 && size_t(open_) < cells_.size()) cells_[size_t(open_)] = Span{at, size, false};
  open_ = 0;
}

QString& RowCells::Text(int position) {
  static thread_local QString outside;
  // A position outside the row gets a thread-local scratch string, emptied on each call, which
  // Cell never reads.
  if (position <= 0 || size_t(position) >= cells_.size()) return outside = QString();
  cells_[size_t(position)].text = true;
  QString& text = texts_[size_t(position)];
  text.clear();
  return text;
}

QStringView RowCells::Cell(size_t position) const {
  if (position == 0 || position >= cells_.size()) return {};
  const Span& cell = cells_[position];
  if (cell.text) return texts_[position];
  return QStringView(units_.Data() + cell.at, qsizetype(cell.size));
}
