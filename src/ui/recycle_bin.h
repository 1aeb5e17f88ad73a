#pragma once
// The trash capacities shown when recycling is chosen as the file operation.
#include <QString>

// One line per volume where a trash can be used: its mount point, three blanks, the size limit
// the desktop sets for that trash in megabytes (mask "###'###'##0 MegaBytes"), four blanks and
// the same in gigabytes with two decimals in parentheses, CR LF. 0 where no limit is set. ""
// when no volume can be read.
QString ListRecycleBinCapacities();
