#include "engine/video_columns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/dates.h"
#include "common/file_read.h"
#include "common/formatting.h"
#include "engine/exiftool.h"
#include "engine/cell_text.h"
#include "engine/image_columns.h"
#include "engine/media_info.h"
#include "engine/media_values.h"
#include "engine/property_columns.h"
#include "engine/state.h"
#include "shell/environment.h"

namespace {

enum class VideoColumn : int {
  Title, Recorded, Released, Encoded, DateCreated, TimeCreated, DateModified, TimeModified, Length, Width, Height,
  Format, FormatVideo, FormatAudio, Standard, FrameRate, BitRateMbps, BitRateKbps, BitRateVideoOnly,
  BitRateVideoOnlyKbps, BitRateAudioOnly, AudioTracks, Channels, SubtitleTracks, Genre, MovieName, MovieSeries,
  MovieSeason, MovieEpisode, MovieEpisodeTitle, Director, Producer, Publisher, Artists, Album, Subject, Description,
  LongDescription, Keywords, Copyright, Comment, Rating, LawRating, Application, GPSLatitude, GPSLatitudeDec,
  GPSLongitude, GPSLongitudeDec, GPSAltitude, GPSGoogleMapsLink,
};

struct VideoColumnName {
  const char* identifier;
  VideoColumn column;
};
// In table order: the blocks run in this order.
constexpr VideoColumnName VideoColumnNames[] = {
    {"VIDEO Title", VideoColumn::Title}, {"VIDEO Recorded", VideoColumn::Recorded},
    {"VIDEO Released", VideoColumn::Released}, {"VIDEO Encoded", VideoColumn::Encoded},
    {"VIDEO DateCreated", VideoColumn::DateCreated}, {"VIDEO TimeCreated", VideoColumn::TimeCreated},
    {"VIDEO DateModified", VideoColumn::DateModified}, {"VIDEO TimeModified", VideoColumn::TimeModified},
    {"VIDEO Length", VideoColumn::Length}, {"VIDEO Width", VideoColumn::Width}, {"VIDEO Height", VideoColumn::Height},
    {"VIDEO Format", VideoColumn::Format}, {"VIDEO FormatVideo", VideoColumn::FormatVideo},
    {"VIDEO FormatAudio", VideoColumn::FormatAudio}, {"VIDEO Standard", VideoColumn::Standard},
    {"VIDEO FrameRate", VideoColumn::FrameRate}, {"VIDEO BitRateMbps", VideoColumn::BitRateMbps},
    {"VIDEO BitRateKbps", VideoColumn::BitRateKbps}, {"VIDEO BitRateVideoOnly", VideoColumn::BitRateVideoOnly},
    {"VIDEO BitRateVideoOnlyKbps", VideoColumn::BitRateVideoOnlyKbps},
    {"VIDEO BitRateAudioOnly", VideoColumn::BitRateAudioOnly}, {"VIDEO AudioTracks", VideoColumn::AudioTracks},
    {"VIDEO Channels", VideoColumn::Channels}, {"VIDEO SubtitleTracks", VideoColumn::SubtitleTracks},
    {"VIDEO Genre", VideoColumn::Genre}, {"VIDEO MovieName", VideoColumn::MovieName},
    {"VIDEO MovieSeries", VideoColumn::MovieSeries}, {"VIDEO MovieSeason", VideoColumn::MovieSeason},
    {"VIDEO MovieEpisode", VideoColumn::MovieEpisode}, {"VIDEO MovieEpisodeTitle", VideoColumn::MovieEpisodeTitle},
    {"VIDEO Director", VideoColumn::Director}, {"VIDEO Producer", VideoColumn::Producer},
    {"VIDEO Publisher", VideoColumn::Publisher}, {"VIDEO Artists", VideoColumn::Artists},
    {"VIDEO Album", VideoColumn::Album}, {"VIDEO Subject", VideoColumn::Subject},
    {"VIDEO Description", VideoColumn::Description}, {"VIDEO LongDescription", VideoColumn::LongDescription},
    {"VIDEO Keywords", VideoColumn::Keywords}, {"VIDEO Copyright", VideoColumn::Copyright},
    {"VIDEO Comment", VideoColumn::Comment}, {"VIDEO Rating", VideoColumn::Rating},
    {"VIDEO LawRating", VideoColumn::LawRating}, {"VIDEO Application", VideoColumn::Application},
    {"VIDEO GPSLatitude", VideoColumn::GPSLatitude}, {"VIDEO GPSLatitudeDec", VideoColumn::GPSLatitudeDec},
    {"VIDEO GPSLongitude", VideoColumn::GPSLongitude}, {"VIDEO GPSLongitudeDec", VideoColumn::GPSLongitudeDec},
    {"VIDEO GPSAltitude", VideoColumn::GPSAltitude}, {"VIDEO GPSGoogleMapsLink", VideoColumn::GPSGoogleMapsLink},
};

struct VideoSlot {
  VideoColumn column;
  int position;
  int width;
};
std::vector<VideoSlot> videoSlots;
// Whether a chosen column reads the tool's QuickTime dates or GPS positions.
bool toolWanted = false, gpsWanted = false;

constexpr QChar QuoteMark(0x00B4);

// The desktop's detail numbers of the director, producer, publisher and law rating, by the
// lowest version code each row applies from; below 70 the desktop is not asked.
struct ShellVideoDetails {
  int minimumCode;
  int director, producer, publisher, lawRating;
};
constexpr ShellVideoDetails ShellVideoTable[] = {
    {104, 312, 212, 213, 252}, {103, 313, 213, 214, 253}, {102, 307, 207, 208, 247}, {101, 306, 207, 208, 247},
    {100, 302, 205, 206, 244}, {80, 297, 201, 202, 240},  {70, 278, 193, 194, 226},
};

const ShellVideoDetails* ShellDetailsOfVersion() {
  for (const ShellVideoDetails& row : ShellVideoTable)
    if (WindowsVersionCode >= row.minimumCode) return &row;
  return nullptr;
}

// A value of the file the media library describes now, stream 0 of `kind`.
QString Value(int kind, const char* parameter) { return MediaInfoGet(kind, 0, QLatin1String(parameter)); }

// A QuickTime date "2014:07:19 13:05:42": date rule C takes the first ten characters, time rule C
// characters 12 to 19; each must have its colons in place and a digit other than 0.
QString DateRuleC(const QString& text) {
  if (text.isEmpty() || !HasNonZeroDigit(text) || text.size() < 8 || text[4] != u':' || text[7] != u':') return QString();
  return ListingDateText(ParseDate64(QStringLiteral("%yyyy:%mm:%dd"), text));
}

QString TimeRuleC(const QString& text) {
  if (text.isEmpty() || !HasNonZeroDigit(text) || text.size() < 6 || text[2] != u':' || text[5] != u':') return QString();
  const date64 d = ParseDate64(QStringLiteral("%hh:%ii:%ss"), text);
  if (d <= 0) return QString();
  if (!ListingTwelveHourMask.isEmpty()) return FormatTime12h(d, ListingTwelveHourMask);
  return FormatDate64(ListingTimeMask, d);
}

// A number of the library as a column writes it: no grouping, the locale's decimal character.
QString DecimalCell(double value, int decimals) { return LocalizeDecimalPoint(PlainNumberText(value, decimals)); }

QString Trimmed(const QString& text) { return text.trimmed(); }

// The text up to its first "." ("44.1 kHz" gives "44", "24" stays "24").
QString BeforeDot(const QString& text) {
  const qsizetype dot = text.indexOf(u'.');
  return dot < 0 ? text : text.left(dot);
}

}  // namespace

QString ReadAvchdRecordingDate(const QString& path) {
  std::string data;
  if (!ReadRegularFile(path, 1'048'576, &data) || data.size() < 48) return QString();
  const auto* b = reinterpret_cast<const unsigned char*>(data.data());
  // Every byte a pass looks at lies at least 32 bytes before the end: the last search position
  // is n - 48 and a block reaches 9 bytes past it.
  const size_t last = data.size() - 48;
  static constexpr unsigned char identifier[16] = {0x17, 0xEE, 0x8C, 0x60, 0xF8, 0x4D, 0x11, 0xD9,
                                                   0x8C, 0xD6, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66};
  // One pass from `start`: the identifier, then "PM", then the first 0x18 tag byte; a hit when
  // the 0x19 tag stands 5 bytes after it. `tag` receives the 0x18 position.
  auto pass = [&](size_t start, size_t* tag) {
    size_t i = start;
    while (i <= last && std::memcmp(b + i, identifier, 16) != 0) ++i;
    if (i > last) return false;
    i += 16;
    while (i <= last && !(b[i] == 0x50 && b[i + 1] == 0x4D)) ++i;
    if (i > last) return false;
    while (i <= last && b[i] != 0x18) ++i;
    if (i > last) return false;
    *tag = i;
    return b[i + 5] == 0x19;
  };
  size_t tag = 0;
  if (!pass(0, &tag)) return QString();
  size_t second = 0;
  if (pass(tag, &second)) tag = second;
  const unsigned char* k = b + tag;
  return BcdByteText(k[2]) + BcdByteText(k[3]) + u'-' + BcdByteText(k[4]) + u'-' + BcdByteText(k[6]) + u' ' +
         BcdByteText(k[7]) + u':' + BcdByteText(k[8]) + u':' + BcdByteText(k[9]);
}

QString TracksText(int streamKind, int width) {
  const bool audio = streamKind == MediaAudio;
  QString text;
  for (int s = 0; s < 10; ++s) {
    auto get = [&](const char* parameter) { return MediaInfoGet(streamKind, s, QLatin1String(parameter)); };
    QString part;
    const QString language = get("Language/String");
    if (!language.isEmpty()) part += language.left(3) + u' ';
    if (audio) {
      const QString channels = get("Channel(s)");
      if (!channels.isEmpty()) part += channels + QStringLiteral("ch ");
      QString positions = get("ChannelPositions");
      positions.remove(u':');
      positions.remove(u' ');
      if (!positions.isEmpty()) part += positions + u' ';
    }
    const QString format = get("Format");
    if (format.isEmpty()) {
      text += part;
      break;
    }
    part += format + u' ';
    if (audio) {
      // The whole kHz of the rate, whatever unit the library wrote it in ("44.1 kHz", "8 000 Hz").
      double kilo = 0;
      if (RateInKilo(get("SamplingRate/String"), &kilo)) part += QString::number(qint64(std::floor(kilo))) + QStringLiteral("kHz ");
      const QString depth = BeforeDot(get("BitDepth"));
      if (!depth.isEmpty()) part += depth + QStringLiteral("bit ");
      const QString bitRate = get("BitRate");
      if (!bitRate.isEmpty()) part += QString::number(LeadingWholeNumber(bitRate) / 1000) + QStringLiteral("kbps ");
    }
    text += part.trimmed() + QStringLiteral("; ");
  }
  while (text.endsWith(u' ')) text.chop(1);
  while (text.endsWith(u';')) text.chop(1);
  return CutText(text, width);
}

void PrepareVideoColumns() {
  videoSlots.clear();
  toolWanted = gpsWanted = false;
  for (const VideoColumnName& n : VideoColumnNames) {
    const auto it = ActiveColumnMap.constFind(QLatin1String(n.identifier));
    if (it == ActiveColumnMap.cend()) continue;
    videoSlots.push_back({n.column, it->position, it->width.toInt()});
    if (n.column >= VideoColumn::GPSLatitude) gpsWanted = true;
    if (gpsWanted || (n.column >= VideoColumn::DateCreated && n.column <= VideoColumn::TimeModified)) toolWanted = true;
  }
}

bool VideoColumnsAskTool() { return toolWanted; }

void FillVideoColumns(const QString& folderPath, const QString& name, const QString& extensionText,
                      std::vector<QString>& fields) {
  if (!MediaInfoReady()) return;
  const QString path = folderPath + name;
  ContentValuesRecord& cv = ContentValues;

  // The file's values, whatever columns are chosen.
  MediaInfoOpenFile(path);
  cv.duration = WholeMilliseconds(Value(MediaGeneral, "Duration"));
  cv.format = Value(MediaGeneral, "Format");
  const QString title = Value(MediaGeneral, "Title");
  cv.description = title;
  cv.width = MediaInfoGet(MediaVideo, 0, QStringLiteral("Width"));
  cv.height = MediaInfoGet(MediaVideo, 0, QStringLiteral("Height"));
  cv.standard = MediaInfoGet(MediaVideo, 0, QStringLiteral("Standard"));
  cv.frameRate = MediaInfoGet(MediaVideo, 0, QStringLiteral("FrameRate"));
  cv.frameRate.chop(1);  // "25.000" shows as 25.00
  cv.bitRate = Value(MediaGeneral, "OverallBitRate/String");
  if (cv.bitRate.size() > 1 && cv.bitRate[1] == u' ') cv.bitRate.remove(1, 1);

  // The AVCHD date serves two columns: the file is scanned at most once per entry.
  const bool avchd = extensionText == QLatin1String("/mts/") || extensionText == QLatin1String("/m2ts/") ||
                     extensionText == QLatin1String("/m2t/");
  bool avchdRead = false;
  QString avchdDate;
  auto avchdDateOnce = [&]() -> const QString& {
    if (!avchdRead) {
      avchdDate = ReadAvchdRecordingDate(path);
      avchdRead = true;
    }
    return avchdDate;
  };
  const ShellVideoDetails* shell = ShellDetailsOfVersion();
  auto withShell = [&](const char* parameter, int ShellVideoDetails::*number) {
    QString v = Value(MediaGeneral, parameter);
    if (v.isEmpty() && shell) v = ReadShellDetail(folderPath, name, shell->*number);
    return v;
  };
  const QString latitudeTag = gpsWanted ? ExifToolTag(path, QStringLiteral("[Composite] GPSLatitude")) : QString();
  const QString longitudeTag = gpsWanted ? ExifToolTag(path, QStringLiteral("[Composite] GPSLongitude")) : QString();
  double kilo = 0;
  const bool haveRate = RateInKilo(cv.bitRate, &kilo);

  for (const VideoSlot& s : videoSlots) {
    QString& cell = fields[size_t(s.position)];
    const int w = s.width;
    auto word = [w](const QString& v) { return v.isEmpty() ? QString() : CutTextAtWord(v, w, QuoteMark); };
    auto cut = [w](const QString& v) { return v.isEmpty() ? QString() : CutText(v, w); };
    auto right = [w](const QString& v) { return v.isEmpty() ? QString() : RightAligned(v, w); };
    switch (s.column) {
      case VideoColumn::Title: cell = word(title); break;
      case VideoColumn::Recorded: {
        QString v;
        if (extensionText == QLatin1String("/mov/")) v = Value(MediaGeneral, "com.apple.quicktime.creationdate");
        if (v.isEmpty()) v = Value(MediaGeneral, "Recorded_Date");
        if (v.isEmpty() && avchd) v = avchdDateOnce();
        cell = cut(v);
        break;
      }
      case VideoColumn::Released: cell = cut(Value(MediaGeneral, "Released_Date")); break;
      case VideoColumn::Encoded: {
        QString v = Value(MediaGeneral, "Encoded_Date");
        if (v.isEmpty() && avchd) v = avchdDateOnce();
        if (v.isEmpty()) v = Value(MediaGeneral, "Mastered_Date");
        cell = cut(v);
        break;
      }
      case VideoColumn::DateCreated:
        cell = DateRuleC(ExifToolTag(path, QStringLiteral("[QuickTime] CreateDate")).left(10));
        break;
      case VideoColumn::TimeCreated:
        cell = TimeRuleC(ExifToolTag(path, QStringLiteral("[QuickTime] CreateDate")).mid(11, 8));
        break;
      case VideoColumn::DateModified:
        cell = DateRuleC(ExifToolTag(path, QStringLiteral("[QuickTime] ModifyDate")).left(10));
        break;
      case VideoColumn::TimeModified:
        cell = TimeRuleC(ExifToolTag(path, QStringLiteral("[QuickTime] ModifyDate")).mid(11, 8));
        break;
      case VideoColumn::Length:
        if (!cv.duration.isEmpty()) cell = FormatDuration(cv.duration);
        break;
      case VideoColumn::Width: cell = right(cv.width); break;
      case VideoColumn::Height: cell = right(cv.height); break;
      case VideoColumn::Format: cell = cut(cv.format); break;
      case VideoColumn::FormatVideo: cell = cut(MediaInfoGet(MediaVideo, 0, QStringLiteral("Format"))); break;
      case VideoColumn::FormatAudio: cell = cut(MediaInfoGet(MediaAudio, 0, QStringLiteral("Format"))); break;
      case VideoColumn::Standard: cell = cut(cv.standard); break;
      case VideoColumn::FrameRate:
        cell = right(LocalizeDecimalPoint(cv.frameRate.section(u' ', 0, 0, QString::SectionSkipEmpty)));
        break;
      case VideoColumn::BitRateKbps:
        if (haveRate) {
          // A kb/s text shows its own number; any other unit is turned into kb/s.
          const QString own = cv.bitRate.section(u' ', 0, 0, QString::SectionSkipEmpty);
          cell = right(RateUnitIsKilo(cv.bitRate) ? own : DecimalCell(kilo, 0));
        }
        break;
      case VideoColumn::BitRateMbps:
        if (haveRate) cell = right(DecimalCell(kilo / 1000.0, 2));
        break;
      case VideoColumn::BitRateVideoOnly: {
        const QString v = MediaInfoGet(MediaVideo, 0, QStringLiteral("BitRate"));
        if (!v.isEmpty()) cell = right(DecimalCell(double(LeadingWholeNumber(v)) / 1e6, 2));
        break;
      }
      case VideoColumn::BitRateVideoOnlyKbps: {
        const QString v = MediaInfoGet(MediaVideo, 0, QStringLiteral("BitRate"));
        if (!v.isEmpty()) cell = right(DecimalCell(double(LeadingWholeNumber(v)) / 1000.0, 0));
        break;
      }
      case VideoColumn::BitRateAudioOnly: {
        const QString v = MediaInfoGet(MediaAudio, 0, QStringLiteral("BitRate"));
        if (!v.isEmpty()) cell = right(DecimalCell(double(LeadingWholeNumber(v)) / 1000.0, 0));
        break;
      }
      case VideoColumn::AudioTracks: cell = TracksText(MediaAudio, w); break;
      case VideoColumn::SubtitleTracks: cell = TracksText(MediaText, w); break;
      case VideoColumn::Channels: {
        QString v = MediaInfoGet(MediaAudio, 0, QStringLiteral("Channel(s)"));
        for (int i = 1; i < 10 && !v.isEmpty(); ++i) {
          const QString more = MediaInfoGet(MediaAudio, i, QStringLiteral("Channel(s)"));
          if (more.isEmpty()) break;
          v += u'+' + more;
        }
        cell = cut(v);
        break;
      }
      case VideoColumn::Genre: cell = word(Value(MediaGeneral, "Genre")); break;
      case VideoColumn::MovieName: cell = word(Value(MediaGeneral, "Movie")); break;
      case VideoColumn::MovieSeries: cell = word(Value(MediaGeneral, "Collection")); break;
      case VideoColumn::MovieSeason: cell = word(Value(MediaGeneral, "Season")); break;
      case VideoColumn::MovieEpisode: cell = word(Value(MediaGeneral, "Part")); break;
      case VideoColumn::MovieEpisodeTitle: cell = word(Value(MediaGeneral, "Part_ID")); break;
      case VideoColumn::Director: cell = word(withShell("Director", &ShellVideoDetails::director)); break;
      case VideoColumn::Producer: cell = word(withShell("Producer", &ShellVideoDetails::producer)); break;
      case VideoColumn::Publisher: cell = word(withShell("Publisher", &ShellVideoDetails::publisher)); break;
      case VideoColumn::LawRating: cell = cut(withShell("LawRating", &ShellVideoDetails::lawRating)); break;
      case VideoColumn::Artists: {
        QString v = Trimmed(Value(MediaGeneral, "Actor") + u' ' + Value(MediaGeneral, "Performer"));
        if (v.isEmpty()) v = Value(MediaGeneral, "Album/Performer");
        cell = word(v);
        break;
      }
      case VideoColumn::Album: cell = word(Value(MediaGeneral, "Album")); break;
      case VideoColumn::Subject: cell = word(Value(MediaGeneral, "Subject")); break;
      case VideoColumn::Description: cell = word(Value(MediaGeneral, "Description")); break;
      case VideoColumn::LongDescription: cell = word(Value(MediaGeneral, "LongDescription")); break;
      case VideoColumn::Keywords: {
        QString v = Value(MediaGeneral, "Keywords");
        if (v.isEmpty()) v = Value(MediaGeneral, "Keyword");
        cell = word(v.replace(u';', QLatin1String(", ")));
        break;
      }
      case VideoColumn::Copyright: cell = word(Value(MediaGeneral, "Copyright")); break;
      case VideoColumn::Comment: cell = word(Value(MediaGeneral, "Comment")); break;
      case VideoColumn::Rating: {
        QString r = Value(MediaGeneral, "Rating");
        if (r.isEmpty() && WindowsVersionCode >= 70) r = ReadShellDetail(folderPath, name, 19);
        const qint64 rating = LeadingWholeNumber(r);
        if (rating > 0) cell = RightAligned(QString::number(rating), w);
        break;
      }
      case VideoColumn::Application: {
        QString v;
        for (const char* p : {"Encoded_Application", "Encoded_Application/String", "Encoded_Application_Name",
                              "Encoded_Library"}) {
          v = Value(MediaGeneral, p);
          if (!v.isEmpty()) break;
        }
        cell = word(v);
        break;
      }
      case VideoColumn::GPSLatitude: cell = GpsCell(GpsColumn::Latitude, latitudeTag, longitudeTag, QString()); break;
      case VideoColumn::GPSLongitude: cell = GpsCell(GpsColumn::Longitude, latitudeTag, longitudeTag, QString()); break;
      case VideoColumn::GPSLatitudeDec:
        cell = GpsCell(GpsColumn::LatitudeDec, latitudeTag, longitudeTag, QString());
        break;
      case VideoColumn::GPSLongitudeDec:
        cell = GpsCell(GpsColumn::LongitudeDec, latitudeTag, longitudeTag, QString());
        break;
      case VideoColumn::GPSAltitude:
        cell = GpsCell(GpsColumn::Altitude, latitudeTag, longitudeTag,
                       ExifToolTag(path, QStringLiteral("[Composite] GPSAltitude")));
        break;
      case VideoColumn::GPSGoogleMapsLink:
        cell = GpsCell(GpsColumn::GoogleMapsLink, latitudeTag, longitudeTag, QString());
        break;
    }
  }
}
