#include "output/pdf_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "base/column_table.h"
#include "base/dates.h"
#include "base/formatting.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/output_options.h"
#include "output/state.h"
#include "pdf/pdf_writer.h"
#include "platform/gui/long_loop.h"

QString PdfHeaderText, PdfFooterText;
int PdfHeaderY = 0, PdfFooterY = 0;

namespace {

// The alignments of the header and footer lines of the document being made.
int headerAlign = 0, footerAlign = 0;

const QString FontFamily = QStringLiteral("Consolas");
constexpr int FontSize = 9;
constexpr float RowHeight = 3.4f;
constexpr float HeaderRowHeight = RowHeight + 1.0f;
constexpr float LineWidth = 0.25f;
constexpr float HeaderLineWidth = 0.5f;
constexpr float MarginAddition = 5.0f;
constexpr float PageLineHeight = 5.0f;

void Grey(void (*set)(float, float, float), int level) { set(float(level), float(level), float(level)); }

QString Alignment(int align) { return QString(QLatin1String("LCR").at(std::clamp(align, 0, 2))); }

// "<D>", "<T>" and "<S>" (the listed folder) in any case.
QString FillPlaceholders(QString text, const QString& date, const QString& time, const QString& folder) {
  text.replace(QLatin1String("<D>"), date, Qt::CaseInsensitive);
  text.replace(QLatin1String("<T>"), time, Qt::CaseInsensitive);
  text.replace(QLatin1String("<S>"), folder, Qt::CaseInsensitive);
  return text;
}

QString PageNumbered(QString text) {
  return text.replace(QLatin1String("<N>"), QString::number(PdfPageNo()), Qt::CaseInsensitive);
}

// The TAB-separated fields of a row one after the other, so that a row is read once however
// many columns it has; empty texts once the fields are used up.
class RowFields {
 public:
  explicit RowFields(const QString& text) : rest_(text) {}
  QString Next() {
    if (done_) return {};
    const qsizetype tab = rest_.indexOf(u'\t');
    const QStringView field = tab < 0 ? rest_ : rest_.left(tab);
    if (tab < 0) done_ = true;
    else rest_ = rest_.mid(tab + 1);
    return field.toString();
  }

 private:
  QStringView rest_;
  bool done_ = false;
};

// The width of a page in millimetres, from its format ("width,height" in points) and orientation.
double PageWidthMm(const QString& orientation, const QString& format) {
  const double a = format.section(u',', 0, 0).toDouble(), b = format.section(u',', 1, 1).toDouble();
  const double points = orientation == QLatin1String("L") ? std::max(a, b) : std::min(a, b);
  return points / 72.0 * 25.4;
}

// Narrows the widest columns, all to one common width, until the table is at most `room` wide;
// `narrowed` marks the columns that lost width. A table wider than the largest page would run
// off it and lose whole columns.
void FitColumns(std::vector<int>& columnMm, int room, std::vector<bool>& narrowed) {
  auto widthAt = [&](int cap) {
    long long sum = 0;
    for (std::size_t i = 1; i < columnMm.size(); ++i) sum += std::min(columnMm[i], cap);
    return sum;
  };
  int low = 1, high = *std::max_element(columnMm.begin(), columnMm.end());
  while (low < high) {
    const int mid = low + (high - low + 1) / 2;
    if (widthAt(mid) <= room) low = mid;
    else high = mid - 1;
  }
  narrowed.assign(columnMm.size(), false);
  for (std::size_t i = 1; i < columnMm.size(); ++i)
    if (columnMm[i] > low) {
      columnMm[i] = low;
      narrowed[i] = true;
    }
}

// The listing counts a column's width in characters, but a wide character (Chinese, Japanese,
// Korean, emoji) takes two cells of the grid: a column whose values drawn are wider than its
// count of characters is widened to its widest value, so no value runs into the next column.
// Measured in the document's font (with the fonts that stand in for it), in millimetres.
void WidenForDrawnValues(std::vector<int>& columnMm) {
  const int columns = int(columnMm.size()) - 1;
  if (columns < 1) return;
  const float spare = PdfGetStringWidth(QStringLiteral("X")) + 1.0f;
  ListRowReader reader(ListRowReader::Text | ListRowReader::Marker);
  ExportRow row;
  while (reader.Next(row)) {
    // Headings, sums and totals are one cell across the table, cut to its width.
    if (!row.marker.isEmpty() && row.marker != QLatin1String("T")) continue;
    RowFields fields(row.text);
    for (int i = 1; i <= columns; ++i) {
      const QString field = fields.Next();
      // Nothing below U+1100 is wide.
      if (std::none_of(field.begin(), field.end(), [](QChar c) { return c.unicode() >= 0x1100; })) continue;
      const int mm = int(std::lround(PdfGetStringWidth(field) + spare));
      columnMm[std::size_t(i)] = std::max(columnMm[std::size_t(i)], mm);
    }
  }
  reader.Finish();
}

void SetFileMoment(const QString& path, std::time_t moment) {
  const struct timespec times[2] = {{moment, 0}, {moment, 0}};
  ::utimensat(AT_FDCWD, NativePath(path).c_str(), times, 0);
}

}  // namespace

void ChoosePdfPage(int widthMm, QString& orientation, QString& format) {
  static const struct {
    int limit;
    const char* orientation;
    const char* format;
  } pages[] = {{199, "P", "595.28,841.89"},   {284, "L", "595.28,841.89"},     {404, "L", "841.89,1190.55"},
               {579, "L", "1190.55,1683.78"}, {829, "L", "1683.78,2383.94"}};
  for (const auto& p : pages) {
    if (widthMm <= p.limit) {
      orientation = QString::fromLatin1(p.orientation);
      format = QString::fromLatin1(p.format);
      return;
    }
  }
  orientation = QStringLiteral("L");
  format = QStringLiteral("2383.94,3370.39");
}

void DrawPdfHeader(int) {
  PdfSetY(float(PdfHeaderY), 1);
  Grey(PdfSetTextColour, 96);
  PdfCell(0, PageLineHeight, PageNumbered(PdfHeaderText), 0, 1, Alignment(headerAlign), 0, 0);
  PdfLn(PageLineHeight);
}

void DrawPdfFooter(int) {
  PdfSetY(-float(PdfFooterY), 1);
  Grey(PdfSetTextColour, 96);
  PdfCell(0, PageLineHeight, PageNumbered(PdfFooterText), 0, 1, Alignment(footerAlign), 0, 0);
}

int CompressPdfStream(PdfBuffer* buffer) {
  if (!buffer || buffer->Length <= 0) return 0;
  uLongf size = uLongf(std::ceil(double(buffer->Length) * 1.001)) + 12;
  auto* block = static_cast<unsigned char*>(std::calloc(size, 1));
  if (!block) return 0;
  if (compress(block, &size, buffer->Data, uLong(buffer->Length)) != Z_OK) {
    std::free(block);
    return 0;
  }
  std::free(buffer->Data);
  buffer->Data = block;
  buffer->Capacity = qint64(size);
  buffer->Length = qint64(size);
  return 1;
}

bool ExportPdf(const OutputOptions& options, int noAsk) {
  const QString& target = options.target;
  if (!BeginExport(options.listing.get(), target, noAsk, nullptr)) return false;
  const Listing& listing = *options.listing;
  const PageLayoutOptions& page = options.pageLayout;
  {
    // A target that must not or cannot be written is said at once, not after the whole
    // document was built; the writer's save checks it again.
    SavedFile probe(target);
    if (!probe.Open()) {
      ExportFailure = probe.Error();
      ShowArrowCursor();
      CloseExportDatabase();
      ReportExportFailure(target, noAsk);
      return false;
    }
  }
  const int count = CountListRows();
  ExportProgress progress = ExportProgress::Steps(count, 50);

  // Column widths in whole millimetres, measured in the document's own font.
  const std::vector<int>& widths = listing.columnWidths;
  const int columns = std::max<int>(0, int(widths.size()) - 1);
  std::vector<int> columnMm(std::size_t(columns) + 1, 0);
  PdfCreate(QStringLiteral("P"), QStringLiteral("mm"), QString());
  PdfSetFont(FontFamily, QString(), FontSize);
  for (int i = 1; i <= columns; ++i) {
    const QString sample(widths[std::size_t(i)] + 1, QLatin1Char('X'));
    columnMm[std::size_t(i)] = int(std::lround(PdfGetStringWidth(sample) + 1.0f));
  }
  WidenForDrawnValues(columnMm);
  int tableWidth = std::accumulate(columnMm.begin() + 1, columnMm.end(), 0);
  QString orientation, format;
  ChoosePdfPage(tableWidth + page.left + page.right, orientation, format);
  if (orientation == QLatin1String("P") && format == QLatin1String("595.28,841.89"))
    tableWidth = 199 - page.left - page.right;
  // Wider than the largest page (one deep path is enough): the widest columns are narrowed and
  // their values cut with the listing's cut mark.
  std::vector<bool> narrowed(std::size_t(columns) + 1, false);
  const int room = int(std::floor(PageWidthMm(orientation, format) - 2 * MarginAddition - page.left - page.right));
  if (columns > 0 && tableWidth > room) {
    FitColumns(columnMm, std::max(room, columns), narrowed);
    tableWidth = std::accumulate(columnMm.begin() + 1, columnMm.end(), 0);
  }
  const QString cutMark = CutText(QStringLiteral("xx"), 1);

  PdfCreate(orientation, QStringLiteral("mm"), format);
  PdfSetCompressionProc(CompressPdfStream);
  // Every page goes to the file as it ends: a listing of any length needs little memory.
  if (!PdfWriteTo(target)) {
    ExportFailure = PdfSaveError();
    PdfDiscard();
    progress.End();
    ShowArrowCursor();
    CloseExportDatabase();
    ReportExportFailure(target, noAsk);
    return false;
  }

  // The header and footer show the moment in the listing's own formats (the first when off).
  const int dateIndex = std::max(0, listing.DateFormatIndex());
  const int timeIndex = std::max(0, listing.TimeFormatIndex());
  QString timeMask = TimeMasks.value(timeIndex, TimeMasks.value(0));
  timeMask.remove(QLatin1String(" AM"));
  const std::time_t moment = std::time(nullptr);
  const date64 now = Date64(0, 0, 0, 0, 0, 0);
  const QString dateText = FormatDate64(DateMasks.value(dateIndex, DateMasks.value(0)), now);
  const QString timeText = FormatDate64(timeMask, now);

  float left = float(page.left) + MarginAddition, top = float(page.top) + MarginAddition;
  float right = float(page.right) + MarginAddition, bottom = float(page.bottom) + MarginAddition;
  headerAlign = page.headerAlign;
  footerAlign = page.footerAlign;
  if (!page.header.isEmpty()) {
    PdfHeaderText = FillPlaceholders(page.header, dateText, timeText, listing.folder);
    PdfSetHeaderProc(DrawPdfHeader, 0);
    PdfHeaderY = int(top);
    top += RowHeight;
  }
  if (!page.footer.isEmpty()) {
    PdfFooterText = FillPlaceholders(page.footer, dateText, timeText, listing.folder);
    PdfSetFooterProc(DrawPdfFooter, 0);
    PdfFooterY = int(std::lround(bottom + RowHeight));
    bottom += 2 * RowHeight;
  }
  const QString moment_ = dateText + QLatin1Char(' ') + timeText + QStringLiteral("  ") + listing.folder;
  PdfSetTitle(page.header.isEmpty() ? moment_ : PdfHeaderText);
  PdfSetSubject(moment_);
  PdfSetAuthor(QString());
  PdfSetCreator(options.programTitle);

  PdfSetAutoPageBreak(1, bottom);
  PdfSetMargins(left, top, right);
  PdfSetDisplayMode(-1, QStringLiteral("/OneColumn"));
  PdfSetFont(FontFamily, QString(), FontSize);
  Grey(PdfSetTextColour, 0);
  Grey(PdfSetFillColour, 196);
  Grey(PdfSetDrawColour, 228);
  PdfSetLineWidth(LineWidth);
  PdfSetXY(left, top);
  PdfAddPage(orientation, format);

  ForEachListRow(ListRowReader::Text | ListRowReader::Marker, progress, [&](const ExportRow& row) {
    const QString& marker = row.marker;
    if (marker == QLatin1String("T")) {
      Grey(PdfSetDrawColour, 255);
      PdfSetLineWidth(HeaderLineWidth);
      PdfSetFont(FontFamily, QStringLiteral("B"), FontSize);
      RowFields fields(row.text);
      for (int i = 1; i <= columns; ++i) {
        float w = float(columnMm[std::size_t(i)]);
        if (i == columns) w = float(tableWidth) - (PdfGetX() - PdfGetLeftMargin());
        if (narrowed[std::size_t(i)])
          PdfCellTruncated(w, HeaderRowHeight, fields.Next(), 1, 0, QStringLiteral("L"), 1, 0, cutMark);
        else
          PdfCell(w, HeaderRowHeight, fields.Next(), 1, 0, QStringLiteral("L"), 1, 0);
      }
      Grey(PdfSetDrawColour, 228);
      PdfSetLineWidth(LineWidth);
      PdfSetFont(FontFamily, QString(), FontSize);
      PdfLn(-1);
    } else if (marker == QLatin1String("Z")) {
      Grey(PdfSetFillColour, 228);
      PdfSetFont(FontFamily, QStringLiteral("B"), FontSize);
      PdfCellTruncated(float(tableWidth), RowHeight, row.text, 0, 0, QStringLiteral("L"), 1, 0, QStringLiteral("..."));
      PdfSetFont(FontFamily, QString(), FontSize);
      Grey(PdfSetFillColour, 196);
      PdfLn(-1);
    } else if (marker == QLatin1String("S")) {
      Grey(PdfSetTextColour, 96);
      PdfCellTruncated(float(tableWidth), RowHeight, row.text, 0, 0, QStringLiteral("L"), 0, 0, QStringLiteral("..."));
      Grey(PdfSetTextColour, 0);
      PdfLn(-1);
    } else if (marker == QLatin1String("X")) {
      PdfSetFont(FontFamily, QStringLiteral("B"), FontSize);
      PdfCellTruncated(float(tableWidth), RowHeight, row.text, 0, 0, QStringLiteral("L"), 1, 0, QStringLiteral("..."));
      PdfSetFont(FontFamily, QString(), FontSize);
      PdfLn(-1);
    } else if (row.text.isEmpty()) {
      PdfLn(RowHeight);
    } else {
      RowFields fields(row.text);
      for (int i = 1; i <= columns; ++i) {
        const float w = float(columnMm[std::size_t(i)]);
        if (narrowed[std::size_t(i)])
          PdfCellTruncated(w, RowHeight, fields.Next(), i < columns ? -4 : 0, 0, QStringLiteral("L"), 0, 0, cutMark);
        else
          PdfCell(w, RowHeight, fields.Next(), i < columns ? -4 : 0, 0, QStringLiteral("L"), 0, 0);
      }
      PdfLn(-1);
    }
  });
  // A table that could not be read to its end must not pass for the whole list.
  const bool written = !ListReadFailed && PdfSave(target) == 1;
  if (written) {
    SetFileMoment(target, moment);
  } else {
    // A document that could not be saved must not be written under the next name.
    PdfDiscard();
  }
  progress.End();
  ShowArrowCursor();
  CloseExportDatabase();
  if (!written) {
    ExportFailure = ListReadFailed ? QStringLiteral("the listing could not be read to its end") : PdfSaveError();
    if (ExportFailure.isEmpty()) ExportFailure = QStringLiteral("cannot write ") + target;
    ReportExportFailure(target, noAsk);
    return false;
  }
  if (noAsk == 0 && options.window) options.window->ShowWrittenFile(target, T(Text::TXT00491));
  return true;
}
