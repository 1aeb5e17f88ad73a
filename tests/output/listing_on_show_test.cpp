// The listing on show: what the window shows is what every output puts out, whatever the folder
// tree, the option pages or a configuration opened since then say.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "../ui/listing_window_test_support.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "engine/listing.h"
#include "output/export_frame.h"
#include "output/html_output.h"
#include "output/pdf_output.h"
#include "output/separated_text.h"
#include "output/state.h"
#include "output/text_per_file.h"
#include "output/xml_dirlist.h"
#include "platform/gui/menus.h"
#include "platform/gui/requester.h"
#include "ui/gadgets.h"
#include "ui/listing_window.h"
#include "ui/output_options_window.h"
#include "ui/settings.h"

using namespace enginetest;

namespace {

struct ListingOnShow_ : EngineTest {
  TempFolder out;

  // Each output of the listing on show, as its file holds it (the PDF as its text).
  struct Outputs {
    QByteArray csv, xml, html, pdf;
  };
  Outputs Write(const QString& name) {
    Outputs o;
    EXPECT_TRUE(ExportCsv(OutputTo(out.file(name + ".csv")), QStringLiteral(";"), 1)) << ExportFailure.toStdString();
    o.csv = ReadFile(out.file(name + ".csv"));
    EXPECT_TRUE(ExportXmlDirList(OutputTo(out.file(name + ".xml")), 1)) << ExportFailure.toStdString();
    o.xml = ReadFile(out.file(name + ".xml"));
    EXPECT_TRUE(ExportHtml(OutputTo(out.file(name + ".htm")), 1)) << ExportFailure.toStdString();
    o.html = ReadFile(out.file(name + ".htm"));
    EXPECT_TRUE(ExportPdf(OutputTo(out.file(name + ".pdf")), 1)) << ExportFailure.toStdString();
    o.pdf = Capture("pdftotext", {"-layout", out.file(name + ".pdf"), "-"}).toUtf8();
    return o;
  }

  // The user clicks `folder` in the folder tree, as the main loop sees it.
  void ClickInTree(const QString& folder) {
    SetGadgetText(FolderTreeGadget, folder);
    PostGadgetEvent(MainWindow, FolderTreeGadget, EventTypeChange);
    uitest::Pump();
  }
};

}  // namespace

// A folder chosen in the tree after the listing, and options changed on the pages, say only how
// the next listing is made: the outputs write the listing on show byte for byte as before, its
// headings and paths relative to the folder that was listed, and the text files per entry never
// land on a listed file.
TEST_F(ListingOnShow_, TheTreeAndThePagesSayOnlyHowTheNextListingIsMade) {
  MakeFile(P("s1.txt"), "the user's own");
  MakeFile(P("sub/s1.dat"), "1234567");
  Choose({"BASE Name", "BASE Size", "BASE Path"});
  SetGadgetState(DirTitleRelativeCheck, 1);
  SetGadgetState(HtmlForWebCheck, 1);
  const QString header = AddHeaderText;
  AddHeaderText = QStringLiteral("<S>");
  List();
  ASSERT_TRUE(ListingOnShow());
  const QStringList shown = [] {
    QStringList rows;
    for (int i = 0; i < CountGadgetItems(ListingGadget); ++i) rows << GetGadgetItemText(ListingGadget, i);
    return rows;
  }();
  const Outputs before = Write("before");
  EXPECT_TRUE(before.pdf.contains(Root().toUtf8())) << "the header names the listed folder";

  ClickInTree(P("sub/"));
  ASSERT_EQ(StartFolder, P("sub/"));
  SetGadgetState(DirTitleRelativeCheck, 0);
  SetGadgetState(NoSlashCheck, 1);
  SetGadgetState(NumberFormatCheck, 1);
  SetGadgetState(NumberFormatCombo, 1);
  SetGadgetState(DateFormatCheck, 1);
  SetGadgetState(DateFormatCombo, 2);
  SetGadgetState(DirSizeOnlyOption, 1);
  ClearGadgetItems(ChosenColumnsList);
  const Outputs after = Write("after");
  EXPECT_EQ(after.csv, before.csv);
  EXPECT_EQ(after.xml, before.xml);
  EXPECT_EQ(after.html, before.html);
  EXPECT_EQ(after.pdf, before.pdf);
  EXPECT_TRUE(after.csv.contains("./sub")) << after.csv.toStdString();

  // The listed folder and a folder below it are refused as the text files' folder; the listed
  // file keeps its content.
  for (const QString& refused : {Root(), P("out/"), P("sub/")}) {
    EXPECT_FALSE(ExportTextPerFile(OutputTo(refused), 1)) << refused.toStdString();
    EXPECT_TRUE(ExportFailure.contains("lies inside the listed folder")) << ExportFailure.toStdString();
  }
  EXPECT_EQ(ReadFile(P("s1.txt")), "the user's own");
  EXPECT_FALSE(QFile::exists(P("out")));
  // Outside it every listed file gets its text file, none refused as lying elsewhere.
  ASSERT_TRUE(ExportTextPerFile(OutputTo(out.file("texts/")), 1)) << ExportFailure.toStdString();
  EXPECT_TRUE(OutputLosses().empty());
  EXPECT_TRUE(ReadFile(out.file("texts/s1.txt")).startsWith("Name\ts1.txt\r\n"));
  EXPECT_TRUE(ReadFile(out.file("texts/sub/s1.txt")).startsWith("Name\ts1.dat\r\n"));

  // The window shows what it showed.
  QStringList now;
  for (int i = 0; i < CountGadgetItems(ListingGadget); ++i) now << GetGadgetItemText(ListingGadget, i);
  EXPECT_EQ(now, shown);
  AddHeaderText = header;
}

// Opening a configuration with other columns changes the next listing only: the window and the
// outputs keep the listing on show, its rows and its columns.
TEST_F(ListingOnShow_, AConfigurationOpenedSinceChangesTheNextListingOnly) {
  MakeFile(P("a.txt"), "abc");
  AppDataDir = out.file("app/");
  QDir().mkpath(AppDataDir);
  Choose({"BASE Name", "BASE Size"});
  List();
  const QByteArray before = [&] {
    EXPECT_TRUE(ExportCsv(OutputTo(out.file("before.csv")), QStringLiteral(";"), 1));
    return ReadFile(out.file("before.csv"));
  }();
  const int rows = CountGadgetItems(ListingGadget);

  WriteFile(out.file("other.tbu"), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Path|BASE DateModified\r\n");
  ScriptFileAnswer(out.file("other.tbu"));
  ASSERT_TRUE(TriggerMenuItem(MenuOpenConfiguration));
  uitest::Pump();
  ASSERT_EQ(CountGadgetItems(ChosenColumnsList), 2) << "the configuration was applied";
  EXPECT_EQ(CountGadgetItems(ListingGadget), rows);
  ASSERT_TRUE(ExportCsv(OutputTo(out.file("after.csv")), QStringLiteral(";"), 1));
  EXPECT_EQ(ReadFile(out.file("after.csv")), before);
  EXPECT_TRUE(before.startsWith("\"Name\";\"Size Bytes\"")) << before.toStdString();
}

// Without a listing on show (none made yet, or the window cleared it) every output says so and
// writes nothing; a listing whose start was refused leaves the one on show as it was.
TEST_F(ListingOnShow_, WithoutAListingOnShowNothingIsPutOut) {
  MakeFile(P("a.txt"), "abc");
  Choose({"BASE Name"});
  List();
  ASSERT_TRUE(ListingOnShow());
  ClearGadgetItems(ChosenColumnsList);
  List();  // refused: no column is chosen
  ASSERT_TRUE(ListingOnShow()) << "a refused start keeps the listing on show";
  EXPECT_TRUE(ExportCsv(OutputTo(out.file("kept.csv")), QStringLiteral(";"), 1));
  EXPECT_TRUE(ReadFile(out.file("kept.csv")).contains("a.txt"));

  ClearListing();
  ASSERT_FALSE(ListingOnShow());
  const QString message = T(Text::TXT00013) + u'\n' + T(Text::TXT00541);
  const struct {
    const char* what;
    std::function<bool()> output;
  } outputs[] = {
      {"text", [&] { return ExportSeparatedText(OutputTo(out.file("x.txt")), QStringLiteral("\t"), 0); }},
      {"xml", [&] { return ExportXmlDirList(OutputTo(out.file("x.xml")), 0); }},
      {"html", [&] { return ExportHtml(OutputTo(out.file("x.htm")), 0); }},
      {"pdf", [&] { return ExportPdf(OutputTo(out.file("x.pdf")), 0); }},
      {"files", [&] { return ExportTextPerFile(OutputTo(out.file("texts/")), 0); }},
  };
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.what);
    RequesterLog().clear();
    EXPECT_FALSE(o.output());
    ASSERT_EQ(RequesterLog().size(), 1);
    EXPECT_EQ(RequesterLog().first(), message);
  }
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"kept.csv"});
  EXPECT_FALSE(QFile::exists(out.file("texts")));
}
