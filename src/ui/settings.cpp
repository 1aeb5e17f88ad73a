#include "ui/settings.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/formatting.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "output/html_template.h"
#include "output/state.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/image_utils.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "platform/preferences.h"
#include "ui/column_chooser.h"
#include "ui/favourites.h"
#include "ui/gadget_build.h"
#include "ui/gadgets.h"
#include "ui/indicators.h"
#include "ui/option_dependencies.h"
#include "ui/page_layout_window.h"
#include "ui/state.h"

const QString DefaultGoogleMapsURL = QStringLiteral("https://maps.google.com/maps?t=k&q=");
const QString FirstStartColumns = QStringLiteral("BASE Name|BASE Size|BASE DateModified|BASE Path");

namespace {

// What a key of the settings file holds and where it goes.
enum class Kind {
  State,           // the state of gadget `gadget`
  FieldText,       // the text of gadget `gadget`, trimmed when saved
  DateFrom,        // the lower-bound date and time pickers
  DateTo,          // the upper-bound pickers
  Text,            // the global `text`, trimmed when saved
  TextAsIs,        // the global `text` as it stands
  Number,          // the global `number`
};

struct Key {
  const char* name;
  Kind kind;
  const char* fallback;  // for State and Number: the default as digits
  int gadget = -1;
  QString* text = nullptr;
  int* number = nullptr;
  bool inDocuments = false;  // the default is DocumentsDir followed by `fallback`
};

Key State(const char* name, int gadget, const char* fallback = "0") { return {name, Kind::State, fallback, gadget}; }
Key Field(const char* name, int gadget, const char* fallback = "") { return {name, Kind::FieldText, fallback, gadget}; }
Key Text(const char* name, QString* text, const char* fallback, bool inDocuments = false) {
  return {name, Kind::Text, fallback, -1, text, nullptr, inDocuments};
}
Key TextAsIs(const char* name, QString* text) { return {name, Kind::TextAsIs, "", -1, text}; }
Key Number(const char* name, int* number, const char* fallback = "0") {
  return {name, Kind::Number, fallback, -1, nullptr, number};
}

// The settings file's keys in the order written; "Rekursiv", "LastDirectory" and
// "SelectedColumns" follow them.
const std::vector<Key>& MainKeys() {
  static const std::vector<Key> keys = [] {
    std::vector<Key> k = {
        State("Verzeichnisse", FoldersCheck),
        State("Dateien", FilesCheck, "1"),
        State("DirTitel", DirTitleCheck),
        State("DirTitelRelativ", DirTitleRelativeCheck),
        State("Endungen", ExtensionsCheck),
        State("SpaltenTitel", ColumnHeaderRowCheck, "1"),
        State("DirSizeCalc", DirSizeCalcCheck),
        State("DirSizeOnly", DirSizeOnlyOption),
        State("DirSizeOnlyNoPath", DirSizeOnlyNoPathCheck),
        State("DirSizeOnlyNoInfo", DirSizeOnlyNoInfoCheck),
        State("NoSlash", NoSlashCheck),
        State("NoEmpty", NoEmptyCheck),
        State("DirIndent", DirIndentSpin),
        State("DirSizeFormat", DirSizeFormatCombo),
        State("SetMaxDirFiles", MaxDirFilesCheck),
        State("MaxDirFiles", MaxDirFilesSpin),
        State("Zahlensformat", NumberFormatCheck),
        State("ZahlenFormat", NumberFormatCombo),
        State("Datumsformat", DateFormatCheck),
        State("DatumFormat", DateFormatCombo),
        State("Zeitsformat", TimeFormatCheck),
        State("ZeitFormat", TimeFormatCombo),
        State("Dauersformat", DurationFormatCheck),
        State("DauerFormat", DurationFormatCombo),
        State("SortierfolgeDir", SortFoldersCheck),
        State("SortierFormatDir", FolderSortCombo),
        State("SortierrichtungDir", FolderSortDescendingCheck),
        State("Sortierfolge", SortFilesCheck),
        State("SortierFormat", FileSortCombo),
        State("Sortierrichtung", FileSortDescendingCheck),
        State("DirLevels", DirLevelsCombo),
        State("Dateitypen", NameFilter1Check),
        State("Einschluss", NameFilter1KeepOption, "1"),
        State("Ausschluss", NameFilter1DropOption),
        Field("FileTypes", FileTypes1Field),
        Field("FileStrings", FileStrings1Field),
        State("FileStringsLogic", FileStringsLogic1Toggle),
        State("SearchTermsPath", SearchTermsPathCheck, "1"),
        State("SearchTermsFile", SearchTermsFileCheck, "1"),
        State("Dateitypen2", NameFilter2Check),
        State("Einschluss2", NameFilter2KeepOption),
        State("Ausschluss2", NameFilter2DropOption, "1"),
        Field("FileTypes2", FileTypes2Field),
        Field("FileStrings2", FileStrings2Field),
        State("FileStringsLogic2", FileStringsLogic2Toggle),
        State("SearchTermsPath2", SearchTermsPath2Check, "1"),
        State("SearchTermsFile2", SearchTermsFile2Check, "1"),
        State("Pfadlaenge", PathLengthFilterCheck),
        State("PfadlaengeTyp", PathLengthTypeCombo),
        State("PfadlaengeVergleich", PathLengthCompareCombo),
        State("PfadlaengeAnzahl", PathLengthSpin),
        State("FilterFileSize", SizeFilterCheck),
        Field("FilterFileSizeMin", SizeMinField, "0"),
        Field("FilterFileSizeMax", SizeMaxField, "0"),
        State("FilterFileSizeMinFactor", SizeMinUnitCombo),
        State("FilterFileSizeMaxFactor", SizeMaxUnitCombo),
        State("FilterFileDate", DateFilterCheck),
        State("FilterFileDateInclude", DateKeepOption, "1"),
        State("FilterFileDateExclude", DateDropOption),
        State("FilterFileDateCreated", DateCreatedOption, "1"),
        State("FilterFileDateModified", DateModifiedOption),
        State("FilterFileDateAccessed", DateAccessedOption),
        {"FilterFileDateFrom", Kind::DateFrom, ""},
        {"FilterFileDateTo", Kind::DateTo, ""},
        State("FilterFileAttrib", AttribFilterCheck),
        State("FilterFileAttribInclude", AttribKeepOption, "1"),
        State("FilterFileAttribExclude", AttribDropOption),
    };
    static const char* const attributeKeys[AttribComboCount] = {
        "FilterFileAttrib1", "FilterFileAttrib2", "FilterFileAttrib3", "FilterFileAttrib4",
        "FilterFileAttrib5", "FilterFileAttrib6", "FilterFileAttrib7", "FilterFileAttrib8",
        "FilterFileAttrib9", "FilterFileAttrib10", "FilterFileAttrib11"};
    for (int n = 0; n < AttribComboCount; ++n) k.push_back(State(attributeKeys[n], AttribComboFirst + 2 * n));
    const std::vector<Key> rest = {
        State("FilterAvProperties", AvFilterCheck),
        State("FilterAvPropName1", AvPropName1Combo),
        State("FilterAvPropComp1", AvPropComp1Combo),
        State("FilterAvPropValue1", AvPropValue1Spin),
        State("FilterAvPropName2", AvPropName2Combo),
        State("FilterAvPropComp2", AvPropComp2Combo),
        State("FilterAvPropValue2", AvPropValue2Spin),
        State("Standarddrucker", DefaultPrinterCheck),
        TextAsIs("EditColumnSeparator", &EditColumnSeparator),
        State("AlignWithBlank", AlignWithBlankCheck),
        State("HtmlStyle", HtmlStyleCheck),
        State("HtmlThumbnails", HtmlThumbnailsCheck),
        State("HtmlHyperlinks", HtmlHyperlinksCheck),
        State("HtmlForWeb", HtmlForWebCheck),
        State("ExcelFixedHeader", ExcelFixedHeaderCheck),
        State("ExcelHyperlinks", ExcelHyperlinksCheck),
        State("ExcelThumbnails", ExcelThumbnailsCheck),
        State("WordLandscape", WordLandscapeCheck),
        State("ExcelLandscape", ExcelLandscapeCheck),
        Number("AddBordersTop", &AddBordersTop),
        Number("AddBordersLeft", &AddBordersLeft),
        Number("AddBordersRight", &AddBordersRight),
        Number("AddBordersBottom", &AddBordersBottom),
        Number("AddHeaderAlign", &AddHeaderAlign),
        Number("AddFooterAlign", &AddFooterAlign),
        TextAsIs("AddHeaderText", &AddHeaderText),
        TextAsIs("AddFooterText", &AddFooterText),
        Text("ConfigDateiName", &ConfigDateiName, "configuration.tbu", true),
        Text("PdfDateiName", &PdfDateiName, "listing.pdf", true),
        Text("HtmlDateiName", &HtmlDateiName, "listing.htm", true),
        Text("ExportDateiVerzeichnis", &ExportDateiVerzeichnis, "", true),
        Text("ExportDateiName", &ExportDateiName, "listing.txt", true),
        Number("ExportDateiTyp", &ExportDateiTyp),
        Text("GoogleMapsURL", &GoogleMapsURL, ""),
    };
    k.insert(k.end(), rest.begin(), rest.end());
    return k;
  }();
  return keys;
}

QString DefaultOf(const Key& key) {
  if (key.text == &GoogleMapsURL) return DefaultGoogleMapsURL;
  const QString fallback = QString::fromLatin1(key.fallback);
  return key.inDocuments ? DocumentsDir + fallback : fallback;
}

QString FilePath(Text::TextKey nameKey) { return AppDataDir + T(nameKey); }

QString K(const char* name) { return QString::fromLatin1(name); }

// "dd.mm.yyyy,hh:mm:ss" of a pair of pickers.
QString DateRangeText(int datePicker, int timePicker) {
  return GetDatePickerText(FilterDatePickers[datePicker]).trimmed() + u',' +
         GetTimePickerText(FilterDatePickers[timePicker]).trimmed();
}

void SetDateRange(const QString& value, int datePicker, int timePicker) {
  if (value.trimmed().isEmpty()) return;
  auto part = [&value](int from, int length) { return PreferenceNumber(value.mid(from - 1, length)); };
  SetDatePicker(FilterDatePickers[datePicker], part(7, 4), part(4, 2), part(1, 2));
  SetTimePicker(FilterDatePickers[timePicker], part(12, 2), part(15, 2), part(18, 2));
}

// Menu check marks kept by the system settings file.
struct MenuKey {
  const char* name;
  int item;
  int fallback;
};
const MenuKey MenuKeys[] = {
    {"FollowDirectoryReparsePoints", MenuFollowReparsePoints, 0},
    {"StandardBrowser", MenuStandardBrowser, 1},
    {"NoWarnings", MenuNoWarnings, 0},
    {"NoStringEllipsis", MenuNoStringEllipsis, 0},
};

struct NumberKey {
  const char* name;
  int* number;
  int fallback;
};
const NumberKey PlacementKeys[] = {
    {"MainWindowState", &MainWindowState, 0},   {"MainWindowPosX", &MainWindowPosX, 0},
    {"MainWindowPosY", &MainWindowPosY, 0},     {"MainWindowWidth", &MainWindowWidth, 0},
    {"MainWindowHeight", &MainWindowHeight, 0}, {"TreeWindowPosX", &TreeWindowPosX, 0},
    {"TreeWindowPosY", &TreeWindowPosY, 0},     {"TreeWindowWidth", &TreeWindowWidth, 0},
    {"TreeWindowHeight", &TreeWindowHeight, 0},
};
const NumberKey ThumbnailKeys[] = {
    {"ThumbnailsMaxWidth", &ThumbnailsMaxWidth, 100}, {"ThumbnailsMaxHeight", &ThumbnailsMaxHeight, 100},
    {"ThumbnailsQuality", &ThumbnailsQuality, 5},     {"ThumbnailsBackground", &ThumbnailsBackground, 228},
    {"StylesheetVersion", &StylesheetVersion, 0},
};
// The overrides choose which programs the outputs start, so they are only taken from the
// system settings file itself, never from a list configuration.
const NumberKey OverrideKeys[] = {
    {"WordExcelOverride", &WordExcelOverride, 0},
    {"WriterCalcOverride", &WriterCalcOverride, 0},
    {"KeepControlCodes", &KeepControlCodes, 0},
};

// Why the settings files of the save under way could not be written, one line each.
QStringList settingsFailures;

void CloseSettingsFile(PreferenceWriter& w) {
  QString why;
  // Saved at every end: a file that would not change keeps its bytes, times and inode.
  if (!ClosePreferencesIfChanged(w, &why)) settingsFailures << why;
}

QString FreshSortAddress() {
  const QDateTime now = QDateTime::currentDateTime();
  const qint64 localSeconds = now.toSecsSinceEpoch() + now.offsetFromUtc();
  return QString::number(QRandomGenerator::global()->bounded(1234, 9877)) + QString::number(localSeconds);
}

void WriteMainSettings() {
  PreferenceWriter w = CreatePreferences(SettingsFilePath());
  for (const Key& key : MainKeys()) {
    const QString name = K(key.name);
    switch (key.kind) {
      case Kind::State: WritePreferenceInt(w, name, GetGadgetState(key.gadget)); break;
      case Kind::FieldText: WritePreferenceString(w, name, GetGadgetText(key.gadget).trimmed()); break;
      case Kind::DateFrom: WritePreferenceString(w, name, DateRangeText(0, 1)); break;
      case Kind::DateTo: WritePreferenceString(w, name, DateRangeText(2, 3)); break;
      case Kind::Text: WritePreferenceString(w, name, key.text->trimmed()); break;
      case Kind::TextAsIs: WritePreferenceString(w, name, *key.text); break;
      case Kind::Number: WritePreferenceInt(w, name, *key.number); break;
    }
  }
  WritePreferenceInt(w, K("Rekursiv"), GetGadgetState(RecursiveCheck));
  const bool remember = GetMenuItemState(MainMenu, MenuRememberLastDirectory) != 0;
  WritePreferenceString(w, K("LastDirectory"), remember ? StartFolder.trimmed() : QString());
  WritePreferenceString(w, K("SelectedColumns"), SelectedColumnsText());
  CloseSettingsFile(w);
}

void WriteSystemSettings() {
  PreferenceWriter w = CreatePreferences(SystemSettingsFilePath());
  WritePreferenceString(w, K("SortAddress"), SortAddress);
  WritePreferenceString(w, K("EditorDateiName"), EditorDateiName.trimmed());
  for (const NumberKey& key : ThumbnailKeys) WritePreferenceInt(w, K(key.name), *key.number);
  WritePreferenceInt(w, K("ProzessPrioritaet"), GetMenuItemState(MainMenu, MenuLowPriority) ? 1 : 0);
  for (const MenuKey& key : MenuKeys) WritePreferenceInt(w, K(key.name), GetMenuItemState(MainMenu, key.item) ? 1 : 0);
  WritePreferenceInt(w, K("RememberLastDirectory"), GetMenuItemState(MainMenu, MenuRememberLastDirectory) ? 1 : 0);
  for (const NumberKey& key : OverrideKeys) WritePreferenceInt(w, K(key.name), *key.number);
  WritePreferenceInt(w, K("Unicode"), 1);
  for (const NumberKey& key : PlacementKeys) WritePreferenceInt(w, K(key.name), *key.number);
  CloseSettingsFile(w);
}

void WriteFavourites() {
  PreferenceWriter w = CreatePreferences(FavouritesFilePath());
  const int userEntries = FavouritesCount - BuiltinFavouritesCount;
  WritePreferenceInt(w, K("Favorites"), userEntries);
  for (int i = 1; i <= userEntries; ++i) {
    const FavouriteEntry& entry = FavouriteEntries[std::size_t(BuiltinFavouritesCount + i - 1)];
    WritePreferenceString(w, QStringLiteral("Name%1").arg(i), entry.name);
    WritePreferenceString(w, QStringLiteral("Path%1").arg(i), entry.path);
  }
  CloseSettingsFile(w);
}

void WriteRecentConfigs() {
  PreferenceWriter w = CreatePreferences(RecentConfigsFilePath());
  for (int i = 0; i < MenuRecentCount; ++i)
    WritePreferenceString(w, QStringLiteral("RecentConfigFile%1").arg(i), GetMenuItemText(MainMenu, MenuRecentFirst + i));
  CloseSettingsFile(w);
}

void ReadMainSettings(const Preferences& p) {
  for (const Key& key : MainKeys()) {
    const QString name = K(key.name);
    switch (key.kind) {
      case Kind::State:
        SetGadgetState(key.gadget, ReadPreferenceInt(p, name, PreferenceNumber(DefaultOf(key))));
        if (key.gadget == DirSizeOnlyOption && GetGadgetState(DirSizeOnlyOption) == 0)
          SetGadgetState(ListNormalOption, 1);
        if (key.gadget == FileStringsLogic1Toggle || key.gadget == FileStringsLogic2Toggle)
          SetGadgetText(key.gadget, WordLogicCaption(GetGadgetState(key.gadget)));
        break;
      case Kind::FieldText: SetGadgetText(key.gadget, ReadPreferenceString(p, name, DefaultOf(key))); break;
      case Kind::DateFrom: SetDateRange(ReadPreferenceString(p, name, QString()), 0, 1); break;
      case Kind::DateTo: SetDateRange(ReadPreferenceString(p, name, QString()), 2, 3); break;
      case Kind::Text:
      case Kind::TextAsIs: *key.text = ReadPreferenceString(p, name, DefaultOf(key)); break;
      case Kind::Number: *key.number = ReadPreferenceInt(p, name, PreferenceNumber(DefaultOf(key))); break;
    }
  }
  // A hand-edited or foreign file may hold anything; the page layout window offers only these.
  for (int* margin : {&AddBordersTop, &AddBordersLeft, &AddBordersRight, &AddBordersBottom})
    *margin = std::clamp(*margin, 0, 100);
  for (int* align : {&AddHeaderAlign, &AddFooterAlign}) *align = std::clamp(*align, 0, 2);
  HoldPageLayoutToRoom();
  SetGadgetState(RecursiveCheck, ReadPreferenceInt(p, K("Rekursiv"), 1));
  RememberedFolder = ReadPreferenceString(p, K("LastDirectory"), QString()).trimmed();
  // Without a settings file (a first start, or after Reset) a listing shows the common columns
  // at once; a stored choice is the user's, an empty one too.
  struct stat st{};
  const bool noSettingsFile = !p.opened && ::lstat(NativePath(SettingsFilePath()).c_str(), &st) != 0 && errno == ENOENT;
  RestoreSelectedColumns(noSettingsFile ? FirstStartColumns : ReadPreferenceString(p, K("SelectedColumns"), QString()));
}

void ReadSystemSettings(const Preferences& listOptions) {
  Preferences p = OpenPreferences(SystemSettingsFilePath());
  const bool ownFile = p.opened;
  if (!ownFile) p = listOptions;

  if (ReadPreferenceInt(p, K("Unicode"), 0) == 0) RememberedFolder.clear();
  // Drawn afresh at every load until it was saved once.
  SortAddress = ReadPreferenceString(p, K("SortAddress"), FreshSortAddress());
  // Which editor program runs is the user's own choice, never one a configuration file brings.
  if (ownFile) EditorDateiName = ReadPreferenceString(p, K("EditorDateiName"), QStringLiteral("notepad.exe"));
  else EditorDateiName = QStringLiteral("notepad.exe");
  for (const NumberKey& key : ThumbnailKeys) *key.number = ReadPreferenceInt(p, K(key.name), key.fallback);

  const int lowPriority = ReadPreferenceInt(p, K("ProzessPrioritaet"), 0);
  SetMenuItemState(MainMenu, MenuLowPriority, lowPriority != 0 ? 1 : 0);
  // Back to normal may be refused without privileges; the mark still says what was asked for.
  setpriority(PRIO_PROCESS, 0, lowPriority != 0 ? 19 : 0);
  for (const MenuKey& key : MenuKeys)
    SetMenuItemState(MainMenu, key.item, ReadPreferenceInt(p, K(key.name), key.fallback) != 0 ? 1 : 0);
  SetMenuItemState(MainMenu, MenuRememberLastDirectory, ReadPreferenceInt(p, K("RememberLastDirectory"), 1) == 1 ? 1 : 0);
  for (const NumberKey& key : OverrideKeys)
    *key.number = ownFile ? (ReadPreferenceInt(p, K(key.name), key.fallback) & 0xFF) : key.fallback;
  for (const NumberKey& key : PlacementKeys) *key.number = ReadPreferenceInt(p, K(key.name), key.fallback);
}

void ReadFavourites() {
  ResetFavouritesList();
  const Preferences p = OpenPreferences(FavouritesFilePath());
  // A count beyond the file's lines can only be a damaged file; it must not make millions of
  // entries.
  const int n = std::min(ReadPreferenceInt(p, K("Favorites"), 0), int(p.entries.size()));
  const QString error = QStringLiteral("Error");
  for (int i = 1; i <= n; ++i) {
    FavouriteEntries.push_back({ReadPreferenceString(p, QStringLiteral("Name%1").arg(i), error),
                             ReadPreferenceString(p, QStringLiteral("Path%1").arg(i), error)});
  }
  FavouritesCount = int(FavouriteEntries.size());
}

void ReadRecentConfigs() {
  const Preferences p = OpenPreferences(RecentConfigsFilePath());
  if (!p.opened) return;
  for (int i = 0; i < MenuRecentCount; ++i)
    SetMenuItemText(MainMenu, MenuRecentFirst + i, ReadPreferenceString(p, QStringLiteral("RecentConfigFile%1").arg(i), QString()));
}

// The user's column titles: one key per column identifier, "*" TAB title TAB width TAB export
// width; a missing or empty field keeps the column's own value.
void ReadColumnTitles() {
  ColumnTitlesMap.clear();
  const Preferences p = OpenPreferences(ColumnTitlesFilePath());
  if (!p.opened) return;
  for (const auto& [key, value] : p.entries) {
    const QStringList fields = value.split(u'\t');
    ColumnTitleOverride& o = ColumnTitlesMap[key];
    o.title = fields.value(1);
    o.width = fields.value(2);
    o.exportWidth = fields.value(3);
  }
}

}  // namespace

QString SettingsFilePath() { return FilePath(Text::Settings_File); }
QString SystemSettingsFilePath() { return FilePath(Text::Settings_File_Sys); }
QString FavouritesFilePath() { return FilePath(Text::Favoriten_File); }
QString RecentConfigsFilePath() { return FilePath(Text::Konfigs_File); }
QString ColumnTitlesFilePath() { return FilePath(Text::Columns_File); }

void SaveSettings(bool quiet) {
  settingsFailures.clear();
  WriteMainSettings();
  WriteSystemSettings();
  WriteFavourites();
  WriteRecentConfigs();
  // The old files stay as they were; the user must know that this state is not kept.
  if (!settingsFailures.isEmpty() && !quiet)
    MessageRequester(T(Text::TXT00013), T(Text::TXT00093) + QStringLiteral("\r\n\r\n") + DisplayPath(settingsFailures.join(QStringLiteral("\r\n"))),
                     ReqOk | ReqIconError);
}

void LoadSettings(const Preferences* listOptions) {
  const Preferences own = listOptions ? Preferences() : OpenPreferences(SettingsFilePath());
  const Preferences& p = listOptions ? *listOptions : own;
  ReadMainSettings(p);
  ReadSystemSettings(p);
  ReadFavourites();
  ReadRecentConfigs();
  ReadColumnTitles();
  ApplyFormattingOptions();
}

void ApplyFormattingOptions() {
  NumberFormatOn = GetGadgetState(NumberFormatCheck) == 1;
  NumberFormatIndex = GetGadgetState(NumberFormatCombo);
  NoStringEllipsis = GetMenuItemState(MainMenu, MenuNoStringEllipsis) != 0;
}

bool ReadListConfiguration(const QString& path, Preferences* out, QString* why) {
  std::string bytes;
  struct stat st{};
  errno = 0;
  if (!ReadRegularFile(path, SettingsFileLimit, &bytes, &st)) {
    *why = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("not a regular file");
    return false;
  }
  if (size_t(std::max<off_t>(st.st_size, 0)) > SettingsFileLimit) {
    *why = QStringLiteral("larger than a settings file can be (%1 MiB)").arg(SettingsFileLimit >> 20);
    return false;
  }
  if (bytes.size() < size_t(st.st_size)) {
    *why = QStringLiteral("it could not be read to its end");
    return false;
  }
  *out = ParsePreferences(QByteArray::fromStdString(bytes));
  return true;
}

bool CopyOverSettingsFile(const QString& source) { return ReplaceFileWithCopy(source, SettingsFilePath(), nullptr, true); }
