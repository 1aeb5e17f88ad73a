// The PDF reader's rules on pdfinfo lines, the paper names, the colour kinds of PDF pages made by
// our PDF writer and of pictures made by ImageMagick, and the bounds of every PDF tool's run.
#include <gtest/gtest.h>

#include "common/picture_depth.h"
#include "common/tool_losses.h"
#include "document_support.h"
#include "engine/listing.h"
#include "engine/pdf_columns.h"
#include "engine/state.h"
#include "engine_test_support.h"
#include "metadata_support.h"
#include "platform/gui/image_utils.h"

using namespace enginetest;
using namespace doctest;

namespace {

const QString Landscape = QString(QChar(0x2014));

TEST(PdfColumns, PaperNamesWithinTwoMillimetres) {
  struct Case {
    const char* width;
    const char* height;
    QString name;
  } cases[] = {
      {"21.0", "29.7", "A4 |"},
      {"29.7", "21.0", "A4 " + Landscape},
      {"21.15", "29.55", "A4 |"},           // within 0.2 cm
      {"21.3", "29.7", "|"},                // further off is no match
      {"3.5", "3.5", "|"},                  // 100 x 100 pts
      {"21.6", "27.9", "Letter |"},
      {"0", "29.7", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PaperFormatName(c.width, c.height), c.name) << c.width << " x " << c.height;
}

TEST(PdfColumns, InformationLinesGiveTheDocumentValues) {
  struct Case {
    QByteArray output;
    QByteArray errors;
    bool failed;
    DocumentValuesRecord want;
  };
  auto values = [](auto fill) {
    DocumentValuesRecord v;
    fill(v);
    return v;
  };
  const Case cases[] = {
      {"Title:           A title \nSubject:         S\nKeywords:        k1; k2\nAuthor:          Ann\n"
       "Producer:        Maker 1.0\nCreationDate:    D:20240205091500+01'00'\nModDate:         2023-12-31T18:05:00\n"
       "Pages:           12\nEncrypted:       no\nPage size:       595.276 x 841.89 pts (A4)\nPage rot:        0\n"
       "PDF version:     1.7\n",
       "", false, values([](DocumentValuesRecord& v) {
         v.title = "A title";
         v.subject = "S";
         v.keywords = "k1; k2";
         v.author = "Ann";
         v.software = "Maker 1.0";
         v.created = Date64(2024, 2, 5, 9, 15, 0);
         v.modified = Date64(2023, 12, 31, 18, 5, 0);
         v.pages = "12";
         v.encryption = "no";
         v.pageSize = "595.276 x 841.89 pts (A4)";
         v.widthInch = "8.3", v.heightInch = "11.7", v.widthCm = "21.0", v.heightCm = "29.7";
         v.pageFormat = "A4 |";
         v.version = "1.7";
       })},
      // A turned page: the sizes change places; plain-digit dates; a date that cannot be read.
      {"Page size:       595.276 x 841.89 pts (A4)\r\nPage rot:        90\r\nCreationDate:    20200102030405\r\n"
       "ModDate:         yesterday\r\n",
       "", false, values([](DocumentValuesRecord& v) {
         v.pageSize = "595.276 x 841.89 pts (A4)";
         v.widthInch = "11.7", v.heightInch = "8.3", v.widthCm = "29.7", v.heightCm = "21.0";
         v.pageFormat = "A4 " + QString(QChar(0x2014));
         v.created = Date64(2020, 1, 2, 3, 4, 5);
       })},
      // Older tools name the turn in the size; 270 degrees turns too, 180 does not.
      {"Page size:       100 x 200 pts (rotated 270 degrees)\n", "", false, values([](DocumentValuesRecord& v) {
         v.pageSize = "100 x 200 pts (rotated 270 degrees)";
         v.widthInch = "2.8", v.heightInch = "1.4", v.widthCm = "7.1", v.heightCm = "3.5";
         v.pageFormat = QString(QChar(0x2014));
       })},
      {"Page size:       100 x 100 pts\nPage rot:        180\n", "", false, values([](DocumentValuesRecord& v) {
         v.pageSize = "100 x 100 pts";
         v.widthInch = "1.4", v.heightInch = "1.4", v.widthCm = "3.5", v.heightCm = "3.5";
         v.pageFormat = "|";
       })},
      // A password: the error's first line says so; a label must start the line.
      {"", "Command Line Error: Incorrect password\n", true,
       values([](DocumentValuesRecord& v) { v.encryption = "yes"; })},
      {" Title:          indented\nTitle:\n", "Syntax Error: something\nCommand Line Error: Incorrect password\n", true,
       values([](DocumentValuesRecord&) {})},
  };
  for (const Case& c : cases) {
    DocumentValues = DocumentValuesRecord();
    ReadPdfInfoLines(c.output, c.errors, c.failed);
    const DocumentValuesRecord& v = DocumentValues;
    SCOPED_TRACE(c.output.toStdString());
    EXPECT_EQ(v.title, c.want.title);
    EXPECT_EQ(v.subject, c.want.subject);
    EXPECT_EQ(v.keywords, c.want.keywords);
    EXPECT_EQ(v.author, c.want.author);
    EXPECT_EQ(v.software, c.want.software);
    EXPECT_EQ(v.created, c.want.created);
    EXPECT_EQ(v.modified, c.want.modified);
    EXPECT_EQ(v.pages, c.want.pages);
    EXPECT_EQ(v.encryption, c.want.encryption);
    EXPECT_EQ(v.version, c.want.version);
    EXPECT_EQ(v.pageSize, c.want.pageSize);
    EXPECT_EQ(v.widthInch, c.want.widthInch);
    EXPECT_EQ(v.heightInch, c.want.heightInch);
    EXPECT_EQ(v.widthCm, c.want.widthCm);
    EXPECT_EQ(v.heightCm, c.want.heightCm);
    EXPECT_EQ(v.pageFormat, c.want.pageFormat);
  }
}

using PdfColours = EngineTest;

// Pages rendered without anti-aliasing: black text alone is two levels, a grey scale many.
TEST_F(PdfColours, KindOfTheFirstPagesFromOurOwnWriter) {
  struct Case {
    QStringList pages;
    QString kind;
  } cases[] = {
      {{"bw"}, "b/w"},
      {{"grey"}, "grayscale"},
      {{"colour"}, "color"},
      {{"bw", "colour"}, "color"},            // page 2 in colour makes the document colour
      {{"bw", "bw", "colour"}, "color"},      // and page 3
      {{"bw", "bw", "bw", "colour"}, "b/w"},  // page 4 is never looked at
      {{"grey", "grey", "grey"}, "grayscale"},
      {{"bw", "grey"}, "b/w"},                // greys after page 1 do not count
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString path = P(QStringLiteral("p%1.pdf").arg(n++));
    MakeColourPdf(path, c.pages);
    EXPECT_EQ(ColourKindText(PdfPagesColourKind(path)), c.kind) << c.pages.join(",").toStdString();
  }
  EXPECT_EQ(QDir(WorkDir).entryList({"PdfRun-*"}, QDir::AllEntries | QDir::System).size(), 0) << "no run folder stays";
  // A damaged file: the tool fails and nothing is examined.
  WriteFile(P("broken.pdf"), "%PDF-1.4\nnot really\n");
  EXPECT_EQ(PdfPagesColourKind(P("broken.pdf")), ColourKindNone);
}

// Pictures: the header's depth decides whether pixels are looked at.
TEST_F(PdfColours, KindOfPicturesAndTheirHeaderDepth) {
  struct Case {
    const char* name;
    QStringList convert;  // ImageMagick arguments before the output
    QString kind;
    int depth;
  } cases[] = {
      {"bw.png", {"-size", "8x8", "pattern:checkerboard", "-monochrome"}, "b/w", 1},
      {"grey.png", {"-size", "4x256", "gradient:black-white", "-colorspace", "Gray"}, "grayscale", 8},
      {"red.jpg", {"-size", "8x8", "xc:red"}, "color", 24},
      {"grey.jpg", {"-size", "8x8", "gradient:", "-colorspace", "Gray"}, "grayscale", 8},
      {"wide.tif", {"-size", "8x8", "xc:gray50", "-depth", "16", "-type", "TrueColor"}, "color", 48},
      {"grey16.png", {"-size", "8x8", "gradient:", "-colorspace", "Gray", "-depth", "16"}, "grayscale", 16},
      {"palette.gif", {"-size", "8x8", "xc:white", "-fill", "black", "-draw", "point 1,1"}, "b/w", 1},
      {"rgb.bmp", {"-size", "8x8", "xc:blue", "-type", "TrueColor"}, "color", 24},
      {"grey.tga", {"-size", "8x8", "gradient:", "-colorspace", "Gray", "-compress", "RLE"}, "grayscale", 8},
      {"rgb.tga", {"-size", "8x8", "xc:green", "-type", "TrueColor"}, "color", 24},
  };
  for (const Case& c : cases) {
    QString err;
    ASSERT_EQ(RunProgram("convert", c.convert + QStringList{P(c.name)}, {}, &err), 0) << c.name << err.toStdString();
    EXPECT_EQ(PictureFileDepth(P(c.name)), c.depth) << c.name;
    EXPECT_EQ(PictureColourText(P(c.name)), c.kind) << c.name;
  }
  WriteFile(P("broken.png"), "\x89PNG\r\n\x1A\nnot a picture");
  EXPECT_EQ(PictureColourText(P("broken.png")), "") << "a picture that does not load has no kind";
  EXPECT_EQ(PictureFileDepth(P("nothing.png")), 0);
}


// Every PDF tool (information, fonts, page images, thumbnail) runs in a process group of its own
// with a bounded address space, so a small hostile page cannot take the machine's memory.
TEST_F(PdfColours, EveryPdfToolRunsInBoundedMemory) {
  const QByteArray huge = HugePagePdf();
  ASSERT_EQ(huge.size(), 448);
  WriteFile(P("huge.pdf"), huge);
  {
    TempFolder bin;
    const QString log = bin.file("log");
    for (const char* tool : {"pdfinfo", "pdffonts", "pdftoppm"}) {
      WriteFile(bin.file(tool), "#!/bin/sh\necho \"$(basename \"$0\") $(ulimit -v) $$ $(cut -d' ' -f5 /proc/$$/stat)\" >> '" +
                                    QFile::encodeName(log) + "'\nexit 1\n");
      ::chmod(NativePath(bin.file(tool)).c_str(), 0755);
    }
    metadatatest::PathFirst first(bin.path());
    ReadPdfDocument(P("huge.pdf"), true);
    EXPECT_EQ(PdfPagesColourKind(P("huge.pdf")), ColourKindNone);
    EXPECT_EQ(GetShellThumbnail(P("huge.pdf"), -1, 100, 100, 24), 0);
    // Each tool of the listing is asked its control sample after it failed on the file; the
    // thumbnail's run is asked none.
    const QStringList runs = QString::fromUtf8(ReadFile(log)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(runs.size(), 7) << runs.join('|').toStdString();
    const QString kib = QString::number(DocumentToolAddressSpace / 1024);
    for (const QString& run : runs) {
      const QStringList f = run.split(' ');
      ASSERT_EQ(f.size(), 4) << run.toStdString();
      EXPECT_EQ(f[1], kib) << run.toStdString();
      EXPECT_EQ(f[2], f[3]) << "a group of its own: " << run.toStdString();
    }
  }
  // The real tool cannot draw the page at 100 dots per inch within its bound: it is drawn again
  // smaller, never taken from its page of one pixel.
  EXPECT_EQ(PdfPagesColourKind(P("huge.pdf")), ColourKindColour);
}

// A page too large for the picture decoders at 100 dots per inch (100 inches a side), or for the
// tool's own address space (200 inches), is drawn once more, alone, within the decoders' budget
// and gets its kind; every other page is drawn once, as ever. A document that needs a password
// is said so by each tool, which is its answer: no control sample is asked, nothing is lost.
TEST_F(PdfColours, LargePagesGetTheirKindAndLockedDocumentsTheirAnswer) {
  const QByteArray square = "0 0 0 rg 10 10 50 50 re f", red = "1 0 0 rg 10 10 50 50 re f";
  struct Case {
    const char* name;
    QByteArray pdf;
    const char* kind;
    const char* encryption;
    int draws;  // runs of pdftoppm
  } cases[] = {
      {"a4.pdf", doctest::OnePagePdf(595, square), "b/w", "no", 1},
      {"large.pdf", doctest::OnePagePdf(7200, square), "b/w", "no", 2},
      {"large-red.pdf", doctest::OnePagePdf(7200, red), "color", "no", 2},
      {"huge.pdf", doctest::HugePagePdf(), "color", "no", 2},
      {"locked.pdf", doctest::OnePagePdf(72, square, true), "", "yes", 1},
  };
  TempFolder bin;
  const QString log = bin.file("log");
  // The real tools, each run noted with the file it reads ("/proc/self/fd/N": the name is
  // followed), or as "sample".
  for (const char* tool : {"pdfinfo", "pdffonts", "pdftoppm"}) {
    WriteFile(bin.file(tool), "#!/bin/sh\nname=sample\nfor a; do case \"$a\" in *control-sample.*) ;; /proc/self/fd/*) "
                              "name=$(basename \"$(readlink \"$a\")\");; esac; done\necho \"$(basename \"$0\") $name\" >> '" +
                                  QFile::encodeName(log) + "'\nexec /usr/bin/$(basename \"$0\") \"$@\"\n");
    ::chmod(NativePath(bin.file(tool)).c_str(), 0755);
  }
  for (const Case& c : cases) WriteFile(P(c.name), c.pdf);
  metadatatest::PathFirst first(bin.path());
  Choose({"BASE Name", "DOCS ColorType", "DOCS Encryption", "DOCS Readability"});
  const std::vector<Row> rows = List();
  QStringList lines;
  for (const ToolLoss& loss : made->toolLosses) lines << ToolLossLine(loss);
  EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
  const QList<QByteArray> runs = ReadFile(log).split('\n');
  EXPECT_EQ(runs.count("pdfinfo sample") + runs.count("pdffonts sample") + runs.count("pdftoppm sample"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList cells;
    for (const Row& r : rows)
      if (r.marker.isEmpty() && r.path == P(c.name)) cells = r.zeile.split(u'\t');
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells[1].trimmed(), c.kind);
    EXPECT_EQ(cells[2].trimmed(), c.encryption);
    EXPECT_EQ(runs.count("pdftoppm " + QByteArray(c.name)), c.draws);
  }
}

}  // namespace
