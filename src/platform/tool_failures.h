#pragma once
// Tools run once per file (pdfinfo, pdffonts, pdftoppm, the mail converter, tbu-picture): one
// road for every such run, which tells a damaged file from a tool that failed.
//
// Steps of a run (RunFileTool): the tool runs as RunProcess runs it; a run that ended with 0 is
// judged by the call's own shape check (the answer its caller reads is there); a run that did not
// succeed, or whose answer has the wrong shape, is the file's doing or the tool's, and the tool's
// control sample (common/control_samples.h) tells which; a tool that failed is not run again
// while the listing lasts, and the files it leaves are losses (common/tool_losses.h).
//
// Invariants: the sample is asked at a tool's first failure in a listing and again only after
// FileToolFailuresBeforeSample failures in a row since its last right answer, never while its
// runs succeed; a run that fails while another thread asks waits for that answer; no lock is held
// while a run or its cancel question is under way; safe from any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "common/control_samples.h"
#include "common/tool_losses.h"
#include "platform/process.h"

// The processor time a tool's control request may take (reading its control sample takes
// milliseconds): 2 s; tests shorten it.
extern int FileToolProbeBudgetMs;
// The runs of a tool that fail in a row, after its control sample was first answered right in a
// listing, before the sample is asked again: 8; tests change it.
extern int FileToolFailuresBeforeSample;

// What a run that ended with 0 gave its caller.
enum class AnswerShape {
  Right,        // the answer the caller reads is there
  Wrong,        // it is not (nothing, or something else): a failure of that file
  OutOfMemory,  // the tool says it had no memory for the file: the file is lost for want of it
};

// A tool run once per file and its control request, which reads the tool's control sample.
struct FileTool {
  // An argument of `control` that stands for the path of the control sample.
  static constexpr const char* SampleArgument = "%control-sample%";
  QString program;       // as FindTool finds it; the listing's losses name it so
  QStringList control;   // the control request's arguments
  // The file the control request reads; none: it reads none (the mail converter's "check", which
  // ends with 0 only when messages can be read).
  std::optional<ControlSample> sample;
  bool sampleOnInput = false;  // the sample goes to its standard input, not as SampleArgument
  // Whether the output of a control request that ended with 0 holds the sample's known value;
  // null: the exit code alone tells.
  bool (*answeredRight)(const QByteArray& out) = nullptr;
  // The shape of a file's run that ended with 0 (its output, or what it was to write); null:
  // the exit code alone tells.
  std::function<AnswerShape(const ProcessResult&)> shape;
  // Whether a run that did not end with 0 gave an answer its caller reads all the same (the PDF
  // tools' word that a document needs a password): the file's own answer, under any limit, and
  // proof that the tool works; null: none does.
  bool (*failedWithAnswer)(const ProcessResult&) = nullptr;
  int probeCeilingMs = CeilingFloorMs;  // the control request's wall-clock ceiling (ProcessorBudgetCeilingMs)
  int cannotStartExit = -1;  // an exit code that, as 126 and 127, means the tool cannot do anything
                             // (a part of it is missing)
};

// Runs `tool` on one file as RunProcess does, and tells a damaged file from a tool that failed:
// - a start that found no descriptor, process or memory (StartShortOfResources) is tried once
//   more after the listing gave back what it holds (RunOptions::giveBackWhenShort); then the
//   file is lost for that reason (ShortOfResources, the result's startError), and the tool is not
//   held to have failed;
// - a start the system refuses (the program is missing or may not be run) or an exit with 126,
//   127 or `cannotStartExit`: the tool has failed, and no sample is asked;
// - a run that failed with an answer the caller reads (`tool.failedWithAnswer`) is returned as it
//   is: neither the file's damage nor a want of memory, and no sample is asked;
// - a run that ended with 0 is judged by `tool.shape`: a wrong shape is a failure as below (the
//   result then does not count as Succeeded, and the caller reads none of it as an answer); a
//   tool that says it had no memory loses the file for want of it (ShortOfMemory);
// - any other failure (an exit, a signal, a limit, a wrong shape): the tool is asked its control
//   sample at its first failure in the listing (ToolLossCountNumber), and again only after
//   FileToolFailuresBeforeSample failures in a row since its last right answer, of a file or of
//   the sample; between those, and when it answers right, the file is damaged, but for a run
//   whose address space this process's own limit held below what it asked
//   (ProcessResult::addressSpaceShort): that file is lost for want of memory (ShortOfMemory). A
//   tool that does not answer right has failed. A run that fails while another thread asks the
//   sample waits for that answer.
// A tool that failed is not run again while the listing lasts (NoteToolFailed,
// common/tool_losses.h). A cancelled run asks nothing. When the file is left without the tool's
// values for the tool's sake (now or earlier in the listing), `lost` gets why, for the caller to
// note the file as a loss (with the result's startError), and the result is NotStarted with
// nothing printed.
ProcessResult RunFileTool(const FileTool& tool, const QStringList& args, const RunOptions& options,
                          std::optional<ToolLossCause>* lost);
