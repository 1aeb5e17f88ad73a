#pragma once
// Shared state of the listing engine.
#include <vector>

// Width in characters of each column of the current listing: entry k for column k (from 1;
// entry 0 is not used). Made anew at every listing start.
extern std::vector<int> ColumnWidths;
