#include "output/calc_output.h"

#include <unistd.h>

#include <QImage>
#include <QThread>

#include "base/formatting.h"
#include "base/state.h"
#include "base/text_table.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/office_common.h"
#include "output/output_options.h"
#include "output/state.h"
#include "output/thumbnails.h"
#include "output/writer_output.h"
#include "platform/com/comate.h"
#include "platform/com/office_bridge.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/tool_run_folder.h"

namespace {

constexpr int LightGrey = 15132390;
constexpr int Grey = 8421504;

QString Quoted(const QString& text) { return u'\'' + EscapeForComate(text) + u'\''; }
QString Number(qint64 n) { return QString::number(n); }

struct Run {
  int noAsk = 0;
  SheetOptions o;
  COMateObject* sm = nullptr;
  COMateObject* desktop = nullptr;
  COMateObject* doc = nullptr;
  COMateObject* sheet = nullptr;
  COMateObject* controller = nullptr;
  COMateObject* graphics = nullptr;  // the office's graphic provider, made at the first picture

  // Every call into the office is checked: what it refused (a cell's value or look, the layout)
  // is counted and said when the output ends.
  static void Put(COMateObject* object, const QString& command) {
    const HRESULT hr = object ? object->WriteProperty(command) : E_FAIL;
    if (hr != S_OK) Refused(object, hr, command);
  }
  static void Call(COMateObject* object, const QString& command) {
    const HRESULT hr = object ? object->CallMethod(command) : E_FAIL;
    if (hr != S_OK) Refused(object, hr, command);
  }
  static void Refused(const COMateObject* object, HRESULT hr, const QString& command) {
    RecordOutputLoss(RefusedCalls, object ? OfficeCallFailure(hr)
                                          : QStringLiteral("the office gave no object for ") + command.section(u' ', 0, 0));
  }
  COMateObject* Cell(int x, int y) {
    return sheet->ReadObject(QStringLiteral("getCellByPosition(%1,%2)").arg(x).arg(y));
  }

  void LockViews() {
    Call(doc, QStringLiteral("lockControllers()"));
    Call(doc, QStringLiteral("addActionLock()"));
  }
  void UnlockViews() {
    Call(doc, QStringLiteral("removeActionLock()"));
    Call(doc, QStringLiteral("unlockControllers()"));
  }

  void PageStyle() {
    COMateObject* styles = doc->ReadObject(QStringLiteral("StyleFamilies\\getByName('PageStyles')"));
    COMateObject* page = styles ? styles->ReadObject(QStringLiteral("getByName('Default')")) : nullptr;
    if (page) {
      if (o.landscape) {
        Put(page, QStringLiteral("IsLandscape = 1"));
        Put(page, QStringLiteral("Width = 29700"));
        Put(page, QStringLiteral("Height = 21000"));
      }
      Put(page, QStringLiteral("TopMargin = 500"));
      Put(page, QStringLiteral("BottomMargin = 500"));
      Put(page, QStringLiteral("LeftMargin = 500"));
      Put(page, QStringLiteral("RightMargin = 500"));
    }
    ReleaseObject(page);
    ReleaseObject(styles);
  }

  void Columns() {
    for (int p : o.positions) {
      COMateObject* column = sheet->ReadObject(QStringLiteral("Columns\\getByIndex(%1)").arg(p + o.offset - 1));
      if (!column) continue;
      int w = 0;
      if (!o.widths[size_t(p)].isEmpty()) {
        w = LeadingNumber(o.widths[size_t(p)]);
        if (!o.wraps[size_t(p)].isEmpty()) Put(column, QStringLiteral("IsTextWrapped  = #True"));
      } else {
        w = p < int(ColumnWidths.size()) ? ColumnWidths[size_t(p)] : 0;
      }
      if (w > 255) {
        w = 255;
        Put(column, QStringLiteral("IsTextWrapped  = #True"));
      }
      Put(column, QStringLiteral("Width = ") + Number(qint64(w) * 190));
      ReleaseObject(column);
    }
    if (o.thumbnails) {
      COMateObject* column = sheet->ReadObject(QStringLiteral("Columns\\getByIndex(0)"));
      Put(column, QStringLiteral("Width = ") + Number(RoundEven(ThumbnailsMaxWidth * 29.5)));
      ReleaseObject(column);
    }
  }

  static void LinkLook(COMateObject* cell) {
    Put(cell, QStringLiteral("CharColor = 255 as integer"));
    Put(cell, QStringLiteral("CharUnderline = 0"));
    Put(cell, QStringLiteral("CharUnderlineColor = 8947967"));
    Put(cell, QStringLiteral("CharUnderlineHasColor = 1"));
  }
  // A link formula: the target is a file URL for a path, the address itself otherwise.
  static void Link(COMateObject* cell, const QString& target, const QString& shown) {
    LinkLook(cell);
    QString formula = QStringLiteral("=HYPERLINK(") + FormulaString(target);
    if (!shown.isNull()) formula += u';' + FormulaString(shown);
    Put(cell, QStringLiteral("formula = ") + Quoted(XmlSafeText(formula + u')')));
  }
  // The office stores the sheet as XML, which cannot hold control characters: they would be
  // dropped from the stored text without a word.
  static void Text(COMateObject* cell, const QString& text) {
    Put(cell, QStringLiteral("String = ") + Quoted(XmlSafeText(text)) + QStringLiteral(" as string"));
  }

  void MarkedRow(const ExportRow& row, int l) {
    if (row.marker == QLatin1String("T")) {
      for (int k = 1; k <= o.columns; ++k) {
        COMateObject* cell = Cell(k + o.offset - 1, l);
        Put(cell, QStringLiteral("CharWeight = 150"));
        Put(cell, QStringLiteral("CellBackColor = ") + Number(LightGrey));
        Text(cell, TrimmedField(row.text, k));
        ReleaseObject(cell);
      }
      if (o.thumbnails) {
        COMateObject* cell = Cell(0, l);
        Put(cell, QStringLiteral("CellBackColor = ") + Number(LightGrey));
        ReleaseObject(cell);
      }
      UnlockViews();
      Call(controller, QStringLiteral("setFirstVisibleRow(0)"));
      if (o.fixedHeader) Call(controller, QStringLiteral("freezeAtPosition(0,1)"));
      LockViews();
      return;
    }
    COMateObject* cell = Cell(0, l);
    if (row.marker == QLatin1String("Z")) {
      Put(cell, QStringLiteral("CharWeight = 150"));
      if (o.links && IsLocalPath(row.text)) Link(cell, MakeFileUrl(row.path.isEmpty() ? row.text : row.path), row.text);
      else Text(cell, row.text);
    } else if (row.marker == QLatin1String("S")) {
      Put(cell, QStringLiteral("CharColor = ") + Number(Grey) + QStringLiteral(" as integer"));
      Text(cell, row.text);
    } else if (row.marker == QLatin1String("X")) {
      Put(cell, QStringLiteral("CharWeight = 150"));
      Put(cell, QStringLiteral("CharColor = ") + Number(Grey) + QStringLiteral(" as integer"));
      Text(cell, row.text);
    }
    ReleaseObject(cell);
  }

  // The office's picture of a JPEG file, read now and held in the document: a shape that only
  // linked the file would show whatever the file holds last. The file goes once it is read.
  COMateObject* EmbeddedPicture(const QString& file) {
    if (!graphics) graphics = sm->ReadObject(QStringLiteral("CreateInstance('com.sun.star.graphic.GraphicProvider')"));
    if (!graphics) return nullptr;
    auto where = ComCreateSafeArray(VT_DISPATCH, 0, 1);
    if (auto url = MakeTextPropertyValue(QStringLiteral("URL"), MakeFileUrl(file))) where->elements[0] = ComVariant::Object(url);
    COMateObject* picture = nullptr;
    {
      ComHeldVariant argument(ComVariant::Array(where));
      picture = graphics->ReadObject(QStringLiteral("queryGraphic(") + argument.AsArgument() + u')');
    }
    ComDestroySafeArray(where);
    return picture;
  }

  void Thumbnail(const ExportRow& row, COMateObject* rowObject, int l) {
    const QByteArray jpeg = ThumbnailJpeg(row.path);
    if (jpeg.isEmpty()) return;
    const QImage image = QImage::fromData(jpeg, "JPEG");
    const QString file = RunWorkFolder() + QStringLiteral("CalcThumb.jpg");
    if (image.isNull() || RunWorkFolder().isEmpty() || !SaveWholeFile(file, jpeg)) return;
    COMateObject* picture = EmbeddedPicture(file);
    ::unlink(NativePath(file).c_str());
    if (!picture) return;
    Put(rowObject, QStringLiteral("Height = ") + Number(qint64(image.height()) * 32));
    COMateObject* shape = doc->ReadObject(QStringLiteral("CreateInstance('com.sun.star.drawing.GraphicObjectShape')"));
    if (!shape) {
      ReleaseObject(picture);
      return;
    }
    // A shape anchored to a cell while the views are locked, or given its picture and size
    // before it is on the page, leaves the office's record of its cell half made: with two such
    // shapes, storing the document writes rows without end until the disk is full (LibreOffice
    // 7.4). So the views are free while the shape is placed, and it is on the page first.
    UnlockViews();
    COMateObject* page = doc->ReadObject(QStringLiteral("DrawPages\\getByIndex(0)"));
    Call(page, QStringLiteral("add(") + shape->AsArgument() + u')');
    Put(shape, QStringLiteral("Graphic = ") + picture->AsArgument());
    COMateObject* size = shape->ReadObject(QStringLiteral("Size"));
    if (size) {
      Put(size, QStringLiteral("Width = ") + Number(qint64(image.width()) * 28));
      Put(size, QStringLiteral("Height = ") + Number(qint64(image.height()) * 28));
      Put(shape, QStringLiteral("Size = ") + size->AsArgument());
    }
    COMateObject* anchor = Cell(0, l);
    COMateObject* position = anchor ? anchor->ReadObject(QStringLiteral("Position")) : nullptr;
    if (position) {
      const qint64 x = position->ReadInteger(QStringLiteral("X")) + 50;
      const qint64 y = position->ReadInteger(QStringLiteral("Y")) + 30;
      Put(position, QStringLiteral("X = ") + Number(x));
      Put(position, QStringLiteral("Y = ") + Number(y));
      Put(shape, QStringLiteral("Position = ") + position->AsArgument());
    }
    if (anchor) Put(shape, QStringLiteral("Anchor = ") + anchor->AsArgument());
    Put(shape, QStringLiteral("MoveProtect = #True"));
    Put(shape, QStringLiteral("SizeProtect = #True"));
    LockViews();
    ReleaseObject(shape);
    ReleaseObject(page);
    ReleaseObject(size);
    ReleaseObject(anchor);
    ReleaseObject(position);
    ReleaseObject(picture);
  }

  void TypedCell(COMateObject* cell, const QString& format, const QString& value) {
    if (format == QLatin1String("AS DATE")) {
      date64 d = 0;
      if (!value.isEmpty() && value[0].isDigit() && ReadSheetDate(value, o.dateIndex, &d))
        Put(cell, QStringLiteral("FormulaLocal = ") + Quoted(FormatDate64(QStringLiteral("%yyyy-%mm-%dd"), d)));
      return;
    }
    if (format == QLatin1String("AS TIME")) {
      date64 t = 0;
      // An unreadable time stays empty; midnight is a time like any other.
      if (!value.isEmpty() && value[0].isDigit() && ReadSheetTime(FoldTwelveHour(value), o.timeIndex, &t))
        Put(cell, QStringLiteral("FormulaLocal = ") + Quoted(FormatDate64(QStringLiteral("%hh:%ii:%ss"), t)));
      return;
    }
    const bool numberColumn = format.startsWith(u'#');
    if (numberColumn || format.startsWith(QLatin1String("hh:mm:ss"))) {
      const QString number = numberColumn ? NormalizeNumberText(value) : value;
      switch (ClassifyNumberText(number, u'.', u'\'')) {
        case 1:
          Put(cell, QStringLiteral("Value = ") + number + QStringLiteral(" as double"));
          return;
        case 2: {
          ComHeldVariant real(ComVariant::Double(number.toDouble()));
          Put(cell, QStringLiteral("Value = ") + real.AsArgument());
          return;
        }
        default:
          Text(cell, number);
          return;
      }
    }
    Text(cell, value);
  }

  void EntryRow(const ExportRow& row, int l) {
    for (int k = 1; k <= o.columns; ++k) {
      QString value, bare;
      SheetCellValue(row, k, o, &value, &bare);
      COMateObject* cell = Cell(k + o.offset - 1, l);
      if (!cell) {
        Refused(nullptr, E_FAIL, QStringLiteral("getCellByPosition(%1,%2)").arg(k + o.offset - 1).arg(l));
        continue;
      }
      if ((k == 2 || k == 5) && o.sizesOnly && !o.sizesOnlyNoInfo) Put(cell, QStringLiteral("HoriJustify = 3"));
      if (o.links && k != o.linkPos && IsLocalPath(bare)) {
        // The link goes to the real path: the shown one has lost what a name may hold.
        Link(cell, MakeFileUrl(RealPathOf(bare, row)), value);
      } else if (o.links && k == o.mapPos) {
        if (value.contains(QLatin1String("://"))) Link(cell, value, QString());
        else Text(cell, value);
      } else if (o.links && k == o.namePos) {
        if (!row.path.isEmpty()) Link(cell, MakeFileUrl(row.path), value);
        else Text(cell, value);
      } else {
        TypedCell(cell, o.formats[size_t(k)], value);
      }
      ReleaseObject(cell);
    }
  }

  void Row(const ExportRow& row, int l) {
    const int interval = o.thumbnails ? 20 : 200;
    if (l >= interval && l % interval == 0) {
      // The view catches up now and then, so the user sees the sheet grow.
      Put(controller, QStringLiteral("zoomValue = 110"));
      Put(controller, QStringLiteral("zoomValue = 100"));
      UnlockViews();
      Call(controller, QStringLiteral("setFirstVisibleRow(%1)").arg(l - 10));
      LockViews();
    }
    COMateObject* rowObject = sheet->ReadObject(QStringLiteral("Rows\\getByIndex(%1)").arg(l));
    Put(rowObject, QStringLiteral("VertJustify = 1"));
    if (!row.marker.isEmpty()) {
      MarkedRow(row, l);
    } else {
      if (o.thumbnails && !row.path.isEmpty()) Thumbnail(row, rowObject, l);
      EntryRow(row, l);
    }
    ReleaseObject(rowObject);
  }

  bool Store() {
    OfficeStore s;
    s.extension = QStringLiteral(".ods");
    s.target = CalcTargetPath;
    s.noFolder = QStringLiteral("no private folder for the office's document");
    s.refused = QStringLiteral("the office did not store the spreadsheet: ");
    s.withOfficeWords = true;
    s.store = [this](const QString& file) {
      auto none = ComCreateSafeArray(VT_DISPATCH, 0, 3);
      HRESULT hr = S_OK;
      {
        ComHeldVariant argument(ComVariant::Array(none));
        hr = doc->CallMethod(QStringLiteral("storeToURL(") + Quoted(MakeFileUrl(file)) + QStringLiteral(", ") +
                             argument.AsArgument() + u')');
      }
      QThread::msleep(300);
      ComDestroySafeArray(none);
      return hr;
    };
    s.close = [this] { Call(doc, QStringLiteral("dispose")); };
    return StoreOfficeDocument(s);
  }
};

}  // namespace

QString FormulaString(const QString& text) {
  QString doubled = text;
  doubled.replace(u'"', QStringLiteral("\"\""));
  return u'"' + doubled + u'"';
}

bool ExportCalc(const OutputOptions& options, int noAsk) {
  ExportFailure.clear();
  ClearOutputLosses();
  int count = 0;
  if (!OpenSheetListing(options, noAsk, Text::TXT00344, &count)) return false;

  Run run;
  run.noAsk = noAsk;
  run.o = ReadSheetOptions(options);
  UseOffice(noAsk > 0 ? OfficeKind::OwnOffice : OfficeKind::UsersOffice);
  ExportProgress progress = ExportProgress::Percent(0, 1);
  auto finish = [&](bool done) {
    ReleaseObject(run.graphics);
    ReleaseObject(run.controller);
    ReleaseObject(run.sheet);
    ReleaseObject(run.doc);
    ReleaseObject(run.desktop);
    ReleaseObject(run.sm);
    progress.End();
    ShowArrowCursor();
    CloseExportDatabase();
    if (noAsk > 0) EndOfficeSession();
    if (done) ShowOutputLosses(noAsk, T(Text::TXT00013), T(Text::TXT00474));
    else ClearOutputLosses();
    return done;
  };

  if (!ReachOfficeDesktop(noAsk, Text::TXT00049, &run.sm, &run.desktop)) return finish(false);
  {
    auto load = ComCreateSafeArray(VT_DISPATCH, 0, 3);
    if (auto hidden = MakePropertyValue(QStringLiteral("Hidden"), noAsk != 0 ? 1 : 0)) load->elements[0] = ComVariant::Object(hidden);
    ComHeldVariant argument(ComVariant::Array(load));
    run.doc = run.desktop->ReadObject(QStringLiteral("loadComponentFromURL('private:factory/scalc', '_blank', 0, ") +
                                      argument.AsArgument() + u')');
    ComDestroySafeArray(load);
  }
  if (!run.doc) {
    ShowArrowCursor();
    OfficeMessage(noAsk, Text::TXT00049, ComLastError().exceptionText);
    return finish(false);
  }
  run.sheet = run.doc->ReadObject(QStringLiteral("Sheets\\getByIndex(0)"));
  if (!run.sheet) {
    ExportFailure = QStringLiteral("the office's spreadsheet has no sheet");
    return finish(false);
  }
  BringMainWindowForward(options, noAsk);
  progress = ExportProgress::Percent(count, run.o.thumbnails ? 10 : 100);

  Run::Put(run.doc, QStringLiteral("SpellOnline = 0"));
  run.PageStyle();
  run.Columns();
  run.controller = run.doc->ReadObject(QStringLiteral("getCurrentController()"));
  Run::Put(run.controller, QStringLiteral("zoomType = 3"));
  Run::Put(run.controller, QStringLiteral("zoomValue = 100"));
  run.LockViews();
  int l = 0;
  ForEachListRow(ListRowReader::Text | ListRowReader::Marker | ListRowReader::Path, progress,
                 [&](const ExportRow& row) { run.Row(row, l++); });
  run.UnlockViews();
  Run::Put(run.controller, QStringLiteral("zoomType = 3"));
  Run::Put(run.controller, QStringLiteral("zoomValue = 110"));
  Run::Put(run.controller, QStringLiteral("zoomValue = 100"));
  Run::Call(run.controller, QStringLiteral("setFirstVisibleRow(0)"));
  ReleaseObject(run.controller);

  // From the window the sheet stays open with the rows the listing gave; a batch run stores
  // nothing then (Store).
  if (noAsk == 0 && ListReadFailed) RecordUnreadRows(count, l);
  const bool done = noAsk > 0 ? run.Store() : true;
  return finish(done);
}
