// A batch run of the real program over damaged pictures: the cells of those that cannot be
// decoded stay empty (a picture that breaks off is shown as far as it goes), and a damaged file is
// no loss of the output, so the run ends with 0 and prints nothing.
#include <gtest/gtest.h>

#include "picture_fixtures.h"
#include "program_run.h"
#include "test_support.h"

using namespace programtest;
using namespace pictures;

namespace {

TEST(PicturesRun, DamagedPicturesLeaveEmptyCellsAndNothingOnStderr) {
  Sandbox box;
  const QString folder = box.folder("Pictures");
  QByteArray badFilter(31 * 30, '\0');
  badFilter[0] = 7;
  const QByteArray jpeg = Encode(Gradient(64, 48, false), "jpeg");
  WriteFile(folder + "good.png", Png(10, 30, 8, 2));
  WriteFile(folder + "filter.png", Png(10, 30, 8, 2, badFilter));
  WriteFile(folder + "text.png", Png(10, 30, 8, 2, {}, Chunk("tEXt", "a", 0x40000000)));
  WriteFile(folder + "cut.jpg", jpeg.left(jpeg.size() / 2));
  WriteFile(folder + "strip.tif", ClaimingTiff(8000, 8000, 64000000));
  WriteFile(folder + "cut.jp2", ClaimingJ2k(32).left(100));
  WriteFile(folder + "cut.gif", ClaimingGif(16).chopped(3));
  WriteFile(box.file("colour.tbu"), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|EXT ColorType\r\n");

  QString err;
  auto run = box.Start({folder, box.file("colour.tbu"), "output,csv," + box.file("list")});
  ASSERT_EQ(Finish(*run, &err), 0) << err.toStdString();
  EXPECT_EQ(err, QString());
  const QString csv = QString::fromUtf8(ReadFile(box.file("list.csv")));
  EXPECT_TRUE(csv.contains("\"good.png\";\"b/w\"")) << csv.toStdString();
  for (const char* name : {"filter.png", "text.png", "strip.tif", "cut.jp2"})
    EXPECT_TRUE(csv.contains(QStringLiteral("\"%1\";\"\"").arg(QLatin1String(name)))) << name << csv.toStdString();
}

}  // namespace
