#pragma once
// The settings files read into records and written from them, through one table of keys.
//
// Tabulon.prefs (and a list configuration, which is a copy of it) holds the list options; the
// system settings file the program-wide values and the menu check marks. Each key has one row
// in the table (SettingsKeys()): its name, where its value goes, its default and the rule of
// the gadget kind that shows it, so that a value read from a file is the value the window would
// show for it: a check box is 0 or 1, a combo box one of its entries (else the default), a spin
// box its range, an option group one member (two set: the later key; none set: the default), the
// date pair a real date (else the default).
//
// Nothing here touches a gadget, widget, menu or picture: a batch run reads its settings with a
// QCoreApplication only. The window fills its gadgets from the records and reads them back
// (ui/settings.h), so window and batch run take the same road from a file to the options.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <variant>
#include <vector>

#include "base/column_table.h"
#include "engine/listing_options.h"
#include "output/output_options.h"

struct Preferences;

// Every key of the list options: what the Folders, Layout, Filters, Columns and Output pages and
// the values behind their links show.
struct ListSettings {
  // --- Folders page ---
  bool recursive = true;       // "Rekursiv"
  int depthLimit = 0;          // "DirLevels": 0 every level, else 1..20
  QString lastDirectory;       // "LastDirectory" (trimmed); empty unless remembered

  // --- Layout page ---
  bool folders = false;              // "Verzeichnisse"
  bool files = true;                 // "Dateien"
  bool noFolderTitles = false;       // "DirTitel"
  bool relativeFolderTitles = false; // "DirTitelRelativ"
  bool namesWithoutExtension = false;// "Endungen"
  bool headerRow = true;             // "SpaltenTitel"
  bool folderSums = false;           // "DirSizeCalc"
  bool sizesOnly = false;            // "DirSizeOnly" (the other member of its group: the normal list)
  bool sizesNameOnly = false;        // "DirSizeOnlyNoPath"
  bool sizesNoInfo = false;          // "DirSizeOnlyNoInfo"
  bool noSlash = false;              // "NoSlash"
  bool noEmptyFolders = false;       // "NoEmpty"
  int folderIndent = 0;              // "DirIndent" 0..99
  int folderSizeFormat = 0;          // "DirSizeFormat" 0 automatic, 1 bytes, 2..4 KiB..GiB
  bool limitRows = false;            // "SetMaxDirFiles"
  int maxRowsPerFolder = 0;          // "MaxDirFiles" 0..9999
  bool numberFormatOn = false;       // "Zahlensformat"
  int numberFormat = 0;              // "ZahlenFormat"
  bool dateFormatOn = false;         // "Datumsformat"
  int dateFormat = 0;                // "DatumFormat"
  bool timeFormatOn = false;         // "Zeitsformat"
  int timeFormat = 0;                // "ZeitFormat"
  bool durationFormatOn = false;     // "Dauersformat"
  int durationFormat = 0;            // "DauerFormat"
  SortOption folderSort;             // "SortierfolgeDir", "SortierFormatDir", "SortierrichtungDir"
  SortOption fileSort;               // "Sortierfolge", "SortierFormat", "Sortierrichtung"

  // --- Filters page ---
  // The name filters; `keep`/`drop` is one option group (exactly one is true after reading).
  NameFilterOptions nameFilters[2];  // "Dateitypen", "Einschluss", "Ausschluss", "FileTypes", ...
  SizeFilterOptions sizeFilter;      // "FilterFileSize", "FilterFileSizeMin", ...
  PathLengthFilterOptions pathLengthFilter;  // "Pfadlaenge", "PfadlaengeTyp", ...
  bool dateFilterOn = false;         // "FilterFileDate"
  // Two option groups: keep or drop; which time of the entry.
  bool dateKeep = true, dateDrop = false;  // "FilterFileDateInclude" / "FilterFileDateExclude"
  bool dateCreated = true, dateModified = false, dateAccessed = false;  // "FilterFileDateCreated" ...
  QDateTime dateFrom, dateTo;        // "FilterFileDateFrom" / "FilterFileDateTo", seconds exact
  bool attributeFilterOn = false;    // "FilterFileAttrib"
  bool attributeKeep = true, attributeDrop = false;  // "FilterFileAttribInclude" / "...Exclude"
  std::array<int, AttributeBoxCount> attributeStates{};  // "FilterFileAttrib1".."11": 0..2
  PropertyFilterOptions propertyFilter;  // "FilterAvProperties", "FilterAvPropName1", ...

  // --- Output page and what its links open ---
  bool defaultPrinter = false;       // "Standarddrucker"
  QString columnSeparator;           // "EditColumnSeparator", as it stands
  bool alignWithBlanks = false;      // "AlignWithBlank"
  bool htmlOwnTemplate = false;      // "HtmlStyle"
  bool htmlThumbnails = false;       // "HtmlThumbnails"
  bool htmlLinks = false;            // "HtmlHyperlinks"
  bool htmlForWeb = false;           // "HtmlForWeb"
  bool sheetFixedHeader = false;     // "ExcelFixedHeader"
  bool sheetLinks = false;           // "ExcelHyperlinks"
  bool sheetThumbnails = false;      // "ExcelThumbnails"
  bool documentLandscape = false;    // "WordLandscape"
  bool sheetLandscape = false;       // "ExcelLandscape"
  PageLayoutOptions pageLayout;      // "AddBordersTop" .. "AddFooterText": margins 0..100, aligns 0..2
  QString configFileName;            // "ConfigDateiName"
  QString pdfFileName;               // "PdfDateiName"
  QString htmlFileName;              // "HtmlDateiName"
  QString exportFolder;              // "ExportDateiVerzeichnis"
  QString exportFileName;            // "ExportDateiName"
  int exportFileType = 0;            // "ExportDateiTyp"
  QString mapLinkTemplate;           // "GoogleMapsURL"

  // --- Columns page ---
  // "SelectedColumns": the known identifiers in order, a repeat (by description, letter case
  // ignored, as the column chooser compares) dropped; the identifiers no column has, kept aside:
  // the first UnknownColumnsNamed of them, each once, and how many differ in all.
  QStringList columns;
  QStringList unknownColumns;
  qsizetype unknownColumnCount = 0;
};

// How many of the identifiers no column has a settings record keeps to name, and how much of
// each at most (a line shows fewer characters).
constexpr qsizetype UnknownColumnsNamed = 20;
constexpr qsizetype UnknownColumnKept = 1024;

// The system settings file: program-wide values and the menu check marks.
struct ProgramSettings {
  QString sortAddress;              // "SortAddress": drawn afresh until saved once
  QString editor = QStringLiteral("notepad.exe");  // "EditorDateiName": only from the system file
  ThumbnailOptions thumbnails;      // "ThumbnailsMaxWidth", "ThumbnailsMaxHeight", "ThumbnailsQuality", "ThumbnailsBackground"
  int stylesheetVersion = 0;        // "StylesheetVersion"
  bool lowPriority = false;         // "ProzessPrioritaet"
  bool followLinks = false;         // "FollowDirectoryReparsePoints"
  bool standardBrowser = true;      // "StandardBrowser"
  bool noWarnings = false;          // "NoWarnings"
  bool noStringEllipsis = false;    // "NoStringEllipsis"
  bool rememberLastDirectory = true;// "RememberLastDirectory"
  // Which programs the outputs start: only from the system file itself (low byte).
  int wordExcelOverride = 0;        // "WordExcelOverride"
  int writerCalcOverride = 0;       // "WriterCalcOverride"
  int keepControlCodes = 0;         // "KeepControlCodes"
  // The main window's and the tree window's placement.
  int mainWindowState = 0, mainWindowX = 0, mainWindowY = 0, mainWindowWidth = 0, mainWindowHeight = 0;
  int treeWindowX = 0, treeWindowY = 0, treeWindowWidth = 0, treeWindowHeight = 0;
};

struct SettingsRecords {
  ListSettings list;
  ProgramSettings program;
  // The user's column titles, widths and export widths (column titles file), by identifier.
  QHash<QString, ColumnTitleOverride> columnTitles;
};

// Reads a list configuration whole. False, with the reason in `why`, when it is not there, is no
// regular file (a folder, FIFO, device or socket, never opened), cannot be opened, is larger than
// a settings file can be, could not be read to its end, or holds no key of a list configuration
// (empty, binary, or lines ended by CR alone): such a file is refused, never applied.
bool ReadListConfiguration(const QString& path, Preferences* out, QString* why);

// Settings the rule of the settings folder refused (platform/preferences.h: a folder, link or
// file that others than the user and root may have changed): the level that failed and why.
struct SettingsRefusal {
  QString level, reason;
};

// configPath empty: Tabulon.prefs (a missing one gives the first-start columns); else that list
// configuration. The program-wide values come from the system settings file (without one: from
// the list file, except the editor and the overrides), the column titles from their file.
// False with *why when the configuration cannot be read or holds no known key (empty, binary,
// lines ended by CR only), or, without a configuration, when Tabulon.prefs is there but cannot
// be read as ReadListConfiguration reads (too large included); *out is then left as it was. A
// system settings or column titles file that cannot be read gives the defaults, as a missing one
// does: the window's road. A settings file the rule refuses (the settings store among them) is
// never read: it gives the defaults as a missing one does, and *refusal says which level failed
// and why.
bool ReadSettingsRecords(const QString& configPath, SettingsRecords* out, QString* why, SettingsRefusal* refusal = nullptr);
// The same for a run without a window, whose list would otherwise differ from the user's
// without a word: a system settings or column titles file that is there but cannot be read fails
// the read too, and so does the stored Tabulon.prefs when a configuration is given, and every
// settings file the rule refuses (the settings store and the HTML template included; *refused is
// then true). *file names the file that failed (the configuration, Tabulon.prefs, or one of
// those), or the level the rule refused.
bool ReadRunSettingsRecords(const QString& configPath, SettingsRecords* out, QString* file, QString* why,
                            bool* refused = nullptr);

// The records of a settings file already read: `listFile` gives the list options, `listFileMissing`
// true when there was no settings file at all (the first-start columns then).
SettingsRecords SettingsRecordsOf(const Preferences& listFile, bool listFileMissing);

// The listing's options: where it starts (`startFolder`), the list options, the menu switches,
// the chosen columns (elements of ColumnList) and the user's column titles.
ListingOptions ListingOptionsOf(const SettingsRecords& records, const QString& startFolder);
// The output options: HTML, sheets, documents, separator, editor, page layout, thumbnails,
// printer. `listing`, `target`, `programTitle` and `window` are left for the caller.
OutputOptions OutputOptionsOf(const SettingsRecords& records);

// Write the records: the list options to `path` (Tabulon.prefs or a list configuration), the
// program-wide values to `path` (the system settings file). False, with *why, when the file
// could not be written (it then stays as it was); a file that would not change is left alone.
bool WriteListSettings(const ListSettings& settings, const QString& path, QString* why);
bool WriteProgramSettings(const ProgramSettings& program, const QString& path, QString* why);

// The globals behind the Output page's links (separator, page layout, file names, map link)
// and the remembered folder, from the list record and back.
void SetListGlobals(const ListSettings& settings);
void ListGlobalsInto(ListSettings& settings);
// The program-wide globals (sort address, editor, thumbnails, overrides, placement).
void SetProgramGlobals(const ProgramSettings& settings);
void ProgramGlobalsInto(ProgramSettings& settings);

// Sets the globals that outputs and the listing still read while they run (page layout,
// separator, file names, map link, overrides, editor, thumbnails, sort address, window
// placement, the remembered folder, the process priority, the column titles) from the records,
// so a run without a window behaves as one with it.
void ApplyProgramWideValues(const SettingsRecords& records);

// Fills ColumnList from the column table if it is still empty (a run without a window has no
// column chooser to do it); the element addresses then stay for the whole run.
void EnsureColumnList();

// The table itself, for the window's two roads and for tests.
enum class SettingGadget {
  Check,     // a check box or toggle button: 0 or 1 (any other number counts as 1)
  Combo,     // a combo box: an index of its entries, else the default
  Spin,      // a spin box: held to its range
  Option,    // one member of an option group
  DatePair,  // "dd.mm.yyyy,hh:mm:ss" of a date and a time picker: a real date, else the default
  Field,     // the text of a text field
  Text,      // a text behind a link (trimmed when saved)
  TextAsIs,  // a text kept as it stands
  Number,    // a number behind a link, held to a range
  Columns,   // the chosen columns, by identifier
};

// Where a key's value lives in the list record.
using SettingField = std::variant<bool*, int*, QString*, QDateTime*, QStringList*>;

struct SettingKey {
  const char* name;
  SettingGadget kind;
  int gadget = -1;             // the gadget that shows it; -1: none (a value behind a link)
  SettingField (*field)(ListSettings&) = nullptr;
  int fallback = 0;            // the default of a number kind; of an option 1 for the group's default
  const char* fallbackText = "";  // the default of a text kind (Text: in DocumentsDir when `inDocuments`)
  int minimum = 0, maximum = 0;   // Spin and Number: the range
  int (*entries)() = nullptr;  // Combo: how many entries it offers (the lists the window fills it from)
  int group = 0;               // Option: its group (1-based); the members follow each other
  int datePair = 0;            // DatePair: 0 the lower bound, 1 the upper one
  bool inDocuments = false;
};
// The list options' keys in the order the settings file is written.
const std::vector<SettingKey>& SettingsKeys();
// A key's value as the settings file holds it, and its default.
QString SettingText(const SettingKey& key, const ListSettings& settings);
QString SettingDefaultText(const SettingKey& key);

// The entries of the combo boxes not filled from the format lists, for the pages that make them
// and for the table that holds their values to them.
QStringList DirectoryDepthNames();
QStringList FolderSizeUnitNames();
QStringList SizeUnitNames();
QStringList ComparisonNames();
QStringList PathLengthKindNames();
constexpr int AttributeChoiceCount = 3;  // either, set, not set

// Default of "GoogleMapsURL": a public web map's search page, coordinates appended.
extern const QString DefaultGoogleMapsURL;
// "SelectedColumns" while there is no settings file: name, size, date modified and folder.
extern const QString FirstStartColumns;
