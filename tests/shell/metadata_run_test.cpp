// A batch run of the real program over tagged pictures: the metadata, signature and link columns
// reach the CSV file, and the start ends the tools a crashed run left behind, and only those.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include "program_run.h"
#include "test_support.h"

using namespace programtest;

namespace {

bool Alive(qint64 pid) {
  const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
  const qsizetype close = stat.lastIndexOf(')');
  return close > 0 && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// "pid TAB start ticks TAB command line in hex" as /proc shows the process now.
QByteArray RecordOf(qint64 pid, const QByteArray& commandLine = QByteArray()) {
  const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
  const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  const QByteArray cmd = commandLine.isEmpty() ? ReadFile(QStringLiteral("/proc/%1/cmdline").arg(pid)) : commandLine;
  return QByteArray::number(pid) + '\t' + f.value(19) + '\t' + cmd.toHex() + '\n';
}

TEST(MetadataRun, BatchCsvCarriesTheMetadataColumns) {
  Sandbox box;
  const QString pictures = box.folder("Pictures");
  QString err;
  ASSERT_EQ(RunProgram("convert", {"-size", "64x48", "xc:red", pictures + "photo.jpg"}, {}, &err), 0) << err.toStdString();
  ASSERT_EQ(RunProgram("exiftool", {"-q", "-q", "-overwrite_original", "-DateTimeOriginal=2020:01:02 03:04:05",
                                    "-Model=Model 7", "-GPSLatitude=51.5", "-GPSLatitudeRef=S", "-GPSLongitude=0.1275",
                                    "-GPSLongitudeRef=W", "-Keywords=alpha", "-Keywords=beta", pictures + "photo.jpg"},
                       {}, &err),
            0)
      << err.toStdString();
  ASSERT_EQ(RunProgram("convert", {"-size", "8x8", "xc:blue", "png:" + pictures + "renamed.jpg"}, {}), 0);
  WriteFile(pictures + "site.url", "[InternetShortcut]\r\nURL=https://example.org/page\r\n");
  ASSERT_EQ(::symlink("photo.jpg", QFile::encodeName(pictures + "link.jpg").constData()), 0);

  // A tool a crashed run left behind, recorded as the program records its tools, and a process
  // that only shares its pid file line's shape.
  QProcess stale, bystander;
  stale.start("sleep", {"60"});
  bystander.start("sleep", {"61"});
  ASSERT_TRUE(stale.waitForStarted() && bystander.waitForStarted());
  QDir().mkpath(box.workDir());
  ::chmod(QFile::encodeName(box.workDir()).constData(), 0700);
  WriteFile(box.workDir() + "exiftool.pids",
            RecordOf(stale.processId()) + RecordOf(bystander.processId(), QByteArray("sleep\0" "60\0", 9)));

  WriteFile(box.file("photos.tbu"),
            "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|EXIF DateTaken|EXIF Model|EXIF GPSLatitudeDec|"
            "EXIF GPSGoogleMapsLink|IPTC Keywords|EXT FileTypeSignature|EXT FileTypeSuggestion|EXT WinLink\r\n");
  auto run = box.Start({pictures, box.file("photos.tbu"), "output,csv," + box.file("photos")});
  ASSERT_EQ(Finish(*run, &err), 0) << err.toStdString();

  const QString csv = QString::fromUtf8(ReadFile(box.file("photos.csv")));
  auto line = [&csv](const QString& name) {
    for (const QString& l : csv.split("\r\n"))
      if (l.startsWith("\"" + name + "\"")) return l;
    return QString();
  };
  const QString photo = line("photo.jpg");
  EXPECT_TRUE(photo.contains("\"Model 7\"")) << photo.toStdString();
  EXPECT_TRUE(photo.contains("02")) << photo.toStdString();
  EXPECT_TRUE(photo.contains("-51")) << photo.toStdString();
  EXPECT_TRUE(photo.contains("-51.500000,-0.127500\"")) << photo.toStdString();
  EXPECT_TRUE(photo.contains("\"alpha, beta\"")) << photo.toStdString();
  EXPECT_TRUE(photo.contains("\"JPG\";\"\"")) << photo.toStdString();
  const QString renamed = line("renamed.jpg");
  EXPECT_TRUE(renamed.contains("\"\u2021\";\"PNG\"")) << renamed.toStdString();
  EXPECT_TRUE(line("site.url").endsWith("\"https://example.org/page\"")) << line("site.url").toStdString();
  EXPECT_TRUE(line("link.jpg").endsWith("photo.jpg\"")) << line("link.jpg").toStdString();
  EXPECT_TRUE(line("link.jpg").contains("\"Model 7\"")) << "a link reads its target's tags";

  // The recorded tool was ended, the other process was not.
  stale.waitForFinished(5000);
  EXPECT_FALSE(Alive(stale.processId()) && stale.state() == QProcess::Running);
  EXPECT_TRUE(Alive(bystander.processId()));
  EXPECT_FALSE(QFile::exists(box.workDir() + "exiftool.pids"));
  bystander.kill();
  bystander.waitForFinished();
}

}  // namespace
