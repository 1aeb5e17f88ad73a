// Runs one file operation on the listed files of a folder as the window does (offscreen) and
// reports the time it took: "Copy" and "Delete" through the real file-operation window (the
// folder is listed, window 3 filled, its start button pressed; timed from that press to the end
// of the run, with the count of entries whose status says done); "Files" the one-text-file-per-
// listed-file output of the listing into TARGET (timed from its start to its end).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "../driver_support.h"
#include "base/column_table.h"
#include "base/state.h"
#include "base/system_values.h"
#include "base/text_table.h"
#include "output/file_operations.h"
#include "output/state.h"
#include "output/text_per_file.h"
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
#include "ui/output_options_window.h"
#include "ui/state.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s FOLDER TARGET WORKDIR [Copy|Delete|Files]\n", argv[0]);
    return 2;
  }
  const QString mode = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("Copy");
  OpenBenchWindow(argc, argv, argv[3]);
  for (const ColumnDefinition& d : ColumnList)
    if (d.columnId == QLatin1String("BASE Name") || (mode == QLatin1String("Files") && d.columnId == QLatin1String("BASE Size")))
      SetGadgetItemData(ChosenColumnsList, AddGadgetItem(ChosenColumnsList, -1, d.description), ItemDataOf(&d));
  StartFolder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
  StartListing();
  const QString target = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + u'/';

  if (mode == QLatin1String("Files")) {
    QElapsedTimer clock;
    clock.start();
    const double cpu = ProcessorSeconds();
    const bool ok = ExportTextPerFile(OutputTo(target), 1);
    std::printf("seconds %.3f\ncpu_seconds %.3f\n", double(clock.nsecsElapsed()) / 1e9, ProcessorSeconds() - cpu);
    GuiClose();
    return ok ? 0 : 1;
  }
  const bool copy = mode == QLatin1String("Copy");
  if (!copy && mode != QLatin1String("Delete")) {
    std::fprintf(stderr, "unknown mode %s\n", argv[4]);
    return 2;
  }
  SetGadgetState(copy ? CopyOption : DeleteOption, 1);
  SetGadgetState(ExistingFilesCombo, 0);
  OpenFileOperationWindow();
  QElapsedTimer clock;
  double seconds = 0, cpu = 0;
  int entries = 0, done = 0;
  QTimer::singleShot(0, [&] {
    clock.start();
    cpu = ProcessorSeconds();
    PostGadgetEvent(FileOperationWindow, FileOpStartButton, EventTypeLeftClick);
  });
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (!IsWindow(FileOperationWindow) || !IsGadgetDisabled(FileOpStartButton) || InLongLoopPoll()) return;
    if (seconds == 0) {
      seconds = double(clock.nsecsElapsed()) / 1e9;
      cpu = ProcessorSeconds() - cpu;
      entries = CountGadgetItems(FileOpEntryList);
      const QString doneText = T(copy ? Text::GAD00259 : Text::GAD00258);
      for (int i = 0; i < entries; ++i)
        if (GetGadgetItemText(FileOpEntryList, i, 0) == doneText) ++done;
    }
    PostWindowEvent(EventKindCloseWindow, FileOperationWindow);
  });
  closer.start(1);
  RunFileOperation(mode, GetGadgetText(copy ? CopyOption : DeleteOption), copy ? target : QString());
  // "copy_seconds" and "copied" keep the names earlier scripts read.
  std::printf("%s_seconds %.3f\ncpu_%s_seconds %.3f\nentries %d\n%s %d\n", copy ? "copy" : "delete", seconds,
              copy ? "copy" : "delete", cpu, entries, copy ? "copied" : "deleted", done);
  GuiClose();
  return done == entries && entries > 0 ? 0 : 1;
}
