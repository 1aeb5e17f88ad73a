// Name, size, date, attribute and path-length filters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/filters.h"
#include "engine_test_support.h"
#include "ui/indicators.h"

using namespace enginetest;

namespace {

TEST(FilterPatterns, WildcardsBecomeExpressions) {
  int n = 0;
  EXPECT_EQ(FileTypesPattern(" TXT, do? ", &n), "\\.txt$|\\.do.$");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(FileTypesPattern("  ", &n), "");
  EXPECT_EQ(n, 0);
  EXPECT_EQ(SearchWordsPattern("foo,ba?", false, &n), "foo|ba.");
  EXPECT_EQ(SearchWordsPattern("Foo,bar", true, &n), "(?=.*foo)(?=.*bar)");
  EXPECT_EQ(SearchWordsPattern("a.b(c*", false, &n), "a\\.b\\(c.*");
  EXPECT_EQ(SearchWordsPattern("a, b", false, &n), "a| b") << "a blank after a comma belongs to the word";
  EXPECT_EQ(n, 2);
  EXPECT_EQ(PowerQuad(1024, 2), 1048576);
  EXPECT_EQ(PowerQuad(1024, 0), 1);
  EXPECT_EQ(PowerQuad(7, -1), 0);
}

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
    SetGadgetState(RecursiveCheck, 0);
  }
  void NameFilter(int keep, const QString& types, const QString& words, int inPath, int inName) {
    SetGadgetState(NameFilter1Check, 1);
    SetGadgetState(keep ? NameFilter1KeepOption : NameFilter1DropOption, 1);
    SetGadgetState(keep ? NameFilter1DropOption : NameFilter1KeepOption, 0);
    SetGadgetText(FileTypes1Field, types);
    SetGadgetText(FileStrings1Field, words);
    SetGadgetState(SearchTermsPathCheck, inPath);
    SetGadgetState(SearchTermsFileCheck, inName);
  }
};

TEST_F(Filters, NameFilters) {
  struct Case {
    int keep;
    QString types, words;
    int inPath, inName;
    QStringList listed;
  };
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
    EXPECT_EQ(FiltersActive, 1);
  }
}

TEST_F(Filters, SizeDateAttributeAndPathLength) {
  Touch(P("a.doc"), "2020-06-15 12:00:00");
  Touch(P("a.docx"), "2021-06-15 12:00:00");
  Touch(P("x.double.txt"), "2022-06-15 12:00:00");
  Touch(P("notes.txt"), "2023-06-15 12:00:00");
  Touch(P(".hidden"), "2019-06-15 12:00:00");
  chmod(NativePath(P("a.docx")).c_str(), 0444);
  SetGadgetState(FoldersCheck, 0);

  // Size: 2 bytes to 4 KiB, bounds included; the default maximum 0 keeps only empty files.
  SetGadgetState(SizeFilterCheck, 1);
  SetGadgetText(SizeMinField, "2");
  SetGadgetState(SizeMinUnitCombo, 0);
  SetGadgetText(SizeMaxField, "4");
  SetGadgetState(SizeMaxUnitCombo, 1);
  EXPECT_EQ(EntryLines(List()), QStringList({"a.docx", "x.double.txt"}));
  // The same bounds as a settings file may give them: binary after "%", hexadecimal after "$".
  SetGadgetText(SizeMinField, "%10");
  SetGadgetText(SizeMaxField, "$1000");
  SetGadgetState(SizeMaxUnitCombo, 0);
  EXPECT_EQ(EntryLines(List()), QStringList({"a.docx", "x.double.txt"}));
  SetGadgetText(SizeMinField, "0");
  SetGadgetText(SizeMaxField, "0");
  EXPECT_EQ(EntryLines(List()), QStringList({".hidden"}));
  // A bound too large to hold in bytes means no bound.
  SetGadgetText(SizeMaxField, "99999999999999");
  SetGadgetState(SizeMaxUnitCombo, 3);
  EXPECT_EQ(EntryLines(List()).size(), 5);
  SetGadgetState(SizeFilterCheck, 0);

  // Date of modification from 2021-01-01 to 2022-12-31 23:59:59.
  SetGadgetState(DateFilterCheck, 1);
  SetGadgetState(DateModifiedOption, 1);
  SetGadgetState(DateKeepOption, 1);
  SetDatePicker(FilterDatePickers[0], 2021, 1, 1);
  SetTimePicker(FilterDatePickers[1], 0, 0, 0);
  SetDatePicker(FilterDatePickers[2], 2022, 12, 31);
  SetTimePicker(FilterDatePickers[3], 23, 59, 59);
  EXPECT_EQ(EntryLines(List()), QStringList({"a.docx", "x.double.txt"}));
  SetGadgetState(DateKeepOption, 0);
  SetGadgetState(DateDropOption, 1);
  EXPECT_EQ(EntryLines(List()), QStringList({".hidden", "a.doc", "notes.txt"}));
  SetGadgetState(DateFilterCheck, 0);

  // Attributes: box 3 is "hidden", box 2 "read-only".
  SetGadgetState(AttribFilterCheck, 1);
  SetGadgetState(AttribKeepOption, 1);
  SetGadgetState(AttribComboFirst + 2 * 2, 1);
  EXPECT_EQ(EntryLines(List()), QStringList({".hidden"}));
  SetGadgetState(AttribKeepOption, 0);
  SetGadgetState(AttribDropOption, 1);
  SetGadgetState(AttribComboFirst + 2 * 2, 2);
  SetGadgetState(AttribComboFirst + 2 * 1, 2);
  EXPECT_EQ(EntryLines(List()), QStringList()) << "either attribute missing drops a file";
  SetGadgetState(AttribComboFirst + 2 * 2, 1);
  SetGadgetState(AttribComboFirst + 2 * 1, 1);
  EXPECT_EQ(EntryLines(List()).size(), 5) << "dropped only when both are set";
  SetGadgetState(AttribFilterCheck, 0);

  // Path length of the name only, shorter than 7.
  SetGadgetState(PathLengthFilterCheck, 1);
  SetGadgetState(PathLengthTypeCombo, 1);
  SetGadgetState(PathLengthCompareCombo, 2);
  SetGadgetState(PathLengthSpin, 7);
  EXPECT_EQ(EntryLines(List()), QStringList({"a.doc", "a.docx"}));
  SetGadgetState(PathLengthCompareCombo, 1);
  SetGadgetState(PathLengthTypeCombo, 0);
  SetGadgetState(PathLengthSpin, int(Root().size()) + 5);
  EXPECT_EQ(EntryLines(List()), QStringList({"a.doc"}));
}

}  // namespace
