// A batch run of the real program over tagged pictures: the metadata, signature and link columns
// reach the CSV file, and the start ends the tools a crashed run left behind, and only those; and
// a listing of metadata columns gives the same cells on a machine whose processors are all busy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include "engine/document_support.h"
#include "engine/metadata_support.h"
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

  // exiftool's control sample stays in the work folder, which the run's end cleans: the next run
  // reads it as it is, without writing it again.
  struct stat first{}, again{};
  ASSERT_EQ(::stat(QFile::encodeName(box.workDir() + "control-sample.jpg").constData(), &first), 0);
  run = box.Start({pictures, box.file("photos.tbu"), "output,csv," + box.file("again")});
  ASSERT_EQ(Finish(*run, &err), 0) << err.toStdString();
  ASSERT_EQ(::stat(QFile::encodeName(box.workDir() + "control-sample.jpg").constData(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  EXPECT_EQ(again.st_mtim.tv_sec, first.st_mtim.tv_sec);
}

// Loops that keep every processor of the machine busy, `perProcessor` on each, while the object
// lives.
class BusyProcessors {
 public:
  explicit BusyProcessors(int perProcessor) {
    for (int i = 0; i < QThread::idealThreadCount() * perProcessor; ++i) {
      loops_.push_back(std::make_unique<QProcess>());
      loops_.back()->start("/bin/sh", {"-c", "while :; do :; done"});
      loops_.back()->waitForStarted();
    }
  }
  ~BusyProcessors() {
    for (auto& loop : loops_) {
      loop->kill();
      loop->waitForFinished();
    }
  }

 private:
  std::vector<std::unique_ptr<QProcess>> loops_;
};

// The cells of the metadata columns do not depend on how busy the machine is: a tool waiting for
// a processor is not taken for one that overran its time. Pictures with EXIF tags, PDFs, legacy
// Office files and songs, listed on a quiet machine and twice while loops keep every processor
// busy (about six running for each), give the same CSV file.
TEST(MetadataRun, SlowBusyProcessorsGiveTheSameCells) {
  Sandbox box;
  const QString data = box.folder("data");
  for (int i = 0; i < 12; ++i) {
    const QString name = data + QString("photo%1.jpg").arg(i, 2, 10, QChar('0'));
    metadatatest::MakePicture(name, "800x600", "gradient:red-blue",
                              {"-IFD0:Orientation#=" + QString::number(1 + i % 8), "-Model=Model " + QString::number(i),
                               "-DateTimeOriginal=2020:01:02 03:04:" + QString::number(10 + i)});
  }
  for (int i = 0; i < 6; ++i) {
    doctest::MakeColourPdf(data + QString("paper%1.pdf").arg(i), QStringList(1 + i % 3, "bw"));
    doctest::RunPerl(doctest::LegacyMakerScript(),
                     {data + QString("letter%1.doc").arg(i), "Microsoft Office Word", "Letter " + QString::number(i), "0"});
    QString err;
    ASSERT_EQ(RunProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=" + QString::number(1 + i),
                                    "-metadata", "title=Song " + QString::number(i), "-c:a", "libmp3lame",
                                    data + QString("song%1.mp3").arg(i)},
                         {}, &err),
              0)
        << err.toStdString();
  }
  WriteFile(box.file("columns.tbu"),
            "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|EXIF Format|EXIF Orientation|EXIF Width|EXIF DateTaken|"
            "EXIF Model|DOCS Title|DOCS Pages|DOCS Author|DOCS DateCreated|DOCS DateModified|AUDIO Title|AUDIO Length|"
            "AUDIO Format\r\n");
  auto list = [&box, &data](const QString& name) {
    auto run = box.Start({data, box.file("columns.tbu"), "output,csv," + box.file(name)});
    QString err;
    EXPECT_EQ(FinishProgram(*run, 900000, &err), 0) << err.toStdString();
    return QString::fromUtf8(ReadFile(box.file(name + ".csv")));
  };

  const QString quiet = list("quiet");
  // Every file has its values on the quiet machine.
  const QStringList rows = quiet.split("\r\n", Qt::SkipEmptyParts);
  int filled = 0;
  for (const QString& row : rows) {
    const QStringList cells = row.split(u';');
    if (cells.size() < 14 || !cells[0].contains('.')) continue;
    QList<int> wanted{11, 12, 13};  // a song's
    if (cells[0].contains(".jpg")) wanted = {1, 2, 3, 4, 5};
    if (cells[0].contains(".pdf")) wanted = {7};
    if (cells[0].contains(".doc")) wanted = {6, 7, 9, 10};
    for (int i : wanted)
      EXPECT_NE(cells[i], "\"\"") << row.toStdString() << " cell " << i;
    ++filled;
  }
  EXPECT_EQ(filled, 30) << quiet.toStdString();

  BusyProcessors busy(6);
  for (const QString& name : {QString("busy1"), QString("busy2")}) {
    const QStringList busyRows = list(name).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(busyRows.size(), rows.size()) << name.toStdString();
    for (qsizetype i = 0; i < rows.size(); ++i) EXPECT_EQ(busyRows[i], rows[i]) << name.toStdString();
  }
}

}  // namespace
