// Every test program starts the toolkit offscreen and fills the tables once, as the program does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "base/column_table.h"
#include "base/text_table.h"
#include "platform/gui/app.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A screen of a common size (the toolkit's offscreen one is 800 x 600, smaller than the main
  // window, which is then pulled onto it and sized down wherever it is placed), or the one
  // TABULON_TEST_SCREEN names with the toolkit's scale ("1366x768@2"), for the runs at a large
  // interface scale.
  QTemporaryDir screens;
  QFile config(screens.filePath(QStringLiteral("screens.json")));
  int width = 1600, height = 1000;
  const QList<QByteArray> screenAndScale = qgetenv("TABULON_TEST_SCREEN").split('@');
  if (const QList<QByteArray> size = screenAndScale[0].split('x'); size.size() == 2 && size[0].toInt() > 0 && size[1].toInt() > 0)
    width = size[0].toInt(), height = size[1].toInt();
  if (screenAndScale.size() == 2) qputenv("QT_SCALE_FACTOR", screenAndScale[1]);
  const QByteArray screen = QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})").arg(width).arg(height).toUtf8();
  if (screens.isValid() && config.open(QIODevice::WriteOnly) && config.write(screen) > 0 && config.flush())
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
  else
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The media describer and the picture decoder are found on PATH, as the installed program
  // finds them beside itself; a folder of their own holds them, so that no other program of the
  // build tree is found that way.
  QTemporaryDir helpers;
  if (helpers.isValid() && QFile::link(QStringLiteral(TBU_MEDIA_BINARY), helpers.filePath(QStringLiteral("tbu-media"))) &&
      QFile::link(QStringLiteral(TBU_PICTURE_BINARY), helpers.filePath(QStringLiteral("tbu-picture"))))
    qputenv("PATH", QFile::encodeName(helpers.path()) + ':' + qgetenv("PATH"));
  FillTextTable();
  UnscrambleTextTable();
  FillFormatLists();
  FillColumnTable();
  FillPaperSizeTable();
  GuiOpen(argc, argv, true);
  int result = RUN_ALL_TESTS();
  GuiClose();
  return result;
}
