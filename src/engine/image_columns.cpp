/*
 * Fills the picture columns of a listing row from metadata tags that ExifToolTag reads, plus a
 * TIFF page count read from the file itself. PrepareImageColumns must run first: it stores the
 * chosen columns, the content values they and the combined columns or property filter need, and
 * the map-link template, and it tells the tool which tags to ask for. FillImageColumns then runs
 * once per file. It computes the wanted content values into the shared ContentValues record, reads
 * the GPS tags once, and writes each chosen cell according to its ImageRow form, in table order.
 * GpsCell and CountTiffPages are also used on their own.
 */
#include "engine/image_columns.h"

#include <unistd.h>

#include <QRegularExpression>
#include <QSet>
#include <array>
#include <cmath>
#include <initializer_list>

#include "base/dates.h"
#include "base/formatting.h"
#include "common/file_read.h"
#include "engine/cell_text.h"
#include "engine/column_slots.h"
#include "engine/exiftool.h"
#include "engine/listing_options.h"
#include "engine/property_filter.h"
#include "engine/row_cells.h"
#include "engine/state.h"

namespace {

// The web-map link of GPS positions, as the run was started with.
QString mapLinkTemplate;

// The leading whole number of a text (blanks and a sign before the digits), 0 when there is none.
qint64 IntegerValue(const QString& text) {
  // Blanks are skipped, then one sign, then ASCII digits only; for example " -12abc" gives -12,
  // and "x5" gives 0 because the first non-blank is not a digit.
  qsizetype p = 0;
  while (p < text.size() && text[p] == u' ') ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == u'-' || text[p] == u'+')) negative = text[p++] == u'-';
  qint64 v = 0;
  // Digits stop being added once v reaches 2^50, so v * 10 + 9 stays far below the qint64 limit on
  // overlong input.
  while (p < text.size() && text[p].isDigit() && text[p].unicode() < 128 && v < (qint64(1) << 50))
    v = v * 10 + (text[p++].unicode() - '0');
  return negative ? -v : v;
}

// The leading decimal number of a text ("." as decimal point), 0 when there is none.
double NumberValue(const QString& text) {
  // Matches only at the start after optional spaces, with an optional exponent; "3.5e2 mm" gives
  // 350, ".5" gives 0.5, and "abc" gives 0.
  static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
  const QRegularExpressionMatch m = number.match(text);
  return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

// Blank-separated fields as the tags write them.
QStringList Fields(const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); }

// Adds the leading number of each blank-separated field; "8 8 8" (one BitsPerSample per channel)
// gives 24.
qint64 FieldSum(const QString& text) {
  qint64 sum = 0;
  for (const QString& f : Fields(text)) sum += IntegerValue(f);
  return sum;
}

// Multi-value tags are read with ";" between values; "Anna;Ben" becomes "Anna, Ben".
QString AsList(QString text) { return text.replace(u';', QLatin1String(", ")); }

// A date with seconds: a value whose 17th character is not ":" (a time without seconds) is cut
// to 16 characters and ":00" appended.
QString SecondsAdded(const QString& value) {
  // "2021:05:06 10:20:30" keeps its seconds because character 16 is ":"; "2021:05:06 10:20+02:00"
  // has "+" there, so it becomes "2021:05:06 10:20:00", and the zone is dropped.
  if (value.isEmpty() || (value.size() > 16 && value[16] == u':')) return value;
  return value.left(16) + QStringLiteral(":00");
}

// EXIF dates: day first when the 3rd and 6th characters are dots, else year first.
QString DateRuleA(const QString& value) {
  // Only a value that HasNonZeroDigit accepts is parsed; otherwise the cell is empty.
  if (value.isEmpty() || !HasNonZeroDigit(value)) return QString();
  date64 d;
  // "06.05.2021 10:20" is read day first from its first field "06.05.2021"; "2021:05:06 10:20:30"
  // is parsed whole with the year-first format.
  if (value.size() >= 6 && value[2] == u'.' && value[5] == u'.')
    d = ParseDate64(QStringLiteral("%dd.%mm.%yyyy"), Fields(value).value(0));
  else
    d = ParseDate64(QStringLiteral("%yyyy:%mm:%dd"), value);
  return ListingDateText(d);
}

// IPTC and XMP dates, year first.
QString DateRuleB(const QString& value) {
  if (value.isEmpty() || !HasNonZeroDigit(value)) return QString();
  return ListingDateText(ParseDate64(QStringLiteral("%yyyy:%mm:%dd"), value));
}

// A time of day in the listing's time format. Midnight is a time like any other (an all-zero
// camera time shows as midnight); a text that is no time gives nothing.
QString TimeRule(const QString& text) {
  // An empty text gives an empty cell before any parsing.
  if (text.isEmpty()) return QString();
  const date64 d = ParseDate64(QStringLiteral("%hh:%ii:%ss"), text);
  // A result of 0 counts as midnight only when the text starts with "00:00:00"; any other text
  // that yields 0, and any negative result, gives an empty cell.
  if (d < 0 || (d == 0 && !text.startsWith(QLatin1String("00:00:00")))) return QString();
  return ClockTimeText(d);
}

// Decimal degrees from "51 deg 30' 0.00\" S": the number text with 6 decimals and "." as
// decimal point, "-" for the south or west; empty without a tag.
QString DecimalDegrees(const QString& tag, QChar negativeHemisphere) {
  // Fields 0, 2 and 3 are degrees, minutes and seconds; field 1 ("deg") is skipped, and the
  // trailing ' and " marks are stripped first.
  if (tag.isEmpty()) return QString();
  const QStringList f = Fields(tag);
  QString minutes = f.value(2), seconds = f.value(3);
  while (minutes.endsWith(u'\'')) minutes.chop(1);
  while (seconds.endsWith(u'"')) seconds.chop(1);
  // For "51 deg 30' 0.00\" S": 51 + 30/60 + 0/3600 = 51.5, written "51.500000"; the text ends in
  // S, so the result is "-51.500000".
  const double d = NumberValue(f.value(0)) + NumberValue(minutes) / 60.0 + NumberValue(seconds) / 3600.0;
  QString text = PlainNumberText(d, 6);
  QString t = tag;
  while (t.endsWith(u' ')) t.chop(1);
  // The hemisphere letter is checked after trailing blanks are cut, and the sign is never doubled
  // if the number is already negative.
  if (t.endsWith(negativeHemisphere) && !text.startsWith(u'-')) text.prepend(u'-');
  return text;
}

// Altitude in metres with two decimals; a value that rounds to zero gives an empty cell, and a tag
// mentioning "Below" is made negative, so "12.3 m Below Sea Level" gives "-12.30".
QString AltitudeText(const QString& tag) {
  if (tag.isEmpty()) return QString();
  // The number is narrowed to float before it is formatted with two decimals.
  const float altitude = float(NumberValue(tag));
  QString text = PlainNumberText(double(altitude), 2);
  if (text == QLatin1String("0.00") || text == QLatin1String("-0.00")) return QString();
  if (tag.contains(QLatin1String("Below")) && !text.startsWith(u'-')) text.prepend(u'-');
  return text;
}

// The first tag of `tags` that has a value.
struct TagReader {
  // Holds a reference, so a TagReader must not outlive the path it was built from.
  const QString& path;
  QString operator()(const char* tag) const { return ExifToolTag(path, QLatin1String(tag)); }
  template <typename Tags>
  QString First(const Tags& tags) const {
    for (const char* t : tags) {
      // A null entry ends the search, so the unused null places of a row's fixed-size tag array
      // are never asked.
      if (!t) break;
      QString v = (*this)(t);
      if (!v.isEmpty()) return v;
    }
    return QString();
  }
  // Lets callers pass a braced list such as {"[EXIF] FNumber", "[EXIF] ApertureValue"} directly.
  QString First(std::initializer_list<const char*> tags) const { return First<std::initializer_list<const char*>>(tags); }
};

// Byte order comes from the TIFF header; bytes 0x12 0x34 give 0x1234 big-endian and 0x3412
// little-endian.
quint32 ReadU16(const unsigned char* b, bool bigEndian) {
  return bigEndian ? quint32(b[0]) << 8 | b[1] : quint32(b[1]) << 8 | b[0];
}
quint32 ReadU32(const unsigned char* b, bool bigEndian) {
  return bigEndian ? quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]
                   : quint32(b[3]) << 24 | quint32(b[2]) << 16 | quint32(b[1]) << 8 | b[0];
}

// The content values of a picture (ContentValues), each read only when a chosen column or the
// property filter uses it.
enum ImageValue : unsigned {
  // Single bits, so a row or the property filter can ask for several values with |, as the
  // map-link row does with LatitudeValue | LongitudeValue.
  FormatValue = 1u << 0,
  DepthValue = 1u << 1,
  ResolutionXValue = 1u << 2,
  ResolutionYValue = 1u << 3,
  SizeValue = 1u << 4,  // width and height, turned with the orientation
  DescriptionValue = 1u << 5,
  LatitudeValue = 1u << 6,  // the GPS tags
  LongitudeValue = 1u << 7,
};

// What an image cell is made of, beyond its row's tags: the branch's content values and the
// GPS tags read once per file.
struct ImageEntry {
  // All members are references into FillImageColumns' locals, so an entry is valid only during
  // that call.
  const QString& path;
  const QString& extensionText;
  const TagReader& tag;
  const ContentValuesRecord& cv;
  const QString& latitudeTag;
  const QString& longitudeTag;
};

// How a row writes its cell from the first of its tags that has a value: cut at a word (a list's
// ";" as ", " first), right-aligned, as it is, or as an EXIF date; Made cells are made by the
// row's own function.
enum class ImageForm { Word, WordList, Right, Plain, Date, Made };
using ImageCellMaker = QString (*)(const ImageEntry&, int width);
// One table row per image column; identifier is the column name that ChosenColumns matches.
struct ImageRow {
  const char* identifier;
  ImageForm form;
  // Asked in this order; unused places are null. A Made row asks its own, and names them here so
  // that the run asks the tool for them.
  std::array<const char*, 4> tags{};
  // Used only by Made rows; the other forms ignore it.
  ImageCellMaker make = nullptr;
  // PrepareImageColumns ORs this field of every chosen row into valuesWanted, so a Made row that
  // reads cv must name the bits here, or its value is never computed.
  unsigned values = 0;  // the ImageValues its cell is made of
};

// Dimension tags of "0" mean unknown, so they give an empty cell like a missing tag.
QString RightUnlessZero(const QString& v, int w) {
  return v.isEmpty() || v == QLatin1String("0") ? QString() : RightAligned(v, w);
}
// The altitude text is passed empty because only the Altitude column reads it.
QString GpsOf(const ImageEntry& e, GpsColumn column) {
  return GpsCell(column, e.latitudeTag, e.longitudeTag, QString());
}

// Short aliases that keep each ImageRows entry on one line.
constexpr ImageForm Word = ImageForm::Word, WordList = ImageForm::WordList, Right = ImageForm::Right,
                    Plain = ImageForm::Plain, Date = ImageForm::Date, Made = ImageForm::Made;

// In table order: the cells are made in this order.
// clang-format off
const ImageRow ImageRows[] = {
    {"EXIF Width", Made, {}, [](const ImageEntry& e, int w) { return RightUnlessZero(e.cv.width, w); }, SizeValue},
    {"EXIF Height", Made, {}, [](const ImageEntry& e, int w) { return RightUnlessZero(e.cv.height, w); }, SizeValue},
    {"EXIF Depth", Made, {}, [](const ImageEntry& e, int w) { return RightUnlessZero(e.cv.depth, w); }, DepthValue},
    {"EXIF DpI", Made, {}, [](const ImageEntry& e, int w) { return RightUnlessZero(e.cv.resolutionX, w); }, ResolutionXValue},
    {"EXIF Format", Made, {}, [](const ImageEntry& e, int w) { return CutText(e.cv.format, w); }, FormatValue},
    {"EXIF Orientation", Made, {}, [](const ImageEntry& e, int) {
       // cv.width and cv.height are already swapped for a rotated picture, so 3000 by 4000 after
       // rotation reads "vertical".
       const qint64 width = IntegerValue(e.cv.width), height = IntegerValue(e.cv.height);
       if (width <= 0 || height <= 0) return QString();
       return width == height ? QStringLiteral("quadratic") : width < height ? QStringLiteral("vertical")
                                                                             : QStringLiteral("horizontal");
     }, SizeValue},
    {"EXIF Pages", Made, {}, [](const ImageEntry& e, int w) {
       // extensionText is wrapped in slashes, so "/tif" matches both "/tif/" and "/tiff/"; other
       // files give an empty cell without opening them.
       if (!e.extensionText.startsWith(QLatin1String("/tif"))) return QString();
       const int pages = CountTiffPages(e.path);
       // A file CountTiffPages cannot read (-1) gives an empty cell, while 0 directories shows 0.
       return pages >= 0 ? RightAligned(QString::number(pages), w) : QString();
     }},
    {"EXIF DateTaken", Date, {"[EXIF] DateTimeOriginal", "[EXIF] CreateDate", "[XMP] CreateDate", "[PNG] CreationTime"}},
    {"EXIF TimeTaken", Made, {"[EXIF] DateTimeOriginal", "[EXIF] CreateDate", "[XMP] CreateDate", "[PNG] CreationTime"}, [](const ImageEntry& e, int) {
       // The EXIF tags are used as they are, while the XMP and PNG dates are cut to "yyyy:mm:dd
       // hh:mm:ss" (19 characters) to drop a zone suffix.
       QString v = e.tag.First({"[EXIF] DateTimeOriginal", "[EXIF] CreateDate"});
       if (v.isEmpty()) v = SecondsAdded(e.tag("[XMP] CreateDate").left(19));
       if (v.isEmpty()) v = e.tag("[PNG] CreationTime").left(19);
       // The time is the second blank-separated field, at most 8 characters; "2021:05:06 10:20:30"
       // gives "10:20:30".
       return v.isEmpty() ? QString() : TimeRule(Fields(v).value(1).left(8));
     }},
    {"EXIF DateChanged", Date, {"[EXIF] ModifyDate", "[PNG] ModifyDate"}},
    {"EXIF TimeChanged", Made, {"[EXIF] ModifyDate", "[PNG] ModifyDate"}, [](const ImageEntry& e, int) {
       // Only the PNG tag is cut to 19 characters; the EXIF value goes whole to Fields.
       QString v = e.tag("[EXIF] ModifyDate");
       if (v.isEmpty()) v = e.tag("[PNG] ModifyDate").left(19);
       return v.isEmpty() ? QString() : TimeRule(Fields(v).value(1));
     }},
    {"EXIF AuthorArtist", WordList, {"[EXIF] Artist"}},
    {"EXIF Copyright", Word, {"[EXIF] Copyright", "[MakerNotes] OwnerName"}},
    {"EXIF Description", Made, {}, [](const ImageEntry& e, int w) { return CutTextAtWord(e.cv.description, w, CutMark); }, DescriptionValue},
    {"EXIF Comment", Word, {"[EXIF] UserComment", "[XMP] Description"}},
    {"EXIF XPComment", Word, {"[EXIF] XPComment"}},
    {"EXIF XPTitle", Word, {"[EXIF] XPTitle"}},
    {"EXIF XPSubject", Word, {"[EXIF] XPSubject"}},
    {"EXIF XPKeywords", WordList, {"[EXIF] XPKeywords"}},
    {"EXIF XPAuthor", WordList, {"[EXIF] XPAuthor"}},
    {"EXIF RatingValue", Right, {"[EXIF] Rating"}},
    {"EXIF RatingPercent", Right, {"[EXIF] RatingPercent"}},
    {"EXIF Software", Word, {"[EXIF] Software"}},
    {"EXIF Manufacturer", Word, {"[EXIF] Make"}},
    {"EXIF Model", Word, {"[EXIF] Model"}},
    {"EXIF Lens", Word, {"[Composite] LensID"}},
    {"EXIF FocalLength", Plain, {"[EXIF] FocalLength"}},
    {"EXIF Aperture", Made, {"[EXIF] FNumber", "[EXIF] ApertureValue", "[Composite] Aperture"}, [](const ImageEntry& e, int) {
       const QString v = e.tag.First({"[EXIF] FNumber", "[EXIF] ApertureValue", "[Composite] Aperture"});
       // "2.8" becomes "F2.8".
       return v.isEmpty() ? QString() : u'F' + v;
     }},
    {"EXIF ExposureTime", Made, {"[EXIF] ExposureTime"}, [](const ImageEntry& e, int) {
       const QString v = e.tag("[EXIF] ExposureTime");
       // "1/250" becomes "1/250 sec".
       return v.isEmpty() ? QString() : v + QStringLiteral(" sec");
     }},
    {"EXIF ExposureCompensation", Made, {"[EXIF] ExposureCompensation"}, [](const ImageEntry& e, int) {
       const QString v = e.tag("[EXIF] ExposureCompensation");
       // A compensation of exactly "0" is left blank.
       return v != QLatin1String("0") ? v : QString();
     }},
    {"EXIF ExposureMode", Made, {"[EXIF] ExposureProgram"}, [](const ImageEntry& e, int) {
       QString v = e.tag("[EXIF] ExposureProgram");
       // A trailing " AE" is dropped, so "Aperture-priority AE" shows as "Aperture-priority".
       if (v.endsWith(QLatin1String(" AE"))) v.chop(3);
       return v;
     }},
    {"EXIF MeteringMode", Plain, {"[EXIF] MeteringMode"}},
    {"EXIF Sensitivity", Made, {"[EXIF] ISO"}, [](const ImageEntry& e, int) {
       const QString v = e.tag("[EXIF] ISO");
       // "200" becomes "ISO 200".
       return v.isEmpty() ? QString() : QStringLiteral("ISO ") + v;
     }},
    {"EXIF ColorSpace", Made, {"[EXIF] ColorSpace"}, [](const ImageEntry& e, int) {
       QString v = e.tag("[EXIF] ColorSpace");
       // "Uncalibrated" is shown with an Adobe RGB note, and "Undefined" gives an empty cell.
       if (v == QLatin1String("Uncalibrated")) v += QStringLiteral(" (Adobe RGB)");
       return v != QLatin1String("Undefined") ? v : QString();
     }},
    {"EXIF Flash", Plain, {"[EXIF] Flash"}},
    {"EXIF GPSTimeStamp", Made, {"[EXIF] GPSDateStamp", "[EXIF] GPSTimeStamp"}, [](const ImageEntry& e, int) {
       const QString date = e.tag("[EXIF] GPSDateStamp"), time = e.tag("[EXIF] GPSTimeStamp");
       QString v = date;
       if (!time.isEmpty()) v += u' ' + time;
       // trimmed drops the leading blank when only the time is present, so an empty date with
       // "10:20:30" gives "10:20:30".
       return v.trimmed();
     }},
    {"EXIF GPSLatitude", Made, {}, [](const ImageEntry& e, int) { return GpsOf(e, GpsColumn::Latitude); }, LatitudeValue},
    {"EXIF GPSLongitude", Made, {}, [](const ImageEntry& e, int) { return GpsOf(e, GpsColumn::Longitude); }, LongitudeValue},
    {"EXIF GPSLatitudeDec", Made, {}, [](const ImageEntry& e, int) { return GpsOf(e, GpsColumn::LatitudeDec); }, LatitudeValue},
    {"EXIF GPSLongitudeDec", Made, {}, [](const ImageEntry& e, int) { return GpsOf(e, GpsColumn::LongitudeDec); }, LongitudeValue},
    {"EXIF GPSAltitude", Made, {GpsAltitudeTag}, [](const ImageEntry& e, int) {
       // Altitude is the only GPS cell that asks for its own tag here; the latitude and longitude
       // texts are passed but not read for this column.
       return GpsCell(GpsColumn::Altitude, e.latitudeTag, e.longitudeTag, e.tag(GpsAltitudeTag));
     }},
    {"EXIF GPSGoogleMapsLink", Made, {}, [](const ImageEntry& e, int) { return GpsOf(e, GpsColumn::GoogleMapsLink); }, LatitudeValue | LongitudeValue},
    {"IPTC Keywords", WordList, {"[IPTC] Keywords", "[EXIF] XPKeywords", "[XMP] Subject"}},
    {"IPTC Headline", Word, {"[IPTC] Headline", "[EXIF] XPSubject", "[XMP] Subject"}},
    {"IPTC ObjectName", Word, {"[IPTC] ObjectName", "[XMP] Title"}},
    {"IPTC Caption", Word, {"[IPTC] Caption-Abstract", "[XMP] Description"}},
    {"IPTC ByLine", WordList, {"[IPTC] By-line", "[XMP] CaptionWriter"}},
    {"IPTC Source", Word, {"[IPTC] Source", "[XMP] Source"}},
    {"IPTC Editor", WordList, {"[IPTC] Writer-Editor", "[XMP] Writer"}},
    {"IPTC Copyright", Word, {"[IPTC] CopyrightNotice", "[XMP] Creator"}},
    {"IPTC Credit", Word, {"[IPTC] Credit", "[XMP] Credit"}},
    {"IPTC DateCreated", Made, {"[IPTC] DateCreated", "[XMP] DateCreated", "[XMP] CreateDate", "[XMP] DateTimeOriginal"}, [](const ImageEntry& e, int) {
       QString v = e.tag("[IPTC] DateCreated");
       // The XMP fallbacks carry a time after the date, so only their first 10 characters, the
       // date, go to DateRuleB.
       if (v.isEmpty()) v = e.tag.First({"[XMP] DateCreated", "[XMP] CreateDate", "[XMP] DateTimeOriginal"}).left(10);
       return DateRuleB(v);
     }},
    {"IPTC TimeCreated", Made, {"[IPTC] TimeCreated", "[XMP] DateCreated", "[XMP] CreateDate", "[XMP] DateTimeOriginal"}, [](const ImageEntry& e, int) {
       QString v = e.tag("[IPTC] TimeCreated").left(8);
       // Characters 11 to 18 of "yyyy:mm:dd hh:mm:ss" are the time; DateCreated is taken as
       // written, while the two later fallbacks first get seconds added, so "2021:05:06 10:20"
       // yields "10:20:00".
       if (v.isEmpty()) v = e.tag("[XMP] DateCreated").mid(11, 8);
       if (v.isEmpty()) v = SecondsAdded(e.tag("[XMP] CreateDate")).mid(11, 8);
       if (v.isEmpty()) v = SecondsAdded(e.tag("[XMP] DateTimeOriginal")).mid(11, 8);
       return TimeRule(v);
     }},
    {"IPTC Country", Word, {"[IPTC] Country-PrimaryLocationName"}},
    {"IPTC State", Word, {"[IPTC] Province-State"}},
    {"IPTC City", Word, {"[IPTC] City", "[XMP] City"}},
    {"IPTC Sublocation", Word, {"[IPTC] Sub-location"}},
    {"IPTC Instructions", Word, {"[IPTC] SpecialInstructions"}},
    {"IPTC OTReference", Word, {"[IPTC] OriginalTransmissionReference"}},
    {"XMP Title", Word, {"[XMP] Title"}},
    {"XMP Subject", Word, {"[XMP] Subject"}},
    {"XMP Headline", Word, {"[XMP] Headline"}},
    {"XMP Description", Word, {"[XMP] Description"}},
    {"XMP Creator", WordList, {"[XMP] Creator"}},
    {"XMP Source", Word, {"[XMP] Source"}},
    {"XMP Writer", WordList, {"[XMP] CaptionWriter"}},
    {"XMP Credit", Word, {"[XMP] Credit"}},
    {"XMP Url", Word, {"[XMP] WebStatement", "[Photoshop] URL"}},
    {"XMP DateCreated", Made, {"[XMP] DateTimeOriginal", "[XMP] CreateDate", "[XMP] DateCreated"}, [](const ImageEntry& e, int) {
       // The date part of the first XMP date that has a value.
       return DateRuleB(e.tag.First({"[XMP] DateTimeOriginal", "[XMP] CreateDate", "[XMP] DateCreated"}).left(10));
     }},
    {"XMP TimeCreated", Made, {"[XMP] DateTimeOriginal", "[XMP] CreateDate", "[XMP] DateCreated"}, [](const ImageEntry& e, int) {
       // Same fallback order as the date column above, with seconds added to the first two tags
       // before the time is cut out.
       QString v = SecondsAdded(e.tag("[XMP] DateTimeOriginal")).mid(11, 8);
       if (v.isEmpty()) v = SecondsAdded(e.tag("[XMP] CreateDate")).mid(11, 8);
       if (v.isEmpty()) v = e.tag("[XMP] DateCreated").mid(11, 8);
       return TimeRule(v);
     }},
    {"XMP DateModified", Made, {"[XMP] ModifyDate"}, [](const ImageEntry& e, int) { return DateRuleB(e.tag("[XMP] ModifyDate").left(10)); }},
    {"XMP TimeModified", Made, {"[XMP] ModifyDate"}, [](const ImageEntry& e, int) { return TimeRule(e.tag("[XMP] ModifyDate").mid(11, 8)); }},
    {"XMP Format", Word, {"[XMP] Format", "[File] MIMEType"}},
    {"XMP Preserved", Word, {"[XMP] PreservedFileName"}},
};
// clang-format on

std::vector<ColumnSlot<ImageRow>> imageSlots;

// The tags each content value is read from, in the order FillImageColumns asks them.
struct ImageValueTags {
  // One of the ImageValue bits.
  unsigned value;
  // Eleven places fit the longest list, DepthValue's; shorter lists end in nulls, which
  // PrepareImageColumns skips.
  std::array<const char*, 11> tags;
};
// Only PrepareImageColumns reads this table, to build the tool's tag list; FillImageColumns asks
// for the same tags by name.
const ImageValueTags ValueTags[] = {
    {FormatValue, {"[File] FileType", "[MakerNotes] Quality", "[GIF] GIFVersion", "[Jpeg2000] Compression"}},
    {DepthValue,
     {"[PNG] BitDepth", "[PNG] ColorType", "[GIF] BitsPerPixel", "[EXIF] BitsPerSample", "[QuickTime] ImagePixelDepth",
      "[File] BitsPerSample", "[File] ColorComponents", "[File] BitDepth", "[File] BitsPerPixel",
      "[Photoshop] BitDepth", "[Photoshop] NumChannels"}},
    {ResolutionXValue, {"[JFIF] ResolutionUnit", "[EXIF] XResolution", "[JFIF] XResolution", "[Photoshop] XResolution"}},
    {ResolutionYValue, {"[JFIF] ResolutionUnit", "[EXIF] YResolution", "[JFIF] YResolution", "[Photoshop] YResolution"}},
    {SizeValue,
     {"[Composite] ImageSize", "[EXIF] ExifImageWidth", "[EXIF] ImageWidth", "[File] ImageWidth",
      "[EXIF] ExifImageHeight", "[EXIF] ImageHeight", "[File] ImageHeight", "[EXIF] Orientation"}},
    {DescriptionValue, {"[EXIF] ImageDescription", "[XMP] Description"}},
    {LatitudeValue, {GpsLatitudeTag}},
    {LongitudeValue, {GpsLongitudeTag}},
};

// The content values the run reads of each picture, and whether it asks the tool at all.
unsigned valuesWanted = 0;
bool imageToolWanted = false;

// The depth in bits per pixel; empty when none is known.
QString DepthOf(const TagReader& tag, const QString& extensionText) {
  QString depth;
  // PNG depth is bits per channel times channels: BitDepth 8 with "RGB" gives 24, with "RGB with
  // Alpha" 32, and with any other colour type it stays 8.
  if (extensionText == QLatin1String("/png/")) {
    qint64 d = IntegerValue(tag("[PNG] BitDepth"));
    const QString colourType = tag("[PNG] ColorType");
    if (colourType == QLatin1String("RGB")) d *= 3;
    else if (colourType == QLatin1String("RGB with Alpha")) d *= 4;
    else if (colourType == QLatin1String("Grayscale with Alpha")) d *= 2;
    depth = QString::number(d);
  } else if (extensionText == QLatin1String("/gif/")) {
    depth = tag("[GIF] BitsPerPixel");
  } else {
    // "0" counts as unset, since a product whose factor is missing computes to "0".
    auto unset = [&depth] { return depth.isEmpty() || depth == QLatin1String("0"); };
    // Each fallback is tried only while the depth is still unset; for example EXIF "8 8 8" gives
    // 24 and stops the chain.
    depth = QString::number(FieldSum(tag("[EXIF] BitsPerSample")));
    if (unset()) depth = QString::number(FieldSum(tag("[QuickTime] ImagePixelDepth")));
    if (unset())
      depth = QString::number(IntegerValue(tag("[File] BitsPerSample")) * IntegerValue(tag("[File] ColorComponents")));
    if (unset()) depth = tag("[File] BitDepth");
    if (unset()) depth = tag("[File] BitsPerPixel");
    if (unset())
      depth = QString::number(IntegerValue(tag("[Photoshop] BitDepth")) * IntegerValue(tag("[Photoshop] NumChannels")));
  }
  // A depth that never got past "0", for example a PNG without BitDepth, gives an empty value.
  return depth == QLatin1String("0") ? QString() : depth;
}

}  // namespace

QString GpsCell(GpsColumn column, const QString& latitudeTag, const QString& longitudeTag,
                const QString& altitudeTag) {
  switch (column) {
    // The tool's degree text is shown with " deg" replaced by a degree sign.
    case GpsColumn::Latitude: return QString(latitudeTag).replace(QLatin1String(" deg"), QStringLiteral("°"));
    case GpsColumn::Longitude: return QString(longitudeTag).replace(QLatin1String(" deg"), QStringLiteral("°"));
    case GpsColumn::LatitudeDec: {
      const QString v = DecimalDegrees(latitudeTag, u'S');
      // DecimalDegrees writes "." as decimal point; the text is turned back into a number and
      // formatted in the listing's locale, right-aligned in 12 characters (13 for longitude).
      return v.isEmpty() ? QString() : RightAligned(FormatNumberLocalized(v.toDouble(), 6), 12);
    }
    case GpsColumn::LongitudeDec: {
      const QString v = DecimalDegrees(longitudeTag, u'W');
      return v.isEmpty() ? QString() : RightAligned(FormatNumberLocalized(v.toDouble(), 6), 13);
    }
    case GpsColumn::Altitude: {
      const QString v = AltitudeText(altitudeTag);
      return v.isEmpty() ? QString() : RightAligned(FormatNumberLocalized(v.toDouble(), 2), 12);
    }
    // The link keeps the "." text from DecimalDegrees rather than the localized one; both
    // coordinates must be present, for example "-51.500000,-0.120000" is appended to the template.
    case GpsColumn::GoogleMapsLink: {
      const QString latitude = DecimalDegrees(latitudeTag, u'S'), longitude = DecimalDegrees(longitudeTag, u'W');
      if (latitude.isEmpty() || longitude.isEmpty()) return QString();
      // mapLinkTemplate is set by PrepareImageColumns, so before that the link carries no
      // template.
      return mapLinkTemplate + latitude + u',' + longitude;
    }
  }
  return QString();
}

// Counts the image directories in the chain that starts at the header's first-directory offset; -1
// when the file cannot be opened as a regular file, is shorter than 8 bytes, or is BigTIFF.
int CountTiffPages(const QString& path) {
  struct stat st{};
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) return -1;
  const qint64 size = st.st_size;
  unsigned char header[8];
  if (size < 8 || !ReadFileAt(fd, 0, header, 8)) {
    ::close(fd);
    return -1;
  }
  // Any header other than "MM" is read little-endian.
  const bool bigEndian = header[0] == 'M' && header[1] == 'M';
  if (ReadU16(header + 2, bigEndian) == 43) {  // BigTIFF: 64-bit offsets, another layout
    ::close(fd);
    return -1;
  }
  int count = 0;
  QSet<quint32> seen;
  quint32 offset = ReadU32(header + 4, bigEndian);
  // The seen set stops a chain that loops back on itself, and the count is capped at 65536
  // directories.
  while (offset != 0 && count < 65536 && !seen.contains(offset)) {
    seen.insert(offset);
    unsigned char entries[2];
    if (qint64(offset) + 2 > size || !ReadFileAt(fd, offset, entries, 2)) break;
    // A directory is a 2-byte entry count, 12 bytes per entry, then the 4-byte next offset; at
    // offset 8 with 10 entries, the next offset is read at 8 + 2 + 120 = 130.
    const qint64 next = qint64(offset) + 2 + 12 * qint64(ReadU16(entries, bigEndian));
    unsigned char link[4];
    if (next + 4 > size || !ReadFileAt(fd, next, link, 4)) break;  // a directory cut off counts not
    ++count;
    offset = ReadU32(link, bigEndian);
  }
  ::close(fd);
  // The descriptor is closed on every return path after a successful open.
  return count;
}

// Resets all run state first, so a second call starts fresh.
void PrepareImageColumns(const ColumnOptions& options) {
  imageSlots = ChosenColumns(ImageRows);
  mapLinkTemplate = options.mapLinkTemplate;
  valuesWanted = 0;
  imageToolWanted = false;
  // When image tags are not wanted at all, the chosen slots are kept but no value is computed and
  // the tool is not asked.
  if (!ImageTagsWanted) return;
  // The content values of the chosen columns, the combined columns and the property filter.
  for (const ColumnSlot<ImageRow>& s : imageSlots) valuesWanted |= s.row->values;
  // The combined EXT columns read the same content values, so they need their bits even when no
  // EXIF column is chosen.
  if (ChosenColumn<ImageRow>(nullptr, "EXT Format").position) valuesWanted |= FormatValue;
  if (ChosenColumn<ImageRow>(nullptr, "EXT Dimension").position)
    valuesWanted |= SizeValue | DepthValue | ResolutionXValue | ResolutionYValue;
  // The property filter's readers 1 to 4 need size, depth and horizontal resolution; ChosenColumn
  // with a null table only reports whether the combined column is chosen.
  if (PropertyFilterReads(1) || PropertyFilterReads(2)) valuesWanted |= SizeValue;
  if (PropertyFilterReads(3)) valuesWanted |= DepthValue;
  if (PropertyFilterReads(4)) valuesWanted |= ResolutionXValue;
  // The tool is asked only for the tags of those values and of the chosen columns.
  QStringList tags;
  // Tags for the wanted values come first, then each chosen row's own tags; a tag can appear in
  // both parts.
  for (const ImageValueTags& v : ValueTags)
    if (valuesWanted & v.value)
      for (const char* t : v.tags)
        if (t) tags << QLatin1String(t);
  for (const ColumnSlot<ImageRow>& s : imageSlots)
    for (const char* t : s.row->tags)
      if (t) tags << QLatin1String(t);
  // Holds only when at least one tag was collected; ImageColumnsAskTool reports it.
  imageToolWanted = !tags.isEmpty();
  ExifToolAskOnly(tags, ExifToolFiles::Images);
}

// Valid only after PrepareImageColumns.
bool ImageColumnsAskTool() { return imageToolWanted; }

void FillImageColumns(const QString& path, const QString& extensionText, RowCells& cells) {
  const TagReader tag{path};
  // ContentValues is shared state: only the wanted fields are written for this file, and the
  // others are left as they were.
  ContentValuesRecord& cv = ContentValues;
  const unsigned wanted = valuesWanted;

  // Format: the tool's file type with the camera's quality; the extension when the tool knows
  // nothing; the GIF version; the JPEG 2000 compression.
  if (wanted & FormatValue) {
    cv.format = tag("[File] FileType");
    const QString quality = tag("[MakerNotes] Quality");
    if (!quality.isEmpty()) cv.format = (cv.format + u' ' + quality).trimmed();
    // With no tool file type or quality, the extension is used: "/png/" gives "PNG".
    if (cv.format.isEmpty()) cv.format = extensionText.mid(1, extensionText.size() - 2).toUpper();
    // For GIF the version replaces any quality, and for JP2 the compression text replaces the
    // whole format when present.
    if (cv.format == QLatin1String("GIF")) {
      cv.format = (QStringLiteral("GIF ") + tag("[GIF] GIFVersion")).trimmed();
    } else if (cv.format == QLatin1String("JP2")) {
      const QString compression = tag("[Jpeg2000] Compression");
      if (!compression.isEmpty()) cv.format = compression;
    }
  }

  if (wanted & DepthValue) cv.depth = DepthOf(tag, extensionText);

  // Resolution and size, each from the first tag that has one.
  auto firstSet = [&tag](std::initializer_list<const char*> tags, QString value = QString()) {
    for (const char* t : tags) {
      if (!value.isEmpty() && value != QLatin1String("0")) break;
      value = tag(t);
    }
    return value == QLatin1String("0") ? QString() : value;
  };
  // A JFIF density is a resolution only in dots per inch or per centimetre; with no unit it is
  // the pixels' aspect ratio ("1" and "1").
  auto jfifResolution = [&tag](const char* axis) {
    const QString jfifUnit = tag("[JFIF] ResolutionUnit");
    const QString value = tag(axis);
    if (jfifUnit == QLatin1String("inches")) return value;
    // Dots per centimetre are turned into dots per inch; 118 per cm gives round(299.72) = 300.
    if (jfifUnit == QLatin1String("cm") && IntegerValue(value) > 0)
      return QString::number(qRound64(double(IntegerValue(value)) * 2.54));
    return QString();
  };
  if (wanted & ResolutionXValue) {
    cv.resolutionX = firstSet({"[EXIF] XResolution"});
    if (cv.resolutionX.isEmpty()) cv.resolutionX = jfifResolution("[JFIF] XResolution");
    // Photoshop's resolution is asked only when neither EXIF nor JFIF gave one.
    cv.resolutionX = firstSet({"[Photoshop] XResolution"}, cv.resolutionX);
  }
  if (wanted & ResolutionYValue) {
    cv.resolutionY = firstSet({"[EXIF] YResolution"});
    if (cv.resolutionY.isEmpty()) cv.resolutionY = jfifResolution("[JFIF] YResolution");
    cv.resolutionY = firstSet({"[Photoshop] YResolution"}, cv.resolutionY);
  }
  if (wanted & SizeValue) {
    // "4000x3000" gives width "4000" and height "3000", which firstSet keeps; without the tag, the
    // parts are empty and the EXIF and file tags are asked in order.
    const QStringList size = tag("[Composite] ImageSize").split(u'x');
    cv.width = firstSet({"[EXIF] ExifImageWidth", "[EXIF] ImageWidth", "[File] ImageWidth"}, size.value(0));
    cv.height = firstSet({"[EXIF] ExifImageHeight", "[EXIF] ImageHeight", "[File] ImageHeight"}, size.value(1));
    const QString orientation = tag("[EXIF] Orientation");
    // Matched case-insensitively, so "Rotate 90 CW" and "Rotate 270 CW" swap width and height, and
    // the size is that of the picture as shown.
    if (orientation.contains(QLatin1String("rotate 90"), Qt::CaseInsensitive) ||
        orientation.contains(QLatin1String("rotate 270"), Qt::CaseInsensitive))
      std::swap(cv.width, cv.height);
  }
  if (wanted & DescriptionValue) cv.description = tag.First({"[EXIF] ImageDescription", "[XMP] Description"});

  // The GPS values serve several columns.
  const QString latitudeTag = wanted & LatitudeValue ? tag(GpsLatitudeTag) : QString();
  const QString longitudeTag = wanted & LongitudeValue ? tag(GpsLongitudeTag) : QString();

  const ImageEntry entry{path, extensionText, tag, cv, latitudeTag, longitudeTag};
  for (const ColumnSlot<ImageRow>& s : imageSlots) {
    const ImageRow& row = *s.row;
    QString& cell = cells.Text(s.position);
    switch (row.form) {
      case ImageForm::Word: cell = CutTextAtWord(tag.First(row.tags), s.width, CutMark); break;
      case ImageForm::WordList: cell = CutTextAtWord(AsList(tag.First(row.tags)), s.width, CutMark); break;
      case ImageForm::Right: {
        const QString v = tag.First(row.tags);
        // An empty value leaves the cell as it was instead of padding it.
        if (!v.isEmpty()) cell = RightAligned(v, s.width);
        break;
      }
      case ImageForm::Plain: cell = tag.First(row.tags); break;
      case ImageForm::Date: cell = DateRuleA(tag.First(row.tags)); break;
      // Made rows get the column width, though several of them ignore it.
      case ImageForm::Made: cell = row.make(entry, s.width); break;
    }
  }
}
