// Writes one synthetic listing with the PDF writer and with QPdfWriter, drawing the same cells
// in the same font, and compares rows per second. Run from the command line; see bench/README.md.
#include <zlib.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "../machine_line.h"
#include "output/pdf_output.h"
#include "pdf/pdf_writer.h"

namespace {
// Every row, the header included, must hold at least this many fields, because each loop below
// indexes fields 0 to Columns-1.
constexpr int Columns = 8;
// Height in millimetres of each body row in both writers; the header row is 4.4 mm in both.
constexpr float RowHeight = 3.4f;

// rows[0] is the header, followed by the generated rows; widths holds, per column, the length in
// characters of the longest text over all rows, the header included.
struct Listing {
  std::vector<QStringList> rows;
  std::vector<int> widths;  // characters, as the listing measures them
};

// The fixed seed makes every run with the same count produce the same rows, so figures of two runs
// compare.
Listing MakeListing(int count) {
  static const char* folders[] = {"/home/anna/Documents/Projects/2024/Tabulon/src/engine",
                                  "/home/anna/Pictures/Holidays/Lisboa 2023/Raw",
                                  "/srv/share/Accounting/Invoices/Q3/Suppliers",
                                  "/home/anna/Music/Various Artists/Compilation (Disc 2)",
                                  "/usr/share/doc/libqt6core6/examples/corelib/threads"};
  static const char* stems[] = {"folder_walk", "IMG_", "invoice-", "Track ", "mandelbrot-widget"};
  static const char* extensions[] = {"cpp", "CR2", "pdf", "flac", "md"};
  static const char* owners[] = {"anna", "root", "backup", "www-data"};
  std::mt19937 random(42);
  Listing l;
  l.widths.assign(Columns, 0);
  const QStringList header = {"Name", "Path", "Size", "Modified", "Time", "Ext.", "Attr.", "Owner"};
  l.rows.push_back(header);
  for (int i = 0; i < count; ++i) {
    // One draw picks folder, stem and extension together, so a row's name, path and extension
    // column agree.
    const int kind = int(random() % 5);
    const QString ext = QString::fromLatin1(extensions[kind]);
    // For example, stem "IMG_", number 1000 + r % 90000 (a value from 1000 to 90999) and extension
    // "CR2" give a name such as "IMG_12345.CR2".
    const QString name = QString::fromUtf8(stems[kind]) + QString::number(1000 + random() % 90000) + u'.' + ext;
    QStringList row;
    row << name << QString::fromUtf8(folders[kind]) + u'/' + name
        << QString::number(random() % 50000000) << QStringLiteral("2024-%1-%2")
                                                     .arg(1 + random() % 12, 2, 10, QChar(u'0'))
                                                     .arg(1 + random() % 28, 2, 10, QChar(u'0'))
        << QStringLiteral("%1:%2:%3")
               .arg(random() % 24, 2, 10, QChar(u'0'))
               .arg(random() % 60, 2, 10, QChar(u'0'))
               .arg(random() % 60, 2, 10, QChar(u'0'))
        << ext << QStringLiteral("A") << QString::fromLatin1(owners[random() % 4]);
    l.rows.push_back(row);
  }
  // Header texts count too: the header "Modified" has 8 characters, but the dates such as
  // "2024-03-07" have 10, so that column's width is 10.
  for (const QStringList& row : l.rows)
    for (int c = 0; c < Columns; ++c) l.widths[size_t(c)] = std::max(l.widths[size_t(c)], int(row[c].size()));
  return l;
}

struct Layout {
  std::vector<float> columnMm;
  float tableWidth = 0;
  QString faceName;
};

// Column widths in millimetres from the widest text, as the PDF output measures them.
Layout Measure(const Listing& l) {
  Layout layout;
  // Opens a throwaway document only to load the font and measure; a column of width w gets the
  // width of w+1 X's plus 1 mm, rounded to whole millimetres.
  PdfCreate("P", "mm", "");
  PdfSetFont("Consolas", "", 9);
  for (int w : l.widths) {
    const float mm = std::round(PdfGetStringWidth(QString(w + 1, u'X')) + 1.0f);
    layout.columnMm.push_back(mm);
    layout.tableWidth += mm;
  }
  // The face the PDF writer actually loaded is handed to WriteQt, so both files draw with the same
  // face; the fixed name is used only when no font was loaded.
  layout.faceName = PdfDocument.Fonts.empty() ? QStringLiteral("DejaVu Sans Mono") : PdfDocument.Fonts[0].FaceName;
  return layout;
}

double WriteOurs(const Listing& l, const Layout& layout, const QString& path) {
  const auto start = std::chrono::steady_clock::now();
  // Measuring runs again inside the timed span, so our figure includes the width measurement that
  // WriteQt receives ready-made; the PdfCreate after it starts a fresh document.
  Measure(l);
  PdfCreate("L", "mm", "841.89,1190.55");
  PdfSetCompressionProc(CompressPdfStream);
  PdfWriteTo(path);  // as the PDF output writes: each page goes to the file as it ends
  // The writer breaks pages itself 15 mm above the bottom edge; WriteQt imitates this with its own
  // trigger.
  PdfSetAutoPageBreak(1, 15);
  PdfSetMargins(15, 15, 15);
  PdfSetDisplayMode(-1, "/OneColumn");
  PdfSetFont("Consolas", "", 9);
  PdfSetTextColour(0, 0, 0);
  PdfSetFillColour(196, 196, 196);
  PdfSetDrawColour(228, 228, 228);
  PdfSetLineWidth(0.25f);
  PdfSetXY(15, 15);
  PdfAddPage("L", "841.89,1190.55");
  bool first = true;
  for (const QStringList& row : l.rows) {
    // The header is drawn bold and filled with white borders, then the body font and grey draw
    // colour are restored before the first data row.
    if (first) {
      PdfSetDrawColour(255, 255, 255);
      PdfSetFont("Consolas", "B", 9);
      for (int c = 0; c < Columns; ++c) PdfCell(layout.columnMm[size_t(c)], 4.4f, row[c], 1, 0, "L", 1, 0);
      PdfSetDrawColour(228, 228, 228);
      PdfSetFont("Consolas", "", 9);
      PdfLn(-1);
      first = false;
      continue;
    }
    for (int c = 0; c < Columns; ++c)
      PdfCell(layout.columnMm[size_t(c)], RowHeight, row[c], c < Columns - 1 ? -4 : 0, 0, "L", 0, 0);
    PdfLn(-1);
  }
  // The end time is taken after saving, so writing the file is part of the figure; a failure is
  // only reported, and the time is still returned.
  const int ok = PdfSave(path);
  const auto end = std::chrono::steady_clock::now();
  if (!ok) std::fprintf(stderr, "PdfSave failed: %d\n", PdfDocument.LastError);
  return std::chrono::duration<double>(end - start).count();
}

double WriteQt(const Listing& l, const Layout& layout, const QString& path) {
  const auto start = std::chrono::steady_clock::now();
  // At 720 dots per inch there are 720 / 25.4, about 28.35, device units per millimetre; all
  // positions are kept in millimetres and multiplied by px when drawn.
  QPdfWriter writer(path);
  writer.setResolution(720);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A3), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0),
                                   QPageLayout::Millimeter));
  const double px = 720 / 25.4;  // device pixels per millimetre
  QPainter painter(&writer);
  QFont font(layout.faceName);
  font.setPointSizeF(9);
  QFont bold = font;
  bold.setBold(true);
  const QColor grey(196, 196, 196), line(228, 228, 228);
  // 297 mm is the height of A3 in landscape, so rows must end by 282 mm. After the 4.4 mm header,
  // the first page holds 77 rows of 3.4 mm, since 19.4 + 77 × 3.4 = 281.2. Later pages start again
  // at 15 mm and hold 78 rows. The header is not repeated on later pages.
  const double pageHeight = 297.0, left = 15, top = 15, trigger = pageHeight - 15;
  double y = top;
  bool first = true;
  for (const QStringList& row : l.rows) {
    const double h = first ? 4.4 : RowHeight;
    if (y + h > trigger) {
      writer.newPage();
      y = top;
    }
    double x = left;
    painter.setFont(first ? bold : font);
    for (int c = 0; c < Columns; ++c) {
      const double w = layout.columnMm[size_t(c)];
      const QRectF cell(x * px, y * px, w * px, h * px);
      if (first) {
        painter.fillRect(cell, grey);
        painter.setPen(QPen(Qt::white, 0.5 * px));
        painter.drawRect(cell);
      } else if (c < Columns - 1) {
        painter.setPen(QPen(line, 0.25 * px));
        painter.drawLine(QPointF((x + w) * px, y * px), QPointF((x + w) * px, (y + h) * px));
      }
      painter.setPen(Qt::black);
      // The text is inset 1 mm from the cell's left edge and centred vertically, matching the left
      // alignment used by our writer.
      painter.drawText(cell.adjusted(1 * px, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, row[c]);
      x += w;
    }
    y += h;
    first = false;
  }
  // Ending the painter finishes the file before the end time is taken, so Qt's file output is
  // timed as well.
  painter.end();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - start).count();
}

// Processor time (user + system) of this process so far, in seconds.
double ProcessorSeconds() {
  // This clock counts every thread of this process but not child processes, so the qpdf checks run
  // later add nothing.
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Waits up to ten minutes. The result is "ok" only for a normal exit with code 0; waitForFinished
// also returns false when qpdf cannot be started, which is then reported as "timeout".
const char* QpdfCheck(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
  if (!p.waitForFinished(600000)) return "timeout";
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? "ok" : "FAILED";
}
}  // namespace

int main(int argc, char** argv) {
  // A platform chosen by the caller is kept; otherwise the run needs no display. The
  // QGuiApplication is needed for QPdfWriter and QFont.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  PdfModuleInit();
  std::vector<int> counts;
  // Each argument is a row count; with no arguments the counts are 10000 and 100000.
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {10000, 100000};
  QTemporaryDir dir;
  std::printf("%s\n", MachineLine().c_str());
  std::printf("%9s %14s %14s %7s %12s %12s %8s %8s\n", "rows", "ours rows/s", "Qt rows/s", "ratio", "ours bytes",
              "Qt bytes", "ours", "Qt");
  for (int count : counts) {
    const Listing listing = MakeListing(count);
    const Layout layout = Measure(listing);
    const QString ours = dir.filePath(QStringLiteral("ours-%1.pdf").arg(count));
    const QString qt = dir.filePath(QStringLiteral("qt-%1.pdf").arg(count));
    double cpu = ProcessorSeconds();
    const double oursSeconds = WriteOurs(listing, layout, ours);
    const double oursCpu = ProcessorSeconds() - cpu;
    cpu = ProcessorSeconds();
    const double qtSeconds = WriteQt(listing, layout, qt);
    const double qtCpu = ProcessorSeconds() - cpu;
    // Rows per second is count / seconds, so 100000 rows in 2 s gives 50000. The ratio is Qt's
    // time over ours: ours 2 s and Qt 5 s print 2.5x.
    std::printf("%9d %14.0f %14.0f %6.1fx %12lld %12lld %8s %8s\n", count, count / oursSeconds, count / qtSeconds,
                qtSeconds / oursSeconds, static_cast<long long>(QFileInfo(ours).size()),
                static_cast<long long>(QFileInfo(qt).size()), QpdfCheck(ours), QpdfCheck(qt));
    // The empty %9s indents this detail line under the rows column.
    std::printf("%9s ours %.3f s (%.2f us/row), Qt %.3f s (%.2f us/row); processor time ours %.3f s, Qt %.3f s, "
                "ratio %.1fx; load %s\n",
                "", oursSeconds, 1e6 * oursSeconds / count, qtSeconds, 1e6 * qtSeconds / count, oursCpu, qtCpu,
                oursCpu > 0 ? qtCpu / oursCpu : 0.0, LoadAverages().c_str());
    // Flushing shows each count's lines before the next, possibly long, count starts.
    std::fflush(stdout);
  }
  return 0;
}
