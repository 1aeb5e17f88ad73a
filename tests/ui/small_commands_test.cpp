// The Help menu's small commands through the menu: tweaks, the help page, the web pages, the
// signature note; and the folders page's network buttons reaching their commands.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUrl>

#include "base/text_table.h"
#include "common/embedded.h"
#include "output/state.h"
#include "platform/desktop_open.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/image_utils.h"
#include "platform/gui/menus.h"
#include "platform/preferences.h"
#include "settings_test_support.h"
#include "shell/small_commands.h"
#include "ui/gadget_build.h"
#include "ui/text_input.h"

using namespace uitest;

namespace {

struct SmallCommandsTest : SettingsTest {
  RecordedOpens opened;
  void SetUp() override {
    SettingsTest::SetUp();
    SetPropertiesOverDBusEnabled(false);
    ProgramDir = dir.file("program/");
  }
  void TearDown() override {
    SetPropertiesOverDBusEnabled(true);
    WordExcelOverride = WriterCalcOverride = KeepControlCodes = 0;
    ThumbnailsMaxWidth = ThumbnailsMaxHeight = 100;
    ThumbnailsBackground = 228;
    SettingsTest::TearDown();
  }
  void Choose(int item) {
    ASSERT_TRUE(TriggerMenuItem(item));
    Pump();
  }
  // The tweak typed into the input box; the message it gave, empty for none.
  QString Tweak(const QString& typed) {
    RequesterLog().clear();
    ScriptRequestTextAnswer(typed);
    Choose(MenuTweaks);
    return RequesterLog().isEmpty() ? QString() : RequesterLog().last().section(u'\n', 1);
  }
};

}  // namespace

TEST_F(SmallCommandsTest, TweaksChangeTheirValueSaveTheSettingsAndSaySo) {
  EXPECT_EQ(Tweak("WordExcel=1"), T(Text::TXT00142));
  EXPECT_EQ(WordExcelOverride, 1);
  EXPECT_EQ(ReadPreferenceInt(OpenPreferences(SystemSettingsFilePath()), "WordExcelOverride", -1), 1);
  EXPECT_EQ(Tweak("writercalc=1"), T(Text::TXT00142a));
  EXPECT_EQ(Tweak("writercalc=0"), T(Text::TXT00143a));
  EXPECT_EQ(WriterCalcOverride, 0);
  EXPECT_EQ(Tweak("controlcodes=1"), "Control Codes will be kept in PROPERTY tags.");
  EXPECT_EQ(KeepControlCodes, 1);

  const std::pair<const char*, int> colours[] = {{"THUMBCOLOR=300", 228}, {"thumbcolor=-1", 228},
                                                 {"thumbcolor=abc", 0}, {"thumbcolor= 17=x", 17}};
  for (const auto& [typed, stored] : colours) {
    EXPECT_EQ(Tweak(typed), T(Text::TXT00145) + QString::number(stored)) << typed;
    EXPECT_EQ(ThumbnailsBackground, stored) << typed;
  }
  EXPECT_EQ(Tweak("thumbsize=0"), T(Text::TXT00144) + "0");
  EXPECT_EQ(ThumbnailsMaxWidth, 0);
  EXPECT_EQ(ThumbnailsMaxHeight, 0);
  EXPECT_EQ(ReadPreferenceInt(OpenPreferences(SystemSettingsFilePath()), "ThumbnailsMaxHeight", -1), 0);

  // Blanks around "=", an unknown value or keyword, or nothing typed: nothing happens.
  for (const char* typed : {"wordexcel = 1", "wordexcel=2", "colours=1", "wordexcel", ""}) {
    EXPECT_EQ(Tweak(typed), QString()) << typed;
    EXPECT_EQ(WordExcelOverride, 1) << typed;
  }
}

TEST_F(SmallCommandsTest, HelpAndWebPagesOpenInTheBrowser) {
  Choose(MenuHelpFile);
  ASSERT_EQ(opened.size(), 1u);
  const QString page = opened[0].toLocalFile();
  EXPECT_EQ(page, WorkDir + T(Text::Offline_Hilfe)) << "no page beside the program: the carried one";
  const std::string_view carried = EmbeddedData("tabulon-help.html");
  EXPECT_EQ(ReadFile(page), QByteArray(carried.data(), qsizetype(carried.size())));
  EXPECT_TRUE(ReadFile(page).contains("<title>Tabulon Help</title>"));
  // One installed beside the program is opened as it is.
  QDir().mkpath(ProgramDir);
  WriteFile(ProgramDir + T(Text::Offline_Hilfe), "own");
  Choose(MenuHelpFile);
  EXPECT_EQ(opened.back().toLocalFile(), ProgramDir + T(Text::Offline_Hilfe));

  Choose(MenuWebPage);
  EXPECT_EQ(opened.back().toString(), T(Text::Online_Adresse));
  Choose(MenuMoreTools);
  EXPECT_EQ(opened.back().toString(), T(Text::Online_MoreTools));

  // Nothing to open them with: said so.
  SetDesktopOpenHook([](const QUrl&) { return false; });
  RequesterLog().clear();
  Choose(MenuWebPage);
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_EQ(RequesterLog()[0], T(Text::TXT00013) + "\n" + T(Text::TXT00491));
}

TEST_F(SmallCommandsTest, TheSignatureNoteSaysThereIsNoneAndShowsTheProgramFile) {
  RequesterLog().clear();
  Choose(MenuSignature);
  ASSERT_EQ(RequesterLog().size(), 2);
  EXPECT_EQ(RequesterLog()[0], T(Text::TXT00172) + "\n" + T(Text::TXT00492) + "\r\n\r\n" + T(Text::TXT00176));
  // Without a file manager on the bus, the program's own properties of its file.
  EXPECT_TRUE(RequesterLog()[1].contains(QCoreApplication::applicationFilePath())) << RequesterLog()[1].toStdString();
  EXPECT_TRUE(RequesterLog()[1].contains(T(Text::TXT00499).section(u'|', 2, 2) + ": ")) << "its size";
}
