#include "platform/tool_failures.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

int FileToolProbeBudgetMs = 2000;
int FileToolFailuresBeforeSample = 8;

namespace {

// What a listing knows of a tool run per file: whether its control sample was asked in the count
// under way (ToolLossCountNumber), the runs that failed in a row since its last right answer (of
// a file or of the sample), and whether a thread asks the sample now (the others wait for it).
struct Judgement {
  quint64 count = 0;
  bool asked = false;
  int failures = 0;
  bool asking = false;
  quint64 verdicts = 0;  // counts the answers to the sample
  bool failed = false;   // the last answer was not right
  ToolLossCause cause = ToolLossCause::FailedControlSample;
};

std::mutex judgeMutex;
std::condition_variable judged;
std::map<QString, Judgement> judgements;

Judgement& JudgementOf(const QString& program) {
  Judgement& j = judgements[program];
  const quint64 count = ToolLossCountNumber();
  if (j.count != count) {
    j = Judgement();
    j.count = count;
  }
  return j;
}

// Whether `result` tells that the tool cannot run at all: the system refused to start it, or it
// ended as the shell and the loader do for a program they cannot run (or with the tool's own
// such code).
bool CannotRun(const FileTool& tool, const ProcessResult& result) {
  return result.outcome == ProcessResult::NotStarted ||
         (result.outcome == ProcessResult::Exited &&
          (ExitMeansCannotRun(result.exitCode) || result.exitCode == tool.cannotStartExit));
}

enum class Verdict { Damaged, Failed, Short, Cancelled };

// Asks `tool` its control sample: Damaged when it answers right (the file it failed on is
// damaged), Failed (with `cause`) when it does not, Short when no resources could be had to start
// it, Cancelled when the wait was cancelled.
Verdict AskSample(const FileTool& tool, const RunOptions& options, ToolLossCause* cause, int* error) {
  RunOptions probe;
  probe.environment = options.environment;
  probe.addressSpaceLimit = options.addressSpaceLimit;
  probe.cancel = options.cancel;
  probe.keepStdout = tool.answeredRight != nullptr;
  probe.keepStderr = false;
  probe.outputLimit = 1 << 20;
  probe.cpuLimitMs = FileToolProbeBudgetMs;
  probe.timeLimitMs = tool.probeCeilingMs;
  probe.giveBackWhenShort = true;
  QStringList args = tool.control;
  if (tool.sample) {
    if (tool.sampleOnInput) {
      const std::string_view bytes = ControlSampleBytes(*tool.sample);
      probe.input = QByteArray(bytes.data(), qsizetype(bytes.size()));
    } else {
      const QString path = ControlSamplePath(*tool.sample);
      if (path.isEmpty()) return Verdict::Damaged;  // nothing to tell by: the file is not held against the tool
      for (QString& a : args)
        if (a == FileTool::SampleArgument) a = path;
    }
  }
  const ProcessResult answer = RunProcess(tool.program, args, probe);
  if (answer.outcome == ProcessResult::Cancelled) return Verdict::Cancelled;
  if (answer.outcome == ProcessResult::NotStarted && StartShortOfResources(answer.startError)) {
    *error = answer.startError;
    return Verdict::Short;
  }
  if (answer.Succeeded() && (!tool.answeredRight || tool.answeredRight(answer.out))) return Verdict::Damaged;
  // A tool whose control request reads no file ("check") did not answer its first request.
  *cause = CannotRun(tool, answer) ? StartFailureCause(tool.program)
           : tool.sample           ? ToolLossCause::FailedControlSample
                                   : ToolLossCause::NoFirstAnswer;
  return Verdict::Failed;
}

// A run of `tool` failed (an exit, a signal, its limit, an answer of the wrong shape): the file's
// doing or the tool's? The sample tells, asked at the tool's first failure in the count and again
// after a run of FileToolFailuresBeforeSample failures since its last right answer; between those
// a failure is the file's. A thread that fails while another asks waits for that answer; its
// cancel question is asked without the lock, since it may run the window's events, which may
// reach a tool run again.
Verdict JudgeToolFailure(const FileTool& tool, const RunOptions& options, ToolLossCause* cause, int* error) {
  std::unique_lock<std::mutex> hold(judgeMutex);
  Judgement* j = &JudgementOf(tool.program);
  ++j->failures;
  if (j->asking) {
    const quint64 before = j->verdicts;
    while (j->asking && j->verdicts == before) {
      if (options.cancel) {
        hold.unlock();
        const bool cancelled = options.cancel();
        hold.lock();
        if (cancelled) return Verdict::Cancelled;
        j = &JudgementOf(tool.program);
        if (!j->asking || j->verdicts != before) break;
      }
      judged.wait_for(hold, std::chrono::milliseconds(10));
      j = &JudgementOf(tool.program);
    }
    // An asking that ended without an answer (cancelled, or short of resources) tells nothing:
    // the file is not held against the tool.
    if (j->verdicts == before || !j->failed) return Verdict::Damaged;
    *cause = j->cause;
    return Verdict::Failed;
  }
  if (j->asked && j->failed) {
    // It failed before this run's end was known.
    *cause = j->cause;
    return Verdict::Failed;
  }
  if (j->asked && j->failures < FileToolFailuresBeforeSample) return Verdict::Damaged;
  j->asking = true;
  hold.unlock();
  const Verdict verdict = AskSample(tool, options, cause, error);
  hold.lock();
  j = &JudgementOf(tool.program);
  j->asking = false;
  if (verdict == Verdict::Damaged || verdict == Verdict::Failed) {
    j->asked = true;
    ++j->verdicts;
    j->failed = verdict == Verdict::Failed;
    if (j->failed) {
      j->cause = *cause;
      NoteToolFailed(tool.program, *cause);
    } else {
      j->failures = 0;
    }
  }
  judged.notify_all();
  return verdict;
}

// A run of `tool` succeeded: its run of failures ends (and, outside a listing, where a tool that
// failed is run again, so does that judgement).
void AnsweredRight(const QString& program) {
  std::lock_guard<std::mutex> hold(judgeMutex);
  Judgement& j = JudgementOf(program);
  j.failures = 0;
  j.failed = false;
}

// The file is left without the tool's values for `cause`; the result says nothing but `error`
// (why its start failed, where it did).
ProcessResult Lost(std::optional<ToolLossCause>* lost, ToolLossCause cause, int error = 0) {
  *lost = cause;
  ProcessResult none;
  none.startError = error;
  return none;
}

}  // namespace

ProcessResult RunFileTool(const FileTool& tool, const QStringList& args, const RunOptions& options,
                          std::optional<ToolLossCause>* lost) {
  lost->reset();
  ToolLossCause cause = ToolLossCause::NotStarted;
  if (ToolFailed(tool.program, &cause)) return Lost(lost, cause);
  RunOptions run = options;
  run.giveBackWhenShort = true;
  ProcessResult result = RunProcess(tool.program, args, run);
  if (result.outcome == ProcessResult::Cancelled) return result;
  if (result.outcome == ProcessResult::NotStarted && StartShortOfResources(result.startError))
    return Lost(lost, ToolLossCause::ShortOfResources, result.startError);
  if (CannotRun(tool, result)) {
    // No sample can tell more.
    cause = StartFailureCause(tool.program);
    NoteToolFailed(tool.program, cause);
    return Lost(lost, cause, result.startError);
  }
  if (result.outcome == ProcessResult::Exited && result.exitCode != 0 && tool.failedWithAnswer &&
      tool.failedWithAnswer(result)) {
    AnsweredRight(tool.program);
    return result;
  }
  if (result.Succeeded()) {
    const AnswerShape shape = tool.shape ? tool.shape(result) : AnswerShape::Right;
    if (shape == AnswerShape::Right) {
      AnsweredRight(tool.program);
      return result;
    }
    // The tool works, but this file asks more memory than it may have.
    if (shape == AnswerShape::OutOfMemory) return Lost(lost, ToolLossCause::ShortOfMemory);
    result.wrongShape = true;
  }
  int error = 0;
  switch (JudgeToolFailure(tool, options, &cause, &error)) {
    case Verdict::Cancelled: return result;
    case Verdict::Failed: return Lost(lost, cause);
    case Verdict::Short: return Lost(lost, ToolLossCause::ShortOfResources, error);
    case Verdict::Damaged: break;
  }
  // A tool held below the address space it asks for (this process's own limit is lower) may have
  // failed for want of memory: the file is not called damaged. A hang is no want of memory.
  if (result.addressSpaceShort && result.outcome != ProcessResult::TimedOut)
    return Lost(lost, ToolLossCause::ShortOfMemory);
  return result;
}
