// The HTML title reader on pages of every encoding, and version resources of programs and
// libraries made by the MinGW binutils (PE32 and PE32+), whole, cut and damaged.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <string>

#include "engine/content_branch.h"
#include "engine/document_block.h"
#include "engine/html_title.h"
#include "engine/row_cells.h"
#include "engine/cell_text.h"
#include "engine/state.h"
#include "engine/utf8_check.h"
#include "engine/version_info.h"
#include "engine_test_support.h"
#include "document_support.h"

using namespace enginetest;
using namespace doctest;

namespace {

TEST(HtmlTitle, TitleElementInTheFirstCharacters) {
  const std::string pad(1600, 'x');
  struct Case {
    std::string page;
    QString title;
  } cases[] = {
      {"<html><head><title>Plain</title></head>", "Plain"},
      {"<HTML><HEAD><TITLE>Upper</TITLE>", "Upper"},
      {"<TiTlE lang=\"en\">Mixed &amp; attr</tItLe>", "Mixed &amp; attr"},
      {"<title>Two\r\nlines</title>", "Two\r\nlines"},
      {"<titles>no</titles><title>After</title>", "After"},
      {"<title>First</title><title>Second</title>", "First"},
      {"<title>Open only", ""},
      {"<html>" + pad + "<title>Late</title>", ""},
      {"<title>Caf\xE9 cr\xE8me</title>", QString::fromUtf8("Café crème")},         // Windows-1252
      {"<title>Caf\xC3\xA9 cr\xC3\xA8me</title>", QString::fromUtf8("Café crème")},  // UTF-8
      {"<title>\x80 euro</title>", QString::fromUtf8("€ euro")},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlTitleOf(c.page), c.title) << c.page.substr(0, 60);
}

// A UTF-8 page whose byte 1,536 falls inside a character is still read as UTF-8.
TEST(HtmlTitle, CjkPageCutInsideACharacter) {
  std::string page = "<html><head><title>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E</title></head><body>";  // 日本語
  while (page.size() < 1535) page += "\xE6\x96\x87";  // 文, three bytes each
  page += "\xE6\x96\x87\xE6\x96\x87";
  EXPECT_EQ(IsValidUtf8(page.substr(0, 1536).c_str()), 0) << "the plain test rejects the cut window";
  EXPECT_EQ(HtmlTitleOf(page), QString::fromUtf8("日本語"));
  // A page with a real fault in its window stays Windows-1252.
  std::string bad = "<title>\xC3\xA9</title>\xFF";  // 0xFF starts no character
  EXPECT_EQ(HtmlTitleOf(bad), QString::fromUtf8("Ã©"));
}

struct Programs : EngineTest {
  ShellSources sources;
};

const QList<QPair<QString, QString>> FullStrings{{"CompanyName", "Example Corp"},
                                                 {"FileDescription", "Example library"},
                                                 {"FileVersion", "1.2.3.4"},
                                                 {"ProductName", "Example Product"},
                                                 {"ProductVersion", "5.6"}};

TEST_F(Programs, VersionResourcesOfBothImageKinds) {
  for (bool wide : {false, true}) {
    const QString path = P(wide ? "wide.dll" : "narrow.dll");
    MakeProgram(path, VersionScript(FullStrings), wide, true);
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(ReadVersionInfo(path, 32, 0), "Example Product");
    EXPECT_EQ(ReadVersionInfo(path, 64, 0), "5.6");
    EXPECT_EQ(ReadVersionInfo(path, 128, 0), "Example Corp");
    EXPECT_EQ(ReadVersionInfo(path, 2 + 32, 1), "FileDescription:\tExample library\nProductName:\tExample Product");
    EXPECT_EQ(ReadVersionInfo(path, 1 + 2048 + 4096, 1), "FileVersion:\t1.2.3.4\nLanguage:\tEnglish (United States)");
    EXPECT_EQ(ReadVersionInfo(path, 256, 0), "") << "a field the resource lacks";
    EXPECT_EQ(ReadVersionInfo(path, 0, 1), "");
  }
  EXPECT_EQ(VersionFieldKey(64), "ProductVersion");
  EXPECT_EQ(VersionFieldKey(3), "");
  EXPECT_EQ(IsBitSet(0b1010, 2), 1);
  EXPECT_EQ(IsBitSet(0b1010, 3), 0);
  EXPECT_EQ(IsBitSet(-1, 64), 1);
}

// The block's program reader: product name as title and software, company as author, the
// product version (else the file version) as version; the entry's own dates.
TEST_F(Programs, ColumnsOfAProgram) {
  MakeProgram(P("full.exe"), VersionScript(FullStrings), true, false);
  MakeProgram(P("noproductversion.dll"),
              VersionScript({{"ProductName", "P"}, {"FileVersion", "1.2.3.4"}, {"CompanyName", "C"}}), false, true);
  MakeProgram(P("bare.dll"), QByteArray(), true, true);
  MakeProgram(P("nostrings.dll"), VersionScript({}), true, true);
  MakeProgram(P("notranslation.dll"), VersionScript(FullStrings, false), true, true);
  Touch(P("full.exe"), "2020-01-02 03:04:05");
  const QStringList columns{"DOCS Title", "DOCS Author", "DOCS Software", "DOCS Version", "DOCS Comments",
                            "DOCS Company", "DOCS DateModified", "DOCS TimeModified"};
  Choose(columns);
  const auto rows = List();
  auto fields = [&](const QString& name) {
    for (const Row& r : rows)
      if (r.path == P(name)) return r.zeile.split('\t');
    return QStringList();
  };
  EXPECT_EQ(fields("full.exe"), QStringList({"Example Product", "Example Corp", "Example Product", "5.6",
                                             "Example library", "", ListingDateText(Date64(2020, 1, 2, 3, 4, 5)),
                                             ListingTimeText(Date64(2020, 1, 2, 3, 4, 5))}));
  EXPECT_EQ(fields("noproductversion.dll").mid(0, 4), QStringList({"P", "C", "P", "1.2.3.4"}));
  for (const char* name : {"bare.dll", "nostrings.dll"}) EXPECT_EQ(fields(name).mid(0, 6).join(""), "") << name;
  // Strings without a translation are no resource fields; the desktop's details still know them.
  EXPECT_EQ(fields("notranslation.dll").mid(0, 6),
            QStringList({"Example Product", "Example Corp", "Example Product", "5.6", "Example library", ""}));

  // The extent the combined columns take is the version.
  ActiveColumnMap.clear();
  PrepareDocumentColumns();
  ContentValues = ContentValuesRecord();
  FileEntry entry;
  entry.name = "full.exe";
  RowCells none;
  FillDocumentColumns(Root(), entry, EntryExtensionText(entry.name), none);
  EXPECT_EQ(ContentValues.dimensionText, "5.6");
  EXPECT_EQ(ContentValues.contentTitle, "Example Product");
}

// Every cut of the file and thousands of damaged bytes: no read outside the data (the sanitizers
// watch), and a whole file still reads right.
TEST_F(Programs, CutAndDamagedImagesReadNothingOutside) {
  for (bool wide : {false, true}) {
    const QString path = P(wide ? "w.dll" : "n.dll");
    MakeProgram(path, VersionScript(FullStrings), wide, true);
    const QByteArray whole = ReadFile(path);
    const std::string bytes(whole.constData(), size_t(whole.size()));
    ASSERT_EQ(VersionInfoOfImage(bytes, 32, 0), "Example Product");
    int readable = 0;
    for (size_t n = 0; n < bytes.size(); ++n)
      if (!VersionInfoOfImage(std::string_view(bytes).substr(0, n), 0xFFF, 1).isEmpty()) ++readable;
    EXPECT_LT(readable, int(bytes.size()));
    QRandomGenerator random(wide ? 7 : 11);
    for (int round = 0; round < 4000; ++round) {
      std::string damaged = bytes;
      for (int k = 0; k < 1 + round % 4; ++k) {
        const size_t at = random.bounded(quint32(damaged.size()));
        damaged[at] = char(random.bounded(256));
      }
      VersionInfoOfImage(damaged, 0x1FFF, 1);
    }
  }
}

}  // namespace
