/*
 * Types the listing into a new Word document over COM automation and, in a batch run, saves it.
 * ExportWord opens the listing's database, starts Word, and sets up the page, tab stops and font.
 * It then hands each row from ForEachListRow to Run::Row, which batches entry rows and types
 * marked rows singly with their font settings around them. Run::Flush must follow the last row so
 * that buffered lines reach the document before Run::Save stores it.
 */
#include "output/word_output.h"

#include "base/formatting.h"
#include "engine/listing.h"
#include "engine/state.h"
#include "output/export_frame.h"
#include "output/office_common.h"
#include "output/output_options.h"
#include "output/state.h"
#include "platform/com/comate.h"
#include "platform/gui/long_loop.h"
#include "base/text_table.h"

namespace {

// Holds the automation objects of one export and the buffer of entry rows not yet sent; ExportWord
// releases the objects, not this struct.
struct Run {
  QString target;  // where a batch run puts the document
  COMateObject* app = nullptr;
  COMateObject* doc = nullptr;
  QString pending;  // escaped lines not typed yet
  int pendingLines = 0;

  void App(const QString& command) { app->WriteProperty(command); }
  void Type(const QString& text) { app->CallMethod(QStringLiteral("Selection\\TypeText('") + text + QStringLiteral("')")); }
  void Flush() {
    if (pending.isEmpty()) return;
    Type(pending);
    pending.clear();
    pendingLines = 0;
  }

  void Row(const ExportRow& row) {
    // The text is escaped because it ends up inside the quoted TypeText argument.
    const QString line = EscapeForComate(row.text) + QStringLiteral("\r\n");
    if (row.marker.isEmpty()) {
      // Each typing call crosses to Word's process: entry rows go eleven at a time.
      pending += line;
      // pendingLines counts the lines buffered before this one, so the send happens when the
      // eleventh line is appended: counts 0 to 9 are bumped, and count 10 sends and resets.
      if (pendingLines >= 10) {
        Type(pending);
        pending.clear();
        pendingLines = 0;
      } else {
        ++pendingLines;
      }
      return;
    }
    // Buffered entry rows are typed before the marked row so the listed order holds and those rows
    // keep the plain font.
    Flush();
    if (row.marker == QLatin1String("T")) {
      App(QStringLiteral("Selection\\Font\\Bold=#True"));
      App(QStringLiteral("Selection\\Font\\Underline=1"));
      App(QStringLiteral("Selection\\Font\\Shading\\BackgroundPatternColor = 15132390"));
      Type(line);
      App(QStringLiteral("Selection\\Font\\Bold=#False"));
      App(QStringLiteral("Selection\\Font\\Underline=0"));
      App(QStringLiteral("Selection\\Font\\Shading\\BackgroundPatternColor = -16777216"));
    } else if (row.marker == QLatin1String("Z")) {
      App(QStringLiteral("Selection\\Font\\Bold=#True"));
      Type(line);
      App(QStringLiteral("Selection\\Font\\Bold=#False"));
    } else if (row.marker == QLatin1String("S")) {
      App(QStringLiteral("Selection\\Font\\ColorIndex=15"));
      Type(line);
      App(QStringLiteral("Selection\\Font\\ColorIndex=0"));
    } else if (row.marker == QLatin1String("X")) {
      App(QStringLiteral("Selection\\Font\\Bold=#True"));
      App(QStringLiteral("Selection\\Font\\Shading\\BackgroundPatternColor = 15132390"));
      Type(line);
      App(QStringLiteral("Selection\\Font\\Bold=#False"));
      App(QStringLiteral("Selection\\Font\\Shading\\BackgroundPatternColor = -16777216"));
    }
  }

  // Word saves into our private file, which is then put in place under the name Word's version
  // chose: a failed save leaves the old file as it was.
  bool Save() {
    // Version() may read like "16.0"; its leading 16 is at least 12, which picks .docx and the
    // SaveAs call with a format argument, while 11 gives .doc and a plain SaveAs.
    const int version = LeadingNumber(app->ReadString(QStringLiteral("Version()")));
    const QString extension = version >= 12 ? QStringLiteral(".docx") : QStringLiteral(".doc");
    OfficeStore s;
    s.extension = extension;
    s.target = TargetBase(target) + extension;
    s.noFolder = QStringLiteral("no private folder for the document");
    s.refused = QStringLiteral("Word did not save the document");
    s.store = [this, version](const QString& file) {
      const QString path = EscapeForComate(file);
      return app->CallMethod(version >= 12 ? QStringLiteral("ActiveDocument\\SaveAs('") + path + QStringLiteral("', 16 As Long)")
                                           : QStringLiteral("ActiveDocument\\SaveAs('") + path + QStringLiteral("')"));
    };
    s.close = [this] { app->CallMethod(QStringLiteral("Quit(0)")); };
    return StoreOfficeDocument(s);
  }
};

}  // namespace

bool ExportWord(const OutputOptions& options, int noAsk) {
  ExportFailure.clear();
  // From here on, every return must close the export database, as the failed-automation path below
  // does.
  if (!ListingToPutOut(options.listing.get(), noAsk)) return false;
  const Listing& listing = *options.listing;
  if (!OpenListDatabase(&listing)) {
    ExportFailure = QStringLiteral("there is no listing to write");
    return false;
  }
  const bool landscape = options.documentLandscape;
  WideListNotice(listing, noAsk, landscape);

  Run run;
  run.target = options.target;
  run.app = ComCreateObject(QStringLiteral("Word.Application"), 0, 1);
  if (!run.app) {
    OfficeMessage(noAsk, Text::TXT00042, QStringLiteral("there is no automation server \"Word.Application\""));
    CloseExportDatabase();
    return false;
  }
  BringMainWindowForward(options, noAsk);
  ShowWaitCursor();
  ExportProgress progress = ExportProgress::Steps(CountListRows(), 1);
  // Word is shown only from the window; in a batch run it works hidden.
  run.App(noAsk == 0 ? QStringLiteral("Visible = #True") : QStringLiteral("Visible = #False"));
  run.doc = run.app->ReadObject(QStringLiteral("Documents\\Add"));
  bool done = run.doc != nullptr;
  if (!run.doc) {
    // Nothing may be sent to a document that is not there.
    ExportFailure = QStringLiteral("Word gave no document");
  } else {
    run.doc->WriteProperty(QStringLiteral("ShowSpellingErrors = #False"));
    if (landscape) run.doc->WriteProperty(QStringLiteral("PageSetup\\Orientation = 1"));
    run.doc->WriteProperty(QStringLiteral("PageSetup\\LeftMargin=16.0"));
    run.doc->WriteProperty(QStringLiteral("PageSetup\\RightMargin=16.0"));
    run.doc->WriteProperty(QStringLiteral("PageSetup\\TopMargin=16.0"));
    run.doc->WriteProperty(QStringLiteral("PageSetup\\BottomMargin=16.0"));
    int p = 0;
    // A tab stop goes after every column but the first and last. For example, widths {8,4,6,9}
    // give p = 5 and then 12, so stops go at RoundEven(27.5) and RoundEven(66). Fewer than three
    // widths add no stops, and the i + 1 < size test avoids unsigned underflow on an empty list.
    for (size_t i = 1; i + 1 < listing.columnWidths.size(); ++i) {
      p += listing.columnWidths[i] + 1;
      run.app->CallMethod(QStringLiteral("Selection\\ParagraphFormat\\TabStops\\Add(%1)").arg(RoundEven(p * 5.5)));
    }
    if (COMateObject* para = run.doc->ReadObject(QStringLiteral("Content\\Paragraphs\\Add"))) {
      para->WriteProperty(QStringLiteral("Range\\Font\\Name = 'Consolas'"));
      para->WriteProperty(QStringLiteral("Range\\Font\\Size = 9"));
      para->WriteProperty(QStringLiteral("Format\\SpaceAfter = 0"));
      para->WriteProperty(QStringLiteral("Range\\NoProofing = #True"));
      para->Release();
    }
    // Repainting is off while the rows are typed and is turned back on after the last row.
    run.App(QStringLiteral("ScreenUpdating = #False"));
    int counter = 0;
    ForEachListRow(ListRowReader::Text | ListRowReader::Marker, progress, [&](const ExportRow& row) {
      // Word repaints now and then, so the user sees the document grow.
      if (counter++ % 500 == 0) {
        run.App(QStringLiteral("ScreenUpdating = #True"));
        run.App(QStringLiteral("ScreenUpdating = #False"));
      }
      run.Row(row);
    });
    // Sends the last ten or fewer buffered entry rows, which no marked row flushed.
    run.Flush();
    run.App(QStringLiteral("ScreenUpdating = #True"));
    run.app->CallMethod(QStringLiteral("Selection\\GoTo(0,1)"));
    // From the window, done stays true once the document exists; only a batch run depends on the
    // save.
    if (noAsk > 0) done = run.Save();
  }
  // This cleanup also runs when Word gave no document, so the objects are released and the
  // database closed either way.
  ReleaseObject(run.doc);
  ReleaseObject(run.app);
  progress.End();
  ShowArrowCursor();
  CloseExportDatabase();
  return done;
}
