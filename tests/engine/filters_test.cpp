// Name, size, date, attribute and path-length filters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/filters.h"
#include "engine_test_support.h"

using namespace enginetest;

namespace {

TEST(FilterPatterns, WildcardsBecomeExpressions) {
  int n = 0;
  // Each type is trimmed and lowercased and gets an escaped dot before it and "$" after it. A "?"
  // becomes any one character, and n counts the two entries.
  EXPECT_EQ(FileTypesPattern(" TXT, do? ", &n), "\\.txt$|\\.do.$");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(FileTypesPattern("  ", &n), "");
  EXPECT_EQ(n, 0);
  EXPECT_EQ(SearchWordsPattern("foo,ba?", false, &n), "foo|ba.");
  // When every word is required, each word becomes its own lookahead, so the words can appear in
  // any order.
  EXPECT_EQ(SearchWordsPattern("Foo,bar", true, &n), "(?=.*foo)(?=.*bar)");
  // Regular-expression characters are escaped, but "*" becomes ".*".
  EXPECT_EQ(SearchWordsPattern("a.b(c*", false, &n), "a\\.b\\(c.*");
  EXPECT_EQ(SearchWordsPattern("a, b", false, &n), "a| b") << "a blank after a comma belongs to the word";
  EXPECT_EQ(n, 2);
  EXPECT_EQ(PowerQuad(1024, 2), 1048576);
  EXPECT_EQ(PowerQuad(1024, 0), 1);
  // A negative exponent gives 0 instead of a fraction.
  EXPECT_EQ(PowerQuad(7, -1), 0);
}

// The fixture holds five files of 0, 1, 2, 3 and 5000 bytes plus one folder, and it lists only the
// top level.
struct Filters : EngineTest {
  void SetUp() override {
    EngineTest::SetUp();
    MakeFile(P("a.doc"), "1");
    MakeFile(P("a.docx"), "22");
    MakeFile(P("x.double.txt"), "333");
    MakeFile(P("notes.txt"), QByteArray(5000, 'n'));
    MakeFile(P(".hidden"));
    MakeDir(P("keepme"));
    Choose({"BASE Name"});
    options.recursive = false;
  }
  // Keep and drop are always set as opposites, so each case picks exactly one mode for the first
  // name filter.
  void NameFilter(int keep, const QString& types, const QString& words, int inPath, int inName) {
    options.nameFilters[0].on = true;
    options.nameFilters[0].keep = keep != 0;
    options.nameFilters[0].drop = keep == 0;
    options.nameFilters[0].types = types;
    options.nameFilters[0].words = words;
    options.nameFilters[0].inPath = inPath;
    options.nameFilters[0].inName = inName;
  }
};

TEST_F(Filters, NameFilters) {
  struct Case {
    int keep;
    QString types, words;
    int inPath, inName;
    QStringList listed;
  };
  // "do*" also matches x.double.txt because the pattern is anchored only at the end. A drop case
  // still lists the folder and the hidden file, and words searched in the path with inName 0 find
  // only keepme.
  const Case cases[] = {
      {1, "doc", "", 0, 1, {"a.doc"}},
      {1, "do*", "", 0, 1, {"a.doc", "a.docx", "x.double.txt"}},
      {0, "doc", "", 0, 1, {".hidden", "keepme/", "a.docx", "notes.txt", "x.double.txt"}},
      {1, "", "NOTE", 0, 1, {"notes.txt"}},
      {1, "", "keep", 1, 0, {"keepme/"}},
      {0, "", "keep", 0, 1, {".hidden", "keepme/", "a.doc", "a.docx", "notes.txt", "x.double.txt"}},
      {1, "txt", "note", 0, 1, {"notes.txt"}},
      {1, "", "", 0, 1, {}},
      {1, "(broken", "", 0, 1, {}},
  };
  for (const Case& c : cases) {
    NameFilter(c.keep, c.types, c.words, c.inPath, c.inName);
    EXPECT_EQ(EntryLines(List()), c.listed) << c.keep << " " << c.types.toStdString() << " " << c.words.toStdString();
    // Only the one name filter is active in each case.
    EXPECT_EQ(FiltersActive, 1);
  }
}

TEST_F(Filters, SizeDateAttributeAndPathLength) {
  Touch(P("a.doc"), "2020-06-15 12:00:00");
  Touch(P("a.docx"), "2021-06-15 12:00:00");
  Touch(P("x.double.txt"), "2022-06-15 12:00:00");
  Touch(P("notes.txt"), "2023-06-15 12:00:00");
  Touch(P(".hidden"), "2019-06-15 12:00:00");
  // a.docx becomes read-only, which the attribute cases rely on.
  chmod(NativePath(P("a.docx")).c_str(), 0444);
  // With folders off, only the five files are counted below.
  options.folders = false;

  // Size: 2 bytes to 4 KiB, bounds included; the default maximum 0 keeps only empty files.
  options.sizeFilter.on = true;
  options.sizeFilter.minimum = "2";
  options.sizeFilter.minimumUnit = 0;
  options.sizeFilter.maximum = "4";
  options.sizeFilter.maximumUnit = 1;
  // The bounds are 2 and 4096 bytes, so the 1-, 0- and 5000-byte files are left out.
  EXPECT_EQ(EntryLines(List()), QStringList({"a.docx", "x.double.txt"}));
  // The same bounds as a settings file may give them: binary after "%", hexadecimal after "$".
  options.sizeFilter.minimum = "%10";
  options.sizeFilter.maximum = "$1000";
  options.sizeFilter.maximumUnit = 0;
  EXPECT_EQ(EntryLines(List()), QStringList({"a.docx", "x.double.txt"}));
  options.sizeFilter.minimum = "0";
  options.sizeFilter.maximum = "0";
  EXPECT_EQ(EntryLines(List()), QStringList({".hidden"}));
  // A bound too large to hold in bytes means no bound.
  options.sizeFilter.maximum = "99999999999999";
  options.sizeFilter.maximumUnit = 3;
  EXPECT_EQ(EntryLines(List()).size(), 5);
  options.sizeFilter.on = false;

  // Date of modification from 2021-01-01 to 2022-12-31 23:59:59.
  options.dateFilter.on = true;
  options.dateFilter.kind = 1;
  options.dateFilter.keep = true;
  options.dateFilter.from = Date64(2021, 1, 1, 0, 0, 0);
  options.dateFilter.to = Date64(2022, 12, 31, 23, 59, 59);
  EXPECT_EQ(EntryLines(List()), QStringList({"a.docx", "x.double.txt"}));
  options.dateFilter.keep = false;
  options.dateFilter.drop = true;
  EXPECT_EQ(EntryLines(List()), QStringList({".hidden", "a.doc", "notes.txt"}));
  // The modification years are 2020, 2021, 2022, 2023 and 2019, so keep and drop split the files
  // into two and three.
  options.dateFilter.on = false;

  // Attributes: box 3 is "hidden", box 2 "read-only".
  options.attributeFilter.on = true;
  options.attributeFilter.keep = true;
  options.attributeFilter.states[2] = 1;
  EXPECT_EQ(EntryLines(List()), QStringList({".hidden"}));
  options.attributeFilter.keep = false;
  options.attributeFilter.drop = true;
  // Setting both states to 2 drops every file, because no file is both hidden and read-only.
  options.attributeFilter.states[2] = 2;
  options.attributeFilter.states[1] = 2;
  EXPECT_EQ(EntryLines(List()), QStringList()) << "either attribute missing drops a file";
  options.attributeFilter.states[2] = 1;
  options.attributeFilter.states[1] = 1;
  // Only .hidden is hidden and only a.docx is read-only, so no file has both attributes and
  // nothing is dropped.
  EXPECT_EQ(EntryLines(List()).size(), 5) << "dropped only when both are set";
  options.attributeFilter.on = false;

  // Path length of the name only, shorter than 7.
  options.pathLengthFilter.on = true;
  options.pathLengthFilter.kind = 1;
  options.pathLengthFilter.compare = 2;
  options.pathLengthFilter.limit = 7;
  // Name lengths are 5, 6, 7, 9 and 12, and only those shorter than 7 pass.
  EXPECT_EQ(EntryLines(List()), QStringList({"a.doc", "a.docx"}));
  options.pathLengthFilter.compare = 1;
  options.pathLengthFilter.kind = 0;
  // The limit follows the root's length, so only the shortest full path, a.doc, passes.
  options.pathLengthFilter.limit = int(Root().size()) + 5;
  EXPECT_EQ(EntryLines(List()), QStringList({"a.doc"}));
}

}  // namespace
