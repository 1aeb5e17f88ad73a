// One picture of the main window on each of its six pages, for people to look at; written to
// the build's screenshots folder, never into the sources.
#include <gtest/gtest.h>

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "platform/gui/gadgets.h"
#include "ui_test_support.h"

using namespace uitest;

TEST_F(MainWindowTest, ScreenshotOfEveryPage) {
  const QString folder = QDir::currentPath() + QStringLiteral("/screenshots/");
  QDir().mkpath(folder);
  static const char* names[] = {"1-folders", "2-columns", "3-layout", "4-filters", "5-output", "6-file-operations"};
  for (int page = 0; page < 6; ++page) {
    SetGadgetState(OptionPanel, page);
    QApplication::processEvents();
    const QPixmap shot = WindowWidget(MainWindow)->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(folder + QString::fromLatin1(names[page]) + QStringLiteral(".png")));
  }
}
