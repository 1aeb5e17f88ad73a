// Thumbnails of the outputs, decoded again and looked at.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "output/state.h"
#include "output/thumbnails.h"
#include "test_support.h"

// Pictures of one bit per pixel keep their two colours, whatever the palette holds.
TEST(Thumbnails, OneBitPicturesKeepTheirColours) {
  TempFolder dir;
  QImage bits(400, 300, QImage::Format_Mono);
  bits.setColorTable({qRgb(220, 20, 20), qRgb(20, 20, 220)});
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) bits.setPixel(x, y, x < 200 ? 0 : 1);
  ASSERT_TRUE(bits.save(dir.file("bits.bmp"), "BMP"));
  ASSERT_TRUE(bits.save(dir.file("bits.png"), "PNG"));
  // Black and white as well, the usual case of a scanned page.
  QImage page = bits;
  page.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  ASSERT_TRUE(page.save(dir.file("page.bmp"), "BMP"));
  ThumbnailsMaxWidth = ThumbnailsMaxHeight = 100;
  ThumbnailsQuality = 9;
  struct Case {
    const char* file;
    QRgb left, right;
  };
  const Case cases[] = {{"bits.bmp", qRgb(220, 20, 20), qRgb(20, 20, 220)},
                        {"bits.png", qRgb(220, 20, 20), qRgb(20, 20, 220)},
                        {"page.bmp", qRgb(0, 0, 0), qRgb(255, 255, 255)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QImage thumb = QImage::fromData(ThumbnailJpeg(dir.file(c.file)), "JPEG");
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.size(), QSize(100, 75));
    auto near = [](QRgb a, QRgb b) {
      return std::abs(qRed(a) - qRed(b)) < 30 && std::abs(qGreen(a) - qGreen(b)) < 30 && std::abs(qBlue(a) - qBlue(b)) < 30;
    };
    EXPECT_TRUE(near(thumb.pixel(20, 37), c.left)) << std::hex << thumb.pixel(20, 37);
    EXPECT_TRUE(near(thumb.pixel(80, 37), c.right)) << std::hex << thumb.pixel(80, 37);
  }
}
