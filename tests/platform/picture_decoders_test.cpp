// The decoders of outside pictures: what a small hostile file may cost, that they print nothing,
// and that every kind of picture comes out as the toolkit's own reader makes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <cstring>
#include <functional>

#include "picture_fixtures.h"
#include "platform/gui/images.h"
#include "test_support.h"

using namespace pictures;

namespace {

constexpr int TestImage = 41;

// How much this process's peak resident memory grew while `work` ran, in MiB. The peak is reset
// first, so what ran before does not count.
qint64 PeakGrowthMiB(const std::function<void()>& work) {
  auto field = [](const char* name) {
    for (const QByteArray& line : ReadFile(QStringLiteral("/proc/self/status")).split('\n'))
      if (line.startsWith(name)) return line.mid(qsizetype(strlen(name))).trimmed().split(' ').value(0).toLongLong();
    return -1ll;
  };
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  EXPECT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
  clear.close();
  const qint64 before = field("VmRSS:");
  work();
  return (field("VmHWM:") - before) / 1024;
}

// What the decoders print on stderr while `work` runs (the toolkit's own messages included).
QByteArray PrintedWhile(const std::function<void()>& work) {
  TempFolder temp;
  const QString path = temp.file("stderr");
  WriteFile(path, {});
  std::fflush(stderr);
  const int saved = ::dup(2);
  FILE* sink = std::fopen(QFile::encodeName(path).constData(), "w");
  ::dup2(::fileno(sink), 2);
  QtMessageHandler earlier = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    std::fprintf(stderr, "toolkit: %s\n", qPrintable(text));
  });
  work();
  std::fflush(stderr);
  qInstallMessageHandler(earlier);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(sink);
  return ReadFile(path);
}

}  // namespace

// A few kilobytes of hostile picture, whatever they claim, cost about 64 MiB at most: the text
// chunk that says it is a gigabyte long, the picture of 64 Mi pixels in 8 KiB, the headers of
// large pictures with next to nothing behind them.
TEST(PictureDecoders, SmallHostilePicturesCostLittle) {
  const QByteArray good = Png(40, 30, 8, 2);
  QByteArray oneBit;
  for (int y = 0; y < 8192; ++y) oneBit += QByteArray(1025, '\0');
  const QByteArray text = QByteArray("Comment\0", 8) + QByteArray(100, 'x');
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"PNG text of 1 GiB", Png(40, 30, 8, 2, {}, Chunk("tEXt", text, 0x40000000))},
      {"PNG text of 2 GiB", Png(40, 30, 8, 2, {}, Chunk("tEXt", text, 0x7FFFFFF0))},
      {"PNG of 8192 x 8192 one-bit pixels", Png(8192, 8192, 1, 0, oneBit)},
      {"PNG of 8192 x 8192 that breaks off", Png(8192, 8192, 8, 6).left(4000)},
      {"TIFF of 8000 x 8000 in 64 bytes", ClaimingTiff(8000, 8000, 64000000)},
      {"progressive JPEG of 8000 x 8000 after one scan", ClaimingProgressiveJpeg(8000)},
      {"GIF of 7000 x 7000", ClaimingGif(7000)},
      {"JPEG 2000 of 8000 x 8000", ClaimingJ2k(8000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.bytes.size(), 16 * 1024);
    const qint64 growth = PeakGrowthMiB([&] { CatchImage(TestImage, View(c.bytes)); });
    EXPECT_LT(growth, 80);
    FreeImage(TestImage);
  }
  // The same decoders still read an honest picture.
  ASSERT_TRUE(CatchImage(TestImage, View(good)));
  EXPECT_EQ(ImageObject(TestImage)->size(), QSize(40, 30));
  FreeImage(TestImage);
}

// The bound grows with the file: a picture of ordinary content above 64 MiB of pixels is read.
TEST(PictureDecoders, LargePictureOfOrdinaryContentIsRead) {
  QImage noise(4200, 4100, QImage::Format_RGB32);
  quint32 seed = 1;
  for (int y = 0; y < noise.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) line[x] = (seed = seed * 1664525u + 1013904223u) >> 8;
  }
  const QByteArray jpeg = Encode(noise, "jpeg");
  ASSERT_TRUE(CatchImage(TestImage, View(jpeg)));
  EXPECT_EQ(ImageObject(TestImage)->size(), QSize(4200, 4100));
  FreeImage(TestImage);
}

// A picture whose pixels take its whole budget (64 MiB and 2 KiB per byte of its file) is read:
// the library still has room to work beside them.
TEST(PictureDecoders, PictureAsLargeAsItsBudgetIsRead) {
  const quint32 width = 4096, height = 5120;  // 80 MiB of pixels: the budget of an 8 KiB file
  QByteArray png = Png(width, height, 1, 0);
  const qsizetype end = png.size() - 12;  // before the end chunk
  const qsizetype filler = 8192 - png.size() - 12 - 2;
  ASSERT_GT(filler, 0);
  png.insert(end, Chunk("tEXt", "c" + QByteArray(1, '\0') + QByteArray(filler, 'x')));
  ASSERT_EQ(png.size(), 8192);
  ASSERT_TRUE(CatchImage(TestImage, View(png)));
  EXPECT_EQ(ImageObject(TestImage)->size(), QSize(int(width), int(height)));
  FreeImage(TestImage);
  // One line more is beyond the budget.
  const QByteArray taller = Png(width, height + 1, 1, 0);
  ASSERT_LT(taller.size(), 8192);
  EXPECT_FALSE(CatchImage(TestImage, View(taller)));
}

// Damaged pictures of every kind print nothing, neither by the libraries nor through the
// toolkit; they are simply not decoded.
TEST(PictureDecoders, DamagedPicturesPrintNothing) {
  QByteArray badFilter(31 * 30, '\0');
  badFilter[0] = 7;  // no filter has this number
  const QByteArray png = Png(10, 30, 8, 2);
  QByteArray badCrc = png;
  badCrc[29] = char(badCrc[29] ^ 1);  // the header's check sum
  QByteArray jpeg = Encode(Gradient(64, 48, false), "jpeg");
  QByteArray badHuffman = jpeg;
  const qsizetype scan = jpeg.indexOf("\xFF\xDA");
  for (qsizetype i = scan + 20; i < jpeg.size() - 2; i += 3) badHuffman[i] = '\xFF';
  QByteArray badTiff = ClaimingTiff(16, 16, 64);
  badTiff.replace(8 + 2 + 5 * 12 + 8, 4, Little32(0x7FFFFFF0));  // the strip is far beyond the end
  QByteArray badJ2k = ClaimingJ2k(32);
  badJ2k.truncate(badJ2k.size() / 2);
  QByteArray badGif = ClaimingGif(16);
  badGif.chop(3);
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"PNG with an unknown filter", Png(10, 30, 8, 2, badFilter)},
      {"PNG with a wrong check sum", badCrc},
      {"PNG whose text is longer than the file", Png(10, 30, 8, 2, {}, Chunk("tEXt", "a", 0x40000000))},
      {"JPEG that breaks off", jpeg.left(jpeg.size() / 2)},
      {"JPEG with damaged codes", badHuffman},
      {"TIFF whose strip is missing", badTiff},
      {"JPEG 2000 that breaks off", badJ2k},
      {"GIF that breaks off", badGif},
      {"BMP that breaks off", Encode(Gradient(20, 20, false), "bmp").left(80)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray printed = PrintedWhile([&] { CatchImage(TestImage, View(c.bytes)); });
    EXPECT_EQ(printed, QByteArray());
    FreeImage(TestImage);
  }
}

// Every kind of PNG and JPEG gives the pixels the toolkit's own reader gives, and a PNG keeps
// its text.
TEST(PictureDecoders, PixelsAsTheToolkitReadsThem) {
  const QImage colour = Gradient(37, 23, false), alpha = Gradient(37, 23, true);
  QImage palette = colour.convertToFormat(QImage::Format_Indexed8);
  QVector<QRgb> table = palette.colorTable();
  table[0] = qRgba(10, 20, 30, 0);  // a transparent entry
  palette.setColorTable(table);
  QImage texted = colour;
  texted.setText(QStringLiteral("Thumb::MTime"), QStringLiteral("1700000000"));
  texted.setText(QStringLiteral("Title"), QString::fromUtf8("Grüße"));
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"RGB PNG", Encode(colour, "png")},
      {"RGBA PNG", Encode(alpha, "png")},
      {"16-bit RGBA PNG", Encode(alpha.convertToFormat(QImage::Format_RGBA64), "png")},
      {"grey PNG", Encode(colour.convertToFormat(QImage::Format_Grayscale8), "png")},
      {"16-bit grey PNG", Encode(colour.convertToFormat(QImage::Format_Grayscale16), "png")},
      {"one-bit PNG", Encode(colour.convertToFormat(QImage::Format_Mono), "png")},
      {"palette PNG with transparency", Encode(palette, "png")},
      {"PNG with text", Encode(texted, "png")},
      {"interlaced PNG", Png(37, 23, 8, 2, Adam7Lines(colour), {}, true)},
      {"colour JPEG", Encode(colour, "jpeg")},
      {"progressive JPEG", Encode(colour, "jpeg", true)},
      {"grey JPEG", Encode(colour.convertToFormat(QImage::Format_Grayscale8), "jpeg")},
      {"CMYK JPEG", CmykJpeg(colour)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage expected = QImage::fromData(c.bytes).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull());
    ASSERT_TRUE(CatchImage(TestImage, View(c.bytes)));
    const QImage& got = *ImageObject(TestImage);
    EXPECT_EQ(got.convertToFormat(QImage::Format_ARGB32), expected);
    EXPECT_EQ(got.textKeys(), expected.textKeys());
    for (const QString& key : expected.textKeys()) EXPECT_EQ(got.text(key), expected.text(key));
    FreeImage(TestImage);
  }
}
