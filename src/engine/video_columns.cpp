#include "engine/row_cells.h"
#include "engine/video_columns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "base/dates.h"
#include "base/formatting.h"
#include "base/system_values.h"
#include "common/file_read.h"
#include "engine/cell_text.h"
#include "engine/column_slots.h"
#include "engine/exiftool.h"
#include "engine/image_columns.h"
#include "engine/media_info.h"
#include "engine/media_values.h"
#include "engine/property_columns.h"
#include "engine/state.h"
#include "platform/com/shell_details.h"

namespace {

// Whether a chosen column reads the tool's QuickTime dates or GPS positions, and which of the
// positions it reads.
bool toolWanted = false, latitudeWanted = false, longitudeWanted = false;
// Whether the run reads a video file's values at all.
bool valuesWanted = false;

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
  return ClockTimeText(d);
}

// A number of the library as a column writes it: no grouping, the locale's decimal character.
QString DecimalCell(double value, int decimals) { return LocalizeDecimalPoint(PlainNumberText(value, decimals)); }

QString Trimmed(const QString& text) { return text.trimmed(); }

// The text up to its first "." ("44.1 kHz" gives "44", "24" stays "24").
QString BeforeDot(const QString& text) {
  const qsizetype dot = text.indexOf(u'.');
  return dot < 0 ? text : text.left(dot);
}


// What a video cell is made of, beyond its row's library value: the branch's content values,
// the AVCHD date (scanned at most once per entry), the desktop's details and the GPS tags.
struct VideoEntry {
  const QString& folderPath;
  const QString& name;
  const QString& path;
  const QString& extensionText;
  const ContentValuesRecord& cv;
  const QString& title;
  bool avchd;
  const ShellVideoDetails* shell;
  const QString& latitudeTag;
  const QString& longitudeTag;
  bool haveRate;
  double kilo;
  mutable bool avchdRead = false;
  mutable QString avchdDate;

  const QString& AvchdDate() const {
    if (!avchdRead) {
      avchdDate = ReadAvchdRecordingDate(path);
      avchdRead = true;
    }
    return avchdDate;
  }
  // The library's value, else the desktop's detail of this system's version.
  QString WithShell(const char* parameter, int ShellVideoDetails::*number) const {
    QString v = Value(MediaGeneral, parameter);
    if (v.isEmpty() && shell) v = ReadShellDetail(folderPath, name, shell->*number);
    return v;
  }
  QString Gps(GpsColumn column) const { return GpsCell(column, latitudeTag, longitudeTag, QString()); }
};

// How a row writes its cell from the library's value `parameter` of stream 0 of `stream`: cut
// at a word or cut; Made cells are made by the row's own function, which may ask the
// image-metadata tool about every video file for the tags `toolTags` names, and the desktop for
// its detail `shell` when the library has no value.
enum class VideoForm { Word, Cut, Made };
using VideoCellMaker = QString (*)(const VideoEntry&, int width);
struct VideoRow {
  const char* identifier;
  VideoForm form;
  int stream = MediaGeneral;
  const char* parameter = nullptr;
  VideoCellMaker make = nullptr;
  std::array<const char*, 2> toolTags{};
  int ShellVideoDetails::*shell = nullptr;
};

// The desktop's rating detail, asked when the library has no rating.
constexpr int RatingDetail = 19;

QString WordCell(const QString& v, int w) { return v.isEmpty() ? QString() : CutTextAtWord(v, w, CutMark); }
QString CutCell(const QString& v, int w) { return v.isEmpty() ? QString() : CutText(v, w); }
QString RightCell(const QString& v, int w) { return v.isEmpty() ? QString() : RightAligned(v, w); }
// A stream's bit rate in b/s, divided, as a decimal cell.
QString StreamRateCell(int stream, double divisor, int decimals, int w) {
  const QString v = MediaInfoGet(stream, 0, QStringLiteral("BitRate"));
  return v.isEmpty() ? QString() : RightCell(DecimalCell(double(LeadingWholeNumber(v)) / divisor, decimals), w);
}
QString ToolDateCell(const VideoEntry& e, const char* tag) {
  return DateRuleC(ExifToolTag(e.path, QLatin1String(tag)).left(10));
}
QString ToolTimeCell(const VideoEntry& e, const char* tag) {
  return TimeRuleC(ExifToolTag(e.path, QLatin1String(tag)).mid(11, 8));
}

constexpr VideoForm Word = VideoForm::Word, Cut = VideoForm::Cut, Made = VideoForm::Made;
constexpr char CreateDateTag[] = "[QuickTime] CreateDate", ModifyDateTag[] = "[QuickTime] ModifyDate";

// In table order: the cells are made in this order.
// clang-format off
const VideoRow VideoRows[] = {
    {"VIDEO Title", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int w) { return WordCell(e.title, w); }},
    {"VIDEO Recorded", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int w) {
       QString v;
       if (e.extensionText == QLatin1String("/mov/")) v = Value(MediaGeneral, "com.apple.quicktime.creationdate");
       if (v.isEmpty()) v = Value(MediaGeneral, "Recorded_Date");
       if (v.isEmpty() && e.avchd) v = e.AvchdDate();
       return CutCell(v, w);
     }},
    {"VIDEO Released", Cut, MediaGeneral, "Released_Date"},
    {"VIDEO Encoded", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int w) {
       QString v = Value(MediaGeneral, "Encoded_Date");
       if (v.isEmpty() && e.avchd) v = e.AvchdDate();
       if (v.isEmpty()) v = Value(MediaGeneral, "Mastered_Date");
       return CutCell(v, w);
     }},
    {"VIDEO DateCreated", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int) { return ToolDateCell(e, CreateDateTag); }, {CreateDateTag}},
    {"VIDEO TimeCreated", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int) { return ToolTimeCell(e, CreateDateTag); }, {CreateDateTag}},
    {"VIDEO DateModified", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int) { return ToolDateCell(e, ModifyDateTag); }, {ModifyDateTag}},
    {"VIDEO TimeModified", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int) { return ToolTimeCell(e, ModifyDateTag); }, {ModifyDateTag}},
    {"VIDEO Length", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int) { return e.cv.duration.isEmpty() ? QString() : FormatDuration(e.cv.duration); }},
    {"VIDEO Width", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int w) { return RightCell(e.cv.width, w); }},
    {"VIDEO Height", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int w) { return RightCell(e.cv.height, w); }},
    {"VIDEO Format", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int w) { return CutCell(e.cv.format, w); }},
    {"VIDEO FormatVideo", Cut, MediaVideo, "Format"},
    {"VIDEO FormatAudio", Cut, MediaAudio, "Format"},
    {"VIDEO Standard", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int w) { return CutCell(e.cv.standard, w); }},
    {"VIDEO FrameRate", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int w) {
       return RightCell(LocalizeDecimalPoint(e.cv.frameRate.section(u' ', 0, 0, QString::SectionSkipEmpty)), w);
     }},
    {"VIDEO BitRateMbps", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int w) { return e.haveRate ? RightCell(DecimalCell(e.kilo / 1000.0, 2), w) : QString(); }},
    {"VIDEO BitRateKbps", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int w) {
       if (!e.haveRate) return QString();
       // A kb/s text shows its own number; any other unit is turned into kb/s.
       const QString own = e.cv.bitRate.section(u' ', 0, 0, QString::SectionSkipEmpty);
       return RightCell(RateUnitIsKilo(e.cv.bitRate) ? own : DecimalCell(e.kilo, 0), w);
     }},
    {"VIDEO BitRateVideoOnly", Made, MediaGeneral, nullptr,
     [](const VideoEntry&, int w) { return StreamRateCell(MediaVideo, 1e6, 2, w); }},
    {"VIDEO BitRateVideoOnlyKbps", Made, MediaGeneral, nullptr,
     [](const VideoEntry&, int w) { return StreamRateCell(MediaVideo, 1000.0, 0, w); }},
    {"VIDEO BitRateAudioOnly", Made, MediaGeneral, nullptr,
     [](const VideoEntry&, int w) { return StreamRateCell(MediaAudio, 1000.0, 0, w); }},
    {"VIDEO AudioTracks", Made, MediaGeneral, nullptr, [](const VideoEntry&, int w) { return TracksText(MediaAudio, w); }},
    {"VIDEO Channels", Made, MediaGeneral, nullptr, [](const VideoEntry&, int w) {
       QString v = MediaInfoGet(MediaAudio, 0, QStringLiteral("Channel(s)"));
       for (int i = 1; i < 10 && !v.isEmpty(); ++i) {
         const QString more = MediaInfoGet(MediaAudio, i, QStringLiteral("Channel(s)"));
         if (more.isEmpty()) break;
         v += u'+' + more;
       }
       return CutCell(v, w);
     }},
    {"VIDEO SubtitleTracks", Made, MediaGeneral, nullptr, [](const VideoEntry&, int w) { return TracksText(MediaText, w); }},
    {"VIDEO Genre", Word, MediaGeneral, "Genre"},
    {"VIDEO MovieName", Word, MediaGeneral, "Movie"},
    {"VIDEO MovieSeries", Word, MediaGeneral, "Collection"},
    {"VIDEO MovieSeason", Word, MediaGeneral, "Season"},
    {"VIDEO MovieEpisode", Word, MediaGeneral, "Part"},
    {"VIDEO MovieEpisodeTitle", Word, MediaGeneral, "Part_ID"},
    {"VIDEO Director", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int w) { return WordCell(e.WithShell("Director", &ShellVideoDetails::director), w); },
     {}, &ShellVideoDetails::director},
    {"VIDEO Producer", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int w) { return WordCell(e.WithShell("Producer", &ShellVideoDetails::producer), w); },
     {}, &ShellVideoDetails::producer},
    {"VIDEO Publisher", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int w) { return WordCell(e.WithShell("Publisher", &ShellVideoDetails::publisher), w); },
     {}, &ShellVideoDetails::publisher},
    {"VIDEO Artists", Made, MediaGeneral, nullptr, [](const VideoEntry&, int w) {
       QString v = Trimmed(Value(MediaGeneral, "Actor") + u' ' + Value(MediaGeneral, "Performer"));
       if (v.isEmpty()) v = Value(MediaGeneral, "Album/Performer");
       return WordCell(v, w);
     }},
    {"VIDEO Album", Word, MediaGeneral, "Album"},
    {"VIDEO Subject", Word, MediaGeneral, "Subject"},
    {"VIDEO Description", Word, MediaGeneral, "Description"},
    {"VIDEO LongDescription", Word, MediaGeneral, "LongDescription"},
    {"VIDEO Keywords", Made, MediaGeneral, nullptr, [](const VideoEntry&, int w) {
       QString v = Value(MediaGeneral, "Keywords");
       if (v.isEmpty()) v = Value(MediaGeneral, "Keyword");
       return WordCell(v.replace(u';', QLatin1String(", ")), w);
     }},
    {"VIDEO Copyright", Word, MediaGeneral, "Copyright"},
    {"VIDEO Comment", Word, MediaGeneral, "Comment"},
    {"VIDEO Rating", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int w) {
       QString r = Value(MediaGeneral, "Rating");
       if (r.isEmpty() && WindowsVersionCode >= 70) r = ReadShellDetail(e.folderPath, e.name, RatingDetail);
       const qint64 rating = LeadingWholeNumber(r);
       return rating > 0 ? RightAligned(QString::number(rating), w) : QString();
     }},
    {"VIDEO LawRating", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int w) { return CutCell(e.WithShell("LawRating", &ShellVideoDetails::lawRating), w); },
     {}, &ShellVideoDetails::lawRating},
    {"VIDEO Application", Made, MediaGeneral, nullptr, [](const VideoEntry&, int w) {
       QString v;
       for (const char* p : {"Encoded_Application", "Encoded_Application/String", "Encoded_Application_Name",
                             "Encoded_Library"}) {
         v = Value(MediaGeneral, p);
         if (!v.isEmpty()) break;
       }
       return WordCell(v, w);
     }},
    {"VIDEO GPSLatitude", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int) { return e.Gps(GpsColumn::Latitude); },
     {GpsLatitudeTag}},
    {"VIDEO GPSLatitudeDec", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int) { return e.Gps(GpsColumn::LatitudeDec); }, {GpsLatitudeTag}},
    {"VIDEO GPSLongitude", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int) { return e.Gps(GpsColumn::Longitude); },
     {GpsLongitudeTag}},
    {"VIDEO GPSLongitudeDec", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int) { return e.Gps(GpsColumn::LongitudeDec); }, {GpsLongitudeTag}},
    {"VIDEO GPSAltitude", Made, MediaGeneral, nullptr, [](const VideoEntry& e, int) {
       return GpsCell(GpsColumn::Altitude, e.latitudeTag, e.longitudeTag, ExifToolTag(e.path, QLatin1String(GpsAltitudeTag)));
     }, {GpsAltitudeTag}},
    {"VIDEO GPSGoogleMapsLink", Made, MediaGeneral, nullptr,
     [](const VideoEntry& e, int) { return e.Gps(GpsColumn::GoogleMapsLink); }, {GpsLatitudeTag, GpsLongitudeTag}},
};
// clang-format on

std::vector<ColumnSlot<VideoRow>> videoSlots;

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
  videoSlots = ChosenColumns(VideoRows);
  toolWanted = latitudeWanted = longitudeWanted = false;
  valuesWanted = !videoSlots.empty() || CombinedColumnsReadMediaValues();
  const ShellVideoDetails* shell = ShellDetailsOfVersion();
  QStringList tags;
  for (const ColumnSlot<VideoRow>& s : videoSlots) {
    for (const char* t : s.row->toolTags) {
      if (!t) continue;
      tags << QLatin1String(t);
      toolWanted = true;
      latitudeWanted = latitudeWanted || qstrcmp(t, GpsLatitudeTag) == 0;
      longitudeWanted = longitudeWanted || qstrcmp(t, GpsLongitudeTag) == 0;
    }
    if (shell && s.row->shell) tags << ShellDetailTags(shell->*s.row->shell);
  }
  if (WindowsVersionCode >= 70 && ChosenColumn<VideoRow>(nullptr, "VIDEO Rating").position)
    tags << ShellDetailTags(RatingDetail);
  if (MediaDataWanted && !tags.isEmpty()) ExifToolAskOnly(tags, ExifToolFiles::Video);
}

bool VideoColumnsAskTool() { return toolWanted; }

bool VideoColumnsReadValues() { return valuesWanted; }

void FillVideoColumns(const QString& folderPath, const QString& name, const QString& extensionText,
                      RowCells& cells) {
  const QString path = folderPath + name;
  // Nobody reads its values: the media describers are not asked (nor missed).
  if (!valuesWanted || !MediaInfoReadyFor(path)) return;
  ContentValuesRecord& cv = ContentValues;

  // The file's values, whatever video columns are chosen.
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
  const QString latitudeTag = latitudeWanted ? ExifToolTag(path, QLatin1String(GpsLatitudeTag)) : QString();
  const QString longitudeTag = longitudeWanted ? ExifToolTag(path, QLatin1String(GpsLongitudeTag)) : QString();
  double kilo = 0;
  const bool haveRate = RateInKilo(cv.bitRate, &kilo);
  const VideoEntry entry{folderPath, name,  path,         extensionText, cv,       title, avchd,
                         ShellDetailsOfVersion(), latitudeTag, longitudeTag, haveRate, kilo, false, QString()};

  for (const ColumnSlot<VideoRow>& s : videoSlots) {
    const VideoRow& row = *s.row;
    QString& cell = cells.Text(s.position);
    switch (row.form) {
      case VideoForm::Word: cell = WordCell(Value(row.stream, row.parameter), s.width); break;
      case VideoForm::Cut: cell = CutCell(Value(row.stream, row.parameter), s.width); break;
      case VideoForm::Made: cell = row.make(entry, s.width); break;
    }
  }
}
