// The file after the pages' drawing: the page objects as each page ends, then the page tree,
// resources, information, catalog, cross-reference table and trailer.
#include <ctime>

#include "pdf/pdf_internal.h"

namespace {
// Builds the entry as a UTF-16 string with a byte order mark, since forceUnicode is 1. When the
// buffer cannot be made, the entry is left out of the information dictionary rather than written
// damaged.
void EmitInfoString(std::string_view prefix, const QString& text) {
  PdfBuffer entry;
  if (!PdfTextString(prefix, ")", text, entry, 1)) return;
  PdfOutBuffer(entry);
  PdfBufferFree(entry);
}

// Local time as fourteen digits, year first, with no time zone part, for the /CreationDate string
// that follows "D:".
std::string LocalTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}
}  // namespace

// Writes each page that has ended since the last call as two objects: the page, then its contents
// as the next object, which is why /Contents names p + 1. Pages always refer to objects 1 and 2,
// the page tree and resources. Those are written last by PdfPutPages and PdfPutResources, which
// store their offsets in the reserved slots.
void PdfPutEndedPages() {
  PdfDocumentRecord& d = PdfDocument;
  // The open page is still being drawn.
  const size_t ended = d.State == 2 && !d.Pages.empty() ? d.Pages.size() - 1 : d.Pages.size();
  for (size_t i = size_t(d.PagesWritten); i < ended; ++i) {
    PdfPage& page = d.Pages[i];
    PdfNewObject();
    const int p = d.ObjectNumber;
    page.ObjectNumber = p;
    PdfOut("<</Type /Page");
    PdfOut("/Parent 1 0 R");
    std::string box = "/MediaBox [0 0 ";
    PdfAppendFloat(box, page.WidthPt, 2);
    box += ' ';
    PdfAppendFloat(box, page.HeightPt, 2);
    box += ']';
    PdfOut(box);
    PdfOut("/Resources 2 0 R");
    std::string contents = "/Contents ";
    PdfAppendInt(contents, p + 1);
    contents += " 0 R>>";
    PdfOut(contents);
    PdfOut("endobj");

    std::string filter;
    // The compressor works on a copy. Only a nonzero result replaces the content and names the
    // filter; otherwise the stream holds the bytes as drawn.
    if (d.CompressionProc && page.Content.Data) {
      PdfBuffer copy = page.Content;
      if (d.CompressionProc(&copy) != 0) {
        page.Content = copy;
        filter = "/Filter /FlateDecode ";
      }
    }
    PdfNewObject();
    std::string head = "<<" + filter + "/Length ";
    PdfAppendInt(head, page.Content.Data ? page.Content.Length : 0);
    head += ">>";
    PdfOut(head);
    PdfPutStream(page.Content);
    PdfOut("endobj");
    // The content is freed once written, and PagesWritten moves past it, so a later call starts at
    // the next page.
    PdfBufferFree(page.Content);
    d.PagesWritten = int32_t(i + 1);
  }
}

void PdfPutPages() {
  PdfDocumentRecord& d = PdfDocument;
  PdfPutEndedPages();
  std::string kids;
  for (const PdfPage& page : d.Pages) {
    PdfAppendInt(kids, page.ObjectNumber);
    kids += " 0 R ";
  }
  // Slots 0 and 1 hold the offsets of objects 1 and 2, because the cross-reference entry of object
  // i reads ObjectOffsets[i - 1].
  if (d.ObjectOffsets.size() < 2) d.ObjectOffsets.resize(2, 0);
  d.ObjectOffsets[0] = PdfFileOffset();
  PdfOut("1 0 obj");
  PdfOut("<</Type /Pages");
  // Drops the space after the last reference.
  if (!kids.empty()) kids.pop_back();
  PdfOut("/Kids [" + kids + "]");
  std::string count = "/Count ";
  PdfAppendInt(count, int64_t(d.Pages.size()));
  PdfOut(count);
  PdfOut(">>");
  PdfOut("endobj");
}

void PdfPutResources() {
  PdfDocumentRecord& d = PdfDocument;
  // The fonts are written first so that their object numbers are set before the /Font dictionary
  // names them.
  PdfPutFonts();
  PdfPutFallbackFonts();
  if (d.ObjectOffsets.size() < 2) d.ObjectOffsets.resize(2, 0);
  d.ObjectOffsets[1] = PdfFileOffset();
  PdfOut("2 0 obj");
  PdfOut("<<");
  PdfOut("/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]");
  PdfOut("/Font <<");
  for (const PdfFont& font : d.Fonts) {
    std::string line = "/F";
    PdfAppendInt(line, font.FontNumber);
    line += ' ';
    PdfAppendInt(line, font.ObjectNumber);
    line += " 0 R";
    PdfOut(line);
  }
  PdfPutFallbackResources();
  PdfOut(">>");
  PdfOut(">>");
  PdfOut("endobj");
  PdfRunHooks(PdfHookResources);
}

void PdfPutInfo() {
  PdfDocumentRecord& d = PdfDocument;
  // The producer is always written; the other entries only when they hold more than blanks.
  EmitInfoString("/Producer (", QStringLiteral("Tabulon (Pro)"));
  if (!d.Title.trimmed().isEmpty()) EmitInfoString("/Title (", d.Title);
  if (!d.Subject.trimmed().isEmpty()) EmitInfoString("/Subject (", d.Subject);
  if (!d.Author.trimmed().isEmpty()) EmitInfoString("/Author (", d.Author);
  if (!d.Creator.trimmed().isEmpty()) EmitInfoString("/Creator (", d.Creator);
  PdfOut("/CreationDate (D:" + LocalTimestamp() + ")");
}

void PdfPutCatalog() {
  PdfDocumentRecord& d = PdfDocument;
  PdfOut("/Type /Catalog");
  PdfOut("/Pages 1 0 R");
  // The modes -1 to -4 fit the page, fit its width, show it at actual size, or open full screen.
  // Any other value is a percentage: 150 gives /XYZ null null 1.50.
  switch (d.ZoomMode) {
    case -1: PdfOut("/OpenAction [3 0 R /Fit]"); break;
    case -2: PdfOut("/OpenAction [3 0 R /FitH null]"); break;
    case -3: PdfOut("/OpenAction [3 0 R /XYZ null null 1]"); break;
    case -4: PdfOut("/PageMode/FullScreen"); break;
    default: {
      std::string line = "/OpenAction [3 0 R /XYZ null null ";
      PdfAppendFloat(line, float(d.ZoomMode) / 100.0f, 2);
      line += ']';
      PdfOut(line);
    }
  }
  PdfOut("/PageLayout " + d.LayoutMode);
  PdfRunHooks(PdfHookCatalog);
}

// Depends on PdfEndDoc writing the information and then the catalog as the last two objects. /Size
// counts object 0 as well.
void PdfPutTrailer() {
  const int n = PdfDocument.ObjectNumber;
  std::string line = "/Size ";
  PdfAppendInt(line, n + 1);
  PdfOut(line);
  line = "/Root ";
  PdfAppendInt(line, n);
  PdfOut(line + " 0 R");
  line = "/Info ";
  PdfAppendInt(line, n - 1);
  PdfOut(line + " 0 R");
}

void PdfEndDoc() {
  PdfDocumentRecord& d = PdfDocument;
  PdfPutPages();
  PdfPutResources();
  PdfNewObject();
  PdfOut("<<");
  PdfPutInfo();
  PdfOut(">>");
  PdfOut("endobj");
  PdfNewObject();
  PdfOut("<<");
  PdfPutCatalog();
  PdfOut(">>");
  PdfOut("endobj");

  const int64_t xref = PdfFileOffset();
  const int n = d.ObjectNumber;
  PdfOut("xref");
  std::string line = "0 ";
  PdfAppendInt(line, n + 1);
  PdfOut(line);
  // All entries in one block: 20 bytes each with the line feed.
  std::string table = "0000000000 65535 f \n";
  table.reserve(size_t(n + 1) * 20);
  for (int i = 1; i <= n; ++i) {
    // An object whose offset was never recorded is listed at offset 0.
    const int64_t offset = size_t(i - 1) < d.ObjectOffsets.size() ? d.ObjectOffsets[size_t(i - 1)] : 0;
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offset));
    table += entry;
  }
  table.pop_back();  // PdfOut adds the last line feed
  PdfOut(table);
  PdfOut("trailer");
  PdfOut("<<");
  PdfPutTrailer();
  PdfOut(">>");
  PdfOut("startxref");
  line.clear();
  PdfAppendInt(line, xref);
  PdfOut(line);
  PdfOut("%%EOF");
  d.State = 3;
  PdfRunHooks(PdfHookEndOfDocument);
  PdfFreePages();
  d.ObjectOffsets.clear();
  PdfFreeFontLists();
  for (auto& list : d.PdfHookLists) list.clear();
}
