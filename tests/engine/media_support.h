#pragma once
// Audio and video files for the media tests, made by sox and ffmpeg once per build tree (in
// test-fixtures/ beside the program, under a lock, so that test processes running side by side
// share them), DSF files built byte by byte, and mediainfo's own answers to compare with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "test_support.h"

namespace mediatest {

// The recipe of every fixture: file name, program, arguments ("OUT" stands for the file's path,
// which is appended when no argument names it).
struct FixtureRecipe {
  const char* name;
  const char* program;
  QStringList args;
};

inline QList<FixtureRecipe> FixtureRecipes() {
  const QStringList quiet{"-v", "error", "-y"};
  return {
      {"wav441.wav", "sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "OUT", "trim", "0", "5"}},
      {"wav8k.wav", "sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", "OUT", "trim", "0", "1"}},
      {"wav192.wav", "sox", {"-n", "-r", "192000", "-c", "8", "-b", "24", "-e", "signed-integer", "OUT", "trim", "0", "0.5"}},
      {"long.flac", "sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", "OUT", "trim", "0", "205"}},
      {"tagged.mp3", "ffmpeg",
       quiet + QStringList{"-f", "lavfi", "-i", "sine=f=440:d=3", "-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.04",
                           "-map", "0:a", "-map", "1:v", "-frames:v", "1", "-c:a", "libmp3lame", "-b:a", "320k",
                           "-c:v", "png", "-disposition:v", "attached_pic", "-id3v2_version", "3",
                           "-metadata", "title=Song Title", "-metadata", "artist=The Artist", "-metadata",
                           "album=The Album", "-metadata", "album_artist=Duo / Duo", "-metadata", "track=7/12",
                           "-metadata", "disc=2/3", "-metadata", "genre=Jazz", "-metadata", "composer=Comp Oser",
                           "-metadata", "publisher=Pub", "-metadata", "copyright=(c) 2020", "-metadata", "TBPM=120",
                           "-metadata", "TKEY=Am ", "-metadata", "date=2019", "-f", "mp3"}},
      {"vbr.mp3", "ffmpeg",
       quiet + QStringList{"-f", "lavfi", "-i", "sine=f=440:d=59.9", "-c:a", "libmp3lame", "-q:a", "4", "-f", "mp3"}},
      {"rated.flac", "ffmpeg",
       quiet + QStringList{"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "2", "-c:a", "flac", "-metadata",
                           "RATING=4", "-metadata", "comment=Flac comment", "-metadata", "album_artist=Ann / Bob",
                           "-f", "flac"}},
      {"uhd.mp4", "ffmpeg",
       quiet + QStringList{"-f", "lavfi", "-i", "color=c=blue:size=3840x2160:rate=25:duration=0.2", "-f", "lavfi", "-i",
                           "sine=d=0.2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-metadata",
                           "title=Four K", "-metadata", "creation_time=2021-03-04T05:06:07Z", "-metadata",
                           "location=-51.5000-000.1275/", "-shortest", "-f", "mp4"}},
      {"hd.mp4", "ffmpeg",
       quiet + QStringList{"-f", "lavfi", "-i", "color=c=green:size=1920x1080:rate=30000/1001:duration=0.2", "-c:v",
                           "libx264", "-preset", "ultrafast", "-f", "mp4"}},
      {"tracks.mkv", "ffmpeg",
       quiet + QStringList{"-f", "lavfi", "-i", "color=c=gray:size=160x120:rate=25:duration=0.5", "-f", "lavfi", "-i",
                           "sine=d=0.5", "-f", "lavfi", "-i", "sine=d=0.5:f=300", "-f", "lavfi", "-i",
                           "sine=d=0.5:f=500", "-i", "SUBTITLES", "-map", "0", "-map", "1", "-map", "2", "-map", "3",
                           "-map", "4", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3", "-ac:a:0", "2",
                           "-ac:a:1", "6", "-ac:a:2", "2", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1",
                           "language=deu", "-metadata:s:s:0", "language=fra", "-c:s", "srt", "-f", "matroska"}},
      {"clip.mts", "ffmpeg",
       quiet + QStringList{"-f", "lavfi", "-i", "color=c=white:size=320x240:rate=25:duration=0.5", "-f", "lavfi", "-i",
                           "sine=d=0.5", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}},
  };
}

// The folder of the made files ("/" at its end); empty (and a test failure) when they cannot be made.
inline QString MediaFixtures() {
  const QString base = QFileInfo(QStringLiteral(TABULON_BINARY)).absolutePath() + QStringLiteral("/test-fixtures/");
  const QString done = base + QStringLiteral("media-1/");
  if (QFile::exists(done + QStringLiteral(".complete"))) return done;
  QDir().mkpath(base);
  const int lock = ::open(QFile::encodeName(base + QStringLiteral("media.lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    ADD_FAILURE() << "the fixture lock cannot be taken";
    return QString();
  }
  QString result = done;
  if (!QFile::exists(done + QStringLiteral(".complete"))) {
    QDir(done).removeRecursively();
    const QString making = base + QStringLiteral("media-making/");
    QDir(making).removeRecursively();
    QDir().mkpath(making);
    WriteFile(making + QStringLiteral("subtitles.srt"), "1\n00:00:00,000 --> 00:00:00,400\nHello\n");
    for (FixtureRecipe r : FixtureRecipes()) {
      r.args.replaceInStrings(QStringLiteral("SUBTITLES"), making + QStringLiteral("subtitles.srt"));
      const QString out = making + QLatin1String(r.name);
      if (r.args.contains(QStringLiteral("OUT"))) r.args.replaceInStrings(QStringLiteral("OUT"), out);
      else r.args << out;
      QString err;
      if (RunProgram(QLatin1String(r.program), r.args, {}, &err) != 0) {
        ADD_FAILURE() << r.name << ": " << err.toStdString();
        result.clear();
        break;
      }
    }
    QFile::remove(making + QStringLiteral("subtitles.srt"));
    if (!result.isEmpty()) {
      WriteFile(making + QStringLiteral(".complete"), "");
      if (::rename(QFile::encodeName(making.chopped(1)).constData(), QFile::encodeName(done.chopped(1)).constData()) != 0) {
        ADD_FAILURE() << "the fixtures cannot be put in place";
        result.clear();
      }
    }
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return result;
}

// Copies made files into `folder` (ending with "/").
inline void CopyFixtures(const QStringList& names, const QString& folder) {
  const QString from = MediaFixtures();
  ASSERT_FALSE(from.isEmpty());
  QDir().mkpath(folder);
  for (const QString& n : names) {
    QFile::remove(folder + n);
    ASSERT_TRUE(QFile::copy(from + n, folder + n)) << n.toStdString();
  }
}

// mediainfo's answer for a template section such as "General;%Title%|%Performer%", split at "|".
inline QStringList Mediainfo(const QString& path, const QString& section) {
  QProcess p;
  p.start(QStringLiteral("mediainfo"), {QStringLiteral("--Inform=") + section, path});
  p.waitForFinished(30000);
  QString out = QString::fromUtf8(p.readAllStandardOutput());
  while (out.endsWith(u'\n') || out.endsWith(u'\r')) out.chop(1);
  return out.split(u'|');
}

// ---- DSF files built byte by byte ----

inline void Put32(QByteArray& b, quint32 v) {
  for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
}
inline void Put64(QByteArray& b, quint64 v) {
  for (int i = 0; i < 8; ++i) b += char((v >> (8 * i)) & 0xFF);
}

// An ID3v2 frame (version 3 sizes: plain big-endian).
inline QByteArray Frame(const char* id, const QByteArray& content) {
  QByteArray f(id, 4);
  const quint32 n = quint32(content.size());
  f += char(n >> 24);
  f += char(n >> 16);
  f += char(n >> 8);
  f += char(n);
  f += QByteArray(2, '\0');
  return f + content;
}

// A tag of `major` version whose header claims `claimedSize` bytes (its real size when -1).
inline QByteArray Tag(const QByteArray& frames, int major = 3, qint64 claimedSize = -1) {
  const quint32 size = quint32(claimedSize < 0 ? frames.size() : claimedSize);
  QByteArray t("ID3");
  t += char(major);
  t += QByteArray(2, '\0');
  t += char((size >> 21) & 0x7F);
  t += char((size >> 14) & 0x7F);
  t += char((size >> 7) & 0x7F);
  t += char(size & 0x7F);
  return t + frames;
}

// A DSD stream file: the DSD and fmt chunks, a small data chunk and `tag` at the end (a metadata
// offset of 0 without one).
inline QByteArray Dsf(quint32 rate, quint64 samples, const QByteArray& tag = QByteArray(), quint32 channels = 2) {
  const QByteArray data(4096 * 2, '\x69');
  const quint64 dataEnd = 28 + 52 + 12 + quint64(data.size());
  QByteArray b("DSD ");
  Put64(b, 28);
  Put64(b, dataEnd + quint64(tag.size()));
  Put64(b, tag.isEmpty() ? 0 : dataEnd);
  b += "fmt ";
  Put64(b, 52);
  Put32(b, 1);  // version
  Put32(b, 0);  // format: DSD raw
  Put32(b, 2);  // channel type: stereo
  Put32(b, channels);
  Put32(b, rate);
  Put32(b, 1);  // bits per sample
  Put64(b, samples);
  Put32(b, 4096);  // block size per channel
  Put32(b, 0);
  b += "data";
  Put64(b, 12 + quint64(data.size()));
  return b + data + tag;
}

}  // namespace mediatest
