#include "output/print.h"

PrintLibraryState PrintLibrary;

int Print_InitLibrary() {
  PrintLibrary = PrintLibraryState{};
  PrintLibrary.ready = true;
  return 0;
}
