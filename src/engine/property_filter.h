#pragma once
// The audio and video property filter of the Filters page: up to two conditions on a measure of
// the entry's content (width, height, bit depth, resolution, frame rate, bit rate, sampling rate,
// duration) that an entry must both meet to get a row. It reads what the entry's content branch
// put into ContentValues; an entry without the measure has the value 0.
//
// A dropped entry was already counted in its folder's and the listing's file count and size, and
// its row numbers were already taken: the filter only withholds its row and its combined values.
#include <QtGlobal>

#include "engine/listing_options.h"

// Takes the filter's switch and conditions for the run (with the other filters).
void SetPropertyFilter(const PropertyFilterOptions& options);

// The value of measure `index` (1 width .. 8 duration in seconds) of the current ContentValues;
// 0 for a measure the entry does not have, or for index 0.
qint32 PropertyMeasureValue(int index);

// True when the filter is on and a condition reads measure `index`.
bool PropertyFilterReads(int index);

// True when the filter is on and the current entry fails a condition.
bool PropertyFilterDrops();
