// A batch run of the real program over a music folder and a video folder: the audio and video
// columns, the property filter and the sort by duration of a list configuration reach the CSV file.
#include <gtest/gtest.h>

#include <QFile>

#include "engine/media_support.h"
#include "program_run.h"
#include "test_support.h"

using namespace programtest;
using namespace mediatest;

namespace {

// Keeps only the lines, split on CRLF, that start with a quote and hold a quoted ";" separator.
// Any blank or non-cell line drops out, so lines[0] is the header row and the files follow in sort
// order.
QStringList CsvLines(const QString& path) {
  QStringList lines;
  for (const QString& l : QString::fromUtf8(ReadFile(path)).split("\r\n"))
    if (l.startsWith("\"") && l.contains("\";\"")) lines << l;
  return lines;
}

TEST(MediaRun, BatchCsvCarriesTheAudioColumns) {
  Sandbox box;
  const QString music = box.folder("Music");
  CopyFixtures({"tagged.mp3", "long.flac", "wav8k.wav"}, music);
  WriteFile(music + "notes.txt", "not music");
  // The list configuration is UTF-8 with a byte order mark and CRLF lines. It picks the name,
  // seven audio columns and the duration, and its three sort keys are what the assertions below
  // expect to give longest first.
  WriteFile(box.file("music.tbu"),
            "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|AUDIO Title|AUDIO Artist|AUDIO Album|AUDIO Track|"
            "AUDIO Length|AUDIO BitRate|AUDIO SamplingRate|EXT Duration\r\n"
            "Sortierfolge = 1\r\nSortierFormat = 6\r\nSortierrichtung = 1\r\n");
  QString err;
  // The program gets the folder, the configuration and an "output,csv,<base>" target, and writes
  // its file at the base plus ".csv".
  auto run = box.Start({music, box.file("music.tbu"), "output,csv," + box.file("music")});
  ASSERT_EQ(Finish(*run, &err), 0) << err.toStdString();

  const QStringList lines = CsvLines(box.file("music.csv"));
  // There are five rows: the header and all four files. notes.txt is counted too, since nothing
  // filters it out.
  ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
  // The first 40 characters are exactly the first five header cells: 7 for "Name", 8 for "Title",
  // 9 for "Artist" and 8 each for "Album" and "Track", with quotes and separators counted.
  EXPECT_EQ(lines[0].left(40), "\"Name\";\"Title\";\"Artist\";\"Album\";\"Track\";");
  // Longest first; the text file has no length and comes last.
  EXPECT_TRUE(lines[1].startsWith("\"long.flac\";")) << lines[1].toStdString();
  // A 205-second file shows as 00:03:25.000 in hours, minutes, seconds and milliseconds.
  EXPECT_TRUE(lines[1].contains("\"00:03:25.000\"")) << lines[1].toStdString();
  // The tags are checked in column order. Length is checked only up to the whole seconds, so the
  // milliseconds may vary.
  EXPECT_TRUE(lines[2].startsWith("\"tagged.mp3\";\"Song Title\";\"The Artist\";\"The Album\";\"7\";\"00:00:03."))
      << lines[2].toStdString();
  // Bit rate, then sampling rate, in the form the program writes them (44.1 here, 8 for the wav
  // below).
  EXPECT_TRUE(lines[2].contains(";\"320\";\"44.1\";")) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith("\"wav8k.wav\";")) << lines[3].toStdString();
  EXPECT_TRUE(lines[3].contains(";\"128\";\"8\";\"00:00:01.000\"")) << lines[3].toStdString();
  // A file with no audio stream still gets a row, with empty audio cells.
  EXPECT_TRUE(lines[4].startsWith("\"notes.txt\";\"\";")) << lines[4].toStdString();
}

TEST(MediaRun, BatchCsvFiltersVideosByWidth) {
  Sandbox box;
  const QString videos = box.folder("Videos");
  CopyFixtures({"uhd.mp4", "hd.mp4", "tracks.mkv"}, videos);
  // FilterAvProperties turns the filter on with one condition: property index 1, comparison 0,
  // value 300. As the row count below shows, it keeps two of the three videos and drops
  // tracks.mkv.
  WriteFile(box.file("videos.tbu"),
            "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|VIDEO Width|VIDEO Height|VIDEO FrameRate|VIDEO FormatVideo|"
            "VIDEO AudioTracks|VIDEO SubtitleTracks|EXT Dimension\r\n"
            "FilterAvProperties = 1\r\nFilterAvPropName1 = 1\r\nFilterAvPropComp1 = 0\r\nFilterAvPropValue1 = 300\r\n");
  QString err;
  auto run = box.Start({videos, box.file("videos.tbu"), "output,csv," + box.file("videos")});
  ASSERT_EQ(Finish(*run, &err), 0) << err.toStdString();
  const QStringList lines = CsvLines(box.file("videos.csv"));
  // There are three rows: the header plus the two videos that pass the filter.
  ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
  // hd.mp4 has empty audio and subtitle track cells. Its dimension cell starts with width x height
  // and then the frame rate.
  EXPECT_TRUE(lines[1].startsWith("\"hd.mp4\";\"1920\";\"1080\";\"29.97\";\"AVC\";\"\";\"\";\"1920x1080, 29.97 Fps,"))
      << lines[1].toStdString();
  // uhd.mp4's audio tracks cell describes its single track: channel count, layout, codec and rate.
  EXPECT_TRUE(lines[2].startsWith("\"uhd.mp4\";\"3840\";\"2160\";\"25.00\";\"AVC\";\"1ch FrontC AAC 44kHz "))
      << lines[2].toStdString();
}

}  // namespace
