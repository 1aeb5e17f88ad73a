/*
 * Maps each key of a list settings file to a field of ListSettings, its kind of gadget, its
 * default and its allowed range, and uses that one table to read, check and write the list
 * options. It reads the list file, the system settings file and the column titles into
 * SettingsRecords, deciding what a refused, missing or unreadable file does to a windowed start or
 * to a run without a window. It writes the records back whole and turns them into the listing and
 * output options. It also moves values between the records and the globals the rest of the program
 * reads. SettingsKeys builds the table once; EnsureColumnList must run before any column lookup.
 */
#include "ui/settings_table.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/state.h"
#include "base/text_table.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "output/html_template.h"
#include "output/state.h"
#include "platform/gui/image_utils.h"  // ThumbnailsBackground only
#include "platform/keystore.h"
#include "platform/preferences.h"
#include "ui/gadgets.h"
#include "ui/page_layout_window.h"
#include "ui/settings.h"
#include "ui/state.h"

// Only SettingDefaultText hands this out, for the GoogleMapsURL key, whose own default text in the
// table is empty.
const QString DefaultGoogleMapsURL = QStringLiteral("https://maps.google.com/maps?t=k&q=");
// The columns a listing shows when no list settings file exists, as identifiers joined by '|',
// taken through TakeColumns.
const QString FirstStartColumns = QStringLiteral("BASE Name|BASE Size|BASE DateModified|BASE Path");

// Each path is AppDataDir followed directly by a file name from the text table; nothing is put
// between them.
QString SettingsFilePath() { return AppDataDir + T(Text::Settings_File); }
QString SystemSettingsFilePath() { return AppDataDir + T(Text::Settings_File_Sys); }
QString FavouritesFilePath() { return AppDataDir + T(Text::Favoriten_File); }
QString RecentConfigsFilePath() { return AppDataDir + T(Text::Konfigs_File); }
QString ColumnTitlesFilePath() { return AppDataDir + T(Text::Columns_File); }

// "all" comes first, then 1 to 20, which makes 21 entries; an index from 1 up equals that depth.
QStringList DirectoryDepthNames() {
  QStringList depths{QStringLiteral("all")};
  for (int depth = 1; depth <= 20; ++depth) depths << QString::number(depth);
  return depths;
}
// "Auto" comes before the four size units, so a unit's index here is one more than in
// SizeUnitNames.
QStringList FolderSizeUnitNames() {
  return {QStringLiteral("Auto"), T(Text::GAD00143), T(Text::GAD00144), T(Text::GAD00145), T(Text::GAD00146)};
}
QStringList SizeUnitNames() { return {T(Text::GAD00143), T(Text::GAD00144), T(Text::GAD00145), T(Text::GAD00146)}; }
QStringList ComparisonNames() { return {QStringLiteral(">"), QStringLiteral("="), QStringLiteral("<")}; }
QStringList PathLengthKindNames() { return {T(Text::GAD00096), T(Text::GAD00098)}; }

namespace {

// These counts bound the Combo keys: a read index outside 0 up to the count minus one takes the
// key's default. Each call builds its list again.
int DepthCount() { return int(DirectoryDepthNames().size()); }
int FolderSizeUnitCount() { return int(FolderSizeUnitNames().size()); }
int SizeUnitCount() { return int(SizeUnitNames().size()); }
int ComparisonCount() { return int(ComparisonNames().size()); }
int PathLengthKindCount() { return int(PathLengthKindNames().size()); }
int AttributeChoices() { return AttributeChoiceCount; }
int NumberFormats() { return int(NumberFormatSamples.size()); }
int DateFormats() { return int(DateMaskNames.size()); }
int TimeFormats() { return int(TimeMaskNames.size()); }
int DurationFormats() { return int(DurationFormatNames.size()); }
int FolderSorts() { return int(FolderSortKeys.size()); }
int FileSorts() { return int(FileSortKeys.size()); }
int Measures() { return int(NumericMeasureNames.size()); }

using G = SettingGadget;

// The builders below fill the SettingKey fields a brace list does not reach; fallback is the value
// a missing key gives.
SettingKey Check(const char* name, int gadget, SettingField (*field)(ListSettings&), int fallback = 0) {
  SettingKey k{name, G::Check, gadget, field};
  k.fallback = fallback;
  return k;
}
// entries is called at read time, so a list that has shrunk makes a stored index beyond its end
// fall back rather than be clamped.
SettingKey Combo(const char* name, int gadget, SettingField (*field)(ListSettings&), int (*entries)(), int fallback = 0) {
  SettingKey k{name, G::Combo, gadget, field};
  k.entries = entries;
  k.fallback = fallback;
  return k;
}
// Only the maximum is set here; ReadListKey clamps between the key's minimum and this.
SettingKey Spin(const char* name, int gadget, SettingField (*field)(ListSettings&), int maximum) {
  SettingKey k{name, G::Spin, gadget, field};
  k.maximum = maximum;
  return k;
}
// Keys with the same group number must stand next to each other in the table: HoldOptionGroups
// treats each run of adjacent Option keys of one group as a group.
SettingKey Option(const char* name, int gadget, SettingField (*field)(ListSettings&), int group, int fallback = 0) {
  SettingKey k{name, G::Option, gadget, field};
  k.group = group;
  k.fallback = fallback;
  return k;
}
// The gadget's text, with a Latin-1 default.
SettingKey Field(const char* name, int gadget, SettingField (*field)(ListSettings&), const char* fallback = "") {
  SettingKey k{name, G::Field, gadget, field};
  k.fallbackText = fallback;
  return k;
}
// A text with no gadget (-1) whose value lives in a global; with inDocuments its default is
// prefixed by DocumentsDir.
SettingKey Text(const char* name, SettingField (*field)(ListSettings&), const char* fallback, bool inDocuments = false) {
  SettingKey k{name, G::Text, -1, field};
  k.fallbackText = fallback;
  k.inDocuments = inDocuments;
  return k;
}
// Written without trimming (see SettingText), so leading or trailing blanks, such as a separator
// that is a blank, survive.
SettingKey TextAsIs(const char* name, SettingField (*field)(ListSettings&)) { return {name, G::TextAsIs, -1, field}; }
// Kept in a global and clamped on reading to minimum and maximum.
SettingKey Number(const char* name, SettingField (*field)(ListSettings&), int minimum, int maximum) {
  SettingKey k{name, G::Number, -1, field};
  k.minimum = minimum;
  k.maximum = maximum;
  return k;
}
// pair selects pickers FilterDatePickers[2*pair] and [2*pair+1], for date and time.
SettingKey DatePair(const char* name, SettingField (*field)(ListSettings&), int pair) {
  SettingKey k{name, G::DatePair, -1, field};
  k.datePair = pair;
  return k;
}

// A lambda that captures nothing converts to the plain function pointer SettingKey holds; it
// returns a pointer into the ListSettings it is given, valid as long as that object is.
#define F(member) [](ListSettings& s) -> SettingField { return &s.member; }

// The table's order is the order the file is written in, and the order reading and
// HoldOptionGroups walk through it.
std::vector<SettingKey> MakeKeys() {
  std::vector<SettingKey> k = {
      Check("Verzeichnisse", FoldersCheck, F(folders)),
      Check("Dateien", FilesCheck, F(files), 1),
      Check("DirTitel", DirTitleCheck, F(noFolderTitles)),
      Check("DirTitelRelativ", DirTitleRelativeCheck, F(relativeFolderTitles)),
      Check("Endungen", ExtensionsCheck, F(namesWithoutExtension)),
      Check("SpaltenTitel", ColumnHeaderRowCheck, F(headerRow), 1),
      Check("DirSizeCalc", DirSizeCalcCheck, F(folderSums)),
      // Its group's other member, the normal list, has no key: it is on when this is off.
      Option("DirSizeOnly", DirSizeOnlyOption, F(sizesOnly), 1),
      Check("DirSizeOnlyNoPath", DirSizeOnlyNoPathCheck, F(sizesNameOnly)),
      Check("DirSizeOnlyNoInfo", DirSizeOnlyNoInfoCheck, F(sizesNoInfo)),
      Check("NoSlash", NoSlashCheck, F(noSlash)),
      Check("NoEmpty", NoEmptyCheck, F(noEmptyFolders)),
      Spin("DirIndent", DirIndentSpin, F(folderIndent), 99),
      Combo("DirSizeFormat", DirSizeFormatCombo, F(folderSizeFormat), FolderSizeUnitCount),
      Check("SetMaxDirFiles", MaxDirFilesCheck, F(limitRows)),
      Spin("MaxDirFiles", MaxDirFilesSpin, F(maxRowsPerFolder), 9999),
      Check("Zahlensformat", NumberFormatCheck, F(numberFormatOn)),
      Combo("ZahlenFormat", NumberFormatCombo, F(numberFormat), NumberFormats),
      Check("Datumsformat", DateFormatCheck, F(dateFormatOn)),
      Combo("DatumFormat", DateFormatCombo, F(dateFormat), DateFormats),
      Check("Zeitsformat", TimeFormatCheck, F(timeFormatOn)),
      Combo("ZeitFormat", TimeFormatCombo, F(timeFormat), TimeFormats),
      Check("Dauersformat", DurationFormatCheck, F(durationFormatOn)),
      Combo("DauerFormat", DurationFormatCombo, F(durationFormat), DurationFormats),
      Check("SortierfolgeDir", SortFoldersCheck, F(folderSort.on)),
      Combo("SortierFormatDir", FolderSortCombo, F(folderSort.key), FolderSorts),
      Check("SortierrichtungDir", FolderSortDescendingCheck, F(folderSort.descending)),
      Check("Sortierfolge", SortFilesCheck, F(fileSort.on)),
      Combo("SortierFormat", FileSortCombo, F(fileSort.key), FileSorts),
      Check("Sortierrichtung", FileSortDescendingCheck, F(fileSort.descending)),
      Combo("DirLevels", DirLevelsCombo, F(depthLimit), DepthCount),
      Check("Dateitypen", NameFilter1Check, F(nameFilters[0].on)),
      Option("Einschluss", NameFilter1KeepOption, F(nameFilters[0].keep), 2, 1),
      Option("Ausschluss", NameFilter1DropOption, F(nameFilters[0].drop), 2),
      Field("FileTypes", FileTypes1Field, F(nameFilters[0].types)),
      Field("FileStrings", FileStrings1Field, F(nameFilters[0].words)),
      Check("FileStringsLogic", FileStringsLogic1Toggle, F(nameFilters[0].allWords)),
      Check("SearchTermsPath", SearchTermsPathCheck, F(nameFilters[0].inPath), 1),
      Check("SearchTermsFile", SearchTermsFileCheck, F(nameFilters[0].inName), 1),
      Check("Dateitypen2", NameFilter2Check, F(nameFilters[1].on)),
      Option("Einschluss2", NameFilter2KeepOption, F(nameFilters[1].keep), 3),
      Option("Ausschluss2", NameFilter2DropOption, F(nameFilters[1].drop), 3, 1),
      Field("FileTypes2", FileTypes2Field, F(nameFilters[1].types)),
      Field("FileStrings2", FileStrings2Field, F(nameFilters[1].words)),
      Check("FileStringsLogic2", FileStringsLogic2Toggle, F(nameFilters[1].allWords)),
      Check("SearchTermsPath2", SearchTermsPath2Check, F(nameFilters[1].inPath), 1),
      Check("SearchTermsFile2", SearchTermsFile2Check, F(nameFilters[1].inName), 1),
      Check("Pfadlaenge", PathLengthFilterCheck, F(pathLengthFilter.on)),
      Combo("PfadlaengeTyp", PathLengthTypeCombo, F(pathLengthFilter.kind), PathLengthKindCount),
      Combo("PfadlaengeVergleich", PathLengthCompareCombo, F(pathLengthFilter.compare), ComparisonCount),
      Spin("PfadlaengeAnzahl", PathLengthSpin, F(pathLengthFilter.limit), PathLengthMaximum),
      Check("FilterFileSize", SizeFilterCheck, F(sizeFilter.on)),
      Field("FilterFileSizeMin", SizeMinField, F(sizeFilter.minimum), "0"),
      Field("FilterFileSizeMax", SizeMaxField, F(sizeFilter.maximum), "0"),
      Combo("FilterFileSizeMinFactor", SizeMinUnitCombo, F(sizeFilter.minimumUnit), SizeUnitCount),
      Combo("FilterFileSizeMaxFactor", SizeMaxUnitCombo, F(sizeFilter.maximumUnit), SizeUnitCount),
      Check("FilterFileDate", DateFilterCheck, F(dateFilterOn)),
      Option("FilterFileDateInclude", DateKeepOption, F(dateKeep), 4, 1),
      Option("FilterFileDateExclude", DateDropOption, F(dateDrop), 4),
      Option("FilterFileDateCreated", DateCreatedOption, F(dateCreated), 5, 1),
      Option("FilterFileDateModified", DateModifiedOption, F(dateModified), 5),
      Option("FilterFileDateAccessed", DateAccessedOption, F(dateAccessed), 5),
      DatePair("FilterFileDateFrom", F(dateFrom), 0),
      DatePair("FilterFileDateTo", F(dateTo), 1),
      Check("FilterFileAttrib", AttribFilterCheck, F(attributeFilterOn)),
      Option("FilterFileAttribInclude", AttribKeepOption, F(attributeKeep), 6, 1),
      Option("FilterFileAttribExclude", AttribDropOption, F(attributeDrop), 6),
  };
  // Each name pairs with the field of the same index in attributeFields.
  static const char* const attributeKeys[AttribComboCount] = {
      "FilterFileAttrib1", "FilterFileAttrib2", "FilterFileAttrib3", "FilterFileAttrib4",
      "FilterFileAttrib5", "FilterFileAttrib6", "FilterFileAttrib7", "FilterFileAttrib8",
      "FilterFileAttrib9", "FilterFileAttrib10", "FilterFileAttrib11"};
  // One lambda per index, since a function pointer cannot carry the index with it.
  static SettingField (*const attributeFields[AttribComboCount])(ListSettings&) = {
      F(attributeStates[0]), F(attributeStates[1]), F(attributeStates[2]), F(attributeStates[3]),
      F(attributeStates[4]), F(attributeStates[5]), F(attributeStates[6]), F(attributeStates[7]),
      F(attributeStates[8]), F(attributeStates[9]), F(attributeStates[10])};
  // The attribute combos take every second gadget number; for example n = 3 uses AttribComboFirst
  // + 6. Their keys go between the attribute option group and the property filter.
  for (int n = 0; n < AttribComboCount; ++n)
    k.push_back(Combo(attributeKeys[n], AttribComboFirst + 2 * n, attributeFields[n], AttributeChoices));
  const std::vector<SettingKey> rest = {
      Check("FilterAvProperties", AvFilterCheck, F(propertyFilter.on)),
      Combo("FilterAvPropName1", AvPropName1Combo, F(propertyFilter.conditions[0].measure), Measures),
      Combo("FilterAvPropComp1", AvPropComp1Combo, F(propertyFilter.conditions[0].comparison), ComparisonCount),
      Spin("FilterAvPropValue1", AvPropValue1Spin, F(propertyFilter.conditions[0].bound), 999999),
      Combo("FilterAvPropName2", AvPropName2Combo, F(propertyFilter.conditions[1].measure), Measures),
      Combo("FilterAvPropComp2", AvPropComp2Combo, F(propertyFilter.conditions[1].comparison), ComparisonCount),
      Spin("FilterAvPropValue2", AvPropValue2Spin, F(propertyFilter.conditions[1].bound), 999999),
      Check("Standarddrucker", DefaultPrinterCheck, F(defaultPrinter)),
      TextAsIs("EditColumnSeparator", F(columnSeparator)),
      Check("AlignWithBlank", AlignWithBlankCheck, F(alignWithBlanks)),
      Check("HtmlStyle", HtmlStyleCheck, F(htmlOwnTemplate)),
      Check("HtmlThumbnails", HtmlThumbnailsCheck, F(htmlThumbnails)),
      Check("HtmlHyperlinks", HtmlHyperlinksCheck, F(htmlLinks)),
      Check("HtmlForWeb", HtmlForWebCheck, F(htmlForWeb)),
      Check("ExcelFixedHeader", ExcelFixedHeaderCheck, F(sheetFixedHeader)),
      Check("ExcelHyperlinks", ExcelHyperlinksCheck, F(sheetLinks)),
      Check("ExcelThumbnails", ExcelThumbnailsCheck, F(sheetThumbnails)),
      Check("WordLandscape", WordLandscapeCheck, F(documentLandscape)),
      Check("ExcelLandscape", ExcelLandscapeCheck, F(sheetLandscape)),
      // The page layout window offers only these.
      Number("AddBordersTop", F(pageLayout.top), 0, 100),
      Number("AddBordersLeft", F(pageLayout.left), 0, 100),
      Number("AddBordersRight", F(pageLayout.right), 0, 100),
      Number("AddBordersBottom", F(pageLayout.bottom), 0, 100),
      Number("AddHeaderAlign", F(pageLayout.headerAlign), 0, 2),
      Number("AddFooterAlign", F(pageLayout.footerAlign), 0, 2),
      TextAsIs("AddHeaderText", F(pageLayout.header)),
      TextAsIs("AddFooterText", F(pageLayout.footer)),
      Text("ConfigDateiName", F(configFileName), "configuration.tbu", true),
      Text("PdfDateiName", F(pdfFileName), "listing.pdf", true),
      Text("HtmlDateiName", F(htmlFileName), "listing.htm", true),
      Text("ExportDateiVerzeichnis", F(exportFolder), "", true),
      Text("ExportDateiName", F(exportFileName), "listing.txt", true),
      Number("ExportDateiTyp", F(exportFileType), INT_MIN, INT_MAX),
      Text("GoogleMapsURL", F(mapLinkTemplate), ""),
      Check("Rekursiv", RecursiveCheck, F(recursive), 1),
      Text("LastDirectory", F(lastDirectory), ""),
      {"SelectedColumns", G::Columns, ChosenColumnsList, F(columns)},
  };
  // Appended after the attribute combos, which keeps the file's key order as the table lists it.
  k.insert(k.end(), rest.begin(), rest.end());
  return k;
}

#undef F

QString K(const char* name) { return QString::fromLatin1(name); }

// "dd.mm.yyyy,hh:mm:ss"; null when the text names no moment the pickers can show.
QDateTime ParseDatePair(const QString& value) {
  const QString v = value.trimmed();
  auto part = [&v](int from, int length) { return PreferenceNumber(v.mid(from - 1, length)); };
  const QDate date(part(7, 4), part(4, 2), part(1, 2));
  const QTime time(part(12, 2), part(15, 2), part(18, 2));
  // An empty text, an impossible date or time, or a date before the year 1601 gives a null value,
  // which ReadListKey replaces by DefaultMoment.
  if (v.isEmpty() || !date.isValid() || !time.isValid() || date < QDate(1601, 1, 1)) return {};
  return QDateTime(date, time);
}

// The moment the pickers show when nothing (or nothing possible) was read: now, to the second.
QDateTime DefaultMoment() {
  // Milliseconds are dropped so that the value survives the "HH:mm:ss" form SettingText writes.
  const QDateTime now = QDateTime::currentDateTime();
  return QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

// A random number from 1234 up to 9876 (bounded excludes its upper end) followed by the local
// seconds since the epoch; only a file without SortAddress gets a new one.
QString FreshSortAddress() {
  const QDateTime now = QDateTime::currentDateTime();
  const qint64 localSeconds = now.toSecsSinceEpoch() + now.offsetFromUtc();
  return QString::number(QRandomGenerator::global()->bounded(1234, 9877)) + QString::number(localSeconds);
}

// The margins of a file may leave no room for rows, which the page layout window would refuse:
// the larger of top and bottom is lessened first.
void HoldToRoom(PageLayoutOptions& l) {
  const bool header = !l.header.isEmpty(), footer = !l.footer.isEmpty();
  while (!PageLayoutLeavesRoom(l.top, l.bottom, header, footer) && (l.top > 0 || l.bottom > 0))
    --(l.top >= l.bottom ? l.top : l.bottom);
}

// Takes the identifiers of a "SelectedColumns" text in turn, as the column chooser takes them. A
// file may name millions of identifiers, or one of millions of characters: each is looked up
// once in a table, and of those no column has only a few are kept to name, each by its start (a
// line shows no more), and a hash of each to count them.
class ColumnTaker {
 public:
  explicit ColumnTaker(ListSettings& s) : s_(s) {
    // The map below holds views into ColumnList's strings, so the list must be complete first and
    // must not change while the taker lives.
    EnsureColumnList();
    s.columns.clear();
    s.unknownColumns.clear();
    s.unknownColumnCount = 0;
    byId_.reserve(qsizetype(ColumnList.size()));
    for (const ColumnDefinition& c : ColumnList) {
      byId_.insert(QStringView(c.columnId), &c);
      longest_ = std::max(longest_, c.columnId.size());
    }
  }
  ~ColumnTaker() {
    std::sort(unknownHashes_.begin(), unknownHashes_.end());
    s_.unknownColumnCount = qsizetype(std::unique(unknownHashes_.begin(), unknownHashes_.end()) - unknownHashes_.begin());
  }
  ColumnTaker(const ColumnTaker&) = delete;
  ColumnTaker& operator=(const ColumnTaker&) = delete;

  // The longest identifier a column has, in UTF-16 units.
  qsizetype Longest() const { return longest_; }
  // The identifier `id`; `hash` counts it among the unknown ones.
  void Take(QStringView id, size_t hash) {
    const auto column = byId_.constFind(id);
    if (column == byId_.cend()) return Unknown(id, hash);
    const QString description = column.value()->description.trimmed().toCaseFolded();
    if (descriptions_.contains(description)) return;
    descriptions_.insert(description);
    s_.columns << column.value()->columnId;
  }
  // An identifier no column has, or its start.
  void Unknown(QStringView id, size_t hash) {
    // Every unknown identifier adds its hash; at most UnknownColumnsNamed distinct starts of
    // UnknownColumnKept units are kept for naming.
    unknownHashes_.push_back(hash);
    const QStringView kept = id.left(UnknownColumnKept);
    if (s_.unknownColumns.size() < UnknownColumnsNamed && !s_.unknownColumns.contains(kept)) s_.unknownColumns << kept.toString();
  }

 private:
  ListSettings& s_;
  QHash<QStringView, const ColumnDefinition*> byId_;
  qsizetype longest_ = 0;
  QSet<QString> descriptions_;  // case-folded
  std::vector<size_t> unknownHashes_;
};

void TakeColumns(const QString& text, ListSettings& s) {
  ColumnTaker taker(s);
  // Empty parts are skipped: "A||B|" gives A then B.
  for (const QStringView id : QStringView(text).tokenize(u'|', Qt::SkipEmptyParts)) taker.Take(id, qHash(id));
}

// The same from the bytes of a file's value ("|" is the same byte in both of a file's
// encodings), never decoded whole: an identifier too long to be a column's (each UTF-16 unit of
// one comes from at most three bytes) is decoded only as far as it is kept.
void TakeColumns(const Preferences& p, std::string_view value, ListSettings& s) {
  ColumnTaker taker(s);
  // For example, a longest identifier of 40 units allows 120 bytes; a longer part cannot be any
  // column's and goes straight to Unknown.
  const size_t mostBytes = 3 * size_t(taker.Longest());
  // The loop goes to from == size so the last part is taken; after it from moves past the end and
  // the loop stops.
  for (size_t from = 0; from <= value.size();) {
    size_t end = value.find('|', from);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view id = value.substr(from, end - from);
    from = end + 1;
    if (id.empty()) continue;
    // The hash is of the raw bytes, so no part has to be decoded whole just to be counted.
    const size_t hash = qHash(QByteArrayView(id.data(), qsizetype(id.size())));
    if (id.size() <= mostBytes) taker.Take(PreferenceText(p, id), hash);
    else taker.Unknown(PreferenceText(p, id.substr(0, size_t(UnknownColumnKept))), hash);
  }
}

// A linear search; a null result means the identifier names no column.
const ColumnDefinition* ColumnOf(const QString& id) {
  for (const ColumnDefinition& c : ColumnList)
    if (c.columnId == id) return &c;
  return nullptr;
}

// A key name, the member it fills and the value a missing key gives; ThumbnailKey and SwitchKey
// below have the same shape.
struct NumberKey {
  const char* name;
  int ProgramSettings::*number;
  int fallback;
};
struct ThumbnailKey {
  const char* name;
  int ThumbnailOptions::*number;
  int fallback;
};
// ReadProgram and WriteProgramSettings walk this and the tables below in the same order.
const ThumbnailKey ThumbnailKeys[] = {
    {"ThumbnailsMaxWidth", &ThumbnailOptions::maxWidth, 100},
    {"ThumbnailsMaxHeight", &ThumbnailOptions::maxHeight, 100},
    {"ThumbnailsQuality", &ThumbnailOptions::quality, 5},
    {"ThumbnailsBackground", &ThumbnailOptions::background, 228},
};
const NumberKey PlacementKeys[] = {
    {"MainWindowState", &ProgramSettings::mainWindowState, 0},   {"MainWindowPosX", &ProgramSettings::mainWindowX, 0},
    {"MainWindowPosY", &ProgramSettings::mainWindowY, 0},        {"MainWindowWidth", &ProgramSettings::mainWindowWidth, 0},
    {"MainWindowHeight", &ProgramSettings::mainWindowHeight, 0}, {"TreeWindowPosX", &ProgramSettings::treeWindowX, 0},
    {"TreeWindowPosY", &ProgramSettings::treeWindowY, 0},        {"TreeWindowWidth", &ProgramSettings::treeWindowWidth, 0},
    {"TreeWindowHeight", &ProgramSettings::treeWindowHeight, 0},
};
struct SwitchKey {
  const char* name;
  bool ProgramSettings::*on;
  int fallback;
};
// Only four of the menu switches; the priority and remember-folder switches have keys of their own
// with other rules.
const SwitchKey MenuKeys[] = {
    {"FollowDirectoryReparsePoints", &ProgramSettings::followLinks, 0},
    {"StandardBrowser", &ProgramSettings::standardBrowser, 1},
    {"NoWarnings", &ProgramSettings::noWarnings, 0},
    {"NoStringEllipsis", &ProgramSettings::noStringEllipsis, 0},
};
// Which programs the outputs start: only from the system settings file itself, never from a
// list configuration.
const NumberKey OverrideKeys[] = {
    {"WordExcelOverride", &ProgramSettings::wordExcelOverride, 0},
    {"WriterCalcOverride", &ProgramSettings::writerCalcOverride, 0},
    {"KeepControlCodes", &ProgramSettings::keepControlCodes, 0},
};

// The program-wide values from the system settings file, or (without one) from the list file,
// except the editor and the overrides.
ProgramSettings ReadProgram(const Preferences& systemFile, const Preferences& listFile, bool* unicode) {
  ProgramSettings s;
  const bool ownFile = systemFile.opened;
  const Preferences& p = ownFile ? systemFile : listFile;
  *unicode = ReadPreferenceInt(p, K("Unicode"), 0) != 0;
  s.sortAddress = ReadPreferenceString(p, K("SortAddress"), FreshSortAddress());
  // Which editor program runs is the user's own choice, never one a configuration file brings.
  if (ownFile) s.editor = ReadPreferenceString(p, K("EditorDateiName"), QStringLiteral("notepad.exe"));
  for (const ThumbnailKey& key : ThumbnailKeys) s.thumbnails.*key.number = ReadPreferenceInt(p, K(key.name), key.fallback);
  s.stylesheetVersion = ReadPreferenceInt(p, K("StylesheetVersion"), 0);
  s.lowPriority = ReadPreferenceInt(p, K("ProzessPrioritaet"), 0) != 0;
  for (const SwitchKey& key : MenuKeys) s.*key.on = ReadPreferenceInt(p, K(key.name), key.fallback) != 0;
  // Only exactly 1 is on here, unlike the other switches, where any value but 0 is.
  s.rememberLastDirectory = ReadPreferenceInt(p, K("RememberLastDirectory"), 1) == 1;
  for (const NumberKey& key : OverrideKeys)
    s.*key.number = ownFile ? (ReadPreferenceInt(p, K(key.name), key.fallback) & 0xFF) : key.fallback;
  for (const NumberKey& key : PlacementKeys) s.*key.number = ReadPreferenceInt(p, K(key.name), key.fallback);
  return s;
}

// The user's column titles: one key per column identifier, "*" TAB title TAB width TAB export
// width; a missing or empty field keeps the column's own value. Only the columns there are count:
// the file is written from them alone, and a key no column has would only take memory.
QHash<QString, ColumnTitleOverride> ReadColumnTitles(const Preferences& p) {
  QHash<QString, ColumnTitleOverride> titles;
  EnsureColumnList();
  QSet<QString> identifiers;
  for (const ColumnDefinition& c : ColumnList) identifiers.insert(c.columnId);
  for (size_t line = 0; line < p.size(); ++line) {
    const QString key = p.Key(line);
    if (!identifiers.contains(key)) continue;
    const QStringList fields = p.Value(line).split(u'\t');
    ColumnTitleOverride& o = titles[key];
    o.title = fields.value(1);
    o.width = fields.value(2);
    o.exportWidth = fields.value(3);
  }
  return titles;
}

// why is written only on failure, and may be null.
bool Close(PreferenceWriter& w, QString* why) {
  QString reason;
  // Saved at every end: a file that would not change keeps its bytes, times and inode.
  if (ClosePreferencesIfChanged(w, &reason)) return true;
  if (why) *why = reason;
  return false;
}

}  // namespace

// Built once on first use; the returned reference and its keys stay the same for the program's
// life.
const std::vector<SettingKey>& SettingsKeys() {
  static const std::vector<SettingKey> keys = MakeKeys();
  return keys;
}

// A Text key may have no gadget to hold a default, so the default comes from here.
QString SettingDefaultText(const SettingKey& key) {
  if (key.kind == G::Text && std::strcmp(key.name, "GoogleMapsURL") == 0) return DefaultGoogleMapsURL;
  const QString fallback = QString::fromLatin1(key.fallbackText);
  return key.inDocuments ? DocumentsDir + fallback : fallback;
}

namespace {

// Reads one key of the table into s by its kind. A Combo index out of range takes the default
// instead of being clamped, while a Spin or Number is clamped: 12000 for a maximum of 9999 becomes
// 9999.
void ReadListKey(const SettingKey& key, const Preferences& p, ListSettings& s) {
  const QString name = K(key.name);
  const SettingField field = key.field(s);
  switch (key.kind) {
    case G::Check:
    case G::Option: *std::get<bool*>(field) = ReadPreferenceInt(p, name, key.fallback) != 0; break;
    case G::Combo: {
      const int v = ReadPreferenceInt(p, name, key.fallback);
      *std::get<int*>(field) = v >= 0 && v < key.entries() ? v : key.fallback;
      break;
    }
    case G::Spin: *std::get<int*>(field) = std::clamp(ReadPreferenceInt(p, name, key.fallback), key.minimum, key.maximum); break;
    case G::Number: *std::get<int*>(field) = std::clamp(ReadPreferenceInt(p, name, key.fallback), key.minimum, key.maximum); break;
    case G::DatePair: {
      const QDateTime moment = ParseDatePair(ReadPreferenceString(p, name, QString()));
      *std::get<QDateTime*>(field) = moment.isValid() ? moment : DefaultMoment();
      break;
    }
    case G::Field:
    case G::Text:
    case G::TextAsIs: *std::get<QString*>(field) = ReadPreferenceString(p, name, SettingDefaultText(key)); break;
    // Read from the file's bytes, not a decoded string; a missing key gives an empty view, which
    // still clears the columns through ColumnTaker.
    case G::Columns: TakeColumns(p, PreferenceValueBytes(p, name).value_or(std::string_view()), s); break;
  }
  // Trimmed here as the gadget code trims it on saving.
  if (std::strcmp(key.name, "LastDirectory") == 0) s.lastDirectory = s.lastDirectory.trimmed();
}

// Repairs each option group after reading so that exactly one member of it is on.
void HoldOptionGroups(ListSettings& s) {
  const std::vector<SettingKey>& keys = SettingsKeys();
  for (size_t i = 0; i < keys.size();) {
    if (keys[i].kind != G::Option) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < keys.size() && keys[end].kind == G::Option && keys[end].group == keys[i].group) ++end;
    // Two members set: the later key wins, as the option group shows it.
    bool found = false;
    // Walks the group backwards, so the last member that is on stays on and the earlier ones are
    // cleared. For example, created, modified and accessed all stored as 1 leave only accessed on.
    for (size_t m = end; m-- > i;) {
      bool& on = *std::get<bool*>(keys[m].field(s));
      if (found) on = false;
      found = found || on;
    }
    // None set: the group's default.
    if (!found)
      for (size_t m = i; m < end; ++m) *std::get<bool*>(keys[m].field(s)) = keys[m].fallback != 0;
    i = end;
  }
}

}  // namespace

// *out is set only on success. For a missing file why gets the system text for ENOENT; for a
// failed or refused read it keeps what ReadPreferencesFile wrote.
bool ReadListConfiguration(const QString& path, Preferences* out, QString* why) {
  Preferences read;
  switch (ReadPreferencesFile(path, &read, why)) {
    case PreferencesRead::Missing: *why = QString::fromLocal8Bit(std::strerror(ENOENT)); return false;
    case PreferencesRead::Failed:
    case PreferencesRead::Refused: return false;
    case PreferencesRead::Read: break;
  }
  // An empty or binary file, or one whose lines end in CR alone (read as one line whose value
  // holds the others), would pass for a configuration of defaults and no columns.
  const std::vector<SettingKey>& keys = SettingsKeys();
  // The file passes when at least one key of the table has a value with no CR in it.
  const bool known = std::any_of(keys.begin(), keys.end(), [&read](const SettingKey& key) {
    // Looked at in the file's bytes: a value may be tens of megabytes.
    const std::optional<std::string_view> value = PreferenceValueBytes(read, K(key.name));
    return value && value->find('\r') == std::string_view::npos;
  });
  if (!known) {
    *why = QStringLiteral("it holds no setting of a list configuration");
    return false;
  }
  *out = std::move(read);
  return true;
}

namespace {

// The steps run in this order: every key read, option groups repaired, margins fitted, first-start
// columns, the program values, then the remembered folder dropped unless the file says Unicode,
// then the column titles.
SettingsRecords RecordsOf(const Preferences& listFile, bool listFileMissing, const Preferences& systemFile,
                          const Preferences& columnTitlesFile) {
  SettingsRecords r;
  ListSettings& s = r.list;
  for (const SettingKey& key : SettingsKeys()) ReadListKey(key, listFile, s);
  HoldOptionGroups(s);
  HoldToRoom(s.pageLayout);
  // Without a settings file (a first start, or after Reset) a listing shows the common columns
  // at once; a stored choice is the user's, an empty one too.
  if (listFileMissing) TakeColumns(FirstStartColumns, s);
  bool unicode = false;
  r.program = ReadProgram(systemFile, listFile, &unicode);
  // A folder kept by a version that wrote names in another code page could name another folder.
  if (!unicode) s.lastDirectory.clear();
  r.columnTitles = ReadColumnTitles(columnTitlesFile);
  return r;
}

// The list file (the configuration, else Tabulon.prefs), then the system settings and the
// column titles. With `everyFile` the latter two fail the read as well when they are there but
// cannot be read, and so does the stored Tabulon.prefs beside a configuration; otherwise such a
// file gives the defaults. A file the settings folder's rule refuses fails a read with
// `everyFile` (*refused), and otherwise gives the defaults as a missing one, noted in *refusal.
bool ReadRecords(const QString& configPath, bool everyFile, SettingsRecords* out, QString* file, QString* why,
                 SettingsRefusal* refusal, bool* refused) {
  // A refused file: the end of a run without a window, the defaults for the window.
  bool anyRefused = false;
  // With everyFile it fills file and why, sets *refused and returns false, which makes the caller
  // fail. Otherwise it records only the first refusal, returns true and the read goes on with
  // defaults.
  auto refuse = [&](const QString& level, const QString& reason) {
    anyRefused = true;
    if (everyFile) {
      *file = level;
      *why = reason;
      if (refused) *refused = true;
      return false;
    }
    if (refusal && refusal->level.isEmpty()) *refusal = {level, reason};
    return true;
  };
  Preferences list;
  bool listMissing = false;
  QString level;
  // With a configuration the list comes from it; without everyFile the stored list file is not
  // looked at.
  if (!configPath.isEmpty()) {
    *file = configPath;
    if (!ReadListConfiguration(configPath, &list, why)) return false;
    // The stored settings are a run's too, kept for later runs: one that is there but cannot be
    // read (or is refused) ends the run as it would without a configuration, and stays as it is.
    if (everyFile) {
      Preferences stored;
      QString reason;
      switch (ReadSettingsFile(SettingsFilePath(), &stored, &reason, &level)) {
        case PreferencesRead::Failed:
          *file = SettingsFilePath();
          *why = reason;
          return false;
        // refuse returns false here because everyFile is set, so this ends the read.
        case PreferencesRead::Refused: return refuse(level, reason);
        case PreferencesRead::Missing:
        case PreferencesRead::Read: break;
      }
    }
  } else {
    *file = SettingsFilePath();
    switch (ReadSettingsFile(*file, &list, why, &level)) {
      case PreferencesRead::Failed: return false;
      case PreferencesRead::Refused:
        if (!refuse(level, *why)) return false;
        break;
      // A missing list file is not a failure: it gives the defaults and the first-start columns.
      case PreferencesRead::Missing: listMissing = true; break;
      case PreferencesRead::Read: break;
    }
  }
  Preferences system, columnTitles;
  const std::pair<QString, Preferences*> others[] = {{SystemSettingsFilePath(), &system},
                                                     {ColumnTitlesFilePath(), &columnTitles}};
  // Read and Missing keep what was read (empty for Missing). A refusal that does not end the read,
  // or a failure without everyFile, falls through to empty preferences, that is the defaults.
  for (const auto& [path, prefs] : others) {
    QString reason;
    switch (ReadSettingsFile(path, prefs, &reason, &level)) {
      case PreferencesRead::Read:
      case PreferencesRead::Missing: continue;
      case PreferencesRead::Refused:
        if (!refuse(level, reason)) return false;
        break;
      case PreferencesRead::Failed:
        if (everyFile) {
          *file = path;
          *why = reason;
          return false;
        }
        break;
    }
    *prefs = Preferences();
  }
  // The settings store holds values the program obeys (an administrator's policy among them): one
  // the rule refuses is refused as the settings files are, though it is read where it is needed.
  {
    // Only a refusal matters here; the bytes are read and thrown away.
    std::string bytes;
    struct stat st{};
    QString reason;
    if (ReadSettingsBytes(KeyStoreFile(), 0, &bytes, &st, &reason, &level) == PreferencesRead::Refused &&
        !refuse(level, reason))
      return false;
  }
  // The settings are one whole: where one of them is refused, the window shows the defaults of
  // all, as on a first start (a configuration it was given still gives the list options).
  if (anyRefused) {
    // A configuration keeps its list options; otherwise the list is read as a first start.
    if (configPath.isEmpty()) {
      list = Preferences();
      listMissing = true;
    }
    system = columnTitles = Preferences();
  }
  // The HTML template is read when an HTML output starts; one the rule refuses ends a run here.
  if (everyFile) {
    std::string bytes;
    struct stat st{};
    QString reason;
    if (ReadSettingsBytes(HtmlTemplateFile(), 0, &bytes, &st, &reason, &level) == PreferencesRead::Refused)
      return refuse(level, reason);
  }
  *out = RecordsOf(list, listMissing, system, columnTitles);
  return true;
}

}  // namespace

// The two other files are opened here without refusal or failure reports; listFileMissing decides
// the first-start columns.
SettingsRecords SettingsRecordsOf(const Preferences& listFile, bool listFileMissing) {
  return RecordsOf(listFile, listFileMissing, OpenSettingsFile(SystemSettingsFilePath()),
                   OpenSettingsFile(ColumnTitlesFilePath()));
}

// The file name a failure names is dropped; refusals are collected in *refusal and do not fail the
// read.
bool ReadSettingsRecords(const QString& configPath, SettingsRecords* out, QString* why, SettingsRefusal* refusal) {
  QString file;
  return ReadRecords(configPath, false, out, &file, why, refusal, nullptr);
}

// *refused starts false so a caller can tell a refusal from another failure.
bool ReadRunSettingsRecords(const QString& configPath, SettingsRecords* out, QString* file, QString* why, bool* refused) {
  if (refused) *refused = false;
  return ReadRecords(configPath, true, out, file, why, nullptr, refused);
}

// Built once; while the tables yield nothing it is tried again on every call. Fields 2 and 3 of a
// group row give its first and last row: 10 and 14 give five columns, fewer if the table ends
// first.
void EnsureColumnList() {
  if (!ColumnList.empty()) return;
  ColumnList.reserve(std::size_t(ColumnDefinitionTable.size()));
  for (int g = 0; g < ColumnGroupTable.size(); ++g) {
    const QString& group = ColumnGroupTable[g];
    const int first = RowField(group, 2).toInt();
    const int last = RowField(group, 3).toInt();
    for (int k = first; k <= last && k < ColumnDefinitionTable.size(); ++k) {
      const QString& row = ColumnDefinitionTable[k];
      ColumnList.push_back({RowField(row, 1), RowField(row, 2), RowField(row, 3), RowField(row, 4), RowField(row, 5),
                            RowField(row, 6), RowField(row, 7), RowField(row, 8), g});
    }
  }
}

// Copies the records into the options a listing runs with; program values come from
// records.program.
ListingOptions ListingOptionsOf(const SettingsRecords& records, const QString& startFolder) {
  const ListSettings& s = records.list;
  const ProgramSettings& p = records.program;
  ListingOptions o;
  o.startFolder = startFolder;
  o.recursive = s.recursive;
  o.depthLimit = s.depthLimit;
  o.followLinks = p.followLinks;
  o.noWarnings = p.noWarnings;

  o.folders = s.folders;
  o.files = s.files;
  o.noFolderTitles = s.noFolderTitles;
  o.relativeFolderTitles = s.relativeFolderTitles;
  o.noEmptyFolders = s.noEmptyFolders;
  o.folderIndent = s.folderIndent;
  o.headerRow = s.headerRow;
  o.limitRows = s.limitRows;
  o.maxRowsPerFolder = s.maxRowsPerFolder;
  o.folderSums = s.folderSums;
  o.sizesOnly = s.sizesOnly;
  o.sizesNameOnly = s.sizesNameOnly;
  o.sizesNoInfo = s.sizesNoInfo;
  o.folderSizeFormat = s.folderSizeFormat;
  // A unit index past the names gives an empty unit text.
  o.folderSizeUnit = FolderSizeUnitNames().value(s.folderSizeFormat);
  o.dateFormatOn = s.dateFormatOn;
  o.dateFormat = s.dateFormat;
  o.timeFormatOn = s.timeFormatOn;
  o.timeFormat = s.timeFormat;
  o.numberFormatOn = s.numberFormatOn;
  o.numberFormat = s.numberFormat;
  o.noStringEllipsis = p.noStringEllipsis;
  o.columns.namesWithoutExtension = s.namesWithoutExtension;
  o.columns.noSlash = s.noSlash;
  // -1 means no duration format.
  o.columns.durationFormat = s.durationFormatOn ? s.durationFormat : -1;
  o.columns.mapLinkTemplate = s.mapLinkTemplate;
  o.columns.keepControlCodes = p.keepControlCodes != 0;

  o.folderSort = s.folderSort;
  o.fileSort = s.fileSort;

  o.nameFilters[0] = s.nameFilters[0];
  o.nameFilters[1] = s.nameFilters[1];
  o.sizeFilter = s.sizeFilter;
  o.pathLengthFilter = s.pathLengthFilter;
  DateFilterOptions& date = o.dateFilter;
  date.on = s.dateFilterOn;
  date.keep = s.dateKeep;
  date.drop = s.dateDrop;
  // 0 created, 1 modified, 2 accessed; -1 when none is on.
  date.kind = s.dateCreated ? 0 : s.dateModified ? 1 : s.dateAccessed ? 2 : -1;
  auto moment = [](const QDateTime& t) {
    // An invalid moment becomes date64(0).
    if (!t.isValid()) return date64(0);
    return Date64(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(), t.time().second());
  };
  date.from = moment(s.dateFrom);
  date.to = moment(s.dateTo);
  AttributeFilterOptions& attributes = o.attributeFilter;
  attributes.on = s.attributeFilterOn;
  attributes.keep = s.attributeKeep;
  attributes.drop = s.attributeDrop;
  attributes.states = s.attributeStates;
  o.propertyFilter = s.propertyFilter;

  EnsureColumnList();
  o.chosenColumns.reserve(size_t(s.columns.size()));
  // Identifiers that name no column are dropped here.
  for (const QString& id : s.columns)
    if (const ColumnDefinition* column = ColumnOf(id)) o.chosenColumns.push_back(column);
  o.columnTitles = records.columnTitles;
  return o;
}

// Copies the output switches, page layout and editor; the thumbnail sizes come from the program
// record.
OutputOptions OutputOptionsOf(const SettingsRecords& records) {
  const ListSettings& s = records.list;
  OutputOptions o;
  o.htmlLinks = s.htmlLinks;
  o.htmlForWeb = s.htmlForWeb;
  o.htmlThumbnails = s.htmlThumbnails;
  o.htmlOwnTemplate = s.htmlOwnTemplate;
  o.sheetThumbnails = s.sheetThumbnails;
  o.sheetLinks = s.sheetLinks;
  o.sheetFixedHeader = s.sheetFixedHeader;
  o.sheetLandscape = s.sheetLandscape;
  o.documentLandscape = s.documentLandscape;
  o.alignWithBlanks = s.alignWithBlanks;
  o.defaultPrinter = s.defaultPrinter;
  o.columnSeparator = s.columnSeparator;
  o.editor = records.program.editor;
  o.pageLayout = s.pageLayout;
  o.thumbnails = records.program.thumbnails;
  return o;
}

// Gives the text a key is written as: 1 or 0 for switches, the number for Combo, Spin and Number,
// dd.MM.yyyy,HH:mm:ss for a date pair (the positions ParseDatePair reads), trimmed text for Field
// and Text, and TextAsIs unchanged.
QString SettingText(const SettingKey& key, const ListSettings& settings) {
  ListSettings& s = const_cast<ListSettings&>(settings);  // the accessors only point; nothing is changed
  const SettingField field = key.field(s);
  switch (key.kind) {
    case G::Check:
    case G::Option: return *std::get<bool*>(field) ? QStringLiteral("1") : QStringLiteral("0");
    case G::Combo:
    case G::Spin:
    case G::Number: return QString::number(*std::get<int*>(field));
    case G::DatePair: {
      const QDateTime& t = *std::get<QDateTime*>(field);
      return t.date().toString(QStringLiteral("dd.MM.yyyy")) + u',' + t.time().toString(QStringLiteral("HH:mm:ss"));
    }
    case G::Field:
    case G::Text: return std::get<QString*>(field)->trimmed();
    case G::TextAsIs: return *std::get<QString*>(field);
    case G::Columns: return std::get<QStringList*>(field)->join(QLatin1Char('|'));
  }
  return {};
}

// Writes every key in table order, numbers through their text; ClosePreferencesIfChanged leaves a
// file that would not change as it is.
bool WriteListSettings(const ListSettings& settings, const QString& path, QString* why) {
  PreferenceWriter w = CreatePreferences(path);
  for (const SettingKey& key : SettingsKeys()) {
    const QString text = SettingText(key, settings);
    if (key.kind == G::Check || key.kind == G::Option || key.kind == G::Combo || key.kind == G::Spin ||
        key.kind == G::Number)
      WritePreferenceInt(w, K(key.name), text.toLongLong());
    else
      WritePreferenceString(w, K(key.name), text);
  }
  return Close(w, why);
}

// Unicode is always written as 1, so a file written here keeps the remembered folder when read
// again; the overrides are written as held.
bool WriteProgramSettings(const ProgramSettings& s, const QString& path, QString* why) {
  PreferenceWriter w = CreatePreferences(path);
  WritePreferenceString(w, K("SortAddress"), s.sortAddress);
  WritePreferenceString(w, K("EditorDateiName"), s.editor.trimmed());
  for (const ThumbnailKey& key : ThumbnailKeys) WritePreferenceInt(w, K(key.name), s.thumbnails.*key.number);
  WritePreferenceInt(w, K("StylesheetVersion"), s.stylesheetVersion);
  WritePreferenceInt(w, K("ProzessPrioritaet"), s.lowPriority ? 1 : 0);
  for (const SwitchKey& key : MenuKeys) WritePreferenceInt(w, K(key.name), s.*key.on ? 1 : 0);
  WritePreferenceInt(w, K("RememberLastDirectory"), s.rememberLastDirectory ? 1 : 0);
  for (const NumberKey& key : OverrideKeys) WritePreferenceInt(w, K(key.name), s.*key.number);
  WritePreferenceInt(w, K("Unicode"), 1);
  for (const NumberKey& key : PlacementKeys) WritePreferenceInt(w, K(key.name), s.*key.number);
  return Close(w, why);
}

// Fills the globals that Text, TextAsIs and Number keys live in; the counterpart ListGlobalsInto
// does not read RememberedFolder back.
void SetListGlobals(const ListSettings& s) {
  EditColumnSeparator = s.columnSeparator;
  AddBordersTop = s.pageLayout.top;
  AddBordersLeft = s.pageLayout.left;
  AddBordersRight = s.pageLayout.right;
  AddBordersBottom = s.pageLayout.bottom;
  AddHeaderAlign = s.pageLayout.headerAlign;
  AddFooterAlign = s.pageLayout.footerAlign;
  AddHeaderText = s.pageLayout.header;
  AddFooterText = s.pageLayout.footer;
  ConfigDateiName = s.configFileName;
  PdfDateiName = s.pdfFileName;
  HtmlDateiName = s.htmlFileName;
  ExportDateiVerzeichnis = s.exportFolder;
  ExportDateiName = s.exportFileName;
  ExportDateiTyp = s.exportFileType;
  GoogleMapsURL = s.mapLinkTemplate;
  RememberedFolder = s.lastDirectory;
}

void ListGlobalsInto(ListSettings& s) {
  s.columnSeparator = EditColumnSeparator;
  // The braces follow PageLayoutOptions' member order: the four margins, then the header and
  // footer texts, then their alignments.
  s.pageLayout = {AddBordersTop, AddBordersLeft, AddBordersRight, AddBordersBottom, AddHeaderText, AddFooterText,
                  AddHeaderAlign, AddFooterAlign};
  s.configFileName = ConfigDateiName;
  s.pdfFileName = PdfDateiName;
  s.htmlFileName = HtmlDateiName;
  s.exportFolder = ExportDateiVerzeichnis;
  s.exportFileName = ExportDateiName;
  s.exportFileType = ExportDateiTyp;
  s.mapLinkTemplate = GoogleMapsURL;
}

// The menu switches and the priority are not globals: they go through FillMenus and the menu
// states.
void SetProgramGlobals(const ProgramSettings& p) {
  SortAddress = p.sortAddress;
  EditorDateiName = p.editor;
  ThumbnailsMaxWidth = p.thumbnails.maxWidth;
  ThumbnailsMaxHeight = p.thumbnails.maxHeight;
  ThumbnailsQuality = p.thumbnails.quality;
  ThumbnailsBackground = p.thumbnails.background;
  StylesheetVersion = p.stylesheetVersion;
  WordExcelOverride = p.wordExcelOverride;
  WriterCalcOverride = p.writerCalcOverride;
  KeepControlCodes = p.keepControlCodes;
  MainWindowState = p.mainWindowState;
  MainWindowPosX = p.mainWindowX;
  MainWindowPosY = p.mainWindowY;
  MainWindowWidth = p.mainWindowWidth;
  MainWindowHeight = p.mainWindowHeight;
  TreeWindowPosX = p.treeWindowX;
  TreeWindowPosY = p.treeWindowY;
  TreeWindowWidth = p.treeWindowWidth;
  TreeWindowHeight = p.treeWindowHeight;
}

void ProgramGlobalsInto(ProgramSettings& p) {
  p.sortAddress = SortAddress;
  p.editor = EditorDateiName;
  p.thumbnails.maxWidth = ThumbnailsMaxWidth;
  p.thumbnails.maxHeight = ThumbnailsMaxHeight;
  p.thumbnails.quality = ThumbnailsQuality;
  p.thumbnails.background = ThumbnailsBackground;
  p.stylesheetVersion = StylesheetVersion;
  p.wordExcelOverride = WordExcelOverride;
  p.writerCalcOverride = WriterCalcOverride;
  p.keepControlCodes = KeepControlCodes;
  p.mainWindowState = MainWindowState;
  p.mainWindowX = MainWindowPosX;
  p.mainWindowY = MainWindowPosY;
  p.mainWindowWidth = MainWindowWidth;
  p.mainWindowHeight = MainWindowHeight;
  p.treeWindowX = TreeWindowPosX;
  p.treeWindowY = TreeWindowPosY;
  p.treeWindowWidth = TreeWindowWidth;
  p.treeWindowHeight = TreeWindowHeight;
}

void ApplyProgramWideValues(const SettingsRecords& records) {
  SetListGlobals(records.list);
  SetProgramGlobals(records.program);
  ColumnTitlesMap = records.columnTitles;
  // Back to normal may be refused without privileges; the record still says what was asked for.
  setpriority(PRIO_PROCESS, 0, records.program.lowPriority ? 19 : 0);
}
