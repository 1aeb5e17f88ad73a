// The media library, asked through its describers: regular files only, any name, never loaded
// into this program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include "common/paths.h"
#include "engine/media_info.h"
#include "platform/com/detail_sources.h"
#include "shell/tool_programs.h"
#include "test_support.h"

namespace {

// A mono 8 kHz WAV of `ms` milliseconds, written by Python.
void MakeWav(const std::string& nativePath, int ms) {
  const QString script = QString(
                             "import wave,sys\n"
                             "w=wave.open(sys.stdout.buffer,'wb'); w.setnchannels(1); w.setsampwidth(2); "
                             "w.setframerate(8000); w.writeframes(b'\\0\\0'*%1); w.close()\n")
                             .arg(8 * ms);
  QProcess p;
  p.start("python3", {"-c", script});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QByteArray bytes = p.readAllStandardOutput();
  const int fd = ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
  ::close(fd);
}

TEST(MediaInfo, ReadsRegularFilesUnderAnyName) {
  ASSERT_TRUE(LoadMediaInfo());
  ASSERT_TRUE(MediaInfoReady());
  TempFolder dir;
  const QString names[] = {dir.file("plain.wav"), dir.file("Grüße ünïcödé.wav"),
                           dir.file("") + PathFromNative(std::string("bad\xff\xfe.wav")), dir.file("quote ' $x.wav"),
                           dir.file("line\nbreak \\n.wav")};
  int ms = 500;
  for (const QString& path : names) {
    SCOPED_TRACE(DisplayPath(path).toStdString());
    MakeWav(NativePath(path), ms);
    ASSERT_TRUE(MediaInfoOpenFile(path));
    EXPECT_EQ(MediaInfoGet(MediaGeneral, 0, "Format"), "Wave");
    EXPECT_EQ(MediaInfoGet(MediaGeneral, 0, "Duration"), QString::number(ms));
    EXPECT_EQ(MediaInfoGet(MediaAudio, 0, "SamplingRate"), "8000");
    EXPECT_EQ(MediaInfoGet(MediaAudio, 5, "SamplingRate"), "");
    EXPECT_EQ(MediaInfoGet(MediaGeneral, 0, "NoSuchParameter"), "");
    ms += 250;
  }
  // The same file again is the same description; a changed file is read anew.
  ASSERT_TRUE(MediaInfoOpenFile(names[0]));
  EXPECT_EQ(MediaInfoGet(MediaGeneral, 0, "Duration"), "500");
  MakeWav(NativePath(names[0]), 2000);
  ASSERT_TRUE(MediaInfoOpenFile(names[0]));
  EXPECT_EQ(MediaInfoGet(MediaGeneral, 0, "Duration"), "2000");

  // FIFOs, folders and missing files are not handed to the library; no value is left over.
  ASSERT_EQ(::mkfifo(NativePath(dir.file("pipe.wav")).c_str(), 0600), 0);
  EXPECT_FALSE(MediaInfoOpenFile(dir.file("pipe.wav")));
  EXPECT_EQ(MediaInfoGet(MediaGeneral, 0, "Format"), "");
  EXPECT_FALSE(MediaInfoOpenFile(dir.path()));
  EXPECT_FALSE(MediaInfoOpenFile(dir.file("missing.wav")));

  // The automation layer's media source reads through the same handle.
  PrepareToolPrograms();
  EXPECT_EQ(DetailMedia(names[1], MediaGeneral, 0, "Duration"), "750");
  EXPECT_EQ(DetailMedia(dir.file("pipe.wav"), MediaGeneral, 0, "Duration"), "");

  EXPECT_FALSE(ReadFile("/proc/self/maps").contains("libmediainfo")) << "parsed by the describers alone";
  UnloadMediaInfo();
  EXPECT_FALSE(MediaInfoReady());
  EXPECT_FALSE(MediaInfoOpenFile(names[0]));
  EXPECT_EQ(MediaInfoGet(MediaGeneral, 0, "Format"), "");
  UnloadMediaInfo();  // twice is harmless
  ASSERT_TRUE(LoadMediaInfo());
  EXPECT_TRUE(MediaInfoOpenFile(names[0]));
  UnloadMediaInfo();
}

}  // namespace
