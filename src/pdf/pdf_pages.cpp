// Creating a document, its pages, page geometry, the current position and the document settings.
#include <QStringList>

#include "pdf/pdf_internal.h"
#include "pdf/pdf_writer.h"

namespace {
void EmitLineWidth(float width) {
  std::string line;
  // Converts from the document's unit to points. For example, 0.2 mm × 2.835 gives "0.57 w".
  PdfAppendFloat(line, width * PdfDocument.PointsPerUnit, 2);
  line += " w";
  PdfOut(line);
}

}  // namespace

void PdfBeginDocument() {
  // State 1 means begun with no open page. The header line is the first content of the file image.
  PdfDocument.State = 1;
  PdfOut("%PDF-1.3");
}

int PdfCreate(const QString& orientation, const QString& unit, const QString& format) {
  PdfDocumentRecord& d = PdfDocument;
  // A completed file image (State 3) cannot be restarted here.
  if (d.State == 3) return 0;
  d.DecimalSeparator = PdfLocaleDecimalSeparator();
  d.HeaderProc = nullptr;
  d.HeaderData = 0;
  d.FooterProc = nullptr;
  d.FooterData = 0;
  d.CompressionProc = nullptr;
  // An abandoned document must leave neither pages nor object offsets behind; its fonts stay
  // and are found again by key.
  PdfFreePages();
  // Offsets restart with two elements.
  d.ObjectOffsets.assign(2, 0);
  PdfBufferFree(d.DocumentBuffer);
  // So must its target file: cancelled, the file it would have replaced stays as it was.
  d.Target.reset();
  d.TargetName.clear();
  d.WrittenLength = 0;
  // The file image starts with a 64 KiB block. If that block cannot be had, the document stays at
  // State 0 with LastError 18.
  if (!PdfBufferReserve(d.DocumentBuffer, 65536)) {
    d.LastError = PdfErrorOutOfMemory;
    d.State = 0;
    return 0;
  }
  const QString orient = orientation.isEmpty() ? QStringLiteral("P") : orientation;
  const QString unitText = unit.isEmpty() ? QStringLiteral("mm") : unit;
  // Empty arguments default to portrait, millimetres and a page of 595.28 by 841.89 points.
  const QString formatText = format.isEmpty() ? QStringLiteral("595.28,841.89") : format;

  d.PageNumber = 0;
  d.ObjectNumber = 2;
  d.State = 0;
  d.InFooter = 0;
  d.InHeader = 0;
  d.LastCellHeight = 0;
  d.FontFamily.clear();
  d.FontStyle.clear();
  d.FontSizePt = 12;
  d.DrawColour = "0 G";
  d.FillColour = "0 g";
  d.TextColour = "0 g";
  d.ColourFlag = 0;
  d.LastError = 0;

  // Any unit other than pt, cm or in is taken as millimetres. cm gives 72/2.54 ≈ 28.35 points per
  // unit; mm gives about 2.835.
  if (unitText == u"pt") d.PointsPerUnit = 1.0f;
  else if (unitText == u"cm") d.PointsPerUnit = float(72.0 / 2.54);
  else if (unitText == u"in") d.PointsPerUnit = 72.0f;
  else d.PointsPerUnit = float(72.0 / 25.4);
  const float k = d.PointsPerUnit;

  // Must come before PdfSetAutoPageBreak, which derives the break trigger from PageHeight.
  PdfTakeDefaultPage(orient, formatText);

  // 28.35 pt is 1 cm in any unit; for example, 10 in mm. The cell margin is a tenth of that, and
  // the line width of 0.567 pt is 0.2 mm.
  const float margin = 28.35f / k;
  // A right margin of -1 makes it equal to the left one.
  PdfSetMargins(margin, margin, -1);
  d.CellMargin = margin / 10;
  d.LineWidth = 0.567f / k;
  // The bottom margin is twice the side margin, so in mm the break trigger is the page height
  // minus 20.
  PdfSetAutoPageBreak(1, 2 * margin);
  PdfSetDisplayMode(-2, QStringLiteral("/OneColumn"));
  PdfBeginDocument();
  return 1;
}

int PdfAddPage(const QString& orientation, const QString& format) {
  PdfDocumentRecord& d = PdfDocument;
  if (d.State == 3) return 0;  // a finished image takes no more pages
  // Adding a page with no document creates one with every default.
  if (d.State == 0 && !PdfCreate(QString(), QString(), QString())) return 0;
  // The font, line width and colours are saved first. The footer, PdfEndPage and PdfBeginPage may
  // change them, and PdfBeginPage clears FontFamily.
  const QString family = d.FontFamily;
  const QString style = d.FontStyle;
  const int size = d.FontSizePt;
  const float lw = d.LineWidth;
  const std::string dc = d.DrawColour, fc = d.FillColour, tc = d.TextColour;
  const int cf = d.ColourFlag;
  // The footer is drawn and the page ended only when a page is actually open (State 2).
  if (d.PageNumber > 0 && d.State == 2) {
    d.InFooter = 1;
    if (d.FooterProc) d.FooterProc(d.FooterData);
    d.InFooter = 0;
    PdfEndPage();
  }
  if (!PdfBeginPage(orientation, format)) return 0;
  // Line cap style 2 is set at the top of each page's content.
  PdfOut("2 J");
  d.LineWidth = lw;
  EmitLineWidth(lw);
  // Restores the font on the new page. Because FontFamily was cleared, the Tf line is always
  // written here.
  if (!family.trimmed().isEmpty()) PdfSetFont(family, style, size);
  d.DrawColour = dc;
  if (dc != "0 G") PdfOut(dc);
  d.FillColour = fc;
  if (fc != "0 g") PdfOut(fc);
  d.TextColour = tc;
  d.ColourFlag = cf;
  // The header is drawn at the same place on every new page: a break inside it would begin
  // another page with the same header, without end.
  d.InHeader = 1;
  // Header and footer procedures receive the data value stored with them.
  if (d.HeaderProc) d.HeaderProc(d.HeaderData);
  d.InHeader = 0;
  // After the header, only settings it changed are written again. PdfSetFont returns at once when
  // the header left the font as it was.
  if (d.LineWidth != lw) {
    d.LineWidth = lw;
    EmitLineWidth(lw);
  }
  if (!family.trimmed().isEmpty()) PdfSetFont(family, style, size);
  if (d.DrawColour != dc) {
    d.DrawColour = dc;
    PdfOut(dc);
  }
  if (d.FillColour != fc) {
    d.FillColour = fc;
    PdfOut(fc);
  }
  // The text colour is restored only in the record; no operator is written for it here.
  d.TextColour = tc;
  d.ColourFlag = cf;
  return 1;
}

void PdfTakeDefaultPage(const QString& orientation, const QString& format) {
  PdfDocumentRecord& d = PdfDocument;
  const float k = d.PointsPerUnit;
  PdfParseFormat(format, d.DefaultPageWidthPt, d.DefaultPageHeightPt);
  d.DefaultPageWidth = d.DefaultPageWidthPt / k;
  d.DefaultPageHeight = d.DefaultPageHeightPt / k;
  const QString upper = orientation.toUpper();
  // The comparison is case-insensitive because the text was upper-cased. Any other value means
  // portrait.
  if (upper == u"L" || upper == u"LANDSCAPE") {
    d.DefaultOrientation = QStringLiteral("L");
    d.PageWidthPt = d.DefaultPageHeightPt;
    d.PageHeightPt = d.DefaultPageWidthPt;
  } else {
    d.DefaultOrientation = QStringLiteral("P");
    d.PageWidthPt = d.DefaultPageWidthPt;
    d.PageHeightPt = d.DefaultPageHeightPt;
  }
  d.CurrentOrientation = d.DefaultOrientation;
  d.PageWidth = d.PageWidthPt / k;
  d.PageHeight = d.PageHeightPt / k;
}

int PdfBeginPage(const QString& orientation, const QString& format) {
  PdfDocumentRecord& d = PdfDocument;
  // The page is appended before its block is reserved, so PageNumber already counts it. If the
  // reserve fails, State drops to 1 with LastError 18.
  d.Pages.emplace_back();
  d.PageNumber = int32_t(d.Pages.size());
  if (!PdfBufferReserve(d.Pages.back().Content, 2048)) {
    d.LastError = PdfErrorOutOfMemory;
    d.State = 1;
    return 0;
  }
  d.State = 2;
  d.X = d.LeftMargin;
  d.Y = d.TopMargin;
  // Cleared so the next PdfSetFont writes its Tf line into this page.
  d.FontFamily.clear();
  // A non-blank format changes the document's default page for this page and every later one, and
  // moves the break trigger with it.
  if (!format.trimmed().isEmpty()) {
    PdfTakeDefaultPage(orientation, format);
    d.PageBreakTrigger = d.PageHeight - d.BottomMargin;
  }
  const QString trimmed = orientation.trimmed();
  // Only the first letter counts, upper-cased: "landscape" gives "L". Any letter but "P" is laid
  // out as landscape.
  const QString pageOrientation = trimmed.isEmpty() ? d.DefaultOrientation : trimmed.toUpper().left(1);
  if (pageOrientation != d.CurrentOrientation) {
    if (pageOrientation == u"P") {
      d.PageWidthPt = d.DefaultPageWidthPt;
      d.PageHeightPt = d.DefaultPageHeightPt;
      d.PageWidth = d.DefaultPageWidth;
      d.PageHeight = d.DefaultPageHeight;
    } else {
      d.PageWidthPt = d.DefaultPageHeightPt;
      d.PageHeightPt = d.DefaultPageWidthPt;
      d.PageWidth = d.DefaultPageHeight;
      d.PageHeight = d.DefaultPageWidth;
    }
    d.PageBreakTrigger = d.PageHeight - d.BottomMargin;
    d.CurrentOrientation = pageOrientation;
  }
  d.Pages.back().WidthPt = d.PageWidthPt;
  d.Pages.back().HeightPt = d.PageHeightPt;
  return 1;
}

void PdfEndPage() {
  // End-of-page hooks run while State is still 2, so they can still draw on the page.
  PdfRunHooks(PdfHookEndOfPage);
  PdfDocument.State = 1;
  // Nothing draws on an ended page again: its objects go into the file image now, and out to
  // the target file with it, so a long listing never holds more than about one page's content.
  PdfPutEndedPages();
  PdfWriteOut(false);
}

int PdfAcceptPageBreak() { return PdfDocument.AutoPageBreak; }

void PdfSetMargins(float left, float top, float right) {
  PdfDocument.LeftMargin = left;
  PdfDocument.TopMargin = top;
  // -1 makes the right margin equal to the left.
  PdfDocument.RightMargin = right == -1 ? left : right;
}

void PdfSetAutoPageBreak(int autoBreak, float margin) {
  PdfDocument.AutoPageBreak = autoBreak;
  PdfDocument.BottomMargin = margin;
  // For example, a page 297 high with a margin of 20 breaks at 277.
  PdfDocument.PageBreakTrigger = PdfDocument.PageHeight - margin;
}

// A negative x counts from the right edge: -30 on a page 210 wide gives 180.
void PdfSetX(float x) { PdfDocument.X = x >= 0 ? x : PdfDocument.PageWidth + x; }

void PdfSetY(float y, int resetX) {
  if (resetX == 1) PdfDocument.X = PdfDocument.LeftMargin;
  // A negative y counts from the bottom edge.
  PdfDocument.Y = y >= 0 ? y : PdfDocument.PageHeight + y;
}

void PdfSetXY(float x, float y) {
  // Y is set first with resetX 0, so the X given here is the one that stays.
  PdfSetY(y, 0);
  PdfSetX(x);
}

float PdfGetX() { return PdfDocument.X; }
float PdfGetLeftMargin() { return PdfDocument.LeftMargin; }
int PdfPageNo() { return PdfDocument.PageNumber; }

void PdfSetLineWidth(float width) {
  PdfDocument.LineWidth = width;
  // Before the first page the width is only stored. PdfAddPage writes it onto each page.
  if (PdfDocument.PageNumber > 0) EmitLineWidth(width);
}

void PdfSetHeaderProc(PdfPageProc procedure, int data) {
  PdfDocument.HeaderProc = std::move(procedure);
  PdfDocument.HeaderData = data;
}

void PdfSetFooterProc(PdfPageProc procedure, int data) {
  PdfDocument.FooterProc = std::move(procedure);
  PdfDocument.FooterData = data;
}

void PdfSetCompressionProc(PdfCompressionProc procedure) { PdfDocument.CompressionProc = std::move(procedure); }

void PdfSetDisplayMode(int zoom, const QString& layout) {
  PdfDocument.ZoomMode = zoom;
  // Only these three layouts are kept; any other falls back to "/OneColumn". The zoom is stored as
  // given.
  if (layout == u"/SinglePage" || layout == u"/OneColumn" || layout == u"/TwoColumnLeft")
    PdfDocument.LayoutMode = layout.toStdString();
  else
    PdfDocument.LayoutMode = "/OneColumn";
}

void PdfSetTitle(const QString& text) { PdfDocument.Title = text; }
void PdfSetSubject(const QString& text) { PdfDocument.Subject = text; }
void PdfSetAuthor(const QString& text) { PdfDocument.Author = text; }
void PdfSetCreator(const QString& text) { PdfDocument.Creator = text; }

void PdfRunHooks(PdfHookListIndex list) {
  // Copy: a hook may not change the list it runs from.
  const std::vector<PdfHook> hooks = PdfDocument.PdfHookLists[list];
  for (const PdfHook& hook : hooks)
    if (hook) hook();
}

void PdfFreePages() {
  for (PdfPage& page : PdfDocument.Pages) PdfBufferFree(page.Content);
  PdfDocument.Pages.clear();
  // With no pages left, none count as written.
  PdfDocument.PagesWritten = 0;
}

// "width,height" in points with "." as decimal point; a missing or unreadable field is 0.
void PdfParseFormat(const QString& format, float& width, float& height) {
  // For example, "595.28,841.89" gives 595.28 and 841.89, and "abc" gives 0 and 0. Fields after
  // the second are ignored.
  const QStringList fields = format.trimmed().split(u',');
  auto field = [&](int i) -> float {
    if (i >= fields.size()) return 0;
    bool ok = false;
    const float v = fields[i].trimmed().toFloat(&ok);  // always the C locale
    return ok ? v : 0;
  };
  width = field(0);
  height = field(1);
}
