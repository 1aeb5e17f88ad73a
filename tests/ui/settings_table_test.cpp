// The settings table: every key of a list configuration read from the file and read back from
// the real window's gadgets gives the same record, and the rules of the gadget kinds hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <climits>

#include "../platform/gui_test_support.h"
#include "base/column_table.h"
#include "base/text_table.h"
#include "output/state.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/requester.h"
#include "platform/preferences.h"
#include "settings_test_support.h"
#include "shell/main_loop.h"
#include "ui/column_chooser.h"
#include "ui/hand_over.h"
#include "ui/page_layout_window.h"
#include "ui/settings_table.h"

using namespace uitest;

namespace {

struct SettingsTableTest : SettingsTest {
  void SetUp() override {
    SettingsTest::SetUp();
    LoadSettings();
    SaveSettings();  // a system settings file, as after any earlier run
  }
  QString Configuration(const char* name, const QByteArray& lines) {
    WriteFile(dir.file(name), "\xEF\xBB\xBF\r\n" + lines);
    return dir.file(name);
  }
  // Every key's value as the settings file would hold it.
  static QStringList Values(const ListSettings& s) {
    QStringList values;
    for (const SettingKey& key : SettingsKeys()) values << QString::fromLatin1(key.name) + " = " + SettingText(key, s);
    return values;
  }
};

// The texts to try for a key: values it takes as they are, and values beyond what its gadget
// shows, each with what the record must hold then.
struct Trial {
  QString value;
  QString expected;
};

std::vector<Trial> TrialsOf(const SettingKey& key) {
  const QString fallback = QString::number(key.fallback);
  auto n = [](long long v) { return QString::number(v); };
  switch (key.kind) {
    case SettingGadget::Check:
      return {{"0", "0"}, {"1", "1"}, {"7", "1"}, {"-1", "1"}, {"x", "0"}, {"", "0"}};
    case SettingGadget::Option:
      // Alone in the file the other members keep their defaults, and the group rule decides
      // (AnOptionGroupHoldsOneMember); here both roads must agree.
      return {{"0", QString()}, {"1", QString()}, {"2", QString()}};
    case SettingGadget::Combo: {
      const int count = key.entries();
      return {{"0", "0"}, {n(count - 1), n(count - 1)}, {n(count), fallback}, {"-1", fallback}, {"99999", fallback}};
    }
    case SettingGadget::Spin:
      return {{n(key.minimum), n(key.minimum)}, {n(key.maximum), n(key.maximum)}, {n(key.maximum + 1LL), n(key.maximum)},
              {"-5", n(key.minimum)}, {"12abc", n(std::min(12, key.maximum))}};
    case SettingGadget::Number:
      return {{n(key.minimum), n(key.minimum)}, {n(key.maximum), n(key.maximum)},
              {n(key.maximum + 1LL), n(key.maximum)}, {n(key.minimum - 1LL), n(key.minimum)}};
    case SettingGadget::DatePair:
      return {{"05.03.2024,01:02:03", "05.03.2024,01:02:03"}, {"29.02.2024,23:59:59", "29.02.2024,23:59:59"},
              {"31.02.2020,10:00:00", QString()}, {"01.01.2020,24:00:00", QString()}, {"garbage", QString()},
              {"01.01.1500,00:00:00", QString()}};
    case SettingGadget::Field:
    case SettingGadget::TextAsIs:
      return {{"a b", "a b"}, {"Straße/ü.txt", "Straße/ü.txt"}, {"", ""}};
    case SettingGadget::Text:
      return {{"/data/a b", "/data/a b"}, {"", ""}};
    case SettingGadget::Columns:
      return {{"BASE Name|EXT CRC32", "BASE Name|EXT CRC32"},
              {"BASE Size|NOPE Column|BASE Size|BASE Name", "BASE Size|BASE Name"},
              {"", ""}};
  }
  return {};
}

}  // namespace

// The table is what keeps a value from being forgotten: for every key, in range and out of it,
// the record read from the file is what the window shows when it loads the same file.
TEST_F(SettingsTableTest, EveryKeyGivesTheSameRecordFromTheFileAndFromTheWindow) {
  ASSERT_GT(SettingsKeys().size(), 100u);
  int tried = 0;
  for (const SettingKey& key : SettingsKeys()) {
    for (const Trial& t : TrialsOf(key)) {
      const QString what = QString::fromLatin1(key.name) + " = " + t.value;
      const QString path = Configuration("key.tbu", what.toUtf8() + "\r\n");
      SettingsRecords fromFile;
      QString why;
      ASSERT_TRUE(ReadSettingsRecords(path, &fromFile, &why)) << what.toStdString() << ": " << why.toStdString();
      if (!t.expected.isNull()) {
        EXPECT_EQ(SettingText(key, fromFile.list).toStdString(), t.expected.toStdString()) << what.toStdString();
      } else if (key.kind == SettingGadget::DatePair) {
        EXPECT_LE(std::abs(std::get<QDateTime*>(key.field(fromFile.list))->secsTo(QDateTime::currentDateTime())), 60)
            << what.toStdString() << ": an impossible moment gives the pickers' own, now";
      }

      LoadSettings(fromFile);
      // What the window does with a remembered folder that exists: it becomes the start folder.
      StartFolder = RememberedFolder;
      const ListSettings fromWindow = ListSettingsFromGadgets();
      const QStringList expected = Values(fromFile.list), shown = Values(fromWindow);
      for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(shown[i].toStdString(), expected[i].toStdString()) << "after " << what.toStdString();
      ++tried;
    }
  }
  EXPECT_GT(tried, 400);
}

// Menu and system keys go to the program record; the window's menus and globals hold them.
TEST_F(SettingsTableTest, ProgramWideKeysComeBackFromTheMenusAndGlobals) {
  WriteFile(SystemSettingsFilePath(),
            "\xEF\xBB\xBF\r\nSortAddress = 12345\r\nEditorDateiName = /usr/bin/mousepad\r\nThumbnailsMaxWidth = 64\r\n"
            "ThumbnailsMaxHeight = 48\r\nThumbnailsQuality = 3\r\nThumbnailsBackground = 200\r\nStylesheetVersion = 1\r\n"
            "ProzessPrioritaet = 0\r\nFollowDirectoryReparsePoints = 1\r\nStandardBrowser = 0\r\nNoWarnings = 1\r\n"
            "NoStringEllipsis = 1\r\nRememberLastDirectory = 0\r\nWordExcelOverride = 257\r\nWriterCalcOverride = 1\r\n"
            "KeepControlCodes = 1\r\nUnicode = 1\r\nMainWindowState = 1\r\nMainWindowPosX = 10\r\nTreeWindowHeight = 300\r\n");
  SettingsRecords records;
  QString why;
  ASSERT_TRUE(ReadSettingsRecords(QString(), &records, &why)) << why.toStdString();
  const ProgramSettings& p = records.program;
  EXPECT_EQ(p.sortAddress, "12345");
  EXPECT_EQ(p.editor, "/usr/bin/mousepad");
  EXPECT_EQ(p.thumbnails.maxWidth, 64);
  EXPECT_EQ(p.thumbnails.background, 200);
  EXPECT_TRUE(p.followLinks && p.noWarnings && p.noStringEllipsis && !p.standardBrowser && !p.rememberLastDirectory);
  EXPECT_EQ(p.wordExcelOverride, 1) << "the low byte";
  EXPECT_EQ(p.treeWindowHeight, 300);
  EXPECT_TRUE(ListingOptionsOf(records, "/").followLinks);
  EXPECT_TRUE(ListingOptionsOf(records, "/").noStringEllipsis);
  EXPECT_EQ(OutputOptionsOf(records).editor, "/usr/bin/mousepad");

  LoadSettings(records);
  const QString a = dir.file("a.prefs"), b = dir.file("b.prefs");
  ASSERT_TRUE(WriteProgramSettings(records.program, a, &why));
  ASSERT_TRUE(WriteProgramSettings(ProgramSettingsFromWindow(), b, &why));
  EXPECT_EQ(ReadFile(a), ReadFile(b));
}

TEST_F(SettingsTableTest, AnOptionGroupHoldsOneMember) {
  struct Case {
    const char* lines;
    bool ListSettings::*first;
    bool ListSettings::*second;
    bool ListSettings::*third;
    int expected;  // the member on
  };
  const Case cases[] = {
      {"FilterFileDateInclude = 1\r\nFilterFileDateExclude = 1\r\n", &ListSettings::dateKeep, &ListSettings::dateDrop, nullptr, 1},
      {"FilterFileDateInclude = 0\r\nFilterFileDateExclude = 0\r\n", &ListSettings::dateKeep, &ListSettings::dateDrop, nullptr, 0},
      {"FilterFileDateExclude = 1\r\n", &ListSettings::dateKeep, &ListSettings::dateDrop, nullptr, 1},
      {"FilterFileDateCreated = 1\r\nFilterFileDateAccessed = 1\r\n", &ListSettings::dateCreated, &ListSettings::dateModified,
       &ListSettings::dateAccessed, 2},
      {"FilterFileDateCreated = 0\r\n", &ListSettings::dateCreated, &ListSettings::dateModified, &ListSettings::dateAccessed, 0},
      {"FilterFileDateModified = 5\r\nFilterFileDateCreated = 0\r\n", &ListSettings::dateCreated,
       &ListSettings::dateModified, &ListSettings::dateAccessed, 1},
      {"FilterFileAttribInclude = 0\r\nFilterFileAttribExclude = 0\r\n", &ListSettings::attributeKeep,
       &ListSettings::attributeDrop, nullptr, 0},
  };
  for (const Case& c : cases) {
    SettingsRecords r;
    QString why;
    ASSERT_TRUE(ReadSettingsRecords(Configuration("g.tbu", c.lines), &r, &why));
    const bool on[3] = {r.list.*c.first, r.list.*c.second, c.third ? r.list.*c.third : false};
    for (int m = 0; m < 3; ++m) EXPECT_EQ(on[m], m == c.expected) << c.lines << " member " << m;
  }
  // The name filters: the same rule, each set with its own default.
  SettingsRecords r;
  QString why;
  ASSERT_TRUE(ReadSettingsRecords(Configuration("n.tbu", "Einschluss = 1\r\nAusschluss = 1\r\nEinschluss2 = 0\r\nAusschluss2 = 0\r\n"),
                                  &r, &why));
  EXPECT_TRUE(!r.list.nameFilters[0].keep && r.list.nameFilters[0].drop) << "the later key";
  EXPECT_TRUE(!r.list.nameFilters[1].keep && r.list.nameFilters[1].drop) << "the set's default";
  const ListingOptions o = ListingOptionsOf(r, "/");
  EXPECT_TRUE(o.nameFilters[0].drop && !o.nameFilters[0].keep);
  LoadSettings(r);
  EXPECT_EQ(GetGadgetState(NameFilter1KeepOption), 0);
  EXPECT_EQ(GetGadgetState(NameFilter1DropOption), 1);
  EXPECT_EQ(GetGadgetState(NameFilter2DropOption), 1);
}

TEST_F(SettingsTableTest, ChosenColumnsKeepUnknownIdentifiersAsideAndDropRepeats) {
  SettingsRecords r;
  QString why;
  const QString path = Configuration(
      "c.tbu", "SelectedColumns = EXT Nope|BASE Name|base name|BASE Name|BASE Size|\xFF\xFE|EXT Nope\r\n");
  ASSERT_TRUE(ReadSettingsRecords(path, &r, &why));
  EXPECT_EQ(r.list.columns, QStringList({"BASE Name", "BASE Size"}));
  ASSERT_EQ(r.list.unknownColumns.size(), 3) << r.list.unknownColumns.join(u'|').toStdString();
  EXPECT_EQ(r.list.unknownColumns[0], "EXT Nope");
  EXPECT_EQ(r.list.unknownColumns[1], "base name") << "identifiers compare exactly";
  const ListingOptions o = ListingOptionsOf(r, "/data/");
  ASSERT_EQ(o.chosenColumns.size(), 2u);
  EXPECT_EQ(o.chosenColumns[0]->columnId, "BASE Name");
  EXPECT_EQ(o.startFolder, "/data/");

  // The window shows the same columns and stays silent about the others.
  RequesterLog().clear();
  LoadSettings(r);
  EXPECT_EQ(SelectedColumnsText(), "BASE Name|BASE Size");
  EXPECT_TRUE(RequesterLog().isEmpty());

  // A missing settings file gives the first-start columns, an empty choice stays empty.
  QFile::remove(SettingsFilePath());
  ASSERT_TRUE(ReadSettingsRecords(QString(), &r, &why));
  EXPECT_EQ(r.list.columns.join(u'|'), FirstStartColumns);
  ASSERT_TRUE(ReadSettingsRecords(Configuration("e.tbu", "SelectedColumns = \r\n"), &r, &why));
  EXPECT_TRUE(r.list.columns.isEmpty());
}

// A file that is no configuration is refused like one that cannot be read.
TEST_F(SettingsTableTest, AFileWithoutAKnownKeyIsRefused) {
  QDir().mkpath(dir.file("folder.tbu"));
  WriteFile(dir.file("empty.tbu"), "");
  WriteFile(dir.file("binary.tbu"), QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0=\0\xff", 15));
  WriteFile(dir.file("cr.tbu"), "Dateien = 0\rVerzeichnisse = 1\rSelectedColumns = BASE Name\r");
  WriteFile(dir.file("foreign.tbu"), "[Desktop Entry]\nName = x\n");
  WriteFile(dir.file("unknown.tbu"), "Colour = blue\r\nSize = 3\r\n");
  for (const char* name : {"folder.tbu", "empty.tbu", "binary.tbu", "cr.tbu", "foreign.tbu", "unknown.tbu", "missing.tbu"}) {
    SettingsRecords r;
    r.list.folders = true;
    QString why;
    EXPECT_FALSE(ReadSettingsRecords(dir.file(name), &r, &why)) << name;
    EXPECT_FALSE(why.isEmpty()) << name;
    EXPECT_TRUE(r.list.folders) << name << ": left as it was";
  }
  // One known key is enough; a lower-case key is the same key; CRLF and LF lines both count.
  for (const QByteArray& text : {QByteArray("SelectedColumns = \r\n"), QByteArray("dateien = 0\n"), QByteArray("Dateien=0")}) {
    WriteFile(dir.file("ok.tbu"), text);
    SettingsRecords r;
    QString why;
    EXPECT_TRUE(ReadSettingsRecords(dir.file("ok.tbu"), &r, &why)) << text.constData() << why.toStdString();
  }
}

// Opening a configuration applies it without copying it over the settings file; one that is no
// configuration says so and changes nothing.
TEST_F(SettingsTableTest, OpeningAConfigurationNeverCopiesItOverTheSettings) {
  SetGadgetState(FoldersCheck, 0);
  SaveSettings();
  const QByteArray settings = ReadFile(SettingsFilePath());
  for (const char* bad : {"empty.tbu", "cr.tbu"}) {
    WriteFile(dir.file(bad), std::string(bad) == "empty.tbu" ? QByteArray() : QByteArray("Verzeichnisse = 1\rDateien = 0\r"));
    RequesterLog().clear();
    ScriptFileAnswer(dir.file(bad));
    ASSERT_TRUE(TriggerMenuItem(MenuOpenConfiguration));
    Pump();
    ASSERT_FALSE(RequesterLog().isEmpty()) << bad;
    EXPECT_TRUE(RequesterLog().last().contains(T(Text::TXT00147))) << bad;
    EXPECT_EQ(GetGadgetState(FoldersCheck), 0) << bad;
    EXPECT_EQ(ReadFile(SettingsFilePath()), settings) << bad;
    EXPECT_NE(RecentTexts().first(), dir.file(bad));
  }

  const QString good = Configuration("good.tbu", "Verzeichnisse = 1\r\nSelectedColumns = \r\n");
  ScriptFileAnswer(good);
  ASSERT_TRUE(TriggerMenuItem(MenuOpenConfiguration));
  Pump();
  EXPECT_EQ(GetGadgetState(FoldersCheck), 1);
  EXPECT_EQ(SelectedColumnsText(), "") << "an empty choice stays usable";
  EXPECT_EQ(ReadFile(SettingsFilePath()), settings) << "not copied; saved from the window later";
  SaveSettings();
  EXPECT_TRUE(ReadFile(SettingsFilePath()).contains("\r\nVerzeichnisse = 1\r\n"));
}

// The hand-over from a second start refuses such a file the same way.
TEST_F(SettingsTableTest, AHandedOverFileThatIsNoConfigurationChangesNothing) {
  SaveSettings();
  const QByteArray settings = ReadFile(SettingsFilePath());
  WriteFile(dir.file("empty.tbu"), "");
  RequesterLog().clear();
  QString complaint;
  ReceiveHandOver(QString(), dir.file("empty.tbu"), &complaint);
  EXPECT_TRUE(complaint.contains(T(Text::TXT00147)));
  EXPECT_TRUE(complaint.contains(dir.file("empty.tbu")));
  EXPECT_TRUE(RequesterLog().isEmpty()) << "shown by the caller, after the answer";
  EXPECT_EQ(ReadFile(SettingsFilePath()), settings);
  ReceiveHandOver(QString(), dir.file("empty.tbu"));
  EXPECT_FALSE(RequesterLog().isEmpty()) << "shown at once without a caller to show it";
}

// A run without a window sets what the outputs still read from globals out of the records.
TEST_F(SettingsTableTest, ProgramWideValuesComeFromTheRecords) {
  SettingsRecords r;
  QString why;
  ASSERT_TRUE(ReadSettingsRecords(Configuration("p.tbu", "AddBordersTop = 150\r\nAddBordersBottom = 90\r\nAddHeaderText = <D>\r\n"
                                                         "GoogleMapsURL = https://map.test/?q=\r\nEditColumnSeparator = ;|\r\n"),
                                  &r, &why));
  EXPECT_TRUE(PageLayoutLeavesRoom(r.list.pageLayout.top, r.list.pageLayout.bottom, true, false))
      << "margins that leave no room for rows are lessened";
  ApplyProgramWideValues(r);
  EXPECT_EQ(AddBordersTop, r.list.pageLayout.top);
  EXPECT_EQ(AddHeaderText, "<D>");
  EXPECT_EQ(GoogleMapsURL, "https://map.test/?q=");
  EXPECT_EQ(EditColumnSeparator, ";|");
  EXPECT_EQ(ListingOptionsOf(r, "/").columns.mapLinkTemplate, "https://map.test/?q=");
  EXPECT_EQ(OutputOptionsOf(r).columnSeparator, ";|");
  EXPECT_EQ(OutputOptionsOf(r).pageLayout.header, "<D>");
}

// A run without a window reads its settings into options with no gadget, widget or menu made.
TEST(SettingsRecordsWithoutAWindow, ReadIntoOptionsAndGlobalsWithoutAWidget) {
  TempFolder home;
  const qsizetype widgetsBefore = QApplication::allWidgets().size();
  const QString savedApp = AppDataDir, savedDocs = DocumentsDir;
  AppDataDir = home.file("app/");
  DocumentsDir = home.file("docs/");
  QDir().mkpath(AppDataDir);
  WriteFile(home.file("list.tbu"), "\xEF\xBB\xBF\r\nDirSizeFormat = 2\r\nSortierFormat = 99\r\nFilterFileDate = 1\r\n"
                                   "FilterFileDateFrom = 05.03.2024,01:02:03\r\nFilterFileDateModified = 1\r\n"
                                   "SelectedColumns = BASE Size|EXT Nope|BASE Name\r\nHtmlHyperlinks = 1\r\nRekursiv = 0\r\n");
  WriteFile(AppDataDir + "TabulonColumns.prefs", "\xEF\xBB\xBF\r\nBASE Name = *\tMine\t\t\r\n");
  SettingsRecords r;
  QString why;
  ASSERT_TRUE(ReadSettingsRecords(home.file("list.tbu"), &r, &why)) << why.toStdString();
  const ListingOptions o = ListingOptionsOf(r, "/data/");
  EXPECT_FALSE(o.recursive);
  EXPECT_EQ(o.folderSizeFormat, 2);
  EXPECT_EQ(o.folderSizeUnit, FolderSizeUnitNames()[2]);
  EXPECT_EQ(o.fileSort.key, 0) << "beyond the box's entries: the default";
  EXPECT_TRUE(o.dateFilter.on);
  EXPECT_EQ(o.dateFilter.kind, 1);
  EXPECT_EQ(o.dateFilter.from, Date64(2024, 3, 5, 1, 2, 3));
  ASSERT_EQ(o.chosenColumns.size(), 2u);
  EXPECT_EQ(o.chosenColumns[1]->columnId, "BASE Name");
  EXPECT_EQ(o.columnTitles.value("BASE Name").title, "Mine");
  EXPECT_EQ(r.list.unknownColumns, QStringList{"EXT Nope"});
  EXPECT_TRUE(OutputOptionsOf(r).htmlLinks);
  ApplyProgramWideValues(r);
  EXPECT_EQ(ColumnTitlesMap.value("BASE Name").title, "Mine");
  EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore) << "no widget made";
  AppDataDir = savedApp;
  DocumentsDir = savedDocs;
}
