// The main window's side of a hand-over from a second start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <future>

#include "common/paths.h"
#include "platform/gui/gadgets.h"
#include "platform/hand_over.h"
#include "platform/preferences.h"
#include "settings_test_support.h"
#include "ui/column_chooser.h"
#include "ui/hand_over.h"

using namespace uitest;

namespace {

struct HandOverTest : SettingsTest {
  // The handed folder, a second folder that the configuration names as its LastDirectory, and the
  // path of that configuration file.
  QString folder, other, config;
  void SetUp() override {
    SettingsTest::SetUp();
    LoadSettings();
    // Writing the loaded settings at once gives a settings file whose text the refusal test
    // compares before and after.
    SaveSettings();
    folder = Folder("handed");
    WriteFile(folder + "handed-file.txt", "x");
    other = Folder("remembered");
    config = dir.file("list.tbu");
    // The configuration starts with a UTF-8 byte order mark and ends its lines with CR LF;
    // receiving it turns FilesCheck off, as the first test expects.
    WriteFile(config, "\xEF\xBB\xBF\r\nDateien = 0\r\nVerzeichnisse = 1\r\nSelectedColumns = BASE Name\r\nLastDirectory = " +
                          other.toUtf8() + "\r\n");
    // A known start folder and FilesCheck on let each hand-over's effect show as a change from
    // these values.
    StartFolder = Folder("before");
    SetGadgetState(FilesCheck, 1);
  }
};

}  // namespace

TEST_F(HandOverTest, TheConfigurationComesFirstThenTheFolderIsListed) {
  RestoreSelectedColumns(QStringLiteral("BASE Name"));
  ReceiveHandOver(folder, QString());
  EXPECT_EQ(StartFolder, folder);
  EXPECT_EQ(GetGadgetText(FolderTreeGadget), folder);
  EXPECT_EQ(GetGadgetState(FilesCheck), 1);
  EXPECT_TRUE(ListingRows().join(u'\n').contains("handed-file.txt")) << "listed before the answer goes back";

  // Resetting the start folder makes the configuration's remembered folder visible as a change.
  StartFolder = Folder("before");
  ReceiveHandOver(QString(), config);
  EXPECT_EQ(GetGadgetState(FilesCheck), 0);
  EXPECT_EQ(StartFolder, other) << "the configuration's remembered folder";

  // FilesCheck is turned back on and the listing is emptied, so what is listed next comes from
  // this hand-over alone.
  SetGadgetState(FilesCheck, 1);
  ClearGadgetItems(ListingGadget);
  // The folder is handed without its trailing slash and still ends up equal to the slashed path.
  // The configuration is applied first, which switches files off, and the folder then overrides
  // its LastDirectory.
  ReceiveHandOver(NoSlash(folder), config);
  EXPECT_EQ(GetGadgetState(FilesCheck), 0);
  EXPECT_EQ(StartFolder, folder) << "the handed folder wins";
  EXPECT_FALSE(ListingRows().join(u'\n').contains("handed-file.txt")) << "the configuration lists folders only";
  EXPECT_FALSE(ListingRows().isEmpty());
}

// Each rejected configuration leaves FilesCheck on and the settings file unchanged: an empty file,
// the right content under another extension, a folder named .tbu, a relative name and a missing
// file.
TEST_F(HandOverTest, OnlyAnAbsoluteFolderAndARealConfigurationAreTaken) {
  const QString settingsBefore = QString::fromUtf8(ReadFile(SettingsFilePath()));
  WriteFile(dir.file("empty.tbu"), "");
  WriteFile(dir.file("list.prefs"), ReadFile(config));
  QDir().mkpath(dir.file("folder.tbu"));
  for (const QString& bad : {dir.file("empty.tbu"), dir.file("list.prefs"), dir.file("folder.tbu"), QString("list.tbu"),
                             dir.file("missing.tbu")}) {
    ReceiveHandOver(QString(), bad);
    EXPECT_EQ(GetGadgetState(FilesCheck), 1) << bad.toStdString();
  }
  EXPECT_EQ(QString::fromUtf8(ReadFile(SettingsFilePath())), settingsBefore);
  // With the working folder set here, the relative name "handed" would resolve to an existing
  // folder, yet it is still refused.
  QDir::setCurrent(dir.path());
  for (const QString& bad : {QString("handed"), dir.file("gone/"), dir.file("list.tbu")}) {
    ReceiveHandOver(bad, QString());
    EXPECT_EQ(StartFolder, dir.file("before/")) << bad.toStdString();
  }
}

TEST_F(HandOverTest, AHandOverWaitsUntilNoOtherCommandRuns) {
  const QString socket = dir.file("t.socket");
  ASSERT_TRUE(StartHandOverServer(socket, BringMainWindowToFront));
  // The sender runs on its own thread because it blocks until the window answers.
  auto sent = std::async(std::launch::async, [&] { return SendHandOver(socket, folder, QString()); });
  struct StopServer {
    ~StopServer() { StopHandOverServer(); }  // lets the sender go however the test ends
  } stop;
  // A long command polls the window events: the hand-over arrives but is not carried out.
  QElapsedTimer clock;
  clock.start();
  while (!HandOverWaiting() && clock.elapsed() < 10000) PollEscapeOnly();
  ASSERT_TRUE(HandOverWaiting());
  for (int i = 0; i < 20; ++i) PollEscapeOnly();
  EXPECT_EQ(StartFolder, dir.file("before/"));
  // While the hand-over waits, the sender is still blocked.
  EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

  // Back in the main loop it runs, and only then is the sender let go.
  HandlePendingHandOvers();
  EXPECT_EQ(StartFolder, folder);
  clock.restart();
  // The answer reaches the sender only while events are processed, so they are pumped for up to
  // ten seconds.
  while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && clock.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Stopping the server first releases the sender, so get() cannot block forever.
  StopHandOverServer();
  EXPECT_EQ(sent.get(), HandOverAnswered);
}

// A folder whose name holds a line break travels whole from the second start and is listed; the
// settings keep no last folder for it (a line of the file cannot hold it), and the file stays whole.
TEST_F(HandOverTest, AFolderWithALineBreakArrivesWholeAndIsListed) {
  const QString lines = Folder("two\nlines");
  WriteFile(lines + "in-lines.txt", "x");
  RestoreSelectedColumns(QStringLiteral("BASE Name"));
  // Remembering the last folder is switched on, so saving would try to write this folder name.
  SetMenuItemState(MainMenu, MenuRememberLastDirectory, 1);
  const QString socket = dir.file("t.socket");
  ASSERT_TRUE(StartHandOverServer(socket, BringMainWindowToFront));
  struct StopServer {
    ~StopServer() { StopHandOverServer(); }
  } stop;
  auto sent = std::async(std::launch::async, [&] { return SendHandOver(socket, NoSlash(lines), QString()); });
  QElapsedTimer clock;
  clock.start();
  while (!HandOverWaiting() && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  HandlePendingHandOvers();
  EXPECT_EQ(StartFolder, lines);
  EXPECT_TRUE(ListingRows().join(u'\t').contains("in-lines.txt")) << ListingRows().join(u'\t').toStdString();
  // The clock is not restarted, so the twenty seconds cover both waits.
  while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && clock.elapsed() < 20000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  StopHandOverServer();
  EXPECT_EQ(sent.get(), HandOverAnswered);

  // After saving, LastDirectory reads back empty and the key after it is unchanged.
  SaveSettings();
  const Preferences saved = OpenPreferences(SettingsFilePath());
  EXPECT_EQ(ReadPreferenceString(saved, "LastDirectory", "?"), "");
  EXPECT_EQ(ReadPreferenceString(saved, "SelectedColumns", "?"), "BASE Name") << "the keys after it stay whole";
}
