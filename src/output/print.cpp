#include "output/print.h"

#include <QPrinterInfo>

PrintLibraryState PrintLibrary;

int Print_InitLibrary() {
  PrintLibrary = PrintLibraryState{};
  PrintLibrary.ready = true;
  return 0;
}

QString GetDefaultPrinterName() {
  PrintLibrary.defaultPrinterName.clear();
  // Asked of CUPS each time: a printer removed or a default changed since shows at once.
  PrintLibrary.defaultPrinterName = QPrinterInfo::defaultPrinterName();
  return PrintLibrary.defaultPrinterName;
}

QString Print_GetDefaultPrinter() { return GetDefaultPrinterName(); }
