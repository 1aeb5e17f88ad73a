// Printing: the pages of a job grabbed as a PDF file (rows, page breaks, header and footer and
// their places), and batch runs of the real program to the CUPS PDF printer.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <QThread>

#include "../ui/listing_window_test_support.h"
#include "../shell/program_run.h"
#include "output/export_frame.h"
#include "output/print.h"
#include "output/print_list.h"
#include "engine/list_table.h"
#include "output/state.h"
#include "platform/preferences.h"
#include "ui/output_options_window.h"
#include "base/text_table.h"

using namespace enginetest;

namespace {

// A word of `pdftotext -bbox` output: its box in points from the page's top-left corner.
struct Word {
  QString text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int page = 0;
};

std::vector<Word> WordsOf(const QString& pdf) {
  std::vector<Word> words;
  const QString html = Capture("pdftotext", {"-bbox", pdf, "-"});
  static const QRegularExpression pageStart("<page ");
  static const QRegularExpression word(
      "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
  int page = 0;
  for (const QString& line : html.split('\n')) {
    if (line.contains(pageStart)) ++page;
    const QRegularExpressionMatch m = word.match(line);
    if (m.hasMatch())
      words.push_back({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                       m.captured(4).toDouble(), page});
  }
  return words;
}

const Word* Find(const std::vector<Word>& words, const QString& text, int page = 0) {
  for (const Word& w : words)
    if (w.text == text && (page == 0 || w.page == page)) return &w;
  return nullptr;
}

constexpr double MmPerPoint = 25.4 / 72.0;

struct Printing : EngineTest {
  TempFolder out;
  void SetUp() override {
    EngineTest::SetUp();
    AddBordersLeft = AddBordersTop = AddBordersRight = AddBordersBottom = 0;
    AddHeaderAlign = AddFooterAlign = 0;
    AddHeaderText.clear();
    AddFooterText.clear();
  }
  void TearDown() override {
    PrintJobToPdfFile.clear();
    AddHeaderText.clear();
    AddFooterText.clear();
    EngineTest::TearDown();
  }
  QString Print(const QString& name) {
    PrintJobToPdfFile = out.file(name);
    EXPECT_TRUE(PrintList(ReadOutputOptions(), 0)) << ExportFailure.toStdString();
    return PrintJobToPdfFile;
  }
};

// The printable area of the grabbed job's page, in millimetres from the sheet's corner.
QRectF GrabbedPrintableArea() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  return printer.pageLayout().paintRect(QPageLayout::Millimeter);
}

}  // namespace

TEST_F(Printing, RowsRunOverPagesWithHeaderAndFooterOnEach) {
  for (int i = 0; i < 100; ++i) MakeFile(P(QString("file%1.txt").arg(i, 3, 10, QChar('0'))), QByteArray(i, 'x'));
  Choose({"BASE Name", "BASE Size"});
  List();
  AddHeaderText = "Listing of <S> page <n>";  // the page in lower case too
  AddFooterText = "Foot <N>";
  AddFooterAlign = 2;
  const QString pdf = Print("rows.pdf");
  EXPECT_EQ(Capture("pdfinfo", {pdf}).section("Pages:", 1).section('\n', 0, 0).trimmed(), "2");
  const QString page1 = Capture("pdftotext", {"-layout", "-f", "1", "-l", "1", pdf, "-"});
  const QString page2 = Capture("pdftotext", {"-layout", "-f", "2", "-l", "2", pdf, "-"});
  EXPECT_TRUE(page1.contains("Listing of " + Root() + " page 1")) << page1.toStdString();
  EXPECT_TRUE(page2.contains("page 2"));
  EXPECT_TRUE(page1.contains("Foot 1"));
  EXPECT_TRUE(page2.contains("Foot 2"));
  EXPECT_TRUE(page1.contains(QRegularExpression("Name\\s+Size Bytes")));
  EXPECT_TRUE(page1.contains(QRegularExpression("file000.txt\\s+0\\n")));
  EXPECT_TRUE(page2.contains(QRegularExpression("file099.txt\\s+99\\n")));
  for (int i = 0; i < 100; ++i)
    EXPECT_TRUE((page1 + page2).contains(QString("file%1.txt").arg(i, 3, 10, QChar('0')))) << i;

  // The rows of the first page stop above the footer's reserve; the footer sits 8.4 mm above the
  // printable area's bottom (bottom margin 0 + 5, and one row).
  const std::vector<Word> words = WordsOf(pdf);
  const QRectF area = GrabbedPrintableArea();
  const Word* foot = Find(words, "Foot", 1);
  ASSERT_NE(foot, nullptr);
  EXPECT_NEAR(foot->yMin * MmPerPoint, area.top() + area.height() - 8.4, 1.0);
  double lowestRow = 0;
  for (const Word& w : words)
    if (w.page == 1 && w.text.startsWith("file")) lowestRow = std::max(lowestRow, w.yMax * MmPerPoint);
  EXPECT_LT(lowestRow, area.top() + area.height() - 11.8 + 0.5);
  EXPECT_NEAR(Find(words, "Listing", 1)->yMin * MmPerPoint, area.top() + 5.0, 1.0);
}

TEST_F(Printing, HeaderAlignmentBetweenTheMargins) {
  MakeFile(P("a.txt"), "a");
  Choose({"BASE Name"});
  List();
  AddBordersLeft = 20;
  AddBordersRight = 30;
  AddHeaderText = "HEADLINE";
  double left[3] = {}, right[3] = {};
  for (int align = 0; align < 3; ++align) {
    AddHeaderAlign = align;
    const std::vector<Word> words = WordsOf(Print(QString("align%1.pdf").arg(align)));
    const Word* w = Find(words, "HEADLINE");
    ASSERT_NE(w, nullptr) << align;
    left[align] = w->xMin * MmPerPoint;
    right[align] = w->xMax * MmPerPoint;
  }
  const QRectF area = GrabbedPrintableArea();
  EXPECT_NEAR(left[0], area.left() + 25, 0.8) << "left: at the left margin";
  EXPECT_NEAR(right[2], area.left() + area.width() - 35, 0.8) << "right: its end at the right margin";
  EXPECT_NEAR((left[1] + right[1]) / 2, area.left() + (25 + area.width() - 35) / 2, 0.8) << "centred between them";
}

TEST_F(Printing, WithoutAPrinterNothingIsPrinted) {
  MakeFile(P("a.txt"), "a");
  Choose({"BASE Name"});
  List();
  SetGadgetState(DefaultPrinterCheck, 1);
  const QByteArray printer = qgetenv("PRINTER");
  qputenv("PRINTER", "NoSuchPrinterHere");
  RequesterLog().clear();
  EXPECT_FALSE(PrintList(ReadOutputOptions(), 0));
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00009) + "\n" + T(Text::TXT00044));
  // Without a display the print dialog cannot be answered: as if cancelled, without a message.
  SetGadgetState(DefaultPrinterCheck, 0);
  RequesterLog().clear();
  EXPECT_FALSE(PrintList(ReadOutputOptions(), 0));
  EXPECT_TRUE(RequesterLog().isEmpty());
  if (printer.isEmpty()) qunsetenv("PRINTER");
  else qputenv("PRINTER", printer);
}

// The pages are out when the list table turns out damaged: the rows it could not give are said,
// the printed ones are no failure.
TEST_F(Printing, RowsTheTableCannotGiveAreSaidAfterThePages) {
  for (int i = 0; i < 300; ++i) MakeFile(P(QStringLiteral("file %1 with a longer name.txt").arg(i)), "x");
  Choose({"BASE Name", "BASE Size"});
  List();
  // A damaged page among the last rows.
  QFile db(ListTableFile());
  ASSERT_TRUE(db.open(QIODevice::ReadWrite));
  ASSERT_TRUE(db.seek(db.size() - 4096));
  db.write(QByteArray(4096, '\xFF'));
  db.close();
  RequesterLog().clear();
  const QString pdf = Print("damaged.pdf");
  EXPECT_TRUE(Capture("pdftotext", {pdf, "-"}).contains("file 0 with a longer name.txt"));
  ASSERT_EQ(OutputLosses().size(), 1u);
  EXPECT_EQ(OutputLosses()[0].kind, LostRows);
  EXPECT_GT(OutputLosses()[0].count, 0);
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_EQ(RequesterLog()[0], T(Text::GAD00009) + "\n" + T(Text::TXT00474) + "\r\n\r\n" + OutputLossLine(OutputLosses()[0]));
}

// The whole road: a batch run of the real program prints on the default printer, CUPS's PDF
// printer here, and the page it made is read back.
TEST(PrintBatch, DefaultPrinterRunPrintsThroughCups) {
  if (RunProgram("lpstat", {"-p", "PDF"}, {}) != 0) GTEST_SKIP() << "no CUPS PDF printer (scripts/start-cups sets it up)";
  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  const QString spool = QString::fromLocal8Bit(pw->pw_dir) + "/PDF/";
  programtest::Sandbox box;
  const QString data = box.folder("printed-listing-" + QString::number(::getpid()));
  WriteFile(data + "first-printed.txt", "x");
  WriteFile(data + "second-printed.txt", "yy");
  QDir().mkpath(box.file("config/tabulon"));
  WriteFile(box.settingsFile(),
            "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|BASE Size\r\nAddHeaderText = Head <S>\r\nAddFooterText = "
            "Page <N> foot\r\nStandarddrucker = 0\r\n");
  const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
  QProcess p;
  ApplyEnvironment(p, box.Environment({"PRINTER=PDF"}));
  p.setWorkingDirectory(box.file(""));
  p.start(TABULON_BINARY, {data, "output,defaultprinter,x"});
  QString err;
  ASSERT_EQ(FinishProgram(p, HungProgramMs, &err), 0) << err.toStdString();
  EXPECT_EQ(OpenPreferences(box.settingsFile()).opened, true);
  EXPECT_EQ(ReadPreferenceInt(OpenPreferences(box.settingsFile()), "Standarddrucker", 9), 0)
      << "the option is back as it was";

  // The printer writes its file when the job has gone through CUPS.
  QString found, text;
  QElapsedTimer clock;
  clock.start();
  while (found.isEmpty() && clock.elapsed() < 60000) {
    QDirIterator it(spool, {"*.pdf"}, QDir::Files);
    while (it.hasNext()) {
      const QString file = it.next();
      if (QFileInfo(file).lastModified() < started) continue;
      const QString content = Capture("pdftotext", {"-layout", file, "-"});
      if (content.contains(data)) {
        found = file;
        text = content;
      }
    }
    if (found.isEmpty()) QThread::msleep(200);
  }
  ASSERT_FALSE(found.isEmpty()) << "no printed file in " << spool.toStdString();
  EXPECT_TRUE(QFileInfo(found).fileName().startsWith("Tabulon")) << "the job is named after the program";
  EXPECT_TRUE(text.contains("Head " + data));
  EXPECT_TRUE(text.contains("Page 1 foot"));
  EXPECT_TRUE(text.contains(QRegularExpression("first-printed.txt\\s+1\\n")));
  EXPECT_TRUE(text.contains(QRegularExpression("second-printed.txt\\s+2\\n")));
  QFile::remove(found);
}

// Without a default printer the run says why there is none: the print service cannot be reached
// (where, and the system's reason), or the printer the environment names does not exist.
TEST(PrintBatch, WithoutADefaultPrinterTheRunSaysWhyAndExitsTwo) {
  programtest::Sandbox box;
  const QString data = box.folder("data");
  WriteFile(data + "a.txt", "x");
  QDir().mkpath(box.file("config/tabulon"));
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  const bool cupsRuns = QFileInfo::exists("/run/cups/cups.sock") && RunProgram("lpstat", {"-r"}, {}) == 0 &&
                        RunProgram("lpstat", {"-p"}, {"CUPS_SERVER=/run/cups/cups.sock"}) == 0;
  struct Case {
    QStringList environment;
    QString why;
    bool needsCups = false;
  };
  const Case cases[] = {
      {{"CUPS_SERVER=" + box.file("no-cups.sock")},
       "the print service (CUPS) at " + box.file("no-cups.sock") + " cannot be reached: No such file or directory"},
      {{"CUPS_SERVER=127.0.0.1:1"}, "the print service (CUPS) at 127.0.0.1:1 cannot be reached: Connection refused"},
      {{"CUPS_SERVER=/run/cups/cups.sock", "PRINTER=NoSuchPrinterHere", "LPDEST="},
       "the printer \"NoSuchPrinterHere\" that PRINTER names does not exist on /run/cups/cups.sock", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.join(u' ').toStdString());
    if (c.needsCups && !cupsRuns) continue;  // scripts/start-cups starts it
    QProcess p;
    ApplyEnvironment(p, box.Environment(c.environment));
    p.start(TABULON_BINARY, {data, "output,defaultprinter,x"});
    QString err;
    EXPECT_EQ(FinishProgram(p, HungProgramMs, &err), 2);
    EXPECT_EQ(err, "tabulon: no output was made: printing failed: " + c.why + u'\n') << "one line";
  }
}
