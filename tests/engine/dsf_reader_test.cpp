// The DSF reader on files built byte by byte: header values, the length checked against the media
// library's own tool, the ID3v2.3 text frames in every encoding, and damaged or lying files read
// without leaving them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QProcess>

#include "common/paths.h"
#include "engine/dsf_reader.h"
#include "media_support.h"
#include "test_support.h"

using namespace mediatest;

namespace {

QByteArray Utf16Le(const QString& s, bool bom) {
  QByteArray b = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
  for (QChar c : s) {
    b += char(c.unicode() & 0xFF);
    b += char(c.unicode() >> 8);
  }
  return b;
}

QByteArray Utf16Be(const QString& s) {
  QByteArray b;
  for (QChar c : s) {
    b += char(c.unicode() >> 8);
    b += char(c.unicode() & 0xFF);
  }
  return b;
}

QString MediainfoDuration(const QString& path) { return Mediainfo(path, "General;%Duration%").value(0); }

TEST(DsfReader, HeaderAndTagFrames) {
  TempFolder dir;
  const QByteArray frames =
      Frame("APIC", QByteArray("\0image/png\0\x03\0", 13) + QByteArray(287, 'x')) +  // 300 bytes before TIT2
      Frame("TIT2", QByteArray("\0Caf\xE9 au lait", 13)) +                           // Windows-1252
      Frame("TPE1", QByteArray("\x01", 1) + Utf16Le(QString::fromUtf8("Ārtist ♪"), true)) +
      Frame("TPE2", QByteArray("\x02", 1) + Utf16Be(QString::fromUtf8("Bänd"))) +
      Frame("TALB", QByteArray("\x03", 1) + QString::fromUtf8("Älbum ✓").toUtf8()) +
      Frame("COMM", QByteArray("\0eng" "note\0Great", 14)) + Frame("TRCK", QByteArray("\0" "7/12", 5)) +
      Frame("TCON", QByteArray("\0Jazz\0ignored", 13)) +
      Frame("WXXX", QByteArray("\0home\0https://example.org/", 27)) +
      Frame("POPM", QByteArray("me@example.org\0\xC4\0\0\0\x05", 20)) + Frame("TIT2", QByteArray("\0Second", 7)) +
      QByteArray(64, '\0');  // padding
  const quint64 samples = 2'822'400ull * 3 + 12'345;
  const QString path = dir.file("song.dsf");
  WriteFile(path, Dsf(2'822'400, samples, Tag(frames)));

  ASSERT_EQ(ReadDsfFile(path), 1);
  const DsfAudioTagsRecord& r = DsfAudioTags;
  EXPECT_EQ(r.channels, "2");
  EXPECT_EQ(r.samplingRate, "2822400");
  EXPECT_EQ(r.bitsPerSample, "1");
  EXPECT_EQ(r.sampleCount, QString::number(samples));
  EXPECT_EQ(r.lengthMs, "3004");
  EXPECT_EQ(r.lengthMs, MediainfoDuration(path));
  EXPECT_EQ(r.title, "Second") << "a later frame of the same kind wins";
  EXPECT_EQ(r.artist, QString::fromUtf8("Ārtist ♪")) << "UTF-16 units whose low byte is 0 stay whole";
  EXPECT_EQ(r.albumArtist, QString::fromUtf8("Bänd"));
  EXPECT_EQ(r.album, QString::fromUtf8("Älbum ✓"));
  EXPECT_EQ(r.comment, "noteGreat");
  EXPECT_EQ(r.track, "7/12");
  EXPECT_EQ(r.genre, "Jazz") << "a text ends at its first zero";
  EXPECT_EQ(r.url, "https://example.org/");
  EXPECT_EQ(r.rating, "196");

  // The first TIT2 in Windows-1252, a comment without description, UTF-16 comment text.
  WriteFile(path, Dsf(2'822'400, samples,
                      Tag(Frame("TIT2", QByteArray("\0Caf\xE9", 5)) + Frame("COMM", QByteArray("\0eng\0Great", 10)) +
                          Frame("TCOM", QByteArray("\x01", 1) + Utf16Le("Bach", false)))));
  ASSERT_EQ(ReadDsfFile(path), 1);
  EXPECT_EQ(r.title, QString::fromUtf8("Café"));
  EXPECT_EQ(r.comment, "Great");
  EXPECT_EQ(r.composer, "Bach") << "UTF-16 without a byte-order mark reads as little-endian";
  WriteFile(path, Dsf(2'822'400, samples, Tag(Frame("COMM", QByteArray("\x01" "eng", 4) + Utf16Le("d", true) +
                                                          QByteArray(2, '\0') + Utf16Le("Text", true)))));
  ASSERT_EQ(ReadDsfFile(path), 1);
  EXPECT_EQ(r.comment, "dText");
}

TEST(DsfReader, LengthInWholeMillisecondsAgreesWithTheMediaLibrary) {
  TempFolder dir;
  // Five hours and one millisecond: a single-precision length would lose it.
  const struct {
    quint32 rate;
    quint64 samples;
  } cases[] = {{2'822'400, 2'822'400ull * 18'000 + 2'823}, {5'644'800, 5'644'800ull * 7 + 2'822'400}, {2'822'400, 0}};
  for (const auto& c : cases) {
    const QString path = dir.file("long.dsf");
    WriteFile(path, Dsf(c.rate, c.samples));
    ASSERT_EQ(ReadDsfFile(path), 1);
    EXPECT_EQ(DsfAudioTags.lengthMs, MediainfoDuration(path).isEmpty() ? "0" : MediainfoDuration(path)) << c.samples;
    EXPECT_EQ(DsfAudioTags.title, "") << "no tag at offset 0";
  }
  EXPECT_EQ(DsfAudioTags.lengthMs, "0");
}

TEST(DsfReader, DamagedAndLyingFilesAreReadWithoutLeavingThem) {
  TempFolder dir;
  const QString path = dir.file("bad.dsf");
  const QByteArray good = Dsf(2'822'400, 2'822'400, Tag(Frame("TIT2", QByteArray("\0Title", 6))));

  // A rate of 0 gives no length; a channel count above 255 its lowest byte.
  WriteFile(path, Dsf(0, 1000, QByteArray(), 258));
  ASSERT_EQ(ReadDsfFile(path), 1);
  EXPECT_EQ(DsfAudioTags.lengthMs, "");
  EXPECT_EQ(DsfAudioTags.channels, "2");

  // Shorter than the header, wrong markers, empty, a FIFO, a folder, a missing file: nothing.
  for (const QByteArray& bytes : {good.left(71), QByteArray("RIFF") + good.mid(4), good.left(28) + "fmtx" + good.mid(32),
                                  QByteArray()}) {
    WriteFile(path, bytes);
    EXPECT_EQ(ReadDsfFile(path), 0);
    EXPECT_EQ(DsfAudioTags.lengthMs, "");
    EXPECT_EQ(DsfAudioTags.channels, "");
  }
  ASSERT_EQ(::mkfifo(NativePath(dir.file("pipe.dsf")).c_str(), 0600), 0);
  EXPECT_EQ(ReadDsfFile(dir.file("pipe.dsf")), 0);
  EXPECT_EQ(ReadDsfFile(dir.path()), 0);
  EXPECT_EQ(ReadDsfFile(dir.file("missing.dsf")), 0);

  // A version 4 tag, and a metadata offset past the end: the header values only.
  WriteFile(path, Dsf(2'822'400, 2'822'400, Tag(Frame("TIT2", QByteArray("\0Title", 6)), 4)));
  ASSERT_EQ(ReadDsfFile(path), 1);
  EXPECT_EQ(DsfAudioTags.lengthMs, "1000");
  EXPECT_EQ(DsfAudioTags.title, "");
  QByteArray pastEnd = good;
  pastEnd[20] = '\xFF';
  pastEnd[27] = '\x7F';
  WriteFile(path, pastEnd);
  ASSERT_EQ(ReadDsfFile(path), 1);
  EXPECT_EQ(DsfAudioTags.title, "");

  // A tag claiming 256 MiB holds only what the file has; a frame whose size passes the tag's
  // end ends the walk, the frames before it stay.
  WriteFile(path, Dsf(2'822'400, 2'822'400,
                      Tag(Frame("TIT2", QByteArray("\0Title", 6)) + Frame("TPE1", QByteArray("\0Artist", 7)),
                          3, (qint64(1) << 28) - 1)));
  ASSERT_EQ(ReadDsfFile(path), 1);
  EXPECT_EQ(DsfAudioTags.title, "Title");
  EXPECT_EQ(DsfAudioTags.artist, "Artist");
  QByteArray lying = Frame("TIT2", QByteArray("\0Title", 6)) + Frame("TPE1", QByteArray("\0Artist", 7));
  lying[16 + 4] = '\x7F';  // TPE1 claims about 2 GiB
  WriteFile(path, Dsf(2'822'400, 2'822'400, Tag(lying)));
  ASSERT_EQ(ReadDsfFile(path), 1);
  EXPECT_EQ(DsfAudioTags.title, "Title");
  EXPECT_EQ(DsfAudioTags.artist, "");
  // A frame header cut off by the tag's end, and a tag that ends inside the file's last bytes.
  WriteFile(path, Dsf(2'822'400, 2'822'400, Tag(Frame("TIT2", QByteArray("\0Title", 6)) + "TPE1\0\0", 3)));
  ASSERT_EQ(ReadDsfFile(path), 1);
  EXPECT_EQ(DsfAudioTags.title, "Title");
  WriteFile(path, Dsf(2'822'400, 2'822'400, Tag(Frame("TIT2", QByteArray("\0Title", 6))).left(12)));
  ASSERT_EQ(ReadDsfFile(path), 1);
  EXPECT_EQ(DsfAudioTags.title, "");
  // A zero-size frame and a POPM without a rating byte.
  WriteFile(path, Dsf(2'822'400, 2'822'400,
                      Tag(Frame("TIT2", QByteArray()) + Frame("POPM", QByteArray("me\0", 3)) +
                          Frame("TALB", QByteArray("\0A", 2)))));
  ASSERT_EQ(ReadDsfFile(path), 1);
  EXPECT_EQ(DsfAudioTags.title, "");
  EXPECT_EQ(DsfAudioTags.rating, "");
  EXPECT_EQ(DsfAudioTags.album, "A");

  // Nothing is written to the file.
  WriteFile(path, good);
  struct stat before{}, after{};
  ASSERT_EQ(::stat(NativePath(path).c_str(), &before), 0);
  ASSERT_EQ(ReadDsfFile(path), 1);
  ASSERT_EQ(::stat(NativePath(path).c_str(), &after), 0);
  EXPECT_EQ(ReadFile(path), good);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

}  // namespace
