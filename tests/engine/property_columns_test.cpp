// The file-property columns: detail numbers by version, the cell forms over the automation
// layer's "Shell.Application", and the link targets.
#include <gtest/gtest.h>
#include <unistd.h>

#include "document_support.h"
#include "engine/exiftool.h"
#include "engine/media_info.h"
#include "engine/property_columns.h"
#include "engine_test_support.h"
#include "metadata_support.h"
#include "platform/com/comate.h"
#include "platform/com/detail_sources.h"
#include "platform/com/shell_details.h"

using namespace doctest;
using namespace enginetest;
using namespace metadatatest;

namespace {

using PropertyColumns = EngineTest;

// Returns the tab-split cells of the first row with this path and an empty marker. If no row
// matches, it records a non-fatal failure and returns an empty list, so a caller's value(i) yields
// "" and the test goes on.
QStringList FieldsOf(const std::vector<Row>& rows, const QString& path) {
  for (const Row& r : rows)
    if (r.path == path && r.marker.isEmpty()) return r.zeile.split(u'\t');
  ADD_FAILURE() << "no row for " << path.toStdString();
  return {};
}

// Each case pairs a column and a version code with the detail number ShellDetailNumber must give,
// and -1 means none. WinSubtitle gives 204 at 80, 210 at 102 and 215 from 106 on, so 999 still
// gives 215. Code 60 is too low for WinSubtitle but gives 10 for WinTitle, code 50 is too low for
// WinTitle, and WinLink has no number at 104.
TEST(PropertyDetailNumbers, ChosenByVersionCode) {
  const struct {
    const char* column;
    int code, number;
  } cases[] = {{"EXT WinSubtitle", 80, 204},  {"EXT WinSubtitle", 102, 210}, {"EXT WinSubtitle", 106, 215},
               {"EXT WinSubtitle", 999, 215}, {"EXT WinTitle", 60, 10},      {"EXT WinSubtitle", 60, -1},
               {"EXT WinTitle", 50, -1},      {"EXT WinRating", 104, 19},    {"EXT TotalEditingTime", 103, 160},
               {"EXT WinPersons", 70, 245},   {"EXT WinPersons", 79, 245},   {"EXT WinLink", 104, -1}};
  for (const auto& c : cases) EXPECT_EQ(ShellDetailNumber(c.column, c.code), c.number) << c.column << " " << c.code;
}

// The columns over the automation layer's "Shell.Application", with the engine's readers as its
// sources, as the start-up registers them.
TEST_F(PropertyColumns, ValuesOfTaggedFilesInTheirForms) {
  // The ExifTool and MediaInfo readers feed the detail columns only while registered. The same
  // call with two nulls at the test's end unregisters them, so no later test reads through them.
  SetDetailSources(ExifToolTag, MediaInfoDetail);
  ForgetShellDetails();
  struct File {
    QString name;
    QStringList tags;
  } files[] = {
      {"rated.jpg", {"-XMP:Rating=3", "-XMP:Title=Holiday", "-XPKeywords=a; b;c", "-Artist=Ann;Bob",
                     "-DateTimeOriginal=2023:05:01 10:20:00"}},
      {"comment only.jpg", {"-XPComment=Only a Windows comment"}},
      {"it's $0041 here.jpg", {"-XMP:Title=Odd name", "-XMP:Rating=0"}},
      {PathFromNative(std::string("bad\xff name.jpg")), {"-XMP:Title=Bytes"}},
      {"plain.jpg", {}},
  };
  // Every picture is made as made.jpg and then renamed. The names with a quote, a dollar sign or a
  // byte that is not UTF-8 are therefore given only by the rename system call, and the assert
  // stops the test if it fails.
  for (const File& f : files) {
    MakePicture(P("made.jpg"), "16x16", "xc:red", f.tags);
    ASSERT_EQ(::rename(NativePath(P("made.jpg")).c_str(), NativePath(P(f.name)).c_str()), 0);
  }
  // An untagged text file: its rating cell must come out empty.
  MakeFile(P("notes.txt"), "plain text");
  const QStringList columns{"EXT WinTitle", "EXT WinRating", "EXT WinTags", "EXT WinAuthors", "EXT WinComments",
                            "EXT WinDateTaken", "EXT WinSubtitle"};
  Choose(columns);
  const auto rows = List();
  // The column's index in the chosen list picks the cell, because the row's cells follow the order
  // given to Choose.
  auto cell = [&](const QString& name, const QString& column) {
    return FieldsOf(rows, P(name)).value(int(columns.indexOf(column)));
  };
  // The rating cell is padded to the column's defined width, so with a width of 5 the rating 3
  // reads as four spaces then "3".
  int ratingWidth = 0;
  for (const ColumnDefinition& d : ColumnList)
    if (d.columnId == "EXT WinRating") ratingWidth = d.width.toInt();
  EXPECT_EQ(cell("rated.jpg", "EXT WinTitle"), "Holiday");
  EXPECT_EQ(cell("rated.jpg", "EXT WinRating"), QString(ratingWidth - 1, ' ') + "3");
  EXPECT_EQ(cell("rated.jpg", "EXT WinTags"), "a, b, c");
  EXPECT_EQ(cell("rated.jpg", "EXT WinAuthors"), "Ann, Bob");
  EXPECT_FALSE(cell("rated.jpg", "EXT WinDateTaken").isEmpty());
  // U+200E is the left-to-right mark; the date-taken cell must carry none.
  EXPECT_FALSE(cell("rated.jpg", "EXT WinDateTaken").contains(QChar(0x200E)));
  EXPECT_TRUE(cell("rated.jpg", "EXT WinDateTaken").contains("2023"));
  EXPECT_EQ(cell("rated.jpg", "EXT WinSubtitle"), "");
  EXPECT_EQ(cell("comment only.jpg", "EXT WinComments"), "Only a Windows comment");
  EXPECT_EQ(cell("it's $0041 here.jpg", "EXT WinTitle"), "Odd name");
  EXPECT_EQ(cell("it's $0041 here.jpg", "EXT WinRating"), "");  // rated 0: nothing
  EXPECT_EQ(cell(PathFromNative(std::string("bad\xff name.jpg")), "EXT WinTitle"), "Bytes");
  EXPECT_EQ(cell("plain.jpg", "EXT WinTitle"), "");
  EXPECT_EQ(cell("notes.txt", "EXT WinRating"), "");
  // Every object the column readers created must be gone once the listing ends.
  EXPECT_EQ(ComLiveObjects(), 0) << "every object of the column readers is released";
  // No ExifTool process may remain after the listing.
  EXPECT_TRUE(ExifToolPids().empty());
  SetDetailSources(nullptr, nullptr);
}

// OpenDocument files give their own fields as office documents do: keywords as tags (every
// keyword), the subject, the description as comments, the first author or else the last editor.
TEST_F(PropertyColumns, OpenDocumentFieldsAsTheOfficeDocumentsGiveThem) {
  SetDetailSources(ExifToolTag, MediaInfoDetail);
  ForgetShellDetails();
  // Wraps the given fields in a meta.xml document that declares the office, meta and dc
  // namespaces.
  auto meta = [](const QByteArray& fields) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-meta "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.3\"><office:meta>" +
           fields + "</office:meta></office:document-meta>";
  };
  // Holds both an initial creator and a later creator, so the expected author, Alice Author, shows
  // that the initial creator wins. Its two keywords come out joined by ", ".
  const QByteArray full = meta(
      "<meta:initial-creator>Alice Author</meta:initial-creator><dc:creator>Bob Editor</dc:creator>"
      "<dc:title>Budget</dc:title><dc:subject>Finance subject</dc:subject><meta:keyword>alpha</meta:keyword>"
      "<meta:keyword>beta gamma</meta:keyword><dc:description>A comment here</dc:description>");
  // Has no initial creator, so the author falls back to the creator Bob Editor; title, subject and
  // comments stay empty.
  const QByteArray editorOnly = meta("<dc:creator>Bob Editor</dc:creator><meta:keyword>solo</meta:keyword>");
  const QByteArray mime = "application/vnd.oasis.opendocument.";
  // The mimetype entry, listed first, marks the package as a text document or a spreadsheet; both
  // share the same meta.xml.
  MakeZip(P("report.odt"), {{"mimetype", mime + "text"}, {"meta.xml", full}});
  MakeZip(P("sheet.ods"), {{"mimetype", mime + "spreadsheet"}, {"meta.xml", full}});
  MakeZip(P("edited.odt"), {{"mimetype", mime + "text"}, {"meta.xml", editorOnly}});
  // A picture's XMP subject stays its keywords.
  MakePicture(P("tagged.jpg"), "8x8", "xc:red", {"-XMP:Subject=sea"});
  const QStringList columns{"EXT WinTitle", "EXT WinTags", "EXT WinSubject", "EXT WinComments", "EXT WinAuthors"};
  Choose(columns);
  const auto rows = List();
  for (const char* name : {"report.odt", "sheet.ods"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FieldsOf(rows, P(name)),
              QStringList({"Budget", "alpha, beta gamma", "Finance subject", "A comment here", "Alice Author"}));
  }
  EXPECT_EQ(FieldsOf(rows, P("edited.odt")), QStringList({"", "solo", "", "", "Bob Editor"}));
  // The picture's XMP subject fills the tags column, not the subject column.
  EXPECT_EQ(FieldsOf(rows, P("tagged.jpg")), QStringList({"", "sea", "", "", ""}));
  // The ExifTool process is stopped before its source is unregistered.
  StopExifTool();
  SetDetailSources(nullptr, nullptr);
}

// The editing time to the second, as the documents hold it: minutes in Office Open XML, seconds
// in the compound files of the older formats (the tool's text rounds both to a tenth of an hour).
TEST_F(PropertyColumns, EditingTimeToTheSecond) {
  SetDetailSources(ExifToolTag, MediaInfoDetail);
  ForgetShellDetails();
  // Builds a minimal Office Open XML package: a content-types part that names the main part,
  // docProps/app.xml carrying TotalTime in minutes, and a stub main part.
  auto ooxml = [](const QByteArray& mainPart, const QByteArray& type, int minutes) -> QList<QPair<QString, QByteArray>> {
    return {{"[Content_Types].xml",
             "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/" + mainPart +
                 "\" ContentType=\"application/vnd.openxmlformats-officedocument." + type + ".main+xml\"/></Types>"},
            {"docProps/app.xml",
             "<?xml version=\"1.0\"?><Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "extended-properties\"><TotalTime>" + QByteArray::number(minutes) + "</TotalTime></Properties>"},
            {QString::fromLatin1(mainPart), "<x/>"}};
  };
  // 187 minutes is 3 hours 7 minutes, expected as 03:07:00; the 183 minutes below give 03:03:00.
  MakeZip(P("report.docx"), ooxml("word/document.xml", "wordprocessingml.document", 187));
  MakeZip(P("sheet.xlsx"), ooxml("xl/workbook.xml", "spreadsheetml.sheet", 183));
  // The last argument is the editing time in seconds: 10983 = 10800 (three hours) + 180 + 3, hence
  // 03:03:03.
  RunPerl(LegacyMakerScript(), {P("letter.doc"), "Microsoft Office Word", "Letter", "0", "10983"});
  Choose({"EXT TotalEditingTime"});
  const auto rows = List();
  const struct {
    const char* name;
    const char* time;
  } cases[] = {{"report.docx", "03:07:00"}, {"sheet.xlsx", "03:03:00"}, {"letter.doc", "03:03:03"}};
  // Only one column is chosen, so each row has exactly one cell.
  for (const auto& c : cases) EXPECT_EQ(FieldsOf(rows, P(c.name)), QStringList{c.time}) << c.name;
  StopExifTool();
  SetDetailSources(nullptr, nullptr);
}

// The layer's direction marks are removed unless the tweak keeps them; subfolders and missing
// files give nothing.
TEST_F(PropertyColumns, ReadShellDetailDirectly) {
  SetDetailSources(ExifToolTag, MediaInfoDetail);
  ForgetShellDetails();
  MakePicture(P("a.jpg"), "8x8", "xc:red", {"-XMP:Title=Direct", "-DateTimeOriginal=2023:05:01 10:20:00"});
  MakeDir(P("sub"));
  // Detail 21 gives this file's title. A subfolder, a missing file and a folder that does not
  // exist each give "".
  EXPECT_EQ(ReadShellDetail(Root(), "a.jpg", 21), "Direct");
  EXPECT_EQ(ReadShellDetail(Root(), "/sub", 21), "");
  EXPECT_EQ(ReadShellDetail(Root(), "missing.jpg", 21), "");
  EXPECT_EQ(ReadShellDetail(Root() + "nowhere/", "a.jpg", 21), "");
  // Detail 12 of the same file may hold neither the left-to-right nor the right-to-left mark.
  const QString taken = ReadShellDetail(Root(), "a.jpg", 12);
  EXPECT_FALSE(taken.contains(QChar(0x200E)) || taken.contains(QChar(0x200F)));
  EXPECT_EQ(ComLiveObjects(), 0);
  StopExifTool();
  SetDetailSources(nullptr, nullptr);
}

TEST_F(PropertyColumns, LinkTargetsOfShortcutsAndLinks) {
  // The URL line's surrounding blanks are trimmed from the target, but the blank inside it stays.
  MakeFile(P("Site.URL"), "[InternetShortcut]\r\nURL=  https://example.org/a b  \r\n");
  // Has a URL= line but neither the section line nor the .URL extension, so it has no target.
  MakeFile(P("notes.txt"), "URL=https://not.a.shortcut/");
  MakeFile(P("target.txt"), "x");
  ASSERT_EQ(::symlink("target.txt", NativePath(P("plain link")).c_str()), 0);
  MakeFile(P("with blank.txt"), "x");
  ASSERT_EQ(::symlink("with blank.txt", NativePath(P("blank.png")).c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere/at/all", NativePath(P("broken.lnk")).c_str()), 0);
  MakeDir(P("folder"));
  ASSERT_EQ(::symlink(NativePath(P("folder")).c_str(), NativePath(P("folder link")).c_str()), 0);
  Choose({"BASE Name", "EXT WinLink"});
  // Set after Choose and before List, so the listing runs with links not followed.
  options.followLinks = false;
  const auto rows = List();
  EXPECT_EQ(FieldsOf(rows, P("Site.URL")).value(1), "https://example.org/a b");
  EXPECT_EQ(FieldsOf(rows, P("notes.txt")).value(1), "");
  EXPECT_EQ(FieldsOf(rows, P("target.txt")).value(1), "");
  // The link's relative target "target.txt" is shown as a full path.
  EXPECT_EQ(FieldsOf(rows, P("plain link")).value(1), P("target.txt"));
  // A target containing a blank is shown in double quotes.
  EXPECT_EQ(FieldsOf(rows, P("blank.png")).value(1), "\"" + P("with blank.txt") + "\"");
  // A link whose target does not exist has an empty cell.
  EXPECT_EQ(FieldsOf(rows, P("broken.lnk")).value(1), "");
  // The link to a folder is listed with a trailing slash, and its target is shown without one.
  EXPECT_EQ(FieldsOf(rows, P("folder link/")).value(1), P("folder"));
}

}  // namespace
