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

#include "base/state.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "common/tool_losses.h"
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
// Answers read ahead and not yet taken by the rows, at most; beyond it the tools wait.
constexpr qsizetype ReadyLimit = 256;
// Tools that died or overran their time and were started again, per run.
constexpr int MaxRestarts = 3;
// While we wait for one tool, the others are read in steps of this length so that none of them
// stalls on a full pipe.
constexpr int WaitStepMs = 50;

struct Request {
  quint64 id = 0;
  QString path;
  bool wanted = true;  // false: the run no longer waits for it; the answer is read and dropped
  bool allTags = true; // asked for every tag, not only the declared ones
  ReachablePath way;   // what the tool was given; keeps a lent folder open until it answers
  qint64 size = 0;     // the file's size when it was asked: its answer's time grows with it
  bool start = false;  // the tool's first words (its version), which end its start
};

// The execute number of a tool's start request; the files' requests count from 1.
constexpr quint64 StartId = 0;

struct Tool {
  std::unique_ptr<ToolProcess> process;
  std::deque<Request> inFlight;  // sent, in the order the answers come
  QByteArray partial;            // the part of the front request's answer read so far
  bool started = false;          // a process was started in this slot before
  bool retired = false;          // dead and not to be started again
  bool Live() const { return process && !retired; }
};

// The tags the run's questions name, as request lines ("-EXIF:Make\n"), in the order they are
// asked, and as keys; empty: every tag is asked for.
QByteArray declaredLines;
QSet<QString> declaredTags;

int ToolLimit() { return std::clamp(QThread::idealThreadCount(), 1, MaxTools); }

// When the answer to `q` is due, counted from now. The tool's start (loading the interpreter and
// its modules, seconds on a busy machine) gets the whole limit; a file's answer the time its
// size allows.
Clock::time_point Deadline(const Request& q) {
  const int limit = q.start ? std::max(ExifToolAnswerLimitMs, 1) : AnswerLimitMs(q.size, ExifToolAnswerLimitMs);
  return Clock::now() + std::chrono::milliseconds(limit);
}

int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// True for a regular file, whose size `size` gets.
bool IsRegularFile(const ReachablePath& way, qint64* size) {
  struct stat st{};
  if (::stat(way.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = st.st_size;
  return true;
}

// The request for one file, or empty when the file must not be asked about. The tool reads one
// argument per line: a plain line loses leading blanks and trailing CR and LF, so a path with CR
// or LF goes as a C-string line, where "\", CR and LF are escaped; such a line turns "$" and "@"
// into "\$" and "\@", so a path that holds those too cannot be carried and is not asked. A path
// too long to open by name goes by its lent folder, which `way` keeps open.
QByteArray RequestFor(const QString& path, quint64 id, bool allTags, ReachablePath* way, qint64* size) {
  *way = ReachablePath(path);
  if (way->Native().empty() || way->Native()[0] != '/' || way->Native().find('\0') != std::string::npos) return {};
  if (!IsRegularFile(*way, size)) return {};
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
  // The named tags come in the order they are named and, within a tag, in the file's order, so
  // the first of equal keys is the same one a request for every tag gives.
  return "-charset\nfilename=utf8\n" + line + "\n-G0\n-S\n-a\n" + (allTags ? QByteArray() : declaredLines) +
         "-execute" + QByteArray::number(id) + '\n';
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
}  // namespace

struct ExifToolRun {
  std::vector<Tool> tools;
  int restarts = 0;
  bool startFailed = false;
  bool everStarted = false;  // a tool of the run gave its first words
  quint64 nextId = 1;
  std::deque<QString> queue;          // files to read ahead, not yet sent
  QSet<QString> retried;              // files asked again after their tool died on them
  QHash<QString, QByteArray> ready;   // answers read ahead, by file
  // Every tag is asked for: none were declared, or a question named one that was not.
  bool allTags = declaredLines.isEmpty();

  // From now on every request asks for every tag; answers read ahead or in flight with fewer
  // tags are dropped, and their files asked again when their turn comes.
  void AskAllTags() {
    if (allTags) return;
    allTags = true;
    for (Tool& t : tools)
      for (Request& q : t.inFlight) q.wanted = false;
    ready.clear();
  }

  // Starts the tool of slot `t`; false when it cannot (and then no start is tried again).
  bool Start(Tool& t) {
    if (startFailed || t.retired) return false;
    if (t.started) {
      if (restarts >= MaxRestarts) {
        t.retired = true;
        return false;
      }
      ++restarts;
    }
    t.started = true;
    t.inFlight.clear();
    t.partial.clear();
    t.process = std::make_unique<ToolProcess>();
    RunOptions o;
    o.keepStderr = false;
    o.addressSpaceLimit = DocumentToolAddressSpace;
    if (!WorkDir.isEmpty()) o.recordFile = ExifToolRecordFile();
    if (!t.process->Start(QStringLiteral("exiftool"), {QStringLiteral("-stay_open"), QStringLiteral("True"),
                                                         QStringLiteral("-@"), QStringLiteral("-")},
                          o)) {
      t.process.reset();
      startFailed = true;
      return false;
    }
    // The tool's start ends with its first answer; the files' answers are timed from there.
    Request started;
    started.id = StartId;
    started.wanted = false;
    started.start = true;
    if (t.process->Write("-ver\n-execute" + QByteArray::number(StartId) + '\n', 5000)) t.inFlight.push_back(started);
    return true;
  }

  // The tool is gone (died or ended by us): what it still held goes back to the queue, except
  // `except`, the request whose wait ended it.
  void Lose(Tool& t, quint64 except) {
    if (t.process) t.process->Kill();
    t.process.reset();
    for (auto it = t.inFlight.rbegin(); it != t.inFlight.rend(); ++it)
      if (it->wanted && it->id != except) queue.push_front(it->path);
    t.inFlight.clear();
    t.partial.clear();
  }

  // A live tool that can take a request now: the least busy one, or a new one while the run
  // may have more. With `anyLive` a busy tool serves too (a file asked for now must go
  // somewhere). Null when none can.
  Tool* Idle(bool anyLive) {
    Tool* best = nullptr;
    for (Tool& t : tools)
      if (t.Live() && !t.process->Running()) Lose(t, 0);  // died since it was last asked
    for (Tool& t : tools)
      if (t.Live() && (!best || t.inFlight.size() < best->inFlight.size())) best = &t;
    if (best && best->inFlight.empty()) return best;
    if (!startFailed) {
      if (int(tools.size()) < ToolLimit()) {
        tools.emplace_back();
        if (Start(tools.back())) return &tools.back();
        tools.pop_back();
      } else {
        for (Tool& t : tools)
          if (!t.process && !t.retired && Start(t)) return &t;
      }
    }
    if (best && (anyLive || best->inFlight.size() < size_t(RequestsPerTool))) return best;
    return nullptr;
  }

  bool Send(Tool& t, const QString& path, const QByteArray& request, quint64 id, const ReachablePath& way, qint64 size) {
    if (!t.process->Write(request, 5000)) {
      Lose(t, 0);
      return false;
    }
    t.inFlight.push_back({id, path, true, allTags, way, size, false});
    return true;
  }

  // Takes the next queued file that needs a tool, with its request; false when none is left. A
  // file without a request is asked directly when its turn comes, and answered empty.
  bool TakeQueued(QString* path, quint64* id, ReachablePath* way, qint64* size, QByteArray* request) {
    while (!queue.empty()) {
      *path = queue.front();
      queue.pop_front();
      *id = nextId++;
      *size = 0;
      *request = RequestFor(*path, *id, allTags, way, size);
      if (!request->isEmpty()) return true;
    }
    return false;
  }

  // Hands queued files to idle tools.
  void Dispatch() {
    QString path;
    quint64 id = 0;
    ReachablePath way;
    qint64 size = 0;
    QByteArray request;
    while (!queue.empty()) {
      Tool* t = Idle(false);
      if (!t || !TakeQueued(&path, &id, &way, &size, &request)) return;
      Send(*t, path, request, id, way, size);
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

  // Takes in the answers tool `o` has finished (kept when wanted), so that it never waits on a
  // full pipe. Never starts or ends a tool: one that ended is dealt with when next asked.
  void Collect(Tool& o) {
    if (!o.Live() || !o.process->Pump()) return;
    while (!o.inFlight.empty() && FrontAnswered(o)) {
      const Request done = o.inFlight.front();
      o.inFlight.pop_front();
      everStarted = everStarted || done.start;
      if (done.wanted) ready.insert(done.path, o.partial);
      o.partial.clear();
    }
  }

  // Hands queued files to the least busy live tools while the rows wait, so that no tool stands
  // idle meanwhile; the answers not yet taken by the rows stay bounded. Never starts or ends a
  // tool.
  void Refill() {
    while (!queue.empty() && ready.size() < ReadyLimit) {
      Tool* least = nullptr;
      for (Tool& o : tools)
        if (o.Live() && o.process->Running() && (!least || o.inFlight.size() < least->inFlight.size())) least = &o;
      if (!least || least->inFlight.size() >= size_t(RequestsPerTool)) return;
      QString path;
      quint64 id = 0;
      ReachablePath way;
      qint64 size = 0;
      QByteArray request;
      if (!TakeQueued(&path, &id, &way, &size, &request)) return;
      if (!least->process->Write(request, 5000)) {
        // Part of the request may have gone: the tool must never read it joined to the next one.
        // It is ended here, not lost (WaitFor may be reading it): whoever looks at it next finds
        // it dead and puts what it held back in the queue.
        least->process->Kill();
        queue.push_front(path);
        return;
      }
      least->inFlight.push_back({id, path, true, allTags, way, size, false});
    }
  }

  // Reads the answers of tool `t` up to the one of request `id`; the ones before it are kept
  // (or dropped when nobody waits for them). False when the tool died or overran its time; the
  // answer then holds what had come.
  bool WaitFor(Tool& t, quint64 id, QByteArray* answer) {
    while (!t.inFlight.empty()) {
      const Request front = t.inFlight.front();
      bool complete = false;
      const auto deadline = Deadline(front);
      while (!complete) {
        if (FrontAnswered(t)) {
          complete = true;
          break;
        }
        // The others' answers are taken in as they come, so that none of them waits on a full
        // pipe, and they get more files meanwhile.
        for (Tool& other : tools)
          if (&other != &t) Collect(other);
        Refill();
        std::vector<pollfd> fds{{t.process->OutputFd(), POLLIN, 0}};
        for (Tool& other : tools)
          if (&other != &t && other.Live() && !other.inFlight.empty() && other.process->OutputFd() >= 0)
            fds.push_back({other.process->OutputFd(), POLLIN, 0});
        const bool alive = t.process->Running();
        const bool open = t.process->Pump();  // also the last words of a tool that ended
        if (FrontAnswered(t)) {
          complete = true;
          break;
        }
        if (!alive || !open) {
          // Died. A file it had not begun to answer is asked once more elsewhere (it may have
          // been sent to a tool that was already gone); otherwise that file gets what had come.
          QByteArray got = t.partial + t.process->TakePending();
          t.partial.clear();
          const bool again = got.isEmpty() && !front.start && !retried.contains(front.path);
          if (again) retried.insert(front.path);
          if (front.id == id) *answer = got;
          Lose(t, again ? 0 : front.id);
          return false;
        }
        if (Remaining(deadline) == 0) {
          // Overran its time on the front request: that file gets nothing, the others that
          // waited behind it go back to the queue.
          if (front.id == id) *answer = QByteArray();
          t.partial.clear();
          Lose(t, front.id);
          return false;
        }
        ::poll(fds.data(), nfds_t(fds.size()), std::min(Remaining(deadline), WaitStepMs));
      }
      t.inFlight.pop_front();
      everStarted = everStarted || front.start;
      QByteArray got;
      got.swap(t.partial);
      if (front.id == id) {
        *answer = got;
        return true;
      }
      if (front.wanted) ready.insert(front.path, got);
    }
    return false;
  }

  bool Queued(const QString& path) const { return std::find(queue.begin(), queue.end(), path) != queue.end(); }

  // Why no tool is left to answer: none could be started, or they were given up.
  ToolLossCause LossCause() const {
    if (startFailed) return StartFailureCause(QStringLiteral("exiftool"));
    return everStarted ? ToolLossCause::GivenUp : ToolLossCause::NotStarted;
  }

  // The whole answer for one file: read ahead, in flight, or asked now. A file that waited
  // behind another that failed is asked again; every failure ends a tool, and tools are
  // limited, so this ends.
  QByteArray Answer(const QString& path) {
    QByteArray answer;
    for (;;) {
      const auto r = ready.find(path);
      if (r != ready.end()) {
        answer = *r;
        ready.erase(r);
        return answer;
      }
      Tool* holder = nullptr;
      quint64 id = 0;
      for (Tool& t : tools) {
        if (!t.Live()) continue;
        for (const Request& q : t.inFlight)
          if (!q.start && q.path == path && q.allTags == allTags) holder = &t, id = q.id;
      }
      if (!holder) {
        // Files queued before it will not be asked for any more.
        const auto queued = std::find(queue.begin(), queue.end(), path);
        if (queued != queue.end()) queue.erase(queue.begin(), queued + 1);
        id = nextId++;
        ReachablePath way;
        qint64 size = 0;
        const QByteArray request = RequestFor(path, id, allTags, &way, &size);
        if (request.isEmpty()) return answer;
        holder = Idle(true);
        if (!holder) {
          // The file was never answered, through no fault of its own.
          NoteToolLoss(QStringLiteral("exiftool"), LossCause(), path);
          return answer;
        }
        if (!Send(*holder, path, request, id, way, size)) continue;  // that tool is gone; another one takes it
      }
      if (WaitFor(*holder, id, &answer) || !Queued(path)) return answer;
    }
  }
};
QString ExifToolRecordFile() { return WorkDir + QStringLiteral("exiftool.pids"); }

QString ExifToolTag(const QString& path, const QString& tag) {
  if (!ExifToolProcess) {
    ExifToolTags.clear();
    ExifToolProcess = new ExifToolRun;
  }
  static const QString thisFile = QStringLiteral("{ThisFile}");
  const auto current = ExifToolTags.constFind(thisFile);
  bool ask = current == ExifToolTags.cend() || *current != path;
  if (!ExifToolProcess->allTags && !declaredTags.contains(tag)) {
    // A tag nobody declared: this file and every later one are asked for all their tags.
    ExifToolProcess->AskAllTags();
    ask = true;
  }
  if (ask) {
    ExifToolTags.clear();
    ParseAnswer(ExifToolProcess->Answer(path), ExifToolTags);
    // Also after a failed answer: the file's other tags would only fail again.
    ExifToolTags.insert(thisFile, path);
    ExifToolProcess->Dispatch();
  }
  return ExifToolTags.value(tag);
}

void ExifToolAskOnly(const QStringList& tags) {
  declaredLines.clear();
  declaredTags.clear();
  for (const QString& tag : tags) {
    // "[Group] Name" is asked as "-Group:Name"; a key of another form cannot be named alone.
    const qsizetype close = tag.indexOf(QLatin1String("] "));
    const QString group = close > 1 && tag.startsWith(u'[') ? tag.mid(1, close - 1) : QString();
    const QString name = close > 1 ? tag.mid(close + 2) : QString();
    auto plain = [](const QString& part) {
      if (part.isEmpty()) return false;
      for (QChar c : part)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_') return false;
      return true;
    };
    if (!plain(group) || !plain(name)) {
      declaredLines.clear();
      declaredTags.clear();
      return;
    }
    if (declaredTags.contains(tag)) continue;
    declaredTags.insert(tag);
    declaredLines += '-' + group.toLatin1() + ':' + name.toLatin1() + '\n';
  }
  if (ExifToolProcess && declaredLines.isEmpty()) ExifToolProcess->AskAllTags();
}

bool ExifToolAsksEveryTag() { return !ExifToolProcess || ExifToolProcess->allTags; }

void ExifToolReadAhead(const QStringList& paths) {
  if (!ExifToolProcess) {
    ExifToolTags.clear();
    ExifToolProcess = new ExifToolRun;
  }
  ExifToolRun& run = *ExifToolProcess;
  for (Tool& t : run.tools)
    for (Request& q : t.inFlight) q.wanted = false;
  run.ready.clear();
  run.queue.assign(paths.begin(), paths.end());
  if (run.startFailed) run.queue.clear();
  run.Dispatch();
}

int StopExifTool() {
  if (ExifToolRun* run = ExifToolProcess) {
    // The tool's own way out of the stay-open mode; it exits once it has read these lines.
    for (Tool& t : run->tools)
      if (t.Live()) t.process->Write("-stay_open\nFalse\n", 100);
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    for (Tool& t : run->tools)
      if (t.Live()) t.process->Finish(Remaining(deadline));
    delete run;
  }
  ExifToolTags.clear();
  ExifToolProcess = nullptr;
  // A declaration serves one run: the next one declares its own.
  declaredLines.clear();
  declaredTags.clear();
  return 0;
}

std::vector<pid_t> ExifToolPids() {
  std::vector<pid_t> pids;
  if (ExifToolProcess)
    for (Tool& t : ExifToolProcess->tools)
      if (t.Live() && t.process->Running()) pids.push_back(t.process->Pid());
  return pids;
}
