#include "engine/audio_columns.h"

#include <array>

#include "base/formatting.h"
#include "base/system_values.h"
#include "engine/cell_text.h"
#include "engine/column_slots.h"
#include "engine/exiftool.h"
#include "engine/media_info.h"
#include "engine/media_values.h"
#include "engine/property_columns.h"
#include "engine/property_filter.h"
#include "engine/row_cells.h"
#include "engine/state.h"
#include "platform/com/shell_details.h"

namespace {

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


// What an audio cell is made of, beyond its row's library value: the branch's content values.
struct AudioEntry {
  const QString& folderPath;
  const QString& name;
  const QString& path;
  const ContentValuesRecord& cv;
  const QString& title;
  bool bitRateFromTool;
};

// How a row writes its cell from the library's value `parameter` of stream 0 of `stream`: cut
// at a word, or as a right-aligned whole number; Made cells are made by the row's own function.
// `toolTags` names the image-metadata tool's tags a row asks about every audio file.
enum class AudioForm { Word, Integer, Made };
using AudioCellMaker = QString (*)(const AudioEntry&, int width);
struct AudioRow {
  const char* identifier;
  AudioForm form;
  int stream = MediaGeneral;
  const char* parameter = nullptr;
  AudioCellMaker make = nullptr;
  std::array<const char*, 2> toolTags{};
};

// The desktop's rating detail, asked when the library has no rating.
constexpr int RatingDetail = 19;

QString WordCell(const QString& v, int w) { return v.isEmpty() ? QString() : CutTextAtWord(v, w, CutMark); }
QString RightCell(const QString& v, int w) { return v.isEmpty() ? QString() : RightAligned(v, w); }
QString CutUnlessEmpty(const QString& v, int w) { return v.isEmpty() ? QString() : CutText(v, w); }

constexpr AudioForm Word = AudioForm::Word, Integer = AudioForm::Integer, Made = AudioForm::Made;

// In table order: the cells are made in this order.
// clang-format off
const AudioRow AudioRows[] = {
    {"AUDIO Title", Made, MediaGeneral, nullptr, [](const AudioEntry& e, int w) { return WordCell(e.title, w); }},
    {"AUDIO Artist", Word, MediaGeneral, "Performer"},
    {"AUDIO AlbumArtist", Made, MediaGeneral, nullptr,
     [](const AudioEntry&, int w) { return WordCell(AlbumPerformer(Value(MediaGeneral, "Album/Performer")), w); }},
    {"AUDIO Album", Word, MediaGeneral, "Album"},
    {"AUDIO Recorded", Made, MediaGeneral, nullptr, [](const AudioEntry& e, int w) {
       QString v = ExifToolTag(e.path, QStringLiteral("[ID3] RecordingTime"));
       if (v.isEmpty()) v = ExifToolTag(e.path, QStringLiteral("[] RecordingTime"));
       if (v.isEmpty()) v = Value(MediaGeneral, "Recorded_Date");
       return CutUnlessEmpty(v, w);
     }, {"[ID3] RecordingTime", "[] RecordingTime"}},
    {"AUDIO Released", Made, MediaGeneral, nullptr,
     [](const AudioEntry&, int w) { return CutUnlessEmpty(Value(MediaGeneral, "Released_Date"), w); }},
    {"AUDIO Track", Integer, MediaGeneral, "Track/Position"},
    {"AUDIO Disc", Integer, MediaGeneral, "Part/Position"},
    {"AUDIO Genre", Word, MediaGeneral, "Genre"},
    {"AUDIO Composer", Word, MediaGeneral, "Composer"},
    {"AUDIO Publisher", Word, MediaGeneral, "Publisher"},
    {"AUDIO Copyright", Word, MediaGeneral, "Copyright"},
    {"AUDIO Comment", Made, MediaGeneral, nullptr, [](const AudioEntry&, int w) {
       QString v = Value(MediaGeneral, "Comment");
       if (v.isEmpty()) v = Value(MediaGeneral, "Description");
       return WordCell(v, w);
     }},
    {"AUDIO Rating", Made, MediaGeneral, nullptr, [](const AudioEntry& e, int w) {
       QString r = Value(MediaGeneral, "Rating");
       if (r.isEmpty() && WindowsVersionCode >= 70) r = ReadShellDetail(e.folderPath, e.name, RatingDetail);
       if (LeadingWholeNumber(r) == 0) r = Value(MediaGeneral, "RATING");
       const qint64 rating = LeadingWholeNumber(r);
       return rating > 0 ? RightAligned(QString::number(rating), w) : QString();
     }},
    {"AUDIO Length", Made, MediaGeneral, nullptr,
     [](const AudioEntry& e, int) { return e.cv.duration.isEmpty() ? QString() : FormatDuration(e.cv.duration); }},
    {"AUDIO BPM", Integer, MediaGeneral, "BPM"},
    {"AUDIO InitialKey", Made, MediaGeneral, nullptr,
     [](const AudioEntry&, int) { return Value(MediaGeneral, "Initial key").trimmed(); }},
    {"AUDIO SamplingRate", Made, MediaGeneral, nullptr, [](const AudioEntry& e, int w) {
       return RightCell(SamplingRateCell(e.cv.samplingRate, Value(MediaAudio, "SamplingRate")), w);
     }},
    {"AUDIO BitRate", Made, MediaGeneral, nullptr, [](const AudioEntry& e, int w) {
       // A text in another unit than kb/s is made from the plain number: the audio stream's own
       // rate (a WAV's exact PCM rate), else the file's overall rate.
       QString numeric;
       if (!e.bitRateFromTool) {
         numeric = Value(MediaAudio, "BitRate");
         if (LeadingWholeNumber(numeric) <= 0) numeric = Value(MediaGeneral, "OverallBitRate");
       }
       return RightCell(BitRateCell(e.cv.bitRate, numeric), w);
     }},
    {"AUDIO BitRateMode", Made, MediaGeneral, nullptr, [](const AudioEntry& e, int) { return e.cv.bitRateMode; }},
    {"AUDIO BitDepth", Integer, MediaAudio, "BitDepth"},
    {"AUDIO Format", Made, MediaGeneral, nullptr, [](const AudioEntry& e, int w) {
       if (e.cv.format.isEmpty()) return QString();
       return CutText(e.cv.formatProfile.isEmpty() ? e.cv.format : e.cv.format + u' ' + e.cv.formatProfile, w);
     }},
    {"AUDIO Channels", Integer, MediaAudio, "Channel(s)"},
    {"AUDIO Covers", Made, MediaGeneral, nullptr,
     [](const AudioEntry&, int w) { return RightCell(CoverCount(Value(MediaGeneral, "Cover")), w); }},
};
// clang-format on

std::vector<ColumnSlot<AudioRow>> audioSlots;
// Whether the run reads an audio file's duration and bit rate (the tool's when the library has
// none), asks the tool about every audio file, and reads an audio file's values at all.
bool durationWanted = false, bitRateWanted = false, toolWanted = false, valuesWanted = false;

}  // namespace

QString SamplingRateCell(const QString& rateText, const QString& numericHz) {
  return RateCell(rateText, numericHz, 3);  // "kHz"
}

QString BitRateCell(const QString& rateText, const QString& numericBitsPerSecond) {
  // "kb/s" from the library, "kbps" from the tool: four characters either way.
  return RateCell(rateText, numericBitsPerSecond, 4);
}

void PrepareAudioColumns() {
  audioSlots = ChosenColumns(AudioRows);
  auto chosen = [](const char* identifier) { return ChosenColumn<AudioRow>(nullptr, identifier).position != 0; };
  durationWanted = chosen("AUDIO Length") || chosen("EXT Duration") || PropertyFilterReads(8);
  bitRateWanted = chosen("AUDIO BitRate") || chosen("EXT Dimension") || PropertyFilterReads(6);
  toolWanted = false;
  valuesWanted = !audioSlots.empty() || CombinedColumnsReadMediaValues();
  QStringList tags;
  for (const ColumnSlot<AudioRow>& s : audioSlots) {
    for (const char* t : s.row->toolTags)
      if (t) tags << QLatin1String(t), toolWanted = true;
    if (WindowsVersionCode >= 70 && QLatin1String(s.row->identifier) == QLatin1String("AUDIO Rating"))
      tags << ShellDetailTags(RatingDetail);
  }
  if (durationWanted) tags << QLatin1String(ToolDurationTag);
  if (bitRateWanted) tags << QStringLiteral("[MPEG] AudioBitrate");
  if (MediaDataWanted && !tags.isEmpty()) ExifToolAskOnly(tags, ExifToolFiles::Audio);
}

bool AudioColumnsAskTool() { return toolWanted; }

bool AudioColumnsReadValues() { return valuesWanted; }

void FillAudioColumns(const QString& folderPath, const QString& name, RowCells& cells) {
  const QString path = folderPath + name;
  // Nobody reads its values: the media describers are not asked (nor missed).
  if (!valuesWanted || !MediaInfoReadyFor(path)) return;
  ContentValuesRecord& cv = ContentValues;

  // The file's values, whatever audio columns are chosen: they serve the combined columns and the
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
  // The tool's values are asked only for what the run reads.
  if (cv.duration.isEmpty() && durationWanted) {
    const qint64 ms = ToolDurationMs(ExifToolTag(path, QLatin1String(ToolDurationTag)));
    if (ms >= 0) cv.duration = QString::number(ms);
  }
  bool bitRateFromTool = false;
  if (cv.bitRate.isEmpty() && bitRateWanted) {
    cv.bitRate = ExifToolTag(path, QStringLiteral("[MPEG] AudioBitrate"));
    bitRateFromTool = true;
  }

  const AudioEntry entry{folderPath, name, path, cv, title, bitRateFromTool};
  for (const ColumnSlot<AudioRow>& s : audioSlots) {
    const AudioRow& row = *s.row;
    QString& cell = cells.Text(s.position);
    switch (row.form) {
      case AudioForm::Word: cell = WordCell(Value(row.stream, row.parameter), s.width); break;
      case AudioForm::Integer: cell = IntegerCell(Value(row.stream, row.parameter), s.width); break;
      case AudioForm::Made: cell = row.make(entry, s.width); break;
    }
  }
}
