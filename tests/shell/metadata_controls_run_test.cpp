// Control characters that files' metadata bring (a PDF title with NUL, ESC, DEL; a FLAC title
// with STX): every output of a batch run writes them alike, as "\xNN", read back by the formats'
// own readers, never raw and never cutting the value.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <functional>
#include <string_view>

#include "engine/document_support.h"
#include "program_run.h"
#include "test_support.h"

using namespace programtest;
using namespace std::string_view_literals;

namespace {

// A one-page PDF whose Info Title is `title` in UTF-16 (pdfinfo passes every control through
// from there; PDFDocEncoding would turn some into accents).
QByteArray PdfTitled(const QString& title) {
  // The octal escapes \376\377 are the UTF-16BE byte order mark, which tells PDF readers that the
  // string is UTF-16.
  QByteArray escaped = "\\376\\377";
  // Each code unit is split into its high and then its low byte, and each byte is written as a
  // three-digit octal escape. For example, 'A' (0x0041) becomes \000\101, so NUL, ESC and DEL
  // never reach the PDF as raw bytes.
  for (const QChar c : title)
    for (const int byte : {c.unicode() >> 8, c.unicode() & 0xFF}) escaped += '\\' + QByteArray::number(byte, 8).rightJustified(3, '0');
  // The objects come in order as catalog, pages tree, one page and the Info dictionary. The last
  // argument points the trailer's /Info at object 4.
  return doctest::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                "<< /Title (" + escaped + ") >>"},
                               " /Info 4 0 R");
}

// Waits up to two minutes for the program. A nonzero exit counts as a test failure, reported with
// its stderr, but stdout is still returned as UTF-8 so the comparison shows what was read.
QString Output(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(120000);
  EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(MetadataControlsRun, EveryOutputWritesThemAsEscapes) {
  Sandbox box;
  const QString folder = box.folder("Docs");
  // TAB stays the blank every cell makes of it.
  WriteFile(folder + "t.pdf", PdfTitled(QStringView(u"A\0B\x1b" "C\x7f" "D\x01" "E\x1f" "F\tG"sv).toString()));
  QString err;
  // ffmpeg writes a silent 0.2-second mono 8 kHz FLAC whose title holds STX between F and G.
  ASSERT_EQ(RunProgram("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "0.2",
                                  "-metadata", QString::fromUtf8("title=F\x02G"), folder + "s.flac"},
                       {}, &err),
            0)
      << err.toStdString();
  // Each control character becomes a backslash, x and two uppercase hex digits, and TAB becomes a
  // blank. So NUL between A and B reads back as A\x00B.
  const QString pdfTitle = "A\\x00B\\x1BC\\x7FD\\x01E\\x1FF G", flacTitle = "F\\x02G";
  WriteFile(box.file("c.tbu"), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|DOCS Title|AUDIO Title\r\n");

  // Each kind's own reader gives the PDF's and the FLAC's title, one per line.
  const QString python = "/usr/bin/python3";
  // One entry per output kind: the argument after "output,", the target name, a reader that
  // returns the PDF's title and then the FLAC's title, one per line, and the flag for the
  // raw-control scan.
  struct Case {
    const char* kind;
    const char* target;
    std::function<QString(const QString&)> read;
    bool textFile;  // no raw control but TAB, CR and LF anywhere in it
  };
  const Case cases[] = {
      {"csv", "l.csv",
       [&](const QString& f) {
         // Python's csv reader splits on ';' and keys each row by its first cell. Cell 1 is the
         // document title and cell 2 is the audio title, following the column list in c.tbu.
         return Output(python, {"-c",
                                "import csv,sys\n"
                                "r={x[0]:x for x in csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=';') if x}\n"
                                "print(r['t.pdf'][1]); print(r['s.flac'][2])",
                                f});
       },
       true},
      {"text", "l.txt",
       [&](const QString& f) {
         QString out;
         // Text output rows are tab-separated. The PDF's title is prepended and the FLAC's
         // appended, so the result keeps that order whichever row comes first.
         for (const QString& line : QString::fromUtf8(ReadFile(f)).split("\r\n")) {
           const QStringList fields = line.split('\t');
           if (fields[0] == "t.pdf") out.prepend(fields.value(1).trimmed() + '\n');
           if (fields[0] == "s.flac") out += fields.value(2).trimmed() + '\n';
         }
         return out;
       },
       true},
      {"xml", "l.xml",
       [&](const QString& f) {
         // xmllint ends what it prints with a line break.
         return Output("xmllint", {"--xpath", "string(//file[@name='t.pdf']/@document_title)", f}) +
                Output("xmllint", {"--xpath", "string(//file[@name='s.flac']/@audio_title)", f});
       },
       true},
      {"html", "l.html",
       [&](const QString& f) {
         // This run only validates the HTML; Output checks its exit code and its empty output is
         // discarded.
         Output("xmllint", {"--html", "--noout", f});
         // The parser gathers the text of each td into the current tr, keys each row by its
         // stripped first cell, and prints the same two cells as the CSV reader.
         return Output(python, {"-c",
                                "import html.parser,sys\n"
                                "class P(html.parser.HTMLParser):\n"
                                "  row=None; rows={}\n"
                                "  def handle_starttag(s,t,a):\n"
                                "    if t=='tr': s.row=[]\n"
                                "    if t=='td': s.row.append('')\n"
                                "  def handle_data(s,d):\n"
                                "    if s.row: s.row[-1]+=d\n"
                                "  def handle_endtag(s,t):\n"
                                "    if t=='tr' and s.row: s.rows[s.row[0].strip()]=s.row\n"
                                "p=P(); p.feed(open(sys.argv[1],encoding='utf-8').read())\n"
                                "print(p.rows['t.pdf'][1].strip()); print(p.rows['s.flac'][2].strip())",
                                f});
       },
       true},
      {"xlsx", "l.xlsx",
       [&](const QString& f) {
         // openpyxl reads the active sheet, and values_only gives plain cell values keyed by the
         // name cell.
         return Output(python, {"-c",
                                "import openpyxl,sys\n"
                                "r={x[0]:x for x in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True)}\n"
                                "print(r['t.pdf'][1]); print(r['s.flac'][2])",
                                f});
       },
       false},
      {"pdf", "l.pdf",
       [&](const QString& f) {
         // qpdf --check is run only so that Output fails the test if the PDF is malformed.
         Output("qpdf", {"--check", f});
         QString out;
         // In the laid-out text each row starts with the name. After trimming, mid(5) drops
         // "t.pdf" (5 characters) and mid(6) drops "s.flac" (6 characters), and the second trim
         // removes the column gap.
         for (QString line : Output("pdftotext", {"-layout", f, "-"}).split('\n')) {
           line = line.trimmed();
           if (line.startsWith("t.pdf ")) out.prepend(line.mid(5).trimmed() + '\n');
           if (line.startsWith("s.flac ")) out += line.mid(6).trimmed() + '\n';
         }
         return out;
       },
       false},
      {"files", "files",
       [&](const QString& f) {
         // The "files" kind writes one text file per listed file. A value follows "Title" and a
         // TAB (6 characters), and `which` picks the first such line for t.txt and the second for
         // s.txt.
         auto title = [](const QString& file, int which) {
           QStringList values;
           for (const QString& line : QString::fromUtf8(ReadFile(file)).split("\r\n"))
             if (line.startsWith("Title\t")) values << line.mid(6);
           return values.value(which);
         };
         return title(f + "/t.txt", 0) + '\n' + title(f + "/s.txt", 1) + '\n';
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const QString target = box.file(c.target);
    // Each kind gets a fresh run into its own target, for example "output,csv,<sandbox>/l.csv".
    // For "files", the target is a folder.
    auto run = box.Start({folder, box.file("c.tbu"), QStringLiteral("output,%1,%2").arg(c.kind, target)});
    ASSERT_EQ(Finish(*run, &err), 0) << err.toStdString();
    EXPECT_EQ(c.read(target), pdfTitle + '\n' + flacTitle + '\n');
    if (c.textFile) {
      // The class covers every C0 control except TAB (09), LF (0a) and CR (0d), plus DEL. These
      // kinds are read as text, so such a byte would appear raw.
      EXPECT_FALSE(QString::fromUtf8(ReadFile(target)).contains(QRegularExpression("[\\x00-\\x08\\x0b\\x0c\\x0e-\\x1f\\x7f]")));
    }
  }
}

}  // namespace
