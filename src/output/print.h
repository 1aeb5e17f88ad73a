#pragma once
#include <QString>

// The printer library's own state: which printer a print job goes to and whether one is open.
struct PrintLibraryState {
  bool ready = false;
  QString selectedPrinter;  // empty: none chosen yet
  bool jobOpen = false;
};
extern PrintLibraryState PrintLibrary;

// Prepares the printer library once at start-up, before any print output. Returns 0.
int Print_InitLibrary();
