#include "engine/exiftool.h"

#include <poll.h>
#include <sys/stat.h>

#include <QHash>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "base/state.h"
#include "common/control_samples.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "common/tool_losses.h"
#include "engine/content_branch.h"
#include "engine/exiftool_configuration.h"
#include "engine/look_ahead.h"
#include "engine/state.h"
#include "platform/process.h"

namespace {
using Clock = std::chrono::steady_clock;

// Tools a run may use side by side, and requests one tool may hold at a time. The rows take
// the answers in file order while the tools answer at their own pace: a tool holding a few
// requests goes on with them while the rows wait for another tool, instead of standing idle
// until the rows come back to hand it more.
constexpr int MaxTools = 4;
constexpr int RequestsPerTool = 8;
// Answers read ahead and not yet taken by the rows, by their bytes; beyond it the tools are
// given no more files (an answer of every tag of a photo holds a few KiB).
constexpr size_t MostReadyBytes = size_t(4) << 20;
// Files listed for the tools ahead of the rows and not sent yet, at most: the run's look-ahead
// lists no more while this many wait.
constexpr size_t MostQueued = 4096;
// Looks at the tools further apart than this are no wait of the rows: nobody read their output
// in between.
constexpr auto AttendedGap = std::chrono::milliseconds(250);
// Tools started again in a run that then never answered their first request (the control sample)
// right; after these the program is given up. A tool that ends on a file (which a damaged file
// may do) is started again as often as its new process answers: only a start that fails counts.
constexpr int MaxRestarts = 3;
// While we wait for one tool, the others are read in steps of this length so that none of them
// stalls on a full pipe.
constexpr int WaitStepMs = 50;

// What tells the file a request read: the answer to a request made ahead stands only for the file
// as it is when the row asks.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec changed{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};
FileStamp StampOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_ctim}; }

struct Request {
  quint64 id = 0;
  QString path;
  quint64 order = 0;   // its place in the rows' order (see QueuedFile)
  bool wanted = true;  // false: the run no longer waits for it; the answer is read and dropped
  unsigned asked = 0;  // the tags it was asked for: the run's `asked` when it was sent
  ReachablePath way;   // what the tool was given; keeps a lent folder open until it answers
  qint64 size = 0;     // the file's size when it was asked: its answer's time grows with it
  bool start = false;  // the tool's first request (its control sample), whose answer ends its start
  FileStamp stamp;     // the file when it was asked
};

// An answer read ahead, with its request's place in the rows' order and the file it was asked of.
struct ReadyAnswer {
  QByteArray answer;
  quint64 order = 0;
  FileStamp stamp;
};

// A file to read ahead, not yet sent, with its place in the order the rows ask (its folder's
// place in the run, then its own in the folder): the queue is kept in that order, also for files
// a tool that ended gave back, so that the files before one the rows ask for are those they
// passed over.
struct QueuedFile {
  QString path;
  quint64 order = 0;
};
quint64 Place(size_t folder, quint64 at) { return quint64(folder) << 32 | at; }
size_t FolderOf(quint64 order) { return size_t(order >> 32); }

// The execute number of a tool's start request; the files' requests count from 1.
constexpr quint64 StartId = 0;

struct Tool {
  std::unique_ptr<ToolProcess> process;
  std::deque<Request> inFlight;  // sent, in the order the answers come
  QByteArray partial;            // the part of the front request's answer read so far
  // The front request's time: the process's processor time (ms) when it became the front (-1:
  // not known), the rows' waiting time then (ExifToolRun::Attended), and when the processor time
  // is looked at next.
  qint64 frontCpuMs = -1;
  Clock::duration frontAttended{};
  qint64 frontWaitMs = -1;  // the time the process had waited for a processor then (ProcessWaitMs)
  Clock::time_point lookAt;
  bool started = false;      // a process was started in this slot before
  bool restarted = false;    // this process is such a later one
  bool retired = false;      // dead and not to be started again
  bool sampleAsked = false;  // its first request is the control sample (else its version)
  bool sampleWrong = false;  // it answered the sample without the sample's value
  quint64 sampleRightAt = 0;  // when its process answered its control sample right (ExifToolRun::moments)
  bool Live() const { return process && !retired; }
};

// The tags whose value is the tool's number instead of its printed text, which rounds it: the
// editing time of office documents ("3.1 hours"), in seconds (compound files) and in minutes
// (Office Open XML). A request for every tag asks them first, so that the number is their key's
// first value there too.
constexpr char NumericTagLines[] = "-FlashPix:TotalEditTime#\n-XML:TotalEditTime#\n";

// The run's declaration: the keys its questions may name and the request lines that ask for
// them, for each kind of file (FileKind); not made: every tag is asked for.
constexpr int FileKinds = 5;
struct Declaration {
  bool made = false;
  // As declared for those files alone: the keys, and the request lines in the order declared.
  QSet<QString> keys[FileKinds];
  QList<QByteArray> printed[FileKinds];  // "-EXIF:Make\n"
  QList<QByteArray> numeric[FileKinds];  // "-FlashPix:TotalEditTime#\n"
  // What a file of each kind may be asked about and is asked: every file's and its kind's own.
  QSet<QString> known[FileKinds];
  QByteArray lines[FileKinds];  // the numeric lines first, then the printed ones
  QByteArray numericLines[FileKinds];
};
Declaration declared;

constexpr int EveryKind = int(ExifToolFiles::Every);

// The kind of a file as the run's content branches see it; 0 (every file) for none.
int FileKind(const QString& path) {
  switch (ChooseContentBranch(EntryExtensionText(path))) {
    case ContentBranch::Image: return int(ExifToolFiles::Images);
    case ContentBranch::Document: return int(ExifToolFiles::Documents);
    case ContentBranch::Audio: return int(ExifToolFiles::Audio);
    case ContentBranch::Video: return int(ExifToolFiles::Video);
    case ContentBranch::None: break;
  }
  return EveryKind;
}

// The kind of the file ExifToolTags holds.
int currentKind = EveryKind;

int ToolLimit() { return std::clamp(QThread::idealThreadCount(), 1, MaxTools); }

// The processor time the answer to `q` may take. The tool's start (loading the interpreter and
// its modules) gets the most an answer may have; a file's answer what its size allows.
int BudgetMs(const Request& q) {
  return q.start ? std::max(ExifToolStartLimitMs, 1) : AnswerLimitMs(q.size, ExifToolAnswerLimitMs);
}

// The wall-clock time the answer to `q` may take at most, for a tool that spends no processor
// time on it (one that waits for something that never comes). A start that has not answered in
// the shortest ceiling is not coming.
int CeilingMs(const Request& q) { return q.start ? ExifToolStartCeilingMs : AnswerCeilingMs(BudgetMs(q)); }

int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// True for a regular file, whose size `size` gets and what tells it `stamp`; `fast` tells whether
// the tool is to skip what would make it read the file to its end (see LargeFileBytes).
bool IsRegularFile(const ReachablePath& way, qint64* size, bool* fast, FileStamp* stamp) {
  struct stat st{};
  if (::stat(way.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = st.st_size;
  *stamp = StampOf(st);
  const qint64 stored = qint64(st.st_blocks) * 512;
  *fast = st.st_size >= LargeFileBytes || (st.st_size >= SparseFileBytes && stored < st.st_size / 8);
  return true;
}

// The request for one file, or empty when the file must not be asked about (or, while the run
// asks only declared tags, has none declared). The tool reads one argument per line: a plain
// line loses leading blanks and trailing CR and LF, so a path with CR or LF goes as a C-string
// line, where "\", CR and LF are escaped; such a line turns "$" and "@" into "\$" and "\@", so a
// path that holds those too cannot be carried and is not asked. A path too long to open by name
// goes by its lent folder, which `way` keeps open.
QByteArray RequestFor(const QString& path, quint64 id, bool allTags, ReachablePath* way, qint64* size,
                      FileStamp* stamp) {
  const int kind = FileKind(path);
  // The named tags come in the order they are named and, within a tag, in the file's order, so
  // the first of equal keys is the same one a request for every tag gives; numbers come first,
  // so that they are their keys' first values.
  QByteArray tags;
  if (!allTags) {
    tags = declared.lines[kind];
    if (tags.isEmpty()) return {};
  } else {
    tags = declared.numericLines[kind];
    for (const QByteArray& number : QByteArray(NumericTagLines).split('\n'))
      if (!number.isEmpty() && !('\n' + tags).contains('\n' + number + '\n')) tags += number + '\n';
    tags += "-All\n";
  }
  *way = ReachablePath(path);
  if (way->Native().empty() || way->Native()[0] != '/' || way->Native().find('\0') != std::string::npos) return {};
  bool fast = false;
  if (!IsRegularFile(*way, size, &fast, stamp)) return {};
  const std::string native = way->ForOtherProcess();
  QByteArray line;
  if (native.find_first_of("\r\n") == std::string::npos) {
    line = QByteArray::fromStdString(native);
  } else {
    if (native.find_first_of("$@") != std::string::npos) return {};
    line = "#[CSTR]";
    for (char c : native) {
      if (c == '\\') line += "\\\\";
      else if (c == '\r') line += "\\r";
      else if (c == '\n') line += "\\n";
      else line += c;
    }
  }
  return "-charset\nfilename=utf8\n" + line + "\n-G0\n-S\n-a\n" + (fast ? QByteArray("-fast\n") : QByteArray()) +
         tags + "-execute" + QByteArray::number(id) + '\n';
}

// The answer lines "[Group] Name: value" into the tag map; the first of equal keys stays, but
// for an OpenDocument's keywords: it writes one element per keyword, and the tool gives each as a
// line of its own, where every other list comes as one line "a, b".
void ParseAnswer(const QByteArray& answer, QHash<QString, QString>& tags) {
  static const QString keyword = QStringLiteral("[XMP] Keyword");
  qsizetype start = 0;
  while (start < answer.size()) {
    qsizetype end = answer.indexOf('\n', start);
    if (end < 0) end = answer.size();
    const QString line = QString::fromUtf8(answer.constData() + start, end - start);
    start = end + 1;
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0) continue;
    const QString key = line.left(colon);
    const auto known = tags.find(key);
    if (known == tags.end()) tags.insert(key, line.mid(colon + 2));
    else if (key == keyword) *known += QLatin1String(", ") + line.mid(colon + 2);
  }
}
// The first request of every tool: its control sample, asked for the one tag it holds, whose
// answer ends the tool's start (loading the interpreter and its modules). A tool that answers it
// right reads files. Without a sample to be had, its version. `sampled` tells which.
QByteArray StartRequest(bool* sampled) {
  const QString sample = ControlSamplePath(ControlSample::Picture);
  *sampled = !sample.isEmpty();
  const QByteArray asked = *sampled ? "-charset\nfilename=utf8\n" + QByteArray::fromStdString(NativePath(sample)) +
                                          "\n-G0\n-S\n-EXIF:Artist\n"
                                    : QByteArray("-ver\n");
  return asked + "-execute" + QByteArray::number(StartId) + '\n';
}

// The tools in the rows' waits for the other families of readers (look_ahead.h).
void WatchTools(std::vector<pollfd>& fds, int& wait);
void AttendTools();
const LookAheadFamily Family{WatchTools, AttendTools};

bool SampleRight(const QByteArray& answer) {
  QHash<QString, QString> tags;
  ParseAnswer(answer, tags);
  return tags.value(QStringLiteral("[EXIF] Artist")) == QLatin1String(ControlSampleArtist);
}

}  // namespace

struct ExifToolRun {
  // Room for every slot at once: a tool the rows wait for stays where it is while others are
  // added.
  ExifToolRun() { tools.reserve(MaxTools); }
  std::vector<Tool> tools;
  int restarts = 0;  // tools started again that never answered their first request right
  bool startFailed = false;
  int startError = 0;  // why the system refused to run it, when it did
  // The errno of the last start that found no descriptor, process or memory free (then the file
  // asked for is lost, and the program is not given up); 0 after one that started.
  int shortError = 0;
  bool everStarted = false;   // a tool of the run answered its first request right
  bool loaderFailed = false;  // the last tool that ended before its first answer exited 126 or 127
  bool sampleFailed = false;  // the last tool whose start failed answered its sample wrong
  quint64 nextId = 1;
  std::deque<QueuedFile> queue;          // files to read ahead, not yet sent, in the rows' order
  // Files asked again after a tool ended on them, with when that was (`moments`).
  QHash<QString, quint64> retried;
  // Counts the ends of tools on files and the right answers to control samples, so that a
  // tool's answer can be told to have come after a file's first end.
  quint64 moments = 0;
  QHash<QString, ReadyAnswer> ready;  // answers read ahead, by file
  size_t readyBytes = 0;              // what they hold
  LookAheadUse use;                   // what became of them
  // Every tag is asked for: none were declared, or a question named one that was not.
  bool allTags = !declared.made;
  // Counts the changes of what requests ask for: an answer to an older request lacks tags.
  unsigned asked = 0;
  // The time the rows have spent waiting for answers (of the tools, or of the other families of
  // readers), during which every tool's output is read as it comes; the last look was at
  // `lastLook`.
  Clock::duration attended{};
  Clock::time_point lastLook{};
  const Tool* waitedFor = nullptr;  // the tool the rows wait for

  // Answers read ahead or in flight are dropped (they may lack tags now wanted), and their files
  // asked again when their turn comes.
  void DropAnswers() {
    ++asked;
    for (Tool& t : tools)
      for (Request& q : t.inFlight) q.wanted = false;
    ready.clear();
    readyBytes = 0;
  }

  // Keeps an answer read ahead of the rows.
  void Keep(const Request& q, const QByteArray& answer) {
    if (const auto before = ready.constFind(q.path); before != ready.cend()) readyBytes -= Bytes(before.key(), *before);
    const auto at = ready.insert(q.path, {answer, q.order, q.stamp});
    readyBytes += Bytes(at.key(), *at);
  }
  QHash<QString, ReadyAnswer>::iterator LetGo(QHash<QString, ReadyAnswer>::iterator at) {
    readyBytes -= Bytes(at.key(), *at);
    return ready.erase(at);
  }
  static size_t Bytes(const QString& path, const ReadyAnswer& r) {
    return sizeof r + size_t(path.size()) * 2 + size_t(r.answer.size());
  }

  // From now on every request asks for every tag.
  void AskAllTags() {
    if (allTags) return;
    allTags = true;
    DropAnswers();
  }

  // The rows' waiting time so far. A ceiling is counted in it, not in the clock's time: while the
  // rows are busy elsewhere nobody reads the tools' output, and a tool with a full pipe must not
  // be taken for one that hangs.
  Clock::duration Attended() const { return attended; }
  // The tools are looked at now: the time since the last look counts when the rows waited
  // meanwhile, looking at them in steps.
  void Looked() {
    const Clock::time_point now = Clock::now();
    if (lastLook != Clock::time_point{} && now - lastLook <= AttendedGap) attended += now - lastLook;
    lastLook = now;
  }

  // Tool `t` has a new front request (or none): its time begins now. A tool runs on one
  // processor at most, so its budget cannot be spent before the budget's wall time has passed:
  // the processor time is first looked at then.
  void Fronted(Tool& t) {
    if (t.inFlight.empty()) return;
    t.frontCpuMs = ProcessCpuMs(t.process->Pid());
    t.frontAttended = Attended();
    t.frontWaitMs = ProcessWaitMs(t.process->Pid());
    t.lookAt = Clock::now() + std::chrono::milliseconds(BudgetMs(t.inFlight.front()));
  }

  // Starts the tool of slot `t`; false when it cannot (after a failure to start the program, no
  // start is tried again). A start that finds no descriptor, process or memory free is tried once
  // more after the listing gave back what it holds; when it still fails, `shortError` says why,
  // and a later file tries again.
  bool Start(Tool& t) {
    if (startFailed || t.retired) return false;
    if (t.started && restarts >= MaxRestarts) {
      t.retired = true;
      return false;
    }
    // Once the program gives reason to doubt it (no tool answered right yet, or a restart did
    // not), restarts whose first answer is still to come may use up the rest: they tell first.
    if (t.started && (!everStarted || restarts > 0) && restarts + UnansweredRestarts() >= MaxRestarts) return false;
    t.inFlight.clear();
    t.partial.clear();
    t.sampleWrong = false;
    t.sampleRightAt = 0;
    t.process = std::make_unique<ToolProcess>();
    RunOptions o;
    o.keepStderr = false;
    o.addressSpaceLimit = DocumentToolAddressSpace;
    o.giveBackWhenShort = true;
    if (!WorkDir.isEmpty()) o.recordFile = ExifToolRecordFile();
    // A configuration others may have changed is never run: exiftool reads "-config" only first.
    const QStringList args = ExifToolConfigurationArguments() + QStringList{QStringLiteral("-stay_open"), QStringLiteral("True"),
                                                                            QStringLiteral("-@"), QStringLiteral("-")};
    if (!t.process->Start(QStringLiteral("exiftool"), args, o)) {
      const int error = t.process->StartError();
      t.process.reset();
      if (StartShortOfResources(error)) shortError = error;
      else startFailed = true, startError = error;
      return false;
    }
    shortError = 0;
    t.restarted = t.started;
    t.started = true;
    // The tool's start ends with its first answer, which tells a tool that works from one that
    // does not; its time counts from the process's start.
    Request started_;
    started_.id = StartId;
    started_.wanted = false;
    started_.start = true;
    t.inFlight.push_back(started_);
    Fronted(t);
    t.frontCpuMs = 0;
    if (!t.process->Write(StartRequest(&t.sampleAsked), 5000)) {
      Lose(t, StartId);
      return false;
    }
    return true;
  }

  // Restarted tools whose first answer has not come yet.
  int UnansweredRestarts() const {
    int n = 0;
    for (const Tool& o : tools)
      if (o.Live() && o.restarted && !o.inFlight.empty() && o.inFlight.front().start) ++n;
    return n;
  }

  // The tool is gone (ended by us, or found ended): what it still held goes back to the queue,
  // except `except`, the request it failed on. A tool gone before its first answer never worked:
  // when it was a restart it counts, so that a program that cannot answer is given up.
  void Lose(Tool& t, quint64 except) {
    if (t.process) t.process->Kill();
    if (t.process && !t.inFlight.empty() && t.inFlight.front().start) {
      if (t.restarted) ++restarts;
      const int code = t.process->ExitCode();
      loaderFailed = ExitMeansCannotRun(code);
      sampleFailed = t.sampleWrong;
    }
    t.process.reset();
    t.sampleWrong = false;
    for (const Request& q : t.inFlight)
      if (q.wanted && !q.start && q.id != except) Requeue(q.path, q.order);
    t.inFlight.clear();
    t.partial.clear();
  }

  // Puts a file back into the queue at its place in the rows' order.
  void Requeue(const QString& path, quint64 order) {
    const auto at = std::find_if(queue.begin(), queue.end(), [order](const QueuedFile& q) { return q.order > order; });
    queue.insert(at, QueuedFile{path, order});
  }

  // Request `q` is finished as damaged: its file gets `got` (in `answer` when it is request
  // `id`).
  void Damaged(const Request& q, quint64 id, QByteArray* answer, const QByteArray& got) {
    if (answer && q.id == id) *answer = got;
    else if (q.wanted) Keep(q, got);
  }

  // Takes in the answers tool `t` has finished: request `id`'s into `answer` (true then), the
  // others' kept when wanted.
  bool TakeAnswers(Tool& t, quint64 id, QByteArray* answer) {
    bool got = false;
    while (!t.inFlight.empty() && FrontAnswered(t)) {
      if (t.inFlight.front().start && t.sampleAsked && !SampleRight(t.partial)) {
        // It reads no file right: its start failed, as though it had never answered.
        t.sampleWrong = true;
        t.partial.clear();
        break;
      }
      const Request done = t.inFlight.front();
      t.inFlight.pop_front();
      everStarted = everStarted || done.start;
      if (done.start) t.sampleRightAt = ++moments;
      if (answer && !done.start && done.id == id) {
        *answer = t.partial;
        got = true;
      } else if (done.wanted) {
        Keep(done, t.partial);
      }
      t.partial.clear();
      Fronted(t);
    }
    return got;
  }

  // Tool `t` has ended by itself, or was ended from outside, or its answer overran the output
  // limit. Its finished answers are taken in; the request it was working on is its front: a
  // start, which never gave its first answer (an overrun one gave a wrong one); or a file, asked
  // once more of a new tool (it may also have been sent to a tool that was already gone), and
  // damaged when a tool ends on it the second time: it then gets what had come. That second tool
  // must have answered its control sample right after the first end: a tool that answered it
  // before may have broken since with the first one (the program, not the file), and the file is
  // asked once more. A file whose answer overran is damaged at once, and gets nothing. The rest
  // go back to the queue.
  void Ended(Tool& t, quint64 id, QByteArray* answer) {
    t.process->Pump();
    TakeAnswers(t, id, answer);
    if (t.inFlight.empty()) {
      Lose(t, 0);
      return;
    }
    const Request front = t.inFlight.front();
    const bool overran = t.process->Overran();
    if (overran && front.start) t.sampleWrong = true;
    const QByteArray got = overran ? QByteArray() : t.partial + t.process->TakePending();
    const auto first = retried.constFind(front.path);
    const bool damaged = !front.start && (overran || (first != retried.cend() && t.sampleRightAt > *first));
    if (!front.start && first == retried.cend()) retried.insert(front.path, ++moments);
    // Where this run's own address-space limit held the tool below what it is given, a file it
    // ended on is lost for want of memory rather than damaged.
    const bool shortOfMemory = damaged && !overran && t.process->AddressSpaceShort();
    Lose(t, damaged ? front.id : 0);
    if (shortOfMemory) NoteToolLoss(QStringLiteral("exiftool"), ToolLossCause::ShortOfMemory, front.path);
    if (damaged) Damaged(front, id, answer, got);
  }

  // Whether the front request of tool `t` has overrun its time: its processor-time budget is
  // spent, or the rows have waited its ceiling. The processor time is read only when due.
  bool Overran(Tool& t) {
    const Request& front = t.inFlight.front();
    const auto ceiling = std::chrono::milliseconds(CeilingMs(front));
    const Clock::duration waited = Attended() - t.frontAttended;
    if (waited >= ceiling) {
      // The time the tool waited for a processor meanwhile does not count: on a busy machine it
      // is slow, not hung.
      const qint64 wait = ProcessWaitMs(t.process->Pid());
      const qint64 queued = wait >= 0 && t.frontWaitMs >= 0 ? wait - t.frontWaitMs : 0;
      if (waited - std::chrono::milliseconds(std::max<qint64>(queued, 0)) >= ceiling) return true;
    }
    const auto now = Clock::now();
    if (now < t.lookAt) return false;
    const qint64 cpu = ProcessCpuMs(t.process->Pid());
    if (cpu < 0) return false;  // gone: found when its output ends
    if (t.frontCpuMs < 0) t.frontCpuMs = cpu;
    const qint64 spent = cpu - t.frontCpuMs;
    const int budget = BudgetMs(front);
    if (spent >= budget) return true;
    t.lookAt = now + std::chrono::milliseconds(std::max<qint64>(budget - spent, WaitStepMs));
    return false;
  }

  enum class Turn { Waiting, Answered, Gone };
  // Looks after tool `t` while the rows wait: takes in its finished answers (request `id`'s into
  // `answer`), and ends it when its front request overran its time, or deals with it when it
  // ended. The time is judged before the output is read: an answer the tool finished before is
  // then read, so the front judged is still the one the tool works on, and the processor time
  // read is that front's own. Gone: the tool is gone; `answer` then holds request `id`'s answer
  // when it was finished as damaged.
  Turn Attend(Tool& t, quint64 id, QByteArray* answer) {
    if (!t.Live()) return Turn::Gone;
    const bool alive = t.process->Running();
    const quint64 judged = t.inFlight.empty() ? StartId : t.inFlight.front().id;
    const bool over = !t.inFlight.empty() && Overran(t);
    const bool open = t.process->Pump();  // also the last words of a tool that ended
    if (TakeAnswers(t, id, answer)) return Turn::Answered;
    if (t.sampleWrong) {
      Lose(t, StartId);
      return Turn::Gone;
    }
    if (!alive || !open) {
      Ended(t, id, answer);
      return Turn::Gone;
    }
    if (over && !t.inFlight.empty() && t.inFlight.front().id == judged) {
      // A file whose request overran is damaged and gets nothing; the ones that waited behind
      // it go back to the queue. A start that overran gave no first answer.
      const Request front = t.inFlight.front();
      Lose(t, front.id);
      if (!front.start) Damaged(front, id, answer, {});
      return Turn::Gone;
    }
    return Turn::Waiting;
  }

  // A live tool that can take a request now: the least busy one, or a new one while the run
  // may have more. With `anyLive` a busy tool serves too (a file asked for now must go
  // somewhere). Null when none can.
  Tool* Idle(bool anyLive) {
    for (Tool& t : tools)
      if (t.Live() && !t.process->Running()) Ended(t, 0, nullptr);  // ended since it was last asked
    auto leastBusy = [this] {
      Tool* best = nullptr;
      for (Tool& t : tools)
        if (t.Live() && (!best || t.inFlight.size() < best->inFlight.size())) best = &t;
      return best;
    };
    Tool* best = leastBusy();
    if (best && best->inFlight.empty()) return best;
    // A slot without a process, or a new one while the run may have more; each is tried once.
    shortError = 0;
    for (size_t i = 0; !startFailed && shortError == 0; ++i) {
      if (i == tools.size()) {
        if (int(tools.size()) >= ToolLimit()) break;
        tools.emplace_back();
      }
      if (!tools[i].process && !tools[i].retired && Start(tools[i])) return &tools[i];
    }
    best = leastBusy();  // a slot added above may have moved the others
    if (best && (anyLive || best->inFlight.size() < size_t(RequestsPerTool))) return best;
    return nullptr;
  }

  // Sends `request` to tool `t`; false when it could not be written whole.
  bool Send(Tool& t, const QString& path, quint64 order, const QByteArray& request, quint64 id,
            const ReachablePath& way, qint64 size, const FileStamp& stamp) {
    if (!t.process->Write(request, 5000)) {
      WriteFailed(t);
      return false;
    }
    t.inFlight.push_back({id, path, order, true, asked, way, size, false, stamp});
    if (t.inFlight.size() == 1) Fronted(t);
    return true;
  }

  // A request to tool `t` could not be written whole. Part of it may have gone: a tool that still
  // runs must never read it joined to the next one, and is ended; one that ended by itself ended
  // on its front request.
  void WriteFailed(Tool& t) {
    if (t.process->Running()) Lose(t, 0);
    else Ended(t, 0, nullptr);
  }

  // Takes the next queued file that needs a tool, with its request; false when none is left. A
  // file without a request is asked directly when its turn comes, and answered empty.
  bool TakeQueued(QString* path, quint64* order, quint64* id, ReachablePath* way, qint64* size, FileStamp* stamp,
                  QByteArray* request) {
    while (!queue.empty()) {
      *path = queue.front().path;
      *order = queue.front().order;
      queue.pop_front();
      *id = nextId++;
      *size = 0;
      *request = RequestFor(*path, *id, allTags, way, size, stamp);
      if (!request->isEmpty()) return true;
    }
    return false;
  }

  // Hands queued files to idle tools.
  void Dispatch() {
    QString path;
    quint64 order = 0, id = 0;
    ReachablePath way;
    qint64 size = 0;
    FileStamp stamp;
    QByteArray request;
    while (!queue.empty() && readyBytes < MostReadyBytes) {
      Tool* t = Idle(false);
      if (!t || !TakeQueued(&path, &order, &id, &way, &size, &stamp, &request)) return;
      Send(*t, path, order, request, id, way, size, stamp);
    }
  }

  // Completes the answer at the front of tool `t` from what its output holds, without waiting;
  // the marker counts only as a line of its own (a value cannot hold a line end).
  static bool FrontAnswered(Tool& t) {
    const QByteArray marker = "{ready" + QByteArray::number(t.inFlight.front().id) + "}\n";
    QByteArray piece;
    while (t.process->ReadUntil(marker, 0, &piece)) {
      t.partial += piece;
      const qsizetype at = t.partial.size() - marker.size();
      if (at == 0 || t.partial[at - 1] == '\n') {
        t.partial.chop(marker.size());
        return true;
      }
    }
    return false;
  }

  // Hands queued files to the least busy live tools but `waited` (the one the rows wait for,
  // which is never written to meanwhile) while the rows wait, so that no tool stands idle; the
  // answers not yet taken by the rows stay bounded. A slot whose tool was ended meanwhile (on a
  // damaged file) gets a new one first, so that as many tools work as before.
  void Refill(const Tool& waited) {
    if (!queue.empty() && readyBytes < MostReadyBytes)
      for (Tool& o : tools)
        if (&o != &waited && !o.process && !o.retired && !Start(o)) break;
    while (!queue.empty() && readyBytes < MostReadyBytes) {
      Tool* least = nullptr;
      for (Tool& o : tools)
        if (&o != &waited && o.Live() && o.process->Running() &&
            (!least || o.inFlight.size() < least->inFlight.size()))
          least = &o;
      if (!least || least->inFlight.size() >= size_t(RequestsPerTool)) return;
      QString path;
      quint64 order = 0, id = 0;
      ReachablePath way;
      qint64 size = 0;
      FileStamp stamp;
      QByteArray request;
      if (!TakeQueued(&path, &order, &id, &way, &size, &stamp, &request)) return;
      if (!least->process->Write(request, 5000)) {
        Requeue(path, order);  // with what the tool held, which goes back to the queue
        WriteFailed(*least);
        return;
      }
      least->inFlight.push_back({id, path, order, true, asked, way, size, false, stamp});
      if (least->inFlight.size() == 1) Fronted(*least);
    }
  }

  // Reads the answers of tool `t` up to the one of request `id`; the ones before it are kept
  // (or dropped when nobody waits for them). Meanwhile every other tool's answers are taken in
  // as they come, so that none of them waits on a full pipe, their times are judged, and they
  // get more files. False when `t` ended or overran its time; `answer` then holds what `id` got
  // when it was finished as damaged.
  bool WaitFor(Tool& t, quint64 id, QByteArray* answer) {
    Turn turn = Turn::Waiting;
    waitedFor = &t;
    struct Cleared {
      const Tool*& waited;
      ~Cleared() { waited = nullptr; }
    } cleared{waitedFor};
    while (turn == Turn::Waiting) {
      Looked();
      for (Tool& other : tools)
        if (&other != &t && other.Live()) Attend(other, 0, nullptr);
      Refill(t);
      turn = Attend(t, id, answer);
      if (turn != Turn::Waiting) break;
      // The other families go on meanwhile.
      LookAheadWait(&Family, WaitStepMs);
    }
    return turn == Turn::Answered;
  }

  // While the rows wait for another family of readers: every tool's answers taken in, their times
  // judged, and the idle ones given more files.
  void AttendAll() {
    Looked();
    for (Tool& t : tools)
      if (t.Live()) Attend(t, 0, nullptr);
    Dispatch();
  }

  // The tools' output the rows wait for; their times are judged in steps.
  void Watch(std::vector<pollfd>& fds, int& wait) {
    for (Tool& o : tools)
      if (o.Live() && !o.inFlight.empty() && o.process->OutputFd() >= 0) {
        fds.push_back({o.process->OutputFd(), POLLIN, 0});
        wait = std::min(wait, WaitStepMs);
      }
  }

  // The rows come to folder `folder`: what was read ahead for the folders before goes, and its
  // files `paths` are asked in row order, before those of the folders after it.
  void Arrive(size_t folder, const QStringList& paths) {
    for (auto it = ready.begin(); it != ready.end();) {
      if (FolderOf(it->order) < folder) {
        use.Unused();
        it = LetGo(it);
      } else {
        ++it;
      }
    }
    QHash<QString, quint64> sent;  // the folder's files in flight
    for (Tool& t : tools)
      for (Request& q : t.inFlight) {
        if (q.start || !q.wanted) continue;
        if (FolderOf(q.order) < folder) q.wanted = false;
        else if (FolderOf(q.order) == folder && q.asked == asked) sent.insert(q.path, q.id);
      }
    std::erase_if(queue, [folder](const QueuedFile& q) { return FolderOf(q.order) <= folder; });
    if (startFailed) return;
    std::deque<QueuedFile> now;
    quint64 at = 0;
    for (const QString& p : paths) {
      const quint64 order = Place(folder, at++);
      // Read ahead, or being read: its place is the row's now.
      if (const auto r = ready.find(p); r != ready.end()) {
        r->order = order;
        continue;
      }
      if (const auto s = sent.constFind(p); s != sent.cend()) {
        for (Tool& t : tools)
          for (Request& q : t.inFlight)
            if (q.id == *s) q.order = order;
        continue;
      }
      now.push_back({p, order});
    }
    queue.insert(queue.begin(), now.begin(), now.end());
    Dispatch();
  }

  // Files of folder `folder`, after the current one, asked once those before are (by the wait
  // for a tool, when the rows wait for one: nothing is written to that one).
  void Later(size_t folder, const QStringList& paths) {
    if (startFailed || use.Stopped()) return;
    quint64 at = 0;
    for (const QString& p : paths) queue.push_back({p, Place(folder, at++)});
    if (!waitedFor) Dispatch();
  }

  size_t Room() const {
    if (startFailed || use.Stopped() || readyBytes >= MostReadyBytes || queue.size() >= MostQueued) return 0;
    return MostQueued - queue.size();
  }

  std::deque<QueuedFile>::iterator QueuedAt(const QString& path) {
    return std::find_if(queue.begin(), queue.end(), [&](const QueuedFile& q) { return q.path == path; });
  }
  bool Queued(const QString& path) { return QueuedAt(path) != queue.end(); }

  // Why no tool is left to answer: none could be started (the system refused to run it, or it
  // exited as the shell or the loader does for a program it cannot run), none gave its first
  // answer, or they were given up after their restarts.
  ToolLossCause LossCause() const {
    if (startFailed) return StartFailureCause(QStringLiteral("exiftool"));
    if (shortError != 0) return ToolLossCause::ShortOfResources;
    if (everStarted) return ToolLossCause::GivenUp;
    if (loaderFailed) return ToolLossCause::NotStarted;
    return sampleFailed ? ToolLossCause::FailedControlSample : ToolLossCause::NoFirstAnswer;
  }

  // The whole answer for one file: read ahead, in flight, or asked now. A file that waited
  // behind another that failed is asked again. This ends: every failure ends a tool, and either
  // finishes a file as damaged, marks one to be asked only once more, or is a start that gave no
  // first answer, and those are counted.
  QByteArray Answer(const QString& path) {
    QByteArray answer;
    // What the file is now, for an answer asked ahead of its row.
    const std::optional<FileStamp> now = [&]() -> std::optional<FileStamp> {
      struct stat st{};
      if (::stat(ReachablePath(path).c_str(), &st) != 0) return std::nullopt;
      return StampOf(st);
    }();
    for (;;) {
      const auto r = ready.find(path);
      if (r != ready.end()) {
        const bool same = now && r->stamp == *now;
        if (same) answer = r->answer;
        LetGo(r);
        if (same) {
          use.Used();
          return answer;
        }
        // The file changed since it was asked: asked again.
        use.Unused();
        continue;
      }
      Tool* holder = nullptr;
      quint64 id = 0;
      std::optional<FileStamp> asked_;
      auto findHolder = [&] {
        for (Tool& t : tools) {
          if (!t.Live()) continue;
          for (const Request& q : t.inFlight)
            if (!q.start && q.path == path && q.asked == asked) holder = &t, id = q.id, asked_ = q.stamp;
        }
      };
      findHolder();
      if (!holder && Queued(path)) {
        // Files queued before it will not be asked for any more. It goes out with the files after
        // it, slots whose tool ended getting a new one: as many tools work on as before.
        queue.erase(queue.begin(), QueuedAt(path));
        Dispatch();
        findHolder();
        if (!holder && Queued(path)) queue.erase(QueuedAt(path));
      }
      if (!holder) {
        id = nextId++;
        ReachablePath way;
        qint64 size = 0;
        FileStamp stamp;
        const QByteArray request = RequestFor(path, id, allTags, &way, &size, &stamp);
        if (request.isEmpty()) return answer;
        holder = Idle(true);
        if (!holder) {
          // The file was never answered, through no fault of its own.
          NoteToolLoss(QStringLiteral("exiftool"), LossCause(), path, startFailed ? startError : shortError);
          return answer;
        }
        // Asked now, it goes before every queued file should its tool end.
        if (!Send(*holder, path, 0, request, id, way, size, stamp)) continue;  // that tool is gone; another one takes it
      }
      if (WaitFor(*holder, id, &answer)) {
        // Asked ahead of its row, of a file that changed since: asked again.
        if (asked_ && !(now && *asked_ == *now)) {
          answer.clear();
          continue;
        }
        return answer;
      }
      if (!Queued(path)) return answer;
    }
  }
};
QString ExifToolRecordFile() { return WorkDir + QStringLiteral("exiftool.pids"); }

namespace {

void WatchTools(std::vector<pollfd>& fds, int& wait) {
  if (ExifToolProcess) ExifToolProcess->Watch(fds, wait);
}

void AttendTools() {
  if (ExifToolProcess) ExifToolProcess->AttendAll();
}

// The run's tools, made at its first question or read-ahead.
ExifToolRun& Run() {
  if (!ExifToolProcess) {
    ExifToolTags.clear();
    ExifToolProcess = new ExifToolRun;
    JoinLookAhead(&Family);
  }
  return *ExifToolProcess;
}

}  // namespace

QString ExifToolTag(const QString& path, const QString& tag) {
  Run();
  static const QString thisFile = QStringLiteral("{ThisFile}");
  const auto current = ExifToolTags.constFind(thisFile);
  const bool ask = current == ExifToolTags.cend() || *current != path;
  const int kind = ask ? FileKind(path) : currentKind;
  if (!ExifToolProcess->allTags && !declared.known[kind].contains(tag)) {
    // A tag nobody declared for this file: it and every later file are asked for all their tags.
    ExifToolProcess->AskAllTags();
  } else if (!ask) {
    return ExifToolTags.value(tag);
  }
  ExifToolTags.clear();
  ParseAnswer(ExifToolProcess->Answer(path), ExifToolTags);
  // Also after a failed answer: the file's other tags would only fail again.
  ExifToolTags.insert(thisFile, path);
  currentKind = kind;
  ExifToolProcess->Dispatch();
  return ExifToolTags.value(tag);
}

void ExifToolBeginDeclaration() {
  declared = Declaration();
  declared.made = true;
  if (ExifToolProcess) {
    ExifToolProcess->DropAnswers();
    ExifToolTags.clear();
  }
}

void ExifToolAskOnly(const QStringList& tags, ExifToolFiles files) {
  if (!declared.made) ExifToolBeginDeclaration();
  auto plain = [](const QString& part) {
    if (part.isEmpty()) return false;
    for (QChar c : part)
      if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_') return false;
    return true;
  };
  const int own = int(files);
  bool more = false;
  for (QString tag : tags) {
    const bool number = tag.endsWith(u'#');
    if (number) tag.chop(1);
    if (declared.keys[own].contains(tag)) continue;
    declared.keys[own].insert(tag);
    more = true;
    // "[Group] Name" is asked as "-Group:Name"; a key of another form is in no answer.
    const qsizetype close = tag.indexOf(QLatin1String("] "));
    const QString group = close > 1 && tag.startsWith(u'[') ? tag.mid(1, close - 1) : QString();
    const QString name = close > 1 ? tag.mid(close + 2) : QString();
    if (plain(group) && plain(name))
      (number ? declared.numeric : declared.printed)[own]
          << '-' + group.toLatin1() + ':' + name.toLatin1() + (number ? "#\n" : "\n");
  }
  if (!more) return;
  // Every file's lines, then the kind's own that are not among them.
  auto join = [](const QList<QByteArray>& every, const QList<QByteArray>& kinds) {
    QByteArray text;
    QSet<QByteArray> seen;
    for (const QList<QByteArray>* list : {&every, &kinds})
      for (const QByteArray& line : *list)
        if (!seen.contains(line)) seen.insert(line), text += line;
    return text;
  };
  for (int kind = 0; kind < FileKinds; ++kind) {
    declared.known[kind] = declared.keys[EveryKind] + declared.keys[kind];
    declared.numericLines[kind] = join(declared.numeric[EveryKind], declared.numeric[kind]);
    declared.lines[kind] = declared.numericLines[kind] + join(declared.printed[EveryKind], declared.printed[kind]);
  }
  if (ExifToolProcess) {
    // Requests made before asked for less.
    ExifToolProcess->DropAnswers();
    ExifToolTags.clear();
  }
}

bool ExifToolAsksEveryTag() { return !ExifToolProcess || ExifToolProcess->allTags; }

void ExifToolReadAhead(size_t folder, const QStringList& paths) { Run().Arrive(folder, paths); }

void ExifToolReadAheadLater(size_t folder, const QStringList& paths) { Run().Later(folder, paths); }

size_t ExifToolReadAheadRoom() { return ExifToolProcess ? ExifToolProcess->Room() : MostQueued; }

int StopExifTool() {
  if (ExifToolRun* run = ExifToolProcess) {
    // The tool's own way out of the stay-open mode; it exits once it has read these lines.
    for (Tool& t : run->tools)
      if (t.Live()) t.process->Write("-stay_open\nFalse\n", 100);
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    for (Tool& t : run->tools)
      if (t.Live()) t.process->Finish(Remaining(deadline));
    delete run;
    LeaveLookAhead(&Family);
  }
  ExifToolTags.clear();
  ExifToolProcess = nullptr;
  // A declaration serves one run: the next one declares its own.
  declared = Declaration();
  return 0;
}

std::vector<pid_t> ExifToolPids() {
  std::vector<pid_t> pids;
  if (ExifToolProcess)
    for (Tool& t : ExifToolProcess->tools)
      if (t.Live() && t.process->Running()) pids.push_back(t.process->Pid());
  return pids;
}
