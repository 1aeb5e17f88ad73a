#include "shell/office_detection.h"

#include <QDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/state.h"
#include "common/file_read.h"
#include "common/thread_start.h"
#include "common/user_folders.h"
#include "platform/process.h"

namespace {

QStringList ApplicationFolders() {
  QStringList folders = LibrariesDataFolders();
  for (QString& f : folders) f = QDir::cleanPath(f) + QStringLiteral("/applications/");
  return folders;
}

// The Exec value of the entry's [Desktop Entry] group; empty when it has none.
QString ExecOf(const QString& file) {
  std::string bytes;
  if (!ReadRegularFile(file, 1 << 16, &bytes)) return QString();
  bool inEntry = false;
  for (const QString& raw : QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith(u'[')) inEntry = line == QLatin1String("[Desktop Entry]");
    else if (inEntry && line.startsWith(QLatin1String("Exec")) && line.mid(4).trimmed().startsWith(u'='))
      return line.mid(line.indexOf(u'=') + 1).trimmed();
  }
  return QString();
}

// The program an Exec line runs: its first word (quotes removed), past "env" and its settings.
QString ProgramOf(const QString& exec) {
  QStringList words;
  QString word;
  bool quoted = false;
  for (QChar c : exec) {
    if (c == u'"') quoted = !quoted;
    else if (c.isSpace() && !quoted) {
      if (!word.isEmpty()) words << word;
      word.clear();
    } else word += c;
  }
  if (!word.isEmpty()) words << word;
  int i = 0;
  if (i < words.size() && words[i].section(u'/', -1) == QLatin1String("env")) {
    ++i;
    while (i < words.size() && (words[i].contains(u'=') || words[i].startsWith(u'-'))) ++i;
  }
  return i < words.size() ? words[i].section(u'/', -1) : QString();
}

// The answer for `program`: Missing without soffice on PATH (nothing to ask the desktop then),
// Unknown when xdg-mime gave none.
OfficeAnswer Ask(OfficeProgram program, QString* why, const std::function<bool()>& cancel = {}) {
  if (FindTool(QStringLiteral("soffice")).isEmpty()) return OfficeAnswer::Missing;
  const bool writer = program == OfficeProgram::Writer;
  const std::optional<QString> entry = DefaultDesktopEntry(
      writer ? QStringLiteral("application/vnd.oasis.opendocument.text") : QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"),
      why, cancel);
  if (!entry) return OfficeAnswer::Unknown;
  const QStringList programs{QStringLiteral("soffice"), QStringLiteral("libreoffice"),
                             writer ? QStringLiteral("lowriter") : QStringLiteral("localc")};
  return !entry->isEmpty() && DesktopEntryRuns(*entry, programs) ? OfficeAnswer::Installed : OfficeAnswer::Missing;
}

void Take(OfficeProgram program, OfficeAnswer answer) {
  bool& installed = program == OfficeProgram::Writer ? WriterInstalled : CalcInstalled;
  bool& unknown = program == OfficeProgram::Writer ? WriterUnknown : CalcUnknown;
  installed = answer == OfficeAnswer::Installed;
  unknown = answer == OfficeAnswer::Unknown;
}

// The start's questions, one thread each, which the window waits for only a moment: an answer
// that comes later is taken when its button is pressed.
struct StartQuestions {
  std::atomic<bool> abandoned{false};  // at the end: a question still under way is ended
  std::mutex lock;
  std::condition_variable answered;
  struct Question {
    std::thread thread;
    bool done = false;
    OfficeAnswer answer = OfficeAnswer::Unknown;
  } questions[2];
};
StartQuestions* startQuestions = nullptr;

StartQuestions::Question& QuestionOf(OfficeProgram program) {
  return startQuestions->questions[program == OfficeProgram::Writer ? 0 : 1];
}

// Waits for the start's question of `program` to end, and forgets it; its answer.
OfficeAnswer JoinQuestion(OfficeProgram program) {
  StartQuestions::Question& q = QuestionOf(program);
  if (q.thread.joinable()) q.thread.join();
  const OfficeAnswer answer = q.answer;
  q.done = true;
  return answer;
}

}  // namespace

std::optional<QString> DefaultDesktopEntry(const QString& mimeType, QString* why, const std::function<bool()>& cancel) {
  // xdg-mime is a shell script of many short processes: about half a second of processor time on
  // a quiet machine, and many seconds of waiting for a processor on a very busy one, which must
  // not make LibreOffice count as missing. A run that spends nothing is ended at the ceiling, not
  // counting its waits for a processor.
  RunOptions options;
  options.cpuLimitMs = OfficeCheckCpuMs;
  options.timeLimitMs = ProcessorBudgetCeilingMs(OfficeCheckCpuMs);
  options.keepStderr = false;
  options.addressSpaceLimit = ToolAddressSpace;
  options.cancel = cancel;
  const ProcessResult result = RunProcess(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mimeType}, options);
  if (!result.Succeeded()) {
    if (why) *why = result.Reason(QStringLiteral("xdg-mime"));
    return std::nullopt;
  }
  return QString::fromUtf8(result.out).section(u'\n', 0, 0).trimmed();
}

bool DesktopEntryRuns(const QString& id, const QStringList& programs) {
  if (id.isEmpty() || id.contains(QLatin1String("..")) || id.startsWith(u'/')) return false;
  // A desktop-file ID with "-" may stand for a subfolder: "kde4-foo.desktop" is kde4/foo.desktop.
  QStringList names{id};
  for (qsizetype dash = id.indexOf(u'-'); dash > 0; dash = id.indexOf(u'-', dash + 1)) {
    QString sub = id;
    sub[dash] = u'/';
    names << sub;
  }
  for (const QString& folder : ApplicationFolders())
    for (const QString& name : names) {
      const QString exec = ExecOf(folder + name);
      if (!exec.isEmpty()) return programs.contains(ProgramOf(exec));
    }
  return false;
}

void BeginOfficeDetection() {
  if (startQuestions) return;
  startQuestions = new StartQuestions;
  for (const OfficeProgram program : {OfficeProgram::Writer, OfficeProgram::Calc}) {
    StartQuestions::Question& q = QuestionOf(program);
    StartQuestions* questions = startQuestions;
    // Without a thread to be had, asked at once.
    if (!StartThread(q.thread, [questions, &q, program] {
          const OfficeAnswer answer = Ask(program, nullptr, [questions] { return questions->abandoned.load(); });
          const std::lock_guard hold(questions->lock);
          q.answer = answer;
          q.done = true;
          questions->answered.notify_all();
        })) {
      q.answer = Ask(program, nullptr);
      q.done = true;
    }
  }
}

void EndOfficeDetection(int waitMs) {
  WordInstalled = ExcelInstalled = false;
  BeginOfficeDetection();
  StartQuestions& all = *startQuestions;
  std::unique_lock hold(all.lock);
  const auto bothDone = [&all] { return all.questions[0].done && all.questions[1].done; };
  if (waitMs < 0) all.answered.wait(hold, bothDone);
  else all.answered.wait_for(hold, std::chrono::milliseconds(waitMs), bothDone);
  for (const OfficeProgram program : {OfficeProgram::Writer, OfficeProgram::Calc})
    Take(program, QuestionOf(program).done ? QuestionOf(program).answer : OfficeAnswer::Unknown);
  const bool finished = bothDone();
  hold.unlock();
  if (finished) FinishOfficeDetection();
}

void FinishOfficeDetection() {
  if (!startQuestions) return;
  startQuestions->abandoned = true;
  for (const OfficeProgram program : {OfficeProgram::Writer, OfficeProgram::Calc}) JoinQuestion(program);
  delete startQuestions;
  startQuestions = nullptr;
}

void DetectOfficePrograms() {
  BeginOfficeDetection();
  EndOfficeDetection(-1);
}

OfficeAnswer AskOfficeAgain(OfficeProgram program, QString* why) {
  // The start's question, still under way, is this question: its answer is waited for.
  OfficeAnswer answer = OfficeAnswer::Unknown;
  if (startQuestions) answer = JoinQuestion(program);
  if (answer == OfficeAnswer::Unknown) answer = Ask(program, why);
  Take(program, answer);
  return answer;
}
