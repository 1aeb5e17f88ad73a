#include "engine/audio_columns.h"

#include "common/formatting.h"
#include "engine/exiftool.h"
#include "engine/cell_text.h"
#include "engine/media_info.h"
#include "engine/media_values.h"
#include "engine/property_columns.h"
#include "engine/state.h"
#include "shell/environment.h"

namespace {

enum class AudioColumn : int {
  Title, Artist, AlbumArtist, Album, Recorded, Released, Track, Disc, Genre, Composer, Publisher, Copyright,
  Comment, Rating, Length, BPM, InitialKey, SamplingRate, BitRate, BitRateMode, BitDepth, Format, Channels, Covers,
};

struct AudioColumnName {
  const char* identifier;
  AudioColumn column;
};
// In table order: the blocks run in this order.
constexpr AudioColumnName AudioColumnNames[] = {
    {"AUDIO Title", AudioColumn::Title},         {"AUDIO Artist", AudioColumn::Artist},
    {"AUDIO AlbumArtist", AudioColumn::AlbumArtist}, {"AUDIO Album", AudioColumn::Album},
    {"AUDIO Recorded", AudioColumn::Recorded},   {"AUDIO Released", AudioColumn::Released},
    {"AUDIO Track", AudioColumn::Track},         {"AUDIO Disc", AudioColumn::Disc},
    {"AUDIO Genre", AudioColumn::Genre},         {"AUDIO Composer", AudioColumn::Composer},
    {"AUDIO Publisher", AudioColumn::Publisher}, {"AUDIO Copyright", AudioColumn::Copyright},
    {"AUDIO Comment", AudioColumn::Comment},     {"AUDIO Rating", AudioColumn::Rating},
    {"AUDIO Length", AudioColumn::Length},       {"AUDIO BPM", AudioColumn::BPM},
    {"AUDIO InitialKey", AudioColumn::InitialKey}, {"AUDIO SamplingRate", AudioColumn::SamplingRate},
    {"AUDIO BitRate", AudioColumn::BitRate},     {"AUDIO BitRateMode", AudioColumn::BitRateMode},
    {"AUDIO BitDepth", AudioColumn::BitDepth},   {"AUDIO Format", AudioColumn::Format},
    {"AUDIO Channels", AudioColumn::Channels},   {"AUDIO Covers", AudioColumn::Covers},
};

struct AudioSlot {
  AudioColumn column;
  int position;
  int width;
};
std::vector<AudioSlot> audioSlots;

constexpr QChar QuoteMark(0x00B4);

// A value of the file the media library describes now, stream 0 of `kind`.
QString Value(int kind, const char* parameter) { return MediaInfoGet(kind, 0, QLatin1String(parameter)); }

// A whole number of a value, right-aligned; nothing for a value the file does not have.
QString IntegerCell(const QString& value, int width) {
  if (value.trimmed().isEmpty()) return QString();
  return RightAligned(QString::number(LeadingWholeNumber(value)), width);
}

// "Name / Name" of an album performer given twice is the name once.
QString AlbumPerformer(const QString& value) {
  const QStringList parts = value.split(QStringLiteral(" / "));
  if (parts.size() >= 2 && parts[0] == parts[1]) return parts[0];
  return value;
}

// One "Y" per "Yes" of the library's cover text ("Yes / Yes"); nothing when it does not begin
// with one.
QString CoverCount(const QString& value) {
  if (!value.startsWith(u'Y')) return QString();
  return QString::number(value.count(u'Y'));
}

// A unit-less text of a kHz or kb/s rate as the rate columns show it: the unit's characters cut
// off the end, blanks removed, the decimal point localized.
QString KiloTextCell(const QString& rateText, int unitLength) {
  QString t = rateText;
  t.chop(unitLength);
  t.remove(u' ');
  return LocalizeDecimalPoint(t);
}

QString RateCell(const QString& rateText, const QString& numeric, int unitLength) {
  if (rateText.isEmpty()) return QString();
  if (RateUnitIsKilo(rateText)) return KiloTextCell(rateText, unitLength);
  bool ok = false;
  const double plain = numeric.trimmed().toDouble(&ok);
  if (ok) return KiloRateText(plain / 1000.0);
  double kilo = 0;
  return RateInKilo(rateText, &kilo) ? KiloRateText(kilo) : QString();
}

}  // namespace

QString SamplingRateCell(const QString& rateText, const QString& numericHz) {
  return RateCell(rateText, numericHz, 3);  // "kHz"
}

QString BitRateCell(const QString& rateText, const QString& numericBitsPerSecond) {
  // "kb/s" from the library, "kbps" from the tool: four characters either way.
  return RateCell(rateText, numericBitsPerSecond, 4);
}

void PrepareAudioColumns() {
  audioSlots.clear();
  for (const AudioColumnName& n : AudioColumnNames) {
    const auto it = ActiveColumnMap.constFind(QLatin1String(n.identifier));
    if (it != ActiveColumnMap.cend()) audioSlots.push_back({n.column, it->position, it->width.toInt()});
  }
}

bool AudioColumnsAskTool() {
  for (const AudioSlot& s : audioSlots)
    if (s.column == AudioColumn::Recorded) return true;
  return false;
}

void FillAudioColumns(const QString& folderPath, const QString& name, std::vector<QString>& fields) {
  if (!MediaInfoReady()) return;
  const QString path = folderPath + name;
  ContentValuesRecord& cv = ContentValues;

  // The file's values, whatever columns are chosen: they serve the combined columns and the
  // property filter too. A file the library cannot read gives empty values.
  MediaInfoOpenFile(path);
  cv.duration = WholeMilliseconds(Value(MediaGeneral, "Duration"));
  cv.format = Value(MediaGeneral, "Format");
  const QString title = Value(MediaGeneral, "Title");
  cv.description = title;
  cv.bitRate = Value(MediaGeneral, "OverallBitRate/String");
  cv.bitRateMode = Value(MediaGeneral, "OverallBitRate_Mode");
  if (cv.bitRate.isEmpty()) cv.bitRate = Value(MediaAudio, "BitRate/String");
  if (cv.bitRateMode.isEmpty()) cv.bitRateMode = Value(MediaAudio, "BitRate_Mode");
  cv.samplingRate = Value(MediaAudio, "SamplingRate/String");
  cv.formatProfile = Value(MediaAudio, "Format_Profile");
  // "1 411 kb/s": a thousands blank after the first digit goes.
  if (cv.bitRate.size() > 1 && cv.bitRate[1] == u' ') cv.bitRate.remove(1, 1);
  if (cv.duration.isEmpty()) {
    const qint64 ms = ToolDurationMs(ExifToolTag(path, QStringLiteral("[Composite] Duration")));
    if (ms >= 0) cv.duration = QString::number(ms);
  }
  bool bitRateFromTool = false;
  if (cv.bitRate.isEmpty()) {
    cv.bitRate = ExifToolTag(path, QStringLiteral("[MPEG] AudioBitrate"));
    bitRateFromTool = true;
  }

  for (const AudioSlot& s : audioSlots) {
    QString& cell = fields[size_t(s.position)];
    const int w = s.width;
    auto word = [w](const QString& v) { return v.isEmpty() ? QString() : CutTextAtWord(v, w, QuoteMark); };
    auto right = [w](const QString& v) { return v.isEmpty() ? QString() : RightAligned(v, w); };
    switch (s.column) {
      case AudioColumn::Title: cell = word(title); break;
      case AudioColumn::Length:
        if (!cv.duration.isEmpty()) cell = FormatDuration(cv.duration);
        break;
      case AudioColumn::SamplingRate: cell = right(SamplingRateCell(cv.samplingRate, Value(MediaAudio, "SamplingRate"))); break;
      case AudioColumn::BitRate: {
        // A text in another unit than kb/s is made from the plain number: the audio stream's own
        // rate (a WAV's exact PCM rate), else the file's overall rate.
        QString numeric;
        if (!bitRateFromTool) {
          numeric = Value(MediaAudio, "BitRate");
          if (LeadingWholeNumber(numeric) <= 0) numeric = Value(MediaGeneral, "OverallBitRate");
        }
        cell = right(BitRateCell(cv.bitRate, numeric));
        break;
      }
      case AudioColumn::BitRateMode: cell = cv.bitRateMode; break;
      case AudioColumn::Format:
        if (!cv.format.isEmpty())
          cell = CutText(cv.formatProfile.isEmpty() ? cv.format : cv.format + u' ' + cv.formatProfile, w);
        break;
      case AudioColumn::Artist: cell = word(Value(MediaGeneral, "Performer")); break;
      case AudioColumn::AlbumArtist: cell = word(AlbumPerformer(Value(MediaGeneral, "Album/Performer"))); break;
      case AudioColumn::Album: cell = word(Value(MediaGeneral, "Album")); break;
      case AudioColumn::Recorded: {
        QString v = ExifToolTag(path, QStringLiteral("[ID3] RecordingTime"));
        if (v.isEmpty()) v = ExifToolTag(path, QStringLiteral("[] RecordingTime"));
        if (v.isEmpty()) v = Value(MediaGeneral, "Recorded_Date");
        if (!v.isEmpty()) cell = CutText(v, w);
        break;
      }
      case AudioColumn::Released: {
        const QString v = Value(MediaGeneral, "Released_Date");
        if (!v.isEmpty()) cell = CutText(v, w);
        break;
      }
      case AudioColumn::Track: cell = IntegerCell(Value(MediaGeneral, "Track/Position"), w); break;
      case AudioColumn::Disc: cell = IntegerCell(Value(MediaGeneral, "Part/Position"), w); break;
      case AudioColumn::Genre: cell = word(Value(MediaGeneral, "Genre")); break;
      case AudioColumn::Composer: cell = word(Value(MediaGeneral, "Composer")); break;
      case AudioColumn::Publisher: cell = word(Value(MediaGeneral, "Publisher")); break;
      case AudioColumn::Copyright: cell = word(Value(MediaGeneral, "Copyright")); break;
      case AudioColumn::Comment: {
        QString v = Value(MediaGeneral, "Comment");
        if (v.isEmpty()) v = Value(MediaGeneral, "Description");
        cell = word(v);
        break;
      }
      case AudioColumn::Rating: {
        QString r = Value(MediaGeneral, "Rating");
        if (r.isEmpty() && WindowsVersionCode >= 70) r = ReadShellDetail(folderPath, name, 19);
        if (LeadingWholeNumber(r) == 0) r = Value(MediaGeneral, "RATING");
        const qint64 rating = LeadingWholeNumber(r);
        if (rating > 0) cell = RightAligned(QString::number(rating), w);
        break;
      }
      case AudioColumn::BPM: cell = IntegerCell(Value(MediaGeneral, "BPM"), w); break;
      case AudioColumn::InitialKey: cell = Value(MediaGeneral, "Initial key").trimmed(); break;
      case AudioColumn::Channels: cell = IntegerCell(Value(MediaAudio, "Channel(s)"), w); break;
      case AudioColumn::BitDepth: cell = IntegerCell(Value(MediaAudio, "BitDepth"), w); break;
      case AudioColumn::Covers: cell = right(CoverCount(Value(MediaGeneral, "Cover"))); break;
    }
  }
}
