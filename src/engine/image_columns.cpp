#include "engine/image_columns.h"

#include <unistd.h>

#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <initializer_list>

#include "common/dates.h"
#include "common/file_read.h"
#include "common/formatting.h"
#include "engine/exiftool.h"
#include "engine/cell_text.h"
#include "engine/listing_options.h"
#include "engine/state.h"

namespace {

// The web-map link of GPS positions, as the run was started with.
QString mapLinkTemplate;

enum class ImageColumn : int {
  Width, Height, Depth, DpI, Format, Orientation, Pages, DateTaken, TimeTaken, DateChanged, TimeChanged,
  AuthorArtist, Copyright, Description, Comment, XPComment, XPTitle, XPSubject, XPKeywords, XPAuthor,
  RatingValue, RatingPercent, Software, Manufacturer, Model, Lens, FocalLength, Aperture, ExposureTime,
  ExposureCompensation, ExposureMode, MeteringMode, Sensitivity, ColorSpace, Flash, GPSTimeStamp,
  GPSLatitude, GPSLongitude, GPSLatitudeDec, GPSLongitudeDec, GPSAltitude, GPSGoogleMapsLink,
  IptcKeywords, IptcHeadline, IptcObjectName, IptcCaption, IptcByLine, IptcSource, IptcEditor, IptcCopyright,
  IptcCredit, IptcDateCreated, IptcTimeCreated, IptcCountry, IptcState, IptcCity, IptcSublocation,
  IptcInstructions, IptcOTReference,
  XmpTitle, XmpSubject, XmpHeadline, XmpDescription, XmpCreator, XmpSource, XmpWriter, XmpCredit, XmpUrl,
  XmpDateCreated, XmpTimeCreated, XmpDateModified, XmpTimeModified, XmpFormat, XmpPreserved,
};

struct ImageColumnName {
  const char* identifier;
  ImageColumn column;
};
// In table order: the blocks run in this order.
constexpr ImageColumnName ImageColumnNames[] = {
    {"EXIF Width", ImageColumn::Width}, {"EXIF Height", ImageColumn::Height}, {"EXIF Depth", ImageColumn::Depth},
    {"EXIF DpI", ImageColumn::DpI}, {"EXIF Format", ImageColumn::Format},
    {"EXIF Orientation", ImageColumn::Orientation}, {"EXIF Pages", ImageColumn::Pages},
    {"EXIF DateTaken", ImageColumn::DateTaken}, {"EXIF TimeTaken", ImageColumn::TimeTaken},
    {"EXIF DateChanged", ImageColumn::DateChanged}, {"EXIF TimeChanged", ImageColumn::TimeChanged},
    {"EXIF AuthorArtist", ImageColumn::AuthorArtist}, {"EXIF Copyright", ImageColumn::Copyright},
    {"EXIF Description", ImageColumn::Description}, {"EXIF Comment", ImageColumn::Comment},
    {"EXIF XPComment", ImageColumn::XPComment}, {"EXIF XPTitle", ImageColumn::XPTitle},
    {"EXIF XPSubject", ImageColumn::XPSubject}, {"EXIF XPKeywords", ImageColumn::XPKeywords},
    {"EXIF XPAuthor", ImageColumn::XPAuthor}, {"EXIF RatingValue", ImageColumn::RatingValue},
    {"EXIF RatingPercent", ImageColumn::RatingPercent}, {"EXIF Software", ImageColumn::Software},
    {"EXIF Manufacturer", ImageColumn::Manufacturer}, {"EXIF Model", ImageColumn::Model},
    {"EXIF Lens", ImageColumn::Lens}, {"EXIF FocalLength", ImageColumn::FocalLength},
    {"EXIF Aperture", ImageColumn::Aperture}, {"EXIF ExposureTime", ImageColumn::ExposureTime},
    {"EXIF ExposureCompensation", ImageColumn::ExposureCompensation},
    {"EXIF ExposureMode", ImageColumn::ExposureMode}, {"EXIF MeteringMode", ImageColumn::MeteringMode},
    {"EXIF Sensitivity", ImageColumn::Sensitivity}, {"EXIF ColorSpace", ImageColumn::ColorSpace},
    {"EXIF Flash", ImageColumn::Flash}, {"EXIF GPSTimeStamp", ImageColumn::GPSTimeStamp},
    {"EXIF GPSLatitude", ImageColumn::GPSLatitude}, {"EXIF GPSLongitude", ImageColumn::GPSLongitude},
    {"EXIF GPSLatitudeDec", ImageColumn::GPSLatitudeDec}, {"EXIF GPSLongitudeDec", ImageColumn::GPSLongitudeDec},
    {"EXIF GPSAltitude", ImageColumn::GPSAltitude}, {"EXIF GPSGoogleMapsLink", ImageColumn::GPSGoogleMapsLink},
    {"IPTC Keywords", ImageColumn::IptcKeywords}, {"IPTC Headline", ImageColumn::IptcHeadline},
    {"IPTC ObjectName", ImageColumn::IptcObjectName}, {"IPTC Caption", ImageColumn::IptcCaption},
    {"IPTC ByLine", ImageColumn::IptcByLine}, {"IPTC Source", ImageColumn::IptcSource},
    {"IPTC Editor", ImageColumn::IptcEditor}, {"IPTC Copyright", ImageColumn::IptcCopyright},
    {"IPTC Credit", ImageColumn::IptcCredit}, {"IPTC DateCreated", ImageColumn::IptcDateCreated},
    {"IPTC TimeCreated", ImageColumn::IptcTimeCreated}, {"IPTC Country", ImageColumn::IptcCountry},
    {"IPTC State", ImageColumn::IptcState}, {"IPTC City", ImageColumn::IptcCity},
    {"IPTC Sublocation", ImageColumn::IptcSublocation}, {"IPTC Instructions", ImageColumn::IptcInstructions},
    {"IPTC OTReference", ImageColumn::IptcOTReference},
    {"XMP Title", ImageColumn::XmpTitle}, {"XMP Subject", ImageColumn::XmpSubject},
    {"XMP Headline", ImageColumn::XmpHeadline}, {"XMP Description", ImageColumn::XmpDescription},
    {"XMP Creator", ImageColumn::XmpCreator}, {"XMP Source", ImageColumn::XmpSource},
    {"XMP Writer", ImageColumn::XmpWriter}, {"XMP Credit", ImageColumn::XmpCredit}, {"XMP Url", ImageColumn::XmpUrl},
    {"XMP DateCreated", ImageColumn::XmpDateCreated}, {"XMP TimeCreated", ImageColumn::XmpTimeCreated},
    {"XMP DateModified", ImageColumn::XmpDateModified}, {"XMP TimeModified", ImageColumn::XmpTimeModified},
    {"XMP Format", ImageColumn::XmpFormat}, {"XMP Preserved", ImageColumn::XmpPreserved},
};

struct ImageSlot {
  ImageColumn column;
  int position;
  int width;
};
std::vector<ImageSlot> imageSlots;

constexpr QChar QuoteMark(0x00B4);

// The leading whole number of a text (blanks and a sign before the digits), 0 when there is none.
qint64 IntegerValue(const QString& text) {
  qsizetype p = 0;
  while (p < text.size() && text[p] == u' ') ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == u'-' || text[p] == u'+')) negative = text[p++] == u'-';
  qint64 v = 0;
  while (p < text.size() && text[p].isDigit() && text[p].unicode() < 128 && v < (qint64(1) << 50))
    v = v * 10 + (text[p++].unicode() - '0');
  return negative ? -v : v;
}

// The leading decimal number of a text ("." as decimal point), 0 when there is none.
double NumberValue(const QString& text) {
  static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
  const QRegularExpressionMatch m = number.match(text);
  return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

// Blank-separated fields as the tags write them.
QStringList Fields(const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); }

qint64 FieldSum(const QString& text) {
  qint64 sum = 0;
  for (const QString& f : Fields(text)) sum += IntegerValue(f);
  return sum;
}

QString AsList(QString text) { return text.replace(u';', QLatin1String(", ")); }

// A date with seconds: a value whose 17th character is not ":" (a time without seconds) is cut
// to 16 characters and ":00" appended.
QString SecondsAdded(const QString& value) {
  if (value.isEmpty() || (value.size() > 16 && value[16] == u':')) return value;
  return value.left(16) + QStringLiteral(":00");
}

// EXIF dates: day first when the 3rd and 6th characters are dots, else year first.
QString DateRuleA(const QString& value) {
  if (value.isEmpty() || !HasNonZeroDigit(value)) return QString();
  date64 d;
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
  if (text.isEmpty()) return QString();
  const date64 d = ParseDate64(QStringLiteral("%hh:%ii:%ss"), text);
  if (d < 0 || (d == 0 && !text.startsWith(QLatin1String("00:00:00")))) return QString();
  if (!ListingTwelveHourMask.isEmpty()) return FormatTime12h(d, ListingTwelveHourMask);
  return FormatDate64(ListingTimeMask, d);
}

// Decimal degrees from "51 deg 30' 0.00\" S": the number text with 6 decimals and "." as
// decimal point, "-" for the south or west; empty without a tag.
QString DecimalDegrees(const QString& tag, QChar negativeHemisphere) {
  if (tag.isEmpty()) return QString();
  const QStringList f = Fields(tag);
  QString minutes = f.value(2), seconds = f.value(3);
  while (minutes.endsWith(u'\'')) minutes.chop(1);
  while (seconds.endsWith(u'"')) seconds.chop(1);
  const double d = NumberValue(f.value(0)) + NumberValue(minutes) / 60.0 + NumberValue(seconds) / 3600.0;
  QString text = PlainNumberText(d, 6);
  QString t = tag;
  while (t.endsWith(u' ')) t.chop(1);
  if (t.endsWith(negativeHemisphere) && !text.startsWith(u'-')) text.prepend(u'-');
  return text;
}

QString AltitudeText(const QString& tag) {
  if (tag.isEmpty()) return QString();
  const float altitude = float(NumberValue(tag));
  QString text = PlainNumberText(double(altitude), 2);
  if (text == QLatin1String("0.00") || text == QLatin1String("-0.00")) return QString();
  if (tag.contains(QLatin1String("Below")) && !text.startsWith(u'-')) text.prepend(u'-');
  return text;
}

// The first tag of `tags` that has a value.
struct TagReader {
  const QString& path;
  QString operator()(const char* tag) const { return ExifToolTag(path, QLatin1String(tag)); }
  QString First(std::initializer_list<const char*> tags) const {
    for (const char* t : tags) {
      QString v = (*this)(t);
      if (!v.isEmpty()) return v;
    }
    return QString();
  }
};

quint32 ReadU16(const unsigned char* b, bool bigEndian) {
  return bigEndian ? quint32(b[0]) << 8 | b[1] : quint32(b[1]) << 8 | b[0];
}
quint32 ReadU32(const unsigned char* b, bool bigEndian) {
  return bigEndian ? quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3]
                   : quint32(b[3]) << 24 | quint32(b[2]) << 16 | quint32(b[1]) << 8 | b[0];
}

bool ReadAt(int fd, qint64 offset, unsigned char* into, size_t length) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, into + got, length - got, off_t(offset) + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += size_t(n);
  }
  return true;
}

}  // namespace

QString GpsCell(GpsColumn column, const QString& latitudeTag, const QString& longitudeTag,
                const QString& altitudeTag) {
  switch (column) {
    case GpsColumn::Latitude: return QString(latitudeTag).replace(QLatin1String(" deg"), QStringLiteral("°"));
    case GpsColumn::Longitude: return QString(longitudeTag).replace(QLatin1String(" deg"), QStringLiteral("°"));
    case GpsColumn::LatitudeDec: {
      const QString v = DecimalDegrees(latitudeTag, u'S');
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
    case GpsColumn::GoogleMapsLink: {
      const QString latitude = DecimalDegrees(latitudeTag, u'S'), longitude = DecimalDegrees(longitudeTag, u'W');
      if (latitude.isEmpty() || longitude.isEmpty()) return QString();
      return mapLinkTemplate + latitude + u',' + longitude;
    }
  }
  return QString();
}

int CountTiffPages(const QString& path) {
  struct stat st{};
  const int fd = OpenRegularFile(path, &st);
  if (fd < 0) return -1;
  const qint64 size = st.st_size;
  unsigned char header[8];
  if (size < 8 || !ReadAt(fd, 0, header, 8)) {
    ::close(fd);
    return -1;
  }
  const bool bigEndian = header[0] == 'M' && header[1] == 'M';
  if (ReadU16(header + 2, bigEndian) == 43) {  // BigTIFF: 64-bit offsets, another layout
    ::close(fd);
    return -1;
  }
  int count = 0;
  QSet<quint32> seen;
  quint32 offset = ReadU32(header + 4, bigEndian);
  while (offset != 0 && count < 65536 && !seen.contains(offset)) {
    seen.insert(offset);
    unsigned char entries[2];
    if (qint64(offset) + 2 > size || !ReadAt(fd, offset, entries, 2)) break;
    const qint64 next = qint64(offset) + 2 + 12 * qint64(ReadU16(entries, bigEndian));
    unsigned char link[4];
    if (next + 4 > size || !ReadAt(fd, next, link, 4)) break;  // a directory cut off counts not
    ++count;
    offset = ReadU32(link, bigEndian);
  }
  ::close(fd);
  return count;
}

void PrepareImageColumns(const ColumnOptions& options) {
  imageSlots.clear();
  mapLinkTemplate = options.mapLinkTemplate;
  for (const ImageColumnName& n : ImageColumnNames) {
    const auto it = ActiveColumnMap.constFind(QLatin1String(n.identifier));
    if (it != ActiveColumnMap.cend()) imageSlots.push_back({n.column, it->position, it->width.toInt()});
  }
}

void FillImageColumns(const QString& path, const QString& extensionText, std::vector<QString>& fields) {
  const TagReader tag{path};
  ContentValuesRecord& cv = ContentValues;

  // Format: the tool's file type with the camera's quality; the extension when the tool knows
  // nothing; the GIF version; the JPEG 2000 compression.
  cv.format = tag("[File] FileType");
  const QString quality = tag("[MakerNotes] Quality");
  if (!quality.isEmpty()) cv.format = (cv.format + u' ' + quality).trimmed();
  if (cv.format.isEmpty()) cv.format = extensionText.mid(1, extensionText.size() - 2).toUpper();
  if (cv.format == QLatin1String("GIF")) {
    cv.format = (QStringLiteral("GIF ") + tag("[GIF] GIFVersion")).trimmed();
  } else if (cv.format == QLatin1String("JP2")) {
    const QString compression = tag("[Jpeg2000] Compression");
    if (!compression.isEmpty()) cv.format = compression;
  }

  // Depth in bits per pixel.
  if (extensionText == QLatin1String("/png/")) {
    qint64 d = IntegerValue(tag("[PNG] BitDepth"));
    const QString colorType = tag("[PNG] ColorType");
    if (colorType == QLatin1String("RGB")) d *= 3;
    else if (colorType == QLatin1String("RGB with Alpha")) d *= 4;
    else if (colorType == QLatin1String("Grayscale with Alpha")) d *= 2;
    cv.depth = QString::number(d);
  } else if (extensionText == QLatin1String("/gif/")) {
    cv.depth = tag("[GIF] BitsPerPixel");
  } else {
    auto unset = [&cv] { return cv.depth.isEmpty() || cv.depth == QLatin1String("0"); };
    cv.depth = QString::number(FieldSum(tag("[EXIF] BitsPerSample")));
    if (unset()) cv.depth = QString::number(FieldSum(tag("[QuickTime] ImagePixelDepth")));
    if (unset())
      cv.depth = QString::number(IntegerValue(tag("[File] BitsPerSample")) * IntegerValue(tag("[File] ColorComponents")));
    if (unset()) cv.depth = tag("[File] BitDepth");
    if (unset()) cv.depth = tag("[File] BitsPerPixel");
    if (unset())
      cv.depth = QString::number(IntegerValue(tag("[Photoshop] BitDepth")) * IntegerValue(tag("[Photoshop] NumChannels")));
  }
  if (cv.depth == QLatin1String("0")) cv.depth.clear();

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
  const QString jfifUnit = tag("[JFIF] ResolutionUnit");
  auto jfifResolution = [&tag, &jfifUnit](const char* axis) {
    const QString value = tag(axis);
    if (jfifUnit == QLatin1String("inches")) return value;
    if (jfifUnit == QLatin1String("cm") && IntegerValue(value) > 0)
      return QString::number(qRound64(double(IntegerValue(value)) * 2.54));
    return QString();
  };
  cv.resolutionX = firstSet({"[EXIF] XResolution"});
  if (cv.resolutionX.isEmpty()) cv.resolutionX = jfifResolution("[JFIF] XResolution");
  cv.resolutionX = firstSet({"[Photoshop] XResolution"}, cv.resolutionX);
  cv.resolutionY = firstSet({"[EXIF] YResolution"});
  if (cv.resolutionY.isEmpty()) cv.resolutionY = jfifResolution("[JFIF] YResolution");
  cv.resolutionY = firstSet({"[Photoshop] YResolution"}, cv.resolutionY);
  const QStringList size = tag("[Composite] ImageSize").split(u'x');
  cv.width = firstSet({"[EXIF] ExifImageWidth", "[EXIF] ImageWidth", "[File] ImageWidth"}, size.value(0));
  cv.height = firstSet({"[EXIF] ExifImageHeight", "[EXIF] ImageHeight", "[File] ImageHeight"}, size.value(1));
  const QString orientation = tag("[EXIF] Orientation");
  if (orientation.contains(QLatin1String("rotate 90"), Qt::CaseInsensitive) ||
      orientation.contains(QLatin1String("rotate 270"), Qt::CaseInsensitive))
    std::swap(cv.width, cv.height);
  cv.description = tag.First({"[EXIF] ImageDescription", "[XMP] Description"});

  // The GPS values serve several columns.
  const QString latitudeTag = tag("[Composite] GPSLatitude");
  const QString longitudeTag = tag("[Composite] GPSLongitude");

  for (const ImageSlot& s : imageSlots) {
    QString& cell = fields[size_t(s.position)];
    const int w = s.width;
    auto word = [w](const QString& v) { return CutTextAtWord(v, w, QuoteMark); };
    auto right = [w](const QString& v) { return v.isEmpty() ? QString() : RightAligned(v, w); };
    auto rightUnlessZero = [w](const QString& v) {
      return v.isEmpty() || v == QLatin1String("0") ? QString() : RightAligned(v, w);
    };
    switch (s.column) {
      case ImageColumn::Width: cell = rightUnlessZero(cv.width); break;
      case ImageColumn::Height: cell = rightUnlessZero(cv.height); break;
      case ImageColumn::Depth: cell = rightUnlessZero(cv.depth); break;
      case ImageColumn::DpI: cell = rightUnlessZero(cv.resolutionX); break;
      case ImageColumn::Format: cell = CutText(cv.format, w); break;
      case ImageColumn::Orientation: {
        const qint64 width = IntegerValue(cv.width), height = IntegerValue(cv.height);
        if (width > 0 && height > 0)
          cell = width == height ? QStringLiteral("quadratic") : width < height ? QStringLiteral("vertical")
                                                                                : QStringLiteral("horizontal");
        break;
      }
      case ImageColumn::Pages:
        if (extensionText.startsWith(QLatin1String("/tif"))) {
          const int pages = CountTiffPages(path);
          if (pages >= 0) cell = RightAligned(QString::number(pages), w);
        }
        break;
      case ImageColumn::DateTaken:
        cell = DateRuleA(tag.First({"[EXIF] DateTimeOriginal", "[EXIF] CreateDate", "[XMP] CreateDate", "[PNG] CreationTime"}));
        break;
      case ImageColumn::TimeTaken: {
        QString v = tag.First({"[EXIF] DateTimeOriginal", "[EXIF] CreateDate"});
        if (v.isEmpty()) v = SecondsAdded(tag("[XMP] CreateDate").left(19));
        if (v.isEmpty()) v = tag("[PNG] CreationTime").left(19);
        if (!v.isEmpty()) cell = TimeRule(Fields(v).value(1).left(8));
        break;
      }
      case ImageColumn::DateChanged: cell = DateRuleA(tag.First({"[EXIF] ModifyDate", "[PNG] ModifyDate"})); break;
      case ImageColumn::TimeChanged: {
        QString v = tag("[EXIF] ModifyDate");
        if (v.isEmpty()) v = tag("[PNG] ModifyDate").left(19);
        if (!v.isEmpty()) cell = TimeRule(Fields(v).value(1));
        break;
      }
      case ImageColumn::AuthorArtist: cell = word(AsList(tag("[EXIF] Artist"))); break;
      case ImageColumn::Copyright: cell = word(tag.First({"[EXIF] Copyright", "[MakerNotes] OwnerName"})); break;
      case ImageColumn::Description: cell = word(cv.description); break;
      case ImageColumn::Comment: cell = word(tag.First({"[EXIF] UserComment", "[XMP] Description"})); break;
      case ImageColumn::XPComment: cell = word(tag("[EXIF] XPComment")); break;
      case ImageColumn::XPTitle: cell = word(tag("[EXIF] XPTitle")); break;
      case ImageColumn::XPSubject: cell = word(tag("[EXIF] XPSubject")); break;
      case ImageColumn::XPKeywords: cell = word(AsList(tag("[EXIF] XPKeywords"))); break;
      case ImageColumn::XPAuthor: cell = word(AsList(tag("[EXIF] XPAuthor"))); break;
      case ImageColumn::RatingValue: cell = right(tag("[EXIF] Rating")); break;
      case ImageColumn::RatingPercent: cell = right(tag("[EXIF] RatingPercent")); break;
      case ImageColumn::Software: cell = word(tag("[EXIF] Software")); break;
      case ImageColumn::Manufacturer: cell = word(tag("[EXIF] Make")); break;
      case ImageColumn::Model: cell = word(tag("[EXIF] Model")); break;
      case ImageColumn::Lens: cell = word(tag("[Composite] LensID")); break;
      case ImageColumn::FocalLength: cell = tag("[EXIF] FocalLength"); break;
      case ImageColumn::Aperture: {
        const QString v = tag.First({"[EXIF] FNumber", "[EXIF] ApertureValue", "[Composite] Aperture"});
        if (!v.isEmpty()) cell = u'F' + v;
        break;
      }
      case ImageColumn::ExposureTime: {
        const QString v = tag("[EXIF] ExposureTime");
        if (!v.isEmpty()) cell = v + QStringLiteral(" sec");
        break;
      }
      case ImageColumn::ExposureCompensation: {
        const QString v = tag("[EXIF] ExposureCompensation");
        if (v != QLatin1String("0")) cell = v;
        break;
      }
      case ImageColumn::ExposureMode: {
        QString v = tag("[EXIF] ExposureProgram");
        if (v.endsWith(QLatin1String(" AE"))) v.chop(3);
        cell = v;
        break;
      }
      case ImageColumn::MeteringMode: cell = tag("[EXIF] MeteringMode"); break;
      case ImageColumn::Sensitivity: {
        const QString v = tag("[EXIF] ISO");
        if (!v.isEmpty()) cell = QStringLiteral("ISO ") + v;
        break;
      }
      case ImageColumn::ColorSpace: {
        QString v = tag("[EXIF] ColorSpace");
        if (v == QLatin1String("Uncalibrated")) v += QStringLiteral(" (Adobe RGB)");
        if (v != QLatin1String("Undefined")) cell = v;
        break;
      }
      case ImageColumn::Flash: cell = tag("[EXIF] Flash"); break;
      case ImageColumn::GPSTimeStamp: {
        const QString date = tag("[EXIF] GPSDateStamp"), time = tag("[EXIF] GPSTimeStamp");
        QString v = date;
        if (!time.isEmpty()) v += u' ' + time;
        cell = v.trimmed();
        break;
      }
      case ImageColumn::GPSLatitude: cell = GpsCell(GpsColumn::Latitude, latitudeTag, longitudeTag, QString()); break;
      case ImageColumn::GPSLongitude: cell = GpsCell(GpsColumn::Longitude, latitudeTag, longitudeTag, QString()); break;
      case ImageColumn::GPSLatitudeDec:
        cell = GpsCell(GpsColumn::LatitudeDec, latitudeTag, longitudeTag, QString());
        break;
      case ImageColumn::GPSLongitudeDec:
        cell = GpsCell(GpsColumn::LongitudeDec, latitudeTag, longitudeTag, QString());
        break;
      case ImageColumn::GPSAltitude:
        cell = GpsCell(GpsColumn::Altitude, latitudeTag, longitudeTag, tag("[Composite] GPSAltitude"));
        break;
      case ImageColumn::GPSGoogleMapsLink:
        cell = GpsCell(GpsColumn::GoogleMapsLink, latitudeTag, longitudeTag, QString());
        break;
      case ImageColumn::IptcKeywords:
        cell = word(AsList(tag.First({"[IPTC] Keywords", "[EXIF] XPKeywords", "[XMP] Subject"})));
        break;
      case ImageColumn::IptcHeadline: cell = word(tag.First({"[IPTC] Headline", "[EXIF] XPSubject", "[XMP] Subject"})); break;
      case ImageColumn::IptcObjectName: cell = word(tag.First({"[IPTC] ObjectName", "[XMP] Title"})); break;
      case ImageColumn::IptcCaption: cell = word(tag.First({"[IPTC] Caption-Abstract", "[XMP] Description"})); break;
      case ImageColumn::IptcByLine: cell = word(AsList(tag.First({"[IPTC] By-line", "[XMP] CaptionWriter"}))); break;
      case ImageColumn::IptcSource: cell = word(tag.First({"[IPTC] Source", "[XMP] Source"})); break;
      case ImageColumn::IptcEditor: cell = word(AsList(tag.First({"[IPTC] Writer-Editor", "[XMP] Writer"}))); break;
      case ImageColumn::IptcCopyright: cell = word(tag.First({"[IPTC] CopyrightNotice", "[XMP] Creator"})); break;
      case ImageColumn::IptcCredit: cell = word(tag.First({"[IPTC] Credit", "[XMP] Credit"})); break;
      case ImageColumn::IptcDateCreated: {
        QString v = tag("[IPTC] DateCreated");
        if (v.isEmpty()) v = tag.First({"[XMP] DateCreated", "[XMP] CreateDate", "[XMP] DateTimeOriginal"}).left(10);
        cell = DateRuleB(v);
        break;
      }
      case ImageColumn::IptcTimeCreated: {
        QString v = tag("[IPTC] TimeCreated").left(8);
        if (v.isEmpty()) v = tag("[XMP] DateCreated").mid(11, 8);
        if (v.isEmpty()) v = SecondsAdded(tag("[XMP] CreateDate")).mid(11, 8);
        if (v.isEmpty()) v = SecondsAdded(tag("[XMP] DateTimeOriginal")).mid(11, 8);
        cell = TimeRule(v);
        break;
      }
      case ImageColumn::IptcCountry: cell = word(tag("[IPTC] Country-PrimaryLocationName")); break;
      case ImageColumn::IptcState: cell = word(tag("[IPTC] Province-State")); break;
      case ImageColumn::IptcCity: cell = word(tag.First({"[IPTC] City", "[XMP] City"})); break;
      case ImageColumn::IptcSublocation: cell = word(tag("[IPTC] Sub-location")); break;
      case ImageColumn::IptcInstructions: cell = word(tag("[IPTC] SpecialInstructions")); break;
      case ImageColumn::IptcOTReference: cell = word(tag("[IPTC] OriginalTransmissionReference")); break;
      case ImageColumn::XmpTitle: cell = word(tag("[XMP] Title")); break;
      case ImageColumn::XmpSubject: cell = word(tag("[XMP] Subject")); break;
      case ImageColumn::XmpHeadline: cell = word(tag("[XMP] Headline")); break;
      case ImageColumn::XmpDescription: cell = word(tag("[XMP] Description")); break;
      case ImageColumn::XmpCreator: cell = word(AsList(tag("[XMP] Creator"))); break;
      case ImageColumn::XmpSource: cell = word(tag("[XMP] Source")); break;
      case ImageColumn::XmpWriter: cell = word(AsList(tag("[XMP] CaptionWriter"))); break;
      case ImageColumn::XmpCredit: cell = word(tag("[XMP] Credit")); break;
      case ImageColumn::XmpUrl: cell = word(tag.First({"[XMP] WebStatement", "[Photoshop] URL"})); break;
      case ImageColumn::XmpDateCreated:
        cell = DateRuleB(tag.First({"[XMP] DateTimeOriginal", "[XMP] CreateDate", "[XMP] DateCreated"}).left(10));
        break;
      case ImageColumn::XmpTimeCreated: {
        QString v = SecondsAdded(tag("[XMP] DateTimeOriginal")).mid(11, 8);
        if (v.isEmpty()) v = SecondsAdded(tag("[XMP] CreateDate")).mid(11, 8);
        if (v.isEmpty()) v = tag("[XMP] DateCreated").mid(11, 8);
        cell = TimeRule(v);
        break;
      }
      case ImageColumn::XmpDateModified: cell = DateRuleB(tag("[XMP] ModifyDate").left(10)); break;
      case ImageColumn::XmpTimeModified: cell = TimeRule(tag("[XMP] ModifyDate").mid(11, 8)); break;
      case ImageColumn::XmpFormat: cell = word(tag.First({"[XMP] Format", "[File] MIMEType"})); break;
      case ImageColumn::XmpPreserved: cell = word(tag("[XMP] PreservedFileName")); break;
    }
  }
}
