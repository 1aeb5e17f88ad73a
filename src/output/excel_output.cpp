/*
 * Builds a new Excel workbook from the open listing by sending text commands through a COM
 * automation object for "Excel.Application". ExportExcel opens the listing, starts Excel, adds a
 * workbook and takes its active sheet into a Run. Run.Columns then sets widths and per-column
 * formats. Each row from ForEachListRow goes to MarkedRow or EntryRow, and Save runs last in a
 * batch run. Run holds the app, workbook and sheet objects, Excel's separators, and the formats
 * that Columns fills and EntryRow reads, so Columns must run before any row. The three objects are
 * released in reverse order of creation.
 */
#include "output/excel_output.h"

#include <QFile>
#include <QImage>
#include <QThread>

#include "base/column_table.h"
#include "base/formatting.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/office_common.h"
#include "output/output_options.h"
#include "output/state.h"
#include "output/thumbnails.h"
#include "platform/com/comate.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/tool_run_folder.h"

namespace {

// Builds Excel's one-based cell reference text, e.g. Cells(3,2) for row 3, column 2.
QString Cells(int r, int c) { return QStringLiteral("Cells(%1,%2)").arg(r).arg(c); }

struct Run {
  SheetOptions o;
  QString target;  // where a batch run puts the workbook
  COMateObject* app = nullptr;
  COMateObject* workbook = nullptr;
  COMateObject* sheet = nullptr;
  QString decimal, thousands;
  bool dropThousands = false;
  // Sized to o.columns + 1 and filled only at the listed positions; other entries stay empty, and
  // TypedCell writes those cells with no number format.
  std::vector<QString> formats;  // the column format of each position, as the set-up leaves it

  void Put(const QString& command) { app->WriteProperty(command); }
  void Call(const QString& command) { app->CallMethod(command); }
  // The value goes through ExcelCellText first, so formula-like text stays text, and is then
  // escaped for the single-quoted command.
  void Value(const QString& cell, const QString& value) {
    Put(cell + QStringLiteral(" = '") + EscapeForComate(ExcelCellText(value)) + u'\'');
  }
  // Passes the cell's own object as the anchor argument; the object is released after the call. A
  // null `shown` leaves out the display text, and the two #opt fill the optional arguments between
  // address and text.
  void Hyperlink(const QString& cell, const QString& address, const QString& shown) {
    COMateObject* object = app->ReadObject(cell);
    if (!object) return;
    QString command = QStringLiteral("ActiveSheet\\Hyperlinks\\Add(") + object->AsArgument() + QStringLiteral(",'") +
                      EscapeForComate(address) + u'\'';
    if (!shown.isNull()) command += QStringLiteral(",#opt,#opt,'") + EscapeForComate(shown) + u'\'';
    Call(command + u')');
    object->Release();
  }
  void LinkFont(const QString& cell) {
    Put(cell + QStringLiteral("\\Font\\Underline = #False"));
    Put(cell + QStringLiteral("\\Font\\ColorIndex = 5"));
  }

  // A column with an explicit width from the settings loses its number format and may wrap.
  // Otherwise the width is the listing's width plus one. Any width above 255 is cut to 255, wraps
  // and loses its format, e.g. a listed width 300 gives 301 and then 255. The listing's own
  // duration format replaces the default "hh:mm:ss.000"; an index outside
  // SpreadsheetDurationFormats keeps the default.
  void Columns(const OutputOptions& options) {
    formats.assign(size_t(o.columns) + 1, QString());
    const int durationIndex = options.listing->options.columns.durationFormat;
    const bool ownDuration = durationIndex >= 0;
    for (int p : o.positions) {
      const int s = p + o.offset;
      QString format = o.formats[size_t(p)];
      if (format == QLatin1String("hh:mm:ss.000") && ownDuration)
        format = SpreadsheetDurationFormats.value(durationIndex, format);
      int w = 0;
      if (!o.widths[size_t(p)].isEmpty()) {
        w = LeadingNumber(o.widths[size_t(p)]);
        format.clear();
        if (!o.wraps[size_t(p)].isEmpty()) Put(QStringLiteral("Columns(%1)\\wraptext = #True").arg(s));
      } else {
        w = (p < int(o.listWidths.size()) ? o.listWidths[size_t(p)] : 0) + 1;
      }
      if (w > 255) {
        w = 255;
        format.clear();
        Put(QStringLiteral("Columns(%1)\\wraptext = #True").arg(s));
      }
      Put(QStringLiteral("Columns(%1)\\ColumnWidth=%2").arg(s).arg(w));
      formats[size_t(p)] = format;
    }
    // With thumbnails, column 1 holds the pictures, so its width comes from ThumbnailsMaxWidth
    // rather than from a listed column.
    if (o.thumbnails) Put(QStringLiteral("Columns(1)\\ColumnWidth=%1").arg(RoundEven(ThumbnailsMaxWidth / 6.5)));
  }

  // Marker "T" writes every column's field as bold text on a filled background and may freeze the
  // first row and set it as print title. "Z" becomes a link when links are on and the text is a
  // local path, otherwise bold text. "S" and "X" write only the first cell as text, and "X" is
  // also bold.
  void MarkedRow(const ExportRow& row, int r) {
    const QString text = row.text;
    const QString first = Cells(r, 1);
    if (row.marker == QLatin1String("T")) {
      for (int k = 1; k <= o.columns; ++k) {
        const QString cell = Cells(r, k + o.offset);
        Call(cell + QStringLiteral("\\Select"));
        Put(QStringLiteral("ActiveCell\\NumberFormat='@'"));
        Put(QStringLiteral("ActiveCell\\Font\\Bold = #True"));
        Put(QStringLiteral("ActiveCell\\Interior\\Color = 15132390"));
        Value(cell, TrimmedField(text, k));
        if (o.fixedHeader) {
          Put(QStringLiteral("ActiveWindow\\SplitColumn = 0"));
          Put(QStringLiteral("ActiveWindow\\SplitRow = 1"));
          Put(QStringLiteral("ActiveWindow\\FreezePanes = #True"));
          sheet->WriteProperty(QStringLiteral("PageSetup\\PrintTitleRows = '1:1'"));
        }
      }
      if (o.thumbnails) {
        Put(first + QStringLiteral("\\Interior\\Color = 15132390"));
        Call(QStringLiteral("Range('A1')\\Select"));
      }
      // Turning updating on and off again lets Excel repaint once after the header, while drawing
      // stays off for the following rows.
      Put(QStringLiteral("ScreenUpdating = #True"));
      Put(QStringLiteral("ScreenUpdating = #False"));
    } else if (row.marker == QLatin1String("Z")) {
      if (o.links && IsLocalPath(text)) {
        Hyperlink(first, text, QString());
        LinkFont(first);
      } else {
        Put(first + QStringLiteral("\\NumberFormat='@'"));
        Value(first, text);
      }
      Put(first + QStringLiteral("\\Font\\Bold = #True"));
    } else if (row.marker == QLatin1String("S")) {
      Put(first + QStringLiteral("\\NumberFormat='@'"));
      Put(first + QStringLiteral("\\Font\\ColorIndex = 16"));
      Value(first, text);
    } else if (row.marker == QLatin1String("X")) {
      Put(first + QStringLiteral("\\NumberFormat='@'"));
      Put(first + QStringLiteral("\\Font\\Bold = #True"));
      Put(first + QStringLiteral("\\Font\\ColorIndex = 16"));
      Value(first, text);
    }
  }

  // Does nothing when there is no thumbnail, the JPEG cannot be read or the run folder is missing.
  // The file is removed right after AddPicture, so the one name "ExcelThumb.jpg" serves every row.
  // The row height is set from the image so the picture fits.
  void Thumbnail(const ExportRow& row, int r) {
    const QByteArray jpeg = ThumbnailJpeg(row.path);
    if (jpeg.isEmpty()) return;
    const QImage image = QImage::fromData(jpeg, "JPEG");
    const QString file = RunWorkFolder() + QStringLiteral("ExcelThumb.jpg");
    if (image.isNull() || RunWorkFolder().isEmpty() || !SaveWholeFile(file, jpeg)) return;
    const qint64 top = sheet->ReadInteger(Cells(r, 1) + QStringLiteral("\\Top"));
    const qint64 left = sheet->ReadInteger(Cells(r, 1) + QStringLiteral("\\Left"));
    sheet->CallMethod(QStringLiteral("Shapes\\AddPicture('") + EscapeForComate(file) +
                      QStringLiteral("',#False,#True,%1,%2,%3,%4)")
                          .arg(left + 4)
                          .arg(top + 3)
                          .arg(RoundEven(image.width() * 0.75))
                          .arg(RoundEven(image.height() * 0.75)));
    QFile::remove(file);
    Put(QStringLiteral("Rows(%1)\\RowHeight=%2").arg(r).arg(RoundEven(image.height() * 0.85)));
  }

  // "AS DATE" and "AS TIME" values that begin with a digit are read with the listing's masks and
  // rewritten as mm/dd/yyyy or hh:ii:ss. An unreadable value leaves the cell empty, and a
  // non-digit start is written unchanged. "#" columns give each cell its own number format built
  // from the value's decimals. The value itself is always written last.
  void TypedCell(const QString& cell, const QString& format, QString value) {
    if (format == QLatin1String("AS DATE")) {
      if (!value.isEmpty() && value[0].isDigit()) {
        date64 d = 0;
        value = ReadSheetDate(value, o.dateIndex, &d) ? FormatDate64(QStringLiteral("%mm/%dd/%yyyy"), d) : QString();
      }
    } else if (format == QLatin1String("AS TIME")) {
      if (!value.isEmpty() && value[0].isDigit()) {
        date64 t = 0;
        // Midnight is a time; only a text the mask cannot read leaves the cell empty.
        value = ReadSheetTime(FoldTwelveHour(value), o.timeIndex, &t) ? FormatDate64(QStringLiteral("%hh:%ii:%ss"), t)
                                                                      : QString();
      }
    } else if (format.startsWith(u'#')) {
      value = NormalizeNumberText(value);
      Put(cell + QStringLiteral("\\NumberFormat='") +
          EscapeForComate(ExcelNumberFormat(value, decimal, thousands, dropThousands)) + u'\'');
    } else if (format.startsWith(u'@')) {
      Put(cell + QStringLiteral("\\NumberFormat='@'"));
    }
    Value(cell, value);
  }

  // The order of the checks decides what a cell becomes. A local path becomes a link first, in any
  // column except linkPos. Then the map column links only values containing "://", and the name
  // column links to the row's real path while showing its value. Every other cell is typed by its
  // column's format.
  void EntryRow(const ExportRow& row, int r) {
    if (o.thumbnails && !row.path.isEmpty()) Thumbnail(row, r);
    for (int k = 1; k <= o.columns; ++k) {
      QString value, bare;
      SheetCellValue(row, k, o, &value, &bare);
      const QString cell = Cells(r, k + o.offset);
      if ((k == 2 || k == 5) && o.sizesOnly && !o.sizesOnlyNoInfo) Put(cell + QStringLiteral("\\HorizontalAlignment = -4152"));
      if (o.links && k != o.linkPos && IsLocalPath(bare)) {
        Hyperlink(cell, bare, value == bare ? QString() : value);
        LinkFont(cell);
      } else if (o.links && k == o.mapPos) {
        if (value.contains(QLatin1String("://"))) Hyperlink(cell, value, QString());
        else Value(cell, value);
      } else if (o.links && k == o.namePos) {
        if (!row.path.isEmpty()) Hyperlink(cell, row.path, value);
        else Value(cell, value);
        LinkFont(cell);
      } else {
        TypedCell(cell, formats[size_t(k)], value);
      }
    }
  }

  // Excel saves into our private file, which is then put in place under the name Excel's
  // version chose: the old file is never deleted first, so a failed save loses nothing.
  bool Save() {
    // Excel versions below 12 get ".xls" and the format number 56; later versions get ".xlsx" and
    // 51.
    const int version = LeadingNumber(app->ReadString(QStringLiteral("Version()")));
    const QString extension = version < 12 ? QStringLiteral(".xls") : QStringLiteral(".xlsx");
    OfficeStore s;
    s.extension = extension;
    s.target = TargetBase(target) + extension;
    s.noFolder = QStringLiteral("no private folder for the workbook");
    s.refused = QStringLiteral("Excel did not save the workbook");
    s.store = [this, version](const QString& file) {
      return sheet->CallMethod(QStringLiteral("SaveAs('") + EscapeForComate(file) +
                               (version < 12 ? QStringLiteral("',56)") : QStringLiteral("',51)")));
    };
    s.close = [this] { Call(QStringLiteral("Quit()")); };
    return StoreOfficeDocument(s);
  }
};

}  // namespace

// Counts decimals after the first '.', builds "9" + thousands + "990" plus decimals, then turns
// every '9' into '#'. Example: "1234.56" with decimal "," and thousands "." gives "#.##0,00", or
// "###0,00" with dropThousands.
QString ExcelNumberFormat(const QString& normalizedValue, const QString& decimal, const QString& thousands,
                          bool dropThousands) {
  const qsizetype dot = normalizedValue.indexOf(u'.');
  const qsizetype decimals = dot < 0 ? 0 : normalizedValue.size() - dot - 1;
  QString format = QStringLiteral("9") + thousands + QStringLiteral("990");
  if (decimals > 0) format += decimal + QString(decimals, u'0');
  format.replace(u'9', u'#');
  if (dropThousands && !thousands.isEmpty()) format.remove(thousands);
  return format;
}

// Only text starting with '=', '+', '-' or '@' is examined. When ClassifyNumberText gives 0 for
// it, an apostrophe is put in front, e.g. "=A1" becomes "'=A1". Numbers such as "-12" keep their
// form only when classified as nonzero.
QString ExcelCellText(const QString& value) {
  if (value.isEmpty()) return value;
  const QChar c = value[0];
  if (c != u'=' && c != u'+' && c != u'-' && c != u'@') return value;
  if (ClassifyNumberText(NormalizeNumberText(value), u'.', u'\'') != 0) return value;
  return u'\'' + value;
}

bool ExportExcel(const OutputOptions& options, int noAsk) {
  ExportFailure.clear();
  int count = 0;
  // OpenSheetListing supplies the row count used for progress and the workbook choice below.
  if (!OpenSheetListing(options, noAsk, Text::TXT00342, &count)) return false;
  Run run;
  run.o = ReadSheetOptions(options);
  run.target = options.target;
  run.app = ComCreateObject(QStringLiteral("Excel.Application"), 0, 1);
  // Without Excel the listing database opened above is closed before returning.
  if (!run.app) {
    OfficeMessage(noAsk, Text::TXT00043, QStringLiteral("there is no automation server \"Excel.Application\""));
    CloseExportDatabase();
    return false;
  }
  QThread::msleep(1000);
  BringMainWindowForward(options, noAsk);
  ShowWaitCursor();
  // Progress is shown from 10 rows with thumbnails and from 100 rows otherwise.
  ExportProgress progress = ExportProgress::Percent(count, run.o.thumbnails ? 10 : 100);
  // The current window state is read first so it can be put back after being set to -4140.
  const qint64 windowState = run.app->ReadInteger(QStringLiteral("WindowState"));
  run.Put(QStringLiteral("WindowState = -4140"));
  run.Put(QStringLiteral("WindowState = %1").arg(windowState));
  run.Put(noAsk != 0 ? QStringLiteral("Visible = #False") : QStringLiteral("Visible = #True"));
  // Excel's own separators are used for the number formats, not the listing's.
  run.decimal = run.app->ReadString(QStringLiteral("Application\\International(3)"));
  run.thousands = run.app->ReadString(QStringLiteral("Application\\International(4)"));
  const ListingOptions& listed = options.listing->options;
  const QString pair = NumberSeparators.value(listed.numberFormat);
  // A separator pair from NumberSeparators shorter than two characters means the own number format
  // has no thousands separator.
  run.dropThousands = listed.numberFormatOn && pair.size() < 2;
  // With 65536 rows or more, the workbook is added under save format 51. The user's default save
  // format is restored right after.
  if (count >= 65536) {
    const qint64 saveFormat = run.app->ReadInteger(QStringLiteral("DefaultSaveFormat"));
    run.Put(QStringLiteral("DefaultSaveFormat = 51"));
    run.workbook = run.app->ReadObject(QStringLiteral("Workbooks\\Add"));
    run.Put(QStringLiteral("DefaultSaveFormat = %1").arg(saveFormat));
  } else {
    run.workbook = run.app->ReadObject(QStringLiteral("Workbooks\\Add"));
  }
  if (run.workbook) run.sheet = run.app->ReadObject(QStringLiteral("ActiveSheet"));
  bool done = false;
  if (!run.sheet) {
    ExportFailure = run.workbook ? QStringLiteral("Excel gave no sheet") : QStringLiteral("Excel gave no workbook");
  } else {
    run.Put(QStringLiteral("ScreenUpdating = #False"));
    BringMainWindowForward(options, noAsk);
    run.Columns(options);
    run.Call(QStringLiteral("Range('A1')\\Select"));
    run.Put(QStringLiteral("ScreenUpdating = #True"));
    run.Put(QStringLiteral("ScreenUpdating = #False"));
    // Every 50 rows with thumbnails, or every 500 otherwise, Excel repaints and scrolls to the
    // current row, then drawing is turned off again.
    const int interval = run.o.thumbnails ? 50 : 500;
    int r = 0;
    ForEachListRow(ListRowReader::Text | ListRowReader::Marker | ListRowReader::Path, progress, [&](const ExportRow& row) {
      ++r;
      if (r % interval == 0) {
        run.Put(QStringLiteral("ScreenUpdating = #True"));
        run.Call(QStringLiteral("Range('A%1')\\Select").arg(r));
        run.Put(QStringLiteral("ScreenUpdating = #False"));
      }
      run.Put(QStringLiteral("Rows(%1)\\VerticalAlignment=-4160").arg(r));
      if (!row.marker.isEmpty()) run.MarkedRow(row, r);
      else run.EntryRow(row, r);
    });
    run.Put(QStringLiteral("ScreenUpdating = #True"));
    run.Call(QStringLiteral("Range('A1')\\Select"));
    if (run.o.landscape) {
      run.sheet->WriteProperty(QStringLiteral("PageSetup\\Orientation=2"));
      QThread::msleep(200);
    }
    // Only a batch run saves, which also quits Excel; a window run leaves Excel open and counts as
    // done.
    done = noAsk > 0 ? run.Save() : true;
  }
  ReleaseObject(run.sheet);
  ReleaseObject(run.workbook);
  ReleaseObject(run.app);
  progress.End();
  ShowArrowCursor();
  CloseExportDatabase();
  return done;
}
