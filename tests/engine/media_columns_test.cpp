// The audio and video columns of a listing on files made by sox and ffmpeg, each value checked
// against mediainfo's own answer for the same file; the AVCHD recording date; the combined
// content columns with their duration sums; the property filter; the sort by duration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QHash>

#include "base/formatting.h"
#include "base/system_values.h"
#include "base/text_table.h"
#include "engine/cell_text.h"
#include "engine/dsf_reader.h"
#include "engine/exiftool.h"
#include "engine/listing.h"
#include "engine/media_describers.h"
#include "engine/media_info.h"
#include "engine/media_values.h"
#include "engine/video_columns.h"
#include "engine_test_support.h"
#include "media_support.h"
#include "platform/com/detail_sources.h"
#include "platform/process.h"

using namespace enginetest;
using namespace mediatest;

namespace {

struct MediaColumns : EngineTest {
  QString savedDecimal;
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(LoadMediaInfo());
    // The desktop's details (EXT Title, the ratings) come through the automation layer.
    SetDetailSources(ExifToolTag, MediaInfoDetail);
    savedDecimal = LocaleDecimalSeparator;
    ASSERT_FALSE(MediaFixtures().isEmpty());
  }
  void TearDown() override {
    RestorePath();
    LocaleDecimalSeparator = savedDecimal;
    SetDetailSources(nullptr, nullptr);
    EngineTest::TearDown();
  }

  QStringList columns;
  std::vector<Row> rows;

  void ListWith(const QStringList& chosen) {
    columns = QStringList{"BASE Name"} + chosen;
    Choose(columns);
    rows = List();
  }
  // The cell of a file's row; "<no row>" when the file has none.
  QString Cell(const QString& name, const QString& column) const {
    for (const Row& r : rows)
      if (r.marker.isEmpty() && r.path == P(name)) return r.zeile.split(u'\t').value(columns.indexOf(column));
    return QStringLiteral("<no row>");
  }
  QStringList Names() const {
    QStringList names;
    for (const Row& r : rows)
      if (r.marker.isEmpty() && r.path.startsWith(Root())) names << r.zeile.split(u'\t').value(0);
    return names;
  }
  int Width(const QString& column) const {
    for (const ColumnDefinition& d : ColumnList)
      if (d.columnId == column) return d.width.toInt();
    return 0;
  }

  // Makes `bin` the only folder of PATH that holds a describer: ours ("real"), a shell script, or
  // none (empty); the describers start anew with it. The PATH of before comes back at TearDown.
  QByteArray pathBefore = qgetenv("PATH");
  void UseDescriber(const TempFolder& bin, const QByteArray& script) {
    QFile::remove(bin.file("tbu-media"));
    if (script == "real") {
      EXPECT_TRUE(QFile::link(QStringLiteral(TBU_MEDIA_BINARY), bin.file("tbu-media")));
    } else if (!script.isEmpty()) {
      WriteFile(bin.file("tbu-media"), "#!/bin/sh\n" + script + "\n");
      ::chmod(NativePath(bin.file("tbu-media")).c_str(), 0755);
    }
    QByteArray path;
    for (const QByteArray& folder : pathBefore.split(':'))
      if (!QFile::exists(QFile::decodeName(folder + "/tbu-media"))) path += ':' + folder;
    qputenv("PATH", QFile::encodeName(bin.path()) + path);
    ForgetFoundTools();
    UnloadMediaInfo();
    LoadMediaInfo();
  }
  void RestorePath() {
    if (qgetenv("PATH") == pathBefore) return;
    qputenv("PATH", pathBefore);
    ForgetFoundTools();
    UnloadMediaInfo();
    LoadMediaInfo();
  }
};

// The DSF file of the tests: 3.004 seconds at 2.8224 MHz, with a title and an artist.
QByteArray TaggedDsf(quint64 samples = 2'822'400ull * 3 + 12'345) {
  return Dsf(2'822'400, samples,
             Tag(Frame("TIT2", QByteArray("\0DSD Title", 10)) + Frame("TPE1", QByteArray("\0DSD Artist", 11))));
}

TEST_F(MediaColumns, AudioColumnsAgreeWithMediainfo) {
  LocaleDecimalSeparator = ",";
  const QStringList files{"wav441.wav", "wav8k.wav", "wav192.wav", "long.flac", "tagged.mp3", "vbr.mp3", "rated.flac"};
  CopyFixtures(files, Root());
  WriteFile(P("music.dsf"), TaggedDsf());
  const QStringList audio{"AUDIO Title",     "AUDIO Artist",    "AUDIO AlbumArtist", "AUDIO Album",    "AUDIO Recorded",
                          "AUDIO Released",  "AUDIO Track",     "AUDIO Disc",        "AUDIO Genre",    "AUDIO Composer",
                          "AUDIO Publisher", "AUDIO Copyright", "AUDIO Comment",     "AUDIO Rating",   "AUDIO Length",
                          "AUDIO BPM",       "AUDIO InitialKey", "AUDIO SamplingRate", "AUDIO BitRate", "AUDIO BitRateMode",
                          "AUDIO BitDepth",  "AUDIO Format",    "AUDIO Channels",    "AUDIO Covers"};
  ASSERT_EQ(audio.size(), 24);
  ListWith(audio);

  for (const QString& name : files + QStringList{"music.dsf"}) {
    SCOPED_TRACE(name.toStdString());
    const QStringList g = Mediainfo(P(name),
                                    "General;%Duration%|%Format%|%Title%|%Performer%|%Album%|%Recorded_Date%|"
                                    "%Released_Date%|%Track/Position%|%Part/Position%|%Genre%|%Composer%|%Publisher%|"
                                    "%Copyright%|%Comment%|%Description%|%BPM%|%Initial key%|%Cover%|"
                                    "%OverallBitRate_Mode%");
    const QStringList a = Mediainfo(P(name), "Audio;%Format_Profile%|%Channel(s)%|%BitDepth%|%BitRate_Mode%");
    ASSERT_EQ(g.size(), 19);
    ASSERT_EQ(a.size(), 4);
    auto right = [&](const QString& column, const QString& value) {
      return value.isEmpty() ? QString() : RightAligned(QString::number(LeadingWholeNumber(value)), Width(column));
    };
    EXPECT_EQ(Cell(name, "AUDIO Length"), FormatDurationAs(g[0].toLongLong(), -1));
    EXPECT_EQ(Cell(name, "AUDIO Format"), a[0].isEmpty() ? g[1] : g[1] + ' ' + a[0]);
    EXPECT_EQ(Cell(name, "AUDIO Title"), g[2]);
    EXPECT_EQ(Cell(name, "AUDIO Artist"), g[3]);
    EXPECT_EQ(Cell(name, "AUDIO Album"), g[4]);
    EXPECT_EQ(Cell(name, "AUDIO Recorded"), g[5]);
    EXPECT_EQ(Cell(name, "AUDIO Released"), g[6]);
    EXPECT_EQ(Cell(name, "AUDIO Track"), right("AUDIO Track", g[7]));
    EXPECT_EQ(Cell(name, "AUDIO Disc"), right("AUDIO Disc", g[8]));
    EXPECT_EQ(Cell(name, "AUDIO Genre"), g[9]);
    EXPECT_EQ(Cell(name, "AUDIO Composer"), g[10]);
    EXPECT_EQ(Cell(name, "AUDIO Publisher"), g[11]);
    EXPECT_EQ(Cell(name, "AUDIO Copyright"), g[12]);
    EXPECT_EQ(Cell(name, "AUDIO Comment"), g[13].isEmpty() ? g[14] : g[13]);
    EXPECT_EQ(Cell(name, "AUDIO BPM"), right("AUDIO BPM", g[15]));
    EXPECT_EQ(Cell(name, "AUDIO InitialKey"), g[16].trimmed());
    EXPECT_EQ(Cell(name, "AUDIO Covers"), g[17].startsWith('Y') ? RightAligned(QString::number(g[17].count('Y')), 6) : "");
    EXPECT_EQ(Cell(name, "AUDIO BitRateMode"), g[18].isEmpty() ? a[3] : g[18]);
    EXPECT_EQ(Cell(name, "AUDIO Channels"), right("AUDIO Channels", a[1]));
    EXPECT_EQ(Cell(name, "AUDIO BitDepth"), right("AUDIO BitDepth", a[2]));
  }

  // What the rules make of the values.
  const struct {
    const char* name;
    const char* samplingRate;
    const char* bitRate;
  } rates[] = {{"wav441.wav", "44,1", "1411"},   {"wav8k.wav", "8", "128"},       {"wav192.wav", "192", "36864"},
               {"tagged.mp3", "44,1", "320"},    {"vbr.mp3", "44,1", nullptr},    {"music.dsf", "2822", nullptr}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Cell(r.name, "AUDIO SamplingRate").trimmed(), r.samplingRate);
    if (r.bitRate) {
      EXPECT_EQ(Cell(r.name, "AUDIO BitRate").trimmed(), r.bitRate);
    }
  }
  EXPECT_EQ(Cell("wav192.wav", "AUDIO Channels").trimmed(), "8");
  EXPECT_EQ(Cell("wav192.wav", "AUDIO BitDepth").trimmed(), "24");
  EXPECT_EQ(Cell("long.flac", "AUDIO Length"), "00:03:25.000");
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO Title"), "Song Title");
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO AlbumArtist"), "Duo") << "one name twice shows once";
  // Two names stay as they are (the double quotes the library puts around them are replaced, as
  // in every column cut at a word).
  EXPECT_EQ(Cell("rated.flac", "AUDIO AlbumArtist"),
            CutTextAtWord(Mediainfo(P("rated.flac"), "General;%Album/Performer%").value(0), 60, QChar(0x00B4)));
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO Track").trimmed(), "7");
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO Covers").trimmed(), "1");
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO InitialKey"), "Am");
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO Format"), "MPEG Audio Layer 3");
  EXPECT_EQ(Cell("rated.flac", "AUDIO Rating").trimmed(), "4");
  EXPECT_EQ(Cell("rated.flac", "AUDIO Comment"), "Flac comment");
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO Rating"), "") << "no rating from any source writes nothing";
  EXPECT_EQ(Cell("music.dsf", "AUDIO Title"), "DSD Title") << "DSF files go through the media library";
  EXPECT_EQ(Cell("music.dsf", "AUDIO Length"), "00:00:03.004");
}

TEST_F(MediaColumns, VideoColumnsAgreeWithMediainfo) {
  const QStringList files{"uhd.mp4", "hd.mp4", "tracks.mkv", "clip.mts"};
  CopyFixtures(files, Root());
  ListWith({"VIDEO Title", "VIDEO Length", "VIDEO Width", "VIDEO Height", "VIDEO Format", "VIDEO FormatVideo",
            "VIDEO FormatAudio", "VIDEO FrameRate", "VIDEO BitRateKbps", "VIDEO BitRateMbps", "VIDEO BitRateVideoOnly",
            "VIDEO BitRateVideoOnlyKbps", "VIDEO BitRateAudioOnly", "VIDEO AudioTracks", "VIDEO Channels",
            "VIDEO SubtitleTracks", "VIDEO Encoded", "VIDEO Recorded", "VIDEO Application", "VIDEO DateCreated",
            "VIDEO TimeCreated", "VIDEO GPSLatitudeDec", "VIDEO GPSLongitudeDec", "VIDEO GPSGoogleMapsLink"});

  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    const QStringList g =
        Mediainfo(P(name), "General;%Duration%|%Format%|%Title%|%OverallBitRate%|%Encoded_Date%|%Encoded_Application%|%Encoded_Library%");
    const QStringList v = Mediainfo(P(name), "Video;%Width%|%Height%|%Format%|%FrameRate%|%BitRate%");
    const QStringList a = Mediainfo(P(name), "Audio;%Format%|%BitRate%|");
    ASSERT_EQ(g.size(), 7);
    ASSERT_EQ(v.size(), 5);
    EXPECT_EQ(Cell(name, "VIDEO Length"), FormatDurationAs(g[0].section('.', 0, 0).toLongLong(), -1));
    EXPECT_EQ(Cell(name, "VIDEO Format"), g[1]);
    EXPECT_EQ(Cell(name, "VIDEO Title"), g[2]);
    EXPECT_EQ(Cell(name, "VIDEO Width").trimmed(), v[0]);
    EXPECT_EQ(Cell(name, "VIDEO Height").trimmed(), v[1]);
    EXPECT_EQ(Cell(name, "VIDEO FormatVideo"), v[2]);
    EXPECT_EQ(Cell(name, "VIDEO FrameRate").trimmed(), v[3].chopped(1));
    const double overall = g[3].toDouble();
    EXPECT_EQ(Cell(name, "VIDEO BitRateMbps").trimmed(), PlainNumberText(overall / 1e6, 2));
    EXPECT_NEAR(Cell(name, "VIDEO BitRateKbps").trimmed().toDouble(), overall / 1000, 1.0);
    EXPECT_EQ(Cell(name, "VIDEO BitRateVideoOnly").trimmed(), v[4].isEmpty() ? "" : PlainNumberText(v[4].toDouble() / 1e6, 2));
    EXPECT_EQ(Cell(name, "VIDEO BitRateVideoOnlyKbps").trimmed(), v[4].isEmpty() ? "" : PlainNumberText(v[4].toDouble() / 1000, 0));
    EXPECT_EQ(Cell(name, "VIDEO FormatAudio"), a.value(0));
    EXPECT_EQ(Cell(name, "VIDEO BitRateAudioOnly").trimmed(), a.value(1).isEmpty() ? "" : PlainNumberText(a.value(1).toDouble() / 1000, 0));
    EXPECT_EQ(Cell(name, "VIDEO Encoded"), g[4]);
    EXPECT_EQ(Cell(name, "VIDEO Application"), g[5].isEmpty() ? g[6] : g[5]);
  }
  EXPECT_EQ(Cell("uhd.mp4", "VIDEO Title"), "Four K");
  EXPECT_EQ(Cell("uhd.mp4", "VIDEO Width").trimmed(), "3840");
  EXPECT_EQ(Cell("uhd.mp4", "VIDEO FrameRate").trimmed(), "25.00");
  EXPECT_EQ(Cell("hd.mp4", "VIDEO FrameRate").trimmed(), "29.97");
  EXPECT_EQ(Cell("tracks.mkv", "VIDEO Channels"), "2+6+2");
  EXPECT_EQ(Cell("tracks.mkv", "VIDEO SubtitleTracks"), "Fre UTF-8");
  EXPECT_TRUE(Cell("tracks.mkv", "VIDEO AudioTracks").startsWith("Eng 2ch FrontLR AC-3 44kHz"));
  EXPECT_EQ(Cell("clip.mts", "VIDEO Recorded"), "") << "no MDPM block";

  // The tool's QuickTime dates and GPS position; an all-zero date gives nothing.
  EXPECT_EQ(Cell("uhd.mp4", "VIDEO DateCreated"), ListingDateText(Date64(2021, 3, 4, 0, 0, 0)));
  EXPECT_EQ(Cell("uhd.mp4", "VIDEO TimeCreated"), FormatDate64(ListingTimeMask, Date64(1601, 1, 1, 5, 6, 7)));
  EXPECT_EQ(Cell("hd.mp4", "VIDEO DateCreated"), "");
  EXPECT_EQ(Cell("hd.mp4", "VIDEO TimeCreated"), "");
  EXPECT_EQ(Cell("uhd.mp4", "VIDEO GPSLatitudeDec").trimmed(), "-51.500000");
  EXPECT_TRUE(Cell("uhd.mp4", "VIDEO GPSGoogleMapsLink").endsWith("-51.500000,-0.127489")) << Cell("uhd.mp4", "VIDEO GPSGoogleMapsLink").toStdString();

  // The whole tracks text, with its rates in kHz whatever unit the library writes.
  ASSERT_TRUE(MediaInfoOpenFile(P("tracks.mkv")));
  EXPECT_EQ(TracksText(MediaAudio, 500),
            "Eng 2ch FrontLR AC-3 44kHz 32bit 192kbps; Ger 6ch FrontLCR,SideLR,LFE AC-3 44kHz 32bit 448kbps; "
            "2ch FrontLR AC-3 44kHz 32bit 192kbps");
  EXPECT_EQ(TracksText(MediaAudio, 30), CutText(TracksText(MediaAudio, 500), 30));
}

// An MPEG transport stream with MDPM blocks written into it at `offsets`, each with its date.
void WriteMdpm(const QString& path, const QList<QPair<qint64, QByteArray>>& blocks) {
  QByteArray bytes = ReadFile(path);
  static const QByteArray identifier("\x17\xEE\x8C\x60\xF8\x4D\x11\xD9\x8C\xD6\x08\x00\x20\x0C\x9A\x66", 16);
  for (const auto& [offset, bcd] : blocks) {
    // identifier, a few bytes, "MDPM", tag 0x18 with the year and month, tag 0x19 with day and time
    const QByteArray block = identifier + QByteArray("\x00\x01\x02", 3) + "MDPM" + QByteArray("\x18\x00", 2) +
                             bcd.left(3) + QByteArray("\x19", 1) + bcd.mid(3);
    bytes.replace(offset, block.size(), block);
  }
  WriteFile(path, bytes);
}

TEST_F(MediaColumns, AvchdRecordingDate) {
  CopyFixtures({"clip.mts"}, Root());
  QFile::copy(P("clip.mts"), P("two.m2ts"));
  QFile::copy(P("clip.mts"), P("late.mts"));
  QFile::copy(P("clip.mts"), P("broken.mts"));
  const QByteArray first("\x20\x14\x07\x19\x13\x05\x42", 7), second("\x20\x15\x12\x31\x23\x59\x58", 7);
  WriteMdpm(P("clip.mts"), {{4000, first}});
  WriteMdpm(P("two.m2ts"), {{4000, first}, {20000, second}});
  // A block within the last 48 bytes is not looked at; a block without its 0x19 tag is no date.
  const qint64 size = QFileInfo(P("late.mts")).size();
  WriteMdpm(P("late.mts"), {{size - 40, first}});
  QByteArray noTag = first;
  WriteMdpm(P("broken.mts"), {{4000, noTag}});
  QByteArray broken = ReadFile(P("broken.mts"));
  broken[4000 + 16 + 3 + 4 + 5] = '\x1A';
  WriteFile(P("broken.mts"), broken);

  EXPECT_EQ(ReadAvchdRecordingDate(P("clip.mts")), "2014-07-19 13:05:42");
  EXPECT_EQ(ReadAvchdRecordingDate(P("two.m2ts")), "2015-12-31 23:59:58") << "the second block";
  EXPECT_EQ(ReadAvchdRecordingDate(P("late.mts")), "");
  EXPECT_EQ(ReadAvchdRecordingDate(P("broken.mts")), "");
  ASSERT_EQ(::mkfifo(NativePath(P("pipe.mts")).c_str(), 0600), 0);
  EXPECT_EQ(ReadAvchdRecordingDate(P("pipe.mts")), "");

  // Without recorded and encoded dates of the library both columns show the stream's date.
  ListWith({"VIDEO Recorded", "VIDEO Encoded", "VIDEO Width"});
  EXPECT_EQ(Cell("clip.mts", "VIDEO Recorded"), "2014-07-19 13:05:42");
  EXPECT_EQ(Cell("clip.mts", "VIDEO Encoded"), "2014-07-19 13:05:42");
  EXPECT_EQ(Cell("two.m2ts", "VIDEO Recorded"), "2015-12-31 23:59:58");
  EXPECT_EQ(Cell("pipe.mts", "VIDEO Recorded"), "") << "a FIFO is listed with empty cells";
  EXPECT_EQ(Cell("pipe.mts", "VIDEO Width"), "");
  EXPECT_EQ(Cell("clip.mts", "VIDEO Width").trimmed(), "320");
}

TEST_F(MediaColumns, CombinedColumnsAndDurationSums) {
  CopyFixtures({"uhd.mp4", "wav441.wav", "vbr.mp3", "long.flac"}, Root());
  WriteFile(P("music.dsf"), TaggedDsf());
  WriteFile(P("notes.txt"), "text");
  MakeDir(P("sub"));
  CopyFixtures({"hd.mp4"}, P("sub/"));
  // Pictures: size, depth and resolution, both resolutions only when they differ.
  for (const QStringList& picture : {QStringList{"-units", "PixelsPerInch", "-density", "72", P("p72.jpg")},
                                     QStringList{"-units", "PixelsPerInch", "-density", "300x150", P("p300.jpg")},
                                     QStringList{"-strip", "png24:" + P("plain.png")}}) {
    ASSERT_EQ(RunProgram("convert", QStringList{"-size", "40x30", "xc:red"} + picture, {}), 0);
  }
  options.folderSums = true;
  options.files = true;
  ListWith({"EXT Duration", "EXT Format", "EXT Dimension", "EXT Title"});
  EXPECT_EQ(Cell("p72.jpg", "EXT Dimension"), "40x30, 24 Bit, 72 Dpi");
  EXPECT_EQ(Cell("p300.jpg", "EXT Dimension"), "40x30, 24 Bit, 300/150 Dpi");
  EXPECT_EQ(Cell("plain.png", "EXT Dimension"), "40x30, 24 Bit");
  EXPECT_EQ(Cell("p72.jpg", "EXT Format"), "JPEG");
  EXPECT_EQ(Cell("p72.jpg", "EXT Duration"), "");

  auto overall = [&](const QString& name) {
    QString t = Mediainfo(P(name), "General;%OverallBitRate/String%").value(0);
    if (t.size() > 1 && t[1] == ' ') t.remove(1, 1);  // "1 411 kb/s" shows as 1411 kb/s
    return t;
  };
  EXPECT_EQ(Cell("uhd.mp4", "EXT Dimension"), "3840x2160, 25.00 Fps, " + overall("uhd.mp4"));
  EXPECT_EQ(Cell("uhd.mp4", "EXT Format"), "MPEG-4");
  EXPECT_EQ(Cell("uhd.mp4", "EXT Title"), "Four K") << "the desktop's title detail";
  EXPECT_EQ(Cell("wav441.wav", "EXT Dimension"), "44.1 kHz, 1411 kb/s");
  EXPECT_EQ(Cell("vbr.mp3", "EXT Dimension"), "44.1 kHz, " + overall("vbr.mp3") + " VBR");
  EXPECT_EQ(Cell("long.flac", "EXT Dimension"), "44.1 kHz, " + overall("long.flac") + " VBR");
  EXPECT_EQ(Cell("vbr.mp3", "EXT Format"), "MPEG Audio Layer 3");
  EXPECT_EQ(Cell("music.dsf", "EXT Dimension"), "2 822 kHz, " + overall("music.dsf"));
  EXPECT_EQ(Cell("music.dsf", "EXT Title"), "DSD Title");
  EXPECT_EQ(Cell("notes.txt", "EXT Dimension"), "");
  EXPECT_EQ(Cell("notes.txt", "EXT Format"), "");
  EXPECT_EQ(Cell("notes.txt", "EXT Duration"), "") << "a file without a length";
  EXPECT_EQ(Cell("long.flac", "EXT Duration"), "00:03:25.000");

  // The sums add the lengths of each folder's files, and the total those of all.
  qint64 top = 0;
  for (const char* name : {"uhd.mp4", "wav441.wav", "vbr.mp3", "long.flac", "music.dsf"})
    top += Mediainfo(P(name), "General;%Duration%").value(0).toLongLong();
  const qint64 below = Mediainfo(P("sub/hd.mp4"), "General;%Duration%").value(0).toLongLong();
  const QStringList sums = Lines(rows, "S");
  ASSERT_EQ(sums.size(), 2);
  const QString duration = T(Text::TXT00113) + ' ';
  EXPECT_TRUE(sums[0].endsWith(duration + FormatDurationAs(top, 0))) << sums[0].toStdString();
  EXPECT_TRUE(sums[1].endsWith(duration + FormatDurationAs(below, 0))) << sums[1].toStdString();
  const QStringList totals = Lines(rows, "X");
  EXPECT_TRUE(totals.join('\n').contains(duration + FormatDurationAs(top + below, 0))) << totals.join('\n').toStdString();
}

TEST_F(MediaColumns, DurationFormatAppliesToEveryLengthColumn) {
  CopyFixtures({"long.flac", "hd.mp4"}, Root());
  options.columns.durationFormat = 3;
  ListWith({"AUDIO Length", "VIDEO Length", "EXT Duration"});
  EXPECT_EQ(Cell("long.flac", "AUDIO Length"), "03:25");
  EXPECT_EQ(Cell("long.flac", "EXT Duration"), "03:25");
  EXPECT_EQ(Cell("hd.mp4", "VIDEO Length"), "00:00");
  options.columns.durationFormat = 5;
  ListWith({"AUDIO Length", "EXT Duration"});
  EXPECT_EQ(Cell("long.flac", "AUDIO Length"), "205");
  options.columns.durationFormat = -1;
  ListWith({"AUDIO Length"});
  EXPECT_EQ(Cell("long.flac", "AUDIO Length"), "00:03:25.000");
}

TEST_F(MediaColumns, PropertyFilter) {
  CopyFixtures({"uhd.mp4", "hd.mp4", "vbr.mp3", "long.flac", "wav441.wav"}, Root());
  WriteFile(P("notes.txt"), "text");
  MakeDir(P("sub"));
  options.files = true;
  options.folderSums = true;
  struct Case {
    int measure1, comparison1, bound1, measure2, comparison2, bound2;
    QStringList kept;
  };
  const QStringList all{"sub/", "hd.mp4", "long.flac", "notes.txt", "uhd.mp4", "vbr.mp3", "wav441.wav"};
  const Case cases[] = {
      {1, 0, 1920, 0, 0, 0, {"uhd.mp4"}},  // width > 1920: equal is not greater
      {8, 2, 60, 0, 0, 0, {"sub/", "hd.mp4", "notes.txt", "uhd.mp4", "vbr.mp3", "wav441.wav"}},  // 59.9 s is 59
      {1, 0, 1920, 8, 2, 60, {"uhd.mp4"}},
      {8, 0, 100, 7, 1, 44, {"long.flac"}},  // longer than 100 s and 44 kHz
      {6, 0, 1000, 0, 0, 0, {"uhd.mp4", "wav441.wav"}},  // bit rate above 1000 kb/s
      {2, 1, 1080, 0, 0, 0, {"hd.mp4"}},
      {5, 1, 29, 0, 0, 0, {"hd.mp4"}},  // 29.97 fps is 29
      {1, 2, 1, 0, 0, 0, {"sub/", "long.flac", "notes.txt", "vbr.mp3", "wav441.wav"}},  // no width is 0
      {0, 0, 0, 0, 0, 0, all},  // no measure drops nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.measure1 << "/" << c.comparison1 << "/" << c.bound1 << " and " << c.measure2);
    options.propertyFilter.on = true;
    options.propertyFilter.conditions[0].measure = c.measure1;
    options.propertyFilter.conditions[0].comparison = c.comparison1;
    options.propertyFilter.conditions[0].bound = c.bound1;
    options.propertyFilter.conditions[1].measure = c.measure2;
    options.propertyFilter.conditions[1].comparison = c.comparison2;
    options.propertyFilter.conditions[1].bound = c.bound2;
    ListWith({"BASE LineNumber", "EXT Duration"});
    EXPECT_EQ(Names(), c.kept);
  }

  // A dropped entry still counts in the folder's file count and size and took its line number,
  // but adds nothing to the duration sum.
  options.propertyFilter.conditions[0].measure = 1;
  options.propertyFilter.conditions[0].comparison = 0;
  options.propertyFilter.conditions[0].bound = 1920;
  options.propertyFilter.conditions[1].measure = 0;
  ListWith({"BASE LineNumber", "EXT Duration"});
  EXPECT_EQ(Cell("uhd.mp4", "BASE LineNumber").trimmed(), "5") << "four entries sort before it";
  const QStringList sums = Lines(rows, "S");
  ASSERT_EQ(sums.size(), 1) << "the empty subfolder gets no part of its own";
  EXPECT_TRUE(sums[0].contains(T(Text::TXT00111) + " 6")) << sums[0].toStdString();
  EXPECT_TRUE(sums[0].endsWith(T(Text::TXT00113) + " 00:00:00.200")) << sums[0].toStdString();
  options.propertyFilter.on = false;
}

TEST_F(MediaColumns, SortByDuration) {
  CopyFixtures({"uhd.mp4", "wav441.wav", "vbr.mp3", "long.flac", "tagged.mp3"}, Root());
  WriteFile(P("music.dsf"), TaggedDsf(2'822'400ull * 10));   // 10 s by its header
  WriteFile(P("broken.dsf"), "DSD but nothing else");
  WriteFile(P("notes.txt"), "text");
  options.files = true;
  options.folders = false;
  options.fileSort.on = true;
  options.fileSort.key = 6;
  options.fileSort.descending = false;
  ListWith({});
  // Files without a length sort first, in name order.
  EXPECT_EQ(Names(), QStringList({"broken.dsf", "notes.txt", "uhd.mp4", "tagged.mp3", "wav441.wav", "music.dsf",
                                  "vbr.mp3", "long.flac"}));
  options.fileSort.descending = true;
  ListWith({});
  EXPECT_EQ(Names(), QStringList({"long.flac", "vbr.mp3", "music.dsf", "wav441.wav", "tagged.mp3", "uhd.mp4",
                                  "broken.dsf", "notes.txt"}));

  // Without the media library only the DSF file has a length.
  UnloadMediaInfo();
  options.fileSort.descending = false;
  ListWith({"AUDIO Length", "EXT Duration"});
  EXPECT_EQ(Names(), QStringList({"broken.dsf", "long.flac", "notes.txt", "tagged.mp3", "uhd.mp4", "vbr.mp3",
                                  "wav441.wav", "music.dsf"}));
  EXPECT_EQ(Cell("long.flac", "AUDIO Length"), "");
  EXPECT_EQ(Cell("long.flac", "EXT Duration"), "");
  ASSERT_TRUE(LoadMediaInfo());
  options.fileSort.on = false;
}

// True when the media library is mapped into this process.
bool MediaLibraryLoadedHere() { return ReadFile("/proc/self/maps").contains("libmediainfo"); }

// The media describers (tbu-media children) are the only parsers: the library is never loaded
// here. When no describer can be had, every audio, video and combined cell is empty; when the
// describers cannot read a file (or end at once, lie about the file, answer nonsense or never
// answer), a file gets at most what the image-metadata tool gives; the listing ends in every case.
TEST_F(MediaColumns, DescribersAreTheOnlyParsers) {
  QStringList names;
  for (const FixtureRecipe& r : FixtureRecipes()) names << QLatin1String(r.name);
  CopyFixtures(names, Root());
  WriteFile(P("music.dsf"), TaggedDsf());
  WriteFile(P("noise.mkv"), QByteArray(5000, '\x5A'));
  ASSERT_EQ(::mkfifo(NativePath(P("x.mp3")).c_str(), 0600), 0);
  options.files = true;
  QStringList chosen;
  for (const ColumnDefinition& d : ColumnList)
    if (d.columnId.startsWith(QLatin1String("AUDIO ")) || d.columnId.startsWith(QLatin1String("VIDEO "))) chosen << d.columnId;
  chosen << "EXT Duration" << "EXT Format" << "EXT Dimension";

  const int savedLimit = MediaAnswerLimitMs;
  TempFolder bin;
  auto listWithTool = [&](const QByteArray& script) {
    UseDescriber(bin, script);
    ListWith(chosen);
  };

  listWithTool("real");
  EXPECT_GT(MediaDescriberCount(), 0);
  EXPECT_FALSE(MediaLibraryLoadedHere());
  const std::vector<Row> reference = rows;
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO Title"), "Song Title");
  EXPECT_EQ(Cell("uhd.mp4", "VIDEO Width").trimmed(), "3840");
  EXPECT_EQ(Cell("music.dsf", "EXT Duration"), "00:00:03.004");
  // A parameter a plain description lacks is read on demand, from the file as it is.
  ASSERT_TRUE(MediaInfoOpenFile(P("vbr.mp3")));
  EXPECT_EQ(MediaInfoGet(MediaGeneral, 0, "Duration"), Mediainfo(P("vbr.mp3"), "General;%Duration%").value(0));
  EXPECT_EQ(MediaInfoGet(MediaGeneral, 0, "FileSize"), Mediainfo(P("vbr.mp3"), "General;%FileSize%").value(0));
  EXPECT_EQ(MediaInfoGet(MediaAudio, 0, "Format_Version"), Mediainfo(P("vbr.mp3"), "Audio;%Format_Version%").value(0));
  EXPECT_EQ(MediaInfoGet(MediaAudio, 1, "Format_Version"), "");
  EXPECT_EQ(MediaInfoGet(MediaGeneral, 0, "No\tsuch"), "");
  ASSERT_TRUE(MediaInfoOpenFile(P("uhd.mp4")));
  EXPECT_EQ(MediaInfoGet(MediaVideo, 0, "Width"), "3840");
  EXPECT_EQ(MediaInfoGet(MediaVideo, 0, "ChromaSubsampling"), Mediainfo(P("uhd.mp4"), "Video;%ChromaSubsampling%").value(0));
  EXPECT_FALSE(MediaLibraryLoadedHere());

  // Fewer files from here on: a stand-in that never answers costs a time limit for each.
  for (const QString& name : names) {
    if (name != "tagged.mp3" && name != "long.flac" && name != "uhd.mp4") {
      ASSERT_TRUE(QFile::remove(P(name)));
    }
  }
  // No describer: no media value and no fallback to the tool.
  listWithTool("");
  EXPECT_FALSE(MediaInfoReady());
  const std::vector<Row> empty = rows;
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO Title"), "");
  EXPECT_EQ(Cell("long.flac", "AUDIO Length"), "");
  // A describer that reads its control sample and no listed file: the tool's values alone. One
  // that never answers spends no processor time: it is ended at the wall-clock ceiling.
  MediaAnswerLimitMs = 300;
  const int savedFloor = AnswerCeilingFloorMs;
  AnswerCeilingFloorMs = 300;
  listWithTool("{ IFS= read -r l; printf '%s\\n' \"$l\"; } | '" + QByteArray(TBU_MEDIA_BINARY) +
               "' \"$@\"\nwhile IFS= read -r l; do printf 'F - - - - - 0\\nE\\n'; done");
  EXPECT_TRUE(MediaInfoReady());
  const std::vector<Row> toolOnly = rows;
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO Title"), "");
  EXPECT_EQ(Cell("long.flac", "AUDIO Length"), "00:03:25.000") << "the tool's duration";
  ASSERT_EQ(toolOnly.size(), empty.size());

  // Describers that read no file, not even their control sample: given up, they leave the media
  // values empty (and the listing says so).
  const char* const standIns[] = {
      "exit 3",
      "echo READY; exit 0",
      "echo READY; while IFS= read -r l; do printf 'F - - - - - 0\\nE\\n'; done",
      "echo READY; while IFS= read -r l; do printf 'F 1 2 3 4 5 1\\nV 0 0 Title\\tforged\\nE\\n'; done",
      "echo READY; while IFS= read -r l; do printf 'nonsense\\nE\\n'; done",
      "echo READY; exec sleep 600",
  };
  // A describer runs under the address-space limit of every reader of outside documents.
  const QString limitFile = bin.file("limit");
  listWithTool("ulimit -v >'" + QFile::encodeName(limitFile) + "'; exit 3");
  EXPECT_EQ(ReadFile(limitFile).trimmed().toLongLong(), DocumentToolAddressSpace / 1024);
  for (const char* script : standIns) {
    SCOPED_TRACE(script);
    listWithTool(script);
    ASSERT_EQ(rows.size(), empty.size());
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_TRUE(rows[i] == empty[i] || rows[i] == toolOnly[i]) << rows[i].zeile.toStdString();
  }
  MediaAnswerLimitMs = savedLimit;
  AnswerCeilingFloorMs = savedFloor;
  RestorePath();
  ASSERT_TRUE(MediaInfoReady());
}

// A describer's budget for a file is processor time: one that answers after more wall-clock time
// than its budget, without spending it (a busy machine, a slow disk), gives its values; one that
// spends it is ended (FileThatHoldsTheLibraryCostsOneTimeLimit).
TEST_F(MediaColumns, ADescriberThatAnswersLateWithoutSpendingGivesItsValues) {
  CopyFixtures({"wav8k.wav", "tagged.mp3"}, Root());
  options.files = true;
  const QStringList chosen{"AUDIO Title", "AUDIO SamplingRate", "EXT Duration"};
  TempFolder bin;
  UseDescriber(bin, "real");
  ListWith(chosen);
  const std::vector<Row> reference = rows;
  ASSERT_EQ(Cell("tagged.mp3", "AUDIO Title"), "Song Title");
  const int savedLimit = MediaAnswerLimitMs, before = MediaDescriberTimeOuts();
  MediaAnswerLimitMs = 300;
  // Ours, each answer held back 0.6 s by a shell that waits for it.
  UseDescriber(bin, "'" + QByteArray(TBU_MEDIA_BINARY) +
                        "' \"$@\" | while IFS= read -r l; do [ \"$l\" = E ] && sleep 0.6; printf '%s\\n' \"$l\"; done");
  ListWith(chosen);
  MediaAnswerLimitMs = savedLimit;
  EXPECT_EQ(rows, reference);
  EXPECT_EQ(MediaDescriberTimeOuts(), before);
  EXPECT_TRUE(made->toolLosses.empty());
}

// A describer that cannot be had leaves each regular media file without its values: a loss of
// the listing, counted once per file, with why. One that ends after every few answers is
// replaced, and the file it ended on is asked once more: every file gets its values, no loss.
TEST_F(MediaColumns, FilesNoDescriberCanAnswerAreLossesOfTheListing) {
  CopyFixtures({"wav8k.wav"}, Root());
  for (int i = 1; i < 6; ++i) ASSERT_TRUE(QFile::copy(P("wav8k.wav"), P(QString("w%1.wav").arg(i))));
  WriteFile(P("notes.txt"), "not music");
  ASSERT_EQ(::mkfifo(NativePath(P("pipe.wav")).c_str(), 0600), 0);
  options.files = true;
  const QStringList chosen{"AUDIO SamplingRate", "AUDIO Format", "EXT Duration"};
  TempFolder bin;
  UseDescriber(bin, "real");
  ListWith(chosen);
  EXPECT_TRUE(made->toolLosses.empty());
  const std::vector<Row> reference = rows;
  EXPECT_EQ(Cell("w5.wav", "AUDIO SamplingRate").trimmed(), "8");

  struct Case {
    const char* what;
    QByteArray script;
    qint64 lost;  // 0: every file gets its values
    ToolLossCause cause;
  } cases[] = {
      {"none installed", "", 6, ToolLossCause::NotInstalled},
      {"ends at once", "exit 3", 6, ToolLossCause::NotStarted},
      {"ends before it is ready", "exit 1", 6, ToolLossCause::NoFirstAnswer},
      // Ours behind a gate that lets two questions through, line by line, and then ends its input.
      {"answers two, then ends",
       "n=0; while [ $n -lt 2 ] && IFS= read -r l; do printf '%s\\n' \"$l\"; n=$((n+1)); done | '" +
           QByteArray(TBU_MEDIA_BINARY) + "' \"$@\"",
       0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseDescriber(bin, c.script);
    ListWith(chosen);
    if (c.lost == 0) {
      EXPECT_TRUE(made->toolLosses.empty());
      EXPECT_EQ(rows, reference);
      continue;
    }
    EXPECT_EQ(Cell("w5.wav", "AUDIO SamplingRate").trimmed(), "");
    ASSERT_EQ(made->toolLosses.size(), 1u);
    EXPECT_EQ(made->toolLosses[0].tool, "tbu-media");
    EXPECT_EQ(made->toolLosses[0].files, c.lost);
    EXPECT_EQ(int(made->toolLosses[0].cause), int(c.cause));
  }
}

// Without the describers, a listing misses their values only for the files its columns read them
// of: audio files for audio columns, videos for video columns, both for the columns of every kind
// (and the property filter). The files it counts are those whose rows differ from a listing that
// has the describers.
TEST_F(MediaColumns, ALostDescriberIsCountedOnlyForTheFilesTheColumnsAskItAbout) {
  CopyFixtures({"wav8k.wav", "long.flac", "tagged.mp3", "hd.mp4", "uhd.mp4"}, Root());
  WriteFile(P("notes.txt"), "text");
  options.files = true;
  const struct {
    QStringList columns;
    qint64 lost;
  } cases[] = {
      {{"AUDIO SamplingRate"}, 3},
      {{"VIDEO Width"}, 2},
      {{"AUDIO SamplingRate", "VIDEO Width"}, 5},
      {{"EXT Duration"}, 5},
      {{"EXIF Width"}, 0},
  };
  TempFolder bin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns.join(' ').toStdString());
    UseDescriber(bin, "real");
    ListWith(c.columns);
    EXPECT_TRUE(made->toolLosses.empty());
    const std::vector<Row> with = rows;
    UseDescriber(bin, "");
    ListWith(c.columns);
    qint64 differing = 0;
    ASSERT_EQ(rows.size(), with.size());
    for (size_t i = 0; i < rows.size(); ++i) differing += rows[i] == with[i] ? 0 : 1;
    EXPECT_EQ(differing, c.lost);
    if (c.lost == 0) {
      EXPECT_TRUE(made->toolLosses.empty());
      continue;
    }
    ASSERT_EQ(made->toolLosses.size(), 1u);
    EXPECT_EQ(made->toolLosses[0].tool, "tbu-media");
    EXPECT_EQ(made->toolLosses[0].files, c.lost);
  }
}

// A 14-byte TIFF whose first image directory points at itself holds the media library for good.
// Named as a picture or as a video it costs one time limit and gives empty cells; the listing
// goes on, and the file is asked about once, however many columns want it and however often it
// is listed.
TEST_F(MediaColumns, FileThatHoldsTheLibraryCostsOneTimeLimit) {
  CopyFixtures({"tagged.mp3", "hd.mp4"}, Root());
  const QByteArray loop("II*\0\x08\0\0\0\0\0\x08\0\0\0", 14);
  WriteFile(P("loop.tif"), loop);
  WriteFile(P("loop.mp4"), loop);
  WriteFile(P("loop.mp3"), loop);
  options.files = true;
  const int savedLimit = MediaAnswerLimitMs;
  MediaAnswerLimitMs = 1500;
  const int before = MediaDescriberTimeOuts();
  const QStringList chosen{"DOCS Title", "EXT Title", "VIDEO Width", "EXT Duration", "AUDIO Title", "AUDIO Length"};
  ListWith(chosen);
  EXPECT_EQ(Names(), QStringList({"hd.mp4", "loop.mp3", "loop.mp4", "loop.tif", "tagged.mp3"}));
  for (const char* name : {"loop.tif", "loop.mp4", "loop.mp3"})
    for (const QString& column : chosen) EXPECT_EQ(Cell(name, column), "") << name << " " << column.toStdString();
  EXPECT_EQ(Cell("hd.mp4", "VIDEO Width").trimmed(), "1920");
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO Title"), "Song Title");
  EXPECT_EQ(Cell("tagged.mp3", "EXT Title"), "Song Title");
  EXPECT_EQ(MediaDescriberTimeOuts() - before, 3) << "one time limit per file";
  EXPECT_TRUE(made->toolLosses.empty()) << "a damaged file is no loss";
  EXPECT_FALSE(MediaLibraryLoadedHere());

  // Listed again, sorted by their lengths (which ask the describers too): no new wait.
  options.fileSort.on = true;
  options.fileSort.key = 6;
  ListWith(chosen);
  EXPECT_EQ(Cell("loop.mp4", "EXT Duration"), "");
  EXPECT_EQ(Cell("hd.mp4", "VIDEO Width").trimmed(), "1920");
  EXPECT_EQ(MediaDescriberTimeOuts() - before, 3);
  options.fileSort.on = false;

  // Once changed, it is another file and asked about again.
  WriteFile(P("loop.mp4"), loop + QByteArray(2, '\0'));
  EXPECT_EQ(MediaInfoDetail(P("loop.mp4"), MediaGeneral, 0, "Title"), "");
  EXPECT_EQ(MediaDescriberTimeOuts() - before, 4);
  EXPECT_EQ(MediaInfoDetail(P("tagged.mp3"), MediaGeneral, 0, "Title"), "Song Title") << "the describers go on";
  MediaAnswerLimitMs = savedLimit;
}

// Damaged small files that hold the library cost seconds of processor time each under the default
// limit (2 s and 1 s per MiB, at most 20 s), and the children that hold them run out their times
// side by side.
TEST_F(MediaColumns, DamagedSmallFilesCostSecondsNotTheWholeLimit) {
  const QByteArray loop("II*\0\x08\0\0\0\0\0\x08\0\0\0", 14);
  for (const char* name : {"loop.tif", "loop.mp4", "loop.mp3", "loop.mkv"}) WriteFile(P(name), loop);
  options.files = true;
  const int savedLimit = MediaAnswerLimitMs;
  MediaAnswerLimitMs = 20000;
  const int before = MediaDescriberTimeOuts();
  QElapsedTimer took;
  took.start();
  const long long cpuBefore = ReapedChildrenCpuMs();
  ListWith({"EXT Title", "VIDEO Width", "EXT Duration", "AUDIO Title"});
  MediaAnswerLimitMs = savedLimit;
  EXPECT_EQ(MediaDescriberTimeOuts() - before, 4);
  // Processor time, which a busy machine stretches in wall-clock time, not in what is spent.
  EXPECT_LT(ReapedChildrenCpuMs() - cpuBefore, 15000) << "four files, about 2 s each";
  EXPECT_GE(took.elapsed(), 2000) << "the whole budget of a small file";
  EXPECT_EQ(Cell("loop.mkv", "EXT Duration"), "");
}

// Many files in one folder go to several describers side by side, and a damaged one among them
// holds only its own child: every other file keeps the cells of its own content.
TEST_F(MediaColumns, ManyFilesKeepTheirOwnCellsWhileADamagedOneTimesOut) {
  const QStringList kinds{"tagged.mp3", "long.flac", "wav8k.wav", "hd.mp4"};
  const QStringList chosen{"AUDIO Title", "AUDIO Length", "AUDIO SamplingRate", "VIDEO Width", "EXT Duration"};
  options.files = true;
  CopyFixtures(kinds, Root());
  ListWith(chosen);
  QHash<QString, QStringList> expected;
  for (const QString& kind : kinds) {
    for (const QString& column : chosen) expected[kind] << Cell(kind, column);
    ASSERT_FALSE(expected[kind].join(QString()).trimmed().isEmpty()) << kind.toStdString();
    ASSERT_TRUE(QFile::remove(P(kind)));
  }
  QHash<QString, QString> kindOf;
  for (int i = 0; i < 40; ++i) {
    const QString kind = kinds[i % kinds.size()];
    const QString name = QStringLiteral("f%1.%2").arg(i, 2, 10, QChar(u'0')).arg(QFileInfo(kind).suffix());
    ASSERT_TRUE(QFile::copy(MediaFixtures() + kind, P(name)));
    kindOf[name] = kind;
  }
  WriteFile(P("f05x.mp4"), QByteArray("II*\0\x08\0\0\0\0\0\x08\0\0\0", 14));
  const int savedLimit = MediaAnswerLimitMs;
  MediaAnswerLimitMs = 1000;
  const int before = MediaDescriberTimeOuts();
  ListWith(chosen);
  MediaAnswerLimitMs = savedLimit;
  EXPECT_EQ(MediaDescriberTimeOuts() - before, 1);
  EXPECT_GT(MediaDescriberCount(), 1);
  for (const QString& column : chosen) EXPECT_EQ(Cell("f05x.mp4", column), "") << column.toStdString();
  for (auto it = kindOf.cbegin(); it != kindOf.cend(); ++it)
    for (qsizetype c = 0; c < chosen.size(); ++c)
      EXPECT_EQ(Cell(it.key(), chosen[c]), expected[it.value()][c]) << it.key().toStdString() << " " << chosen[c].toStdString();
}

TEST(AnswerLimits, GrowWithTheFileUpToTheirCap) {
  const struct {
    qint64 size;
    int cap, expected;
  } cases[] = {
      {0, 20000, 2000},       {14, 20000, 2000},         {1 << 20, 20000, 3000},
      {3 << 19, 20000, 3500}, {18ll << 20, 20000, 20000}, {1ll << 40, 20000, 20000},
      {1ll << 62, 20000, 20000}, {-1, 20000, 2000},       {14, 300, 300},
  };
  for (const auto& c : cases) EXPECT_EQ(AnswerLimitMs(c.size, c.cap), c.expected) << c.size << " " << c.cap;
}

TEST_F(MediaColumns, DamagedAndNonRegularFilesGiveEmptyCells) {
  CopyFixtures({"tagged.mp3", "uhd.mp4"}, Root());
  const QByteArray mp3 = ReadFile(P("tagged.mp3"));
  WriteFile(P("cut.mp3"), mp3.left(200));
  WriteFile(P("noise.mkv"), QByteArray(5000, '\x5A'));
  ASSERT_EQ(::mkfifo(NativePath(P("x.mp3")).c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(NativePath(P("y.mp4")).c_str(), 0600), 0);
  struct stat before{};
  ASSERT_EQ(::stat(NativePath(P("tagged.mp3")).c_str(), &before), 0);
  options.files = true;
  ListWith({"AUDIO Title", "AUDIO Length", "VIDEO Width", "EXT Duration", "EXT Dimension"});
  EXPECT_EQ(Names(), QStringList({"cut.mp3", "noise.mkv", "tagged.mp3", "uhd.mp4", "x.mp3", "y.mp4"}));
  for (const char* name : {"x.mp3", "y.mp4", "noise.mkv"})
    for (const QString& column : columns.mid(1)) EXPECT_EQ(Cell(name, column), "") << name << " " << column.toStdString();
  EXPECT_EQ(Cell("cut.mp3", "AUDIO Title"), "") << "the tag is cut off";
  EXPECT_EQ(Cell("tagged.mp3", "AUDIO Title"), "Song Title");
  EXPECT_EQ(ReadFile(P("tagged.mp3")), mp3) << "nothing is written to a media file";
  struct stat after{};
  ASSERT_EQ(::stat(NativePath(P("tagged.mp3")).c_str(), &after), 0);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

}  // namespace
