// The file-property columns: detail numbers by version, the cell forms over the automation
// layer's "Shell.Application", and the link targets.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/property_columns.h"
#include "engine_test_support.h"
#include "metadata_support.h"

using namespace enginetest;
using namespace metadatatest;

namespace {

using PropertyColumns = EngineTest;

QStringList FieldsOf(const std::vector<Row>& rows, const QString& path) {
  for (const Row& r : rows)
    if (r.path == path && r.marker.isEmpty()) return r.zeile.split(u'\t');
  ADD_FAILURE() << "no row for " << path.toStdString();
  return {};
}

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

TEST_F(PropertyColumns, LinkTargetsOfShortcutsAndLinks) {
  MakeFile(P("Site.URL"), "[InternetShortcut]\r\nURL=  https://example.org/a b  \r\n");
  MakeFile(P("notes.txt"), "URL=https://not.a.shortcut/");
  MakeFile(P("target.txt"), "x");
  ASSERT_EQ(::symlink("target.txt", NativePath(P("plain link")).c_str()), 0);
  MakeFile(P("with blank.txt"), "x");
  ASSERT_EQ(::symlink("with blank.txt", NativePath(P("blank.png")).c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere/at/all", NativePath(P("broken.lnk")).c_str()), 0);
  MakeDir(P("folder"));
  ASSERT_EQ(::symlink(NativePath(P("folder")).c_str(), NativePath(P("folder link")).c_str()), 0);
  Choose({"BASE Name", "EXT WinLink"});
  SetMenuItemState(MainMenu, MenuFollowReparsePoints, 0);
  const auto rows = List();
  EXPECT_EQ(FieldsOf(rows, P("Site.URL")).value(1), "https://example.org/a b");
  EXPECT_EQ(FieldsOf(rows, P("notes.txt")).value(1), "");
  EXPECT_EQ(FieldsOf(rows, P("target.txt")).value(1), "");
  EXPECT_EQ(FieldsOf(rows, P("plain link")).value(1), P("target.txt"));
  EXPECT_EQ(FieldsOf(rows, P("blank.png")).value(1), "\"" + P("with blank.txt") + "\"");
  EXPECT_EQ(FieldsOf(rows, P("broken.lnk")).value(1), "");
  EXPECT_EQ(FieldsOf(rows, P("folder link/")).value(1), P("folder"));
}

}  // namespace
