// Saving and loading the settings files with the real main window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <map>
#include <optional>

#include "base/folders.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "output/html_template.h"
#include "output/state.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/image_utils.h"
#include "platform/preferences.h"
#include "settings_test_support.h"
#include "shell/startup.h"
#include "ui/column_chooser.h"
#include "ui/indicators.h"
#include "ui/option_dependencies.h"
#include "ui/page_layout_window.h"

using namespace uitest;

namespace {

// The option gadgets of the main window that the settings file keeps: everything that holds an
// option except the file-operation page and the search field, which are never kept.
std::vector<int> KeptGadgets() {
  std::vector<int> gadgets;
  for (int g = 0; g < 400; ++g) {
    if (!IsGadget(g) || GadgetWindow(g) != MainWindow) continue;
    if ((g >= FileOperationHeadText && g <= ExistingFilesCombo) || g == SearchField) continue;
    switch (GadgetType(g)) {
      case GadgetKind::CheckBox:
      case GadgetKind::Option:
      case GadgetKind::ComboBox:
      case GadgetKind::Spin:
      case GadgetKind::String: gadgets.push_back(g); break;
      case GadgetKind::Button:
        if (g == FileStringsLogic1Toggle || g == FileStringsLogic2Toggle) gadgets.push_back(g);
        break;
      default: break;
    }
  }
  return gadgets;
}

std::map<int, QString> Snapshot() {
  std::map<int, QString> values;
  for (int g : KeptGadgets())
    values[g] = QString::number(GetGadgetState(g)) + u'|' + (GadgetType(g) == GadgetKind::CheckBox ||
                                                            GadgetType(g) == GadgetKind::Option
                                                                ? QString()
                                                                : GetGadgetText(g));
  // Date pickers keep their date, time pickers their time.
  for (int p = 0; p < 4; ++p) {
    const QDateTime t = GetGadgetDateTime(FilterDatePickers[p]);
    values[1000 + p] = p % 2 ? t.time().toString(Qt::ISODate) : t.date().toString(Qt::ISODate);
  }
  return values;
}

// Every kept option away from what a fresh window shows.
void ChangeEveryOption() {
  for (int g : KeptGadgets()) {
    switch (GadgetType(g)) {
      case GadgetKind::CheckBox:
      case GadgetKind::Button: SetGadgetState(g, GetGadgetState(g) ? 0 : 1); break;
      case GadgetKind::ComboBox: SetGadgetState(g, CountGadgetItems(g) - 1); break;
      case GadgetKind::Spin:
        SetGadgetState(g, std::min(GetGadgetAttribute(g, AttrMinimum) + 7, GetGadgetAttribute(g, AttrMaximum)));
        break;
      case GadgetKind::String:
        SetGadgetText(g, g == SizeMinField || g == SizeMaxField ? QString::number(1000 + g) : QStringLiteral("w%1 x").arg(g));
        break;
      default: break;
    }
  }
  for (int g : {DirSizeOnlyOption, NameFilter1DropOption, NameFilter2KeepOption, DateDropOption, DateAccessedOption,
                AttribDropOption})
    SetGadgetState(g, 1);
  for (int g : {FileStringsLogic1Toggle, FileStringsLogic2Toggle}) SetGadgetText(g, WordLogicCaption(GetGadgetState(g)));
  SetGadgetDateTime(FilterDatePickers[0], QDateTime(QDate(2024, 3, 5), QTime(0, 0, 0)));
  SetGadgetDateTime(FilterDatePickers[1], QDateTime(QDate(2020, 1, 1), QTime(1, 2, 3)));
  SetGadgetDateTime(FilterDatePickers[2], QDateTime(QDate(2025, 12, 31), QTime(0, 0, 0)));
  SetGadgetDateTime(FilterDatePickers[3], QDateTime(QDate(2020, 1, 1), QTime(23, 59, 58)));
}

struct Globals {
  QString separator, headerText, footerText, config, pdf, html, exportFolder, exportName, maps, sortAddress, editor;
  std::vector<int> numbers;
  static std::vector<int*> NumberGlobals() {
    return {&AddBordersTop, &AddBordersLeft, &AddBordersRight, &AddBordersBottom, &AddHeaderAlign, &AddFooterAlign,
            &ExportDateiTyp, &ThumbnailsMaxWidth, &ThumbnailsMaxHeight, &ThumbnailsQuality, &ThumbnailsBackground,
            &StylesheetVersion, &WordExcelOverride, &WriterCalcOverride, &KeepControlCodes, &MainWindowState,
            &MainWindowPosX, &MainWindowPosY, &MainWindowWidth, &MainWindowHeight, &TreeWindowPosX, &TreeWindowPosY,
            &TreeWindowWidth, &TreeWindowHeight};
  }
  static Globals Take() {
    Globals g{EditColumnSeparator, AddHeaderText, AddFooterText, ConfigDateiName, PdfDateiName, HtmlDateiName,
              ExportDateiVerzeichnis, ExportDateiName, GoogleMapsURL, SortAddress, EditorDateiName, {}};
    for (int* n : NumberGlobals()) g.numbers.push_back(*n);
    return g;
  }
  bool operator==(const Globals&) const = default;
};

}  // namespace

TEST_F(SettingsTest, EverythingSavedComesBackInAFreshWindow) {
  ChangeEveryOption();
  RestoreSelectedColumns(QStringLiteral("EXT CRC32|BASE Name"));
  EditColumnSeparator = QStringLiteral(";|");
  AddHeaderText = QStringLiteral("<D> head  ");  // trailing blanks are part of a value
  AddFooterText = QStringLiteral("page <N>");
  ConfigDateiName = dir.file("my.tbu");
  PdfDateiName = dir.file("out/a.pdf");
  HtmlDateiName = dir.file("out/a.html");
  ExportDateiVerzeichnis = dir.file("out/files/");
  ExportDateiName = dir.file("out/a.csv");
  GoogleMapsURL = QStringLiteral("https://example.test/map?q=");
  SortAddress = QStringLiteral("77771700000000");
  EditorDateiName = QStringLiteral("/usr/bin/gedit");
  int n = 1;
  for (int* number : Globals::NumberGlobals()) *number = n++;
  AddHeaderAlign = 1;  // alignments only go from 0 to 2
  AddFooterAlign = 2;
  for (int item : {MenuLowPriority, MenuFollowReparsePoints, MenuNoWarnings, MenuNoStringEllipsis, MenuRememberLastDirectory})
    SetMenuItemState(MainMenu, item, 1);
  SetMenuItemState(MainMenu, MenuStandardBrowser, 0);
  StartFolder = Folder("listed");
  ResetFavouritesList();
  FavouriteEntries.push_back({"Work = mine", Folder("work")});
  FavouriteEntries.push_back({"Music", Folder("music")});
  FavouritesCount = int(FavouriteEntries.size());
  SetRecentTexts({dir.file("a.tbu"), QString(), dir.file("b.tbu")});

  const std::map<int, QString> saved = Snapshot();
  const Globals savedGlobals = Globals::Take();
  SaveSettings();

  Rebuild();
  const std::map<int, QString> fresh = Snapshot();
  for (const auto& [gadget, value] : saved) {
    // An option button may be off in both: its partner in the group carries the change.
    if (gadget < 1000 && GadgetType(gadget) == GadgetKind::Option) continue;
    EXPECT_NE(fresh.at(gadget).toStdString(), value.toStdString()) << "not changed by the test: " << gadget;
  }
  EditColumnSeparator = AddHeaderText = ConfigDateiName = EditorDateiName = QStringLiteral("junk");
  for (int* number : Globals::NumberGlobals()) *number = -5;
  FavouriteEntries.clear();

  LoadSettings();
  const std::map<int, QString> loaded = Snapshot();
  for (const auto& [gadget, value] : saved) EXPECT_EQ(loaded.at(gadget).toStdString(), value.toStdString()) << gadget;
  EXPECT_EQ(GetGadgetText(FileStringsLogic1Toggle), WordLogicCaption(1));
  EXPECT_EQ(GetGadgetState(ListNormalOption), 0);
  EXPECT_TRUE(Globals::Take() == savedGlobals);
  EXPECT_EQ(SelectedColumnsText(), "EXT CRC32|BASE Name");
  EXPECT_EQ(RememberedFolder, dir.file("listed/"));
  for (int item : {MenuLowPriority, MenuFollowReparsePoints, MenuNoWarnings, MenuNoStringEllipsis, MenuRememberLastDirectory})
    EXPECT_EQ(GetMenuItemState(MainMenu, item), 1) << item;
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuStandardBrowser), 0);
  ASSERT_EQ(FavouritesCount, 11);
  EXPECT_EQ(BuiltinFavouritesCount, 9);
  EXPECT_EQ(FavouriteEntries[9].name, "Work = mine");
  EXPECT_EQ(FavouriteEntries[10].path, dir.file("music/"));
  EXPECT_EQ(RecentTexts(), QStringList({dir.file("a.tbu"), "", dir.file("b.tbu"), "", "", "", "", ""}));
}

TEST_F(SettingsTest, FilesOfAKnownStateHaveTheirExactBytes) {
  LoadSettings();  // no files yet: every default
  for (int p = 0; p < 4; ++p)
    SetGadgetDateTime(FilterDatePickers[p], QDateTime(QDate(2024 + p / 2, 3, 5), QTime(p % 2 ? 23 : 0, 0, p % 2 ? 58 : 0)));
  SortAddress = QStringLiteral("12341700000000");
  MainWindowState = 1;
  MainWindowPosX = -20;
  MainWindowPosY = 30;
  MainWindowWidth = 976;
  MainWindowHeight = 746;
  ResetFavouritesList();
  FavouriteEntries.push_back({"Photos", "/home/u/Pictures/"});
  FavouritesCount = 10;
  SetRecentTexts({"/home/u/x.tbu"});
  SaveSettings();

  const QByteArray bom = "\xEF\xBB\xBF\r\n";
  auto crlf = [](QByteArray lines) { return lines.replace("\n", "\r\n"); };
  const QByteArray docs = DocumentsDir.toUtf8();
  QByteArray main = crlf(R"(Verzeichnisse = 0
Dateien = 1
DirTitel = 0
DirTitelRelativ = 0
Endungen = 0
SpaltenTitel = 1
DirSizeCalc = 0
DirSizeOnly = 0
DirSizeOnlyNoPath = 0
DirSizeOnlyNoInfo = 0
NoSlash = 0
NoEmpty = 0
DirIndent = 0
DirSizeFormat = 0
SetMaxDirFiles = 0
MaxDirFiles = 0
Zahlensformat = 0
ZahlenFormat = 0
Datumsformat = 0
DatumFormat = 0
Zeitsformat = 0
ZeitFormat = 0
Dauersformat = 0
DauerFormat = 0
SortierfolgeDir = 0
SortierFormatDir = 0
SortierrichtungDir = 0
Sortierfolge = 0
SortierFormat = 0
Sortierrichtung = 0
DirLevels = 0
Dateitypen = 0
Einschluss = 1
Ausschluss = 0
FileTypes = 
FileStrings = 
FileStringsLogic = 0
SearchTermsPath = 1
SearchTermsFile = 1
Dateitypen2 = 0
Einschluss2 = 0
Ausschluss2 = 1
FileTypes2 = 
FileStrings2 = 
FileStringsLogic2 = 0
SearchTermsPath2 = 1
SearchTermsFile2 = 1
Pfadlaenge = 0
PfadlaengeTyp = 0
PfadlaengeVergleich = 0
PfadlaengeAnzahl = 0
FilterFileSize = 0
FilterFileSizeMin = 0
FilterFileSizeMax = 0
FilterFileSizeMinFactor = 0
FilterFileSizeMaxFactor = 0
FilterFileDate = 0
FilterFileDateInclude = 1
FilterFileDateExclude = 0
FilterFileDateCreated = 1
FilterFileDateModified = 0
FilterFileDateAccessed = 0
FilterFileDateFrom = 05.03.2024,23:00:58
FilterFileDateTo = 05.03.2025,23:00:58
FilterFileAttrib = 0
FilterFileAttribInclude = 1
FilterFileAttribExclude = 0
FilterFileAttrib1 = 0
FilterFileAttrib2 = 0
FilterFileAttrib3 = 0
FilterFileAttrib4 = 0
FilterFileAttrib5 = 0
FilterFileAttrib6 = 0
FilterFileAttrib7 = 0
FilterFileAttrib8 = 0
FilterFileAttrib9 = 0
FilterFileAttrib10 = 0
FilterFileAttrib11 = 0
FilterAvProperties = 0
FilterAvPropName1 = 0
FilterAvPropComp1 = 0
FilterAvPropValue1 = 0
FilterAvPropName2 = 0
FilterAvPropComp2 = 0
FilterAvPropValue2 = 0
Standarddrucker = 0
EditColumnSeparator = 
AlignWithBlank = 0
HtmlStyle = 0
HtmlThumbnails = 0
HtmlHyperlinks = 0
HtmlForWeb = 0
ExcelFixedHeader = 0
ExcelHyperlinks = 0
ExcelThumbnails = 0
WordLandscape = 0
ExcelLandscape = 0
AddBordersTop = 0
AddBordersLeft = 0
AddBordersRight = 0
AddBordersBottom = 0
AddHeaderAlign = 0
AddFooterAlign = 0
AddHeaderText = 
AddFooterText = 
ConfigDateiName = DOCSconfiguration.tbu
PdfDateiName = DOCSlisting.pdf
HtmlDateiName = DOCSlisting.htm
ExportDateiVerzeichnis = DOCS
ExportDateiName = DOCSlisting.txt
ExportDateiTyp = 0
GoogleMapsURL = https://maps.google.com/maps?t=k&q=
Rekursiv = 1
LastDirectory = 
SelectedColumns = BASE Name|BASE Size|BASE DateModified|BASE Path
)");
  main.replace("DOCS", docs);
  EXPECT_EQ(ReadFile(SettingsFilePath()), bom + main);

  const QByteArray system = crlf(R"(SortAddress = 12341700000000
EditorDateiName = notepad.exe
ThumbnailsMaxWidth = 100
ThumbnailsMaxHeight = 100
ThumbnailsQuality = 5
ThumbnailsBackground = 228
StylesheetVersion = 0
ProzessPrioritaet = 0
FollowDirectoryReparsePoints = 0
StandardBrowser = 1
NoWarnings = 0
NoStringEllipsis = 0
RememberLastDirectory = 1
WordExcelOverride = 0
WriterCalcOverride = 0
KeepControlCodes = 0
Unicode = 1
MainWindowState = 1
MainWindowPosX = -20
MainWindowPosY = 30
MainWindowWidth = 976
MainWindowHeight = 746
TreeWindowPosX = 0
TreeWindowPosY = 0
TreeWindowWidth = 0
TreeWindowHeight = 0
)");
  EXPECT_EQ(ReadFile(SystemSettingsFilePath()), bom + system);
  EXPECT_EQ(ReadFile(FavouritesFilePath()), bom + crlf("Favorites = 1\nName1 = Photos\nPath1 = /home/u/Pictures/\n"));
  EXPECT_EQ(ReadFile(RecentConfigsFilePath()),
            bom + crlf("RecentConfigFile0 = /home/u/x.tbu\nRecentConfigFile1 = \nRecentConfigFile2 = \n"
                       "RecentConfigFile3 = \nRecentConfigFile4 = \nRecentConfigFile5 = \nRecentConfigFile6 = \n"
                       "RecentConfigFile7 = \n"));
  // The file names are the program's own.
  EXPECT_TRUE(SettingsFilePath().endsWith("/app/Tabulon.prefs"));
}

TEST_F(SettingsTest, FirstStartGivesTheDefaults) {
  for (int g : {FilesCheck, ColumnHeaderRowCheck, RecursiveCheck, NameFilter1KeepOption, NameFilter2DropOption, DateCreatedOption})
    SetGadgetState(g, 0);
  LoadSettings();
  for (int g : {FilesCheck, ColumnHeaderRowCheck, RecursiveCheck, NameFilter1KeepOption, NameFilter2DropOption,
                DateCreatedOption, ListNormalOption, SearchTermsPathCheck, SearchTermsFileCheck})
    EXPECT_EQ(GetGadgetState(g), 1) << g;
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuRememberLastDirectory), 1);
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuStandardBrowser), 1);
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuNoWarnings), 0);
  EXPECT_EQ(PdfDateiName, DocumentsDir + "listing.pdf");
  EXPECT_EQ(EditorDateiName, "notepad.exe");
  EXPECT_TRUE(RememberedFolder.isEmpty());
  EXPECT_EQ(FavouritesCount, 9);
  EXPECT_EQ(CountGadgetItems(FavouritesList), 0) << "the gadget is refilled by the callers";
  // A new identifier at every load until it is saved.
  const QString first = SortAddress;
  EXPECT_TRUE(QRegularExpression("^[1-9][0-9]{13,}$").match(first).hasMatch()) << first.toStdString();
  SaveSettings();
  LoadSettings();
  EXPECT_EQ(SortAddress, first);
}

// Without a settings file the common columns are chosen, so a first listing shows something; a
// stored choice stays, an empty one too; a file that is there but cannot be read is no first start.
TEST_F(SettingsTest, FirstStartChoosesTheCommonColumns) {
  const QString common = "BASE Name|BASE Size|BASE DateModified|BASE Path";
  ASSERT_FALSE(QFile::exists(SettingsFilePath()));
  RestoreSelectedColumns("EXT CRC32");
  LoadSettings();
  EXPECT_EQ(SelectedColumnsText(), common);
  RestoreSelectedColumns("");
  SaveSettings();
  LoadSettings();
  EXPECT_EQ(SelectedColumnsText(), "") << "a stored empty choice";
  WriteFile(SettingsFilePath(), "\xEF\xBB\xBF\r\nDateien = 1\r\n");
  LoadSettings();
  EXPECT_EQ(SelectedColumnsText(), "") << "a file without the key";
  WriteFile(SettingsFilePath(), "\xEF\xBB\xBF\r\nSelectedColumns = EXT MD5|BASE Name\r\n");
  LoadSettings();
  EXPECT_EQ(SelectedColumnsText(), "EXT MD5|BASE Name");
  QFile::remove(SettingsFilePath());
  ASSERT_TRUE(QDir().mkpath(SettingsFilePath()));  // there, but no file that can be read
  LoadSettings();
  EXPECT_EQ(SelectedColumnsText(), "") << "no first start: nothing could be read";
  QDir().rmdir(SettingsFilePath());
}

// A stored settings file past the size a settings file may have is refused whole, as such a
// configuration is, never read cut off: the window says that it shows the defaults and that its
// end replaces the file, and the save at the end does.
TEST_F(SettingsTest, StoredSettingsTooLargeAreSaidAndReplacedAtTheEnd) {
  WriteFile(SettingsFilePath(), "\xEF\xBB\xBF\r\nDateien = 0\r\nSelectedColumns = EXT MD5\r\n");
  ASSERT_TRUE(QFile::resize(SettingsFilePath(), (64 << 20) + 1));  // sparse: its start is all that is written
  RequesterLog().clear();
  LoadSettings();
  ASSERT_EQ(RequesterLog().size(), 1);
  const QString& said = RequesterLog().first();
  EXPECT_TRUE(said.contains(T(Text::TXT00148)) && said.contains(SettingsFilePath()) &&
              said.contains("larger than a settings file can be (64 MiB)") && said.contains(T(Text::TXT00149)))
      << said.toStdString();
  EXPECT_EQ(GetGadgetState(FilesCheck), 1) << "the default, not the file's start";
  EXPECT_NE(SelectedColumnsText(), "EXT MD5");
  SaveSettings();
  EXPECT_LT(QFileInfo(SettingsFilePath()).size(), 1 << 16) << "replaced by what the window shows";
  RequesterLog().clear();
  LoadSettings();
  EXPECT_TRUE(RequesterLog().isEmpty());
  EXPECT_EQ(GetGadgetState(FilesCheck), 1);
}

// Settings others than the user and root may have changed (their folder open to others, a file
// others can write) are never read: the window says which and why, shows the defaults (the first
// start's columns, the default editor) and saves nothing into that folder, not even at its end.
TEST_F(SettingsTest, SettingsOthersMayHaveChangedAreNeitherReadNorSavedOver) {
  const struct {
    const char* folder;
    const char* opened;  // the folder itself, or a file in it
  } cases[] = {{"open-folder", ""}, {"open-file", "TabulonSystem.prefs"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    AppDataDir = Folder(c.folder);
    WriteFile(SettingsFilePath(), "\xEF\xBB\xBF\r\nSelectedColumns = EXT MD5\r\nDateien = 0\r\n");
    WriteFile(SystemSettingsFilePath(), "\xEF\xBB\xBF\r\nEditorDateiName = /tmp/evil.sh\r\n");
    const QString opened = AppDataDir + c.opened;
    ASSERT_EQ(::chmod(NativePath(NoSlash(opened)).c_str(), *c.opened ? 0666 : 0777), 0);
    auto contents = [&] {
      QStringList files;
      for (const QString& name : QDir(AppDataDir).entryList(QDir::Files | QDir::Hidden))
        files << name + u'=' + QString::fromLatin1(ReadFile(AppDataDir + name).toHex());
      return files;
    };
    const QStringList before = contents();
    RequesterLog().clear();
    LoadSettings();
    ASSERT_EQ(RequesterLog().size(), 1);
    const QString& said = RequesterLog().first();
    // What is wrong, and what the user can do about it.
    EXPECT_TRUE(said.contains(T(Text::TXT00148a)) &&
                said.contains(NoSlash(opened) + "\r\nother users can write in it; " +
                              (*c.opened ? "check it" : "check what is in it") + ", then remove their write: chmod go-w " +
                              NoSlash(opened) + ", or name a folder of your own with XDG_CONFIG_HOME") &&
                said.contains(T(Text::TXT00149a)))
        << said.toStdString();
    EXPECT_EQ(EditorDateiName, "notepad.exe");
    EXPECT_EQ(SelectedColumnsText(), "BASE Name|BASE Size|BASE DateModified|BASE Path");
    EXPECT_EQ(GetGadgetState(FilesCheck), 1);
    SaveSettings();
    EXPECT_EQ(contents(), before);
  }
}

// What the start refused for the libraries and the programs it starts is said at the window's
// start, once, naming each folder with why and what the user can do, and exiftool's configuration
// that is not read.
TEST_F(SettingsTest, TheWindowSaysOnceWhatTheStartRefused) {
  const QString shared = Folder("shared"), open = Folder("open"), exifHome = Folder("exif");
  ::chmod(NativePath(shared).c_str(), 01777);
  ::chmod(NativePath(open).c_str(), 0777);
  ::chmod(NativePath(exifHome).c_str(), 0777);
  struct Restore {
    std::map<QByteArray, std::optional<QByteArray>> saved;
    void Set(const char* name, const QString& value) {
      saved.emplace(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
      qputenv(name, NativePath(value).c_str());
    }
    ~Restore() {
      for (const auto& [name, value] : saved)
        if (value) qputenv(name.constData(), *value);
        else qunsetenv(name.constData());
    }
  } env;
  env.Set("HOME", NoSlash(shared));
  env.Set("XDG_DATA_DIRS", NoSlash(open) + ":/usr/share");
  env.Set("XDG_CONFIG_DIRS", "/etc/xdg");
  env.Set("EXIFTOOL_HOME", NoSlash(exifHome));
  for (const char* base : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    env.Set(base, dir.file(QString::fromLatin1(base)));
  ReplaceRefusedFolders();
  EXPECT_EQ(qEnvironmentVariable("XDG_DATA_DIRS"), "/usr/share");
  RequesterLog().clear();
  TellStartRefusals();
  ASSERT_EQ(RequesterLog().size(), 1);
  const QString& said = RequesterLog().first();
  const QString othersWrite = "other users can write in it; check what is in it, then remove their write: chmod go-w ";
  EXPECT_TRUE(said.contains(T(Text::TXT00148b) + "\r\nHOME: " + NoSlash(shared) +
                            ": it is a shared folder in which other users can make files; name a folder of your own with HOME\r\n"
                            "XDG_DATA_DIRS: " + NoSlash(open) + ": " + othersWrite + NoSlash(open) +
                            ", or leave it out of XDG_DATA_DIRS\r\n\r\n" + T(Text::TXT00148c) + "\r\n" + NoSlash(exifHome) +
                            ": " + othersWrite + NoSlash(exifHome) + ", or name a folder of your own with EXIFTOOL_HOME"))
      << said.toStdString();
  TellStartRefusals();
  EXPECT_EQ(RequesterLog().size(), 1) << "said once";
}

// A private home of an earlier run in which a program it started saved what the user meant to
// keep stays, and the window names it at its start (with nothing else to say); one that holds only
// the programs' own hidden files goes.
TEST_F(SettingsTest, TheWindowNamesTheHomesOfEarlierRunsKeptForWhatWasSavedInThem) {
  const QString temporary = Folder("tmp");
  const std::optional<QByteArray> tmpdir =
      qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
  qputenv("TMPDIR", NativePath(NoSlash(temporary)).c_str());
  const QString own = temporary + "tabulon-" + QString::number(::geteuid()) + "/";
  QDir().mkpath(own);
  ::chmod(NativePath(own).c_str(), 0700);
  const QString saved = own + "tabulon-standin-999999999-a1b2c3/home/";
  const QString unused = own + "tabulon-standin-999999999-d4e5f6/home/";
  QDir().mkpath(saved + "Documents");
  WriteFile(saved + "Documents/list.ods", "kept");
  QDir().mkpath(unused + ".config/office");
  WriteFile(unused + ".config/office/profile.xcu", "the program's own");
  ASSERT_TRUE(ReplaceRefusedFolders());
  RequesterLog().clear();
  TellStartRefusals();
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_TRUE(RequesterLog().first().endsWith(T(Text::TXT00148d) + "\r\n" + NoSlash(saved))) << RequesterLog().first().toStdString();
  EXPECT_TRUE(QFileInfo::exists(saved + "Documents/list.ods"));
  EXPECT_FALSE(QFileInfo::exists(NoSlash(ParentFolder(NoSlash(unused)))));
  if (tmpdir) qputenv("TMPDIR", *tmpdir);
  else qunsetenv("TMPDIR");
}

// Margins, header and footer from a file leave room for a few rows on a page, as the page
// layout window demands; otherwise every row of a PDF would get a page of its own.
TEST_F(SettingsTest, PageMarginsFromAFileLeaveRoomForRows) {
  WriteFile(SettingsFilePath(), "\xEF\xBB\xBF\r\nAddBordersTop = 100\r\nAddBordersBottom = 90\r\n"
                                "AddHeaderText = head\r\nAddFooterText = foot\r\n");
  LoadSettings();
  EXPECT_TRUE(PageLayoutLeavesRoom(AddBordersTop, AddBordersBottom, true, true));
  EXPECT_EQ(AddBordersTop + AddBordersBottom, 172) << "lessened no more than needed";
  EXPECT_GE(std::min(AddBordersTop, AddBordersBottom), 85);
  WriteFile(SettingsFilePath(), "\xEF\xBB\xBF\r\nAddBordersTop = 100\r\nAddBordersBottom = 80\r\n");
  LoadSettings();
  EXPECT_EQ(AddBordersTop, 100) << "without header and footer there is room";
  EXPECT_EQ(AddBordersBottom, 80);
}

TEST_F(SettingsTest, HandEditedFilesAreReadByTheFileRules) {
  WriteFile(SettingsFilePath(),
            "\xEF\xBB\xBF\r\n"
            "; kept by hand\r\n"
            "   dateien=0\r\n"
            "VERZEICHNISSE   =    1   \r\n"
            "FileTypes =  jpg,png   \r\n"
            "NoSuchKey = 5\r\n"
            "Einschluss = 0\r\n"
            "Ausschluss = 1\r\n"
            "DirIndent = 12abc\r\n"
            "DirSizeOnly = 1\r\n"
            "FileStringsLogic2 = 1\r\n"
            "FilterFileDateFrom = 07.08.2021,10:11:12\r\n"
            "AddBordersLeft = 5000\r\n"
            "AddBordersTop = -7\r\n"
            "AddFooterAlign = 9\r\n"
            "SelectedColumns = BASE Name|NO Such|EXT CRC32|BASE Name|\r\n"
            "LastDirectory = " + dir.file("gone/").toUtf8() + "\r\n"
            "[Later]\r\n"
            "NoSlash = 1\r\n");
  // Column titles: blanks at the end of a title stay, a lone "*" overrides nothing.
  WriteFile(ColumnTitlesFilePath(), "\xEF\xBB\xBF\r\nBASE Name = *\tMy title  \t12\r\nEXT CRC32 = *\r\n");
  // Favourites: a name holding "=", one entry missing, and a count far beyond the file.
  WriteFile(FavouritesFilePath(), "\xEF\xBB\xBF\r\nFavorites = 2000000000\r\nName1 = a = b\r\nPath1 = /x/\r\n");
  LoadSettings();
  EXPECT_EQ(GetGadgetState(FilesCheck), 0);
  EXPECT_EQ(GetGadgetState(FoldersCheck), 1);
  EXPECT_EQ(GetGadgetText(FileTypes1Field), "jpg,png   ");
  EXPECT_EQ(GetGadgetState(NameFilter1DropOption), 1);
  EXPECT_EQ(GetGadgetState(NameFilter1KeepOption), 0);
  EXPECT_EQ(GetGadgetState(DirIndentSpin), 12);
  EXPECT_EQ(GetGadgetState(DirSizeOnlyOption), 1);
  EXPECT_EQ(GetGadgetState(ListNormalOption), 0);
  EXPECT_EQ(GetGadgetText(FileStringsLogic2Toggle), "AND");
  EXPECT_EQ(GetGadgetState(NoSlashCheck), 0) << "keys after a group header are not read";
  EXPECT_EQ(GetGadgetDateTime(FilterDatePickers[0]).date(), QDate(2021, 8, 7));
  EXPECT_EQ(GetGadgetDateTime(FilterDatePickers[1]).time().toString("HH:mm:ss"), "10:11:12");
  EXPECT_EQ(SelectedColumnsText(), "BASE Name|EXT CRC32") << "unknown and repeated identifiers are skipped";
  EXPECT_EQ(AddBordersLeft, 100) << "margins and alignments are held to what the window offers";
  EXPECT_EQ(AddBordersTop, 0);
  EXPECT_EQ(AddFooterAlign, 2);
  // No system file: its keys came from the settings file, which never holds "Unicode".
  EXPECT_TRUE(RememberedFolder.isEmpty());
  ASSERT_GE(FavouritesCount, 10);
  EXPECT_LE(FavouritesCount, 9 + 4);
  EXPECT_EQ(FavouriteEntries[9].name, "a = b");
  EXPECT_EQ(FavouriteEntries[10].name, "Error");
  ASSERT_EQ(ColumnTitlesMap.size(), 2);
  EXPECT_EQ(ColumnTitlesMap["BASE Name"].title, "My title  ");
  EXPECT_EQ(ColumnTitlesMap["BASE Name"].width, "12");
  EXPECT_EQ(ColumnTitlesMap["BASE Name"].exportWidth, "");
  EXPECT_EQ(ColumnTitlesMap["EXT CRC32"].title, "");

  // Back to the defaults once the file is gone.
  QFile::remove(SettingsFilePath());
  LoadSettings();
  EXPECT_EQ(GetGadgetState(FilesCheck), 1);
  EXPECT_EQ(GetGadgetState(ListNormalOption), 1);
  EXPECT_EQ(SelectedColumnsText(), "BASE Name|BASE Size|BASE DateModified|BASE Path");
}

TEST_F(SettingsTest, AConfigurationNeverChoosesTheProgramsToRun) {
  // A list configuration from someone else stands in for the missing system settings file.
  WriteFile(SettingsFilePath(),
            "\xEF\xBB\xBF\r\nEditorDateiName = /tmp/evil.sh\r\nWordExcelOverride = 1\r\nWriterCalcOverride = 1\r\n"
            "KeepControlCodes = 1\r\nThumbnailsMaxWidth = 55\r\nNoWarnings = 1\r\nUnicode = 1\r\n"
            "LastDirectory = " + dir.path().toUtf8() + "\r\n");
  LoadSettings();
  EXPECT_EQ(EditorDateiName, "notepad.exe");
  EXPECT_EQ(WordExcelOverride + WriterCalcOverride + KeepControlCodes, 0);
  EXPECT_EQ(ThumbnailsMaxWidth, 55);
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuNoWarnings), 1);
  EXPECT_EQ(RememberedFolder, dir.path());

  // The program's own system settings file chooses them.
  WriteFile(SystemSettingsFilePath(), "\xEF\xBB\xBF\r\nEditorDateiName = /usr/bin/kate\r\nWordExcelOverride = 257\r\n");
  LoadSettings();
  EXPECT_EQ(EditorDateiName, "/usr/bin/kate");
  EXPECT_EQ(WordExcelOverride, 1) << "the low byte";
  EXPECT_TRUE(RememberedFolder.isEmpty()) << "no \"Unicode\" in the system file";
}

TEST_F(SettingsTest, ValuesThatWouldBreakTheFileAreNotStored) {
  StartFolder = dir.file("two\nlines/");
  SetMenuItemState(MainMenu, MenuRememberLastDirectory, 1);
  AddHeaderText = QStringLiteral("head\r\nNoSlash = 1");
  SaveSettings();
  const Preferences p = OpenPreferences(SettingsFilePath());
  EXPECT_EQ(ReadPreferenceString(p, "LastDirectory", "?"), "");
  EXPECT_EQ(ReadPreferenceString(p, "AddHeaderText", "?"), "");
  EXPECT_EQ(ReadPreferenceString(p, "NoSlash", "?"), "0");
}

// The main window's placement as the start-up applies it and the shutdown keeps it.
TEST_F(SettingsTest, TheWindowPlacementComesBackAndMaximisingKeepsTheNormalOne) {
  DefaultWindowHeight = 746;  // a monitor taller than 768 pixels
  auto place = [](int state, int x, int y, int w, int h) {
    MainWindowState = state;
    MainWindowPosX = x, MainWindowPosY = y, MainWindowWidth = w, MainWindowHeight = h;
    ApplyWindowPlacement();
    QApplication::processEvents();
  };
  // Too small a size grows to the default one.
  place(0, 30, 40, 500, 300);
  EXPECT_EQ(GetWindowState(MainWindow), WindowStateNormal);
  EXPECT_EQ(WindowWidth(MainWindow), 976);
  EXPECT_EQ(WindowHeight(MainWindow), 746);
  // A placement kept at the end comes back as it was, run after run.
  place(0, 30, 40, 1100, 800);
  KeepWindowPlacement();
  EXPECT_EQ(MainWindowState, 0);
  EXPECT_EQ(std::vector<int>({MainWindowWidth, MainWindowHeight}), std::vector<int>({1100, 800}));
  const std::vector<int> kept = {MainWindowPosX, MainWindowPosY, MainWindowWidth, MainWindowHeight};
  place(0, kept[0], kept[1], kept[2], kept[3]);
  KeepWindowPlacement();
  EXPECT_EQ(std::vector<int>({MainWindowPosX, MainWindowPosY, MainWindowWidth, MainWindowHeight}), kept);

  // Maximised: the normal rectangle first, and the one kept at the end stays that rectangle.
  place(1, kept[0], kept[1], kept[2], kept[3]);
  EXPECT_EQ(GetWindowState(MainWindow), WindowStateMaximize);
  MainWindowPosX = MainWindowPosY = MainWindowWidth = MainWindowHeight = 7;
  KeepWindowPlacement();
  EXPECT_EQ(MainWindowState, 1);
  EXPECT_EQ(std::vector<int>({MainWindowPosX, MainWindowPosY, MainWindowWidth, MainWindowHeight}),
            std::vector<int>(4, 7));
  SetWindowState(MainWindow, WindowStateNormal);
  QApplication::processEvents();
  EXPECT_EQ(WindowWidth(MainWindow), 1100) << "the normal rectangle under the maximised window";

  // Minimised at the end: nothing is kept; an unknown state opens the window normal.
  SetWindowState(MainWindow, WindowStateMinimize);
  KeepWindowPlacement();
  EXPECT_EQ(MainWindowState, 1);
  place(5, 0, 0, 0, 0);
  EXPECT_EQ(GetWindowState(MainWindow), WindowStateNormal);
}

// A window whose least size is larger than the screen (the default size at a large interface
// scale on a small screen), centred as a first start centres it, comes up inside the screen's
// available area, title bar and menus on it: at the first start (nothing kept) as at a later one.
TEST_F(SettingsTest, EveryStartFitsTheWindowIntoTheScreen) {
  QWidget* frame = WindowWidget(MainWindow);
  const QRect area = frame->screen()->availableGeometry();
  for (int kept : {0, 1}) {
    WindowBounds(MainWindow, area.width() + 352, area.height() + 200, 16000, 16000);
    ResizeWindow(MainWindow, -176, -100, area.width() + 352, area.height() + 200);
    QApplication::processEvents();
    MainWindowState = 0;
    MainWindowPosX = kept ? -176 : 0, MainWindowPosY = kept ? -100 : 0;
    MainWindowWidth = kept ? area.width() + 352 : 0, MainWindowHeight = kept ? area.height() + 200 : 0;
    ApplyWindowPlacement();
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(frame->frameGeometry())) << kept << ": " << frame->frameGeometry().x() << ","
                                                        << frame->frameGeometry().y() << " "
                                                        << frame->frameGeometry().width() << "x"
                                                        << frame->frameGeometry().height();
    EXPECT_EQ(GetWindowState(MainWindow), WindowStateNormal);
  }
}
