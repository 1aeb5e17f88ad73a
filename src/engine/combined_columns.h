#pragma once
// The combined content columns EXT Duration, EXT Format, EXT Dimension and EXT Title: one value
// for any kind of content, made from what the entry's content branch put into ContentValues.
// They read no file themselves and run last for an entry, after the property filter.
//
// How a content branch plugs in: it fills its fields of ContentValues for the entry (the image,
// audio and video branches their format, sizes, rates and duration; the document branch
// `dimensionText` and `contentTitle`). Nothing else is needed: EXT Dimension takes
// `dimensionText` when the entry has neither a picture size nor a sampling rate, and EXT Title
// takes `contentTitle` before the desktop's title detail.
#include <QString>
#include <vector>

class RowCells;

// Once per run: which combined columns are chosen.
void PrepareCombinedColumns();
// The combined columns of one entry (files and subfolders; `storedName` as the run keeps it).
// EXT Duration adds the entry's length to the folder's and the listing's duration sums.
void FillCombinedColumns(const QString& folderPath, const QString& storedName, RowCells& cells);

// The EXT Dimension and EXT Format texts of the current ContentValues, not yet cut.
QString DimensionText();
QString FormatText();
