// The document columns of a listing on documents LibreOffice makes from one HTML source (PDF,
// docx, odt, doc), checked against what pdfinfo, pdffonts and the packages' own XML say; PDFs
// turned and locked by qpdf and made of a picture by img2pdf; entries that are no regular files;
// and stand-in PDF tools that log, hang or sleep.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <fstream>
#include <map>
#include <thread>

#include "base/formatting.h"
#include "document_support.h"
#include "engine/cell_text.h"
#include "engine/listing.h"
#include "engine/pdf_columns.h"
#include "engine_test_support.h"
#include "metadata_support.h"
#include "platform/gui/image_utils.h"
#include "platform/gui/images.h"
#include "platform/tool_failures.h"

using namespace enginetest;
using namespace doctest;

namespace {

QStringList FieldsOf(const std::vector<Row>& rows, const QString& path) {
  for (const Row& r : rows)
    if (r.path == path && r.marker.isEmpty()) return r.zeile.split(u'\t');
  ADD_FAILURE() << "no row for " << path.toStdString();
  return {};
}

struct Documents : EngineTest {
  ShellSources sources;
  // A small PDF of black text, made by our own writer.
  void MakePdf(const QString& name) { MakeColourPdf(P(name), {"bw"}); }
};

// The documents of one HTML source made by LibreOffice into `made`.
void MakeOfficeDocuments(const QString& made) {
  const QByteArray head =
      "<html><head><meta charset=\"utf-8\"><title>Gr\xC3\xBC\xC3\x9F" "e Title</title>"
      "<meta name=\"author\" content=\"Jane Doe\"><meta name=\"keywords\" content=\"alpha; beta;gamma\">"
      "<meta name=\"description\" content=\"The comments\"><meta name=\"classification\" content=\"Subj\">"
      "</head><body>";
  WriteFile(made + "doc.html", head + "<p>Hello world of documents</p></body></html>");
  QByteArray pages;
  for (int i = 1; i <= 12; ++i)
    pages += "<p style=\"page-break-before: always\">Page " + QByteArray::number(i) + " text here</p>";
  WriteFile(made + "twelve.html", head + pages + "</body></html>");
  const QStringList html{made + "doc.html", made + "twelve.html"};
  // Four conversions side by side, each with a profile of its own.
  TempFolder profiles;
  std::thread pdf([&] { Soffice(html, "pdf", made, profiles.file("p1")); });
  std::thread doc([&] { Soffice({made + "doc.html"}, "doc", made, profiles.file("p2")); });
  std::thread docx([&] { Soffice(html, "docx", made, profiles.file("p3")); });
  Soffice(html, "odt", made, profiles.file("p4"));
  pdf.join();
  doc.join();
  docx.join();
}

// pdfinfo's value for a label, as it prints it.
QString PdfInfo(const QString& path, const QString& label) {
  const ProcessResult r = RunProcess("pdfinfo", {"-rawdates", "-enc", "UTF-8", path});
  for (const QString& line : QString::fromUtf8(r.out).split('\n'))
    if (line.startsWith(label + ":")) return line.mid(label.size() + 1).trimmed();
  return QString();
}

// An element's text or an attribute in a package entry, as unzip prints the entry.
QString PackageValue(const QString& path, const QString& entry, const QString& pattern) {
  const ProcessResult r = RunProcess("unzip", {"-p", path, entry});
  const QRegularExpressionMatch m = QRegularExpression(pattern).match(QString::fromUtf8(r.out));
  return m.hasMatch() ? m.captured(1) : QString();
}

TEST_F(Documents, ValuesOfEveryKindFollowTheirSource) {
  TempFolder folder;
  const QString made = folder.path();
  MakeOfficeDocuments(made);
  for (const QString name : {"doc.pdf", "twelve.pdf", "doc.docx", "twelve.docx", "doc.odt", "twelve.odt", "doc.doc"})
    ASSERT_TRUE(QFile::copy(made + name, P(name))) << name.toStdString();
  // Turned, locked with a user password, locked for changes only, and a picture without text.
  ASSERT_EQ(RunProgram("qpdf", {"--rotate=+90", made + "doc.pdf", P("turned.pdf")}, {}), 0);
  ASSERT_EQ(RunProgram("qpdf", {"--encrypt", "user", "owner", "256", "--", made + "doc.pdf", P("locked.pdf")}, {}), 0);
  ASSERT_EQ(RunProgram("qpdf", {"--encrypt", "", "owner", "256", "--", made + "doc.pdf", P("owner.pdf")}, {}), 0);
  ASSERT_EQ(RunProgram("convert", {"-size", "200x100", "xc:gray50", P("scan.png")}, {}), 0);
  ASSERT_EQ(RunProgram("img2pdf", {"-o", P("scan.pdf"), P("scan.png")}, {}), 0);
  QFile::remove(P("scan.png"));
  WriteFile(P("broken.pdf"), "%PDF-1.4\nnothing else\n");

  const QStringList columns{"DOCS Title", "DOCS Subject", "DOCS Keywords", "DOCS Comments", "DOCS Author",
                            "DOCS Pages", "DOCS Words", "DOCS Characters", "DOCS PageFormat", "DOCS PageWidthCM",
                            "DOCS PageHeightINCH", "DOCS DateCreated", "DOCS TimeCreated", "DOCS Encryption",
                            "DOCS Software", "DOCS Version", "DOCS Readability", "DOCS ColorType", "DOCS ModifiedBy",
                            "EXT ColorType", "EXT Dimension"};
  Choose(columns);
  const auto rows = List();
  auto cell = [&](const QString& name, const QString& column) {
    const QStringList f = FieldsOf(rows, P(name));
    const qsizetype i = columns.indexOf(column);
    return i < f.size() ? f[i].trimmed() : QString("<missing>");
  };
  const QString title = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e Title");

  // PDF: the information tool's values, its page size as paper, its fonts as readability.
  EXPECT_EQ(PdfInfo(made + "doc.pdf", "Title"), title);
  for (const QString pdf : {"doc.pdf", "twelve.pdf"}) {
    SCOPED_TRACE(pdf.toStdString());
    EXPECT_EQ(cell(pdf, "DOCS Title"), title);
    EXPECT_EQ(cell(pdf, "DOCS Subject"), "Subj");
    EXPECT_EQ(cell(pdf, "DOCS Keywords"), "alpha, beta, gamma");
    EXPECT_EQ(cell(pdf, "DOCS Author"), "Jane Doe");
    EXPECT_EQ(cell(pdf, "DOCS Software"), PdfInfo(made + pdf, "Producer"));
    EXPECT_EQ(cell(pdf, "DOCS Version"), PdfInfo(made + pdf, "PDF version"));
    EXPECT_EQ(cell(pdf, "DOCS Encryption"), "no");
    EXPECT_EQ(cell(pdf, "DOCS Readability"), "text");
    EXPECT_EQ(cell(pdf, "DOCS PageFormat"), "A4 |");
    EXPECT_EQ(cell(pdf, "DOCS PageWidthCM"), "21.0");
    EXPECT_EQ(cell(pdf, "DOCS PageHeightINCH"), "11.7");
    EXPECT_EQ(cell(pdf, "DOCS ColorType"), "b/w") << "black text, no anti-aliasing";
    EXPECT_EQ(cell(pdf, "EXT ColorType"), "b/w");
    const QString raw = PdfInfo(made + pdf, "CreationDate");  // D:YYYYMMDDhhmmss...
    ASSERT_TRUE(raw.startsWith("D:")) << raw.toStdString();
    const date64 created = ParseDate64("D:%yyyy%mm%dd%hh%ii%ss", raw.left(16));
    EXPECT_EQ(cell(pdf, "DOCS DateCreated"), ListingDateText(created));
    EXPECT_EQ(cell(pdf, "DOCS TimeCreated"), ListingTimeText(created));
  }
  EXPECT_EQ(cell("doc.pdf", "DOCS Pages"), "1");
  EXPECT_EQ(cell("twelve.pdf", "DOCS Pages"), "12");
  EXPECT_EQ(cell("turned.pdf", "DOCS PageFormat"), QString("A4 ") + QChar(0x2014));
  EXPECT_EQ(cell("turned.pdf", "DOCS PageWidthCM"), "29.7");
  EXPECT_EQ(cell("turned.pdf", "DOCS PageHeightINCH"), "8.3");
  // A document that needs a password says only that it is locked.
  EXPECT_EQ(cell("locked.pdf", "DOCS Encryption"), "yes");
  EXPECT_EQ(cell("locked.pdf", "DOCS Title"), "");
  EXPECT_EQ(cell("locked.pdf", "DOCS Pages"), "");
  EXPECT_EQ(cell("locked.pdf", "DOCS ColorType"), "");
  // Readability is judged only where the font tool could read the document.
  EXPECT_EQ(cell("locked.pdf", "DOCS Readability"), "");
  EXPECT_EQ(cell("broken.pdf", "DOCS Readability"), "");
  EXPECT_EQ(cell("owner.pdf", "DOCS Readability"), "text");
  EXPECT_TRUE(cell("owner.pdf", "DOCS Encryption").startsWith("yes (")) << cell("owner.pdf", "DOCS Encryption").toStdString();
  EXPECT_EQ(cell("owner.pdf", "DOCS Title"), title);
  EXPECT_EQ(cell("scan.pdf", "DOCS Readability"), "image");
  EXPECT_EQ(cell("scan.pdf", "DOCS ColorType"), "b/w ~") << "one grey level";

  // Word-processing packages: core and extended properties, the body's page size.
  const QString docx = made + "twelve.docx";
  EXPECT_EQ(cell("twelve.docx", "DOCS Title"), title);
  EXPECT_EQ(cell("twelve.docx", "DOCS Comments"), "The comments");
  EXPECT_EQ(cell("twelve.docx", "DOCS Keywords"), "alpha, beta, gamma");
  EXPECT_EQ(cell("twelve.docx", "DOCS Author"), "Jane Doe");
  EXPECT_EQ(cell("twelve.docx", "DOCS Subject"), PackageValue(docx, "docProps/core.xml", "<dc:subject>([^<]*)<"));
  // A web page made into a package carries no page statistics.
  EXPECT_EQ(cell("twelve.docx", "DOCS Pages"), PackageValue(docx, "docProps/app.xml", "<Pages>(\\d+)<"));
  const double twips = PackageValue(docx, "word/document.xml", "<w:pgSz w:w=\"(\\d+)\"").toDouble();
  ASSERT_GT(twips, 0);
  EXPECT_EQ(cell("twelve.docx", "DOCS PageWidthCM"), PlainNumberText(twips / 1440 * 2.54, 1));
  EXPECT_EQ(cell("twelve.docx", "DOCS PageFormat"), "A4 |");
  EXPECT_EQ(cell("twelve.docx", "DOCS Software"),
            CutTextAtWord(PackageValue(docx, "docProps/app.xml", "<Application>([^<]*)<"), 60, QChar(0x00B4)));

  // OpenDocument: meta.xml's statistics and generator, styles.xml's page layout.
  const QString odt = made + "twelve.odt";
  EXPECT_EQ(cell("twelve.odt", "DOCS Title"), title);
  EXPECT_EQ(cell("twelve.odt", "DOCS Pages"), "12");
  EXPECT_EQ(cell("twelve.odt", "DOCS Words"), PackageValue(odt, "meta.xml", "meta:word-count=\"(\\d+)\""));
  EXPECT_EQ(cell("twelve.odt", "DOCS Characters"), PackageValue(odt, "meta.xml", "meta:character-count=\"(\\d+)\""));
  EXPECT_EQ(cell("twelve.odt", "DOCS Software"), "LibreOffice");
  EXPECT_EQ(cell("twelve.odt", "DOCS Version"), PackageValue(odt, "meta.xml", "LibreOffice/([0-9.]+)\\$"));
  EXPECT_EQ(cell("twelve.odt", "DOCS Keywords"), "alpha, beta, gamma");
  EXPECT_EQ(cell("twelve.odt", "DOCS PageFormat"), "A4 |");

  // The legacy document: the desktop's details and the compound file's summary.
  EXPECT_EQ(cell("doc.doc", "DOCS Title"), title);
  EXPECT_EQ(cell("doc.doc", "DOCS Author"), "Jane Doe");
  EXPECT_EQ(cell("doc.doc", "DOCS Keywords"), "alpha, beta, gamma");
  EXPECT_EQ(cell("doc.doc", "DOCS Comments"), "The comments");
  EXPECT_EQ(cell("doc.doc", "DOCS Subject"), "Subj");
  EXPECT_EQ(cell("doc.doc", "DOCS Pages"), "1");
  EXPECT_EQ(cell("doc.doc", "DOCS Encryption"), "no");
  EXPECT_EQ(cell("doc.doc", "DOCS DateCreated"), "") << "a zero date in the file is no date";
  // Written by LibreOffice, not Word: still a document of pages.
  EXPECT_TRUE(QRegularExpression("^1 Pages, \\d+ Words, \\d+ Chars$").match(cell("doc.doc", "EXT Dimension")).hasMatch())
      << cell("doc.doc", "EXT Dimension").toStdString();
}

// Entries that are no regular files reach no reader and no tool: a FIFO would hold them for good.
TEST_F(Documents, EntriesThatAreNoRegularFilesStayEmpty) {
  MakePdf("doc.pdf");
  for (const QString name : {"x.pdf", "x.eml", "x.html", "x.docx", "x.odt", "x.exe", "x.msg", "x.doc", "x.png"})
    MakeFifo(P(name));
  MakeDir(P("folder.pdf"));
  const QStringList columns{"DOCS Title", "DOCS Pages", "DOCS DateCreated", "EMAIL From", "DOCS ColorType",
                            "EXT ColorType"};
  Choose(columns);
  QElapsedTimer clock;
  clock.start();
  const auto rows = List();
  EXPECT_LT(clock.elapsed(), 20000);
  for (const QString name : {"x.pdf", "x.eml", "x.html", "x.docx", "x.odt", "x.exe", "x.msg", "x.doc", "x.png"})
    EXPECT_EQ(FieldsOf(rows, P(name)).join(""), "") << name.toStdString();
  for (const Row& r : rows)
    if (r.marker.isEmpty() && r.path == P("folder.pdf/")) {
      EXPECT_EQ(r.zeile.split('\t').join(""), "");
    }
  EXPECT_EQ(FieldsOf(rows, P("doc.pdf")).value(1).trimmed(), "1") << "a real file beside them is read";
}

// Names with a line feed, a leading "-" or bytes that are no UTF-8 give the values of a plain name.
TEST_F(Documents, OddNamesGiveThePlainNamesValues) {
  MakePdf("plain.pdf");
  WriteFile(P("plain.eml"), "Subject: Mail subject\r\nFrom: Ann <a@x>\r\n\r\n");
  WriteFile(P("plain.html"), "<title>Page title</title>");
  MakeZip(P("plain.docx"), {{"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\">"
                                                  "<dc:title>Package title</dc:title></cp:coreProperties>"}});
  RunPerl(MsgMakerScript(), {P("plain.msg"), "Msg subject", "Ann", "a@x", "Bob", "", "0"});
  const QString odd[] = {"line\nfeed", "-dash", "-", PathFromNative(std::string("bad\xE9\xFF"))};
  for (const QString& stem : odd)
    for (const char* ext : {".pdf", ".eml", ".html", ".docx", ".msg"}) {
      std::ifstream in(NativePath(P(QString("plain") + ext)), std::ios::binary);
      std::ofstream out(NativePath(P(stem + ext)), std::ios::binary);
      out << in.rdbuf();
      ASSERT_TRUE(out.good()) << stem.toStdString() << ext;
    }
  metadatatest::PathFirst converter(QFileInfo(QStringLiteral(TABULON_BINARY)).path());
  const QStringList columns{"DOCS Title", "DOCS Pages", "EMAIL From", "DOCS ColorType", "DOCS Readability"};
  Choose(columns);
  // The tools that write files (the pages' pictures, the converted mail) write them into the
  // cache folder, whose name need not be UTF-8 either.
  const QString plainWork = WorkDir, oddWork = WorkDir + PathFromNative(std::string("caf\xE9/"));
  ASSERT_EQ(::mkdir(NativePath(oddWork).c_str(), 0700), 0);
  std::map<std::string, QStringList> first;
  for (const QString& cache : {plainWork, oddWork}) {
    SCOPED_TRACE(NativePath(cache));
    WorkDir = cache;
    const auto rows = List();
    for (const char* ext : {".pdf", ".eml", ".html", ".docx", ".msg"}) {
      const QStringList plain = FieldsOf(rows, P(QString("plain") + ext));
      EXPECT_NE(plain.join(""), "") << ext;
      if (cache == plainWork) first[ext] = plain;
      EXPECT_EQ(plain, first[ext]) << ext;
      for (const QString& stem : odd) EXPECT_EQ(FieldsOf(rows, P(stem + ext)), plain) << stem.toStdString() << ext;
    }
    EXPECT_EQ(made->toolLosses.size(), 0u);
    EXPECT_EQ(QDir(plainWork).entryList({"PdfRun-*", "MailRun-*"}, QDir::AllEntries | QDir::System).size(), 0);
  }
  // A thumbnail of a page is drawn there too.
  const int thumbnail = GetShellThumbnail(P("plain.pdf"), -1, 64, 64, 24);
  EXPECT_NE(thumbnail, 0);
  if (thumbnail) FreeImage(thumbnail);
  DIR* left = ::opendir(NativePath(oddWork).c_str());
  ASSERT_NE(left, nullptr);
  int entries = 0;
  while (const dirent* e = ::readdir(left))
    entries += std::string_view(e->d_name).starts_with("PdfRun-") || std::string_view(e->d_name).starts_with("MailRun-");
  ::closedir(left);
  EXPECT_EQ(entries, 0) << "no run folder stays";
  WorkDir = plainWork;
}

// No document column, no document tool: a stand-in pdfinfo logs every start.
// The file reaches a tool as a descriptor it inherits, "/proc/self/fd/N", the stand-ins say
// "same" when that holds the file's bytes.
TEST_F(Documents, ToolsRunOnlyForTheirColumns) {
  MakePdf("doc.pdf");
  TempFolder bin;
  const QString log = bin.file("log");
  QImage page(1, 1, QImage::Format_RGB32);
  page.fill(Qt::white);
  ASSERT_TRUE(page.save(bin.file("page.png"), "PNG"));
  // It answers in the shape its caller reads (the page count; the first page's picture).
  const QByteArray same = "for a; do case \"$a\" in /proc/self/fd/*) cmp -s \"$a\" '" + QFile::encodeName(P("doc.pdf")) +
                          "' && echo same >> '" + QFile::encodeName(log) + "';; esac; last=$a; done\n"
                          "echo 'Pages: 1'; case \"$last\" in */page) cp '" + QFile::encodeName(bin.file("page.png")) +
                          "' \"$last-1.png\";; esac; exit 0";
  for (const QString tool : {"pdfinfo", "pdffonts", "pdftoppm"}) MakeStandIn(bin.path(), tool, log, same);
  metadatatest::PathFirst first(bin.path());
  Choose({"BASE Name", "BASE Size", "EXT Format", "EXIF Width"});
  List();
  EXPECT_FALSE(QFile::exists(log)) << ReadFile(log).toStdString();

  Choose({"BASE Name", "DOCS Title"});
  List();
  const QRegularExpression info("^-rawdates\t-enc\tUTF-8\t/proc/self/fd/\\d+\t\nsame\n$");
  EXPECT_TRUE(info.match(QString::fromUtf8(ReadFile(log))).hasMatch()) << "pdfinfo alone: " << ReadFile(log).toStdString();

  QFile::remove(log);
  Choose({"BASE Name", "EXT ColorType"});
  List();
  const QString pages = QString::fromUtf8(ReadFile(log));
  const QRegularExpression render("^-png\t-aa\tno\t-aaVector\tno\t-r\t100\t-f\t1\t-l\t3\t/proc/self/fd/\\d+\t[^\n]*\nsame\n$");
  EXPECT_TRUE(render.match(pages).hasMatch()) << pages.toStdString();
}

// A page-image run that spins is ended once it has spent its processor time, and Escape ends it
// at once without asking anything; the listing goes on with its next entry.
TEST_F(Documents, PageImagesThatHangAreEndedAndEscapeAsksNothing) {
  MakePdf("a.pdf");
  MakePdf("b.pdf");
  TempFolder bin;
  const QString log = bin.file("log");
  MakeStandIn(bin.path(), "pdftoppm", log,
              ReadsItsSample("pdftoppm") + "echo $$ >> '" + QFile::encodeName(bin.file("pids")) +
                  "'\nwhile :; do :; done");
  metadatatest::PathFirst first(bin.path());
  ToolLimits keep;
  PdfPageImageLimitMs = 700;
  QElapsedTimer clock;
  clock.start();
  const long long cpuBefore = ReapedChildrenCpuMs();
  EXPECT_EQ(PdfPagesColourKind(P("a.pdf")), ColourKindNone);
  EXPECT_GE(clock.elapsed(), 600);
  EXPECT_LT(ReapedChildrenCpuMs() - cpuBefore, 2000) << "ended once it had spent its time";
  EXPECT_LT(clock.elapsed(), 25000);

  PdfPageImageLimitMs = 60000;
  Choose({"BASE Name", "DOCS ColorType"});
  host.log.clear();
  // One Escape for each run, 100 ms after that run has started.
  int escapes = 0, started = 0;
  QElapsedTimer sinceStart;
  host.escape = [&] {
    const int now = int(ReadFile(bin.file("pids")).count('\n'));
    if (now > started) {
      started = now;
      sinceStart.start();
    }
    if (escapes >= started || sinceStart.elapsed() < 100) return false;
    ++escapes;
    return true;
  };
  QFile::remove(bin.file("pids"));
  clock.restart();
  const auto rows = List();
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_TRUE(host.log.isEmpty()) << host.log.join("|").toStdString();
  EXPECT_EQ(ListingCancelled, 0);
  EXPECT_EQ(EntryLines(rows).size(), 2) << "both entries listed";
  EXPECT_EQ(FieldsOf(rows, P("a.pdf")).value(1), "");
  // Every run that was started is gone: ended with its process group.
  for (const QByteArray& pid : ReadFile(bin.file("pids")).split('\n'))
    if (!pid.isEmpty()) {
      EXPECT_NE(::kill(pid_t(pid.toInt()), 0), 0) << "run " << pid.toStdString() << " still there";
    }
  EXPECT_EQ(QDir(WorkDir).entryList({"PdfRun-*"}, QDir::AllEntries | QDir::System).size(), 0) << "no run folder stays";
}

// The information tool's limits are processor time: one that prints its lines late without
// spending any gives them all; one that spins after its first lines is ended once it has spent
// its idle budget, and one that waits for good at the idle limit's wall-clock ceiling; what it
// printed until then stays, and the file is damaged, no loss.
TEST_F(Documents, InformationToolLimitsCountItsProcessorTime) {
  MakePdf("doc.pdf");
  ToolLimits keep;
  struct Ceiling {
    int old = AnswerCeilingFloorMs;
    ~Ceiling() { AnswerCeilingFloorMs = old; }
  } ceiling;
  AnswerCeilingFloorMs = 1500;
  PdfToolIdleLimitMs = 400;
  PdfToolTimeLimitMs = 400;
  const QByteArray early = "printf 'Title:           Early\\n'\n";
  struct Case {
    const char* what;
    QByteArray body;
    QString pages;
    int atLeastMs;
  } cases[] = {
      {"answers late", early + "sleep 1\nprintf 'Pages:           7\\n'", "7", 900},
      {"spins", early + "while :; do :; done", "", 350},
      {"waits for good", early + "exec sleep 60", "", 1400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder bin;
    MakeStandIn(bin.path(), "pdfinfo", bin.file("log"), ReadsItsSample("pdfinfo") + c.body);
    metadatatest::PathFirst first(bin.path());
    Choose({"DOCS Title", "DOCS Pages"});
    QElapsedTimer clock;
    clock.start();
    const long long cpuBefore = ReapedChildrenCpuMs();
    const auto rows = List();
    EXPECT_GE(clock.elapsed(), c.atLeastMs);
    EXPECT_LT(ReapedChildrenCpuMs() - cpuBefore, 1500) << "its idle budget, not its ceiling";
    EXPECT_LT(clock.elapsed(), 20000);
    const QStringList f = FieldsOf(rows, P("doc.pdf"));
    EXPECT_EQ(f.value(0), "Early");
    EXPECT_EQ(f.value(1).trimmed(), c.pages);
    EXPECT_TRUE(made->toolLosses.empty());
  }
}

// A PDF tool that answers no file and not its control sample either has failed: each PDF is a
// loss, with why, and the tool is run no more than the files the read-ahead had started when it
// failed and one control sample.
TEST_F(Documents, AToolThatFailsOnEveryFileIsALossOfTheListing) {
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf", "f.pdf", "g.pdf", "h.pdf"}) MakePdf(name);
  ToolLimits keep;
  struct Limits {
    int floor = AnswerCeilingFloorMs, probe = FileToolProbeBudgetMs, workers = ListingWorkerThreads;
    ~Limits() {
      AnswerCeilingFloorMs = floor;
      FileToolProbeBudgetMs = probe;
      ListingWorkerThreads = workers;
    }
  } limits;
  AnswerCeilingFloorMs = 500;
  FileToolProbeBudgetMs = 100;
  PdfToolIdleLimitMs = PdfToolTimeLimitMs = 100;
  ListingWorkerThreads = 2;
  struct Case {
    const char* what;
    QByteArray body;
    ToolLossCause cause;
  } cases[] = {
      {"hangs", "exec sleep 60", ToolLossCause::FailedControlSample},
      {"cannot load its libraries", "echo 'pdfinfo: error while loading shared libraries' >&2; exit 127",
       ToolLossCause::NotStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder bin;
    MakeStandIn(bin.path(), "pdfinfo", bin.file("log"), c.body);
    metadatatest::PathFirst first(bin.path());
    Choose({"BASE Name", "DOCS Title"});
    QElapsedTimer clock;
    clock.start();
    List();
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_EQ(made->toolLosses.size(), 1u);
    EXPECT_EQ(made->toolLosses[0].tool, "pdfinfo");
    EXPECT_EQ(made->toolLosses[0].files, 8);
    EXPECT_EQ(int(made->toolLosses[0].cause), int(c.cause));
    const qsizetype runs = ReadFile(bin.file("log")).count('\n');
    EXPECT_GE(runs, 1);
    EXPECT_LE(runs, ListingWorkerThreads + 2) << ReadFile(bin.file("log")).constData();
  }
}

// The information tools run ahead of the rows, side by side; one that spins on a file is still
// ended at its whole limit, the files after it keep their values, and the listing goes on.
TEST_F(Documents, InformationToolsReadAheadAreEndedAtTheirLimit) {
  MakeColourPdf(P("a.pdf"), {"bw"});
  MakeColourPdf(P("b.pdf"), {"bw", "bw"});
  MakeColourPdf(P("c.pdf"), {"bw", "bw", "bw"});
  TempFolder bin;
  const QByteArray runs = QFile::encodeName(bin.file("runs"));
  // Each run notes when it starts and ends; the one given b.pdf spins without a word.
  MakeStandIn(bin.path(), "pdfinfo", bin.file("log"),
              ReadsItsSample("pdfinfo") + "for a; do f=$a; done\necho \"start $$ $(date +%s%N)\" >> '" + runs + "'\n"
              "if cmp -s \"$f\" '" + QFile::encodeName(P("b.pdf")) + "'; then echo $$ > '" + runs +
              ".hung'; while :; do :; done; fi\nprintf 'Title:           Read\\nPages:           2\\n'\n"
              "sleep 0.3\necho \"end $$ $(date +%s%N)\" >> '" + runs + "'");
  metadatatest::PathFirst first(bin.path());
  ToolLimits keep;
  PdfToolIdleLimitMs = 0;
  PdfToolTimeLimitMs = 1500;
  // Three workers, whatever the machine has.
  struct Workers {
    int old = ListingWorkerThreads;
    ~Workers() { ListingWorkerThreads = old; }
  } workers;
  ListingWorkerThreads = 3;
  Choose({"DOCS Title", "DOCS Pages"});
  QElapsedTimer clock;
  clock.start();
  const long long cpuBefore = ReapedChildrenCpuMs();
  const auto rows = List();
  EXPECT_GE(clock.elapsed(), 1400);
  EXPECT_LT(ReapedChildrenCpuMs() - cpuBefore, 4000) << "the spinning run ended at its processor time";
  EXPECT_LT(clock.elapsed(), 25000);
  EXPECT_EQ(ListingCancelled, 0);
  EXPECT_EQ(FieldsOf(rows, P("a.pdf")).value(0), "Read");
  EXPECT_EQ(FieldsOf(rows, P("b.pdf")).value(0), "");
  EXPECT_EQ(FieldsOf(rows, P("c.pdf")).value(0), "Read");
  EXPECT_EQ(FieldsOf(rows, P("c.pdf")).value(1).trimmed(), "2");
  // The hung run is gone, and the runs overlapped: c.pdf's started before a.pdf's ended.
  const QByteArray hung = ReadFile(bin.file("runs.hung")).trimmed();
  ASSERT_FALSE(hung.isEmpty());
  EXPECT_NE(::kill(pid_t(hung.toInt()), 0), 0) << "run " << hung.toStdString() << " still there";
  const QList<QByteArray> lines = ReadFile(bin.file("runs")).trimmed().split('\n');
  EXPECT_EQ(lines.size(), 5) << ReadFile(bin.file("runs")).toStdString();
  int started = 0;
  for (const QByteArray& line : lines) {
    if (line.startsWith("end")) break;
    ++started;
  }
  EXPECT_EQ(started, 3) << "every run started before the first ended: " << ReadFile(bin.file("runs")).toStdString();
}

}  // namespace
