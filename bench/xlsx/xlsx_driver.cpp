// Lists one folder once through the real main window (offscreen) with eight columns, then puts
// the listing out as XLSX through the workbook writer three times and as CSV once. Reports the
// best XLSX time, the rows and the workbook's size.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

#include "../driver_support.h"
#include "base/column_table.h"
#include "base/state.h"
#include "base/system_values.h"
#include "base/text_table.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/separated_text.h"
#include "output/state.h"
#include "output/xlsx_output.h"
#include "platform/gui/app.h"
#include "platform/gui/gadgets.h"
#include "platform/gui/menus.h"
#include "shell/startup.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/main_window.h"
#include "ui/option_dependencies.h"
#include "ui/output_options_window.h"
#include "ui/state.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FOLDER WORKDIR XLSXFILE CSVFILE\n", argv[0]);
    return 2;
  }
  OpenBenchWindow(argc, argv, argv[2]);
  for (const char* id : {"BASE Name", "BASE Size", "BASE DateModified", "BASE TimeModified", "BASE FileType", "BASE Path",
                         "EXT Owner", "EXT Attrib"})
    for (const ColumnDefinition& d : ColumnList)
      if (d.columnId == QLatin1String(id))
        SetGadgetItemData(ChosenColumnsList, AddGadgetItem(ChosenColumnsList, -1, d.description), ItemDataOf(&d));
  // Links and pictures off, as the peer has neither.
  SetGadgetState(ExcelHyperlinksCheck, 0);
  SetGadgetState(ExcelThumbnailsCheck, 0);
  SetGadgetState(ExcelFixedHeaderCheck, 1);

  StartFolder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
  StartListing();
  ExportDateiName = QString::fromLocal8Bit(argv[3]);
  double best = 1e30, bestCpu = 1e30;
  bool written = true;
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer t;
    t.start();
    const double cpu = ProcessorSeconds();
    written = ExportXlsxViaWriter(OutputTo(ExportDateiName), 1) && written;
    best = std::min(best, double(t.nsecsElapsed()) / 1e9);
    bestCpu = std::min(bestCpu, ProcessorSeconds() - cpu);
  }
  std::printf("xlsx_seconds %.3f\ncpu_xlsx_seconds %.3f\nxlsx_written %d\nxlsx_bytes %lld\nrows %d\n", best, bestCpu,
              written ? 1 : 0,
              static_cast<long long>(QFileInfo(ExportDateiName).size()), CountGadgetItems(ListingGadget));
  if (!written) std::fprintf(stderr, "%s\n", qPrintable(ExportFailure));
  ExportDateiName = QString::fromLocal8Bit(argv[4]);
  std::printf("csv_written %d\n", ExportCsv(OutputTo(ExportDateiName), QStringLiteral(","), 1) ? 1 : 0);
  GuiClose();
  return 0;
}
