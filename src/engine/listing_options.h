#pragma once
// The options one listing runs with, read once from the option pages (or a list configuration)
// when the listing starts and never changed while it runs. The engine reads nothing else of the
// option pages: the window fills this record from its gadgets and menus (ReadListingOptions), a
// test builds one by hand.
//
// The fields hold what the gadgets hold, switch and value apart (a sort key is kept while its
// switch is off), so the record says what the pages say; the few helpers below give what a run
// makes of them. The defaults are the layout defaults: file rows and the column-header row on,
// every other switch off, every number 0 and every text empty.
//
// Groups: where the listing starts and what it walks; what its rows are and how they look; the
// sorts; the filters; the columns; the menu switches the run obeys.
#include <QHash>
#include <QString>
#include <array>
#include <vector>

#include "base/column_table.h"
#include "base/dates.h"

// What the column readers take of the options.
struct ColumnOptions {
  bool namesWithoutExtension = false;  // names without their extension ("Endungen")
  bool noSlash = false;                // folder paths without their closing "/" ("NoSlash")
  int durationFormat = -1;             // -1: the duration formats are off; else the format chosen
  QString mapLinkTemplate;             // the web-map link of GPS positions ("GoogleMapsURL")
  bool keepControlCodes = false;       // keep direction marks in property tags ("KeepControlCodes")
};

// A sort of the folders or of a folder's entries: its switch, its key (index of its combo box)
// and its direction.
struct SortOption {
  bool on = false;          // the sort's check box; off: natural order of the names
  int key = 0;              // folders: 0 name, 1 name (letters only), 2..4 created, modified,
                            // accessed; entries: 0 name, 1 name (letters only), 2 size, 3..5
                            // created, modified, accessed, 6 duration
  bool descending = false;  // the "descending" check box
  int Key() const { return on ? key : 0; }
  bool Descending() const { return on && descending; }
};

// One of the two name filters of the Filters page.
struct NameFilterOptions {
  bool on = false;       // its check box
  bool keep = false;     // "keep" chosen: only matching files are listed
  bool drop = false;     // "drop" chosen: matching files are not listed
  QString types;         // the file-type list ("txt, do?"); empty: no type test
  QString words;         // the search-word list ("a,b*"); empty: no word test
  bool allWords = false; // the words' logic toggle: all words (else any word)
  bool inPath = false;   // the words are looked for in the folder path
  bool inName = false;   // the words are looked for in the file name
};

// The size filter: entries whose size lies outside [minimum, maximum] are dropped.
struct SizeFilterOptions {
  bool on = false;
  QString minimum;      // the number field as typed (decimal, "$" hexadecimal, "%" binary)
  int minimumUnit = 0;  // 0 bytes, 1 KiB, 2 MiB, 3 GiB, ...
  QString maximum;
  int maximumUnit = 0;
};

// The path-length filter.
struct PathLengthFilterOptions {
  bool on = false;
  int kind = 0;     // 0 the whole path, 1 the name only
  int compare = 0;  // kept when the length is 0 ">", 1 "=", 2 "<" than `limit`
  int limit = 0;
};

// The date filter: one of the entry's times against a range.
struct DateFilterOptions {
  bool on = false;
  bool keep = false;   // keep the entries inside the range
  bool drop = false;   // drop the entries inside the range
  int kind = -1;       // 0 created, 1 modified, 2 accessed; -1 none chosen (the filter does nothing)
  date64 from = 0;     // the range's first moment (date and time pickers of "from")
  date64 to = 0;       // its last moment (those of "to")
};

// The attribute filter: for each attribute box 0 "either", 1 "set", 2 "not set".
constexpr int AttributeBoxCount = 11;
struct AttributeFilterOptions {
  bool on = false;
  bool keep = false;
  bool drop = false;
  // Archive, read-only, hidden, system, compressed, encrypted, temporary, sparse, reparse point,
  // offline, not indexed.
  std::array<int, AttributeBoxCount> states{};
};

// The audio/video property filter: up to two conditions an entry must both meet.
struct PropertyCondition {
  int measure = 0;     // 0 unused, 1 width .. 8 duration in seconds
  int comparison = 0;  // 0 ">", 1 "=", 2 "<"
  int bound = 0;
};
struct PropertyFilterOptions {
  bool on = false;
  PropertyCondition conditions[2];
};

struct ListingOptions {
  // --- Where the listing starts and what it walks (Folders page, main menu) ---
  QString startFolder;        // the folder to list (the start folder field); "/" is added
  bool recursive = false;     // "subfolders too" (RecursiveCheck)
  int depthLimit = 0;         // levels below "/" walked, 0 every level (DirLevelsCombo)
  bool followLinks = false;   // menu "follow links to folders" (MenuFollowReparsePoints)
  bool noWarnings = false;    // menu "no warnings": no large-listing questions, no unread list

  // --- What the rows are and how they look (Layout page) ---
  bool folders = false;              // subfolder rows (FoldersCheck)
  bool files = true;                 // file rows (FilesCheck)
  bool noFolderTitles = false;       // no folder heading, sum or blank rows (DirTitleCheck)
  bool relativeFolderTitles = false; // headings "./Sub" rather than the full path (DirTitleRelativeCheck)
  bool noEmptyFolders = false;       // folders without kept entries get no rows (NoEmptyCheck)
  int folderIndent = 0;              // blanks per level in the folder-sizes rows (DirIndentSpin)
  bool headerRow = true;             // the column-header row first (ColumnHeaderRowCheck)
  bool limitRows = false;            // at most `maxRowsPerFolder` entry rows a folder (MaxDirFilesCheck)
  int maxRowsPerFolder = 0;          // (MaxDirFilesSpin)
  bool folderSums = false;           // a sum row per folder and the grand totals (DirSizeCalcCheck)
  bool sizesOnly = false;            // the folder-sizes-only mode (DirSizeOnlyOption)
  bool sizesNameOnly = false;        // that mode shows folder names, not paths (DirSizeOnlyNoPathCheck)
  bool sizesNoInfo = false;          // that mode shows the folder column only (DirSizeOnlyNoInfoCheck)
  int folderSizeFormat = 0;          // 0 automatic with unit, 1 bytes, 2..4 KiB..GiB (DirSizeFormatCombo)
  QString folderSizeUnit;            // that combo's text, added to the size titles when not automatic
  bool dateFormatOn = false;         // a date format of the list (DateFormatCheck)
  int dateFormat = 0;                // its index in the date masks (DateFormatCombo)
  bool timeFormatOn = false;         // (TimeFormatCheck)
  int timeFormat = 0;                // (TimeFormatCombo)
  bool numberFormatOn = false;       // group the digits of numbers (NumberFormatCheck)
  int numberFormat = 0;              // (NumberFormatCombo)
  bool noStringEllipsis = false;     // menu: long cells are cut without "..."
  ColumnOptions columns;             // names without extension, no slash, duration format, ...

  // --- Sorts (Sort page) ---
  SortOption folderSort;  // SortFoldersCheck, FolderSortCombo, FolderSortDescendingCheck
  SortOption fileSort;    // SortFilesCheck, FileSortCombo, FileSortDescendingCheck

  // --- Filters (Filters page) ---
  NameFilterOptions nameFilters[2];
  SizeFilterOptions sizeFilter;
  PathLengthFilterOptions pathLengthFilter;
  DateFilterOptions dateFilter;
  AttributeFilterOptions attributeFilter;
  PropertyFilterOptions propertyFilter;

  // --- Columns (Columns page) ---
  // The chosen columns in their order: elements of ColumnList (its addresses identify columns);
  // the same column twice is listed once.
  std::vector<const ColumnDefinition*> chosenColumns;
  // The user's titles, widths and export widths by column identifier (ColumnTitlesMap).
  QHash<QString, ColumnTitleOverride> columnTitles;

  // The date and time format indexes a run uses (0 when the option is off).
  int DateFormatIndex() const { return dateFormatOn ? dateFormat : 0; }
  int TimeFormatIndex() const { return timeFormatOn ? timeFormat : 0; }
  // True when a filter of the Filters page is switched on (the filter marker, the totals' title).
  bool AnyFilterOn() const {
    return nameFilters[0].on || nameFilters[1].on || sizeFilter.on || pathLengthFilter.on || dateFilter.on ||
           attributeFilter.on || propertyFilter.on;
  }
};
