#pragma once
// The rows that summarise: the sum row after a folder's entries, the folder rows of the
// folder-sizes-only mode with the totals of their subtrees, and the grand totals.
#include <QString>
#include <QtGlobal>

#include "base/formatting.h"

struct EntrySums;

// " (1.50 KiB)" and the like; empty for 0 bytes.
QString SizeInUnitsText(WideCount size);
// hh:mm:ss.mmm, the hours with as many digits as they need.
QString DurationText(qint64 totalMs);
// A folder size in the unit of combo box 72 (0 automatic with its unit, 1 bytes, 2..4 KiB..GiB).
QString FolderSizeText(WideCount size, int format);

bool WriteFolderSumRow(const EntrySums& sums);
// The row of one folder in the folder-sizes-only mode; adds the folder to SubtreeMap. Its dates
// come from `folderFd` when it is open (-1: from its path).
bool WriteFolderSizesRow(const QString& folderPath, const EntrySums& sums, int folderFd = -1);
// The blank row, title, totals and blank row at the end of a recursive listing.
bool WriteGrandTotals();
// Rewrites every folder row with its subtree totals. False when the user stopped it.
bool RunSubtreeTotalsPass();
