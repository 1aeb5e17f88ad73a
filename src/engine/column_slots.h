#pragma once
// The frame every column family shares: the family's table has one row per column (its
// identifier first), and once per run the rows the listing shows become slots (the row, where
// the row's cell goes, how wide the column is), in table order, which is the order the family
// writes them.
#include <QLatin1String>
#include <cstddef>
#include <vector>

#include "engine/state.h"

template <typename Row>
struct ColumnSlot {
  const Row* row = nullptr;
  int position = 0;  // 0: the column is not chosen
  int width = 0;
};

// The slot of one column by its identifier; position 0 when the listing does not show it.
template <typename Row>
ColumnSlot<Row> ChosenColumn(const Row* row, const char* identifier) {
  const auto it = ActiveColumnMap.constFind(QLatin1String(identifier));
  if (it == ActiveColumnMap.cend()) return {};
  return {row, it->position, it->width.toInt()};
}

// The slots of the rows of `table` the listing shows, in table order.
template <typename Row, std::size_t N>
std::vector<ColumnSlot<Row>> ChosenColumns(const Row (&table)[N]) {
  std::vector<ColumnSlot<Row>> chosen;
  for (const Row& row : table)
    if (ColumnSlot<Row> slot = ChosenColumn(&row, row.identifier); slot.position) chosen.push_back(slot);
  return chosen;
}
