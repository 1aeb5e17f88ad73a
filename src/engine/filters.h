#pragma once
// The name, size, date, attribute and path-length filters of a listing: compiled from the run's
// options at its start, asked for every entry of the entry pass.
#include <QString>
#include <QtGlobal>

#include "base/dates.h"

struct FileEntry;

// base raised to exponent by repeated multiplication; 0 for a negative exponent.
qint64 PowerQuad(qint64 base, int exponent);

// The expression of a file-type list ("txt, do?" -> "\.txt$|\.do.$"); *items is the number of
// items, 0 (and an empty text) for an empty list.
QString FileTypesPattern(const QString& text, int* items);
// The expression of a search-word list, any word ("a|b") or all words ("(?=.*a)(?=.*b)").
QString SearchWordsPattern(const QString& text, bool allWords, int* words);

// Compiles the four name expressions and takes the switches, bounds and masks of the run's
// options (ListingRunOptions).
void CompileListingFilters();
void FreeListingFilters();

// True when the entry is dropped. `entry` holds the name (a subfolder's with its "/"), size,
// times and attributes.
bool FileEntryDropped(const QString& folderPath, const FileEntry& entry);
bool SubfolderEntryDropped(const QString& folderPath, const QString& name);
// False when no filter of the two above is on, so that neither drops any entry.
bool EntryFiltersOn();
// In the folder-sizes-only mode: true when a folder without any kept entry gets no row.
bool FolderRowExcluded(const QString& folderPath);
