// The control samples: each real tool reads its own and gives the known value the drivers look
// for; the sample lies in the work folder, written again when it changed, and in memory when the
// work folder cannot hold it.
#include "common/control_samples.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <cstring>

#include "common/work_folders.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

struct ControlSamples : ::testing::Test {
  TempFolder work;
  QString before = WorkDir;
  void SetUp() override { WorkDir = work.path(); }
  void TearDown() override { WorkDir = before; }
};

TEST_F(ControlSamples, TheRealToolsReadThem) {
  const QString side = QString::number(ControlSamplePixels);
  const struct {
    ControlSample sample;
    QString program;
    QStringList args;  // "%" stands for the sample's path; none: the sample goes to stdin
    QByteArray expected;
  } cases[] = {
      {ControlSample::Picture, "exiftool", {"-G0", "-S", "-EXIF:Artist", "%"},
       "[EXIF] Artist: " + QByteArray(ControlSampleArtist) + "\n"},
      {ControlSample::Document, "pdfinfo", {"%"}, "Pages:"},
      {ControlSample::Document, "pdffonts", {"%"}, "\n" + QByteArray(ControlSampleFont) + ' '},
      {ControlSample::Document, "pdftoppm", {"-q", "-r", side, "-f", "1", "-l", "1", "%"},
       "P6\n" + side.toLatin1() + ' ' + side.toLatin1() + '\n'},
      {ControlSample::Sound, TBU_MEDIA_BINARY, {"2:SamplingRate"},
       "V 2 0 SamplingRate\t" + QByteArray::number(ControlSampleSamplingRate) + "\n"},
      {ControlSample::Jpeg2000, TBU_PICTURE_BINARY, {"64"}, "TBPX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.toStdString());
    const QString path = ControlSamplePath(c.sample);
    ASSERT_TRUE(path.startsWith(work.path())) << path.toStdString();
    RunOptions o;
    QStringList args = c.args;
    if (c.sample == ControlSample::Sound) o.input = QFile::encodeName(path) + '\n';
    else if (c.sample == ControlSample::Jpeg2000) o.input = QByteArray(ControlSampleBytes(c.sample).data(), qsizetype(ControlSampleBytes(c.sample).size()));
    else
      for (QString& a : args)
        if (a == "%") a = path;
    const ProcessResult r = RunProcess(c.program, args, o);
    EXPECT_TRUE(r.Succeeded()) << r.Reason(c.program).toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(c.expected)) << r.out.left(300).toStdString();
    if (c.sample == ControlSample::Document && c.program == "pdfinfo") {
      EXPECT_TRUE(QRegularExpression("\nPages: +" + QString::number(ControlSamplePages) + "\n").match(QString::fromUtf8(r.out)).hasMatch());
    }
    if (c.sample == ControlSample::Jpeg2000) {
      ASSERT_GE(r.out.size(), 12);
      quint32 size[2];
      std::memcpy(size, r.out.constData() + 4, sizeof size);
      EXPECT_EQ(size[0], quint32(ControlSamplePixels));
      EXPECT_EQ(size[1], quint32(ControlSamplePixels));
    }
    EXPECT_LT(ControlSampleBytes(c.sample).size(), 1024u) << "a few hundred bytes";
  }
}

TEST_F(ControlSamples, TheSampleIsWrittenAgainWhenChangedAndKeptInMemoryWithoutAWorkFolder) {
  const QString path = ControlSamplePath(ControlSample::Document);
  const QByteArray bytes(ControlSampleBytes(ControlSample::Document).data(),
                         qsizetype(ControlSampleBytes(ControlSample::Document).size()));
  EXPECT_EQ(ReadFile(path), bytes);
  WriteFile(path, "changed");
  EXPECT_EQ(ControlSamplePath(ControlSample::Document), path);
  EXPECT_EQ(ReadFile(path), bytes);
  QFile::remove(path);
  EXPECT_EQ(ControlSamplePath(ControlSample::Document), path);
  EXPECT_EQ(ReadFile(path), bytes);

  // A work folder that cannot hold it (none, or one that is gone): the sample in memory, which
  // a child reads as this process's descriptor.
  for (const QString& folder : {QString(), work.file("gone/")}) {
    WorkDir = folder;
    const QString held = ControlSamplePath(ControlSample::Document);
    EXPECT_TRUE(held.startsWith(QStringLiteral("/proc/%1/fd/").arg(::getpid()))) << held.toStdString();
    const ProcessResult r = RunProcess("cat", {held});
    EXPECT_EQ(r.out, bytes);
  }
}

}  // namespace
