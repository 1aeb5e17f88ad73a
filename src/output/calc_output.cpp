#include "output/calc_output.h"

#include <unistd.h>

#include <QDate>
#include <QImage>
#include <QThread>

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
#include "output/writer_output.h"
#include "platform/com/command_strings.h"
#include "platform/com/comate.h"
#include "platform/com/office_bridge.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/tool_run_folder.h"

namespace {

bool cellByCell = false;

constexpr int LightGrey = 15132390;
constexpr int Grey = 8421504;

QString Quoted(const QString& text) { return u'\'' + EscapeForComate(text) + u'\''; }
QString Number(qint64 n) { return QString::number(n); }

struct Run {
  int noAsk = 0;
  SheetOptions o;
  QString target;  // where a batch run puts the document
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
        w = p < int(o.listWidths.size()) ? o.listWidths[size_t(p)] : 0;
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
  static QString LinkFormula(const QString& target, const QString& shown) {
    QString formula = QStringLiteral("=HYPERLINK(") + FormulaString(target);
    if (!shown.isNull()) formula += u';' + FormulaString(shown);
    return XmlSafeText(formula + u')');
  }
  static void Link(COMateObject* cell, const QString& target, const QString& shown) {
    LinkLook(cell);
    Put(cell, QStringLiteral("formula = ") + Quoted(LinkFormula(target, shown)));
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

  // A value of a number or duration column as the sheet takes it: a number (its plain text in
  // `number`), or a text that keeps what the listing shows, separators and all; a number that a
  // double would change is such a text too.
  static SheetNumber NumberCell(const QString& format, const QString& value, QString* number) {
    *number = format.startsWith(u'#') ? NormalizeNumberText(value) : value;
    return ClassifySheetNumber(*number);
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
    if (format.startsWith(u'#') || format.startsWith(QLatin1String("hh:mm:ss"))) {
      QString number;
      switch (NumberCell(format, value, &number)) {
        case SheetNumber::Integer:
          Put(cell, QStringLiteral("Value = ") + number + QStringLiteral(" as double"));
          return;
        case SheetNumber::Decimal: {
          ComHeldVariant real(ComVariant::Double(number.toDouble()));
          Put(cell, QStringLiteral("Value = ") + real.AsArgument());
          return;
        }
        case SheetNumber::BeyondDouble:
          Put(cell, QStringLiteral("HoriJustify = 3"));
          Text(cell, value);
          return;
        case SheetNumber::Text:
          Text(cell, value);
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
    if (l >= interval && l % interval == 0) Refresh(l);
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

  // ---- Rows in blocks ----
  //
  // Without pictures the rows go to the office a block at a time, since every call crosses to
  // the office's process and a call per cell costs far more than the office's own work. A block
  // is at most one refresh interval of rows. Its texts and numbers go in with one data array
  // (dates and times as the numbers the office makes of them, with the number format it gives
  // them), its links with one formula array per run down a column, each look with one call per
  // property on all its cells, and the rows' alignment with one call. The sheet ends as writing
  // cell by cell leaves it; whatever the office refuses in a block goes again cell by cell.

  enum LookBit : unsigned { Bold = 1, GreyBack = 2, GreyText = 4, LinkedLook = 8, Right = 16, DateLook = 32, TimeLook = 64 };
  struct BlockCell {
    enum Kind : quint8 { Empty, Text, Value, Date, Time, Formula, Single };
    Kind kind = Empty;
    unsigned looks = 0;
    double value = 0;
    // Text: the text; Formula: the formula; Date, Time: the text the office reads; Single: the
    // put command of a cell that goes alone.
    QString text;
  };
  struct Rect {
    int x0, y0, x1, y1;
  };
  std::vector<std::vector<BlockCell>> block;
  int blockFirst = 0;  // the sheet row of the block's first row
  int lastColumn = -1;  // the sheet's last column: a row's look covers the whole row
  // The number format the office gives a date or a time it reads: learnt from the first such
  // cell, which goes alone as before; -1 not learnt yet, -2 they all go alone.
  qint64 dateFormat = -1, timeFormat = -1;

  // The day the office makes of "yyyy-mm-dd" (days since 30 December 1899). Years before 1900
  // or of another form go alone.
  static bool DateSerial(const QString& text, double* serial) {
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
      if (text[i] < u'0' || text[i] > u'9') return false;
    const QDate date(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    if (!date.isValid() || date.year() < 1900) return false;
    *serial = double(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay());
    return true;
  }
  // The fraction of a day the office makes of "hh:mm:ss".
  static bool TimeSerial(const QString& text, double* serial) {
    if (text.size() != 8 || text[2] != u':' || text[5] != u':') return false;
    for (int i : {0, 1, 3, 4, 6, 7})
      if (text[i] < u'0' || text[i] > u'9') return false;
    const int h = text.left(2).toInt(), m = text.mid(3, 2).toInt(), s = text.mid(6, 2).toInt();
    if (h > 23 || m > 59 || s > 59) return false;
    *serial = (double(h) * 3600 + double(m) * 60 + double(s)) / 86400.0;
    return true;
  }

  static void SetText(BlockCell& cell, const QString& text) {
    cell.kind = BlockCell::Text;
    cell.text = XmlSafeText(text);
  }
  static void SetFormula(BlockCell& cell, const QString& formula) {
    cell.kind = BlockCell::Formula;
    cell.looks |= LinkedLook;
    cell.text = formula;
  }
  static void SetSingle(BlockCell& cell, const QString& command) {
    cell.kind = BlockCell::Single;
    cell.text = command;
  }

  void TypedBlockCell(BlockCell& cell, const QString& format, const QString& value) {
    if (format == QLatin1String("AS DATE")) {
      date64 d = 0;
      if (value.isEmpty() || !value[0].isDigit() || !ReadSheetDate(value, o.dateIndex, &d)) return;
      const QString local = FormatDate64(QStringLiteral("%yyyy-%mm-%dd"), d);
      if (dateFormat != -2 && DateSerial(local, &cell.value)) {
        cell.kind = BlockCell::Date;
        cell.text = local;
      } else {
        SetSingle(cell, QStringLiteral("FormulaLocal = ") + Quoted(local));
      }
      return;
    }
    if (format == QLatin1String("AS TIME")) {
      date64 t = 0;
      if (value.isEmpty() || !value[0].isDigit() || !ReadSheetTime(FoldTwelveHour(value), o.timeIndex, &t)) return;
      const QString local = FormatDate64(QStringLiteral("%hh:%ii:%ss"), t);
      if (timeFormat != -2 && TimeSerial(local, &cell.value)) {
        cell.kind = BlockCell::Time;
        cell.text = local;
      } else {
        SetSingle(cell, QStringLiteral("FormulaLocal = ") + Quoted(local));
      }
      return;
    }
    if (format.startsWith(u'#') || format.startsWith(QLatin1String("hh:mm:ss"))) {
      QString number;
      switch (NumberCell(format, value, &number)) {
        case SheetNumber::Integer: {
          // The number exactly as the command's "as double" reads it.
          ComVariant v;
          if (ComParseNumber(number, &v) && ComChangeType(v, VT_R8) == S_OK) {
            cell.kind = BlockCell::Value;
            cell.value = v.real;
          } else {
            SetSingle(cell, QStringLiteral("Value = ") + number + QStringLiteral(" as double"));
          }
          return;
        }
        case SheetNumber::Decimal:
          cell.kind = BlockCell::Value;
          cell.value = number.toDouble();
          return;
        case SheetNumber::BeyondDouble:
          cell.looks |= Right;
          SetText(cell, value);
          return;
        case SheetNumber::Text:
          SetText(cell, value);
          return;
      }
    }
    SetText(cell, value);
  }

  void EntryCells(const ExportRow& row, std::vector<BlockCell>& cells) {
    for (int k = 1; k <= o.columns; ++k) {
      QString value, bare;
      SheetCellValue(row, k, o, &value, &bare);
      BlockCell& cell = cells[size_t(k - 1)];
      if ((k == 2 || k == 5) && o.sizesOnly && !o.sizesOnlyNoInfo) cell.looks |= Right;
      if (o.links && k != o.linkPos && IsLocalPath(bare)) {
        SetFormula(cell, LinkFormula(MakeFileUrl(RealPathOf(bare, row)), value));
      } else if (o.links && k == o.mapPos) {
        if (value.contains(QLatin1String("://"))) SetFormula(cell, LinkFormula(value, QString()));
        else SetText(cell, value);
      } else if (o.links && k == o.namePos) {
        if (!row.path.isEmpty()) SetFormula(cell, LinkFormula(MakeFileUrl(row.path), value));
        else SetText(cell, value);
      } else {
        TypedBlockCell(cell, o.formats[size_t(k)], value);
      }
    }
  }

  // The view catches up now and then, so the user sees the sheet grow.
  void Refresh(int l) {
    Put(controller, QStringLiteral("zoomValue = 110"));
    Put(controller, QStringLiteral("zoomValue = 100"));
    UnlockViews();
    Call(controller, QStringLiteral("setFirstVisibleRow(%1)").arg(l - 10));
    LockViews();
  }

  void BlockRow(const ExportRow& row, int l) {
    if (l >= 200 && l % 200 == 0) {
      FlushBlock();
      Refresh(l);
    }
    if (block.empty()) blockFirst = l;
    std::vector<BlockCell>& cells = block.emplace_back(size_t(std::max(o.columns, 1)));
    if (row.marker == QLatin1String("T")) {
      for (int k = 1; k <= o.columns; ++k) {
        cells[size_t(k - 1)].looks = Bold | GreyBack;
        SetText(cells[size_t(k - 1)], TrimmedField(row.text, k));
      }
      FlushBlock();
      UnlockViews();
      Call(controller, QStringLiteral("setFirstVisibleRow(0)"));
      if (o.fixedHeader) Call(controller, QStringLiteral("freezeAtPosition(0,1)"));
      LockViews();
      return;
    }
    BlockCell& first = cells.front();
    if (row.marker == QLatin1String("Z")) {
      first.looks = Bold;
      if (o.links && IsLocalPath(row.text)) SetFormula(first, LinkFormula(MakeFileUrl(row.path.isEmpty() ? row.text : row.path), row.text));
      else SetText(first, row.text);
    } else if (row.marker == QLatin1String("S")) {
      first.looks = GreyText;
      SetText(first, row.text);
    } else if (row.marker == QLatin1String("X")) {
      first.looks = Bold | GreyText;
      SetText(first, row.text);
    } else if (row.marker.isEmpty()) {
      EntryCells(row, cells);
    }
  }

  COMateObject* Range(const Rect& r) {
    return sheet->ReadObject(QStringLiteral("getCellRangeByPosition(%1,%2,%3,%4)").arg(r.x0).arg(r.y0).arg(r.x1).arg(r.y1));
  }

  // A cell of the block written alone, as the cell-by-cell road writes it.
  void WriteAlone(const BlockCell& cell, int x, int y) {
    if (cell.kind == BlockCell::Empty) return;
    COMateObject* object = Cell(x, y);
    if (!object) {
      Refused(nullptr, E_FAIL, QStringLiteral("getCellByPosition(%1,%2)").arg(x).arg(y));
      return;
    }
    switch (cell.kind) {
      case BlockCell::Text:
        Put(object, QStringLiteral("String = ") + Quoted(cell.text) + QStringLiteral(" as string"));
        break;
      case BlockCell::Value: {
        ComHeldVariant real(ComVariant::Double(cell.value));
        Put(object, QStringLiteral("Value = ") + real.AsArgument());
        break;
      }
      case BlockCell::Date:
      case BlockCell::Time:
        Put(object, QStringLiteral("FormulaLocal = ") + Quoted(cell.text));
        break;
      case BlockCell::Formula:
        Put(object, QStringLiteral("formula = ") + Quoted(cell.text));
        break;
      case BlockCell::Single:
        Put(object, cell.text);
        break;
      case BlockCell::Empty:
        break;
    }
    ReleaseObject(object);
  }

  // The texts, numbers, dates and times of the block in one data array; false when the office
  // did not take it.
  bool PutDataArray(int width) {
    const int rows = int(block.size());
    bool any = false;
    auto lines = ComCreateSafeArray(VT_VARIANT, 0, rows);
    for (int r = 0; r < rows; ++r) {
      auto line = ComCreateSafeArray(VT_VARIANT, 0, width);
      for (int x = 0; x < width; ++x) {
        const BlockCell& cell = block[size_t(r)][size_t(x)];
        ComVariant& v = line->elements[size_t(x)];
        // An empty text leaves the cell empty (a void would make it an error cell).
        v = ComVariant::Text(QString());
        if (cell.kind == BlockCell::Text && !cell.text.isEmpty()) {
          v = ComVariant::Text(cell.text);
          any = true;
        } else if (cell.kind == BlockCell::Value || cell.kind == BlockCell::Date || cell.kind == BlockCell::Time) {
          v = ComVariant::Double(cell.value);
          any = true;
        }
      }
      lines->elements[size_t(r)] = ComVariant::Array(line);
    }
    HRESULT hr = S_OK;
    if (any) {
      COMateObject* range = Range({0, blockFirst, width - 1, blockFirst + rows - 1});
      ComHeldVariant argument(ComVariant::Array(lines));
      hr = range ? range->CallMethod(QStringLiteral("setDataArray(") + argument.AsArgument() + u')') : E_FAIL;
      ReleaseObject(range);
    }
    ComDestroySafeArray(lines);
    return hr == S_OK;
  }

  // Runs of link formulas down each column, one formula array each.
  void PutFormulas(int width) {
    const int rows = int(block.size());
    for (int x = 0; x < width; ++x) {
      for (int r = 0; r < rows;) {
        if (block[size_t(r)][size_t(x)].kind != BlockCell::Formula) {
          ++r;
          continue;
        }
        int end = r;
        while (end + 1 < rows && block[size_t(end + 1)][size_t(x)].kind == BlockCell::Formula) ++end;
        auto lines = ComCreateSafeArray(VT_VARIANT, 0, end - r + 1);
        for (int i = r; i <= end; ++i) {
          auto line = ComCreateSafeArray(VT_VARIANT, 0, 1);
          line->elements[0] = ComVariant::Text(block[size_t(i)][size_t(x)].text);
          lines->elements[size_t(i - r)] = ComVariant::Array(line);
        }
        COMateObject* range = Range({x, blockFirst + r, x, blockFirst + end});
        HRESULT hr = E_FAIL;
        {
          ComHeldVariant argument(ComVariant::Array(lines));
          if (range) hr = range->CallMethod(QStringLiteral("setFormulaArray(") + argument.AsArgument() + u')');
        }
        ReleaseObject(range);
        ComDestroySafeArray(lines);
        if (hr != S_OK)
          for (int i = r; i <= end; ++i) WriteAlone(block[size_t(i)][size_t(x)], x, blockFirst + i);
        r = end + 1;
      }
    }
  }

  // The cells of the block that take a look, as rectangles: runs along each row, joined down
  // while the next row has the same run.
  std::vector<Rect> LookRects(unsigned bit, int width) const {
    std::vector<Rect> rects;
    std::vector<size_t> open, next;
    for (int r = 0; r < int(block.size()); ++r) {
      next.clear();
      for (int x = 0; x < width;) {
        if (!(block[size_t(r)][size_t(x)].looks & bit)) {
          ++x;
          continue;
        }
        int end = x;
        while (end + 1 < width && (block[size_t(r)][size_t(end + 1)].looks & bit)) ++end;
        const int y = blockFirst + r;
        size_t joined = rects.size();
        for (size_t i : open)
          if (rects[i].x0 == x && rects[i].x1 == end) joined = i;
        if (joined < rects.size()) rects[joined].y1 = y;
        else rects.push_back({x, y, end, y});
        next.push_back(joined < rects.size() ? joined : rects.size() - 1);
        x = end + 1;
      }
      open.swap(next);
    }
    return rects;
  }

  std::shared_ptr<ComDispatchObject> RangeAddress(const Rect& r) {
    std::unique_ptr<ComVariant> v = sm->ReadVariant(QStringLiteral("Bridge_GetStruct('com.sun.star.table.CellRangeAddress')"));
    if (!v || v->vt != VT_DISPATCH || !v->object) return nullptr;
    COMateObject* s = ComWrapInterface(v->object);
    const bool filled = s && s->WriteProperty(QStringLiteral("StartColumn = %1").arg(r.x0)) == S_OK &&
                        s->WriteProperty(QStringLiteral("StartRow = %1").arg(r.y0)) == S_OK &&
                        s->WriteProperty(QStringLiteral("EndColumn = %1").arg(r.x1)) == S_OK &&
                        s->WriteProperty(QStringLiteral("EndRow = %1").arg(r.y1)) == S_OK;
    if (s) s->Release();
    return filled ? v->object : nullptr;
  }

  // The cells of several rectangles as one object of the office; null when it made none.
  COMateObject* Ranges(const std::vector<Rect>& rects) {
    if (rects.size() == 1) return Range(rects.front());
    auto addresses = ComCreateSafeArray(VT_DISPATCH, 0, int(rects.size()));
    for (size_t i = 0; i < rects.size(); ++i) {
      std::shared_ptr<ComDispatchObject> address = RangeAddress(rects[i]);
      if (!address) {
        ComDestroySafeArray(addresses);
        return nullptr;
      }
      addresses->elements[i] = ComVariant::Object(std::move(address));
    }
    COMateObject* ranges = doc->ReadObject(QStringLiteral("createInstance('com.sun.star.sheet.SheetCellRanges')"));
    HRESULT hr = E_FAIL;
    if (ranges) {
      ComHeldVariant argument(ComVariant::Array(addresses));
      hr = ranges->CallMethod(QStringLiteral("addRangeAddresses(") + argument.AsArgument() + QStringLiteral(", #false)"));
    }
    ComDestroySafeArray(addresses);
    if (hr != S_OK) ReleaseObject(ranges);
    return ranges;
  }

  void ApplyLook(unsigned bit, const QStringList& puts, int width) {
    const std::vector<Rect> rects = LookRects(bit, width);
    if (rects.empty()) return;
    if (COMateObject* ranges = Ranges(rects)) {
      for (const QString& put : puts) Put(ranges, put);
      ReleaseObject(ranges);
      return;
    }
    for (const Rect& r : rects) {
      COMateObject* range = Range(r);
      for (const QString& put : puts) Put(range, put);
      ReleaseObject(range);
    }
  }

  // The first date or time of the run goes alone; the number and the number format the office
  // made of it tell whether the others can go as numbers with that format.
  struct Probe {
    int r = -1, x = -1;
    double value = 0;
  };
  Probe FirstOf(BlockCell::Kind kind, int width) {
    Probe p;
    for (int r = 0; r < int(block.size()) && p.r < 0; ++r)
      for (int x = 0; x < width; ++x)
        if (block[size_t(r)][size_t(x)].kind == kind) {
          BlockCell& cell = block[size_t(r)][size_t(x)];
          p = {r, x, cell.value};
          SetSingle(cell, QStringLiteral("FormulaLocal = ") + Quoted(cell.text));
          break;
        }
    return p;
  }
  qint64 Learn(const Probe& p, BlockCell::Kind kind, int width) {
    if (p.r < 0) return -1;
    COMateObject* cell = Cell(p.x, blockFirst + p.r);
    std::unique_ptr<ComVariant> format = cell ? cell->ReadVariant(QStringLiteral("NumberFormat")) : nullptr;
    std::unique_ptr<ComVariant> value = cell ? cell->ReadVariant(QStringLiteral("Value")) : nullptr;
    ReleaseObject(cell);
    const bool known = format && value && ComChangeType(*format, VT_I8) == S_OK && ComChangeType(*value, VT_R8) == S_OK &&
                       value->real == p.value;
    if (known) return format->integer;
    // The office reads them otherwise: they go alone, as the one before them did.
    for (int r = 0; r < int(block.size()); ++r)
      for (int x = 0; x < width; ++x)
        if (block[size_t(r)][size_t(x)].kind == kind) WriteAlone(block[size_t(r)][size_t(x)], x, blockFirst + r);
    return -2;
  }

  void FlushBlock() {
    if (block.empty()) return;
    const int width = int(block.front().size());
    const int rows = int(block.size());
    if (lastColumn < 0) {
      const qint64 count = sheet->ReadInteger(QStringLiteral("Columns\\Count"));
      lastColumn = count > 0 ? int(count - 1) : 1023;
    }
    COMateObject* whole = Range({0, blockFirst, lastColumn, blockFirst + rows - 1});
    Put(whole, QStringLiteral("VertJustify = 1"));
    ReleaseObject(whole);

    const Probe date = dateFormat == -1 ? FirstOf(BlockCell::Date, width) : Probe();
    const Probe time = timeFormat == -1 ? FirstOf(BlockCell::Time, width) : Probe();
    if (!PutDataArray(width)) {
      for (int r = 0; r < rows; ++r)
        for (int x = 0; x < width; ++x) {
          BlockCell& cell = block[size_t(r)][size_t(x)];
          if (cell.kind == BlockCell::Formula || cell.kind == BlockCell::Single) continue;
          WriteAlone(cell, x, blockFirst + r);
          // A date or time written alone has the office's own format.
          if (cell.kind == BlockCell::Date || cell.kind == BlockCell::Time) cell.kind = BlockCell::Single;
        }
    }
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < width; ++x)
        if (block[size_t(r)][size_t(x)].kind == BlockCell::Single) WriteAlone(block[size_t(r)][size_t(x)], x, blockFirst + r);
    if (date.r >= 0) dateFormat = Learn(date, BlockCell::Date, width);
    if (time.r >= 0) timeFormat = Learn(time, BlockCell::Time, width);
    PutFormulas(width);

    for (auto& line : block)
      for (BlockCell& cell : line) {
        if (cell.kind == BlockCell::Date && dateFormat >= 0) cell.looks |= DateLook;
        if (cell.kind == BlockCell::Time && timeFormat >= 0) cell.looks |= TimeLook;
      }
    ApplyLook(Bold, {QStringLiteral("CharWeight = 150")}, width);
    ApplyLook(GreyBack, {QStringLiteral("CellBackColor = ") + Number(LightGrey)}, width);
    ApplyLook(GreyText, {QStringLiteral("CharColor = ") + Number(Grey) + QStringLiteral(" as integer")}, width);
    ApplyLook(LinkedLook,
              {QStringLiteral("CharColor = 255 as integer"), QStringLiteral("CharUnderline = 0"),
               QStringLiteral("CharUnderlineColor = 8947967"), QStringLiteral("CharUnderlineHasColor = 1")},
              width);
    ApplyLook(Right, {QStringLiteral("HoriJustify = 3")}, width);
    if (dateFormat >= 0) ApplyLook(DateLook, {QStringLiteral("NumberFormat = ") + Number(dateFormat)}, width);
    if (timeFormat >= 0) ApplyLook(TimeLook, {QStringLiteral("NumberFormat = ") + Number(timeFormat)}, width);
    block.clear();
  }

  bool Store() {
    OfficeStore s;
    s.extension = QStringLiteral(".ods");
    s.target = target;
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

void SetCalcCellByCell(bool on) { cellByCell = on; }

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
  run.target = options.target;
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
    // Never hidden: the office keeps no view settings (the frozen header) for a hidden document,
    // and a batch run's own office is headless, so nothing shows anyway.
    if (auto hidden = MakePropertyValue(QStringLiteral("Hidden"), 0)) load->elements[0] = ComVariant::Object(hidden);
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
                 [&](const ExportRow& row) {
                   if (run.o.thumbnails || cellByCell) run.Row(row, l++);
                   else run.BlockRow(row, l++);
                 });
  run.FlushBlock();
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
