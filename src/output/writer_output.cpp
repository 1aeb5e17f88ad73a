#include "output/writer_output.h"

#include <QThread>

#include "common/formatting.h"
#include "common/long_loop.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/html_output.h"
#include "output/office_common.h"
#include "output/state.h"
#include "platform/com/comate.h"
#include "platform/com/office_bridge.h"
#include "platform/gui/gadgets.h"
#include "ui/gadgets.h"

namespace {

const QString Q = QStringLiteral("'");

QString Quoted(const QString& text) { return Q + EscapeForComate(text) + Q; }

// A struct of the office, made through a service manager of its own and filled through `fill`.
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
    if (COMateObject* s = ComWrapInterface(made)) {
      fill(s);
      s->Release();
    }
  }
  sm->Release();
  return made;
}

// A sequence argument of structs: a held array of objects, the Part's way of passing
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
  COMateObject* sm = nullptr;
  COMateObject* desktop = nullptr;
  COMateObject* doc = nullptr;
  COMateObject* text = nullptr;
  COMateObject* cursor = nullptr;

  void Put(COMateObject* o, const QString& command) {
    if (o) o->WriteProperty(command);
  }
  void Call(COMateObject* o, const QString& command) {
    if (o) o->CallMethod(command);
  }

  void PageStyle(bool landscape) {
    COMateObject* view = doc->ReadObject(QStringLiteral("CurrentController\\getViewCursor()"));
    const QString name = view ? view->ReadString(QStringLiteral("PageStyleName")) : QString();
    COMateObject* styles = doc->ReadObject(QStringLiteral("StyleFamilies\\getByName('PageStyles')"));
    COMateObject* style =
        styles && !name.isEmpty() ? styles->ReadObject(QStringLiteral("getByName(") + Quoted(name) + u')') : nullptr;
    if (style) {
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
    const int n = int(ColumnWidths.size()) - 1;
    StructList stops(std::max(n - 1, 0));
    int p = 0;
    for (int i = 1; i <= n - 1; ++i) {
      p += ColumnWidths[size_t(i)] + 1;
      stops.Set(i - 1, MakeTabStopStruct(p * 190, 0));
    }
    Put(cursor, QStringLiteral("ParaTabStops  = ") + stops.Argument());
  }

  // The row and a paragraph break: the office makes CR a new paragraph (LF only a line break,
  // which would leave the whole listing one paragraph).
  void PutLine(const QString& line) {
    Put(cursor, QStringLiteral("String = '") + line + QStringLiteral("\r'"));
    Call(cursor, QStringLiteral("gotoEnd(0)"));
  }

  void Row(const ExportRow& row) {
    const QString line = EscapeForComate(row.text);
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
    } else {
      Put(cursor, QStringLiteral("CharBackColor = -1"));
      PutLine(line);
    }
  }

  // The batch store: into our private file first, then put in place over the target, only when
  // the office said it stored and every row was read.
  bool Store() {
    const QString scratch = OfficeScratchFile(QStringLiteral(".odt"));
    if (scratch.isEmpty()) {
      ExportFailure = QStringLiteral("no private folder for the office's document");
      Call(doc, QStringLiteral("dispose"));
      return false;
    }
    StructList none(3);
    const HRESULT hr = doc->CallMethod(QStringLiteral("storeToURL(") + Quoted(MakeFileUrl(scratch)) + QStringLiteral(", ") +
                                       none.Argument() + u')');
    QThread::msleep(300);
    Call(doc, QStringLiteral("dispose"));
    if (hr != S_OK) {
      ExportFailure = QStringLiteral("the office did not store the document: ") + ComLastError().exceptionText;
      return false;
    }
    if (ListReadFailed) {
      ExportFailure = QStringLiteral("the listing could not be read to its end");
      return false;
    }
    return PlaceOfficeDocument(scratch, WriterTargetPath);
  }
};

}  // namespace

QString MakeFileUrl(const QString& path) { return FileUrl(path); }

std::shared_ptr<ComDispatchObject> MakePropertyValue(const QString& name, int value) {
  return MakeStruct("com.sun.star.beans.PropertyValue", [&](COMateObject* s) {
    s->WriteProperty(QStringLiteral("Name = ") + Quoted(name));
    s->WriteProperty(QStringLiteral("Value = %1 as boolean").arg(value));
  });
}

std::shared_ptr<ComDispatchObject> MakeTextPropertyValue(const QString& name, const QString& value) {
  return MakeStruct("com.sun.star.beans.PropertyValue", [&](COMateObject* s) {
    s->WriteProperty(QStringLiteral("Name = ") + Quoted(name));
    s->WriteProperty(QStringLiteral("Value = ") + Quoted(value) + QStringLiteral(" as string"));
  });
}

std::shared_ptr<ComDispatchObject> MakeTabStopStruct(int position, int alignment) {
  return MakeStruct("com.sun.star.style.TabStop", [&](COMateObject* s) {
    s->WriteProperty(QStringLiteral("Position = %1").arg(position));
    s->WriteProperty(QStringLiteral("Alignment = %1").arg(alignment));
    s->WriteProperty(QStringLiteral("DecimalChar = '.'"));
    s->WriteProperty(QStringLiteral("FillChar = ' '"));
  });
}

bool ExportWriter(int noAsk) {
  ExportFailure.clear();
  if (!OpenListDatabase()) {
    ExportFailure = QStringLiteral("there is no listing to write");
    return false;
  }
  const bool landscape = GetGadgetState(WordLandscapeCheck) == 1;
  WideListNotice(noAsk, landscape);

  Run run;
  run.noAsk = noAsk;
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
    return done;
  };

  if (!ReachOfficeDesktop(noAsk, "TXT00048", &run.sm, &run.desktop)) return finish(false);
  {
    StructList load(3);
    load.Set(0, MakePropertyValue(QStringLiteral("Hidden"), noAsk != 0 ? 1 : 0));
    run.doc = run.desktop->ReadObject(QStringLiteral("loadComponentFromURL('private:factory/swriter', '_blank', 0, ") +
                                      load.Argument() + u')');
  }
  if (!run.doc) {
    ShowArrowCursor();
    OfficeMessage(noAsk, "TXT00048", ComLastError().exceptionText);
    return finish(false);
  }

  bool done = true;
  run.text = run.doc->ReadObject(QStringLiteral("getText()"));
  if (run.text) {
    BringMainWindowForward(noAsk);
    progress = ExportProgress::Steps(CountListRows(), 1);
    run.Put(run.doc, QStringLiteral("SpellOnline = 0"));
    run.PageStyle(landscape);
    run.cursor = run.text->ReadObject(QStringLiteral("createTextCursor()"));
    if (run.cursor) {
      run.TabStops();
      run.Put(run.cursor, QStringLiteral("CharFontName = 'Consolas'"));
      run.Put(run.cursor, QStringLiteral("CharHeight = 9.0"));
      run.Put(run.cursor, QStringLiteral("CharWeight = 100"));
      run.Put(run.cursor, QStringLiteral("CharColor = 0"));
      run.Put(run.cursor, QStringLiteral("CharBackColor = -1"));
      run.Put(run.cursor, QStringLiteral("CharBackTransparent = 1"));
      run.Call(run.doc, QStringLiteral("lockControllers()"));
      int counter = 0;
      ForEachListRow(ListRowReader::Text | ListRowReader::Marker, progress, [&](const ExportRow& row) {
        // The office repaints now and then, so the user sees the document grow.
        if (counter++ % 500 == 0) {
          run.Call(run.doc, QStringLiteral("unlockControllers()"));
          run.Call(run.doc, QStringLiteral("lockControllers()"));
        }
        run.Row(row);
      });
      run.Call(run.doc, QStringLiteral("unlockControllers()"));
      COMateObject* view = run.doc->ReadObject(QStringLiteral("CurrentController\\getViewCursor()"));
      run.Call(view, QStringLiteral("jumpToFirstPage()"));
      ReleaseObject(view);
    }
  }
  if (noAsk > 0) done = run.Store();
  return finish(done);
}
