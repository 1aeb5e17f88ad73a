#pragma once
// The real main window with its settings folder and documents folder in a fresh temporary folder.
#include <gtest/gtest.h>

#include <QDir>

#include "base/state.h"
#include "platform/gui/menus.h"
#include "test_support.h"
#include "ui/favourites.h"
#include "ui/settings.h"
#include "ui/state.h"
#include "ui_test_support.h"

namespace uitest {

struct SettingsTest : MainWindowTest {
  TempFolder dir;
  void SetUp() override {
    MainWindowTest::SetUp();
    AppDataDir = dir.file("app/");
    DocumentsDir = dir.file("docs/");
    WorkDir = dir.file("work/");
    for (const QString& folder : {AppDataDir, DocumentsDir, WorkDir}) QDir().mkpath(folder);
    StartFolder.clear();
    RememberedFolder.clear();
  }
  // A fresh main window, every gadget as built.
  void Rebuild() {
    CloseWindow(MainWindow);
    BuildMainWindow();
  }
  QString Folder(const char* name) {
    QDir().mkpath(dir.file(name));
    return dir.file(name) + u'/';
  }
  // The rows of the listing as they are shown.
  static QStringList ListingRows() {
    QStringList rows;
    for (int i = 0; i < CountGadgetItems(ListingGadget); ++i) rows << GetGadgetItemText(ListingGadget, i);
    return rows;
  }
  static QStringList RecentTexts() {
    QStringList texts;
    for (int i = 0; i < MenuRecentCount; ++i) texts << GetMenuItemText(MainMenu, MenuRecentFirst + i);
    return texts;
  }
  static void SetRecentTexts(const QStringList& texts) {
    for (int i = 0; i < MenuRecentCount; ++i) SetMenuItemText(MainMenu, MenuRecentFirst + i, texts.value(i));
  }
};

}  // namespace uitest
