// Tools run once per file: a damaged file told from a tool that failed by the tool's control
// sample, an answer judged by its shape, a run held below its address space by this process's
// own limit, and a run that waits for another's sample while its cancel question runs a tool.
#include "platform/tool_failures.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "common/tool_losses.h"
#include "common/work_folders.h"
#include "test_support.h"

namespace {

// A stand-in run per file in `bin`: `sample` is what it does with its control sample, `file`
// with a file; it logs "sample" or the file's argument to `log`.
QString StandIn(const TempFolder& bin, const QString& name, const QByteArray& sample, const QByteArray& file) {
  const QString program = bin.file(name), log = program + ".log";
  WriteFile(program, "#!/bin/sh\ncase \"$1\" in *control-sample.*) echo sample >> '" + QFile::encodeName(log) + "'; " +
                         sample + "; exit 0;; esac\necho \"$1\" >> '" + QFile::encodeName(log) + "'\n" + file + "\n");
  ::chmod(QFile::encodeName(program).constData(), 0755);
  return program;
}

FileTool ToolOf(const QString& program) {
  FileTool tool;
  tool.program = program;
  tool.control = {FileTool::SampleArgument};
  tool.sample = ControlSample::Document;
  tool.answeredRight = [](const QByteArray& out) { return out == "sample read\n"; };
  tool.probeCeilingMs = 5000;
  return tool;
}

// A tool run per file that fails on a file is asked its control sample at its first failure,
// and again only after a run of failures in a row: read right, the file is damaged; not read
// right, the tool has failed, is not run again while the count lasts, and each file is a loss
// with why. A tool the system cannot run, or that ends as the loader does, has failed without a
// sample; a start that finds no descriptor loses that file alone.
TEST(FileToolRuns, AToolIsToldFromDamagedFilesByItsControlSample) {
  TempFolder bin, work;
  const QString workBefore = WorkDir;
  WorkDir = work.path();
  struct Case {
    const char* what;
    QByteArray sample, file;  // what the stand-in does with its sample and with a file; null: no such program
    std::optional<ToolLossCause> lost;  // of every file from the first on; none: no loss
    int runs, samples;                  // of 20 files
    bool noDescriptors = false;         // the first two files find no descriptor free
    bool shaped = false;                // a run that ends with 0 must print "answer"
  } cases[] = {
      {"fails on every file, reads its sample", "echo sample read", "exit 1", {}, 20, 3},
      {"fails on every other file", "echo sample read", "case \"$1\" in *[02468]) exit 1;; esac", {}, 20, 1},
      {"fails on its sample too", "exit 1", "exit 1", ToolLossCause::FailedControlSample, 1, 1},
      {"reads its sample wrong", "echo other", "exit 1", ToolLossCause::FailedControlSample, 1, 1},
      {"kills itself", "kill -KILL $$", "kill -KILL $$", ToolLossCause::FailedControlSample, 1, 1},
      {"hangs", "exec sleep 30", "exec sleep 30", ToolLossCause::FailedControlSample, 1, 1},
      {"cannot load its libraries", "exit 127", "exit 127", ToolLossCause::NotStarted, 1, 0},
      {"cannot be run", "exit 126", "exit 126", ToolLossCause::NotStarted, 1, 0},
      {"a part of it is missing", "exit 3", "exit 3", ToolLossCause::NotStarted, 1, 0},
      {"has an interpreter that is not there", "", "", ToolLossCause::NotStarted, 0, 0},
      {"not installed", {}, {}, ToolLossCause::NotInstalled, 0, 0},
      {"finds no descriptor for two files", "echo sample read", "exit 0", {}, 18, 0, true},
      // A run that ends with 0 is judged by the answer's shape ("answer" on its output here).
      {"exits 0 with nothing", "exit 0", "exit 0", ToolLossCause::FailedControlSample, 1, 1, false, true},
      {"exits 0 with garbage", "echo garbage", "echo garbage", ToolLossCause::FailedControlSample, 1, 1, false, true},
      {"exits 0 with nothing on every file, reads its sample", "echo sample read", "exit 0", {}, 20, 3, false, true},
      {"answers", "echo sample read", "echo answer", {}, 20, 0, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = QString("tool%1").arg(++n), program = bin.file(name), log = program + ".log";
    if (!c.sample.isNull() && !c.sample.isEmpty()) {
      StandIn(bin, name, c.sample, c.file);
    } else if (!c.sample.isNull()) {
      WriteFile(program, "#!/nonexistent/interpreter\n");
      ::chmod(QFile::encodeName(program).constData(), 0755);
    }
    FileTool tool = ToolOf(program);
    tool.probeCeilingMs = 600;
    tool.cannotStartExit = 3;
    if (c.shaped)
      tool.shape = [](const ProcessResult& r) { return r.out == "answer\n" ? AnswerShape::Right : AnswerShape::Wrong; };
    RunOptions o;
    o.cpuLimitMs = 200;
    o.timeLimitMs = 600;
    BeginToolLosses();
    for (int file = 0; file < 20; ++file) {
      SCOPED_TRACE(file);
      struct rlimit limit {};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      const rlim_t before = limit.rlim_cur;
      if (c.noDescriptors && file < 2) {
        limit.rlim_cur = rlim_t(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      std::optional<ToolLossCause> lost;
      const ProcessResult r = RunFileTool(tool, {QString("f%1").arg(file)}, o, &lost);
      limit.rlim_cur = before;
      ::setrlimit(RLIMIT_NOFILE, &limit);
      if (c.noDescriptors && file < 2) {
        EXPECT_EQ(lost, ToolLossCause::ShortOfResources);
        EXPECT_EQ(r.startError, EMFILE);
        continue;
      }
      EXPECT_EQ(lost, c.lost);
      if (c.lost) {
        EXPECT_EQ(r.outcome, ProcessResult::NotStarted);
        EXPECT_TRUE(r.out.isEmpty());
        // The system's reason goes to the loss line: here only the first file's start is tried.
        EXPECT_EQ(r.startError, c.sample.isEmpty() && file == 0 ? ENOENT : 0);
      } else {
        const bool answers = c.shaped ? c.file == "echo answer" : c.file == "exit 0" || (file % 2 == 1 && c.file.startsWith("case"));
        EXPECT_EQ(r.Succeeded(), answers) << "the file's own result";
      }
    }
    ToolLossCause cause{};
    EXPECT_EQ(ToolFailed(program, &cause), bool(c.lost));
    if (c.lost) {
      EXPECT_EQ(cause, *c.lost);
    }
    EndToolLosses();
    EXPECT_FALSE(ToolFailed(program, nullptr)) << "forgotten with the count";
    const QList<QByteArray> logged = ReadFile(log).split('\n');
    EXPECT_EQ(logged.count("sample"), c.samples) << ReadFile(log).constData();
    EXPECT_EQ(logged.size() - 1 - logged.count("sample"), c.runs) << ReadFile(log).constData();
  }
  WorkDir = workBefore;
}

// A run whose address space this process's own hard limit holds below what it asks gets that
// limit (its start does not fail), and a failure of it is a loss for want of memory, not a
// damaged file; with the address space it asks for, the same failure is a damaged file. The
// hard limit is lowered to 2^47 bytes, all a process can address here anyway.
TEST(FileToolRuns, AToolHeldBelowItsAddressSpaceLosesTheFileForWantOfMemory) {
  TempFolder bin, work;
  const QString workBefore = WorkDir;
  WorkDir = work.path();
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  constexpr rlim_t Own = rlim_t(1) << 47;
  struct rlimit lowered = before;
  if (lowered.rlim_max == RLIM_INFINITY || lowered.rlim_max > Own) lowered.rlim_max = Own;
  lowered.rlim_cur = std::min(lowered.rlim_cur, lowered.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
  // It writes its limit on its output, and fails on files named "big".
  const QString program =
      StandIn(bin, "tool", "echo sample read",
              "grep '^Max address space' /proc/self/limits | tr -s ' ' | cut -d' ' -f4; case \"$1\" in big*) exit 1;; esac");
  struct Case {
    const char* what;
    qint64 asked;
    const char* file;
    bool lostForMemory;
    bool damaged;
  } cases[] = {
      {"held below, fails", qint64(lowered.rlim_max) + (1ll << 30), "big1", true, false},
      {"held below, answers", qint64(lowered.rlim_max) + (1ll << 30), "small", false, false},
      {"as asked, fails", 1ll << 30, "big2", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions o;
    o.addressSpaceLimit = c.asked;
    BeginToolLosses();
    std::optional<ToolLossCause> lost;
    const ProcessResult r = RunFileTool(ToolOf(program), {c.file}, o, &lost);
    EndToolLosses();
    EXPECT_EQ(lost == ToolLossCause::ShortOfMemory, c.lostForMemory);
    if (c.lostForMemory) continue;
    EXPECT_FALSE(lost);
    EXPECT_EQ(r.addressSpaceShort, c.asked > qint64(lowered.rlim_max));
    EXPECT_EQ(r.out.trimmed().toLongLong(), std::min<qint64>(c.asked, qint64(lowered.rlim_max))) << "the child's limit";
    EXPECT_EQ(r.Succeeded(), !c.damaged);
  }
  ::setrlimit(RLIMIT_AS, &before);  // as far as we may raise it again
  WorkDir = workBefore;
}

// A run that fails while another thread asks the tool's sample waits for that answer, asking its
// cancel question meanwhile without holding what the other runs need: here the question runs a
// tool itself, as the window's events may (Escape's look at the event queue).
TEST(FileToolRuns, ARunWaitingForTheSampleAsksItsCancelQuestionWithoutHoldingTheOthers) {
  TempFolder bin, work;
  const QString workBefore = WorkDir;
  WorkDir = work.path();
  const QString slow = StandIn(bin, "slow", "sleep 1; echo sample read", "exit 1");
  const QString quick = StandIn(bin, "quick", "echo sample read", "exit 0");
  BeginToolLosses();
  std::optional<ToolLossCause> firstLost;
  std::thread first([&] { RunFileTool(ToolOf(slow), {"f1"}, RunOptions(), &firstLost); });
  // The first run asks the sample now.
  for (int i = 0; i < 500 && !ReadFile(slow + ".log").contains("sample"); ++i) QThread::msleep(10);
  ASSERT_TRUE(ReadFile(slow + ".log").contains("sample"));
  std::atomic<int> asked{0};
  RunOptions o;
  o.cancel = [&] {
    std::optional<ToolLossCause> lost;
    if (RunFileTool(ToolOf(quick), {QString("q%1").arg(asked)}, RunOptions(), &lost).Succeeded()) ++asked;
    return false;
  };
  // A question asked under the lock would wait for it for good: the test ends then.
  std::atomic<bool> done{false};
  std::thread watch([&done] {
    for (int i = 0; i < 6000 && !done; ++i) QThread::msleep(10);
    if (!done) {
      std::fputs("the run waits for good: its cancel question was asked under the lock\n", stderr);
      std::_Exit(1);
    }
  });
  std::optional<ToolLossCause> lost;
  const ProcessResult r = RunFileTool(ToolOf(slow), {"f2"}, o, &lost);
  done = true;
  watch.join();
  first.join();
  EndToolLosses();
  EXPECT_FALSE(lost);
  EXPECT_FALSE(firstLost);
  EXPECT_FALSE(r.Succeeded()) << "a damaged file";
  EXPECT_GE(asked, 2) << "the question ran its tool while the run waited";
  EXPECT_EQ(ReadFile(slow + ".log").split('\n').count("sample"), 1) << "one sample for both";
  WorkDir = workBefore;
}

}  // namespace
