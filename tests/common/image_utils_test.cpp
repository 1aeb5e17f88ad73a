/*
 * Exercises the picture loader, the colour-kind checks, PNG extraction and the shell-thumbnail
 * lookup through their public calls. It writes test pictures with Qt's encoders, libtiff and
 * OpenJPEG into temporary folders, then loads them into the shared image slot TestImage or into
 * fresh slots. The ImageUtilsThumbnail fixture points XDG_CACHE_HOME and WorkDir at its own
 * temporary folder. It restores both, along with ThumbnailsBackground, in TearDown, so a test that
 * changes these globals leaves nothing behind for later tests.
 */
#include <gtest/gtest.h>
#include <openjpeg.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <chrono>
#include <vector>

#include "base/state.h"
#include "common/paths.h"
#include "platform/gui/image_utils.h"
#include "platform/gui/images.h"
#include "test_support.h"

namespace {

// The slot most tests load into. Passing -1 instead, as some calls do, asks for a fresh slot whose
// number is returned and must be freed.
constexpr int TestImage = 38;

// Encodes in memory so tests can splice, cut or pad the bytes before writing a file. A quality of
// -1 keeps the format's default, and a failed save is reported as a test failure naming the
// format.
QByteArray Encode(const QImage& img, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buffer, format, quality)) << format;
  return bytes;
}

// Builds an opaque 32-bit picture pixel by pixel from a plain function pointer, which the tests'
// captureless lambdas convert to.
QImage Filled(int w, int h, QRgb (*pixel)(int x, int y)) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, pixel(x, y));
  return img;
}

// 8-bit grey (one sample) or RGB (three samples) TIFF through libtiff.
void WriteTiff(const QString& path, const QImage& img, bool grey) {
  TIFF* tif = TIFFOpen(NativePath(path).c_str(), "w");
  ASSERT_NE(tif, nullptr);
  // In grey mode only the red channel is written, so callers pass pictures whose three channels
  // are equal.
  const int samples = grey ? 1 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(img.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(img.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // With 16 rows per strip, a 64-row test picture is stored in four strips rather than one.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<uint8_t> row(size_t(img.width() * samples));
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (grey) {
        row[size_t(x)] = uint8_t(qRed(p));
      } else {
        row[size_t(3 * x)] = uint8_t(qRed(p));
        row[size_t(3 * x + 1)] = uint8_t(qGreen(p));
        row[size_t(3 * x + 2)] = uint8_t(qBlue(p));
      }
    }
    // Scanlines are written in order from row 0. A failed write ends the helper at once through
    // ASSERT_EQ, which works here because the helper returns void.
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 1);
  }
  TIFFClose(tif);
}

// Lossless JPEG 2000 (JP2 container) through OpenJPEG.
void WriteJp2(const QString& path, const QImage& img, bool grey) {
  const int n = grey ? 1 : 3;
  // Sized and zero-filled for three components, of which grey uses only the first. A subsampling
  // of 1 keeps every component at the full picture size.
  opj_image_cmptparm_t parms[3] = {};
  for (int c = 0; c < n; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = OPJ_UINT32(img.width());
    parms[c].h = OPJ_UINT32(img.height());
    parms[c].prec = 8;
  }
  opj_image_t* image = opj_image_create(OPJ_UINT32(n), parms, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  ASSERT_NE(image, nullptr);
  // The image extent is set after creation so that x1 and y1 equal the picture's width and height.
  image->x1 = OPJ_UINT32(img.width());
  image->y1 = OPJ_UINT32(img.height());
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      const int values[3] = {qRed(p), qGreen(p), qBlue(p)};
      // Each channel is its own row-major plane indexed y*width+x. Grey again takes only the red
      // value.
      for (int c = 0; c < n; ++c) image->comps[c].data[y * img.width() + x] = values[c];
    }
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  // One layer at rate 0 asks OpenJPEG for lossless coding, which the exact-pixel checks on
  // colour.jp2 depend on.
  params.tcp_numlayers = 1;
  params.tcp_rates[0] = 0;
  params.cp_disto_alloc = 1;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_stream_t* stream = opj_stream_create_default_file_stream(NativePath(path).c_str(), OPJ_FALSE);
  // The && chain stops at the first failing stage. The stream, codec and image are destroyed
  // before the assert, so they are released on failure too.
  const bool ok = opj_setup_encoder(codec, &params, image) && opj_start_compress(codec, image, stream) &&
                  opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  ASSERT_TRUE(ok);
}

QRgb Grey(int v) { return qRgb(v, v, v); }

// Thumbnail tests get their own cache and work folders, as the program's would be.
class ImageUtilsThumbnail : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is kept so TearDown can restore it; a null value means the variable was unset.
    savedCache_ = qgetenv("XDG_CACHE_HOME");
    // Redirects the desktop cache so thumbnail lookups see only the entries Cache writes under
    // temp_/cache/thumbnails.
    qputenv("XDG_CACHE_HOME", NativePath(NoSlash(temp_.file("cache"))).c_str());
    QDir().mkpath(temp_.file("work"));
    // WorkDir ends in a slash and is the folder the PDF test expects pages to be rendered in. That
    // test also clears it to show rendering then fails.
    WorkDir = temp_.file("work/");
  }
  void TearDown() override {
    WorkDir.clear();
    // Set back to 228 so a test that changed ThumbnailsBackground does not affect later tests.
    ThumbnailsBackground = 228;
    // A null saved value means the variable was unset before, so it is unset again rather than set
    // to an empty string.
    if (savedCache_.isNull()) qunsetenv("XDG_CACHE_HOME");
    else qputenv("XDG_CACHE_HOME", savedCache_);
    FreeImage(TestImage);
  }
  // A cached thumbnail of `file` in the given size folder, stamped with `mtime`.
  void Cache(const QString& file, const char* folder, QImage thumb, qint64 mtime) {
    // The URI and MTime are stored as PNG text entries. Callers pass MTime(file) for a fresh
    // entry, or an offset value to make a stale one.
    thumb.setText(QStringLiteral("Thumb::URI"), QStringLiteral("file://") + file);
    thumb.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    const QString dir = temp_.file(QStringLiteral("cache/thumbnails/") + QLatin1String(folder) + u'/');
    QDir().mkpath(dir);
    // The file name comes from ThumbnailCacheName, so the entry sits where the lookup under test
    // will search.
    ASSERT_TRUE(thumb.save(dir + ThumbnailCacheName(file), "PNG"));
  }
  static qint64 MTime(const QString& file) {
    struct stat st {};
    EXPECT_EQ(::stat(NativePath(file).c_str(), &st), 0);
    // Whole seconds only, matching the integer MTime that Cache stores.
    return st.st_mtim.tv_sec;
  }

  TempFolder temp_;
  QByteArray savedCache_;
};

}  // namespace

TEST(ImageUtils, ColourKinds) {
  TempFolder temp;
  const QImage blackWhite = Filled(40, 30, [](int x, int y) { return Grey((x + y) % 2 ? 255 : 0); });
  const QImage twoGreys = Filled(40, 30, [](int x, int) { return Grey(x < 20 ? 100 : 150); });
  const QImage tenGreys = Filled(40, 30, [](int x, int) { return Grey(20 * (x % 10)); });
  const QImage oneGrey = Filled(40, 30, [](int, int) { return Grey(128); });
  const QImage greyRamp = Filled(64, 64, [](int x, int y) { return Grey((x * 4 + y) % 256); });
  // The only colour is one red pixel in the last corner, and both checks must still report it.
  const QImage colour = Filled(64, 64, [](int x, int y) { return x == 63 && y == 63 ? qRgb(200, 10, 10) : Grey(90); });
  const QImage photo = Filled(64, 64, [](int x, int y) { return qRgb(x * 4, y * 4, 128); });

  // The Mono, Grayscale8 and Indexed8 conversions store 1-bit, 8-bit grey and palette PNGs, so the
  // loader sees several storage forms.
  WriteFile(temp.file("bw.png"), Encode(blackWhite.convertToFormat(QImage::Format_Mono), "PNG"));
  WriteFile(temp.file("two.png"), Encode(twoGreys, "PNG"));
  WriteFile(temp.file("ten.png"), Encode(tenGreys.convertToFormat(QImage::Format_Grayscale8), "PNG"));
  WriteFile(temp.file("one.png"), Encode(oneGrey, "PNG"));
  WriteFile(temp.file("ramp.jpg"), Encode(greyRamp.convertToFormat(QImage::Format_Grayscale8), "JPEG", 95));
  WriteFile(temp.file("colour.png"), Encode(colour, "PNG"));
  WriteFile(temp.file("photo.jpg"), Encode(photo, "JPEG", 95));
  WriteFile(temp.file("palette.png"), Encode(twoGreys.convertToFormat(QImage::Format_Indexed8), "PNG"));
  WriteTiff(temp.file("ramp.tif"), greyRamp, true);
  WriteTiff(temp.file("colour.tif"), colour, false);
  WriteJp2(temp.file("ramp.jp2"), greyRamp, true);
  WriteJp2(temp.file("colour.jp2"), colour, false);

  struct Case {
    const char* file;
    int kind;
    int fast;
  };
  // kind is the expected result of ImageColourKind and fast that of ImageColourKindFast. The two
  // differ only for two.png, ten.png, one.png and palette.png, where the fast check gives 2.
  const Case cases[] = {
      {"bw.png", 3, 3},      {"two.png", 3, 2},    {"ten.png", 4, 2},        {"one.png", 4, 2},
      {"ramp.jpg", 2, 2},    {"colour.png", 1, 1}, {"photo.jpg", 1, 1},      {"palette.png", 3, 2},
      {"ramp.tif", 2, 2},    {"colour.tif", 1, 1}, {"ramp.jp2", 2, 2},       {"colour.jp2", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(LoadImage(TestImage, temp.file(c.file)));
    EXPECT_EQ(ImageColourKind(TestImage), c.kind);
    EXPECT_EQ(ImageColourKindFast(TestImage), c.fast);
  }
  // The lossless decoders give back the very pixels written.
  for (const char* file : {"colour.tif", "colour.jp2"}) {
    ASSERT_TRUE(LoadImage(TestImage, temp.file(file)));
    EXPECT_EQ(ImageObject(TestImage)->size(), QSize(64, 64));
    // Masking with 0xFFFFFF drops the alpha byte so only RGB is compared.
    EXPECT_EQ(ImageObject(TestImage)->pixel(63, 63) & 0xFFFFFF, qRgb(200, 10, 10) & 0xFFFFFF) << file;
    EXPECT_EQ(ImageObject(TestImage)->pixel(0, 0) & 0xFFFFFF, Grey(90) & 0xFFFFFF) << file;
  }
  FreeImage(TestImage);
  // A freed slot gives 0 from both checks.
  EXPECT_EQ(ImageColourKind(TestImage), 0);
  EXPECT_EQ(ImageColourKindFast(TestImage), 0);
}

// Bytes this process has read with read(2) and the like so far.
qint64 BytesReadSoFar() {
  // Reads the rchar line of /proc/self/io, which counts bytes requested through read-type calls.
  // It returns -1 when that line is absent, which the caller asserts against.
  for (const QByteArray& line : ReadFile(QStringLiteral("/proc/self/io")).split('\n'))
    if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
  return -1;
}

// A picture file past the bound (256 MiB), such as an empty file of a tebibyte of holes, is
// refused by its size before a byte of it is read.
TEST(ImageUtils, APictureFilePastTheBoundIsRefusedUnread) {
  TempFolder temp;
  // One byte past 256 MiB, and 1 TiB. Resizing an empty file leaves holes, so neither file takes
  // real disk space.
  for (const qint64 size : {(qint64(256) << 20) + 1, qint64(1) << 40}) {
    SCOPED_TRACE(size);
    const QString path = temp.file("empty.jpg");
    WriteFile(path, QByteArray());
    ASSERT_TRUE(QFile(path).resize(size));
    const qint64 before = BytesReadSoFar();
    ASSERT_GE(before, 0);
    EXPECT_FALSE(LoadImage(TestImage, path));
    // Less than 1 MiB read during the whole call shows the size was judged without scanning the
    // contents.
    EXPECT_LT(BytesReadSoFar() - before, 1 << 20);
  }
}

TEST(ImageUtils, CatchPngFromFile) {
  TempFolder temp;
  const QImage picture = Filled(23, 17, [](int x, int y) { return qRgb(x * 10, y * 10, 77); });
  const QByteArray png = Encode(picture, "PNG");
  const QByteArray junk(3000, 'x');
  // The offset of IEND lets the files below move or keep the end chunk while changing what lies
  // between the signature and it.
  const qsizetype iend = png.indexOf("IEND");
  ASSERT_GT(iend, 0);

  WriteFile(temp.file("plain.png"), png);
  // Junk on both sides, so the PNG must be found by its signature inside another file.
  WriteFile(temp.file("inside.rvt"), junk + png + junk);
  // Signature and header, then the end mark only after the first 512 KiB.
  WriteFile(temp.file("late-end.rvt"), png.left(iend) + QByteArray(600 * 1024, '\0') + png.mid(iend));
  // Dropping the first 8 bytes removes the signature, so nothing marks where a PNG starts.
  WriteFile(temp.file("no-png.rvt"), junk + png.mid(8) + junk);
  // A signature and end mark with junk between them must yield 0, not an image.
  WriteFile(temp.file("broken.rvt"), png.left(8) + junk + png.mid(iend));
  WriteFile(temp.file("tiny.rvt"), png.left(8) + png.mid(iend));  // 16 bytes from signature to end
  WriteFile(temp.file("empty.rvt"), QByteArray());

  for (const char* file : {"plain.png", "inside.rvt"}) {
    SCOPED_TRACE(file);
    FreeImage(TestImage);
    EXPECT_EQ(CatchPngFromFile(temp.file(file), TestImage), 1);
    ASSERT_TRUE(IsImage(TestImage));
    EXPECT_EQ(ImageObject(TestImage)->size(), QSize(23, 17));
    EXPECT_EQ(ImageObject(TestImage)->pixel(5, 6), qRgb(50, 60, 77));
  }
  // -1 asks for a new slot; its number comes back and is freed below.
  const int fresh = CatchPngFromFile(temp.file("inside.rvt"), -1);
  EXPECT_NE(fresh, 0);
  EXPECT_NE(fresh, TestImage);
  EXPECT_TRUE(IsImage(fresh));
  FreeImage(fresh);
  FreeImage(TestImage);

  for (const char* file : {"late-end.rvt", "no-png.rvt", "broken.rvt", "tiny.rvt", "empty.rvt", "missing.rvt"}) {
    SCOPED_TRACE(file);
    // Each bad file gives 0 whether the target slot is given or fresh, and TestImage, freed above,
    // stays empty.
    EXPECT_EQ(CatchPngFromFile(temp.file(file), TestImage), 0);
    EXPECT_EQ(CatchPngFromFile(temp.file(file), -1), 0);
    EXPECT_FALSE(IsImage(TestImage));
  }
}

// A progressive JPEG is decoded once per scan: repeated empty scans (15 bytes each) would make a
// small file cost minutes, so more than 100 scans are refused; the picture's own scans count.
TEST(ImageUtils, JpegWithTooManyScansIsRefused) {
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(Filled(64, 48, [](int x, int y) { return qRgb(x * 4, y * 5, 90); })));
  }
  int own = 0;
  // Counts FF DA start-of-scan markers in the encoder's output as the picture's own scans. More
  // than one confirms the progressive writer was used.
  for (qsizetype i = jpeg.indexOf("\xFF\xDA"); i >= 0; i = jpeg.indexOf("\xFF\xDA", i + 2)) ++own;
  ASSERT_GT(own, 1) << "a progressive picture";
  // A DC refinement scan of all three components with no data.
  const qsizetype sos = jpeg.indexOf("\xFF\xDA");
  // An SOS header is FF DA, a 2-byte length and a component count, then two bytes per component.
  // With three components, the 6 bytes at offset 5 are the selector and table pairs.
  const QByteArray components = jpeg.mid(sos + 5, 6);
  // Length 12 covers 2 length bytes, 1 count byte, 6 component bytes and 3 more. Ss=0, Se=0 and
  // 0x10 (Ah=1, Al=0) make a DC refinement scan, followed by one zero data byte: 15 bytes in all.
  const QByteArray scan = QByteArray("\xFF\xDA\x00\x0C\x03", 5) + components + QByteArray("\x00\x00\x10\x00", 4);
  auto withScans = [&](int total) {
    // Extra scans go before the last FF D9 end marker, so `total` counts the picture's own scans
    // plus the added ones.
    QByteArray bytes = jpeg.left(jpeg.lastIndexOf("\xFF\xD9"));
    for (int i = own; i < total; ++i) bytes += scan;
    return bytes + "\xFF\xD9";
  };
  TempFolder temp;
  // The picture's own count and 100 load, while 101 and 5000 are refused, so the limit applies to
  // the total including the picture's own scans.
  for (const auto& [total, loads] : {std::pair{own, true}, {100, true}, {101, false}, {5000, false}}) {
    SCOPED_TRACE(total);
    WriteFile(temp.file("p.jpg"), withScans(total));
    EXPECT_EQ(LoadImage(TestImage, temp.file("p.jpg")), loads);
    FreeImage(TestImage);
  }
  // Scans inside another segment (an embedded preview) are no scans of the picture.
  QByteArray app = "Exif";
  for (int i = 0; i < 200; ++i) app += scan;
  // An APP1 segment placed right after SOI wraps 200 scans. Its big-endian length counts its own
  // two bytes, hence the +2: 4 + 200*15 + 2 = 3006.
  QByteArray framed = jpeg.left(2) + "\xFF\xE1" + char((app.size() + 2) >> 8) + char((app.size() + 2) & 0xFF) + app + jpeg.mid(2);
  // Loads from memory; the 200 scan markers inside the segment must not count toward the limit.
  EXPECT_TRUE(CatchImage(TestImage, std::string_view(framed.constData(), size_t(framed.size()))));
  FreeImage(TestImage);
}

TEST(ImageUtils, ThumbnailCacheName) {
  // The worked example of the freedesktop thumbnail-cache naming rule.
  EXPECT_EQ(ThumbnailCacheName(QStringLiteral("/home/jens/photos/me.png")),
            QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png"));
  // Blanks, "#", "%" and non-ASCII bytes are percent-encoded; "&=:@+$,!~*'()" are kept.
  const std::string odd = "/tmp/a b#%\xc3\xa4&=:@+$,!~*'()[\xe4].png";
  // The expected URI is percent-encoded by hand here, then hashed with MD5 and hex-encoded to give
  // the expected name.
  const QByteArray uri = "file:///tmp/a%20b%23%25%C3%A4&=:@+$,!~*'()%5B%E4%5D.png";
  // The lone byte E4 is not valid UTF-8 yet must come out as %E4, so the path's native bytes are
  // what gets encoded.
  EXPECT_EQ(ThumbnailCacheName(PathFromNative(odd)),
            QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + ".png");
}

TEST_F(ImageUtilsThumbnail, PictureIsScaledOntoGreyBackground) {
  // Makes transparent areas come out as 200,200,200. TearDown restores the default.
  ThumbnailsBackground = 200;
  // Left half opaque red, right half fully transparent.
  QImage picture(400, 200, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  QPainter(&picture).fillRect(0, 0, 200, 200, QColor(255, 0, 0));
  WriteFile(temp_.file("wide.png"), Encode(picture, "PNG"));
  WriteFile(temp_.file("small.jpg"), Encode(Filled(40, 30, [](int, int) { return qRgb(0, 0, 250); }), "JPEG", 100));

  // Fitting the 400x200 picture into a 100x100 box keeps its 2:1 aspect, giving 100x50.
  ASSERT_EQ(GetShellThumbnail(temp_.file("wide.png"), TestImage, 100, 100, 24), 1);
  const QImage* thumb = ImageObject(TestImage);
  EXPECT_EQ(thumb->size(), QSize(100, 50));
  EXPECT_EQ(thumb->pixel(20, 25), qRgb(255, 0, 0));
  EXPECT_EQ(thumb->pixel(80, 25), qRgb(200, 200, 200));  // transparency shows the background

  // Small pictures are not enlarged; a JPEG is copied as it is.
  const int fresh = GetShellThumbnail(temp_.file("small.jpg"), -1, 100, 100, 24);
  ASSERT_NE(fresh, 0);
  EXPECT_EQ(ImageObject(fresh)->size(), QSize(40, 30));
  // JPEG coding may shift values slightly, so red and blue are checked within a margin.
  EXPECT_LE(qRed(ImageObject(fresh)->pixel(20, 15)), 5);
  EXPECT_GE(qBlue(ImageObject(fresh)->pixel(20, 15)), 245);
  FreeImage(fresh);
}

TEST_F(ImageUtilsThumbnail, PdfFirstPage) {
  const QString pdf = temp_.file("page.pdf");
  {
    QPdfWriter writer(pdf);
    // Page one is green and page two is blue, so the thumbnail's colour shows which page was
    // rendered.
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.fillRect(QRect(0, 0, writer.width(), writer.height()), QColor(0, 160, 0));
    writer.newPage();
    painter.fillRect(QRect(0, 0, writer.width(), writer.height()), QColor(0, 0, 160));
  }
  // A PDF under another name is still a PDF; a name that is no valid UTF-8 reaches the tool too.
  ASSERT_TRUE(QFile::copy(pdf, temp_.file("scan.bin")));
  // The native bytes FC and E4 make a name that is not valid UTF-8. A hard link gives it the same
  // PDF content.
  const QString latin1Name = PathFromNative(NativePath(temp_.path()) + "Bericht f\xfcr M\xe4rz.pdf");
  ASSERT_EQ(::link(NativePath(pdf).c_str(), NativePath(latin1Name).c_str()), 0);
  for (const QString& path : {pdf, temp_.file("scan.bin"), latin1Name}) {
    SCOPED_TRACE(DisplayPath(path).toStdString());
    FreeImage(TestImage);
    ASSERT_EQ(GetShellThumbnail(path, TestImage, 120, 120, 24), 1);
    const QImage* thumb = ImageObject(TestImage);
    EXPECT_EQ(thumb->height(), 120);
    // A4 is 210 by 297 mm, so fitting a height of 120 gives a width of about 85.
    EXPECT_NEAR(thumb->width(), 85, 2);  // A4 upright
    const QRgb middle = thumb->pixel(thumb->width() / 2, 60);
    EXPECT_GT(qGreen(middle), 120);  // the first page, not the second
    EXPECT_LT(qBlue(middle), 40);
  }
  // The page image was made in the work folder and is gone again.
  EXPECT_TRUE(QDir(WorkDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  // Without a work folder there is nowhere to render.
  WorkDir.clear();
  EXPECT_EQ(GetShellThumbnail(pdf, TestImage, 120, 120, 24), 0);
}

TEST_F(ImageUtilsThumbnail, DesktopCacheAndItsOrder) {
  const QString movie = temp_.file("clip.mkv");
  // Not a real video: only the desktop cache can supply its thumbnail.
  WriteFile(movie, QByteArray(5000, '\x42'));
  QImage blue(128, 72, QImage::Format_RGB32);
  blue.fill(QColor(0, 0, 255));
  // Stamped with the file's own mtime, so the entry counts as fresh.
  Cache(movie, "normal", blue, MTime(movie));

  ASSERT_EQ(GetShellThumbnail(movie, TestImage, 100, 100, 24), 1);
  // The cached 128x72 scaled into a 100x100 box gives 100x56.
  EXPECT_EQ(ImageObject(TestImage)->size(), QSize(100, 56));
  EXPECT_EQ(ImageObject(TestImage)->pixel(50, 28), qRgb(0, 0, 255));
  // A request above the quality threshold takes the smaller cached picture only when the file
  // itself cannot be rendered.
  ASSERT_EQ(GetShellThumbnail(movie, TestImage, 300, 300, 24), 1);
  // The cached picture comes back at its own 128x72 size rather than enlarged toward 300.
  EXPECT_EQ(ImageObject(TestImage)->size(), QSize(128, 72));

  // A picture with a cached thumbnail: the cache serves small requests, the picture large ones.
  const QString photo = temp_.file("photo.png");
  QImage red(600, 400, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  WriteFile(photo, Encode(red, "PNG"));
  // A blue cached thumbnail against a red picture shows which source served each request.
  QImage cachedPhoto = blue.scaled(128, 85);
  Cache(photo, "normal", cachedPhoto, MTime(photo));
  ASSERT_EQ(GetShellThumbnail(photo, TestImage, 100, 100, 24), 1);
  EXPECT_EQ(ImageObject(TestImage)->pixel(10, 10), qRgb(0, 0, 255));
  ASSERT_EQ(GetShellThumbnail(photo, TestImage, 300, 300, 24), 1);
  // 600x400 fitted into 300x300 gives 300x200.
  EXPECT_EQ(ImageObject(TestImage)->size(), QSize(300, 200));
  EXPECT_EQ(ImageObject(TestImage)->pixel(10, 10), qRgb(255, 0, 0));
  // A larger size folder is preferred to a smaller one when both can serve.
  QImage green(256, 144, QImage::Format_RGB32);
  green.fill(QColor(0, 255, 0));
  // A 256x144 entry in the large folder sits beside 128x72 in normal, and the 200x200 request must
  // take the green one.
  Cache(movie, "large", green, MTime(movie));
  ASSERT_EQ(GetShellThumbnail(movie, TestImage, 200, 200, 24), 1);
  EXPECT_EQ(ImageObject(TestImage)->pixel(10, 10), qRgb(0, 255, 0));

  // A stale entry (the file changed since) is not used.
  Cache(movie, "normal", blue, MTime(movie) - 10);
  // One entry is older than the file and one newer. Both count as stale, so a mismatch in either
  // direction rejects the entry.
  Cache(movie, "large", green, MTime(movie) + 10);
  FreeImage(TestImage);
  // With no fresh cache entry and no way to render the bytes, the call returns 0 and leaves the
  // slot empty.
  EXPECT_EQ(GetShellThumbnail(movie, TestImage, 100, 100, 24), 0);
  EXPECT_FALSE(IsImage(TestImage));
}

TEST_F(ImageUtilsThumbnail, FilesWithoutThumbnail) {
  WriteFile(temp_.file("notes.txt"), "plain text, no picture");
  WriteFile(temp_.file("fake.png"), "\x89PNG\r\n\x1A\n but nothing after it");
  WriteFile(temp_.file("fake.pdf"), "%PDF-1.4 and nothing a renderer could use");
  // A FIFO named like a PNG: reading it would wait for a writer, so the 10-second bound below
  // checks the lookup does not block on it.
  ASSERT_EQ(::mkfifo(NativePath(temp_.file("pipe.png")).c_str(), 0600), 0);
  for (const char* name : {"notes.txt", "fake.png", "fake.pdf", "pipe.png", "missing.png", ""}) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetShellThumbnail(temp_.file(name), -1, 100, 100, 24), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  // A relative path is refused as well.
  EXPECT_EQ(GetShellThumbnail(QStringLiteral("relative/notes.txt"), -1, 100, 100, 24), 0);
  // Failed lookups leave nothing behind in the work folder.
  EXPECT_TRUE(QDir(WorkDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}
