/*
 * Checks the natural string comparisons from common/natural_sort.h. StrCmpLogicalW compares digit
 * runs by value and ignores case, and CompareNatural orders like it but breaks its ties so that
 * only identical text compares equal. NaturalSortKey must give keys that order as StrCmpLogicalW
 * does. The last tests sort record vectors through SortEntryList and SortRecordArray with
 * ascending, descending and reversed comparators, and expect the same result whatever the input
 * order.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <vector>

#include "common/natural_sort.h"

namespace {

// Reduces comparator results to -1, 0 or 1, since the tests check only their sign.
int Sign(int v) { return (v > 0) - (v < 0); }

// id lets a test check which record ended up where, not just its name.
struct Entry {
  QString name;
  int id;
};

// path is the field SortRecordArray sorts by, chosen through a member pointer.
struct Folder {
  QString path;
  int created;
};

QStringList Names(const std::vector<Entry>& list) {
  QStringList names;
  for (const Entry& e : list) names << e.name;
  return names;
}

}  // namespace

TEST(NaturalSort, PairsCompareByValueAndWithoutCase) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int expected;
  };
  // expected is the sign of StrCmpLogicalW(a, b). CompareNatural must agree with it whenever it is
  // nonzero.
  const Case cases[] = {
      {u"file2", u"file10", -1},
      {u"a10", u"a2", 1},
      {u"A1", u"a2", -1},
      {u"a1b2c3", u"a1b2c10", -1},
      // Case and leading zeros do not count.
      {u"File", u"file", 0},
      {u"\u00C4rger", u"\u00E4rger", 0},
      {u"a01", u"a1", 0},
      {u"n0000000000000000000000012", u"n12", 0},
      {u"a001b", u"a1a", 1},
      // Numbers wider than 64 bits.
      {u"x99999999999999999999999", u"x100000000000000000000000", -1},
      {u"x18446744073709551617", u"x18446744073709551616", 1},
      {u"x18446744073709551616", u"x2", 1},
      // Other characters, prefixes, digits of another script.
      {u"abc", u"abd", -1},
      {u"ab", u"abc", -1},
      {u"", u"a", -1},
      {u"", u"", 0},
      {u"a 1", u"a1", -1},
      {u"1a", u"a", -1},
      {u"_x", u"1x", 1},
      {u"/sub", u"a", -1},
      {u"file\u0663", u"file10", -1},
  };
  for (const Case& c : cases) {
    const QString a = QString::fromUtf16(c.a), b = QString::fromUtf16(c.b);
    SCOPED_TRACE((a + " <> " + b).toStdString());
    EXPECT_EQ(Sign(StrCmpLogicalW(a, b)), c.expected);
    // Swapping the arguments must flip the sign.
    EXPECT_EQ(Sign(StrCmpLogicalW(b, a)), -c.expected);
    // The sort orders are total: only the same text compares equal.
    EXPECT_EQ(CompareNatural(a, b) == 0, a == b);
    if (c.expected != 0) {
      EXPECT_EQ(Sign(CompareNatural(a, b)), c.expected);
    }
  }
  // Where StrCmpLogicalW ties, CompareNatural decides: the upper-case spelling and the zero-padded
  // number sort first.
  EXPECT_LT(CompareNatural("File", "file"), 0);
  EXPECT_LT(CompareNatural("a01", "a1"), 0);
}

TEST(NaturalSort, OrderIsTransitiveForTrickyNames) {
  // Mixed digit scripts, case, leading zeros, undecodable name bytes and emoji; a cycle here would
  // make a sort of such names undefined.
  const QStringList names = {
      QString::fromUtf16(u"X\u0661"), "x01", "xa", "x1", "X1a", "x 1", "x_", "x9", "x10", "x010", "",
      "x", QString::fromUtf16(u"x\xDCE4"), QString::fromUtf16(u"x\U0001F600"), "x1a", QString::fromUtf16(u"x\u0661a"),
  };
  // Checks every pair for antisymmetry and every triple for transitivity; the 16 names give 4096
  // triples.
  for (const QString& a : names)
    for (const QString& b : names) {
      ASSERT_EQ(Sign(CompareNatural(a, b)), -Sign(CompareNatural(b, a)));
      for (const QString& c : names) {
        if (CompareNatural(a, b) < 0 && CompareNatural(b, c) < 0) {
          ASSERT_LT(CompareNatural(a, c), 0) << a.toStdString() << " " << b.toStdString() << " " << c.toStdString();
        }
      }
    }
}

TEST(NaturalSort, SortKeysOrderAsTheComparison) {
  QStringList names = {
      QString::fromUtf16(u"X\u0661"), "x01", "xa", "x1", "X1a", "x 1", "x_", "x9", "x10", "x010", "",
      "x", QString::fromUtf16(u"x\xDCE4"), QString::fromUtf16(u"x\U0001F600"), "x1a", QString::fromUtf16(u"x\u0661a"),
      "/sub", "a0", "a00", "a000000000000000000000000000000000000000000000001", "a2", "0", "00a", "File10", "file9",
  };
  names << "b" + QString(48, u'1') << "b" + QString(47, u'9') + "x";
  // Characters on both sides of each width a key gives a character, and numbers as long.
  names << QString::fromUtf16(u"x\u007F") << QString::fromUtf16(u"x\u00E9") << QString::fromUtf16(u"x\u07FF")
        << QString::fromUtf16(u"x\u0800") << QString::fromUtf16(u"x\uFFFD") << QString::fromUtf16(u"x\uFB00")
        << "b" + QString(127, u'9') << "b" + QString(128, u'1') << "b" + QString(128, u'1') + "\u00C0";
  for (const QString& a : names)
    for (const QString& b : names) {
      // For every pair, including ties, comparing the keys must give the same sign as
      // StrCmpLogicalW.
      const int byKey = NaturalSortKey(a).compare(NaturalSortKey(b));
      ASSERT_EQ(Sign(byKey), Sign(StrCmpLogicalW(a, b))) << a.toStdString() << " " << b.toStdString();
    }
}

TEST(NaturalSort, EntryListSortIsDeterministic) {
  const QStringList ascending = {"A1", "a2", "a10", "File", "file", "File2", "file2", "file10"};
  std::vector<Entry> list = {{"file10", 0}, {"file", 1}, {"file2", 2}, {"File", 3},
                             {"A1", 4},     {"a10", 5},  {"a2", 6},    {"File2", 7}};
  // Sorting the reversed input must give the same order, so names that differ only in case are not
  // left in input order.
  std::vector<Entry> reversedInput(list.rbegin(), list.rend());

  // Returns 0 here. Case ties are broken as CompareNatural breaks them, so File comes before file
  // and File2 before file2.
  EXPECT_EQ(SortEntryList(list, CompareNaturalAscending), 0);
  EXPECT_EQ(Names(list), ascending);
  SortEntryList(reversedInput, CompareNaturalAscending);
  EXPECT_EQ(Names(reversedInput), ascending);

  SortEntryList(list, CompareNaturalDescending);
  QStringList descending = ascending;
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(Names(list), descending);

  std::vector<Entry> single = {{"only", 9}};
  SortEntryList(single, CompareNaturalAscending);
  // A single-element list is left untouched.
  EXPECT_EQ(single.front().id, 9);
}

TEST(NaturalSort, FolderArrayListsEachFolderBeforeItsSubfolders) {
  std::vector<Folder> folders = {{"/d/b10/", 1}, {"/d/b2/x/", 2}, {"/d/", 0}, {"/d/B2/", 3}, {"/d/b2/", 4}};
  // With trailing slashes, a folder's path is a prefix of its subfolders' paths, so "/d/b2/" sorts
  // before "/d/b2/x/" and "/d/b2/x/" before "/d/b10/".
  SortRecordArray(folders, CompareNatural, &Folder::path);
  QStringList paths;
  for (const Folder& f : folders) paths << f.path;
  EXPECT_EQ(paths, QStringList({"/d/", "/d/B2/", "/d/b2/", "/d/b2/x/", "/d/b10/"}));

  // The reversed comparator must give exactly the ascending order backwards.
  SortRecordArray(folders, CompareNaturalReversed, &Folder::path);
  paths.clear();
  for (const Folder& f : folders) paths << f.path;
  EXPECT_EQ(paths, QStringList({"/d/b10/", "/d/b2/x/", "/d/b2/", "/d/B2/", "/d/"}));
}
