// The number format and the cut mark as the user chooses them on the window: they reach the
// listing's sizes and sums.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "base/formatting.h"
#include "listing_window_test_support.h"
#include "platform/gui/menus.h"

using namespace enginetest;

namespace {
using NumberFormat = EngineTest;

void MakeSized(const QString& path, qint64 size) {
  const int fd = ::open(NativePath(path).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Starts a listing with the start button, as the user does.
std::vector<Row> ListByButton(const QString& folder) {
  StartFolder = folder;
  QTest::mouseClick(GadgetWidget(StartButton), Qt::LeftButton);
  uitest::Pump();
  return ReadRows();
}
}  // namespace

TEST_F(NumberFormat, TheChosenSeparatorsReachSizesAndSums) {
  MakeSized(P("big.bin"), 1234567);
  Choose({"BASE Name", "BASE Size", "EXT VolumeName"});
  ColumnTitlesMap["EXT VolumeName"] = {"", "2", ""};  // a width every volume name exceeds
  SetGadgetState(DirSizeCalcCheck, 1);
  SetGadgetState(OptionPanel, 2);
  QApplication::processEvents();

  // The option on, and the seventh format (decimal comma, apostrophe between thousands).
  auto* check = qobject_cast<QCheckBox*>(GadgetWidget(NumberFormatCheck));
  ASSERT_TRUE(check);
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
  auto* combo = qobject_cast<QComboBox*>(GadgetWidget(NumberFormatCombo));
  combo->setFocus();
  for (int i = 0; i < 6; ++i) QTest::keyClick(combo, Qt::Key_Down);
  uitest::Pump();
  ASSERT_EQ(GetGadgetState(NumberFormatCheck), 1);
  ASSERT_EQ(GetGadgetState(NumberFormatCombo), 6);
  auto rows = ListByButton(Root());
  ASSERT_EQ(EntryLines(rows).size(), 1);
  EXPECT_EQ(EntryLines(rows)[0].section(u'\t', 1, 1).trimmed(), "1'234'567");
  const QString volume = EntryLines(rows)[0].section(u'\t', 2, 2);
  EXPECT_EQ(volume.size(), 2);
  EXPECT_TRUE(volume.endsWith(QChar(0x00BB))) << "cut with its mark";
  ASSERT_EQ(Lines(rows, "S").size(), 1);
  EXPECT_TRUE(Lines(rows, "S")[0].contains("Size: 1'234'567 Bytes (1,18 MiB)")) << Lines(rows, "S")[0].toStdString();

  // Menu item 18: values are never cut.
  ASSERT_TRUE(TriggerMenuItem(MenuNoStringEllipsis));
  rows = ListByButton(Root());
  EXPECT_FALSE(EntryLines(rows)[0].section(u'\t', 2, 2).contains(QChar(0x00BB)));
  EXPECT_GT(EntryLines(rows)[0].section(u'\t', 2, 2).size(), 2);

  // Option off again: the locale's characters (the C locale's here: "," between thousands).
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
  TriggerMenuItem(MenuNoStringEllipsis);
  rows = ListByButton(Root());
  EXPECT_EQ(EntryLines(rows)[0].section(u'\t', 1, 1).trimmed(), FormatNumberLocalized(1234567, 0));
  EXPECT_FALSE(NumberFormatOn);
  EXPECT_FALSE(NoStringEllipsis);
}
