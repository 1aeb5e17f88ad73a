#pragma once
// What every benchmark driver does first: the program's tables and an offscreen main window as a
// batch run has them, the work folder set, subfolders listed whole, no question asked, and no
// column chosen yet.
#include <sys/resource.h>

#include <QDir>
#include <QString>

#include "base/column_table.h"
#include "base/state.h"
#include "base/text_table.h"
#include "platform/gui/app.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "shell/startup.h"
#include "ui/environment.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/main_window.h"
#include "ui/option_dependencies.h"
#include "ui/state.h"

inline void OpenBenchWindow(int& argc, char** argv, const char* workDir) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  PrepareDatabaseDriver();
  FillTextTable();
  UnscrambleTextTable();
  FillFormatLists();
  FillColumnTable();
  FillPaperSizeTable();
  GuiOpen(argc, argv, true);
  SetupEnvironment();
  DefaultWindowWidth = 976;
  DefaultWindowHeight = 600;
  CreateMainWindow();
  MeasureListingFont();
  WorkDir = QDir(QString::fromLocal8Bit(workDir)).absolutePath() + u'/';
  LayoutDefaults();
  SetGadgetState(RecursiveCheck, 1);
  SetGadgetState(DirLevelsCombo, 0);
  SetMenuItemState(MainMenu, MenuNoWarnings, 1);
  ClearGadgetItems(ChosenColumnsList);
}

// Processor time (user + system) of this process and of the children it has waited for, in
// seconds; the difference of two readings is the processor time of what ran between them.
inline double ProcessorSeconds() {
  double seconds = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage ru{};
    getrusage(who, &ru);
    seconds += double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  }
  return seconds;
}
