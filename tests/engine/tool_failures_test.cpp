// A broken or hanging outside tool told from damaged files, for each kind of tool: the
// stay-open exiftool, the tools run once per file (pdfinfo, pdffonts, pdftoppm, tbu-picture, the
// mail converter) and the media describers. Each row puts a stand-in (or the real tool) first on
// PATH and lists good files (and damaged ones): the cells they get, the losses of the listing (a
// batch run's lines on stderr and its exit code 3), the programs started and the ceilings spent
// (each hanging run costs one), counted by the stand-in. Every stand-in answers its control
// sample right, fails on it the way it fails on files, or answers only the question older
// versions asked ("-ver", "-v", READY). Hanging files far apart, in one
// folder and across two, hold only their own workers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include "common/control_samples.h"
#include "common/tool_losses.h"
#include "engine/exiftool.h"
#include "engine/listing.h"
#include "engine/media_describers.h"
#include "engine/media_info.h"
#include "engine/pdf_read_ahead.h"
#include "engine/state.h"
#include "document_support.h"
#include "engine_test_support.h"
#include "metadata_support.h"
#include "platform/process.h"
#include "platform/tool_failures.h"

using namespace enginetest;

namespace {

enum class Tool { Exiftool, Pdfinfo, Media, Pdffonts, Pdftoppm, Picture, Mail };
// How a stand-in deals with its control sample, or with a listed file.
enum class Way {
  Real,         // as the real tool does
  Ends,         // it ends (exit 1; for the media describer after the file's first line)
  Hangs,        // it waits for good, spending no processor time
  CrashBad,     // it kills itself on the files named "bad..."
  ZeroNothing,  // it ends with 0 and gives nothing (a tool run per file)
  ZeroGarbage,  // it ends with 0 and prints something else than its answer (a tool run per file)
  Floods,       // its answer goes on past the output limit (the stay-open tools)
  BadPicture,   // it ends with 0 and writes a picture that does not decode (pdftoppm)
};

const char* const Program[] = {"exiftool", "pdfinfo", "tbu-media", "pdffonts", "pdftoppm", "tbu-picture",
                               "tabulon-mail-converter"};
// The real tools; the mail converter is built beside the program.
QString RealTool(Tool tool) {
  switch (tool) {
    case Tool::Media: return QStringLiteral(TBU_MEDIA_BINARY);
    case Tool::Picture: return QStringLiteral(TBU_PICTURE_BINARY);
    case Tool::Mail: return QFileInfo(QStringLiteral(TABULON_BINARY)).path() + "/tabulon-mail-converter";
    default: return QStringLiteral("/usr/bin/") + Program[int(tool)];
  }
}

struct Limits {
  int exif = ExifToolAnswerLimitMs, media = MediaAnswerLimitMs, floor = AnswerCeilingFloorMs,
      probe = FileToolProbeBudgetMs, workers = ListingWorkerThreads, idle = PdfToolIdleLimitMs,
      time = PdfToolTimeLimitMs, start = ExifToolStartCeilingMs;
  ~Limits() {
    ExifToolStartCeilingMs = start;
    ExifToolAnswerLimitMs = exif;
    MediaAnswerLimitMs = media;
    AnswerCeilingFloorMs = floor;
    FileToolProbeBudgetMs = probe;
    ListingWorkerThreads = workers;
    PdfToolIdleLimitMs = idle;
    PdfToolTimeLimitMs = time;
  }
};

QByteArray Quoted(const QString& path) { return '\'' + QFile::encodeName(path) + '\''; }

// A stay-open stand-in: logs "start" and each "hang" to `log`; answers "-ver" with a version.
QByteArray ExiftoolStandIn(Way sample, Way files, const QString& log) {
  auto way = [](Way w) { return QByteArray::number(int(w)); };
  return "#!/usr/bin/python3 -u\n"
         "import os, re, signal, sys, time\n"
         "log = open(" + Quoted(log) + ", 'a', buffering=1)\n"
         "log.write('start\\n')\n"
         "args, prev = [], b''\n"
         "for line in sys.stdin.buffer:\n"
         "    line = line.rstrip(b'\\n')\n"
         STAY_OPEN_ARGUMENT_LINES
         "    asked, args = args, []\n"
         "    sample = " SAMPLE_ASKED "\n"
         "    way = " + way(sample) + " if sample else " + way(files) + "\n"
         "    name = b'' if sample or len(asked) < 3 else os.path.basename(asked[2])\n"
         "    out = " SAMPLE_ANSWER " if sample else b'[EXIF] Artist: ' + name + b'\\n'\n"
         "    if asked == [b'-ver']: out = b'12.57\\n'\n"
         "    elif way == 1: sys.exit(1)\n"
         "    elif way == 2:\n"
         "        log.write('hang\\n'); time.sleep(600)\n"
         "    elif way == 3 and name.startswith(b'bad'):\n"
         "        log.write('crash\\n'); os.kill(os.getpid(), signal.SIGKILL)\n"
         "    elif way == 6: out = b'[EXIF] Artist: ' + b'x' * (70 << 20) + b'\\n'\n"
         "    sys.stdout.buffer.write(out + b'{ready' + m.group(1) + b'}\\n')\n"
         "    sys.stdout.buffer.flush()\n";
}

// A stand-in run once per file: logs "sample" or "run" and each "hang"; a damaged file holds
// "BAD". Its control request names the sample (the PDF tools), is "check" (the mail converter) or
// asks for the sample's 64 pixels (tbu-picture, which reads it on its input).
QByteArray PerFileStandIn(Tool tool, Way sample, Way files, bool answersV, const QString& log) {
  const QByteArray real = Quoted(RealTool(tool));
  auto body = [&](Way w) -> QByteArray {
    switch (w) {
      case Way::Real: return "exec " + real + " \"$@\"";
      case Way::Ends: return "exit 1";
      case Way::Hangs: return "echo hang >> " + Quoted(log) + "; exec sleep 600";
      case Way::CrashBad:
        return "for a; do f=$a; done; [ \"$(head -c 3 \"$f\")\" = BAD ] && kill -KILL $$; exec " + real + " \"$@\"";
      case Way::ZeroNothing: return "exit 0";
      case Way::ZeroGarbage: return "echo 'Title: garbage'; echo 'name type'; exit 0";
      // Its output stem is the last argument; its control request writes on its output.
      case Way::BadPicture: return "for a; do f=$a; done; case \"$f\" in *control-sample.*) printf 'P6\\n'; exit 0;; esac; "
                                   "printf '\\211PNG\\r\\n' > \"$f-1.png\"; exit 0";
      case Way::Floods: break;
    }
    return {};
  };
  const QByteArray asked = tool == Tool::Mail      ? "[ \"$1\" = check ]"
                           : tool == Tool::Picture ? "[ \"$1\" = 64 ]"
                                                   : "case \"$*\" in *control-sample.*) true;; *) false;; esac";
  return "#!/bin/sh\n" + QByteArray(answersV ? "[ \"$1\" = -v ] && exit 0\n" : "") + "if " + asked +
         "; then echo sample >> " + Quoted(log) + "; " + body(sample) + "; fi\n" + "echo run >> " + Quoted(log) +
         "\n" + body(files) + "\n";
}

// A media describer: logs "start" and each "hang". Ours behind a gate on its answers for the ways
// of files (its first answer is its control sample's); one that only says READY for the ways of
// the sample.
QByteArray MediaStandIn(Way sample, Way files, const QString& log) {
  const QByteArray real = Quoted(QStringLiteral(TBU_MEDIA_BINARY)) + " \"$@\"";
  QByteArray s = "#!/bin/sh\necho start >> " + Quoted(log) + "\n";
  if (sample == Way::Ends) return s + "echo READY; read -r l; exit 1\n";
  if (sample == Way::Hangs) return s + "echo READY; read -r l; echo hang >> " + Quoted(log) + "; exec sleep 600\n";
  switch (files) {
    case Way::Real: return s + "exec " + real + "\n";
    case Way::Ends:
    case Way::Hangs: {
      // Part way through each answer after the first: the file's first line is out, then the
      // describer ends or waits for good.
      const QByteArray then = files == Way::Ends ? "kill -KILL 0" : "echo hang >> " + Quoted(log) + "; exec sleep 600";
      return s + real + " | { n=0; while IFS= read -r l; do printf '%s\\n' \"$l\"; case \"$l\" in E) n=$((n+1));; "
                        "\"F \"*) [ $n -gt 0 ] && { " + then + "; };; esac; done; }\n";
    }
    case Way::CrashBad:
      // Part way through the answer for a damaged file (of three bytes).
      return s + real + " | while IFS= read -r l; do printf '%s\\n' \"$l\"; case \"$l\" in \"F \"*) set -- $l; "
                        "[ \"$4\" = 3 ] && { echo crash >> " + Quoted(log) + "; kill -KILL 0; };; esac; done\n";
    case Way::Floods:
      // After the file's first line of each answer but the first, a line that does not end.
      return s + real + " | { n=0; while IFS= read -r l; do printf '%s\\n' \"$l\"; case \"$l\" in E) n=$((n+1));; "
                        "\"F \"*) [ $n -gt 0 ] && { head -c 73400320 /dev/zero | tr '\\0' x; exec sleep 600; };; esac; done; }\n";
    default: break;
  }
  return s;
}

struct ToolFailures : EngineTest {
  Limits limits;
  QByteArray pathBefore = qgetenv("PATH");
  void SetUp() override {
    EngineTest::SetUp();
    ListingWorkerThreads = 2;
  }
  // Rows that hang get short limits, so that each costs seconds; the others keep the program's.
  // exiftool's start keeps its ceiling unless the stand-in hangs on its sample: a start slowed by
  // a busy machine is no hang.
  void ShortLimits(bool shortened, bool startHangs) {
    ExifToolStartCeilingMs = startHangs ? 3000 : limits.start;
    ExifToolAnswerLimitMs = shortened ? 300 : limits.exif;
    MediaAnswerLimitMs = shortened ? 300 : limits.media;
    AnswerCeilingFloorMs = shortened ? 3000 : limits.floor;
    FileToolProbeBudgetMs = shortened ? 300 : limits.probe;
    PdfToolIdleLimitMs = shortened ? 100 : limits.idle;
    PdfToolTimeLimitMs = shortened ? 300 : limits.time;
  }
  void TearDown() override {
    qputenv("PATH", pathBefore);
    ForgetFoundTools();
    UnloadMediaInfo();
    LoadMediaInfo();
    EngineTest::TearDown();
  }
  // `bin` first on PATH.
  void PathWith(const TempFolder& bin) {
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + pathBefore);
    ForgetFoundTools();
    UnloadMediaInfo();
    LoadMediaInfo();
  }
};

TEST_F(ToolFailures, EachToolIsToldFromDamagedFiles) {
  const int tools = std::min(4, QThread::idealThreadCount());
  const int workers = ListingWorkerThreads;
  constexpr int Good = 12, Bad = 3;
  struct Case {
    const char* what;
    Tool tool;
    Way sample, files;
    int cells;                          // good files with their value
    std::optional<ToolLossCause> lost;  // every good file is a loss for this; none: no loss
    // Programs started (exiftool, tbu-media) or runs (pdfinfo); of a stay-open tool that crashes
    // on damaged files, the programs started besides those that took a crashed one's place.
    int mostStarts;
    int hangs;                          // ceilings spent, at most (-1 - n: exactly n)
    bool answersV = false;              // pdfinfo: "-v" ends with 0
  } cases[] = {
      {"exiftool works", Tool::Exiftool, Way::Real, Way::Real, Good, {}, tools, 0},
      {"exiftool answers its version, ends on any other request", Tool::Exiftool, Way::Ends, Way::Ends, 0,
       ToolLossCause::NoFirstAnswer, tools + 3, 0},
      {"exiftool answers its version, hangs on any other request", Tool::Exiftool, Way::Hangs, Way::Hangs, 0,
       ToolLossCause::NoFirstAnswer, tools + 3, tools + 3},
      {"exiftool reads its sample, ends on every file", Tool::Exiftool, Way::Real, Way::Ends, 0, {}, 2 * Good + tools, 0},
      {"exiftool reads its sample, hangs on every file", Tool::Exiftool, Way::Real, Way::Hangs, 0, {}, Good + tools,
       -1 - Good},
      {"exiftool crashes on damaged files", Tool::Exiftool, Way::Real, Way::CrashBad, Good, {}, tools, 0},

      {"pdfinfo works", Tool::Pdfinfo, Way::Real, Way::Real, Good, {}, Good, 0},
      {"pdfinfo answers -v, fails on every file", Tool::Pdfinfo, Way::Ends, Way::Ends, 0,
       ToolLossCause::FailedControlSample, workers + 3, 0, true},
      {"pdfinfo answers -v, hangs on every file", Tool::Pdfinfo, Way::Hangs, Way::Hangs, 0,
       ToolLossCause::FailedControlSample, workers + 3, workers + 2, true},
      {"pdfinfo reads its sample, fails on every file", Tool::Pdfinfo, Way::Real, Way::Ends, 0, {}, Good + 3, 0},
      {"pdfinfo reads its sample, hangs on every file", Tool::Pdfinfo, Way::Real, Way::Hangs, 0, {}, Good + 3, -1 - Good},
      {"pdfinfo crashes on damaged files", Tool::Pdfinfo, Way::Real, Way::CrashBad, Good, {}, Good + Bad + 2, 0},

      {"tbu-media works", Tool::Media, Way::Real, Way::Real, Good, {}, 5, 0},
      {"tbu-media says READY, ends on its first request", Tool::Media, Way::Ends, Way::Real, 0,
       ToolLossCause::NoFirstAnswer, 7, 0},
      {"tbu-media says READY, hangs on its first request", Tool::Media, Way::Hangs, Way::Real, 0,
       ToolLossCause::NoFirstAnswer, 7, 7},
      {"tbu-media reads its sample, ends part way through every file", Tool::Media, Way::Real, Way::Ends, 0, {},
       2 * Good + 5, 0},
      {"tbu-media reads its sample, hangs part way through every file", Tool::Media, Way::Real, Way::Hangs, 0, {},
       Good + 5, -1 - Good},
      {"tbu-media crashes on damaged files", Tool::Media, Way::Real, Way::CrashBad, Good, {}, 5, 0},

      // An answer past the output limit: that file is damaged, and its tool replaced.
      {"exiftool reads its sample, answers past the output limit", Tool::Exiftool, Way::Real, Way::Floods, 0, {},
       Good + tools, 0},
      {"tbu-media reads its sample, answers past the output limit", Tool::Media, Way::Real, Way::Floods, 0, {},
       Good + 5, 0},

      // A tool run per file that ends with 0 is judged by its answer's shape: one that always
      // answers nothing, or something else, is told at once; the real ones answer.
      {"pdfinfo exits 0 with nothing", Tool::Pdfinfo, Way::ZeroNothing, Way::ZeroNothing, 0,
       ToolLossCause::FailedControlSample, workers + 3, 0},
      {"pdfinfo exits 0 with garbage", Tool::Pdfinfo, Way::ZeroGarbage, Way::ZeroGarbage, 0,
       ToolLossCause::FailedControlSample, workers + 3, 0},
      {"pdfinfo reads its sample, exits 0 with nothing on every file", Tool::Pdfinfo, Way::Real, Way::ZeroNothing, 0,
       {}, Good + 3, 0},
      {"pdffonts works", Tool::Pdffonts, Way::Real, Way::Real, Good, {}, Good, 0},
      {"pdffonts exits 0 with nothing", Tool::Pdffonts, Way::ZeroNothing, Way::ZeroNothing, 0,
       ToolLossCause::FailedControlSample, workers + 3, 0},
      {"pdffonts exits 0 with garbage", Tool::Pdffonts, Way::ZeroGarbage, Way::ZeroGarbage, 0,
       ToolLossCause::FailedControlSample, workers + 3, 0},
      {"pdftoppm works", Tool::Pdftoppm, Way::Real, Way::Real, Good, {}, Good, 0},
      {"pdftoppm exits 0 with nothing", Tool::Pdftoppm, Way::ZeroNothing, Way::ZeroNothing, 0,
       ToolLossCause::FailedControlSample, 3, 0},
      {"pdftoppm exits 0 with garbage", Tool::Pdftoppm, Way::ZeroGarbage, Way::ZeroGarbage, 0,
       ToolLossCause::FailedControlSample, 3, 0},
      // A picture that does not decode is no answer, and no want of memory.
      {"pdftoppm exits 0 with a picture that does not decode", Tool::Pdftoppm, Way::BadPicture, Way::BadPicture, 0,
       ToolLossCause::FailedControlSample, 3, 0},
      {"pdftoppm reads its sample, writes a picture that does not decode of every file", Tool::Pdftoppm, Way::Real,
       Way::BadPicture, 0, {}, Good + 3, 0},
      {"tbu-picture works", Tool::Picture, Way::Real, Way::Real, Good, {}, Good, 0},
      {"tbu-picture exits 0 with nothing", Tool::Picture, Way::ZeroNothing, Way::ZeroNothing, 0,
       ToolLossCause::FailedControlSample, 3, 0},
      {"tbu-picture exits 0 with garbage", Tool::Picture, Way::ZeroGarbage, Way::ZeroGarbage, 0,
       ToolLossCause::FailedControlSample, 3, 0},
      {"the mail converter works", Tool::Mail, Way::Real, Way::Real, Good, {}, Good, 0},
      {"the mail converter exits 0 with nothing", Tool::Mail, Way::ZeroNothing, Way::ZeroNothing, 0,
       ToolLossCause::NoFirstAnswer, 3, 0},
      {"the mail converter exits 0 with garbage", Tool::Mail, Way::ZeroGarbage, Way::ZeroGarbage, 0,
       ToolLossCause::NoFirstAnswer, 3, 0},
  };
  // The good files: copies of the control samples, which the real tools read, and messages.
  const QByteArray message = [] {
    TempFolder made;
    doctest::RunPerl(doctest::MsgMakerScript(), {made.file("m.msg"), "Subject M", "Ann", "ann@example.org", "Bob", "", "0"});
    return ReadFile(made.file("m.msg"));
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool crash = c.files == Way::CrashBad;
    // The files; the damaged ones hold "BAD" and nothing else.
    const char* const extension[] = {".jpg", ".pdf", ".wav", ".pdf", ".pdf", ".jp2", ".msg"};
    const ControlSample sample[] = {ControlSample::Picture,  ControlSample::Document, ControlSample::Sound,
                                    ControlSample::Document, ControlSample::Document, ControlSample::Jpeg2000};
    const std::string_view bytes = c.tool == Tool::Mail ? std::string_view() : ControlSampleBytes(sample[int(c.tool)]);
    const QByteArray good = c.tool == Tool::Mail ? message : QByteArray(bytes.data(), qsizetype(bytes.size()));
    TempFolder files;
    for (int i = 0; i < Good; ++i) WriteFile(files.file(QString("f%1").arg(i, 2, 10, QChar('0')) + extension[int(c.tool)]), good);
    for (int i = 0; crash && i < Bad; ++i) WriteFile(files.file(QString("bad%1").arg(i) + extension[int(c.tool)]), "BAD");

    TempFolder bin;
    const QString log = bin.file("log");
    const QString tool = bin.file(Program[int(c.tool)]);
    if (c.sample == Way::Real && c.files == Way::Real) {
      // The real tool, started through a script that counts its starts.
      WriteFile(tool, "#!/bin/sh\necho start >> " + Quoted(log) + "\nexec " + Quoted(RealTool(c.tool)) + " \"$@\"\n");
    } else {
      WriteFile(tool, c.tool == Tool::Exiftool ? ExiftoolStandIn(c.sample, c.files, log)
                      : c.tool == Tool::Media  ? MediaStandIn(c.sample, c.files, log)
                                               : PerFileStandIn(c.tool, c.sample, c.files, c.answersV, log));
    }
    ::chmod(NativePath(tool).c_str(), 0755);
    PathWith(bin);
    ShortLimits(c.sample == Way::Hangs || c.files == Way::Hangs, c.sample == Way::Hangs);

    const char* const column[] = {"EXIF AuthorArtist", "DOCS Pages",     "AUDIO SamplingRate", "DOCS Readability",
                                  "DOCS ColorType",    "EXT ColorType",  "DOCS Title"};
    Choose({"BASE Name", column[int(c.tool)]});
    options.recursive = false;
    const int mediaTimeOuts = MediaDescriberTimeOuts();
    const std::vector<Row> rows = List(files.path());

    int cells = 0, listed = 0;
    for (const Row& r : rows) {
      if (!r.marker.isEmpty() || !r.path.startsWith(files.path())) continue;
      ++listed;
      const QString cell = r.zeile.split(u'\t').value(1).trimmed();
      if (FileNamePart(r.path).startsWith("bad")) EXPECT_EQ(cell, "") << r.path.toStdString();
      else if (!cell.isEmpty()) ++cells;
    }
    EXPECT_EQ(listed, Good + (crash ? Bad : 0));
    EXPECT_EQ(cells, c.cells);
    // What a batch run says: one line for the program, and exit code 3; nothing and 0 otherwise.
    QStringList lines;
    for (const ToolLoss& loss : made->toolLosses) lines << ToolLossLine(loss);
    if (c.lost) {
      ASSERT_EQ(made->toolLosses.size(), 1u) << lines.join('\n').toStdString();
      EXPECT_EQ(made->toolLosses[0].tool, Program[int(c.tool)]);
      EXPECT_EQ(int(made->toolLosses[0].cause), int(*c.lost)) << lines.join('\n').toStdString();
      EXPECT_EQ(made->toolLosses[0].files, Good);
    } else {
      EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    }
    const QList<QByteArray> logged = ReadFile(log).split('\n');
    const qsizetype started = logged.count("start") + logged.count("run") + logged.count("sample");
    const qsizetype hangs = logged.count("hang");
    EXPECT_GE(started, 1);
    // A stay-open tool that crashes is started again; a damaged file ends a tool twice, and once
    // more for each tool that had answered its control sample before its first crash (such a
    // tool may have broken with the first, the program, not the file): how many did depends on
    // the machine's pace. What is bounded is that nothing else starts one.
    const qsizetype crashes = logged.count("crash");
    const bool restartsOnCrashes = crash && (c.tool == Tool::Exiftool || c.tool == Tool::Media);
    if (restartsOnCrashes) {
      EXPECT_GE(crashes, 2 * Bad);
      EXPECT_LE(crashes, Bad * (c.mostStarts + 1));
    }
    EXPECT_LE(started, c.mostStarts + (restartsOnCrashes ? crashes : 0))
        << "crashes " << crashes << ", hangs " << logged.count("hang") << ", media time-outs "
        << MediaDescriberTimeOuts() - mediaTimeOuts;
    if (c.hangs < 0) {
      EXPECT_EQ(hangs, -1 - c.hangs);
    } else {
      EXPECT_LE(hangs, c.hangs);
    }
    // A tool run per file asks its sample at its first failure, and then after every run of
    // failures in a row: a tool that works answers no sample.
    if (c.tool == Tool::Pdfinfo && !c.lost) {
      const qsizetype samples = logged.count("sample");
      EXPECT_EQ(samples == 0, c.files == Way::Real) << samples;
      if (c.files == Way::Ends || c.files == Way::Hangs || c.files == Way::ZeroNothing) {
        EXPECT_GE(samples, 2) << "the first failure and a run of " << FileToolFailuresBeforeSample;
        EXPECT_LE(samples, 3);
      }
    }
  }
}

// Shell lines that note a hanging run and then wait for good: the run's pid goes to `pids`, and
// one line to `log`, "PID: the pids of the hanging runs before it that are still alive".
QByteArray NoteHangAndWait(const QString& pids, const QString& log) {
  return "echo $$ >> " + Quoted(pids) + "; alive=; while read -r p; do [ \"$p\" != $$ ] && kill -0 \"$p\" 2>/dev/null && "
         "alive=\"$alive $p\"; done < " + Quoted(pids) + "; echo \"$$:$alive\" >> " + Quoted(log) + "; exec sleep 600";
}

// The ceilings one after another that the hanging runs cost: a run that began after others had
// ended waited its ceiling after theirs. Told from the notes of NoteHangAndWait, without a clock.
int CeilingsWaited(const QString& pids, const QString& log) {
  QHash<QByteArray, QList<QByteArray>> aliveAtStart;
  for (const QByteArray& line : ReadFile(log).split('\n'))
    if (const qsizetype colon = line.indexOf(':'); colon > 0)
      aliveAtStart.insert(line.left(colon), line.mid(colon + 1).simplified().split(' '));
  const QList<QByteArray> order = ReadFile(pids).trimmed().split('\n');
  QHash<QByteArray, int> ceilings;
  int most = 0;
  for (qsizetype i = 0; i < order.size(); ++i) {
    int waited = 1;
    for (qsizetype j = 0; j < i; ++j)
      if (!aliveAtStart.value(order[i]).contains(order[j])) waited = std::max(waited, ceilings.value(order[j]) + 1);
    ceilings.insert(order[i], waited);
    most = std::max(most, waited);
  }
  return most;
}

// The listed files of the hang tests: copies of the control sample, which the stand-ins of
// WriteHangingStandIn answer, and files they hang on: a document whose first line is "hang", a
// sound one byte longer than the sample, a picture whose name holds "_hang_".
QByteArray GoodFile(Tool tool) {
  const std::string_view bytes = ControlSampleBytes(tool == Tool::Pdfinfo ? ControlSample::Document
                                                    : tool == Tool::Media ? ControlSample::Sound
                                                                          : ControlSample::Picture);
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}
QByteArray HangingFile(Tool tool) {
  return tool == Tool::Pdfinfo ? "hang\n" + GoodFile(tool) : tool == Tool::Media ? GoodFile(tool) + '\0' : GoodFile(tool);
}
const char* Extension(Tool tool) { return tool == Tool::Pdfinfo ? "pdf" : tool == Tool::Media ? "wav" : "jpg"; }

// A stand-in pdfinfo, tbu-media or exiftool in `bin` that notes each start in `starts`, hangs on
// the hanging files (NoteHangAndWait) and answers the others at next to no cost, so that the
// ceilings alone take time: pdfinfo prints its line of the pages with the shell's builtins alone;
// the describer is ours, behind a shell that passes its answers on; exiftool answers each file's
// name as its artist.
void WriteHangingStandIn(Tool tool, const TempFolder& bin, const QString& pids, const QString& log,
                         const QString& starts) {
  const QString path = bin.file(Program[int(tool)]);
  const QByteArray started = "echo start >> " + Quoted(starts) + "\n";
  if (tool == Tool::Pdfinfo)
    WriteFile(path, "#!/bin/sh\n" + started + "for a; do f=$a; done\nIFS= read -r first < \"$f\"\ncase \"$first\" in hang) " +
                        NoteHangAndWait(pids, log) + ";; esac\nprintf 'Pages:          1\\n'\n");
  else if (tool == Tool::Media)
    WriteFile(path, "#!/bin/sh\n" + started + Quoted(QStringLiteral(TBU_MEDIA_BINARY)) +
                        " \"$@\" | { while IFS= read -r l; do case \"$l\" in \"F \"*) set -- $l; [ \"$4\" = " +
                        QByteArray::number(HangingFile(tool).size()) + " ] && { " + NoteHangAndWait(pids, log) +
                        "; };; esac; printf '%s\\n' \"$l\"; done; }\n");
  else
    WriteFile(path, "#!/usr/bin/python3 -u\n"
                    "import os, re, sys, time\n"
                    "open(" + Quoted(starts) + ", 'a').write('start\\n')\n"
                    "args, prev = [], b''\n"
                    "for line in sys.stdin.buffer:\n"
                    "    line = line.rstrip(b'\\n')\n"
                    STAY_OPEN_ARGUMENT_LINES
                    "    asked, args = args, []\n"
                    "    sample = " SAMPLE_ASKED "\n"
                    "    name = b'' if sample or len(asked) < 3 else os.path.basename(asked[2])\n"
                    "    if b'_hang_' in name:\n"
                    "        me = str(os.getpid())\n"
                    "        open(" + Quoted(pids) + ", 'a').write(me + '\\n')\n"
                    "        alive = []\n"
                    "        for p in open(" + Quoted(pids) + ").read().split():\n"
                    "            try:\n"
                    "                if p != me: os.kill(int(p), 0); alive.append(p)\n"
                    "            except OSError: pass\n"
                    "        open(" + Quoted(log) + ", 'a').write(me + ': ' + ' '.join(alive) + '\\n')\n"
                    "        time.sleep(600)\n"
                    "    out = " SAMPLE_ANSWER " if sample else b'[EXIF] Artist: ' + name + b'\\n'\n"
                    "    sys.stdout.buffer.write(out + b'{ready' + m.group(1) + b'}\\n')\n"
                    "    sys.stdout.buffer.flush()\n");
  ::chmod(NativePath(path).c_str(), 0755);
}

// Hanging files farther apart than any look-ahead of a fixed count: a hanging file holds only its
// own worker (a PDF tool's worker, a media describer, an exiftool process), the others go on past
// it, also into the next folders however deep they lie, so N of them cost N / workers ceilings,
// wherever they lie; hanging files of several families cost those of the family with most, side
// by side with the others', not their sum. The good files keep their values, the hanging ones get
// none, and none is a loss. Files the entry filters drop reach no tool at all.
TEST_F(ToolFailures, HangingFilesFarApartCostTheirCeilingsSideBySide) {
  ListingWorkerThreads = 4;
  constexpr int Apart = 24, PerLeaf = Apart / 2;
  const int pdfWorkers = PdfReadAheadWorkers(), describers = MediaDescriberLimit(),
            exiftools = std::clamp(QThread::idealThreadCount(), 1, 4);
  struct Case {
    const char* what;
    std::vector<Tool> tools;  // the families of the listed files, taking turns
    int hangs;                // hanging files of each family
    int ceilings;             // one after another, at most
    int leaves = 1;           // folders that hold the files (0: as many as PerLeaf files fill)
    int depth = 1;            // how deep below the listed folder they lie
    bool filtered = false;    // a name filter keeps only the text files beside them
  } cases[] = {
      {"pdfinfo, one folder", {Tool::Pdfinfo}, 2 * pdfWorkers, 2},
      {"pdfinfo, two folders", {Tool::Pdfinfo}, pdfWorkers, 1, 2},
      {"pdfinfo, five levels deep", {Tool::Pdfinfo}, 2 * pdfWorkers, 2, 0, 5},
      {"tbu-media, one folder", {Tool::Media}, 2 * describers, 2},
      {"tbu-media, two folders", {Tool::Media}, describers, 1, 2},
      {"tbu-media, five levels deep", {Tool::Media}, 2 * describers, 2, 0, 5},
      // Each family's hanging files, as many as its workers: one ceiling for each family, so
      // side by side they cost one or, where one family reaches its files a little late, two.
      {"pdfinfo, tbu-media and exiftool, five levels deep",
       {Tool::Pdfinfo, Tool::Media, Tool::Exiftool}, std::min({pdfWorkers, describers, exiftools}), 2, 0, 5},
      // Forty folders of such files beside a text file each, which alone the filter keeps.
      {"pdfinfo, tbu-media and exiftool, all filtered out",
       {Tool::Pdfinfo, Tool::Media, Tool::Exiftool}, 5, 0, 40, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder bin, files;
    const QString pids = bin.file("pids"), log = bin.file("log"), starts = bin.file("starts");
    // The files, the families taking turns; each family's hanging files `Apart` apart among its
    // own, the first and the last half of that from the ends, so that they lie `Apart` apart
    // across the folders too. The folders hold the same number of files each, in chains of
    // folders `depth` deep of their own.
    const int kinds = int(c.tools.size()), count = c.hangs * Apart * kinds;
    const int leaves = c.leaves > 0 ? c.leaves : count / PerLeaf;
    ASSERT_EQ(count % leaves, 0);
    QStringList hanging;
    int listedFiles = 0;
    for (int i = 0; i < count; ++i) {
      const Tool tool = c.tools[size_t(i % kinds)];
      const int leaf = i / (count / leaves);
      QString folder = QStringLiteral("d%1").arg(leaf, 3, 10, QChar(u'0'));
      for (int level = 1; level < c.depth; ++level) folder += QStringLiteral("/l%1").arg(level);
      const bool hangs = (i / kinds) % Apart == Apart / 2;
      const QString name = QStringLiteral("%1/f%2%3.%4").arg(folder).arg(i, 4, 10, QChar(u'0')).arg(hangs ? "_hang_" : "").arg(Extension(tool));
      ASSERT_TRUE(QDir().mkpath(files.file(folder)));
      WriteFile(files.file(name), hangs ? HangingFile(tool) : GoodFile(tool));
      if (hangs) hanging << name;
      if (c.filtered && i % (count / leaves) == 0) {
        WriteFile(files.file(QStringLiteral("%1/t%2.txt").arg(folder).arg(i)), "kept");
        ++listedFiles;
      }
    }
    if (!c.filtered) listedFiles = count;
    ASSERT_EQ(hanging.size(), c.hangs * kinds);
    for (const Tool tool : c.tools) WriteHangingStandIn(tool, bin, pids, log, starts);
    PathWith(bin);
    // A hanging file costs a ceiling in which the other workers reach the next hanging files: at
    // least 5 s, and four times what a run of the stand-in on each good file between two of
    // them takes here (starting a program is slow on a busy machine, and slower still in a
    // build with the thread checker); a good one has the processor time it needs.
    QElapsedTimer spent;
    spent.start();
    if (c.tools[0] == Tool::Pdfinfo) {
      WriteFile(bin.file("good.pdf"), GoodFile(Tool::Pdfinfo));
      for (int i = 0; i < Apart * kinds; ++i) RunProcess(bin.file("pdfinfo"), {bin.file("good.pdf")});
    }
    AnswerCeilingFloorMs = int(std::max<qint64>(5000, 4 * spent.elapsed()));
    PdfToolIdleLimitMs = MediaAnswerLimitMs = ExifToolAnswerLimitMs = 500;
    PdfToolTimeLimitMs = 2000;
    ::unlink(NativePath(starts).c_str());

    const char* const column[] = {"EXIF AuthorArtist", "DOCS Pages", "AUDIO SamplingRate"};
    QStringList chosen{"BASE Name"};
    for (const Tool tool : c.tools) chosen << column[int(tool)];
    Choose(chosen);
    options.recursive = true;
    options.noFolderTitles = true;
    if (c.filtered) {
      options.nameFilters[0].on = options.nameFilters[0].keep = true;
      options.nameFilters[0].types = QStringLiteral("txt");
    }
    const std::vector<Row> rows = List(files.path());
    int valued = 0, listed = 0;
    for (const Row& r : rows) {
      if (!r.marker.isEmpty() || !r.path.startsWith(files.path()) || r.path.endsWith(u'/')) continue;
      ++listed;
      const QStringList cells = r.zeile.split(u'\t');
      for (size_t k = 0; k < c.tools.size(); ++k)
        if (r.path.endsWith(QLatin1Char('.') + Extension(c.tools[k]))) {
          const QString cell = cells.value(qsizetype(k) + 1).trimmed();
          if (r.path.contains("_hang_")) EXPECT_EQ(cell, "") << r.path.toStdString();
          else if (!cell.isEmpty()) ++valued;
        }
    }
    EXPECT_EQ(listed, listedFiles);
    EXPECT_EQ(valued, c.filtered ? 0 : count - c.hangs * kinds);
    EXPECT_TRUE(made->toolLosses.empty());
    if (c.filtered) {
      EXPECT_FALSE(QFileInfo::exists(starts)) << "a tool was started for files the filter drops:\n"
                                              << ReadFile(starts).toStdString();
      continue;
    }
    EXPECT_EQ(ReadFile(pids).count('\n'), c.hangs * kinds) << "each hanging file is run once";
    EXPECT_LE(CeilingsWaited(pids, log), c.ceilings) << c.hangs << " hanging files of each family:\n" << ReadFile(log).toStdString();
  }
}

// A stop while a row waits for a file its tool hangs on (whether a worker, a describer or the
// row itself runs it) ends the listing there, long before the tool's limit: the row is not
// written, and no run of the tool is left.
TEST_F(ToolFailures, AStopWhileARowWaitsForAHangingFileEndsTheListing) {
  for (const Tool tool : {Tool::Pdfinfo, Tool::Media}) {
    SCOPED_TRACE(tool == Tool::Pdfinfo ? "pdfinfo" : "tbu-media");
    TempFolder bin, files;
    const QString pids = bin.file("pids"), log = bin.file("log");
    for (int i = 0; i < 6; ++i)
      WriteFile(files.file(QStringLiteral("f%1.%2").arg(i).arg(tool == Tool::Pdfinfo ? "pdf" : "wav")),
                i == 0 ? HangingFile(tool) : GoodFile(tool));
    WriteHangingStandIn(tool, bin, pids, log, bin.file("starts"));
    PathWith(bin);
    // A limit no stop would wait for: ten minutes.
    AnswerCeilingFloorMs = 600000;
    PdfToolIdleLimitMs = MediaAnswerLimitMs = 500;
    Choose({"BASE Name", tool == Tool::Pdfinfo ? "DOCS Pages" : "AUDIO SamplingRate"});
    options.recursive = false;
    options.noFolderTitles = true;
    // The stop comes at the run's first look after the tool began to hang on the first file.
    host.onPoll = [&] {
      if (host.stopAtPoll == 0 && ReadFile(pids).contains('\n')) host.stopAtPoll = host.polls + 1;
    };
    const std::vector<Row> rows = List(files.path());
    host.onPoll = nullptr;
    EXPECT_GT(host.stopAtPoll, 0);
    host.stopAtPoll = 0;
    EXPECT_TRUE(host.stoppedShown);
    for (const Row& r : rows) EXPECT_FALSE(r.marker.isEmpty() && r.path.startsWith(files.path())) << r.path.toStdString();
    const QByteArray hung = ReadFile(pids).trimmed();
    ASSERT_FALSE(hung.isEmpty());
    // The describers outlive the listing, and end with the program.
    if (tool == Tool::Media) UnloadMediaInfo();
    EXPECT_NE(::kill(pid_t(hung.toInt()), 0), 0) << "the hanging run was left";
  }
}

}  // namespace
