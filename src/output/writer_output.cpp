#include "output/writer_output.h"

#include <QThread>

#include "base/formatting.h"
#include "base/text_table.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/html_output.h"
#include "output/office_common.h"
#include "output/output_options.h"
#include "output/state.h"
#include "platform/com/comate.h"
#include "platform/com/office_bridge.h"
#include "platform/gui/long_loop.h"

namespace {

const QString Q = QStringLiteral("'");

QString Quoted(const QString& text) { return Q + EscapeForComate(text) + Q; }

// A struct of the office, made through a service manager of its own and filled through `fill`,
// which says whether every field took its value; null when it was not made whole.
template <typename Fill>
std::shared_ptr<ComDispatchObject> MakeStruct(const char* type, Fill fill) {
  COMateObject* sm = ComCreateObject(QStringLiteral("com.sun.star.ServiceManager"), 0, 1);
  if (!sm) return nullptr;
  std::unique_ptr<ComVariant> v = sm->ReadVariant(QStringLiteral("Bridge_GetStruct('") + QLatin1String(type) + QStringLiteral("')"));
  std::shared_ptr<ComDispatchObject> made;
  if (v) {
    if (v->vt != VT_DISPATCH) ComChangeType(*v, VT_DISPATCH);
    if (v->vt == VT_DISPATCH) made = v->object;
  }
  if (made) {
    COMateObject* s = ComWrapInterface(made);
    const bool filled = s && fill(s);
    if (s) s->Release();
    if (!filled) made.reset();
  }
  sm->Release();
  return made;
}

// A sequence argument of structs: a held array of objects, the way the office's automation takes
// PropertyValue and TabStop lists.
struct StructList {
  std::shared_ptr<ComSafeArray> array;
  std::unique_ptr<ComHeldVariant> held;
  explicit StructList(int count) : array(ComCreateSafeArray(VT_DISPATCH, 0, count)) {
    held = std::make_unique<ComHeldVariant>(ComVariant::Array(array));
  }
  void Set(int i, std::shared_ptr<ComDispatchObject> object) {
    if (object && array && i < int(array->elements.size())) array->elements[size_t(i)] = ComVariant::Object(std::move(object));
  }
  QString Argument() const { return held->AsArgument(); }
  ~StructList() {
    held.reset();
    ComDestroySafeArray(array);
  }
};

struct Run {
  int noAsk = 0;
  QString target;              // where a batch run puts the document
  std::vector<int> widths;     // the listing's column widths
  COMateObject* sm = nullptr;
  COMateObject* desktop = nullptr;
  COMateObject* doc = nullptr;
  COMateObject* text = nullptr;
  COMateObject* cursor = nullptr;

  // Every call into the office is checked. A refused formatting, layout or repainting call is
  // counted as such (the rows are there, their look may not be); a row whose text did not go in
  // is a lost row (PutLine). Both are said when the output ends.
  static bool Refused(const QString& why) {
    RecordOutputLoss(RefusedCalls, why);
    return false;
  }
  static bool Put(COMateObject* o, const QString& command) {
    if (!o) return Refused(QStringLiteral("the office gave no object for ") + command.section(u' ', 0, 0));
    const HRESULT hr = o->WriteProperty(command);
    return hr == S_OK || Refused(OfficeCallFailure(hr));
  }
  static bool Call(COMateObject* o, const QString& command) {
    if (!o) return Refused(QStringLiteral("the office gave no object for ") + command.section(u'(', 0, 0));
    const HRESULT hr = o->CallMethod(command);
    return hr == S_OK || Refused(OfficeCallFailure(hr));
  }

  void PageStyle(bool landscape) {
    COMateObject* view = doc->ReadObject(QStringLiteral("CurrentController\\getViewCursor()"));
    const QString name = view ? view->ReadString(QStringLiteral("PageStyleName")) : QString();
    COMateObject* styles = doc->ReadObject(QStringLiteral("StyleFamilies\\getByName('PageStyles')"));
    COMateObject* style =
        styles && !name.isEmpty() ? styles->ReadObject(QStringLiteral("getByName(") + Quoted(name) + u')') : nullptr;
    if (!style) {
      Refused(QStringLiteral("the office gave no page style for the margins"));
    } else {
      if (landscape) {
        Put(style, QStringLiteral("IsLandscape = 1"));
        Put(style, QStringLiteral("Width = 29700"));
        Put(style, QStringLiteral("Height = 21000"));
      }
      Put(style, QStringLiteral("TopMargin = 600"));
      Put(style, QStringLiteral("BottomMargin = 600"));
      Put(style, QStringLiteral("LeftMargin = 600"));
      Put(style, QStringLiteral("RightMargin = 600"));
    }
    ReleaseObject(style);
    ReleaseObject(styles);
    ReleaseObject(view);
  }

  void TabStops() {
    const int n = int(widths.size()) - 1;
    StructList stops(std::max(n - 1, 0));
    int p = 0;
    for (int i = 1; i <= n - 1; ++i) {
      p += widths[size_t(i)] + 1;
      std::shared_ptr<ComDispatchObject> stop = MakeTabStopStruct(p * 190, 0);
      if (!stop) Refused(QStringLiteral("the office made no tab stop"));
      stops.Set(i - 1, std::move(stop));
    }
    Put(cursor, QStringLiteral("ParaTabStops  = ") + stops.Argument());
  }

  // The row and a paragraph break: the office makes CR a new paragraph (LF only a line break,
  // which would leave the whole listing one paragraph). A cursor left spanning the row would
  // have the next row replace it, so a refused move to the end loses the row as well.
  void PutLine(const QString& line) {
    HRESULT hr = cursor->WriteProperty(QStringLiteral("String = '") + line + QStringLiteral("\r'"));
    if (hr == S_OK) hr = cursor->CallMethod(QStringLiteral("gotoEnd(0)"));
    if (hr != S_OK) RecordOutputLoss(LostRows, OfficeCallFailure(hr));
  }

  // Entry rows go in together: a run of them is one text with a paragraph break after each
  // row, put in with one call (each call crosses to the office's process). Their look is the
  // same for the whole run, so it is set once before it. A run ends at a marked row, at the
  // repaints and at the end.
  QString pending;
  int pendingRows = 0;

  void FlushRows() {
    if (pendingRows == 0) return;
    Put(cursor, QStringLiteral("CharBackColor = -1"));
    ComHeldVariant text(ComVariant::Text(pending));
    HRESULT hr = cursor->WriteProperty(QStringLiteral("String = ") + text.AsArgument());
    if (hr == S_OK) hr = cursor->CallMethod(QStringLiteral("gotoEnd(0)"));
    if (hr != S_OK) RecordOutputLoss(LostRows, OfficeCallFailure(hr), pendingRows);
    pending.clear();
    pendingRows = 0;
  }

  void Row(const ExportRow& row) {
    // The office stores the document as XML, which cannot hold control characters: a paragraph
    // with one would be left out of the stored file without a word.
    const bool marked = row.marker == QLatin1String("T") || row.marker == QLatin1String("Z") ||
                        row.marker == QLatin1String("S") || row.marker == QLatin1String("X");
    if (!marked) {
      pending += XmlSafeText(row.text);
      pending += u'\r';
      ++pendingRows;
      return;
    }
    FlushRows();
    const QString line = EscapeForComate(XmlSafeText(row.text));
    if (row.marker == QLatin1String("T")) {
      Put(cursor, QStringLiteral("CharWeight = 200"));
      Put(cursor, QStringLiteral("CharUnderline = 1"));
      Put(cursor, QStringLiteral("CharBackColor = 15132390 as integer"));
      PutLine(line);
      Put(cursor, QStringLiteral("CharWeight = 100"));
      Put(cursor, QStringLiteral("CharUnderline = 0"));
      Put(cursor, QStringLiteral("CharBackColor = -1"));
      Put(cursor, QStringLiteral("CharBackTransparent = 1"));
    } else if (row.marker == QLatin1String("Z")) {
      Put(cursor, QStringLiteral("CharWeight = 200"));
      Put(cursor, QStringLiteral("CharBackColor = -1"));
      PutLine(line);
      Put(cursor, QStringLiteral("CharWeight = 100"));
    } else if (row.marker == QLatin1String("S")) {
      Put(cursor, QStringLiteral("CharColor = 8421504"));
      Put(cursor, QStringLiteral("CharBackColor = -1"));
      PutLine(line);
      Put(cursor, QStringLiteral("CharColor = 0"));
      Put(cursor, QStringLiteral("CharBackColor = -1"));
    } else if (row.marker == QLatin1String("X")) {
      Put(cursor, QStringLiteral("CharWeight = 200"));
      Put(cursor, QStringLiteral("CharBackColor = 15132390 as integer"));
      PutLine(line);
      Put(cursor, QStringLiteral("CharWeight = 100"));
      Put(cursor, QStringLiteral("CharBackColor = -1"));
      Put(cursor, QStringLiteral("CharBackTransparent = 1"));
    }
  }

  // The batch store: into our private file first, then put in place over the target, only when
  // the office said it stored and every row was read.
  bool Store() {
    OfficeStore s;
    s.extension = QStringLiteral(".odt");
    s.target = target;
    s.noFolder = QStringLiteral("no private folder for the office's document");
    s.refused = QStringLiteral("the office did not store the document: ");
    s.withOfficeWords = true;
    s.store = [this](const QString& file) {
      StructList none(3);
      const HRESULT hr = doc->CallMethod(QStringLiteral("storeToURL(") + Quoted(MakeFileUrl(file)) + QStringLiteral(", ") +
                                         none.Argument() + u')');
      QThread::msleep(300);
      return hr;
    };
    // Our office ends with the session.
    s.close = [this] { doc->CallMethod(QStringLiteral("dispose")); };
    return StoreOfficeDocument(s);
  }
};

}  // namespace

QString MakeFileUrl(const QString& path) { return FileUrl(path); }

std::shared_ptr<ComDispatchObject> MakePropertyValue(const QString& name, int value) {
  return MakeStruct("com.sun.star.beans.PropertyValue", [&](COMateObject* s) {
    return s->WriteProperty(QStringLiteral("Name = ") + Quoted(name)) == S_OK &&
           s->WriteProperty(QStringLiteral("Value = %1 as boolean").arg(value)) == S_OK;
  });
}

std::shared_ptr<ComDispatchObject> MakeTextPropertyValue(const QString& name, const QString& value) {
  return MakeStruct("com.sun.star.beans.PropertyValue", [&](COMateObject* s) {
    return s->WriteProperty(QStringLiteral("Name = ") + Quoted(name)) == S_OK &&
           s->WriteProperty(QStringLiteral("Value = ") + Quoted(value) + QStringLiteral(" as string")) == S_OK;
  });
}

std::shared_ptr<ComDispatchObject> MakeTabStopStruct(int position, int alignment) {
  return MakeStruct("com.sun.star.style.TabStop", [&](COMateObject* s) {
    return s->WriteProperty(QStringLiteral("Position = %1").arg(position)) == S_OK &&
           s->WriteProperty(QStringLiteral("Alignment = %1").arg(alignment)) == S_OK &&
           s->WriteProperty(QStringLiteral("DecimalChar = '.'")) == S_OK &&
           s->WriteProperty(QStringLiteral("FillChar = ' '")) == S_OK;
  });
}

bool ExportWriter(const OutputOptions& options, int noAsk) {
  ExportFailure.clear();
  ClearOutputLosses();
  if (!ListingToPutOut(options.listing.get(), noAsk)) return false;
  const Listing& listing = *options.listing;
  if (!OpenListDatabase(&listing)) {
    ExportFailure = QStringLiteral("there is no listing to write");
    return false;
  }
  const bool landscape = options.documentLandscape;
  WideListNotice(listing, noAsk, landscape);

  Run run;
  run.noAsk = noAsk;
  run.target = options.target;
  run.widths = listing.columnWidths;
  UseOffice(noAsk > 0 ? OfficeKind::OwnOffice : OfficeKind::UsersOffice);
  ExportProgress progress = ExportProgress::Steps(0, 1);
  auto finish = [&](bool done) {
    progress.End();
    ShowArrowCursor();
    ReleaseObject(run.cursor);
    ReleaseObject(run.text);
    ReleaseObject(run.doc);
    ReleaseObject(run.desktop);
    ReleaseObject(run.sm);
    CloseExportDatabase();
    if (noAsk > 0) EndOfficeSession();
    if (done) ShowOutputLosses(noAsk, T(Text::TXT00013), T(Text::TXT00474));
    else ClearOutputLosses();
    return done;
  };

  if (!ReachOfficeDesktop(noAsk, Text::TXT00048, &run.sm, &run.desktop)) return finish(false);
  {
    StructList load(3);
    std::shared_ptr<ComDispatchObject> hidden = MakePropertyValue(QStringLiteral("Hidden"), noAsk != 0 ? 1 : 0);
    if (!hidden) Run::Refused(QStringLiteral("the office made no property for a hidden document"));
    load.Set(0, std::move(hidden));
    run.doc = run.desktop->ReadObject(QStringLiteral("loadComponentFromURL('private:factory/swriter', '_blank', 0, ") +
                                      load.Argument() + u')');
  }
  if (!run.doc) {
    ShowArrowCursor();
    OfficeMessage(noAsk, Text::TXT00048, ComLastError().exceptionText);
    return finish(false);
  }
  // Without the document's text and a cursor in it no row can go in: a document without the
  // list is no output.
  run.text = run.doc->ReadObject(QStringLiteral("getText()"));
  run.cursor = run.text ? run.text->ReadObject(QStringLiteral("createTextCursor()")) : nullptr;
  if (!run.cursor) {
    ShowArrowCursor();
    OfficeMessage(noAsk, Text::TXT00048, QStringLiteral("the office gave no text cursor in the new document"));
    return finish(false);
  }
  BringMainWindowForward(options, noAsk);
  const int count = CountListRows();
  progress = ExportProgress::Steps(count, 1);
  // Spelling as you type is no setting of a text document here (only a spreadsheet has one), and
  // the office-wide one is the user's own: the document is left to it.
  run.PageStyle(landscape);
  run.TabStops();
  run.Put(run.cursor, QStringLiteral("CharFontName = 'Consolas'"));
  run.Put(run.cursor, QStringLiteral("CharHeight = 9.0"));
  run.Put(run.cursor, QStringLiteral("CharWeight = 100"));
  run.Put(run.cursor, QStringLiteral("CharColor = 0"));
  run.Put(run.cursor, QStringLiteral("CharBackColor = -1"));
  run.Put(run.cursor, QStringLiteral("CharBackTransparent = 1"));
  run.Call(run.doc, QStringLiteral("lockControllers()"));
  // The office keeps no undo record of the rows while they go in: in a long listing that record
  // costs more than the text itself, and nobody undoes the rows one by one.
  COMateObject* undo = run.doc->ReadObject(QStringLiteral("getUndoManager()"));
  run.Call(undo, QStringLiteral("lock()"));
  int counter = 0;
  ForEachListRow(ListRowReader::Text | ListRowReader::Marker, progress, [&](const ExportRow& row) {
    // The office repaints now and then, so the user sees the document grow.
    if (counter++ % 500 == 0) {
      run.FlushRows();
      run.Call(run.doc, QStringLiteral("unlockControllers()"));
      run.Call(run.doc, QStringLiteral("lockControllers()"));
    }
    run.Row(row);
  });
  run.FlushRows();
  run.Call(undo, QStringLiteral("unlock()"));
  ReleaseObject(undo);
  run.Call(run.doc, QStringLiteral("unlockControllers()"));
  COMateObject* view = run.doc->ReadObject(QStringLiteral("CurrentController\\getViewCursor()"));
  run.Call(view, QStringLiteral("jumpToFirstPage()"));
  ReleaseObject(view);
  // From the window the document stays open with the rows the listing gave; a batch run stores
  // nothing then (Store).
  if (noAsk == 0 && ListReadFailed) RecordUnreadRows(count, counter);
  const bool done = noAsk > 0 ? run.Store() : true;
  return finish(done);
}
