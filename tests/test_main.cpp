// Every test program starts the toolkit offscreen and fills the tables once, as the program does.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/gui/app.h"
#include "shell/column_table.h"
#include "shell/text_table.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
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
