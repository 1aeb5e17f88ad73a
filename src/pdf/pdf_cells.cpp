// Text cells, line breaks and colours: the drawing surface of the writer.
#include <algorithm>
#include <vector>

#include "pdf/pdf_internal.h"
#include "pdf/pdf_writer.h"

namespace {
void AppendCoordinate(std::string& s, float value) {
  PdfAppendFloat(s, value, 2);
  s += ' ';
}

void AppendPoint(std::string& s, float x, float y) {
  PdfAppendFloat(s, x, 2);
  s += ' ';
  PdfAppendFloat(s, y, 2);
}

// The operator text of a colour: grey when all three are 0 or green is -1, else RGB.
std::string ColourOperator(float r, float g, float b, const char* greyOp, const char* rgbOp) {
  std::string s;
  if ((r == 0 && g == 0 && b == 0) || g == -1) {
    PdfAppendFloat(s, r / 255.0f, 3);
    s += greyOp;
  } else {
    PdfAppendFloat(s, r / 255.0f, 3);
    s += ' ';
    PdfAppendFloat(s, g / 255.0f, 3);
    s += ' ';
    PdfAppendFloat(s, b / 255.0f, 3);
    s += rgbOp;
  }
  return s;
}
}  // namespace

void PdfCell(float w, float h, const QString& textIn, int border, float ln, const QString& align, int fill,
             int /*link*/) {
  PdfDocumentRecord& d = PdfDocument;
  QStringView text(textIn);
  if (text.endsWith(u'\n')) text.chop(1);
  if (text.endsWith(u'\r')) text.chop(1);
  if (d.Y + h > d.PageBreakTrigger && d.InFooter == 0 && d.InHeader == 0 && PdfAcceptPageBreak() == 1) {
    const float x = d.X;
    PdfAddPage(d.CurrentOrientation, QString());
    d.X = x;
  }
  if (w == 0) w = d.PageWidth - d.RightMargin - d.X;
  const float k = d.PointsPerUnit;
  // The whole cell is one line: rectangle, edges and text. The buffer is kept between cells.
  static std::string s;
  s.clear();
  if (fill == 1 || border == 1) {
    AppendCoordinate(s, d.X * k);
    AppendCoordinate(s, (d.PageHeight - d.Y) * k);
    AppendCoordinate(s, w * k);
    AppendCoordinate(s, -h * k);
    s += "re ";
    s += fill == 1 && border == 1 ? "B " : fill == 1 ? "f " : "S ";
  }
  if (border < 0) {
    const int e = -border;
    const float top = (d.PageHeight - d.Y) * k, bottom = (d.PageHeight - (d.Y + h)) * k;
    const float left = d.X * k, right = (d.X + w) * k;
    auto segment = [&](float x1, float y1, float x2, float y2) {
      AppendPoint(s, x1, y1);
      s += " m ";
      AppendPoint(s, x2, y2);
      s += " l S ";
    };
    if (e & 1) segment(left, top, left, bottom);
    if (e & 2) segment(left, top, right, top);
    if (e & 4) segment(right, top, right, bottom);
    if (e & 8) segment(left, bottom, right, bottom);
  }
  if (!text.isEmpty()) {
    const bool right = align == u"R", centre = align == u"C";
    float dx = d.CellMargin;
    if (right || centre) {
      PdfFont* font = PdfCurrentFontRecord();
      const float tw = font ? PdfUnitsToLength(PdfTextUnits(*font, text)) : 0;
      dx = right ? w - d.CellMargin - tw : (w - tw) / 2;
    }
    if (d.ColourFlag == 1) s += "q " + d.TextColour + " ";
    s += "BT ";
    AppendCoordinate(s, (d.X + dx) * k);
    PdfAppendFloat(s, (d.PageHeight - (d.Y + 0.5f * h + 0.3f * d.FontSize)) * k, 2);
    s += " Td ";
    PdfFont* font = PdfCurrentFontRecord();
    if (font && font->HasUnicodeMap == 1) {
      // Right-to-left runs are drawn in visual order, as readers of PDF text expect them: text
      // extraction turns each run back into its own order.
      QString visual;
      PdfAppendShownText(s, PdfVisualOrder(text, visual) ? QStringView(visual) : text, *font);
    } else {
      s += '(';
      PdfAppendEscapedText(s, text, false);
      s += ") Tj";
    }
    s += " ET";
    if (d.ColourFlag == 1) s += " Q";
  }
  PdfOut(s);
  d.LastCellHeight = h;
  if (ln > 0) {
    d.Y += h;
    if (ln == 1) d.X = d.LeftMargin;
  } else {
    d.X += w;
  }
}

QString PdfCellTruncated(float w, float h, const QString& text, int border, float ln, const QString& align, int fill,
                         int link, const QString& suffix) {
  PdfDocumentRecord& d = PdfDocument;
  if (w <= 0) w = d.PageWidth - d.RightMargin - d.X;
  const float space = w - 2 * d.CellMargin;
  PdfFont* font = PdfCurrentFontRecord();
  if (!font || PdfGetStringWidth(text) <= space) {
    PdfCell(w, h, text, border, ln, align, fill, link);
    return QString();
  }
  // Widths of all prefixes at once; the longest prefix that fits with the suffix is found by a
  // binary search, since a longer prefix is never narrower.
  const qsizetype length = text.size();
  std::vector<int64_t> prefix(size_t(length) + 1, 0);
  for (qsizetype i = 0; i < length; ++i) prefix[size_t(i) + 1] = prefix[size_t(i)] + PdfCharWidthAt(*font, text, i);
  const int64_t suffixUnits = PdfTextUnits(*font, suffix);
  auto fits = [&](qsizetype n) { return PdfUnitsToLength(prefix[size_t(n)] + suffixUnits) <= space; };
  qsizetype low = 0, high = length - 1;  // fits(low) is assumed, low = 0 meaning none
  while (low < high) {
    const qsizetype mid = low + (high - low + 1) / 2;
    if (fits(mid)) low = mid;
    else high = mid - 1;
  }
  qsizetype n = low;
  // Never split a surrogate pair.
  if (n > 0 && n < length && text[n - 1].isHighSurrogate() && text[n].isLowSurrogate()) --n;
  if (n < 1) {
    // Nothing fits: the cell still takes its place, so the following cells stay in line.
    PdfCell(w, h, QString(), border, ln, align, fill, link);
    return text;
  }
  PdfCell(w, h, text.left(n) + suffix, border, ln, align, fill, link);
  return text.mid(n);
}

void PdfLn(float h) {
  PdfDocument.X = PdfDocument.LeftMargin;
  PdfDocument.Y += h < 0 ? PdfDocument.LastCellHeight : h;
}

void PdfSetDrawColour(float r, float g, float b) {
  PdfDocument.DrawColour = ColourOperator(r, g, b, " G", " RG");
  if (PdfDocument.PageNumber > 0) PdfOut(PdfDocument.DrawColour);
}

void PdfSetFillColour(float r, float g, float b) {
  PdfDocument.FillColour = ColourOperator(r, g, b, " g", " rg");
  if (PdfDocument.FillColour != PdfDocument.TextColour) PdfDocument.ColourFlag = 1;
  if (PdfDocument.PageNumber > 0) PdfOut(PdfDocument.FillColour);
}

void PdfSetTextColour(float r, float g, float b) {
  PdfDocument.TextColour = ColourOperator(r, g, b, " g", " rg");
  if (PdfDocument.FillColour != PdfDocument.TextColour) PdfDocument.ColourFlag = 1;
}
