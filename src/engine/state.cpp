#include "engine/state.h"

std::vector<int> ColumnWidths;
