// List configurations, favourites and the recent list, through the main loop's dispatch.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QStandardPaths>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "../platform/gui_test_support.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "platform/gui/gadgets.h"
#include "platform/preferences.h"
#include "settings_test_support.h"
#include "shell/main_loop.h"
#include "ui/column_chooser.h"
#include "ui/text_input.h"

using namespace uitest;

namespace {


void Choose(int menuItem) {
  ASSERT_TRUE(TriggerMenuItem(menuItem));
  Pump();
}

void Press(int gadget, int type = EventTypeLeftClick) {
  PostGadgetEvent(MainWindow, gadget, type);
  Pump();
}

void Drop(int window, int gadget, const QStringList& files) {
  PostDropEvent(gadget < 0 ? EventKindWindowDrop : EventKindGadgetDrop, window, gadget, files);
  Pump();
}

QStringList FavouriteItems() {
  QStringList names;
  for (int i = 0; i < CountGadgetItems(FavouritesList); ++i) names << GetGadgetItemText(FavouritesList, i);
  return names;
}

struct ConfigurationTest : SettingsTest {
  void SetUp() override {
    SettingsTest::SetUp();
    LoadSettings();
    RefillFavouritesGadget();
  }
  // A configuration as another user saved it.
  QString MakeConfiguration(const char* name, const QByteArray& keys) {
    WriteFile(dir.file(name), "\xEF\xBB\xBF\r\n" + keys);
    return dir.file(name);
  }
  bool LastMessageHas(const QString& text) { return !RequesterLog().isEmpty() && RequesterLog().last().contains(text); }
};

}  // namespace

TEST_F(ConfigurationTest, SavingCopiesTheSettingsFileAndPutsItOnTopOfTheRecentList) {
  SetGadgetState(FoldersCheck, 1);
  struct Case {
    const char* typed;
    const char* saved;
  };
  const Case cases[] = {{"plain", "plain.tbu"}, {"Upper.TBU", "Upper.TBU"}, {"two.dots.txt", "two.dots.txt.tbu"}};
  for (const Case& c : cases) {
    ScriptFileAnswer(dir.file(c.typed));
    Choose(MenuSaveConfiguration);
    ASSERT_TRUE(QFile::exists(dir.file(c.saved))) << c.saved;
    EXPECT_EQ(ReadFile(dir.file(c.saved)), ReadFile(SettingsFilePath()));
    EXPECT_EQ(ConfigDateiName, dir.file(c.saved));
    EXPECT_EQ(RecentTexts().first(), dir.file(c.saved));
  }
  EXPECT_TRUE(ReadFile(dir.file("plain.tbu")).contains("\r\nVerzeichnisse = 1\r\n"));

  // Overwriting asks first; No keeps the old file.
  SetGadgetState(FoldersCheck, 0);
  ScriptFileAnswer(dir.file("plain.tbu"));
  ScriptRequesterAnswer(AnswerNo);
  Choose(MenuSaveConfiguration);
  EXPECT_TRUE(LastMessageHas(T(Text::TXT00091) + "\r\n\r\nplain.tbu"));
  EXPECT_TRUE(ReadFile(dir.file("plain.tbu")).contains("\r\nVerzeichnisse = 1\r\n"));

  // A copy that fails says so, with the path and the system's reason, and is not remembered.
  const QStringList before = RecentTexts();
  struct Failing {
    QString path;
    int error;
  };
  for (const Failing& f : {Failing{dir.file("no/such/folder/x.tbu"), ENOENT}, Failing{"/proc/x.tbu", 0}}) {
    ScriptFileAnswer(f.path);
    Choose(MenuSaveConfiguration);
    EXPECT_TRUE(LastMessageHas(T(Text::TXT00146) + "\r\n" + f.path)) << f.path.toStdString();
    // What failed, and the system's own words for why (whichever they are for /proc).
    const QString why = RequesterLog().last().section(QStringLiteral("\r\n\r\n"), 1);
    EXPECT_TRUE(why.contains(QStringLiteral(": "))) << RequesterLog().last().toStdString();
    if (f.error) {
      EXPECT_TRUE(why.endsWith(QString::fromLocal8Bit(std::strerror(f.error)))) << why.toStdString();
    }
    EXPECT_FALSE(QFile::exists(f.path));
  }
  EXPECT_EQ(RecentTexts(), before);
  // Cancelled: nothing but the settings saved.
  Choose(MenuSaveConfiguration);
  EXPECT_EQ(RecentTexts(), before);
}

// A date typed into To that does not exist keeps Ctrl+S from saving, as it keeps Create list from
// listing: no configuration and no settings are written, and the field keeps the date in red with
// the focus. Mended, the same key saves the date as typed, though its field still has the focus.
// The settings saved on the other roads (the window's end) keep the last date that existed, and
// a configuration opened over a refused date shows its own date.
TEST_F(ConfigurationTest, ADateTypedThatDoesNotExistKeepsCtrlSFromSaving) {
  const int to = FilterDatePickers[2];
  ASSERT_TRUE(SetGadgetDateTime(to, QDateTime(QDate(2021, 3, 1), QTime(0, 0))));
  SaveSettings();
  const QByteArray before = ReadFile(SettingsFilePath());
  QApplication::setActiveWindow(WindowWidget(MainWindow));
  SetGadgetState(OptionPanel, 3);
  QWidget* field = GadgetWidget(to);
  auto* line = field->findChild<QLineEdit*>();
  ASSERT_TRUE(line);
  SetActiveGadget(to);
  QApplication::processEvents();
  auto type = [&](const char* date) {
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, date);
  };
  auto ctrlS = [] {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    Pump();
  };
  const QString saved = dir.file("dates.tbu");
  ScriptFileAnswer(saved);
  type("30.2.2021");
  ctrlS();
  EXPECT_FALSE(QFile::exists(saved));
  EXPECT_EQ(ReadFile(SettingsFilePath()), before);
  EXPECT_EQ(QApplication::focusWidget(), field);
  EXPECT_EQ(line->text(), "30.2.2021");
  EXPECT_EQ(line->palette().color(QPalette::Text), QColor(Qt::red));

  type("28.2.2021");  // the file answer above is still to be given
  ctrlS();
  ASSERT_TRUE(QFile::exists(saved));
  EXPECT_TRUE(ReadFile(saved).contains("\r\nFilterFileDateTo = 28.02.2021,")) << ReadFile(saved).toStdString();

  type("31.4.2021");
  SaveSettings();  // as at the window's end
  EXPECT_TRUE(ReadFile(SettingsFilePath()).contains("\r\nFilterFileDateTo = 28.02.2021,"));
  EXPECT_EQ(line->text(), "31.4.2021");

  ScriptFileAnswer(MakeConfiguration("other.tbu", "FilterFileDateTo = 05.05.2020,00:00:00\r\n"));
  Choose(MenuOpenConfiguration);
  EXPECT_EQ(GetGadgetDateTime(to).date(), QDate(2020, 5, 5));
  EXPECT_EQ(RefusedDateGadget(), -1) << "the refused date gave way to the configuration's";
  EXPECT_EQ(line->text(), "05.05.2020");
  EXPECT_NE(line->palette().color(QPalette::Text), QColor(Qt::red));
}

TEST_F(ConfigurationTest, OpeningAppliesTheFileAndShowsItsFolder) {
  const QString folder = Folder("remembered");
  const QString config = MakeConfiguration("a.tbu", "Dateien = 0\r\nConfigDateiName = /elsewhere/x.tbu\r\nLastDirectory = " +
                                                        folder.toUtf8() + "\r\n");
  SetMenuItemState(MainMenu, MenuNoWarnings, 1);
  SetGadgetState(FavouritesList, 2);
  ScriptFileAnswer(config);
  Choose(MenuOpenConfiguration);
  EXPECT_EQ(GetGadgetState(FilesCheck), 0);
  EXPECT_EQ(ConfigDateiName, config) << "the chosen file, not the one named inside";
  EXPECT_EQ(StartFolder, folder);
  EXPECT_EQ(GetGadgetText(FolderTreeGadget), folder);
  EXPECT_EQ(GetGadgetState(FavouritesList), -1);
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuNoWarnings), 1) << "the system settings were saved first";
  EXPECT_EQ(RecentTexts().first(), config);

  // A folder that does not exist keeps the current one.
  const QString other = MakeConfiguration("b.tbu", "LastDirectory = " + dir.file("gone/").toUtf8() + "\r\n");
  ScriptFileAnswer(other);
  Choose(MenuOpenConfiguration);
  EXPECT_EQ(StartFolder, folder);
  EXPECT_EQ(GetGadgetState(FilesCheck), 1) << "its own options, with defaults for the keys it lacks";
  EXPECT_EQ(RecentTexts().mid(0, 2), QStringList({other, config}));

  // A file that cannot be read says so, changes nothing and is not remembered.
  SetGadgetState(FoldersCheck, 1);
  ScriptFileAnswer(dir.file("missing.tbu"));
  Choose(MenuOpenConfiguration);
  EXPECT_TRUE(LastMessageHas(T(Text::TXT00147)));
  EXPECT_EQ(GetGadgetState(FoldersCheck), 1);
  EXPECT_EQ(RecentTexts().first(), other);
}

// A configuration is read with the bound of every settings file: a huge (here sparse) file is
// refused, not copied over the settings.
TEST_F(ConfigurationTest, AConfigurationLargerThanASettingsFileIsRefused) {
  const QString huge = MakeConfiguration("huge.tbu", "Dateien = 0\r\n");
  QFile f(huge);
  ASSERT_TRUE(f.resize(qint64(1) << 30));
  SetGadgetState(FilesCheck, 1);
  SaveSettings();
  const QByteArray settings = ReadFile(SettingsFilePath());
  ScriptFileAnswer(huge);
  Choose(MenuOpenConfiguration);
  EXPECT_TRUE(LastMessageHas(T(Text::TXT00147)));
  EXPECT_EQ(ReadFile(SettingsFilePath()), settings);
  EXPECT_EQ(GetGadgetState(FilesCheck), 1);
}

// Settings that cannot be written keep the old files and say so.
TEST_F(ConfigurationTest, SettingsThatCannotBeWrittenAreReported) {
  SaveSettings();
  QFile::remove(SettingsFilePath());
  QDir().mkpath(SettingsFilePath());  // a folder where the file belongs
  const QByteArray favourites = ReadFile(FavouritesFilePath());
  SaveSettings();
  EXPECT_TRUE(LastMessageHas(T(Text::TXT00093)));
  EXPECT_TRUE(LastMessageHas(SettingsFilePath() + " is not a regular file"));
  EXPECT_FALSE(LastMessageHas(FavouritesFilePath())) << "only what failed";
  EXPECT_EQ(ReadFile(FavouritesFilePath()), favourites);
}

TEST_F(ConfigurationTest, RecentItemsResetAndClear) {
  const QString a = MakeConfiguration("a.tbu", "Endungen = 1\r\n");
  SetRecentTexts({QString(), a});
  Choose(MenuRecentFirst);  // an empty slot: only the settings are saved
  EXPECT_EQ(GetGadgetState(ExtensionsCheck), 0);
  EXPECT_TRUE(QFile::exists(SettingsFilePath()));
  Choose(MenuRecentFirst + 1);
  EXPECT_EQ(GetGadgetState(ExtensionsCheck), 1);
  EXPECT_EQ(RecentTexts().mid(0, 3), QStringList({a, "", ""})) << "the older copy went away";

  // Reset: list options back to their defaults, the rest as it was.
  ResetFavouritesList();
  FavouriteEntries.push_back({"Mine", Folder("mine")});
  FavouritesCount = 10;
  SetMenuItemState(MainMenu, MenuNoStringEllipsis, 1);
  ConfigDateiName = dir.file("kept.tbu");
  RestoreSelectedColumns("");
  Choose(MenuResetSettings);
  EXPECT_EQ(GetGadgetState(ExtensionsCheck), 0);
  EXPECT_EQ(SelectedColumnsText(), "BASE Name|BASE Size|BASE DateModified|BASE Path") << "as at a first start";
  EXPECT_EQ(ConfigDateiName, dir.file("kept.tbu"));
  EXPECT_EQ(FavouritesCount, 10);
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuNoStringEllipsis), 1);
  EXPECT_EQ(RecentTexts().first(), a);

  Choose(MenuRecentClear);
  EXPECT_EQ(RecentTexts(), QStringList(8, QString()));
  const Preferences p = OpenPreferences(RecentConfigsFilePath());
  EXPECT_EQ(p.entries.size(), 8u);
  EXPECT_EQ(ReadPreferenceString(p, "RecentConfigFile1", "?"), "");
}

TEST_F(ConfigurationTest, OnlyTheFirstDroppedFileCounts) {
  const QString folder = Folder("listed");
  const QString config = MakeConfiguration("drop.tbu", "Dateien = 0\r\nUnicode = 1\r\nLastDirectory = " + folder.toUtf8() + "\r\n");
  WriteFile(dir.file("doc.txt"), "x");
  SetMenuItemState(MainMenu, MenuNoWarnings, 1);
  Drop(MainWindow, -1, {config, dir.file("doc.txt"), Folder("other")});
  EXPECT_EQ(GetGadgetState(FilesCheck), 0);
  EXPECT_EQ(StartFolder, folder);
  EXPECT_EQ(GetGadgetText(FolderTreeGadget), folder);
  EXPECT_EQ(RecentTexts().first(), "") << "a dropped configuration is not remembered";
  EXPECT_EQ(GetMenuItemState(MainMenu, MenuNoWarnings), 1);

  RestoreSelectedColumns(QStringLiteral("BASE Name"));
  SetGadgetState(FilesCheck, 1);
  Drop(MainWindow, ListingGadget, {dir.file("doc.txt")});
  EXPECT_EQ(StartFolder, dir.path()) << "a file's folder";
  EXPECT_TRUE(ListingRows().join(u'\n').contains("doc.txt")) << "and it is listed at once";
  Drop(MainWindow, ListingGadget, {Folder("other")});
  EXPECT_EQ(StartFolder, dir.file("other/"));
  // Drops elsewhere are not ours.
  Drop(MainWindow, FavouritesList, {folder});
  Drop(FolderTreeWindow, -1, {folder});
  EXPECT_EQ(StartFolder, dir.file("other/"));
}

TEST_F(ConfigurationTest, FavouritesAreChosenAddedRemovedAndSorted) {
  ASSERT_EQ(CountGadgetItems(FavouritesList), 9);
  EXPECT_EQ(FavouriteItems().first(), "[" + T(Text::TXT00050) + "]");
  EXPECT_EQ(FavouriteEntries[3].path, WithSlash(QDir::tempPath())) << "the temporary folder";
  EXPECT_EQ(FavouriteEntries[7].path, "/");
  EXPECT_EQ(FavouriteEntries[2].path, "") << "no favourites folder here";

  // Choosing shows the folder without listing it.
  SetGadgetState(FavouritesList, 3);
  Press(FavouritesList);
  EXPECT_EQ(StartFolder, FavouriteEntries[3].path);
  SetGadgetState(FavouritesList, 2);
  Press(FavouritesList);
  EXPECT_EQ(StartFolder, FavouriteEntries[3].path) << "an entry without a folder does nothing";

  const char* names[] = {"b", "[A]", "c"};
  for (const char* name : names) {
    ScriptFileAnswer(Folder(name[0] == '[' ? "a" : name));
    ScriptRequestTextAnswer(QString::fromLatin1(name));
    Press(AddFavouriteButton);
  }
  EXPECT_EQ(FavouriteItems().mid(9), QStringList({"b", "A", "c"}));
  EXPECT_EQ(FavouriteEntries[10].path, dir.file("a/"));
  // A folder that is not a local path is refused; the settings are saved all the same.
  QFile::remove(FavouritesFilePath());
  ScriptFileAnswer("relative/place/");
  Press(AddFavouriteButton);
  EXPECT_TRUE(LastMessageHas(T(Text::GAD00050)));
  EXPECT_EQ(FavouritesCount, 12);
  EXPECT_TRUE(QFile::exists(FavouritesFilePath()));

  Press(SortFavouritesButton);
  EXPECT_EQ(FavouriteItems().mid(9), QStringList({"A", "b", "c"}));
  EXPECT_TRUE(ReadFile(FavouritesFilePath()).contains("Favorites = 3\r\nName1 = A\r\n"));

  SetGadgetState(FavouritesList, 8);
  Press(RemoveFavouriteButton);
  EXPECT_TRUE(LastMessageHas(T(Text::GAD00054)));
  EXPECT_EQ(FavouritesCount, 12);
  SetGadgetState(FavouritesList, 9);
  ScriptRequesterAnswer(AnswerNo);
  Press(RemoveFavouriteButton);
  EXPECT_EQ(FavouritesCount, 12);
  SetGadgetState(FavouritesList, 9);
  ScriptRequesterAnswer(AnswerYes);
  Press(RemoveFavouriteButton);
  EXPECT_EQ(FavouriteItems().mid(9), QStringList({"b", "c"}));
  EXPECT_TRUE(ReadFile(FavouritesFilePath()).contains("Favorites = 2\r\nName1 = b\r\n"));
}

// A favourite whose folder does not exist says so and names it, clicked as a person clicks it:
// [Documents] in a home without that folder, [Favourites], which this desktop has none of, and
// an own favourite removed since. The folder to list stays; a built-in folder made since counts.
TEST_F(ConfigurationTest, AFavouriteWhoseFolderDoesNotExistSaysSoAndNamesIt) {
  TempFolder home;
  struct HomeFor {
    QByteArray old = qgetenv("HOME");
    explicit HomeFor(const QString& path) { qputenv("HOME", NativePath(path).c_str()); }
    ~HomeFor() { qputenv("HOME", old); }
  } homeFor(home.path());
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString gone = Folder("gone");
  LoadSettings();
  FavouriteEntries.push_back({"Gone", gone});
  FavouritesCount = int(FavouriteEntries.size());
  RefillFavouritesGadget();
  QDir(gone).removeRecursively();
  StartFolder = Folder("kept");
  auto* list = qobject_cast<QListView*>(GadgetWidget(FavouritesList));
  auto click = [list](int row) {
    RequesterLog().clear();
    QApplication::processEvents();
    const QRect item = list->visualRect(list->model()->index(row, 0));
    ASSERT_TRUE(list->viewport()->rect().contains(item)) << row;
    guitest::Click(list->viewport(), item.center());
    Pump();
  };
  struct Case {
    int row;
    QString named;
  };
  const Case cases[] = {{0, documents}, {2, "[" + T(Text::TXT00052) + "]"}, {9, gone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_FALSE(QFileInfo::exists(c.named));
    click(c.row);
    ASSERT_EQ(RequesterLog().size(), 1);
    EXPECT_EQ(RequesterLog()[0], T(Text::TXT00013) + "\n" + T(Text::TXT00551) + "\r\n" + c.named);
    EXPECT_EQ(StartFolder, dir.file("kept/"));
  }
  ASSERT_TRUE(QDir().mkpath(documents));
  click(0);
  EXPECT_TRUE(RequesterLog().isEmpty());
  EXPECT_EQ(StartFolder, WithSlash(documents));
}

TEST(RecentList, PushMovesAPathToTheTop) {
  BuildMainWindow();
  struct Case {
    QStringList before;
    QString pushed;
    QStringList after;
  };
  const QStringList full = {"1", "2", "3", "4", "5", "6", "7", "8"};
  const Case cases[] = {
      {{"y", "x", "", "", "", "", "", ""}, "x", {"x", "y", "", "", "", "", "", ""}},
      {full, "new", {"new", "1", "2", "3", "4", "5", "6", "7"}},
      {full, "8", {"8", "1", "2", "3", "4", "5", "6", "7"}},
      {{"", "a", "", "", "", "", "", ""}, "b", {"b", "", "a", "", "", "", "", ""}},
      {{"/p/X.tbu", "", "", "", "", "", "", ""}, "/p/x.tbu", {"/p/x.tbu", "/p/X.tbu", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SettingsTest::SetRecentTexts(c.before);
    PushRecentConfigFile(c.pushed);
    EXPECT_EQ(SettingsTest::RecentTexts(), c.after) << c.pushed.toStdString();
  }
  CloseWindow(MainWindow);
}
