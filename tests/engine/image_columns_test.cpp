// The EXIF, IPTC and XMP columns of a listing, on pictures made by ImageMagick and tagged by
// exiftool, checked against what exiftool itself says; and the TIFF page count.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/formatting.h"
#include "document_support.h"
#include "engine/cell_text.h"
#include "engine/exiftool.h"
#include "engine/image_columns.h"
#include "engine/media_info.h"
#include "engine_test_support.h"
#include "media_support.h"
#include "metadata_support.h"
#include "platform/com/detail_sources.h"

using namespace doctest;
using namespace enginetest;
using namespace mediatest;
using namespace metadatatest;

namespace {

using ImageColumns = EngineTest;

// Returns the tab-separated fields of the first row for the path whose marker is empty, so a
// folder heading with the same path is passed over. When no such row exists, the test is marked
// failed and an empty list comes back, which the cell lookup below turns into "<missing>".
QStringList FieldsOf(const std::vector<Row>& rows, const QString& path) {
  for (const Row& r : rows)
    if (r.path == path && r.marker.isEmpty()) return r.zeile.split(u'\t');
  ADD_FAILURE() << "no row for " << path.toStdString();
  return {};
}

// The expected date is built with the listing's own date formatter, so the expectation follows
// whatever form the listing gives dates.
QString Date(int y, int m, int d) { return ListingDateText(Date64(y, m, d, 0, 0, 0)); }
// Only the hour, minute and second count here, since the day is fixed and the value goes through
// the listing's time mask; Time(3, 4, 5) is the listing's text for 03:04:05.
QString Time(int h, int i, int s) { return FormatDate64(ListingTimeMask, Date64(1601, 1, 1, h, i, s)); }

TEST_F(ImageColumns, ValuesFollowTheToolsTags) {
  const QString gps = P("gps.jpg"), rotated = P("rotated.jpg"), zero = P("zero.jpg"), xmp = P("xmp.jpg"),
                rgba = P("rgba.png"), fallback = P("fallback.jpg"), untagged = P("untagged.jpg"), gif = P("anim.gif"),
                tiff = P("three.tif");
  // GPSAltitudeRef is written as the raw number 1 ("#="), which exiftool reads as below sea level.
  // With the S and W references, all three decimal GPS values come out negative: -51.5, -0.1275
  // and -12.5. ColorSpace 65535 is likewise raw and shows as uncalibrated.
  MakePicture(gps, "64x48", "xc:red",
              {"-GPSLatitude=51.5", "-GPSLatitudeRef=S", "-GPSLongitude=0.1275", "-GPSLongitudeRef=W",
               "-GPSAltitude=12.5", "-GPSAltitudeRef#=1", "-Make=Camera Maker", "-Model=Model 7",
               "-DateTimeOriginal=2020:01:02 03:04:05", "-ExposureTime=1/125", "-FNumber=2.8", "-ISO=200",
               "-ExposureProgram#=2", "-Keywords=alpha", "-Keywords=beta", "-Artist=Ann;Bob", "-EXIF:Rating=4",
               "-XPKeywords=x;y", "-ColorSpace#=65535", "-GPSDateStamp=2020:01:02", "-GPSTimeStamp=03:04:05"});
  // Orientation 6 is a quarter turn clockwise, so the 64x32 picture is expected as 32 wide, 64
  // high and "vertical".
  MakePicture(rotated, "64x32", "xc:blue", {"-Orientation#=6"});
  // An all-zero DateTimeOriginal gives no date but still a time cell of 00:00:00; the square size
  // gives the "quadratic" orientation.
  MakePicture(zero, "16x16", "xc:green", {"-DateTimeOriginal#=0000:00:00 00:00:00"});
  // There is no EXIF date here, so DateTaken and TimeTaken fall back to XMP:CreateDate, and its
  // missing seconds become 0.
  MakePicture(xmp, "16x16", "xc:green", {"-XMP:CreateDate=2021:03:04 05:06", "-XMP:ModifyDate=2022:05:06 07:08:09"});
  // A 32-bit PNG with one half-transparent point, so the tool reports an alpha channel and the
  // expected depth is 32.
  ASSERT_EQ(RunProgram("convert", {"-size", "8x8", "xc:none", "-fill", "#ff000080", "-draw", "point 1,1",
                                   "png32:" + rgba},
                       {}),
            0);
  // The tags are only in XMP; the IPTC columns are expected to take their values from them, the
  // two subjects joined with a comma.
  MakePicture(fallback, "16x16", "xc:white",
              {"-XMP:Subject=s1", "-XMP:Subject=s2", "-XMP:Title=Only XMP", "-XMP:City=Lyon",
               "-XMP:DateCreated=2019:07:08 09:10:11"});
  // Named .jpg but not a picture: only the format, shown as "JPG", is filled, while width and date
  // stay empty.
  MakeFile(untagged, QByteArray("\x01\x02\x03\x04\xfe\xfd\xfc\x00\x00\x7f", 10));
  // The GIF's depth is compared against the tool's own BitsPerPixel rather than a fixed number.
  MakePicture(gif, "8x8", "xc:red");
  // Three frames give a three-page TIFF for the EXIF Pages column.
  ASSERT_EQ(RunProgram("convert", {"-size", "8x8", "xc:red", "xc:blue", "xc:green", tiff}, {}), 0);

  // The tags the rules read, as exiftool gives them.
  const auto said = ExiftoolSays(gps);
  // The tool's own text is checked first, so a change in exiftool's output shows up here rather
  // than only as a mismatch in the columns built from it.
  EXPECT_EQ(said.value("[Composite] GPSLatitude"), "51 deg 30' 0.00\" S");
  EXPECT_EQ(said.value("[Composite] GPSLongitude"), "0 deg 7' 39.00\" W");
  EXPECT_EQ(said.value("[Composite] GPSAltitude"), "12.5 m Below Sea Level");
  EXPECT_EQ(ExiftoolSays(rotated).value("[EXIF] Orientation"), "Rotate 90 CW");
  EXPECT_EQ(ExiftoolSays(rgba).value("[PNG] ColorType"), "RGB with Alpha");
  EXPECT_EQ(ExiftoolSays(fallback).value("[XMP] Subject"), "s1, s2");

  // The order of this list is the order of the fields in each row, which the cell lookup relies
  // on.
  const QStringList columns{"EXIF Width", "EXIF Height", "EXIF Depth", "EXIF Format", "EXIF Orientation",
                            "EXIF DateTaken", "EXIF TimeTaken", "EXIF Manufacturer", "EXIF Model",
                            "EXIF Aperture", "EXIF ExposureTime", "EXIF Sensitivity", "EXIF ExposureMode",
                            "EXIF ColorSpace", "EXIF AuthorArtist", "EXIF RatingValue", "EXIF XPKeywords",
                            "EXIF GPSTimeStamp", "EXIF GPSLatitude", "EXIF GPSLatitudeDec", "EXIF GPSLongitudeDec",
                            "EXIF GPSAltitude", "EXIF GPSGoogleMapsLink", "IPTC Keywords", "IPTC ObjectName",
                            "IPTC City", "IPTC DateCreated", "IPTC TimeCreated", "XMP DateCreated", "XMP TimeCreated",
                            "XMP DateModified", "XMP TimeModified", "EXIF Pages"};
  Choose(columns);
  const auto rows = List();
  // Picks a column's field by its position in the chosen list; a row shorter than that gives
  // "<missing>", so a field absent from the row cannot pass as an empty expectation.
  auto cell = [&](const QString& path, const QString& column) {
    const QStringList f = FieldsOf(rows, path);
    const qsizetype i = columns.indexOf(column);
    return i < f.size() ? f[i] : QString("<missing>");
  };
  // Numeric cells are right-aligned to the column's defined width, so expected numbers are padded
  // the same way; a column not in ColumnList gives width 0.
  auto width = [](const QString& column) {
    for (const ColumnDefinition& d : ColumnList)
      if (d.columnId == column) return d.width.toInt();
    return 0;
  };

  // Each entry names a file, a column and the exact cell text; an empty value means the field is
  // present but blank.
  struct Expect {
    QString path, column, value;
  } expected[] = {
      {gps, "EXIF Width", RightAligned("64", width("EXIF Width"))},
      {gps, "EXIF Format", "JPEG"},
      {gps, "EXIF Orientation", "horizontal"},
      {gps, "EXIF Depth", RightAligned("24", width("EXIF Depth"))},
      {gps, "EXIF DateTaken", Date(2020, 1, 2)},
      {gps, "EXIF TimeTaken", Time(3, 4, 5)},
      {gps, "EXIF Manufacturer", "Camera Maker"},
      {gps, "EXIF Model", "Model 7"},
      {gps, "EXIF Aperture", "F2.8"},
      {gps, "EXIF ExposureTime", "1/125 sec"},
      {gps, "EXIF Sensitivity", "ISO 200"},
      {gps, "EXIF ExposureMode", "Program"},
      {gps, "EXIF ColorSpace", "Uncalibrated (Adobe RGB)"},
      {gps, "EXIF AuthorArtist", "Ann, Bob"},
      {gps, "EXIF RatingValue", RightAligned("4", width("EXIF RatingValue"))},
      {gps, "EXIF XPKeywords", "x, y"},
      {gps, "EXIF GPSTimeStamp", "2020:01:02 03:04:05"},
      {gps, "EXIF GPSLatitude", "51° 30' 0.00\" S"},
      {gps, "EXIF GPSLatitudeDec", RightAligned(FormatNumberLocalized(-51.5, 6), 12)},
      {gps, "EXIF GPSLongitudeDec", RightAligned(FormatNumberLocalized(-0.1275, 6), 13)},
      {gps, "EXIF GPSAltitude", RightAligned(FormatNumberLocalized(-12.5, 2), 12)},
      {gps, "EXIF GPSGoogleMapsLink", options.columns.mapLinkTemplate + "-51.500000,-0.127500"},
      {gps, "IPTC Keywords", "alpha, beta"},
      {rotated, "EXIF Width", RightAligned("32", width("EXIF Width"))},
      {rotated, "EXIF Height", RightAligned("64", width("EXIF Height"))},
      {rotated, "EXIF Orientation", "vertical"},
      {zero, "EXIF DateTaken", ""},
      {zero, "EXIF TimeTaken", Time(0, 0, 0)},
      {zero, "EXIF Orientation", "quadratic"},
      {xmp, "EXIF DateTaken", Date(2021, 3, 4)},
      {xmp, "EXIF TimeTaken", Time(5, 6, 0)},
      {xmp, "XMP DateCreated", Date(2021, 3, 4)},
      {xmp, "XMP TimeCreated", Time(5, 6, 0)},
      {xmp, "XMP DateModified", Date(2022, 5, 6)},
      {xmp, "XMP TimeModified", Time(7, 8, 9)},
      {xmp, "EXIF GPSLatitudeDec", ""},
      {xmp, "EXIF GPSGoogleMapsLink", ""},
      {rgba, "EXIF Depth", RightAligned("32", width("EXIF Depth"))},
      {rgba, "EXIF Format", "PNG"},
      {fallback, "IPTC Keywords", "s1, s2"},
      {fallback, "IPTC ObjectName", "Only XMP"},
      {fallback, "IPTC City", "Lyon"},
      {fallback, "IPTC DateCreated", Date(2019, 7, 8)},
      {fallback, "IPTC TimeCreated", Time(9, 10, 11)},
      {untagged, "EXIF Format", "JPG"},
      {untagged, "EXIF Width", ""},
      {untagged, "EXIF DateTaken", ""},
      {gif, "EXIF Format", "GIF 89a"},
      {gif, "EXIF Depth", RightAligned(ExiftoolSays(gif).value("[GIF] BitsPerPixel"), width("EXIF Depth"))},
      {tiff, "EXIF Pages", RightAligned("3", width("EXIF Pages"))},
      {tiff, "EXIF Depth", RightAligned("48", width("EXIF Depth"))},
      {gps, "EXIF Pages", ""},
  };
  // The message names the file and the column, since many expectations share each.
  for (const Expect& e : expected)
    EXPECT_EQ(cell(e.path, e.column), e.value) << FileNamePart(e.path).toStdString() << " " << e.column.toStdString();
  // Once the listing has ended, no exiftool process started for it may still be running.
  EXPECT_TRUE(ExifToolPids().empty()) << "the run ends its tools";
}

// A file whose extension is in two lists takes the image branch while an image column is chosen.
// A JFIF density gives a resolution in dots per inch or per centimetre; without a unit it is an
// aspect ratio and no resolution at all.
TEST_F(ImageColumns, JfifDensityIsAResolutionOnlyWithItsUnit) {
  // One JPEG per case: units and density go to ImageMagick, dpi is the expected DpI cell and
  // dimension the expected EXT Dimension cell.
  struct Case {
    const char* name;
    const char* units;
    const char* density;
    const char* dpi;
    const char* dimension;
  };
  // 118 pixels per centimetre is 118 x 2.54 = 299.72 dots per inch, shown as 300 like the inch
  // case. With the Undefined unit, neither a plain density nor a two-part one yields a DpI value
  // or a Dpi part in the dimension.
  const Case cases[] = {
      {"inch.jpg", "PixelsPerInch", "300", "     300", "16x8, 24 Bit, 300 Dpi"},
      {"cm.jpg", "PixelsPerCentimeter", "118", "     300", "16x8, 24 Bit, 300 Dpi"},
      {"ratio.jpg", "Undefined", "1", "", "16x8, 24 Bit"},
      {"wide.jpg", "Undefined", "2x1", "", "16x8, 24 Bit"},
  };
  for (const Case& c : cases)
    ASSERT_EQ(RunProgram("convert", {"-size", "16x8", "xc:red", "-units", c.units, "-density", c.density, P(c.name)}, {}), 0);
  // Confirms the setup: that file really carries no resolution unit.
  ASSERT_EQ(ExiftoolSays(P("ratio.jpg")).value("[JFIF] ResolutionUnit"), "None");
  Choose({"EXIF DpI", "EXT Dimension"});
  const auto rows = List();
  // Each row holds exactly the two chosen fields, in the chosen order.
  for (const Case& c : cases)
    EXPECT_EQ(FieldsOf(rows, P(c.name)), QStringList({c.dpi, c.dimension})) << c.name;
}

TEST_F(ImageColumns, ThreeGpIsAnImageOnlyWhenImageColumnsAreChosen) {
  // A JPEG stored under a .3gp name.
  ASSERT_EQ(RunProgram("convert", {"-size", "8x8", "xc:red", "jpg:" + P("clip.3gp")}, {}), 0);
  Choose({"EXIF Format"});
  // With an image column chosen, the content is read as a picture.
  EXPECT_EQ(FieldsOf(List(), P("clip.3gp")).value(0), "JPEG");
  // With no image column, the file goes the other way; only its name is checked here.
  Choose({"BASE Name", "AUDIO Title"});
  const auto rows = List();
  EXPECT_EQ(FieldsOf(rows, P("clip.3gp")).value(0), "clip.3gp");
}

// The tool is asked only for the tags of the chosen columns and of the values they show: the
// eight columns of a usual photo listing name thirteen tags, two of them composite; a column
// that reads no tag asks nothing. With every column that may read the tool chosen (and the
// property filter and the sort by duration), every question about a file of any kind was
// declared: no request asks for every tag.
TEST_F(ImageColumns, TheToolIsAskedOnlyForTheChosenColumnsTags) {
  // A fake exiftool in a temporary folder logs each request it receives and answers every file
  // with the same single line.
  TempFolder bin;
  const QString log = work.file("requests.log");
  MakeFakeExiftool(bin.path(), log, "[File] FileType: DOC\n");
  // Puts that folder first on the search path, so the listing starts the fake instead of a real
  // exiftool.
  PathFirst path(bin.path());
  // Detail lookups go through the tool and media-info sources for this test; they are cleared at
  // its end.
  SetDetailSources(ExifToolTag, MediaInfoDetail);
  WriteFile(P("photo.jpg"), "x");
  WriteFile(P("notes.txt"), "text");
  RunPerl(LegacyMakerScript(), {P("legacy.doc"), "Microsoft Office Word", "Legacy title", "0"});
  MakeProgram(P("prog.exe"), {}, false, false);
  // A tagged MP3 and a UHD MP4 give the audio and video columns files to ask about.
  CopyFixtures({"tagged.mp3", "uhd.mp4"}, Root());
  using Asked = QList<QPair<QString, QList<QByteArray>>>;  // per request: the file's name, the tag lines
  // Collects the requests logged so far as file name and tag arguments, then deletes the log so
  // the next call sees only the next listing's requests.
  auto requests = [&] {
    Asked asked;
    // In each logged request, the third item is the file's path and the items from the seventh on
    // are the tag arguments.
    for (const auto& request : LoggedRequests(log)) asked.append({FileNamePart(QFile::decodeName(request.value(2))), request.mid(6)});
    QFile::remove(log);
    return asked;
  };

  Choose({"EXIF DateTaken", "EXIF Manufacturer", "EXIF Model", "EXIF ExposureTime", "EXIF Aperture",
          "EXIF Sensitivity", "EXIF FocalLength", "EXIF GPSLatitude"});
  List();
  // The eight columns need thirteen tags because some read several. DateTaken reads four
  // (DateTimeOriginal, CreateDate, XMP CreateDate, PNG CreationTime) and Aperture reads three
  // (FNumber, ApertureValue, the composite Aperture); the rest read one each, GPSLatitude as a
  // composite.
  const QList<QByteArray> eight{"-Composite:GPSLatitude", "-EXIF:DateTimeOriginal", "-EXIF:CreateDate",
                                "-XMP:CreateDate", "-PNG:CreationTime", "-EXIF:Make", "-EXIF:Model",
                                "-EXIF:FocalLength", "-EXIF:FNumber", "-EXIF:ApertureValue", "-Composite:Aperture",
                                "-EXIF:ExposureTime", "-EXIF:ISO"};
  // Only the JPEG is asked, in a single request; the text file is asked nothing for these columns.
  EXPECT_EQ(requests(), (Asked{{"photo.jpg", eight}}));

  // Neither column reads a tag, EXIF Pages included, so no request may be logged.
  Choose({"BASE Name", "EXIF Pages"});
  List();
  EXPECT_TRUE(requests().isEmpty());

  // Every column of the seven families that may read the tool or the media-info source.
  QStringList every;
  for (const ColumnDefinition& d : ColumnList)
    for (const char* family : {"EXIF ", "IPTC ", "XMP ", "EXT ", "AUDIO ", "VIDEO ", "DOCS "})
      if (d.columnId.startsWith(QLatin1String(family))) every << d.columnId;
  Choose(every);
  // The property filter and the sort add detail lookups of their own; the condition is set so that
  // every entry stays listed.
  options.propertyFilter.on = true;
  options.propertyFilter.conditions[0] = {3, 2, 999999};  // depth below: every entry stays
  options.fileSort.on = true;
  options.fileSort.key = 6;
  List();
  QSet<QString> files;
  for (const auto& [name, tags] : requests()) {
    files.insert(name);
    // Each request names at least one tag and never "-All".
    EXPECT_TRUE(!tags.isEmpty() && !tags.contains("-All")) << name.toStdString() << " was asked every tag";
  }
  // Every kind of file was asked, so the check above covered each of them.
  EXPECT_EQ(files, (QSet<QString>{"photo.jpg", "notes.txt", "legacy.doc", "prog.exe", "tagged.mp3", "uhd.mp4"}));
  // Clears the sources set at the start, so later tests use none.
  SetDetailSources(nullptr, nullptr);
}

// Each hand-built directory here has no entries, so after the 8-byte header the first directory
// sits at offset 8 and a second at 8 + 6 = 14.
TEST(TiffPages, DirectoriesAreCountedWithinTheFile) {
  TempFolder dir;
  // Little-endian writers put the low byte first; le32 is two le16 halves, low half first.
  auto le16 = [](int v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); };
  auto le32 = [&](quint32 v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16)); };
  // The big-endian writer puts the high byte first, for the "MM" header.
  auto be32 = [](quint32 v) {
    return QByteArray(1, char(v >> 24)) + QByteArray(1, char(v >> 16)) + QByteArray(1, char(v >> 8)) + QByteArray(1, char(v));
  };
  // Directories of no entries: two bytes of count, four of next offset.
  const QByteArray one = QByteArray("II*\0", 4) + le32(8) + le16(0) + le32(0);
  // Two directories chained 8 -> 14 -> 0, so two pages.
  const QByteArray two = QByteArray("II*\0", 4) + le32(8) + le16(0) + le32(14) + le16(0) + le32(0);
  // The same chain in big-endian order; the zero entry counts read the same in either byte order.
  const QByteArray bigEndian = QByteArray("MM\0*", 4) + be32(8) + QByteArray(2, '\0') + be32(14) + QByteArray(2, '\0') + be32(0);
  // The second directory points back to the first, and the expected count of 2 means a directory
  // already seen ends the walk.
  const QByteArray loop = QByteArray("II*\0", 4) + le32(8) + le16(0) + le32(14) + le16(0) + le32(8);
  // The only directory points to itself and counts once.
  const QByteArray selfLoop = QByteArray("II*\0", 4) + le32(8) + le16(0) + le32(8);
  // A next offset far past the end of the file adds no page.
  const QByteArray beyond = QByteArray("II*\0", 4) + le32(8) + le16(0) + le32(100000);
  // The second directory claims five entries the file does not hold, so only the first counts.
  const QByteArray truncated = QByteArray("II*\0", 4) + le32(8) + le16(0) + le32(14) + le16(5) + le32(0);  // 5 entries missing
  // A BigTIFF header is expected to give -1, as are a file too short for a header and a named pipe
  // below.
  const QByteArray bigTiff = QByteArray("II+\0\x08\0\0\0", 8) + QByteArray(16, '\0');
  const struct {
    const char* name;
    QByteArray content;
    int pages;
  } cases[] = {{"one", one, 1},           {"two", two, 2},         {"big-endian", bigEndian, 2},
               {"loop", loop, 2},         {"self-loop", selfLoop, 1}, {"beyond", beyond, 1},
               {"truncated", truncated, 1}, {"BigTIFF", bigTiff, -1}, {"seven bytes", QByteArray("II*\0\x08\0\0", 7), -1},
               {"no directory", QByteArray("II*\0", 4) + le32(0), 0}};
  // The same file is overwritten for each case.
  for (const auto& c : cases) {
    WriteFile(dir.file("t.tif"), QByteArray(c.content));
    EXPECT_EQ(CountTiffPages(dir.file("t.tif")), c.pages) << c.name;
  }
  // Made by ImageMagick, in both byte orders.
  ASSERT_EQ(RunProgram("convert", {"-size", "4x4", "xc:red", dir.file("m1.tif")}, {}), 0);
  // The "msb" define makes ImageMagick write big-endian, which the next line confirms from the
  // first two bytes.
  ASSERT_EQ(RunProgram("convert", {"-size", "4x4", "xc:red", "xc:blue", "xc:green", "-define", "tiff:endian=msb", dir.file("m3.tif")}, {}), 0);
  EXPECT_EQ(ReadFile(dir.file("m3.tif")).left(2), "MM");
  EXPECT_EQ(CountTiffPages(dir.file("m1.tif")), 1);
  EXPECT_EQ(CountTiffPages(dir.file("m3.tif")), 3);
  // A BigTIFF written by ImageMagick gives -1 as well.
  ASSERT_EQ(RunProgram("convert", {"-size", "4x4", "xc:red", "TIFF64:" + dir.file("big.tif")}, {}), 0);
  EXPECT_EQ(CountTiffPages(dir.file("big.tif")), -1);
  ASSERT_EQ(::mkfifo(NativePath(dir.file("fifo.tif")).c_str(), 0600), 0);
  EXPECT_EQ(CountTiffPages(dir.file("fifo.tif")), -1);
}

}  // namespace
