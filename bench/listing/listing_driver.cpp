// Lists one folder through the real main window (offscreen) and reports the time of the listing,
// the rows in the table and the peak memory of the process; with a third argument it then writes
// the listing as CSV to that file and reports the time of that too; with a fourth it copies the
// run's list database there (each run has its own, removed when the run ends).
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <cstdio>

#include "../driver_support.h"
#include "base/column_table.h"
#include "base/state.h"
#include "base/system_values.h"
#include "base/text_table.h"
#include "engine/list_table.h"
#include "engine/state.h"
#include "output/separated_text.h"
#include "output/state.h"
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
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s FOLDER WORKDIR [CSVFILE [DATABASECOPY]]\n", argv[0]);
    return 2;
  }
  OpenBenchWindow(argc, argv, argv[2]);
  for (const char* id : {"BASE Name", "BASE Path", "BASE Size", "BASE DateModified", "BASE TimeModified", "EXT Owner"})
    for (const ColumnDefinition& d : ColumnList)
      if (d.columnId == QLatin1String(id))
        SetGadgetItemData(ChosenColumnsList, AddGadgetItem(ChosenColumnsList, -1, d.description), ItemDataOf(&d));

  StartFolder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
  QElapsedTimer t;
  t.start();
  double cpu = ProcessorSeconds();
  StartListing();
  const double seconds = double(t.nsecsElapsed()) / 1e9;
  cpu = ProcessorSeconds() - cpu;
  struct rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("seconds %.3f\ncpu_seconds %.3f\nrows %d\nlisted %lld\npeak_kib %ld\n", seconds, cpu,
              CountGadgetItems(ListingGadget), static_cast<long long>(ListedCount), ru.ru_maxrss);
  if (argc >= 4) {
    ExportDateiName = QString::fromLocal8Bit(argv[3]);
    t.restart();
    cpu = ProcessorSeconds();
    const bool written = ExportCsv(OutputTo(ExportDateiName), QStringLiteral(";"), 1);
    std::printf("export_seconds %.3f\ncpu_export_seconds %.3f\nexport_written %d\n", double(t.nsecsElapsed()) / 1e9,
                ProcessorSeconds() - cpu, written ? 1 : 0);
  }
  if (argc == 5) {
    const QString copy = QString::fromLocal8Bit(argv[4]);
    QFile::remove(copy);
    const bool copied = QFile::copy(ListTableFile(), copy);
    std::printf("database_copied %d\n", copied ? 1 : 0);
  }
  GuiClose();
  return 0;
}
