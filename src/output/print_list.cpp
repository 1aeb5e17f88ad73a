#include "output/print_list.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <memory>

#include "base/column_table.h"
#include "base/dates.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "common/run_folder_names.h"
#include "engine/listing.h"
#include "output/export_frame.h"
#include "output/output_options.h"
#include "output/print.h"
#include "output/state.h"
#include "platform/gui/app.h"
#include "platform/gui/fonts.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"

QString PrintJobToPdfFile;

namespace {

constexpr double RowHeight = 3.4;
constexpr double ColumnAdvance = 1.85;  // per character of a column's width
constexpr double MarginAddition = 5.0;
constexpr double PageLineAdvance = 6.8;  // below the header line, and kept clear above the footer
constexpr double HeaderBandHeight = 3.9;
constexpr double HeadingBandHeight = 3.6;
constexpr double SeparatorWidth = 0.3;
constexpr int FontPoints = 9;
constexpr double ConsolasAdvance = 0.55;  // character width of the layout's face, in em
const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);
const QColor Grey96(96, 96, 96), Grey196(196, 196, 196), Grey228(228, 228, 228);

// The job in progress: its printer, the painter drawing on it, the two fonts and the colour.
struct PrintJob {
  std::unique_ptr<QPrinter> printer;
  std::unique_ptr<QPainter> painter;
  QFont regular, bold;
  QColor textColour = Black;
};
PrintJob job;

// The painter goes before the printer it draws on.
void ResetJob() {
  job.painter.reset();
  job.printer.reset();
  job.regular = job.bold = QFont();
  job.textColour = Black;
}


// "<D>", "<T>" and "<S>" (the listed folder) in any case.
QString FillPlaceholders(QString text, const QString& date, const QString& time, const QString& folder) {
  text.replace(QLatin1String("<D>"), date, Qt::CaseInsensitive);
  text.replace(QLatin1String("<T>"), time, Qt::CaseInsensitive);
  text.replace(QLatin1String("<S>"), folder, Qt::CaseInsensitive);
  return text;
}

// Width of a text in millimetres, measured in the current font on the printer.
double TextWidthMm(const QString& text) {
  const QFontMetricsF metrics(job.painter->font(), job.printer.get());
  return metrics.horizontalAdvance(text) / PrintPxPerMmX;
}

void SelectFont(const QFont& font) { job.painter->setFont(font); }

// The page line of the header or footer at `y`, placed by its alignment between the margins.
void DrawPageLine(const QString& text, int align, double left, double right, double y) {
  const double w = TextWidthMm(text);
  const double between = PrintAreaWidthMm - left - right;
  double x = left;
  if (align == 1) x = left + between / 2 - w / 2;
  else if (align == 2) x = left + between - w;
  DrawPrintElement(QStringLiteral("/"), x, y, 0, 0, Grey96, text);
}

// Covers what ran into the right margin, so the printed table ends at the margin.
void DrawRightMarginStrip(double top, double right, double bottom) {
  DrawPrintElement(QStringLiteral("-"), PrintAreaWidthMm - right, top - 1.0, right, PrintAreaHeightMm - top - bottom + 1.0,
                   White);
}

// The printer a job goes to; null with ExportFailure said when none can be had.
std::unique_ptr<QPrinter> ChoosePrinter(const OutputOptions& options, int noAsk) {
  if (!PrintJobToPdfFile.isEmpty()) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(PrintJobToPdfFile);
    printer->setPageSize(QPageSize(QPageSize::A4));
    return printer;
  }
  if (options.defaultPrinter) {
    const QString name = GetDefaultPrinterName();
    const QPrinterInfo info = name.isEmpty() ? QPrinterInfo() : QPrinterInfo::printerInfo(name);
    if (info.isNull()) {
      ExportFailure = NoDefaultPrinterReason(name);
      // A batch run says it in its one line about the failed output.
      if (noAsk == 0) MessageRequester(T(Text::GAD00009), T(Text::TXT00044), ReqOk);
      return nullptr;
    }
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  // Without a screen no dialog can be answered: the same as cancelling it.
  if (!DialogsShown()) {
    ExportFailure = QStringLiteral("the print dialog cannot be shown without a display");
    return nullptr;
  }
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (!PrintLibrary.selectedPrinter.isEmpty() && !QPrinterInfo::printerInfo(PrintLibrary.selectedPrinter).isNull())
    printer->setPrinterName(PrintLibrary.selectedPrinter);
  printer->setCopyCount(1);
  QPrintDialog dialog(printer.get(), options.window ? options.window->DialogOwner() : nullptr);
  dialog.setWindowTitle(T(Text::GAD00009));
  if (ExecFittedDialog(dialog) != QDialog::Accepted) {
    ExportFailure = QStringLiteral("the print dialog was cancelled");
    return nullptr;
  }
  // Printed into a file the user chose: never into a run's stand-in, which goes with that run.
  const QString file = printer->outputFileName();
  const QString standIn = file.isEmpty() ? QString() : StandInRefusal(file);
  if (!standIn.isEmpty()) {
    ExportFailure = standIn;
    MessageRequester(T(Text::GAD00009), DisplayPath(file) + QStringLiteral("\r\n\r\n") + standIn, ReqOk | ReqIconWarning);
    return nullptr;
  }
  // The next job starts on the printer chosen now.
  PrintLibrary.selectedPrinter = printer->printerName();
  return printer;
}

}  // namespace

int ScalePrintY(double size) { return int(size * PrintPxPerMmY * 25.4 / 72.0); }

int MmToPixelX(double mm) { return int(std::lround(mm * PrintPxPerMmX)); }

void DrawPrintElement(const QString& kind, double x, double y, double width, double height, const QColor& colour,
                      const QString& text, const QColor& background) {
  if (!job.painter) return;
  QPainter& p = *job.painter;
  if (kind == QLatin1String("-")) {
    p.fillRect(QRect(MmToPixelX(x), MmToPixelX(y), MmToPixelX(width), MmToPixelX(height)), colour);
    return;
  }
  if (kind != QLatin1String("/")) return;
  const QFontMetricsF metrics(p.font(), job.printer.get());
  const QPointF topLeft(MmToPixelX(x), MmToPixelX(y));
  if (background != White)
    p.fillRect(QRectF(topLeft, QSizeF(metrics.horizontalAdvance(text), metrics.height())), background);
  p.setPen(colour);
  // Not clipped: a text wider than its column runs on to the right.
  p.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
}

int StartPrintJob(const OutputOptions& options, const QString& jobName, int noAsk) {
  ResetJob();
  job.printer = ChoosePrinter(options, noAsk);
  if (!job.printer) return 0;
  QPrinter& printer = *job.printer;
  if (!PrintLibrary.pageSetupPrinter.isEmpty() && PrintLibrary.pageSetupPrinter == printer.printerName())
    printer.setPageLayout(PrintLibrary.pageSetup);
  printer.setDocName(jobName);
  printer.setFullPage(false);
  job.painter = std::make_unique<QPainter>();
  if (!job.painter->begin(&printer)) {
    const QString name = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    ExportFailure = QStringLiteral("the printer ") + name + QStringLiteral(" did not take the job");
    MessageRequester(T(Text::GAD00009), T(Text::TXT00485) + QStringLiteral("\r\n\r\n") + name, ReqOk | ReqIconError);
    ResetJob();
    return 0;
  }
  PrintLibrary.jobOpen = true;
  const QRectF area = printer.pageLayout().paintRect(QPageLayout::Millimeter);
  PrintAreaWidthMm = area.width();
  PrintAreaHeightMm = area.height();
  PrintPxPerMmX = area.width() > 0 ? printer.width() / area.width() : 0;
  PrintPxPerMmY = area.height() > 0 ? printer.height() / area.height() : 0;
  return 1;
}

bool EndPrintJob() {
  bool ended = true;
  if (job.painter && job.painter->isActive()) ended = job.painter->end();
  PrintLibrary.jobOpen = false;
  ResetJob();
  return ended;
}

bool PrintList(const OutputOptions& options, int noAsk) {
  ExportFailure.clear();
  ClearOutputLosses();
  if (!ListingToPutOut(options.listing.get(), noAsk)) return false;
  const Listing& listing = *options.listing;
  const PageLayoutOptions& page = options.pageLayout;
  const double left = page.left + MarginAddition, right = page.right + MarginAddition;
  const double top = page.top + MarginAddition, bottom = page.bottom + MarginAddition;
  if (!OpenListDatabase(&listing)) {
    ExportFailure = QStringLiteral("there is no listing to print");
    return false;
  }
  if (!StartPrintJob(options, T(Text::Program_Name), noAsk)) {
    CloseExportDatabase();
    return false;
  }
  ShowWaitCursor();
  const int count = CountListRows();
  ExportProgress progress = ExportProgress::Steps(count, 10);

  job.regular = QFont(MapFontFace(QStringLiteral("Consolas")));
  job.regular.setPixelSize(std::max(1, ScalePrintY(FontPoints)));
  {
    // The columns advance by the character width of the layout's own face (0.55 em); a wider
    // monospaced face standing in for it is made just small enough to keep within its columns.
    const double advance = QFontMetricsF(job.regular, job.printer.get()).horizontalAdvance(QLatin1Char('0'));
    const double wanted = ConsolasAdvance * job.regular.pixelSize();
    if (advance > wanted && advance > 0)
      job.regular.setPixelSize(std::max(1, int(job.regular.pixelSize() * wanted / advance)));
  }
  job.bold = job.regular;
  job.bold.setBold(true);
  SelectFont(job.regular);

  // Date and time as the PDF output writes them.
  const int dateIndex = std::max(0, listing.DateFormatIndex());
  const int timeIndex = std::max(0, listing.TimeFormatIndex());
  QString timeMask = TimeMasks.value(timeIndex, TimeMasks.value(0));
  timeMask.remove(QLatin1String(" AM"));
  const date64 now = Date64(0, 0, 0, 0, 0, 0);
  const QString dateText = FormatDate64(DateMasks.value(dateIndex, DateMasks.value(0)), now);
  const QString timeText = FormatDate64(timeMask, now);
  const QString header = page.header.isEmpty() ? QString() : FillPlaceholders(page.header, dateText, timeText, listing.folder);
  const QString footer = page.footer.isEmpty() ? QString() : FillPlaceholders(page.footer, dateText, timeText, listing.folder);

  const std::vector<int>& widths = listing.columnWidths;
  const int columns = std::max<int>(0, int(widths.size()) - 1);
  auto advance = [&widths](int column) { return widths[std::size_t(column)] * ColumnAdvance; };
  const double bandWidth = PrintAreaWidthMm - left - right;
  bool newPage = true;
  int pageNumber = 0;
  double footerReserve = 0;
  double y = top;
  bool pageFailed = false;
  int printed = 0;

  ForEachListRow(ListRowReader::Text | ListRowReader::Marker, progress, [&](const ExportRow& row) {
    ++printed;
    if (newPage) {
      ++pageNumber;
      const QString number = QString::number(pageNumber);
      if (!header.isEmpty()) {
        SelectFont(job.bold);
        DrawPageLine(QString(header).replace(QLatin1String("<N>"), number, Qt::CaseInsensitive), page.headerAlign, left,
                     right, y);
        y += PageLineAdvance;
      }
      if (!footer.isEmpty()) {
        SelectFont(job.regular);
        DrawPageLine(QString(footer).replace(QLatin1String("<N>"), number, Qt::CaseInsensitive), page.footerAlign, left,
                     right, PrintAreaHeightMm - bottom - RowHeight);
        footerReserve = PageLineAdvance;
      }
      newPage = false;
    }
    job.textColour = Black;
    SelectFont(job.regular);
    const QString& marker = row.marker;
    if (marker == QLatin1String("T")) {
      DrawPrintElement(QStringLiteral("-"), left - 0.2, y, bandWidth, HeaderBandHeight, Grey196);
      double x = left;
      for (int i = 1; i <= columns; ++i) {
        if (i > 1) DrawPrintElement(QStringLiteral("-"), x - 1.0, y, SeparatorWidth, HeaderBandHeight, White);
        x += advance(i);
      }
      SelectFont(job.bold);
    } else if (marker == QLatin1String("X")) {
      DrawPrintElement(QStringLiteral("-"), left - 0.2, y, bandWidth, HeaderBandHeight, Grey196);
    } else if (marker == QLatin1String("Z")) {
      DrawPrintElement(QStringLiteral("-"), left - 0.2, y, bandWidth, HeadingBandHeight, Grey228);
    } else if (marker == QLatin1String("S")) {
      job.textColour = Grey96;
    } else if (row.text > QLatin1String(" ")) {
      // Blank rows, and rows whose first column is empty, get no separators.
      double x = left;
      for (int i = 1; i <= columns; ++i) {
        if (i > 1) DrawPrintElement(QStringLiteral("-"), x - 1.0, y, SeparatorWidth, HeaderBandHeight, Grey228);
        x += advance(i);
      }
    }
    double x = left;
    qsizetype from = 0;
    for (int i = 1; i <= std::max(columns, 1) && from <= row.text.size(); ++i) {
      qsizetype tab = row.text.indexOf(u'\t', from);
      if (tab < 0) tab = row.text.size();
      const QString field = row.text.mid(from, tab - from);
      if (!field.isEmpty()) DrawPrintElement(QStringLiteral("/"), x, y, 0, 0, job.textColour, field);
      from = tab + 1;
      if (i <= columns) x += advance(i);
    }
    y += RowHeight;
    if (y + RowHeight > PrintAreaHeightMm - bottom - footerReserve) {
      DrawRightMarginStrip(top, right, bottom);
      if (!job.printer->newPage()) pageFailed = true;
      newPage = true;
      y = top;
    }
  });

  DrawRightMarginStrip(top, right, bottom);
  const bool ended = EndPrintJob() && !pageFailed;
  progress.End();
  ShowArrowCursor();
  CloseExportDatabase();
  if (!ended) {
    ExportFailure = QStringLiteral("the print job could not be finished");
    if (noAsk == 0) MessageRequester(T(Text::GAD00009), T(Text::TXT00485), ReqOk | ReqIconError);
    return false;
  }
  // The pages are out: what the listing could not give is missing from them, and said.
  if (ListReadFailed) RecordUnreadRows(count, printed);
  ShowOutputLosses(noAsk, T(Text::GAD00009), T(Text::TXT00474));
  return true;
}
