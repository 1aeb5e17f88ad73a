// The image-metadata tool driver: the request and answer protocol against a stand-in, and the
// real exiftool with hostile names, dead and silent tools, no tool, and read-ahead.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <set>
#include <thread>

#include "base/state.h"
#include "common/tool_losses.h"
#include "engine/state.h"
#include "metadata_support.h"

using namespace metadatatest;

namespace {

struct ExifTool : ::testing::Test {
  TempFolder dir;
  QString oldWorkDir;
  int oldLimit = 0, oldFloor = 0, oldStartCeiling = 0;
  void SetUp() override {
    oldWorkDir = WorkDir;
    oldLimit = ExifToolAnswerLimitMs;
    oldFloor = AnswerCeilingFloorMs;
    oldStartCeiling = ExifToolStartCeilingMs;
    WorkDir = dir.path();
    StopExifTool();
  }
  void TearDown() override {
    StopExifTool();
    ExifToolAnswerLimitMs = oldLimit;
    AnswerCeilingFloorMs = oldFloor;
    ExifToolStartCeilingMs = oldStartCeiling;
    WorkDir = oldWorkDir;
  }
};

TEST_F(ExifTool, OneRequestPerFileAnsweredFromTheFirstOfEqualKeys) {
  TempFolder bin;
  const QString log = dir.file("requests.log");
  MakeFakeExiftool(bin.path(), log,
                   "[EXIF] DateTimeOriginal: 2020:01:02 03:04:05\n[EXIF] Make: First\n[EXIF] Make: Second\n"
                   "no colon here\n[XMP] Title: a: b\n");
  PathFirst path(bin.path());
  WriteFile(dir.file("a.jpg"), "x");
  WriteFile(dir.file("b.jpg"), "y");

  for (int i = 0; i < 30; ++i) EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[EXIF] Make"), "First");
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[EXIF] DateTimeOriginal"), "2020:01:02 03:04:05");
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[XMP] Title"), "a: b");
  // Absent and differently cased keys find nothing, and are not entered.
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[EXIF] Model"), "");
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[exif] make"), "");
  EXPECT_FALSE(ExifToolTags.contains("[EXIF] Model"));
  EXPECT_EQ(ExifToolTags.value("{ThisFile}"), dir.file("a.jpg"));

  EXPECT_EQ(ExifToolTag(dir.file("b.jpg"), "[EXIF] Make"), "First");
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[EXIF] Make"), "First");  // A, B, A: three requests
  StopExifTool();

  const auto requests = LoggedRequests(log);
  ASSERT_EQ(requests.size(), 3);
  const QByteArray a = QFile::encodeName(dir.file("a.jpg"));
  // The editing time is asked for as the tool's number, ahead of every other tag.
  EXPECT_EQ(requests[0], (QList<QByteArray>{"-charset", "filename=utf8", a, "-G0", "-S", "-a", "-FlashPix:TotalEditTime#",
                                            "-XML:TotalEditTime#", "-All"}));
  EXPECT_EQ(requests[1][2], QFile::encodeName(dir.file("b.jpg")));
  EXPECT_EQ(requests[2][2], a);
}

TEST_F(ExifTool, NoQuestionStartsNoToolAndStopEndsEveryTool) {
  StopExifTool();
  EXPECT_EQ(ExifToolProcess, nullptr);
  EXPECT_TRUE(ToolChildren().isEmpty());

  TempFolder pictures;
  QStringList paths;
  for (int i = 0; i < 12; ++i) {
    WriteFile(pictures.file(QString("p%1.jpg").arg(i)), "not a picture");
    paths << pictures.file(QString("p%1.jpg").arg(i));
  }
  ExifToolReadAhead(0, paths);
  EXPECT_EQ(ExifToolTag(paths[0], "[File] FileName"), "p0.jpg");
  const auto first = ExifToolPids();
  ASSERT_FALSE(first.empty());
  EXPECT_LE(first.size(), 4u);
  for (const QString& p : paths) EXPECT_EQ(ExifToolTag(p, "[File] FileName"), FileNamePart(p));
  StopExifTool();
  EXPECT_TRUE(ToolChildren().isEmpty());
  EXPECT_TRUE(ExifToolTags.isEmpty());
  EXPECT_EQ(ExifToolProcess, nullptr);
  EXPECT_FALSE(QFile::exists(ExifToolRecordFile()));

  // The next run starts tools of its own.
  EXPECT_EQ(ExifToolTag(paths[1], "[File] FileName"), "p1.jpg");
  const auto second = ExifToolPids();
  ASSERT_FALSE(second.empty());
  for (pid_t p : second) EXPECT_EQ(std::count(first.begin(), first.end(), p), 0);
}

// Names that could carry arguments or lose bytes on the way to the tool.
TEST_F(ExifTool, HostileNamesReachTheirOwnFileAndNoOther) {
  MakePicture(dir.file("p.jpg"), "16x16", "xc:red", {"-Comment=own"});
  const QByteArray before = ReadFile(dir.file("p.jpg"));
  struct Case {
    QString name;
    bool asked;  // false: the name cannot be carried and the file is not asked about
  } cases[] = {
      {QString("p.jpg\n-Comment=owned"), true},
      {QString("p.jpg\n-execute\n-Comment=owned\n"), true},
      {QString("dollar $HOME.jpg"), true},
      {QString("at @ sign.jpg"), true},
      {QString("back\\slash\\n.jpg"), true},
      {QString("quote \" and ' .jpg"), true},
      {QString("trailing cr.jpg\r"), true},
      {QString("  leading blanks.jpg"), true},
      {QString("#hash.jpg"), true},
      {QString("-dash.jpg"), true},
      {QString("cr\r$x.jpg"), false},
      {QString("lf\n@x.jpg"), false},
      {PathFromNative(std::string("bad\xff\xfe name.jpg")), true},
      {QString("Grüße ünïcödé.jpg"), true},
  };
  MakePicture(dir.file("mine.jpg"), "8x8", "xc:blue", {"-Comment=mine"});
  const QByteArray mine = ReadFile(dir.file("mine.jpg"));
  for (const Case& c : cases) {
    const QString path = dir.path() + c.name;
    const int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, mine.constData(), size_t(mine.size())), ssize_t(mine.size()));
    ::close(fd);
    SCOPED_TRACE(DisplayPath(c.name).toStdString());
    EXPECT_EQ(ExifToolTag(path, "[File] Comment"), c.asked ? "mine" : "");
    EXPECT_EQ(ExifToolTag(path, "[File] FileType"), c.asked ? "JPEG" : "");
  }
  EXPECT_EQ(ExifToolTag(dir.file("p.jpg"), "[File] Comment"), "own");
  StopExifTool();
  EXPECT_EQ(ReadFile(dir.file("p.jpg")), before);
  EXPECT_FALSE(QFile::exists(dir.file("p.jpg_original")));
  EXPECT_FALSE(QFile::exists(dir.file("p.jpg-Comment=owned")));
}

TEST_F(ExifTool, OnlyRegularFilesAreAsked) {
  ASSERT_EQ(::mkfifo(NativePath(dir.file("pipe.jpg")).c_str(), 0600), 0);
  QDir().mkpath(dir.file("folder.jpg"));
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(ExifToolTag(dir.file("pipe.jpg"), "[File] FileName"), "");
  EXPECT_EQ(ExifToolTag(dir.file("folder.jpg"), "[File] FileName"), "");
  EXPECT_EQ(ExifToolTag(dir.file("missing.jpg"), "[File] FileName"), "");
  EXPECT_LT(took.elapsed(), 5000);
  EXPECT_TRUE(ExifToolPids().empty());  // nothing was worth a tool
}

TEST_F(ExifTool, AToolKilledMidRunIsReplacedForLaterFiles) {
  QStringList paths;
  MakePicture(dir.file("k.jpg"), "8x8", "xc:green", {"-Comment=c"});
  for (int i = 0; i < 30; ++i) {
    paths << dir.file(QString("k%1.jpg").arg(i));
    ASSERT_TRUE(QFile::copy(dir.file("k.jpg"), paths.last()));
  }
  EXPECT_EQ(ExifToolTag(paths[0], "[File] Comment"), "c");
  for (pid_t p : ExifToolPids()) ::kill(p, SIGKILL);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(ExifToolTag(paths[i], "[File] Comment"), "c") << i;

  // Tools killed again and again, each after its first answer, are started again each time:
  // only a restart that never answers counts towards giving the program up.
  BeginToolLosses();
  std::set<pid_t> seen;
  for (int i = 6; i < 18; ++i) {
    for (pid_t p : ExifToolPids()) {
      seen.insert(p);
      ::kill(p, SIGKILL);
    }
    EXPECT_EQ(ExifToolTag(paths[i], "[File] Comment"), "c") << i;
  }
  EXPECT_GT(seen.size(), 7u);
  EXPECT_TRUE(EndToolLosses().empty());
}

// A tool that answers its start and then never a file, spending no processor time, is ended at
// each file's wall-clock ceiling, once per file: the files are damaged, not losses (the next tool
// answers its start), and no tool is started but for the files it was ended on.
TEST_F(ExifTool, ASilentToolCostsAtMostTheCeilingPerAnswer) {
  TempFolder bin;
  const QString log = dir.file("requests.log");
  MakeFakeExiftool(bin.path(), log, "", FakeWay::Silent);
  PathFirst path(bin.path());
  ExifToolAnswerLimitMs = 100;
  AnswerCeilingFloorMs = 1000;
  ASSERT_EQ(AnswerCeilingMs(AnswerLimitMs(1, ExifToolAnswerLimitMs)), 1000);
  QStringList paths;
  for (int i = 0; i < 12; ++i) {
    paths << dir.file(QString("s%1.jpg").arg(i));
    WriteFile(paths.last(), "x");
  }
  BeginToolLosses();
  QElapsedTimer took;
  took.start();
  ExifToolReadAhead(0, paths);
  for (const QString& p : paths) EXPECT_EQ(ExifToolTag(p, "[File] FileName"), "");
  EXPECT_GE(took.elapsed(), 1000) << "a whole ceiling";
  StopExifTool();
  qsizetype starts = 0;
  for (const QByteArray& line : ReadFile(log).split('\n')) starts += AsksTheSample(line);
  // One ceiling per file: each ended the tool it held, which had been started for it.
  EXPECT_GE(starts, 12) << "a tool ended for each file";
  EXPECT_LE(starts, 12 + 4) << "a tool for each file it was ended on, and the first ones";
  EXPECT_TRUE(EndToolLosses().empty());
}

// A working tool on damaged files that hold it keeps as many tools at work as the run may have:
// a tool ended on one is replaced while the rows wait for another, and the files it held go back
// to their place in the rows' order, to be read ahead again, not asked one by one. Each stand-in
// marks the file it hangs on (its pid in `holding/`); a watch counts the tools that hang at once.
TEST_F(ExifTool, ToolsEndedOnDamagedFilesAreReplacedAndKeepTheirNumber) {
  const int tools = std::min(4, QThread::idealThreadCount());
  TempFolder bin;
  const QString holding = dir.file("holding/");
  QDir().mkpath(holding);
  // A shell, which starts at once: a replaced tool is at work again within moments.
  WriteFile(bin.file("exiftool"),
            "#!/bin/sh\n"
            "args=\n"
            "while IFS= read -r line; do\n"
            "  case \"$line\" in\n"
            "    -execute*)\n"
            "      case \"$args\" in\n"
            "        *control-sample.*) printf '[EXIF] Artist: Tabulon control sample\\n{ready%s}\\n' \"${line#-execute}\";;\n"
            "        *) : > '" + QFile::encodeName(holding) + "'$$; exec /bin/sleep 600;;\n"
            "      esac\n"
            "      args=;;\n"
            "    False) exit 0;;\n"
            "    *) args=\"$args|$line\";;\n"
            "  esac\n"
            "done\n");
  ::chmod(NativePath(bin.file("exiftool")).c_str(), 0755);
  PathFirst path(bin.path());
  ExifToolAnswerLimitMs = 100;
  AnswerCeilingFloorMs = 2000;
  const int ceiling = AnswerCeilingMs(AnswerLimitMs(1, ExifToolAnswerLimitMs));
  ASSERT_EQ(ceiling, 2000);
  constexpr int Files = 24;
  QStringList paths;
  for (int i = 0; i < Files; ++i) {
    paths << dir.file(QString("d%1.jpg").arg(i, 2, 10, QChar('0')));
    WriteFile(paths.last(), "x");
  }
  // The watch: how many tools hold a file, every 10 ms, while any does.
  std::atomic<bool> done{false};
  long long samples = 0, held = 0;
  std::thread watch([&] {
    while (!done) {
      int now = 0;
      for (const QString& pid : QDir(holding).entryList(QDir::Files))
        if (::kill(pid_t(pid.toInt()), 0) == 0) ++now;
      if (now > 0) ++samples, held += now;
      QThread::msleep(10);
    }
  });
  BeginToolLosses();
  ExifToolReadAhead(0, paths);
  for (const QString& p : paths) EXPECT_EQ(ExifToolTag(p, "[File] FileName"), "");
  done = true;
  watch.join();
  EXPECT_TRUE(EndToolLosses().empty());
  EXPECT_EQ(QDir(holding).entryList(QDir::Files).size(), Files) << "each file asked once, held one tool for one ceiling";
  // While files were held, as many tools held one at a time as the run has, but for the moments
  // a replaced tool needs to start.
  ASSERT_GT(samples, 0);
  EXPECT_GE(double(held) / double(samples), tools - 1) << held << " / " << samples;
}

// exiftool parses every listed picture: it runs under the address-space limit of the readers of
// outside documents, so that a hostile file cannot make it take the machine's memory.
TEST_F(ExifTool, TheToolRunsUnderTheDocumentReadersAddressSpaceLimit) {
  WriteFile(dir.file("a.jpg"), QByteArray("\xff\xd8\xff", 3));
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[File] FileName"), "a.jpg");
  const std::vector<pid_t> pids = ExifToolPids();
  ASSERT_FALSE(pids.empty());
  for (pid_t pid : pids) {
    QByteArray limit;
    for (const QByteArray& line : ReadFile(QString("/proc/%1/limits").arg(pid)).split('\n'))
      if (line.startsWith("Max address space")) limit = line.simplified();
    EXPECT_EQ(limit.toStdString(), "Max address space " + std::to_string(DocumentToolAddressSpace) + ' ' +
                                       std::to_string(DocumentToolAddressSpace) + " bytes");
  }
}

// A small file that holds the tool on a processor costs seconds, not the whole limit of an
// answer: its processor time grows with its size (2 s and 1 s per MiB), and it is ended long
// before the limit of 20 s. The tool's start is not counted in it. What a busy machine stretches
// is the wall-clock time, not the processor time spent.
TEST_F(ExifTool, ASmallFileThatHoldsTheToolCostsSecondsNotTheWholeLimit) {
  TempFolder bin;
  MakeFakeExiftool(bin.path(), dir.file("requests.log"), "", FakeWay::Spins);
  PathFirst path(bin.path());
  ExifToolAnswerLimitMs = 20000;
  WriteFile(dir.file("small.jpg"), "x");
  const long long cpuBefore = ReapedChildrenCpuMs();
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(ExifToolTag(dir.file("small.jpg"), "[File] FileName"), "");
  EXPECT_GE(took.elapsed(), 2000);
  EXPECT_EQ(LoggedRequests(dir.file("requests.log")).size(), 1) << "one ceiling: the file is not asked again";
  const long long spent = ReapedChildrenCpuMs() - cpuBefore;
  EXPECT_GE(spent, 2000) << "the whole budget of a small file";
  EXPECT_LT(spent, 10000) << "not the limit of 20 s";
}

// An answer is timed in the processor time the tool spends on it: one that comes after 2.5
// seconds, more than a small file's 2 s, from a tool that waited meanwhile (as for a processor
// on a busy machine) keeps its values.
TEST_F(ExifTool, AnAnswerThatComesLateWithoutUsingAProcessorKeepsItsValues) {
  TempFolder bin;
  MakeFakeExiftool(bin.path(), dir.file("requests.log"), "[EXIF] Make: Late\n", FakeWay::Late);
  PathFirst path(bin.path());
  const QStringList paths{dir.file("a.jpg"), dir.file("b.jpg")};
  for (const QString& p : paths) WriteFile(p, "x");
  BeginToolLosses();
  ExifToolReadAhead(0, paths);
  for (const QString& p : paths) EXPECT_EQ(ExifToolTag(p, "[EXIF] Make"), "Late") << p.toStdString();
  EXPECT_TRUE(EndToolLosses().empty());
}

TEST_F(ExifTool, WithoutAToolEveryValueIsEmptyAtOnce) {
  TempFolder empty;
  const QByteArray old = qgetenv("PATH");
  qputenv("PATH", PathFirst::Only(empty.path()));
  ForgetFoundTools();
  QStringList paths;
  for (int i = 0; i < 200; ++i) {
    paths << dir.file(QString("n%1.jpg").arg(i));
    WriteFile(paths.last(), "x");
  }
  QElapsedTimer took;
  took.start();
  ExifToolReadAhead(0, paths);
  for (const QString& p : paths) EXPECT_EQ(ExifToolTag(p, "[File] FileName"), "");
  EXPECT_LT(took.elapsed(), 3000);
  qputenv("PATH", old);
  ForgetFoundTools();
}

// Read ahead or asked one by one, in any order and with skips: every file gets its own tags.
TEST_F(ExifTool, ReadAheadNeverChangesWhatAFileGets) {
  QStringList paths;
  for (int i = 0; i < 24; ++i) {
    paths << dir.file(QString("r%1.jpg").arg(i, 2, 10, QChar('0')));
    WriteFile(paths.last(), QByteArray("\xff\xd8\xff", 3) + QByteArray::number(i));
  }
  ExifToolReadAhead(0, paths);
  for (int i = 0; i < 24; i += (i % 5 == 4 ? 2 : 1))  // some files are skipped
    EXPECT_EQ(ExifToolTag(paths[i], "[File] FileName"), FileNamePart(paths[i]));
  // A new folder drops what was read ahead for the old one.
  ExifToolReadAhead(1, {paths[3], paths[1]});
  EXPECT_EQ(ExifToolTag(paths[1], "[File] FileName"), FileNamePart(paths[1]));
  EXPECT_EQ(ExifToolTag(paths[3], "[File] FileName"), FileNamePart(paths[3]));
  EXPECT_EQ(ExifToolTag(paths[23], "[File] FileName"), FileNamePart(paths[23]));
}

// An answer read ahead stands for the file as it was when it was asked: a file changed before its
// row asks (here: the same size, another content) is asked again, whether its answer was taken in
// already or still waits in the tool's output.
TEST_F(ExifTool, AnAnswerReadAheadOfAFileChangedSinceIsAskedAgain) {
  TempFolder bin;
  const QString answered = dir.file("answered.log");
  const QString program = bin.file("exiftool");
  WriteFile(program, "#!/usr/bin/python3 -u\n"
                     "import os, re, sys\n"
                     "log = open('" + QFile::encodeName(answered) + "', 'a', buffering=1)\n"
                     "args, prev = [], b''\n"
                     "for line in sys.stdin.buffer:\n"
                     "    line = line.rstrip(b'\\n')\n"
                     STAY_OPEN_ARGUMENT_LINES
                     "    asked, args = args, []\n"
                     "    sample = " SAMPLE_ASKED "\n"
                     "    out = " SAMPLE_ANSWER " if sample else b'[XMP] Title: ' + open(asked[2], 'rb').read() + b'\\n'\n"
                     "    sys.stdout.buffer.write(out + b'{ready' + m.group(1) + b'}\\n')\n"
                     "    sys.stdout.buffer.flush()\n"
                     "    if not sample: log.write('answered\\n')\n");
  ::chmod(NativePath(program).c_str(), 0755);
  PathFirst path(bin.path());
  QStringList paths;
  for (int i = 0; i < 6; ++i) {
    paths << dir.file(QString("c%1.jpg").arg(i));
    WriteFile(paths.last(), "old" + QByteArray::number(i));
  }
  ExifToolReadAhead(0, paths);
  EXPECT_EQ(ExifToolTag(paths[0], "[XMP] Title"), "old0");
  for (int i = 0; i < 3000 && ReadFile(answered).count('\n') < 6; ++i) QThread::msleep(10);
  ASSERT_EQ(ReadFile(answered).count('\n'), 6) << "every file answered ahead of its row";
  for (int i = 1; i < 6; ++i) WriteFile(paths[i], "new" + QByteArray::number(i));
  for (int i = 1; i < 6; ++i) EXPECT_EQ(ExifToolTag(paths[i], "[XMP] Title"), "new" + QString::number(i));
}

// While the rows wait for one tool, the others' answers are taken in and they are handed more
// files. Answers come in pieces, at uneven pace, with a value that ends like an answer's end
// marker: each file still gets its own value, and is asked exactly once.
TEST_F(ExifTool, AnswersTakenInWhileWaitingForAnotherToolStayWithTheirFile) {
  TempFolder bin;
  const QString log = dir.file("requests.log");
  const QString program = bin.file("exiftool");
  WriteFile(program + ".py",
            "#!/usr/bin/python3 -u\n"
            "import os, random, re, sys, time\n"
            "log = open(sys.argv[-1], 'ab', buffering=0)\n"
            "random.seed(os.getpid())\n"
            "out, args, prev = sys.stdout.buffer, [], b''\n"
            "def put(b):\n"
            "    out.write(b); out.flush(); time.sleep(random.random() * 0.004)\n"
            "for line in sys.stdin.buffer:\n"
            "    line = line.rstrip(b'\\n')\n"
            STAY_OPEN_ARGUMENT_LINES
            "    asked, args = args, []\n"
            "    log.write(b'\\t'.join(asked) + b'\\n')\n"
            "    end = b'{ready' + m.group(1) + b'}\\n'\n"
            "    sample = " SAMPLE_ASKED "\n"
            "    name = b'' if sample else os.path.basename(asked[2])\n"
            "    put((" SAMPLE_ANSWER " if sample else b'') + b'[XMP] Title: x' + end + b'[File] File')\n"
            "    put(b'Name: ' + name + b'\\n' + end[:4])\n"
            "    put(end[4:])\n");
  WriteFile(program, "#!/bin/sh\nexec /usr/bin/python3 -u '" + QFile::encodeName(program) + ".py' \"$@\" '" +
                         QFile::encodeName(log) + "'\n");
  ::chmod(NativePath(program).c_str(), 0755);
  PathFirst path(bin.path());

  QStringList paths;
  for (int i = 0; i < 60; ++i) {
    paths << dir.file(QString("w%1.jpg").arg(i, 2, 10, QChar('0')));
    WriteFile(paths.last(), "x");
  }
  ExifToolReadAhead(0, paths);
  for (const QString& p : paths) {
    EXPECT_EQ(ExifToolTag(p, "[File] FileName"), FileNamePart(p));
    const QString title = ExifToolTag(p, "[XMP] Title");
    EXPECT_TRUE(title.startsWith("x{ready") && title.endsWith('}')) << title.toStdString();
    if (p == paths[10]) QThread::msleep(200);  // the tools run ahead of the rows meanwhile
  }
  StopExifTool();
  std::multiset<QByteArray> asked;
  for (const auto& request : LoggedRequests(log)) asked.insert(request.value(2));
  for (const QString& p : paths) EXPECT_EQ(asked.count(QFile::encodeName(p)), 1u) << p.toStdString();
  EXPECT_EQ(asked.size(), size_t(paths.size()));
}

// The processors this thread may run on, `count` of them for the object's lifetime: the run
// keeps no more tools than that, so which request a tool holds when it ends is the same on
// every run.
class Processors {
 public:
  explicit Processors(int count) {
    ::sched_getaffinity(0, sizeof old_, &old_);
    cpu_set_t few;
    CPU_ZERO(&few);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &old_)) CPU_SET(cpu, &few), ++taken;
    ::sched_setaffinity(0, sizeof few, &few);
  }
  ~Processors() { ::sched_setaffinity(0, sizeof old_, &old_); }

 private:
  cpu_set_t old_;
};

// A file is a loss of the run when no tool is left to answer it: none is installed, none starts,
// none gives its first answer, or they were given up after three restarts that never answered.
// A file whose own request holds the tool past its time, or ends it twice, is a damaged file:
// empty, and no loss, however many there are; a tool that ends on files is started again as
// often as its new process answers. What is not a regular file is never asked, and never a loss.
TEST_F(ExifTool, FilesNoToolIsLeftToAnswerAreLossesAndDamagedFilesAreNot) {
  Processors one(1);
  ASSERT_EQ(QThread::idealThreadCount(), 1) << "one tool at a time";
  ExifToolAnswerLimitMs = 300;  // the processor time of an answer
  AnswerCeilingFloorMs = 1000;    // a file's wall-clock ceiling is 1.5 s
  ExifToolStartCeilingMs = 1000;  // and a start's 1 s
  QStringList paths;
  for (int i = 0; i < 12; ++i) {
    paths << dir.file(QString("f%1.jpg").arg(i, 2, 10, QChar('0')));
    WriteFile(paths.last(), "x");
  }
  ASSERT_EQ(::mkfifo(NativePath(dir.file("pipe.jpg")).c_str(), 0600), 0);
  paths.insert(3, dir.file("pipe.jpg"));
  struct Case {
    const char* what;
    QByteArray script;  // empty: no exiftool at all
    int answered;
    qint64 lost;
    ToolLossCause cause;
    int error = 0;  // the errno its line names
  } cases[] = {
      {"none installed", "", 0, 12, ToolLossCause::NotInstalled},
      {"cannot be run", "#!/nonexistent/interpreter\n", 0, 12, ToolLossCause::NotStarted, ENOENT},
      {"exits as a program the loader cannot run", "#!/bin/sh\nexit 127\n", 0, 12, ToolLossCause::NotStarted},
      {"ends at once", "#!/bin/sh\nexit 1\n", 0, 12, ToolLossCause::NoFirstAnswer},
      {"killed soon after its start", "#!/bin/sh\n/bin/sleep 0.3\nkill -9 $$\n", 0, 12, ToolLossCause::NoFirstAnswer},
      {"hangs before its first answer", "#!/bin/sh\nexec /bin/sleep 60\n", 0, 12, ToolLossCause::NoFirstAnswer},
      // Each tool answers two files and ends on the third, which the next one answers.
      {"answers two, then ends", ScriptedExiftool({.quota = 2}), 12, 0, {}},
      // The first tool answers two files; the three restarts after it end before answering.
      {"answers two, then its restarts never answer", ScriptedExiftool({.quota = 2, .firstOnly = true}), 2, 10,
       ToolLossCause::GivenUp},
      {"ends on one file", ScriptedExiftool({.ends = "f05.jpg"}), 11, 0, {}},
      {"ends on ten files", ScriptedExiftool({.ends = "f0"}), 2, 0, {}},
      {"held by one file", ScriptedExiftool({.holds = "f07.jpg"}), 11, 0, {}},
      {"runs on a processor on two files", ScriptedExiftool({.spins = "f1"}), 10, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder bin;
    if (!c.script.isEmpty()) {
      WriteFile(bin.file("exiftool"), c.script);
      ::chmod(NativePath(bin.file("exiftool")).c_str(), 0755);
    }
    const QByteArray old = qgetenv("PATH");
    qputenv("PATH", PathFirst::Only(bin.path()));
    ForgetFoundTools();
    BeginToolLosses();
    ExifToolReadAhead(0, paths);
    int answered = 0;
    for (const QString& p : paths) {
      const QString artist = ExifToolTag(p, "[EXIF] Artist");
      if (!artist.isEmpty()) {
        EXPECT_EQ(artist, FileNamePart(p));
        ++answered;
      }
    }
    StopExifTool();
    const std::vector<ToolLoss> losses = EndToolLosses();
    qputenv("PATH", old);
    ForgetFoundTools();
    EXPECT_EQ(answered, c.answered);
    if (c.lost == 0) {
      EXPECT_TRUE(losses.empty()) << losses.front().tool.toStdString() << " " << losses.front().files;
      continue;
    }
    ASSERT_EQ(losses.size(), 1u);
    EXPECT_EQ(losses[0].tool, "exiftool");
    EXPECT_EQ(losses[0].files, c.lost);
    EXPECT_EQ(int(losses[0].cause), int(c.cause));
    EXPECT_EQ(losses[0].error, c.error);
  }
}

// A request that could not be written whole ends its tool: the tool never reads its part joined
// to the next request (which would answer one file's values for another). A request of a name
// near the longest a path may have is larger than a pipe writes at once. Two tools: one answers
// slowly, so the rows wait for it; the other answers two files and then reads nothing for eight
// seconds while such requests are handed to it, into a pipe of one page.
TEST_F(ExifTool, ARequestThatCouldNotBeWrittenWholeEndsItsTool) {
  Processors two(2);
  ASSERT_EQ(QThread::idealThreadCount(), 2);
  TempFolder bin;
  const QString log = dir.file("requests.log");
  const QString program = bin.file("exiftool");
  // The stand-in reads its input itself, so that what it has not read stays in the pipe. The
  // first to start answers its first three files slowly; the second answers two and stalls.
  WriteFile(program + ".py",
            "#!/usr/bin/python3 -u\n"
            "import fcntl, os, re, sys, time\n"
            "flags = sys.argv[-1]\n"
            "log = open(flags + 'requests.log', 'ab', buffering=0)\n"
            "role = 'plain'\n"
            "for r in ('slow', 'stall'):\n"
            "    try:\n"
            "        os.mkdir(flags + r); role = r; break\n"
            "    except OSError: pass\n"
            "buf = b''\n"
            "def take(block):\n"
            "    global buf\n"
            "    fl = fcntl.fcntl(0, fcntl.F_GETFL)\n"
            "    fcntl.fcntl(0, fcntl.F_SETFL, fl if block else fl | os.O_NONBLOCK)\n"
            "    try:\n"
            "        chunk = os.read(0, 65536)\n"
            "    except BlockingIOError:\n"
            "        chunk = None\n"
            "    fcntl.fcntl(0, fcntl.F_SETFL, fl)\n"
            "    if chunk: buf += chunk\n"
            "    return chunk\n"
            "if role == 'stall':\n"
            // F_SETPIPE_SZ: a pipe of one page, once it is empty
            "    for attempt in range(1000):\n"
            "        while take(False): pass\n"
            "        try:\n"
            "            fcntl.fcntl(0, 1031, 4096); open(flags + 'small-pipe', 'w').close(); break\n"
            "        except OSError: time.sleep(0.001)\n"
            "args, prev, answered = [], b'', 0\n"
            "while True:\n"
            "    while b'\\n' not in buf:\n"
            "        if not take(True): sys.exit(0)\n"
            "    line, buf = buf.split(b'\\n', 1)\n"
            STAY_OPEN_ARGUMENT_LINES
            "    asked, args, out = args, [], " SAMPLE_ANSWER "\n"
            "    if not " SAMPLE_ASKED ":\n"
            "        log.write(b'\\t'.join(asked) + b'\\n')\n"
            "        answered += 1\n"
            "        if role == 'slow' and answered <= 3: time.sleep(0.5)\n"
            "        out = b'[File] FileName: ' + os.path.basename(asked[2]) + b'\\n'\n"
            "    os.write(1, out + b'{ready' + m.group(1) + b'}\\n')\n"
            "    if role == 'stall' and answered == 2: time.sleep(8)\n");
  WriteFile(program, "#!/bin/sh\nexec /usr/bin/python3 -u '" + QFile::encodeName(program) + ".py' \"$@\" '" +
                         QFile::encodeName(dir.path()) + "'\n");
  ::chmod(NativePath(program).c_str(), 0755);
  PathFirst path(bin.path());

  // Short names first: the first requests of both tools fit their small pipes. Each file is
  // large (sparse), so that no answer's time runs out while a write waits.
  QStringList paths;
  for (int i = 0; i < 14; ++i) paths << dir.file(QString("s%1.jpg").arg(i, 2, 10, QChar('0')));
  QString deep = dir.path();
  constexpr qsizetype Folders = 4060;  // with "longN.jpg" about 4,070 bytes: a request of more than 4,096
  for (int level = 0; deep.size() < Folders; ++level)
    deep += QString(std::min<qsizetype>(200, Folders - deep.size()), QChar('a' + level)) + u'/';
  ASSERT_TRUE(QDir().mkpath(deep));
  for (int i = 0; i < 8; ++i) paths << deep + QString("long%1.jpg").arg(i);
  for (const QString& p : paths) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(24 << 20));
  }

  ExifToolReadAhead(0, paths);
  for (const QString& p : paths) EXPECT_EQ(ExifToolTag(p, "[File] FileName"), FileNamePart(p));
  StopExifTool();
  ASSERT_TRUE(QFile::exists(dir.file("small-pipe")));
  // Every request is whole: none cut, none joined to the next, all the same shape.
  const auto requests = LoggedRequests(log);
  ASSERT_FALSE(requests.isEmpty());
  for (const auto& request : requests) {
    EXPECT_EQ(request.size(), requests.front().size()) << request.join(' ').right(80).toStdString();
    EXPECT_TRUE(paths.contains(QFile::decodeName(request.value(2)))) << request.value(2).right(40).toStdString();
  }
}

// While the rows wait for a tool, no request is written to it: a write that fails ends the tool
// it was written to, which would leave the answer being read half read. The stand-in takes its
// first file's request, stops reading its input (a write to it then fails at once), and only
// then gives its first answer and, in two pieces, the file's.
TEST_F(ExifTool, NothingIsWrittenToTheToolTheRowsWaitFor) {
  Processors one(1);
  ASSERT_EQ(QThread::idealThreadCount(), 1) << "one tool, which the rows wait for";
  TempFolder bin;
  const QString program = bin.file("exiftool");
  WriteFile(program,
            "#!/usr/bin/python3 -u\n"
            "import os, re, sys, time\n"
            "out, args, prev, ids = sys.stdout.buffer, [], b'', []\n"
            "for line in sys.stdin.buffer:\n"
            "    line = line.rstrip(b'\\n')\n"
            STAY_OPEN_ARGUMENT_LINES
            "    ids.append(m.group(1))\n"
            "    if len(ids) == 1:\n"
            "        args = []\n"
            "        continue\n"
            "    name = os.path.basename(args[2])\n"
            "    break\n"
            "os.close(0)\n"
            "out.write(" SAMPLE_ANSWER " + b'{ready' + ids[0] + b'}\\n'); out.flush()\n"
            "out.write(b'[File] FileName: ' + name + b'\\n'); out.flush()\n"
            "time.sleep(1)\n"
            "out.write(b'[XMP] Title: whole\\n{ready' + ids[1] + b'}\\n'); out.flush()\n"
            "time.sleep(1)\n");
  ::chmod(NativePath(program).c_str(), 0755);
  PathFirst path(bin.path());
  QStringList paths;
  for (int i = 0; i < 12; ++i) {  // more than a tool holds at once: the rest wait to be handed out
    paths << dir.file(QString("h%1.jpg").arg(i, 2, 10, QChar('0')));
    WriteFile(paths.last(), "x");
  }
  ExifToolReadAhead(0, paths);
  EXPECT_EQ(ExifToolTag(paths[0], "[XMP] Title"), "whole");
  EXPECT_EQ(ExifToolTag(paths[0], "[File] FileName"), "h00.jpg");
}

TEST_F(ExifTool, StaleToolsOfAnEarlierRunAreEndedOnlyWhenStillTheSameProcess) {
  // Our own earlier tool: recorded while it ran, left behind as a crash would leave it.
  RunOptions o;
  o.recordFile = ExifToolRecordFile();
  auto stale = std::make_unique<ToolProcess>();
  ASSERT_TRUE(stale->Start("sleep", {"30"}, o));
  const pid_t stalePid = stale->Pid();
  const QByteArray record = ReadFile(ExifToolRecordFile());
  ASSERT_TRUE(record.startsWith(QByteArray::number(stalePid) + '\t'));

  // A process of ours that the record does not describe (another command line) stays.
  auto bystander = std::make_unique<ToolProcess>();
  ASSERT_TRUE(bystander->Start("sleep", {"31"}, {}));
  const QList<QByteArray> fields = record.trimmed().split('\t');
  QByteArray text = record + QByteArray::number(bystander->Pid()) + '\t' + fields[1] + '\t' + fields[2] + '\n';
  // A record of a pid that no longer exists, and garbage, are ignored.
  text += "999999999\t1\t00\nnot a record\n";
  WriteFile(ExifToolRecordFile(), text);

  EXPECT_EQ(EndRecordedChildren(ExifToolRecordFile()), 1);
  EXPECT_FALSE(stale->Running());
  EXPECT_TRUE(bystander->Running());
  EXPECT_FALSE(QFile::exists(ExifToolRecordFile()));
  bystander->Kill();
}

TEST_F(ExifTool, AForeignUsersProcessIsNeverEnded) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  auto foreign = std::make_unique<ToolProcess>();
  ASSERT_TRUE(foreign->Start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sleep", "30"}, {}));
  // Once the program runs as the other user, record it exactly as /proc shows it.
  QThread::msleep(200);
  const QByteArray stat = ReadFile(QString("/proc/%1/stat").arg(foreign->Pid()));
  const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  ASSERT_GT(f.size(), 19);
  const QByteArray cmdline = ReadFile(QString("/proc/%1/cmdline").arg(foreign->Pid()));
  WriteFile(ExifToolRecordFile(), QByteArray::number(foreign->Pid()) + '\t' + f[19] + '\t' + cmdline.toHex() + '\n');
  EXPECT_EQ(EndRecordedChildren(ExifToolRecordFile()), 0);
  EXPECT_TRUE(foreign->Running());
  foreign->Kill();
}

}  // namespace

namespace {

// The tags a run declares are the only ones asked, after "-a" and in the declared order; a
// question beyond them asks that file again for every tag, and so every later file.
TEST_F(ExifTool, DeclaredTagsAloneAreAskedUntilAQuestionGoesBeyondThem) {
  TempFolder bin;
  const QString log = dir.file("requests.log");
  MakeFakeExiftool(bin.path(), log, "[EXIF] Make: First\n[XMP] Title: T\n[File] FileName: n\n");
  PathFirst path(bin.path());
  WriteFile(dir.file("a.jpg"), "x");
  WriteFile(dir.file("b.jpg"), "y");
  ExifToolAskOnly({"[XMP] Title", "[EXIF] Make", "[XMP] Title"});
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[EXIF] Make"), "First");
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[XMP] Title"), "T");
  EXPECT_FALSE(ExifToolAsksEveryTag());
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[File] FileName"), "n");
  EXPECT_TRUE(ExifToolAsksEveryTag());
  EXPECT_EQ(ExifToolTag(dir.file("b.jpg"), "[EXIF] Make"), "First");
  StopExifTool();
  // The declaration ended with the run.
  EXPECT_EQ(ExifToolTag(dir.file("b.jpg"), "[XMP] Title"), "T");
  EXPECT_TRUE(ExifToolAsksEveryTag());
  StopExifTool();

  const auto requests = LoggedRequests(log);
  ASSERT_EQ(requests.size(), 4);
  const QByteArray a = QFile::encodeName(dir.file("a.jpg")), b = QFile::encodeName(dir.file("b.jpg"));
  // A request for every tag asks the editing time's numbers first; one for declared tags only
  // those declared.
  const QList<QByteArray> all{"-FlashPix:TotalEditTime#", "-XML:TotalEditTime#", "-All"};
  const QList<QByteArray> ofA{"-charset", "filename=utf8", a, "-G0", "-S", "-a"};
  EXPECT_EQ(requests[0], ofA + QList<QByteArray>({"-XMP:Title", "-EXIF:Make"}));
  EXPECT_EQ(requests[1], ofA + all);
  EXPECT_EQ(requests[2], QList<QByteArray>({"-charset", "filename=utf8", b, "-G0", "-S", "-a"}) + all);
  EXPECT_EQ(requests[3], requests[2]);

  // A key the tool cannot name is in no answer: declared, it is never asked for.
  ExifToolAskOnly({"[EXIF] Make", "[] RecordingTime"});
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[EXIF] Make"), "First");
  EXPECT_EQ(ExifToolTag(dir.file("a.jpg"), "[] RecordingTime"), "");
  EXPECT_FALSE(ExifToolAsksEveryTag());
  StopExifTool();
  EXPECT_EQ(LoggedRequests(log).last(), ofA + QList<QByteArray>({"-EXIF:Make"}));
}

// A request names the tags declared for every file and those declared for its file's content
// branch, the numbers first; a file with no tag to ask is not asked. A question beyond them asks
// every tag, and still the numbers first.
TEST_F(ExifTool, RequestsNameTheTagsDeclaredForTheirKindOfFile) {
  TempFolder bin;
  const QString log = dir.file("requests.log");
  MakeFakeExiftool(bin.path(), log, "[EXIF] Make: M\n");
  PathFirst path(bin.path());
  const bool image = ImageTagsWanted, document = DocumentDataWanted, media = MediaDataWanted;
  ImageTagsWanted = DocumentDataWanted = MediaDataWanted = true;
  const QString jpg = dir.file("a.jpg"), txt = dir.file("b.txt"), doc = dir.file("c.doc"), mp3 = dir.file("d.mp3");
  for (const QString& p : {jpg, txt, doc, mp3}) WriteFile(p, "x");
  ExifToolBeginDeclaration();
  ExifToolAskOnly({"[] RecordingTime"});
  ExifToolAskOnly({"[EXIF] Make", "[XMP] Title"}, ExifToolFiles::Images);
  ExifToolAskOnly({"[XMP] Title", "[FlashPix] TotalEditTime#"}, ExifToolFiles::Documents);
  ExifToolAskOnly({"[ID3] Title"}, ExifToolFiles::Audio);
  ExifToolReadAhead(0, {jpg, txt, doc, mp3});
  EXPECT_EQ(ExifToolTag(jpg, "[EXIF] Make"), "M");
  EXPECT_EQ(ExifToolTag(txt, "[] RecordingTime"), "");
  EXPECT_EQ(ExifToolTag(doc, "[FlashPix] TotalEditTime"), "");
  EXPECT_EQ(ExifToolTag(mp3, "[ID3] Title"), "");
  EXPECT_FALSE(ExifToolAsksEveryTag());
  EXPECT_EQ(ExifToolTag(mp3, "[File] FileName"), "");
  EXPECT_TRUE(ExifToolAsksEveryTag());
  EXPECT_EQ(ExifToolTag(doc, "[EXIF] Make"), "M");
  StopExifTool();
  ImageTagsWanted = image, DocumentDataWanted = document, MediaDataWanted = media;

  QList<QPair<QByteArray, QList<QByteArray>>> asked;
  for (const auto& request : LoggedRequests(log)) asked.append({request.value(2), request.mid(6)});
  const QList<QPair<QByteArray, QList<QByteArray>>> expected{
      {QFile::encodeName(jpg), {"-EXIF:Make", "-XMP:Title"}},
      {QFile::encodeName(doc), {"-FlashPix:TotalEditTime#", "-XMP:Title"}},
      {QFile::encodeName(mp3), {"-ID3:Title"}},
      {QFile::encodeName(mp3), {"-FlashPix:TotalEditTime#", "-XML:TotalEditTime#", "-All"}},
      {QFile::encodeName(doc), {"-FlashPix:TotalEditTime#", "-XML:TotalEditTime#", "-All"}},
  };
  // The files read ahead come in any order, before the ones asked again.
  ASSERT_EQ(asked.size(), expected.size());
  for (const auto& e : expected.mid(0, 3)) EXPECT_TRUE(asked.mid(0, 3).contains(e)) << e.first.toStdString();
  EXPECT_EQ(asked.mid(3), expected.mid(3));
}

// A file the tool could read to its end (looking for a trailer, or counting a header of zeros)
// is asked with "-fast": one of LargeFileBytes or more, or a sparse one of SparseFileBytes or
// more with less than an eighth of it stored.
TEST_F(ExifTool, OnlyLargeOrSparseFilesAreAskedFast) {
  TempFolder bin;
  const QString log = dir.file("requests.log");
  MakeFakeExiftool(bin.path(), log, "");
  PathFirst path(bin.path());
  const struct {
    const char* name;
    qint64 size, stored;  // stored: the bytes allocated from the start (-1: all written)
    bool fast;
  } cases[] = {
      {"small.jpg", 4096, -1, false},
      {"sparse.jpg", SparseFileBytes, 0, true},
      {"sparse-under.jpg", SparseFileBytes - 1, 0, false},
      {"stored.jpg", SparseFileBytes, SparseFileBytes, false},
      {"large.img", LargeFileBytes, LargeFileBytes / 8, true},
      {"an-eighth-stored.img", LargeFileBytes - 4096, LargeFileBytes / 8, false},
  };
  for (const auto& c : cases) {
    QFile f(dir.file(c.name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    if (c.stored < 0) {
      ASSERT_EQ(f.write(QByteArray(int(c.size), 'x')), c.size);
    }
    ASSERT_TRUE(f.resize(c.size));
    if (c.stored > 0) {
      ASSERT_EQ(::posix_fallocate(f.handle(), 0, c.stored), 0);
    }
  }
  for (const auto& c : cases) ExifToolTag(dir.file(c.name), "[File] FileSize");
  StopExifTool();
  const auto requests = LoggedRequests(log);
  ASSERT_EQ(requests.size(), int(std::size(cases)));
  for (int i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].value(2), QFile::encodeName(dir.file(cases[i].name)));
    EXPECT_EQ(requests[i].contains("-fast"), cases[i].fast) << cases[i].name;
  }
}

// The real tool: a sparse file of 1 TiB, whose zeros it would count to the end, is answered
// well within its limit; small files still give what lies at their end: an MP3's ID3v1 tag, a
// WAV's title in a chunk after its audio data.
TEST_F(ExifTool, ALargeSparseFileIsAnsweredAndSmallFilesKeepWhatLiesAtTheirEnd) {
  ExifToolAnswerLimitMs = 10000;
  const QString disk = dir.file("disk.img"), song = dir.file("song.mp3"), late = dir.file("late.wav");
  {
    QFile f(disk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(1) << 40));
  }
  for (const QStringList& made : {QStringList{"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0", "-f",
                                              "mp3", song},
                                  QStringList{"-c:a", "pcm_s16le", "-fflags", "+bitexact", "-f", "wav", late}}) {
    QString err;
    ASSERT_EQ(RunProgram("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.3"} + made, {}, &err), 0)
        << err.toStdString();
  }
  auto field = [](const QByteArray& text, int size) { return text.leftJustified(size, '\0', true); };
  auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  QByteArray mp3 = ReadFile(song), wav = ReadFile(late);
  mp3 += "TAG" + field("Only v1", 30) + field("Artist", 30) + field("Album", 30) + "1999" + field("", 30) + '\xff';
  const QByteArray info = "INFO" "INAM" + le32(12) + field("Late title", 12);
  wav += "LIST" + le32(quint32(info.size())) + info;
  wav.replace(4, 4, le32(quint32(wav.size() - 8)));
  WriteFile(song, mp3);
  WriteFile(late, wav);

  ExifToolAskOnly({"[File] FileSize", "[ID3] Title", "[RIFF] Title"});
  EXPECT_FALSE(ExifToolTag(disk, "[File] FileSize").isEmpty());
  EXPECT_EQ(ExifToolTag(song, "[ID3] Title"), "Only v1");
  EXPECT_EQ(ExifToolTag(late, "[RIFF] Title"), "Late title");
}

// A tag that stands twice under one key (the main image's and the thumbnail's resolution and
// width, both EXIF) or under two groups (JFIF and EXIF resolution, EXIF and XMP description):
// asked alone, in any order, each key keeps the first value a request for every tag gives.
TEST_F(ExifTool, DeclaredTagsKeepTheFirstOfEqualKeys) {
  const QString picture = dir.file("twice.jpg"), thumb = dir.file("thumb.jpg");
  MakePicture(thumb, "16x12", "xc:blue");
  MakePicture(picture, "64x48", "xc:red",
              {"-ThumbnailImage<=" + thumb, "-IFD0:XResolution=300", "-IFD1:XResolution=72", "-IFD0:ImageWidth=999",
               "-IFD1:ImageWidth=16", "-EXIF:ImageDescription=exif text", "-XMP:Description=xmp text",
               "-IFD0:Orientation#=6", "-IFD1:Orientation#=1"});
  const auto every = ExiftoolSays(picture);
  const QStringList keys{"[EXIF] Orientation", "[XMP] Description", "[EXIF] ImageDescription", "[JFIF] XResolution",
                         "[EXIF] ImageWidth", "[EXIF] XResolution", "[Composite] ImageSize", "[File] ImageWidth"};
  // The fixture holds what it should: the first of the twins is the main image's.
  EXPECT_EQ(every.value("[EXIF] XResolution"), "300");
  EXPECT_EQ(every.value("[EXIF] ImageWidth"), "999");
  EXPECT_EQ(every.value("[EXIF] Orientation"), "Rotate 90 CW");
  for (const QStringList& order : {keys, QStringList(keys.rbegin(), keys.rend())}) {
    ExifToolAskOnly(order);
    for (const QString& key : keys) {
      EXPECT_FALSE(every.value(key).isEmpty()) << key.toStdString();
      EXPECT_EQ(ExifToolTag(picture, key), every.value(key)) << key.toStdString();
    }
    EXPECT_FALSE(ExifToolAsksEveryTag());
    EXPECT_FALSE(ExifToolTags.contains("[File] FileName")) << "only the declared tags were asked";
    StopExifTool();
  }
}

}  // namespace
