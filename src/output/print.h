#pragma once
#include <QPageLayout>
#include <QString>

// The printer library: the name of the system's default printer (CUPS: the user's lpoptions,
// $PRINTER or $LPDEST, else the server's default), the printer the last print dialog chose, and
// a page set-up kept per printer for the next print job.
struct PrintLibraryState {
  bool ready = false;
  QString selectedPrinter;      // empty: none chosen yet
  QString pageSetupPrinter;     // the printer `pageSetup` belongs to; empty: none kept
  QPageLayout pageSetup;
  bool jobOpen = false;
  QString defaultPrinterName;   // what the last lookup found
};
extern PrintLibraryState PrintLibrary;

// Prepares the printer library once at start-up, before any print output. Returns 0.
int Print_InitLibrary();

// The default printer's name, looked up afresh at every call; empty when there is none.
QString GetDefaultPrinterName();
QString Print_GetDefaultPrinter();
// Why no default printer can be had (`defaultName`: the name the lookup gave, possibly empty):
// the print service cannot be reached (where, and the system's reason), the printer that
// $LPDEST or $PRINTER names does not exist, or none is set up.
QString NoDefaultPrinterReason(const QString& defaultName);
