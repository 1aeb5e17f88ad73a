// Copies the listed files of one folder into a target folder through the real file-operation
// window (offscreen): the folder is listed, window 3 is filled, its start button pressed, and the
// time from that press to the end of the run is reported with the count of entries copied.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "../driver_support.h"
#include "base/column_table.h"
#include "base/state.h"
#include "base/system_values.h"
#include "base/text_table.h"
#include "output/file_operations.h"
#include "platform/gui/app.h"
#include "platform/gui/events.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "platform/gui/windows.h"
#include "shell/startup.h"
#include "ui/file_operation_window.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/main_window.h"
#include "ui/option_dependencies.h"
#include "ui/state.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FOLDER TARGET WORKDIR\n", argv[0]);
    return 2;
  }
  OpenBenchWindow(argc, argv, argv[3]);
  for (const ColumnDefinition& d : ColumnList)
    if (d.columnId == QLatin1String("BASE Name"))
      SetGadgetItemData(ChosenColumnsList, AddGadgetItem(ChosenColumnsList, -1, d.description), ItemDataOf(&d));
  StartFolder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
  StartListing();
  const QString target = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + u'/';

  SetGadgetState(CopyOption, 1);
  SetGadgetState(ExistingFilesCombo, 0);
  OpenFileOperationWindow();
  QElapsedTimer clock;
  double seconds = 0;
  int entries = 0, copied = 0;
  QTimer::singleShot(0, [&] {
    clock.start();
    PostGadgetEvent(FileOperationWindow, FileOpStartButton, EventTypeLeftClick);
  });
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!IsWindow(FileOperationWindow) || !IsGadgetDisabled(FileOpStartButton) || InLongLoopPoll()) return;
    if (seconds == 0) {
      seconds = double(clock.nsecsElapsed()) / 1e9;
      entries = CountGadgetItems(FileOpEntryList);
      for (int i = 0; i < entries; ++i)
        if (GetGadgetItemText(FileOpEntryList, i, 0) == T(Text::GAD00259)) ++copied;
    }
    PostWindowEvent(EventKindCloseWindow, FileOperationWindow);
  });
  closer.start(1);
  RunFileOperation(QStringLiteral("Copy"), GetGadgetText(CopyOption), target);
  std::printf("copy_seconds %.3f\nentries %d\ncopied %d\n", seconds, entries, copied);
  GuiClose();
  return copied == entries && entries > 0 ? 0 : 1;
}
