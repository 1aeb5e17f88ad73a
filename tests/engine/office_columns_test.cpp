// The office readers on packages of our own XML (zipped by Python), a workbook made by openpyxl,
// and legacy compound files with the summary property sets Office writes (made by Perl's
// OLE::Storage_Lite), read through "Shell.Application" and exiftool's FlashPix tags.
#include <gtest/gtest.h>

#include <ctime>

#include "common/xml_tree.h"
#include "engine/content_branch.h"
#include "engine/document_block.h"
#include "engine/exiftool.h"
#include "engine/office_columns.h"
#include "engine/row_cells.h"
#include "engine/state.h"
#include "engine_test_support.h"
#include "document_support.h"
#include "locale_scope.h"

using namespace enginetest;
using namespace doctest;

namespace {

// Every part built below starts with this declaration.
const QByteArray Xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Core binds the prefixes cp, dc, dcterms and xsi exactly as the readers expect them; the test of
// other prefixes depends on this.
QByteArray Core(const QByteArray& inner) {
  return Xml +
         "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
         inner + "</cp:coreProperties>";
}
QByteArray App(const QByteArray& inner) {
  return Xml +
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">\n  " +
         inner + "\n</Properties>";
}
// The test's numbers fit page sizes in 1/1440 inch: 11906 / 1440 = 8.27, shown as 8.3 in, and
// 16838 / 1440 × 2.54 = 29.70 cm.
QByteArray Body(int w, int h) {
  return Xml + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
               "<w:p><w:r><w:t>text</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"" +
         QByteArray::number(w) + "\" w:h=\"" + QByteArray::number(h) + "\"/></w:sectPr></w:body></w:document>";
}

using Packages = EngineTest;

// The extent the block derives for the combined columns, from the file as a listing meets it.
QString DimensionOf(const QString& folder, const QString& name) {
  // The column map and the content values are global and are cleared first, so the extent comes
  // from this file alone. The answer is read from ContentValues.dimensionText, not from the cells.
  ActiveColumnMap.clear();
  PrepareDocumentColumns();
  ContentValues = ContentValuesRecord();
  FileEntry entry;
  entry.name = name;
  RowCells cells;
  DocumentDataWanted = true;
  FillDocumentColumns(folder, entry, EntryExtensionText(name), cells);
  return ContentValues.dimensionText;
}

TEST_F(Packages, WordProcessingPackage) {
  MakeZip(P("a.docx"),
          {{"docProps/core.xml",
            Core("<dc:title>The title</dc:title><dc:subject>Sub</dc:subject><cp:keywords>a; b</cp:keywords>"
                 "<cp:category>Cat</cp:category><dc:description>Desc</dc:description><dc:creator>Ann</dc:creator>"
                 "<cp:lastModifiedBy>Bob</cp:lastModifiedBy><cp:revision>4</cp:revision>"
                 "<cp:contentStatus>Final</cp:contentStatus>"
                 "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2021-03-04T10:00:00Z</dcterms:created>"
                 "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2021-03-05</dcterms:modified>")},
           {"docProps/app.xml",
            App("<Pages>3</Pages><Words>1000</Words><Characters>5800</Characters><Lines>50</Lines>"
                "<DocSecurity>0</DocSecurity><Application>Microsoft Office Word</Application>"
                "<AppVersion>16.0000</AppVersion><Company>ACME</Company><Manager>Boss</Manager>"
                "<TotalTime>42</TotalTime>")},
           {"word/document.xml", Body(11906, 16838)}});
  // Each read starts from an empty global record, so only the values of this package are checked.
  DocumentValues = DocumentValuesRecord();
  ReadWordPackage(P("a.docx"));
  const DocumentValuesRecord& v = DocumentValues;
  EXPECT_EQ(v.title, "The title");
  EXPECT_EQ(v.subject, "Sub");
  EXPECT_EQ(v.keywords, "a; b");
  EXPECT_EQ(v.categories, "Cat");
  EXPECT_EQ(v.comments, "Desc");
  EXPECT_EQ(v.author, "Ann");
  EXPECT_EQ(v.modifiedBy, "Bob");
  EXPECT_EQ(v.revision, "4");
  EXPECT_EQ(v.status, "Final");
  // The created time, given in universal time, is compared after conversion to the local date; a
  // date without a time of day gives 0, as the modified field shows.
  EXPECT_EQ(v.created, FileSecondsToLocalDate(Date64(2021, 3, 4, 10, 0, 0)));
  EXPECT_EQ(v.modified, 0) << "a date without its time is no date";
  EXPECT_EQ(v.pages, "3");
  EXPECT_EQ(v.words, "1000");
  EXPECT_EQ(v.characters, "5800");
  EXPECT_EQ(v.lines, "50");
  EXPECT_EQ(v.encryption, "no");
  EXPECT_EQ(v.software, "Microsoft Office Word");
  EXPECT_EQ(v.version, "16.0000");
  EXPECT_EQ(v.company, "ACME");
  EXPECT_EQ(v.manager, "Boss");
  EXPECT_EQ(v.editingTime, "42");
  EXPECT_EQ(v.widthInch, "8.3");
  EXPECT_EQ(v.heightCm, "29.7");
  // "|" marks an upright page; a wide page gets a dash instead, as the OpenDocument layouts show.
  EXPECT_EQ(v.pageFormat, "A4 |");
  EXPECT_EQ(v.unitLabel, "Pages");
  // The extent joins pages, words and characters under the unit label; lines, editing time and the
  // rest stay out of it.
  EXPECT_EQ(DimensionOf(Root(), "a.docx"), "3 Pages, 1000 Words, 5800 Chars");

  // Protection of any kind is "yes"; an empty page count gives no extent, whatever else is known.
  for (const char* security : {"1", "2", "4", "8", "3", "15"}) {
    // The values cover single bits and combinations of them; every nonzero one gives "yes".
    MakeZip(P("s.docx"), {{"docProps/app.xml", App(QByteArray("<DocSecurity>") + security + "</DocSecurity>")}});
    DocumentValues = DocumentValuesRecord();
    ReadWordPackage(P("s.docx"));
    EXPECT_EQ(DocumentValues.encryption, "yes") << security;
  }
  MakeZip(P("w.docx"), {{"docProps/app.xml", App("<Words>12</Words><Characters>60</Characters>")}});
  EXPECT_EQ(DimensionOf(Root(), "w.docx"), "");
}

// The same namespaces under the prefixes p and d are not found. The reader matches the prefixed
// names as Office writes them, not the namespaces behind them.
TEST_F(Packages, CorePropertiesNeedTheirPrefixesAsWritten) {
  MakeZip(P("p.docx"),
          {{"docProps/core.xml",
            Xml + "<p:coreProperties xmlns:p=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                  "xmlns:d=\"http://purl.org/dc/elements/1.1/\"><d:title>Other prefix</d:title>"
                  "<d:creator>Ann</d:creator><p:keywords>k</p:keywords></p:coreProperties>"}});
  DocumentValues = DocumentValuesRecord();
  ReadWordPackage(P("p.docx"));
  EXPECT_EQ(DocumentValues.title, "");
  EXPECT_EQ(DocumentValues.author, "");
  EXPECT_EQ(DocumentValues.keywords, "");
}

// Damage in one entry leaves the others readable; no zip, no values; deep nesting is refused.
TEST_F(Packages, DamagedEntriesAndContainers) {
  // The title part is unclosed and the body is cut short, but the intact app part still gives its
  // page count.
  MakeZip(P("bad.docx"), {{"docProps/core.xml", Core("<dc:title>Unclosed")},
                          {"docProps/app.xml", App("<Pages>2</Pages>")},
                          {"word/document.xml", "<w:document><w:body><w:sectPr><w:pgSz w:w=\"1\""}});
  DocumentValues = DocumentValuesRecord();
  ReadWordPackage(P("bad.docx"));
  EXPECT_EQ(DocumentValues.title, "");
  EXPECT_EQ(DocumentValues.pages, "2");
  EXPECT_EQ(DocumentValues.pageFormat, "");

  // A file that is no zip archive gives neither core nor app values.
  WriteFile(P("text.docx"), "this is no zip archive");
  DocumentValues = DocumentValuesRecord();
  ReadWordPackage(P("text.docx"));
  EXPECT_EQ(DocumentValues.title, "");
  EXPECT_EQ(DocumentValues.pages, "");

  // 300 nested elements follow a page count that comes before them, yet the whole part is refused,
  // so even that count is lost.
  QByteArray deep = Xml + "<Properties><Pages>9</Pages>";
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  deep += "</Properties>";
  MakeZip(P("deep.docx"), {{"docProps/app.xml", deep}});
  DocumentValues = DocumentValuesRecord();
  ReadWordPackage(P("deep.docx"));
  EXPECT_EQ(DocumentValues.pages, "") << "a tree deeper than 256 levels is refused whole";

  // Entity amplification and outside entities go nowhere.
  MakeZip(P("entities.docx"),
          {{"docProps/core.xml",
            "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:title>[&x;]</dc:title></cp:coreProperties>"}});
  DocumentValues = DocumentValuesRecord();
  ReadWordPackage(P("entities.docx"));
  // The title must not hold any content of the outside file named by the entity.
  EXPECT_FALSE(DocumentValues.title.contains("root:")) << DocumentValues.title.toStdString();
  // A document that declares an entity is refused whole: 20 million references to 90 characters
  // (58 KB in a package) would be 1.8 billion characters of text. A thousand show it.
  const QByteArray declared = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"" + QByteArray(90, 'x') + "\">]>";
  QByteArray references;
  for (int i = 0; i < 1000; ++i) references += "&a;";
  // Both parts declare the entity, so both are refused, even the app part, whose page text "&a;3"
  // holds a single reference.
  MakeZip(P("laughs.docx"),
          {{"docProps/core.xml", declared + "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:title>" + references +
                                     "</dc:title></cp:coreProperties>"},
           {"docProps/app.xml", declared + "<Properties><Pages>&a;3</Pages></Properties>"}});
  DocumentValues = DocumentValuesRecord();
  ReadWordPackage(P("laughs.docx"));
  EXPECT_EQ(DocumentValues.title, "");
  EXPECT_EQ(DocumentValues.pages, "");
  XmlTree t;
  // The plain tree parser and the path search refuse the declaration too, not just the package
  // readers.
  EXPECT_FALSE(t.Parse(declared + "<r>&a;</r>"));
  EXPECT_FALSE(XmlFindFirstPath(declared + "<r><s>&a;</s></r>", "s", nullptr));
  // A document type without entities is read (old office files name their DTD).
  EXPECT_TRUE(t.Parse("<!DOCTYPE office:document-meta PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" "
                      "\"office.dtd\"><office:document-meta/>"));
}

// The test sets TZ and calls SetupDateLibrary, so that PackageDate converts to that zone. At the
// end it restores TZ, unset when it was unset before, and calls SetupDateLibrary again.
TEST_F(Packages, PackageDatesTakeTheLocalZone) {
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  SetupDateLibrary();
  struct Case {
    const char* text;
    date64 want;
  } cases[] = {
      {"2021-03-04T10:00:00Z", Date64(2021, 3, 4, 11, 0, 0)},  // one hour ahead of universal time
      {"2021-07-04T10:00:00Z", Date64(2021, 7, 4, 12, 0, 0)},  // summer time
      {"2021-03-04", 0},                                       // no time: no date, never 1601
      {"", 0},
      {"2021-13-04T10:00:00Z", 0},
      {"1600-01-01T00:00:00Z", 0},
  };
  // The texts with a time have 20 characters, as the pattern does. 10:00 in universal time becomes
  // 11:00 in winter and 12:00 in summer. A month of 13 and a year before 1601 give 0.
  for (const Case& c : cases)
    EXPECT_EQ(PackageDate(c.text, 20, "%yyyy-%mm-%ddT%hh:%ii:%ssZ"), c.want) << c.text;
  if (oldTz.isNull()) qunsetenv("TZ");
  else qputenv("TZ", oldTz);
  SetupDateLibrary();
}

// The vector claims five titles and holds one, while the workbook lists three sheets around a
// comment node; the count is 3, the comment not counted.
TEST_F(Packages, Spreadsheets) {
  // The sheets of the workbook count, whatever the titles say.
  MakeZip(P("a.xlsx"), {{"docProps/app.xml",
                         App("<TitlesOfParts><vt:vector size=\"5\" baseType=\"lpstr\"><vt:lpstr>a</vt:lpstr>"
                             "</vt:vector></TitlesOfParts><DocSecurity>0</DocSecurity><Application>Excel</Application>")},
                        {"xl/workbook.xml", Xml + "<workbook><sheets><sheet name=\"1\"/><sheet name=\"2\"/>"
                                                  "<!-- a note --><sheet name=\"3\"/></sheets></workbook>"}});
  DocumentValues = DocumentValuesRecord();
  ReadSpreadsheetPackage(P("a.xlsx"));
  EXPECT_EQ(DocumentValues.pages, "3");
  EXPECT_EQ(DocumentValues.encryption, "no");
  EXPECT_EQ(DocumentValues.unitLabel, "Sheets");
  EXPECT_EQ(DimensionOf(Root(), "a.xlsx"), "3 Sheets");
  // A binary workbook has no workbook.xml: the titles' vector tells.
  MakeZip(P("b.xlsb"), {{"docProps/app.xml",
                         App("<TitlesOfParts>\n<vt:vector size=\"4\" baseType=\"lpstr\"/></TitlesOfParts>")}});
  DocumentValues = DocumentValuesRecord();
  ReadSpreadsheetPackage(P("b.xlsb"));
  EXPECT_EQ(DocumentValues.pages, "4");

  // A workbook made by openpyxl.
  QString err;
  // A real workbook with three sheets. The test expects a creation date from the core part
  // openpyxl writes, besides the title and creator it was given.
  ASSERT_EQ(RunProgram(Python(),
                       {"-c",
                        "import sys, openpyxl\n"
                        "wb = openpyxl.Workbook(); wb.active.title = 'One'\n"
                        "wb.create_sheet('Two'); wb.create_sheet('Three')\n"
                        "wb.properties.title = 'Sheets title'; wb.properties.creator = 'Ann'\n"
                        "wb.save(sys.argv[1])\n",
                        P("made.xlsx")},
                       {}, &err),
            0)
      << err.toStdString();
  DocumentValues = DocumentValuesRecord();
  ReadSpreadsheetPackage(P("made.xlsx"));
  EXPECT_EQ(DocumentValues.pages, "3");
  EXPECT_EQ(DocumentValues.title, "Sheets title");
  EXPECT_EQ(DocumentValues.author, "Ann");
  EXPECT_GT(DocumentValues.created, 0);
}

// DocSecurity 1 would give "yes" in a word package; here encryption stays empty, and the extent
// lists slides and words only.
TEST_F(Packages, PresentationsNeverSayEncryption) {
  MakeZip(P("a.pptx"), {{"docProps/app.xml", App("<Slides>8</Slides><Words>70</Words><DocSecurity>1</DocSecurity>")}});
  DocumentValues = DocumentValuesRecord();
  ReadPresentationPackage(P("a.pptx"));
  EXPECT_EQ(DocumentValues.pages, "8");
  EXPECT_EQ(DocumentValues.encryption, "");
  EXPECT_EQ(DimensionOf(Root(), "a.pptx"), "8 Slides, 70 Words");
}

// The generator splits at "/" and "$" into program and version. Keywords are trimmed and joined by
// spaces. The initial creator becomes the author and the last creator the editor. The editing
// cycles give the revision, and fractional seconds of the creation time are dropped.
TEST_F(Packages, OpenDocuments) {
  const QByteArray meta =
      Xml + "<office:document-meta xmlns:office=\"o\" xmlns:meta=\"m\" xmlns:dc=\"d\"><office:meta>"
            "<meta:generator>LibreOffice/7.3.7.2$Windows_X86_64 LibreOffice_project/abc</meta:generator>"
            "<dc:title>T</dc:title><meta:initial-creator>Ann</meta:initial-creator><dc:creator>Bob</dc:creator>"
            "<meta:keyword> a </meta:keyword><meta:keyword>b</meta:keyword><meta:keyword>c</meta:keyword>"
            "<meta:editing-cycles>5</meta:editing-cycles>"
            "<meta:creation-date>2024-01-02T03:04:05.123456789</meta:creation-date>"
            "<meta:document-statistic meta:page-count=\"2\" meta:table-count=\"4\" meta:word-count=\"9\" "
            "meta:character-count=\"40\"/></office:meta></office:document-meta>";
  // Builds a styles part whose one page layout carries the width and height texts with their units
  // as given.
  auto styles = [](const QByteArray& w, const QByteArray& h) {
    return Xml + "<office:document-styles xmlns:office=\"o\" xmlns:style=\"s\" xmlns:fo=\"f\"><office:automatic-styles>"
                 "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"" +
           w + "\" fo:page-height=\"" + h + "\"/></style:page-layout></office:automatic-styles></office:document-styles>";
  };
  MakeZip(P("a.odt"), {{"meta.xml", meta}, {"styles.xml", styles("21.001cm", "29.7cm")}});
  DocumentValues = DocumentValuesRecord();
  ReadOpenDocumentPackage(P("a.odt"), "odt");
  const DocumentValuesRecord& v = DocumentValues;
  EXPECT_EQ(v.software, "LibreOffice");
  EXPECT_EQ(v.version, "7.3.7.2");
  EXPECT_EQ(v.title, "T");
  EXPECT_EQ(v.author, "Ann");
  EXPECT_EQ(v.modifiedBy, "Bob");
  EXPECT_EQ(v.keywords, "a b c");
  EXPECT_EQ(v.revision, "5");
  EXPECT_EQ(v.pages, "2");
  EXPECT_EQ(v.words, "9");
  EXPECT_EQ(v.characters, "40");
  EXPECT_EQ(v.created, FileSecondsToLocalDate(Date64(2024, 1, 2, 3, 4, 5)));
  // 21.001 cm shows as "21.0"; 29.7 cm / 2.54 = 11.69 in shows as "11.7".
  EXPECT_EQ(v.widthCm, "21.0");
  EXPECT_EQ(v.heightInch, "11.7");
  EXPECT_EQ(v.pageFormat, "A4 |");
  EXPECT_EQ(v.unitLabel, "Pages");

  struct Layout {
    const char* w;
    const char* h;
    const char* widthCm;
    const char* format;
  } layouts[] = {{"8.5in", "11in", "21.6", "Letter |"}, {"297mm", "210mm", "", ""}, {"11in", "8.5IN", "27.9", "Letter \u2014"}};
  for (const Layout& l : layouts) {
    MakeZip(P("l.odt"), {{"styles.xml", styles(l.w, l.h)}});
    DocumentValues = DocumentValuesRecord();
    ReadOpenDocumentPackage(P("l.odt"), "odt");
    EXPECT_EQ(DocumentValues.widthCm, l.widthCm) << l.w;
    EXPECT_EQ(DocumentValues.pageFormat, QString::fromUtf8(l.format)) << l.w;
  }
  // Spreadsheets count tables, presentations and drawings are slides; only texts have a page.
  MakeZip(P("a.ods"), {{"meta.xml", meta}, {"styles.xml", styles("21cm", "29.7cm")}});
  DocumentValues = DocumentValuesRecord();
  ReadOpenDocumentPackage(P("a.ods"), "ods");
  // For ods the table count of 4 becomes the page count, instead of the page count of 2, and no
  // page format is given.
  EXPECT_EQ(DocumentValues.pages, "4");
  EXPECT_EQ(DocumentValues.unitLabel, "Sheets");
  EXPECT_EQ(DocumentValues.pageFormat, "");
  for (const char* ext : {"odp", "odg"}) {
    DocumentValues = DocumentValuesRecord();
    ReadOpenDocumentPackage(P("a.ods"), ext);
    EXPECT_EQ(DocumentValues.unitLabel, "Slides") << ext;
  }
  // A kind not named among the others, here odm, counts pages.
  DocumentValues = DocumentValuesRecord();
  ReadOpenDocumentPackage(P("a.ods"), "odm");
  EXPECT_EQ(DocumentValues.unitLabel, "Pages");
}

using Legacy = EngineTest;

// Legacy files: the kind follows the program that wrote them, or the file's own kind when another
// program wrote it (never the kind of the document before); the compound file's summary gives the
// editor, revision, characters, protection and manager.
TEST_F(Legacy, KindFromTheWritingProgram) {
  ShellSources sources;
  struct Case {
    const char* name;
    const char* software;
    const char* security;
    const char* unit;
    const char* version;
    const char* pages;
    const char* encryption;
  } cases[] = {
      {"deck.ppt", "Microsoft Office PowerPoint", "1", "Slides", "7.0 - 11.0", "8", "yes"},
      {"letter.doc", "Microsoft Office Word", "0", "Pages", "7.0 - 11.0", "3", "no"},
      {"book.xls", "Microsoft Excel", "0", "Sheets", "7.0 - 11.0", "3", "no"},
      {"other.doc", "Some Writer", "0", "Pages", "", "3", "no"},
      {"unnamed.doc", "", "0", "Pages", "", "3", "no"},
      {"other.xls", "Some Calc", "0", "Sheets", "", "3", "no"},
      {"other.ppt", "Some Impress", "0", "Slides", "", "8", "no"},
  };
  for (const Case& c : cases) {
    // The Perl script writes a compound file with the given program, title and protection word.
    // The other summary values checked below (company, words, editor, revision, characters,
    // manager) come out the same in every case.
    RunPerl(LegacyMakerScript(), {P(c.name), c.software, "Deck title", c.security});
    DocumentValues = DocumentValuesRecord();
    // A stale unit label is planted so that each case shows the label is set from the file, never
    // kept from before.
    DocumentValues.unitLabel = "left over";
    ReadLegacyOfficeFile(Root(), c.name);
    const DocumentValuesRecord& v = DocumentValues;
    SCOPED_TRACE(c.name);
    EXPECT_EQ(v.unitLabel, c.unit);
    // Only the Microsoft writers give a version range; other or empty program names give none.
    EXPECT_EQ(v.version, c.version);
    EXPECT_EQ(v.pages, c.pages);
    EXPECT_EQ(v.encryption, c.encryption);
    EXPECT_EQ(v.title, "Deck title");
    EXPECT_EQ(v.software, c.software);
    EXPECT_EQ(v.company, "ACME");
    EXPECT_EQ(v.words, "250");
    EXPECT_EQ(v.modifiedBy, "Editor");
    EXPECT_EQ(v.revision, "7");
    EXPECT_EQ(v.characters, "1400");
    EXPECT_EQ(v.manager, "Boss");
  }
  // The exiftool process is stopped after the compound files, and again after the plain file.
  StopExifTool();
  // A file exiftool cannot read: only the protection word, "no".
  WriteFile(P("plain.doc"), "not a compound file");
  DocumentValues = DocumentValuesRecord();
  ReadLegacyOfficeFile(Root(), "plain.doc");
  EXPECT_EQ(DocumentValues.encryption, "no");
  EXPECT_EQ(DocumentValues.title, "");
  StopExifTool();
}

// The dates come as the desktop's detail texts, written in the locale's form and read back in it:
// the same in every locale, also in C and C.UTF-8, where the date has no form of its own.
TEST_F(Legacy, DatesAreTheSameInEveryLocale) {
  ShellSources sources;
  const QByteArray savedZone = qgetenv("TZ");
  // UTC makes the expected times the ones stored in the file: created at 10:00 and modified at
  // 11:00.
  qputenv("TZ", "UTC");
  SetupDateLibrary();
  RunPerl(LegacyMakerScript(), {P("letter.doc"), "Microsoft Office Word", "Letter", "0"});
  // The C locale and four others with different date forms; LocaleScope holds each one for a
  // single round only.
  for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale::c(),
                                QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Hungarian, QLocale::Hungary),
                                QLocale(QLocale::Korean, QLocale::SouthKorea)}) {
    LocaleScope scope(locale);
    // ForgetShellDetails runs before each read, so no round depends on what an earlier locale's
    // round left behind.
    ForgetShellDetails();
    DocumentValues = DocumentValuesRecord();
    ReadLegacyOfficeFile(Root(), "letter.doc");
    SCOPED_TRACE(locale.name().toStdString());
    EXPECT_EQ(DocumentValues.created, Date64(2021, 3, 4, 10, 0, 0));
    EXPECT_EQ(DocumentValues.modified, Date64(2021, 3, 4, 11, 0, 0));
  }
  StopExifTool();
  // TZ is unset again when it was unset before the test, so later tests see the same environment.
  if (savedZone.isNull()) qunsetenv("TZ");
  else qputenv("TZ", savedZone);
  SetupDateLibrary();
}

}  // namespace

// The tree reader itself: children in order, comments as nodes, paths by first match.
TEST(XmlTree, ChildrenTextAttributesAndPaths) {
  XmlTree t;
  // Child counts from 1. Child 1 is the comment and child 2 the first x, whose text joins the
  // pieces around the empty y into "onetwo". Index 9 is past the four children and gives -1.
  ASSERT_TRUE(t.Parse("<r a='1'><!--c--><x>one<y/>two</x><x>second</x><z><x>deep</x></z></r>"));
  EXPECT_EQ(t.Name(t.Root()), "r");
  EXPECT_EQ(t.Attribute(t.Root(), "a"), "1");
  EXPECT_EQ(t.ChildCount(t.Root()), 4);
  EXPECT_FALSE(t.IsElement(t.Child(t.Root(), 1))) << "a comment is a node but no element";
  EXPECT_EQ(t.Text(t.Child(t.Root(), 2)), "onetwo");
  // FindPath takes the first matching child at each step: "x" finds the first x, "z/x" finds the
  // nested x, and a missing step gives -1.
  EXPECT_EQ(t.Text(t.FindPath(t.Root(), "x")), "onetwo") << "the first match";
  EXPECT_EQ(t.Text(t.FindPath(t.Root(), "z/x")), "deep");
  EXPECT_EQ(t.FindPath(t.Root(), "x/q"), -1);
  EXPECT_EQ(t.Child(t.Root(), 9), -1);
  // After a failed parse no tree is left, not even the one parsed before.
  EXPECT_FALSE(t.Parse("<r><x></r>"));
  EXPECT_FALSE(t.HasRoot());
  EXPECT_FALSE(t.Parse(""));

  QHash<QString, QString> a;
  // On success the search fills the hash with the attributes of the element it found.
  EXPECT_TRUE(XmlFindFirstPath("<d><b><s><p w='1'/></s><s><p w='2'/></s></b></d>", "b/s/p", &a));
  EXPECT_EQ(a.value("w"), "1");
  // The first s has no p, and the search does not go back to try the second s.
  EXPECT_FALSE(XmlFindFirstPath("<d><b><s/><s><p w='2'/></s></b></d>", "b/s/p", &a)) << "first match at each step";
  EXPECT_FALSE(XmlFindFirstPath("<d><x><b><s><p/></s></b></x></d>", "b/s/p", &a)) << "only from the root";
  // The search stops at its first match, so damage after it does not spoil the answer.
  EXPECT_TRUE(XmlFindFirstPath("<d><b><s><p w='3'/></s></b><broken", "b/s/p", &a)) << "found before the damage";
}
