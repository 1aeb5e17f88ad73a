// Batch runs as scripts, cron jobs and services start them: what the listing could not read is
// named on stderr (exit code 3), the text kinds go to standard output, and a run's list database
// is its own, removed at its end and when a signal ends the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <functional>

#include "base/text_table.h"
#include "common/control_samples.h"
#include "common/paths.h"
#include "program_run.h"

using namespace programtest;

namespace {

// A sandbox whose settings choose `columns`, with `files` files of long names in its folder
// "data" (so a listing of many takes a while and its text is larger than a pipe holds).
std::unique_ptr<Sandbox> ListedSandbox(int files, const QByteArray& columns = "BASE Name|BASE Size", int nameLength = 80) {
  auto box = std::make_unique<Sandbox>();
  const QString data = box->folder("data");
  for (int i = 0; i < files; ++i)
    WriteFile(data + QStringLiteral("file-%1-").arg(i, 5, 10, QChar(u'0')) + QString(nameLength, u'x'), "x");
  QDir().mkpath(box->file("config/tabulon"));
  WriteFile(box->settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = " + columns + "\r\n");
  return box;
}

QStringList Batch(const QString& kind, const QString& target) { return {"data", "output," + kind + "," + target}; }

struct Outcome {
  int code = 0;
  QString err;
  QByteArray out;
};

Outcome RunOne(const Sandbox& box, const QStringList& args, const QStringList& extra = {},
               const QString& program = QStringLiteral(TABULON_BINARY)) {
  QProcess p;
  ApplyEnvironment(p, box.Environment(extra));
  p.setWorkingDirectory(box.root.path());
  p.start(program, args);
  p.waitForStarted(10000);
  Outcome o;
  o.code = Finish(p, &o.err);
  o.out = p.readAllStandardOutput();
  return o;
}

Outcome RunAsNobody(const Sandbox& box, const QStringList& args) {
  return RunOne(box, AsNobodyCommand().mid(1) + QStringList{TABULON_BINARY} + args, {}, AsNobodyCommand().first());
}

// The program's own lines on stderr (Qt's notes about a missing runtime folder are not).
QStringList ProgramLines(const QString& err) {
  QStringList lines = err.trimmed().split(u'\n', Qt::SkipEmptyParts);
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("QStandardPaths:"); }),
              lines.end());
  return lines;
}

// The list databases in the cache folder: each run's in its own run folder ("Run-<pid>-XXXXXX"),
// and any beside them.
QStringList ListDatabases(const Sandbox& box) {
  const QDir cache(box.cacheDir());
  QStringList found = cache.entryList({QStringLiteral("TempList*")}, QDir::Files | QDir::Hidden);
  for (const QString& run : cache.entryList({QStringLiteral("Run-*")}, QDir::Dirs))
    for (const QString& name : QDir(cache.filePath(run)).entryList({QStringLiteral("TempList*")}, QDir::Files | QDir::Hidden))
      found << run + u'/' + name;
  return found;
}

// Waits until the run has made its list database (it is then listing); false when it ended or
// took too long.
bool WaitForListDatabase(const Sandbox& box, QProcess& p) {
  if (!p.waitForStarted(10000)) return false;
  for (int i = 0; i < 60000; ++i) {
    if (!ListDatabases(box).isEmpty()) return true;
    if (p.waitForFinished(1)) return false;
  }
  return false;
}

}  // namespace

// find names every folder and file it cannot read and ends with 1; a batch run names each too
// (path and reason), still writes its output and ends with 3. Root reads them all: 0, no word.
TEST(UnattendedRun, WhatTheListingCouldNotReadIsNamedAndTheRunEndsWith3) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  auto box = ListedSandbox(3, "BASE Name|BASE Size|EXT CRC32");
  const QString data = box->file("data/");
  WriteFile(box->folder("data/closed") + "inside.txt", "x");      // a folder that cannot be opened
  WriteFile(box->folder("data/unsearchable") + "inner.txt", "x");  // read, but no status of its entries
  WriteFile(data + "locked.bin", "x");                             // a file whose checksum cannot be read
  QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), box->file("")});
  ::chmod(NativePath(box->file("")).c_str(), 0755);
  ASSERT_EQ(::chmod(NativePath(data + "closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod(NativePath(data + "unsearchable").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(NativePath(data + "locked.bin").c_str(), 0), 0);

  const Outcome o = RunAsNobody(*box, Batch("csv", box->file("list.csv")));
  EXPECT_EQ(o.code, 3) << o.err.toStdString();
  const QStringList lines = ProgramLines(o.err);
  const QString prefix = QStringLiteral("tabulon: the output is incomplete: ");
  const QStringList expected = {
      prefix + T(Text::TXT00476) + u' ' + data + "locked.bin: Permission denied",
      prefix + T(Text::TXT00476) + u' ' + data + "unsearchable/inner.txt: Permission denied",
      prefix + T(Text::TXT00475) + u' ' + data + "closed/: Permission denied",
  };
  EXPECT_EQ(lines.size(), expected.size()) << o.err.toStdString();
  for (const QString& line : expected) EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << o.err.toStdString();
  // The output is written all the same, with every readable file and its checksum.
  const QString csv = QString::fromUtf8(ReadFile(box->file("list.csv")));
  EXPECT_TRUE(csv.contains(QStringLiteral("\"file-00002-%1\";\"1\";\"8cdc1683\"").arg(QString(80, u'x')))) << csv.toStdString();
  EXPECT_TRUE(csv.contains("\"locked.bin\";\"1\";\"\"")) << csv.toStdString();

  // Root with settings and a temporary folder of its own: another user's settings are not read
  // as root, nor its folders used (the run would fall back to /tmp, shared with other runs).
  TempFolder rootOwn;
  QDir().mkpath(rootOwn.file("config/tabulon"));
  QDir().mkpath(rootOwn.file("tmp"));
  ASSERT_TRUE(QFile::copy(box->settingsFile(), rootOwn.file("config/tabulon/Tabulon.prefs")));
  const Outcome asRoot = RunOne(*box, Batch("csv", box->file("root.csv")),
                                {"XDG_CONFIG_HOME=" + rootOwn.file("config"), "TMPDIR=" + rootOwn.file("tmp")});
  EXPECT_EQ(asRoot.code, 0) << asRoot.err.toStdString();
  EXPECT_TRUE(ProgramLines(asRoot.err).isEmpty()) << asRoot.err.toStdString();
}

// Under a low limit of open descriptors (ulimit -n) a run lists the whole tree with every
// checksum and ends with 0, as with the usual limit: it never leaves subtrees out, and never
// ends with 0 with fewer rows; so with every reader's files too, which the readers read ahead of
// the rows with what descriptors the limit leaves them, never with the rows' own. (What it does
// when even a retry finds no descriptor free is walk_test.cpp's: the sanitizers of the test build
// need descriptors of their own.)
TEST(UnattendedRun, ALowDescriptorLimitListsTheWholeTree) {
  struct Case {
    const char* what;
    QByteArray columns;
    bool readers;  // a PDF, a sound and a picture beside each file in the upper folders
  } cases[] = {
      {"checksums", "BASE PathName|EXT MD5", false},
      {"checksums, documents, sounds and pictures", "BASE PathName|EXT MD5|DOCS Pages|AUDIO SamplingRate|EXIF Manufacturer", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto box = ListedSandbox(0, c.columns);
    // 3 × 4 × 5 × 6 folders below 75 others, a file in each: more than the folders a limit of
    // 300 leaves room for.
    std::function<void(const QString&, int)> grow = [&](const QString& folder, int level) {
      WriteFile(box->folder(folder) + "f.txt", folder.toUtf8());
      if (c.readers && level < 4)
        for (const auto& [name, sample] : {std::pair{"a.pdf", ControlSample::Document}, std::pair{"b.wav", ControlSample::Sound},
                                           std::pair{"c.jpg", ControlSample::Picture}}) {
          const std::string_view bytes = ControlSampleBytes(sample);
          WriteFile(box->folder(folder) + name, QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
      if (level < 4)
        for (int i = 0; i < 3 + level; ++i) grow(folder + QStringLiteral("/d%1").arg(i), level + 1);
    };
    grow(QStringLiteral("data"), 0);
    const Outcome usual = RunOne(*box, Batch("csv", box->file("usual.csv")));
    ASSERT_EQ(usual.code, 0) << usual.err.toStdString();
    const QByteArray whole = ReadFile(box->file("usual.csv"));
    ASSERT_EQ(whole.count("/f.txt\";\""), 436);  // each file with its checksum
    if (c.readers) {
      ASSERT_EQ(whole.count(".pdf\";\""), 76);
    }
    for (const int limit : {64, 128, 300}) {
      SCOPED_TRACE(limit);
      const QString target = box->file(QStringLiteral("at%1.csv").arg(limit));
      const Outcome o = RunOne(*box, QStringList{QStringLiteral("--nofile=%1").arg(limit), TABULON_BINARY} + Batch("csv", target), {},
                               QStringLiteral("prlimit"));
      EXPECT_EQ(o.code, 0) << o.err.toStdString();
      EXPECT_TRUE(ReadFile(target) == whole) << "rows differ at this limit";
    }
  }
}

// A system with no thread to give (a low limit of address space or of processes makes every
// thread start fail with "Resource temporarily unavailable"): the walk, the folder loop, the
// checksums and the inserts go on with the threads that did start, down to the run's own, and
// the output is the one a run with all its threads makes.
TEST(UnattendedRun, ThreadsThatCannotStartLeaveTheWorkToThoseThatDid) {
  // Folders in folders, a few hundred files, checksums and more rows than one batch of inserts:
  // each kind of worker has work.
  auto box = ListedSandbox(0, "BASE PathName|BASE Size|EXT MD5");
  for (int a = 0; a < 6; ++a)
    for (int b = 0; b < 6; ++b) {
      const QString folder = box->folder(QStringLiteral("data/a%1/b%2").arg(a).arg(b));
      for (int i = 0; i < 20; ++i) WriteFile(folder + QStringLiteral("file-%1").arg(i), QByteArray(i * 37, char('a' + a + b)));
    }
  const Outcome usual = RunOne(*box, Batch("csv", box->file("usual.csv")));
  ASSERT_EQ(usual.code, 0) << usual.err.toStdString();
  const QByteArray whole = ReadFile(box->file("usual.csv"));
  ASSERT_EQ(whole.count("/file-"), 720);
  // The address checker's runtime need not come first when a library is preloaded ahead of it.
  const QString checker = QStringLiteral("ASAN_OPTIONS=") + qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0");
  for (const int starts : {0, 1, 3}) {
    SCOPED_TRACE(starts);
    const QString target = box->file(QStringLiteral("with%1.csv").arg(starts));
    const QString refusals = box->file(QStringLiteral("refused%1").arg(starts));
    const Outcome o = RunOne(*box, Batch("csv", target),
                             {QStringLiteral("LD_PRELOAD=" THREAD_REFUSAL), QStringLiteral("TABULON_TEST_THREAD_STARTS=%1").arg(starts),
                              QStringLiteral("TABULON_TEST_THREAD_REFUSALS=") + refusals, checker});
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_TRUE(ProgramLines(o.err).isEmpty()) << o.err.toStdString();
    EXPECT_TRUE(ReadFile(target) == whole) << "rows differ with " << starts << " threads";
    EXPECT_GT(ReadFile(refusals).size(), 0) << "no thread start was refused";
  }
}

// "-", and a name of the pipe standard output is, stream the text kinds there, byte for byte as
// they would be written to a file; no kind puts an extension on a device or makes a file there.
TEST(UnattendedRun, TextKindsGoToStandardOutput) {
  auto box = ListedSandbox(20);
  const QString toStdout = box->file("to-stdout");
  ASSERT_TRUE(QFile::link("/dev/stdout", toStdout));
  // The same bytes as the file of `kind` from the same listing.
  auto expectStreamed = [](const Sandbox& in, const char* kind, const QStringList& targets, int least) {
    SCOPED_TRACE(kind);
    const Outcome file = RunOne(in, Batch(kind, in.file(QStringLiteral("list-") + kind)));
    ASSERT_EQ(file.code, 0) << file.err.toStdString();
    const QStringList written = QDir(in.file("")).entryList({QStringLiteral("list-") + kind + ".*"}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    const QByteArray expected = ReadFile(in.file(written.first()));
    ASSERT_GT(expected.size(), least);
    for (const QString& target : targets) {
      SCOPED_TRACE(target.toStdString());
      const Outcome o = RunOne(in, Batch(kind, target));
      EXPECT_EQ(o.code, 0) << o.err.toStdString();
      EXPECT_TRUE(ProgramLines(o.err).isEmpty()) << o.err.toStdString();
      EXPECT_TRUE(o.out == expected) << o.out.size() << " bytes against " << expected.size();
    }
  };
  for (const char* kind : {"text", "textsemi", "csvcomma", "xml"}) expectStreamed(*box, kind, {QStringLiteral("-")}, 100);
  expectStreamed(*box, "csv", {QStringLiteral("-"), QStringLiteral("/dev/stdout"), toStdout}, 100);
  {
    // One folder of more than the 1 MiB an output buffers: the XML start tag, held until its
    // counts are in, holds back everything after it.
    auto large = ListedSandbox(5000, "BASE Name|BASE Size", 200);
    expectStreamed(*large, "xml", {QStringLiteral("-")}, 1 << 20);
  }
  EXPECT_TRUE(QFileInfo(toStdout).isSymLink()) << "the link is never replaced";
  // The settings keep the output's own file name, not "-".
  EXPECT_FALSE(QString::fromUtf8(ReadFile(box->settingsFile())).contains("ExportDateiName = -"));

  // HTML needs a folder beside its page; a device is no file to replace.
  const Outcome html = RunOne(*box, Batch("html", "-"));
  EXPECT_EQ(html.code, 2);
  EXPECT_TRUE(html.err.contains("cannot go to standard output")) << html.err.toStdString();
  EXPECT_TRUE(html.out.isEmpty());
  for (const char* kind : {"csv", "pdf"}) {
    const Outcome device = RunOne(*box, Batch(kind, "/dev/null"));
    EXPECT_EQ(device.code, 2) << kind;
    EXPECT_TRUE(device.err.contains("/dev/null is not a regular file")) << device.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/dev/null.") + kind));
    QFile::remove(QStringLiteral("/dev/null.") + kind);  // what a failing run made there
  }
  EXPECT_TRUE(ListDatabases(*box).isEmpty());
}

// A reader that stops early (head) closes the pipe: the run ends quietly, with the code shell
// tools end with then, and leaves nothing behind.
TEST(UnattendedRun, AClosedPipeEndsTheRunQuietly) {
  // More text than a pipe holds.
  auto box = ListedSandbox(1000);
  const QString command = QStringLiteral("'%1' data output,csv,- 2>'%2' | head -c 100 >/dev/null; echo ${PIPESTATUS[0]}")
                              .arg(QStringLiteral(TABULON_BINARY), box->file("err.txt"));
  const Outcome o = RunOne(*box, {"-c", command}, {}, QStringLiteral("/bin/bash"));
  EXPECT_EQ(o.out.trimmed(), "141") << ReadFile(box->file("err.txt")).toStdString();
  EXPECT_TRUE(ProgramLines(QString::fromUtf8(ReadFile(box->file("err.txt")))).isEmpty())
      << ReadFile(box->file("err.txt")).toStdString();
  EXPECT_TRUE(ListDatabases(*box).isEmpty());
}

// A signal ends a batch run at once, as any command-line tool; its list database (tens of
// megabytes for a large tree) goes with it, and the target is not made.
TEST(UnattendedRun, ASignalTakesTheListDatabaseAlong) {
  auto box = ListedSandbox(300);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    QProcess p;
    ApplyEnvironment(p, box->Environment());
    p.setWorkingDirectory(box->root.path());
    p.start(TABULON_BINARY, Batch("csv", box->file("list.csv")));
    ASSERT_TRUE(WaitForListDatabase(*box, p));
    // Held while the signal is sent, so it arrives while the database is there.
    ::kill(pid_t(p.processId()), SIGSTOP);
    ::kill(pid_t(p.processId()), sig);
    ::kill(pid_t(p.processId()), SIGCONT);
    EXPECT_EQ(Finish(p), -2) << "ended by the signal";
    EXPECT_EQ(p.exitCode(), sig);
    EXPECT_TRUE(ListDatabases(*box).isEmpty()) << ListDatabases(*box).join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(box->file("list.csv")));
  }
}

namespace {

// Whether the process `pid` is stopped (by SIGSTOP) by now.
bool Stopped(pid_t pid) {
  const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
  const qsizetype close = stat.lastIndexOf(')');
  return close > 0 && stat.mid(close + 2, 1) == "T";
}

// Runs `args` and, the moment the name `name` appears in `folder`, stops the run, calls
// `meanwhile` and lets the run go on; false in `caught` when the run ended before.
struct Caught {
  bool caught = false;
  int code = -1;
  int exitCode = -1;
  QString err;
};
Caught CatchWhenNamed(const Sandbox& box, const QStringList& args, const QString& folder, const QString& name,
                      const std::function<void(pid_t)>& meanwhile) {
  Caught c;
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || ::inotify_add_watch(watch, NativePath(folder).c_str(), IN_CREATE | IN_MOVED_TO) < 0) return c;
  QProcess p;
  ApplyEnvironment(p, box.Environment());
  p.setWorkingDirectory(box.root.path());
  p.start(TABULON_BINARY, args);
  if (p.waitForStarted(10000)) {
    const pid_t pid = pid_t(p.processId());
    alignas(inotify_event) char buffer[4096];
    QElapsedTimer clock;
    clock.start();
    while (!c.caught && clock.elapsed() < 60000) {
      pollfd ready{watch, POLLIN, 0};
      if (::poll(&ready, 1, 10) <= 0) {
        if (p.state() != QProcess::Running) break;
        continue;
      }
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n && !c.caught;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + e->len);
        if (e->len == 0 || QFile::decodeName(e->name) != name) continue;
        ::kill(pid, SIGSTOP);
        for (int i = 0; i < 5000 && !Stopped(pid); ++i) QThread::usleep(200);
        c.caught = Stopped(pid);
        if (c.caught) meanwhile(pid);
        ::kill(pid, SIGCONT);
      }
    }
  }
  ::close(watch);
  c.code = Finish(p, &c.err);
  c.exitCode = p.exitCode();
  return c;
}

}  // namespace

// The target once in place is the run's result: a signal that comes then no longer ends the run
// (which would leave the new file while saying the run was ended), nor does a folder on the way
// swapped by then make the run doubt a file it wrote; it ends as done with the new file.
// Whether the target was new or replaced an old one.
TEST(UnattendedRun, WhatComesOnceTheTargetIsInPlaceDoesNotUndoTheRun) {
  auto box = ListedSandbox(300);
  const struct {
    const char* name;
    int sig;         // sent while the run is stopped; 0: none
    bool swap;       // the target's folder renamed away, an empty one put in its place
    bool oldTarget;  // a file is there already
  } cases[] = {
      {"SIGTERM, new target", SIGTERM, false, false},
      {"SIGINT, old target", SIGINT, false, true},
      {"SIGHUP, new target", SIGHUP, false, false},
      {"swapped folder, new target", 0, true, false},
      {"swapped folder and SIGTERM, old target", SIGTERM, true, true},
  };
  const QString last = QStringLiteral("file-00299-") + QString(80, u'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A run that ends before it is caught (a fast machine) is tried again.
    Caught run;
    for (int attempt = 0; attempt < 5 && !run.caught; ++attempt) {
      const QString out = box->folder("out");
      QDir(box->file("out.moved")).removeRecursively();
      QFile::remove(out + "list.csv");
      if (c.oldTarget) WriteFile(out + "list.csv", "old");
      run = CatchWhenNamed(*box, Batch("csv", out + "list.csv"), out, "list.csv", [&](pid_t pid) {
        if (c.swap) {
          ASSERT_TRUE(QDir().rename(box->file("out"), box->file("out.moved")));
          QDir().mkpath(box->file("out"));
        }
        if (c.sig) ::kill(pid, c.sig);
      });
    }
    ASSERT_TRUE(run.caught) << run.err.toStdString();
    EXPECT_EQ(run.code, 0) << "exit status " << run.exitCode << ": " << run.err.toStdString();
    EXPECT_TRUE(ProgramLines(run.err).isEmpty()) << run.err.toStdString();
    const QByteArray csv = ReadFile(box->file(c.swap ? "out.moved/list.csv" : "out/list.csv"));
    EXPECT_TRUE(QString::fromUtf8(csv).contains(last)) << "the whole new list";
    EXPECT_TRUE(ListDatabases(*box).isEmpty());
  }
}

// The text files per listed file are put in place one batch after another: a signal stops the
// output between two files, the files written stay whole, and the signal ends the run.
TEST(UnattendedRun, ASignalStopsTheTextFilesBetweenTwoFiles) {
  auto box = ListedSandbox(3000, "BASE Name|BASE Size", 20);
  const QString out = box->folder("texts");
  // The first file of the first batch: the run is then among the files. A low limit of open
  // files keeps the batches small (64 files), so that many come after it.
  const QString first = QStringLiteral("file-00000-") + QString(20, u'x') + ".txt";
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  struct rlimit few = limit;
  few.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  const Caught run = CatchWhenNamed(*box, Batch("files", out), out, first, [](pid_t pid) { ::kill(pid, SIGTERM); });
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ASSERT_TRUE(run.caught) << run.err.toStdString();
  EXPECT_EQ(run.code, -2) << "ended by the signal: " << run.err.toStdString();
  EXPECT_EQ(run.exitCode, SIGTERM);
  const QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::System);
  EXPECT_FALSE(written.isEmpty());
  EXPECT_LT(written.size(), 3000) << "stopped before the end";
  for (const QString& name : written) {
    ASSERT_TRUE(name.startsWith("file-") && name.endsWith(".txt")) << name.toStdString();
    const QString text = QString::fromUtf8(ReadFile(out + name));
    EXPECT_TRUE(text.endsWith("\r\n")) << name.toStdString() << " is whole";
    EXPECT_EQ(text.count("\r\n"), 2) << name.toStdString();
  }
  EXPECT_TRUE(ListDatabases(*box).isEmpty());
}

// The run's folders of outside tools go with a signal as well: the office's temporary files
// (Calc, Writer) and the workbook writer's command file (XLSX), which the office and the writer
// fill while the run waits for them; and the socket of the office's pipe, which the office makes
// in /tmp.
TEST(UnattendedRun, ASignalTakesTheToolFoldersAlong) {
  struct Case {
    const char* kind;
    const char* folder;  // what the run makes in the cache folder, followed by "-<pid>-"
    int sig;
    bool pipe;  // the signal comes once the office's pipe is there
  };
  const Case cases[] = {{"calc", "OfficeTemp", SIGINT, true},
                        {"writer", "OfficeTemp", SIGTERM, true},
                        {"writer", "OfficeTemp", SIGHUP, false},
                        {"xlsx", "Run", SIGTERM, false}};
  auto box = ListedSandbox(3000, "BASE Name|BASE Size", 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    QProcess p;
    ApplyEnvironment(p, box->Environment());
    p.setWorkingDirectory(box->root.path());
    p.start(TABULON_BINARY, Batch(QString::fromLatin1(c.kind), box->file(QStringLiteral("list.") + c.kind)));
    ASSERT_TRUE(p.waitForStarted(10000));
    const QString pattern = QStringLiteral("%1-%2-*").arg(QString::fromLatin1(c.folder)).arg(p.processId());
    auto folders = [&] { return QDir(box->cacheDir()).entryList({pattern}, QDir::Dirs | QDir::Hidden); };
    const QString pipes = QStringLiteral("OSL_PIPE_%1_tabulon-%1-%2-*").arg(::geteuid()).arg(p.processId());
    auto sockets = [&] { return QDir(QStringLiteral("/tmp")).entryList({pipes}, QDir::System | QDir::Hidden); };
    bool made = false;
    for (int i = 0; i < 120000 && !made; ++i) {
      made = !folders().isEmpty() && (!c.pipe || !sockets().isEmpty());
      if (!made && p.waitForFinished(1)) break;
    }
    ASSERT_TRUE(made) << "the run ended first: " << p.readAllStandardError().toStdString();
    ::kill(pid_t(p.processId()), SIGSTOP);
    ::kill(pid_t(p.processId()), c.sig);
    ::kill(pid_t(p.processId()), SIGCONT);
    EXPECT_EQ(Finish(p), -2) << "ended by the signal";
    EXPECT_EQ(p.exitCode(), c.sig);
    EXPECT_TRUE(folders().isEmpty()) << folders().join(u' ').toStdString();
    EXPECT_TRUE(sockets().isEmpty()) << sockets().join(u' ').toStdString();
    EXPECT_TRUE(ListDatabases(*box).isEmpty()) << ListDatabases(*box).join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(box->file(QStringLiteral("list.") + c.kind)));
  }
}

// The record of the stay-open tools (which a later start reads to end those a killed run left)
// goes with a signal too, once the tools it names are ended.
TEST(UnattendedRun, ASignalTakesTheRecordOfItsToolsAlong) {
  auto box = ListedSandbox(0, "BASE Name|EXIF Model");
  const QString data = box->folder("data");
  QString err;
  ASSERT_EQ(RunProgram("convert", {"-size", "16x16", "xc:red", data + "photo-0000.jpg"}, {}, &err), 0) << err.toStdString();
  const QByteArray photo = ReadFile(data + "photo-0000.jpg");
  for (int i = 1; i < 2000; ++i) WriteFile(data + QStringLiteral("photo-%1.jpg").arg(i, 4, 10, QChar(u'0')), photo);
  box->MakeWorkDir();
  const QString record = box->workDir() + "exiftool.pids";
  QProcess p;
  ApplyEnvironment(p, box->Environment());
  p.setWorkingDirectory(box->root.path());
  p.start(TABULON_BINARY, Batch("csv", box->file("list.csv")));
  ASSERT_TRUE(p.waitForStarted(10000));
  QByteArray recorded;
  for (int i = 0; i < 60000 && recorded.isEmpty(); ++i) {
    recorded = ReadFile(record);
    if (recorded.isEmpty() && p.waitForFinished(1)) break;
  }
  ASSERT_FALSE(recorded.isEmpty()) << "the run ended first: " << p.readAllStandardError().toStdString();
  ::kill(pid_t(p.processId()), SIGSTOP);
  ::kill(pid_t(p.processId()), SIGTERM);
  ::kill(pid_t(p.processId()), SIGCONT);
  QString ended;
  EXPECT_EQ(Finish(p, &ended), -2) << "ended by the signal: " << ended.toStdString();
  EXPECT_EQ(p.exitCode(), SIGTERM);
  EXPECT_FALSE(QFileInfo::exists(record)) << recorded.toStdString();
  for (const QByteArray& line : recorded.split('\n')) {
    if (const pid_t tool = pid_t(line.split('\t').value(0).toLong()); tool > 0) {
      EXPECT_NE(::kill(tool, 0), 0) << "tool " << tool << " is gone";
    }
  }
  EXPECT_TRUE(ListDatabases(*box).isEmpty());
}

// A cron job without XDG_RUNTIME_DIR and the desktop session keep their locks in two runtime
// folders, so neither refuses the other; they share the cache folder, and each still lists into
// a database of its own.
TEST(UnattendedRun, RunsUnderTwoRuntimeFoldersKeepTheirOwnLists) {
  auto box = ListedSandbox(300);
  const QString session = box->folder("session-runtime");
  ::chmod(NativePath(session).c_str(), 0700);
  QProcess first;
  ApplyEnvironment(first, box->Environment({"XDG_RUNTIME_DIR=" + session}));
  first.setWorkingDirectory(box->root.path());
  first.start(TABULON_BINARY, Batch("csv", box->file("first.csv")));
  ASSERT_TRUE(WaitForListDatabase(*box, first));
  // The first is held in the middle of its listing while the second runs from start to end.
  ::kill(pid_t(first.processId()), SIGSTOP);
  const Outcome second = RunOne(*box, Batch("csv", box->file("second.csv")));
  ::kill(pid_t(first.processId()), SIGCONT);
  QString firstErr;
  EXPECT_EQ(Finish(first, &firstErr), 0) << firstErr.toStdString();
  EXPECT_EQ(second.code, 0) << second.err.toStdString();
  // Every file in each: one line per file, the heading, the blank rows and the column titles.
  const QByteArray one = ReadFile(box->file("first.csv"));
  EXPECT_EQ(one.count("\"file-"), 300);
  EXPECT_EQ(one, ReadFile(box->file("second.csv")));
  EXPECT_TRUE(ListDatabases(*box).isEmpty()) << ListDatabases(*box).join(u' ').toStdString();
}
