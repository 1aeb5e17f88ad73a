#include "engine/media_describers.h"

#include <sys/stat.h>

#include <QSet>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/control_samples.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "engine/state.h"
#include "platform/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// The parameters the audio, video, combined and detail columns read, by stream kind (general,
// video, audio, text). A plain description asks the library for these alone: a full description
// of every parameter costs more than the parse.
const char* const GeneralParameters[] = {
    "Duration", "Format", "Title", "OverallBitRate", "OverallBitRate/String", "OverallBitRate_Mode", "Performer",
    "Album", "Album/Performer", "Recorded_Date", "Released_Date", "Track/Position", "Track_More", "Part/Position",
    "Genre", "Composer", "Publisher", "Copyright", "Comment", "Description", "Rating", "RATING", "BPM", "Initial key",
    "Cover", "Encoded_Date", "Mastered_Date", "com.apple.quicktime.creationdate", "Movie", "Collection", "Season",
    "Part", "Part_ID", "Director", "Producer", "LawRating", "Actor", "Subject", "LongDescription", "Keywords",
    "Keyword", "Encoded_Application", "Encoded_Application/String", "Encoded_Application_Name", "Encoded_Library",
};
const char* const StreamParameters[] = {
    "Format", "Format_Profile", "Width", "Height", "Standard", "FrameRate", "BitRate", "BitRate/String",
    "BitRate_Mode", "SamplingRate", "SamplingRate/String", "Channel(s)", "ChannelPositions", "BitDepth",
    "Language/String",
};
constexpr int DescribedKinds = 4;
constexpr int StreamKinds = 7;  // what a child takes: general to menu

// Loading the library takes a tenth of a second, and seconds on a machine under load.
constexpr int StartLimitMs = 30000;
constexpr size_t FilesPerChild = 2;
constexpr unsigned MaxChildren = 4;
// A child costs about as much to start as describing a few files, so the read-ahead starts with
// one; more are started at once while more than this many files per running child wait for one
// (a large folder), else one at a time while the listing waits for answers on a machine with idle
// processors (see ReadNext).
constexpr size_t WaitingPerChild = 8;
// An answer that takes longer than this (a large or damaged file) while files wait starts
// another child too, so that damaged files run out their times side by side.
constexpr int SlowAnswerMs = 250;
// Children in a row that end, hang, answer nonsense or do not start before they answered their
// control sample right.
constexpr int MaxUselessChildren = 3;

// The least wall-clock time between two readings of a child's processor time.
constexpr int CpuLookStepMs = 50;

// A file written to a child: its way is kept until the child's answer is read, so that a folder
// lent for a path past the system's limit stays open (and its number unused) while the child
// opens the file through it. Its answer may cost the child `budgetMs` of processor time, counted
// from when the file reached the front of the child's files (the child begins it), and take
// AnswerCeilingMs of that in wall-clock time, less the time the child waited for a processor.
struct Given {
  QString path;
  ReachablePath way;
  int budgetMs = 0;
  bool sample = false;          // the child's control sample, its first request
  bool begun = false;           // it reached the front of a ready child
  Clock::time_point frontAt{};  // then
  qint64 cpuAtFront = 0;        // the child's processor time then
  qint64 waitAtFront = 0;       // and the time it had waited for a processor (ProcessWaitMs)
};

// The file `g` reaches the front of the child `process`: its budget is counted from now.
void Begin(Given& g, const ToolProcess& process) {
  g.begun = true;
  g.frontAt = Clock::now();
  g.cpuAtFront = std::max<qint64>(ProcessCpuMs(process.Pid()), 0);
  g.waitAtFront = std::max<qint64>(ProcessWaitMs(process.Pid()), 0);
}

struct Describer {
  std::unique_ptr<ToolProcess> process;
  // Files written to the child whose descriptions are not read yet; its control sample first.
  std::deque<Given> given;
  bool ready = false;         // it said READY: the library is loaded
  bool answered = false;      // it described its control sample right (or, without one, a file)
};

// The read-ahead children, started as the files come (at most MaxChildren; the room is kept so
// that a reference to one stays valid while another is added).
std::vector<Describer> children;
Describer asker;                  // the on-demand child
std::deque<QString> queue;        // files of the list no child was given yet, in the list's order
QHash<QString, int> places;       // each file's place in the list
// Descriptions read of files the listing had not asked for yet (a child holds its files in the
// order they were given, which after a child failed is not always the list's): taken when asked.
QHash<QString, MediaDescription> held;
constexpr qsizetype MostHeld = 64;
bool started = false;             // the read-ahead was asked for
int useless = 0;
bool givenUp = false;
bool everAnswered = false;        // a child gave a description since the describers were stopped
int timeOuts = 0;
// Files of the list asked again after a child ended before it began to answer them.
QSet<QString> retried;
// Why the last DescribeMediaNow found no child to ask; `missed` false: it had one, or its
// question was none.
bool missed = false;
ToolLossCause missedCause = ToolLossCause::NotStarted;
// Why the last child that gave no description was of no use.
ToolLossCause uselessCause = ToolLossCause::NotStarted;
// The errno of the last start that found no descriptor, process or memory free; 0 after one
// that started. The file then asked for is lost, and the program is not given up.
int shortError = 0;

// How the reading of one description ended.
enum class Reading {
  Read,
  Failed,  // the child spent the file's budget (or its ceiling passed) or answered nonsense
  Ended,   // the child ended (ended itself, or was killed from outside) before its answer was whole
};

QStringList ChildArguments() {
  QStringList args;
  for (const char* p : GeneralParameters) args << QStringLiteral("0:") + QLatin1String(p);
  for (int kind = 1; kind < DescribedKinds; ++kind)
    for (const char* p : StreamParameters) args << QString::number(kind) + u':' + QLatin1String(p);
  return args;
}

void Useless(ToolLossCause why) {
  uselessCause = why;
  if (++useless >= MaxUselessChildren) givenUp = true;
}

// Why the child of `d`, which gave no description, is of no use: it cannot run (exit 126 or 127,
// or 3: the media library cannot be loaded), it ended or hung before it was ready, or it was
// ready and kept ending on its files.
ToolLossCause WhyUseless(Describer& d) {
  if (d.ready) return ToolLossCause::GivenUp;
  // A child whose output ended is waited for a moment, so that its exit code is known.
  const int code = d.process ? d.process->Finish(d.process->OutputFd() < 0 ? 500 : 0) : -1;
  return ExitMeansCannotRun(code) || code == 3 ? ToolLossCause::NotStarted : ToolLossCause::NoFirstAnswer;
}

// Why no child can be had now: none could be started for want of resources just then, or the
// describers were given up.
ToolLossCause GivenUpCause() {
  if (shortError != 0 && !givenUp) return ToolLossCause::ShortOfResources;
  return everAnswered ? ToolLossCause::GivenUp : uselessCause;
}

// The processor time the child may spend on the file `way` leads to (see AnswerLimitMs).
int BudgetFor(const ReachablePath& way);
QByteArray RequestLine(const ReachablePath& way);

// Starts the child of `d` without waiting for it, its control sample its first request; false
// when it cannot be run. A start that finds no descriptor, process or memory free is tried once
// more after the listing gave back what it holds; then `shortError` tells why, and the child is
// not held against the program.
bool Launch(Describer& d) {
  d.process.reset();
  d.given.clear();
  d.ready = d.answered = false;
  if (givenUp) return false;
  const QString program = FindTool(QStringLiteral("tbu-media"));
  if (program.isEmpty()) return false;
  auto p = std::make_unique<ToolProcess>();
  RunOptions options;
  options.keepStderr = false;
  options.addressSpaceLimit = DocumentToolAddressSpace;
  options.giveBackWhenShort = true;
  if (!p->Start(program, ChildArguments(), options)) {
    if (StartShortOfResources(p->StartError())) shortError = p->StartError();
    else Useless(ToolLossCause::NotStarted);
    return false;
  }
  shortError = 0;
  d.process = std::move(p);
  const QString sample = ControlSamplePath(ControlSample::Sound);
  if (!sample.isEmpty()) {
    Given g{sample, ReachablePath(sample), 0, true, false, {}, 0, 0};
    g.budgetMs = BudgetFor(g.way);
    // A child that cannot take its first request is found out when its answer is read.
    if (d.process->Write(RequestLine(g.way))) d.given.push_back(std::move(g));
  } else {
    d.answered = true;  // nothing to tell by: its files are not held against it
  }
  return true;
}

// Whether the description of the control sample holds its known value.
bool SampleRight(const MediaDescription& d) {
  return d.opened && d.values.value(QStringLiteral("2 0 SamplingRate")) == QString::number(ControlSampleSamplingRate);
}

// The file at the front of a ready child's files is the one it works on: its budget is counted
// from now. A child works through its files in turn, so only the front one is counted; one behind
// it reaches the front once the answer before it has been read. (The child may have begun it a
// little earlier: what it spent then is not held against the file.)
void BeginFront(Describer& d) {
  if (!d.ready || !d.process || d.given.empty() || d.given.front().begun) return;
  Begin(d.given.front(), *d.process);
}

// Puts a file of the list back into the queue at its place, so that the files before one the
// listing asks for are still those it passed over.
void Requeue(const QString& path) {
  const int place = places.value(path, -1);
  auto at = queue.begin();
  while (at != queue.end() && places.value(*at, -1) < place) ++at;
  queue.insert(at, path);
}

// The child of `d` failed (overran its time on a file, ended, answered nonsense, its input broke,
// or it never became ready): it is killed, the files it held go back to the front of the queue,
// and a new child is started in its place. A child that had not yet described its control sample
// right counts towards giving the program up (`why`, when given, says why); one that had, failed
// on a damaged file, which costs no restart.
void Lose(Describer& d, bool timedOut, std::optional<ToolLossCause> why = {}) {
  if (timedOut) ++timeOuts;
  if (!d.answered) Useless(why ? *why : WhyUseless(d));
  if (d.process) d.process->Kill();
  for (auto it = d.given.rbegin(); it != d.given.rend(); ++it)
    if (!it->sample) Requeue(it->path);
  // The on-demand child is started again when it is next asked.
  if (&d == &asker) d = Describer();
  else Launch(d);
}

Reading ReadNext(Describer& d, MediaDescription* description, const Given& g);

// A launched child says READY once the library is loaded, and then describes its control sample;
// false (after Lose) when it does not, or not right.
bool AwaitReady(Describer& d) {
  if (!d.process) return false;
  if (!d.ready) {
    if (!d.process->ReadUntil("READY\n", StartLimitMs, nullptr)) {
      Lose(d, false);
      return false;
    }
    d.ready = true;
    BeginFront(d);
  }
  if (d.answered) return true;
  if (d.given.empty() || !d.given.front().sample) {
    // Its sample could not be written: its input is broken.
    Lose(d, false, ToolLossCause::NoFirstAnswer);
    return false;
  }
  const Given sample = std::move(d.given.front());
  d.given.pop_front();
  MediaDescription described;
  if (ReadNext(d, &described, sample) != Reading::Read) return false;  // lost, and replaced
  if (!SampleRight(described)) {
    Lose(d, false, ToolLossCause::FailedControlSample);
    return false;
  }
  d.answered = everAnswered = true;
  useless = 0;
  return true;
}

bool Start(Describer& d) { return Launch(d) && AwaitReady(d); }

// A path on one line: "\" and line ends written as "\\" and "\n". A path too long to open by
// name goes as the short way through its lent folder, which the child reaches as ours.
QByteArray RequestLine(const ReachablePath& way) {
  const std::string native = way.ForOtherProcess();
  QByteArray line;
  line.reserve(qsizetype(native.size()) + 1);
  for (char c : native) {
    if (c == '\\') line += "\\\\";
    else if (c == '\n') line += "\\n";
    else line += c;
  }
  return line + '\n';
}

// The processor time the child may spend on the file `way` leads to (see AnswerLimitMs).
int BudgetFor(const ReachablePath& way) {
  struct stat st{};
  const qint64 size = ::stat(way.c_str(), &st) == 0 ? qint64(st.st_size) : 0;
  return AnswerLimitMs(size, MediaAnswerLimitMs);
}

unsigned ChildLimit() { return std::min(MaxChildren, std::max(1u, std::thread::hardware_concurrency())); }

// Adds a read-ahead child (not waiting for it); false when none is to be added.
bool AddChild() {
  if (givenUp || children.size() >= ChildLimit()) return false;
  children.emplace_back();
  if (Launch(children.back())) return true;
  children.pop_back();
  return false;
}

// Gives the read-ahead child `d` files of the queue until it holds FilesPerChild. A file's budget
// is counted from when it reaches the front of the child's files (BeginFront): a child is never
// ended before it had a file's whole budget for it, and children that hold damaged files run
// out their budgets side by side.
void FeedChild(Describer& d) {
  while (d.process && d.given.size() < FilesPerChild && !queue.empty()) {
    const QString path = queue.front();
    queue.pop_front();
    ReachablePath way(path);
    const int budget = BudgetFor(way);
    // A file given to an idle child is begun at once: its processor time is read before.
    const bool front = d.given.empty();
    Given g{path, std::move(way), budget, false, false, {}, 0, 0};
    if (front && d.ready) Begin(g, *d.process);
    const QByteArray line = RequestLine(g.way);
    if (d.process->Write(line)) {
      d.given.push_back(std::move(g));
      continue;
    }
    queue.push_front(path);
    // Its input broke: it ended. When it holds files of the list, that is found where its answers
    // are read, which tells the file it ended on from those behind it and takes in the answer it
    // may have given its sample; here either would be taken for the child's fault.
    if (std::any_of(d.given.begin(), d.given.end(), [](const Given& g) { return !g.sample; })) return;
    Lose(d, false);
  }
}

// Feeds every read-ahead child, and adds one (the first at once) while more files wait than
// WaitingPerChild for each running child.
void Feed() {
  for (size_t at = 0; !queue.empty(); ++at) {
    if (at == children.size() && (at > 0 && queue.size() <= WaitingPerChild * at)) break;
    if (at == children.size() && !AddChild()) break;
    FeedChild(children[at]);
  }
}

QString Unescaped(QByteArrayView bytes) {
  QByteArray plain;
  plain.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\\' && i + 1 < bytes.size()) {
      const char e = bytes[++i];
      c = e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    }
    plain += c;
  }
  return QString::fromUtf8(plain);
}

bool Parse(const QByteArray& text, MediaDescription* out) {
  *out = MediaDescription();
  const QList<QByteArray> lines = text.split('\n');
  if (lines.isEmpty() || !lines[0].startsWith("F ")) return false;
  const QList<QByteArray> f = lines[0].split(' ');
  if (f.size() != 7) return false;
  out->opened = f[6] == "1";
  if (f[1] != "-") {
    out->device = dev_t(f[1].toULongLong());
    out->inode = ino_t(f[2].toULongLong());
    out->size = off_t(f[3].toLongLong());
    out->modified.tv_sec = time_t(f[4].toLongLong());
    out->modified.tv_nsec = long(f[5].toLongLong());
  }
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    if (!line.startsWith("V ")) continue;
    const qsizetype tab = line.indexOf('\t');
    if (tab < 0) continue;
    out->values.insert(Unescaped(QByteArrayView(line).sliced(2, tab - 2)), Unescaped(QByteArrayView(line).sliced(tab + 1)));
  }
  return true;
}

int MsUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return int(std::clamp<qint64>(left, 0, INT_MAX));
}

// True once the child of `d` said READY (without waiting for it).
bool ReadyNow(Describer& d) {
  if (d.ready || !d.process) return d.ready;
  d.process->Pump();
  if (!d.process->ReadUntil("READY\n", 0, nullptr)) return false;
  d.ready = true;
  BeginFront(d);
  return true;
}

// Takes in the answer the read-ahead child `c` gave its control sample, without waiting: once it
// is right the file behind it begins (its budget counts from now), so that damaged files held by
// several children run out their times side by side while the listing waits for one of them.
void TakeSampleNow(Describer& c) {
  if (!ReadyNow(c) || c.answered || c.given.empty() || !c.given.front().sample) return;
  c.process->Pump();
  QByteArray text;
  if (!c.process->ReadUntil("\nE\n", 0, &text)) return;
  MediaDescription described;
  if (!Parse(text, &described) || !SampleRight(described)) {
    c.given.pop_front();
    Lose(c, false, ToolLossCause::FailedControlSample);
    return;
  }
  c.given.pop_front();
  c.answered = everAnswered = true;
  useless = 0;
  BeginFront(c);
}

// How long the listing waits for one child before it looks at the others' control samples.
constexpr int OthersLookMs = 100;

bool MayGrow() { return !queue.empty() && !givenUp && children.size() < ChildLimit(); }

// True while the machine leaves processors idle (the load of the last minute is below their
// number less one): only then does a child more make the listing faster rather than share the
// same processors.
bool ProcessorsIdle() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 && load + 1 < double(std::thread::hardware_concurrency());
}

// Reads the description of `g`, the front file of the ready read-ahead child `d` (or of the
// on-demand child); after the child failed on it, it was replaced. The child may spend the file's
// budget of processor time on it: its time is read once as much wall-clock time has passed, and
// then as seldom as the rest of the budget allows, so a child that waits for a processor on a busy
// machine gives the answer it gives on a quiet one; one that spends nothing is ended at the
// budget's wall-clock ceiling, in which the time it waited for a processor does not count. When
// the listing has to wait for it while files of the queue wait for a child too and processors are
// idle, another read-ahead child is started for them once the others are ready (the describers,
// not the listing, set the pace then); so is one whenever the answer is slow (a large or damaged
// file).
Reading ReadNext(Describer& d, MediaDescription* description, const Given& g) {
  using std::chrono::milliseconds;
  Clock::time_point frontAt = g.frontAt;
  qint64 cpuAtFront = g.cpuAtFront, waitAtFront = g.waitAtFront;
  if (!g.begun) {
    frontAt = Clock::now();
    cpuAtFront = std::max<qint64>(ProcessCpuMs(d.process->Pid()), 0);
    waitAtFront = std::max<qint64>(ProcessWaitMs(d.process->Pid()), 0);
  }
  const int ceilingMs = AnswerCeilingMs(g.budgetMs);
  Clock::time_point ceiling = frontAt + milliseconds(ceilingMs);
  Clock::time_point look = frontAt + milliseconds(g.budgetMs);
  QByteArray text;
  bool read = false;
  if (&d != &asker && MayGrow()) {
    d.process->Pump();
    read = d.process->ReadUntil("\nE\n", 0, &text);
    if (!read && std::all_of(children.begin(), children.end(), [](Describer& c) { return ReadyNow(c) || !c.process; }) &&
        ProcessorsIdle() && AddChild())
      FeedChild(children.back());
    if (!read && MayGrow()) {
      read = d.process->ReadUntil("\nE\n", std::min(MsUntil(look), SlowAnswerMs), &text);
      while (!read && !queue.empty() && AddChild()) FeedChild(children.back());
    }
  }
  bool overrun = false;
  while (!read) {
    const bool others = std::any_of(children.begin(), children.end(), [&d](const Describer& c) {
      return &c != &d && c.process && !c.answered && !c.given.empty() && c.given.front().sample;
    });
    read = d.process->ReadUntil("\nE\n", std::min(MsUntil(std::min(look, ceiling)), others ? OthersLookMs : INT_MAX),
                                &text);
    if (read || d.process->OutputFd() < 0 || !d.process->Running()) break;
    for (Describer& c : children)
      if (&c != &d) TakeSampleNow(c);
    const Clock::time_point now = Clock::now();
    if (now < std::min(look, ceiling)) continue;
    const qint64 cpu = ProcessCpuMs(d.process->Pid());
    const qint64 spent = cpu >= 0 ? cpu - cpuAtFront : 0;
    if (spent >= g.budgetMs) {
      overrun = true;
      break;
    }
    if (now >= ceiling) {
      // The time the child waited for a processor does not count against the ceiling.
      const qint64 wait = ProcessWaitMs(d.process->Pid());
      if (ProcessorCeilingPassed(now, frontAt, ceilingMs, wait >= 0 ? wait - waitAtFront : 0, &ceiling)) {
        overrun = true;
        break;
      }
    }
    look = now + milliseconds(std::max<qint64>(g.budgetMs - spent, CpuLookStepMs));
  }
  // Past its budget, a description that has come is still taken.
  if (!read) {
    d.process->Pump();
    read = d.process->ReadUntil("\nE\n", 0, &text);
  }
  if (!read) {
    // A child whose output ended is over, whether or not it has been reaped yet. Whether it
    // ended by itself or was killed from outside, before or while it wrote its answer, the file
    // may be blameless: it is asked once more, of a new child, and only a second end is its own.
    // An answer past the output limit is the file's at once.
    overrun = overrun || d.process->Overran();
    const bool ended = !overrun && (d.process->OutputFd() < 0 || !d.process->Running());
    // A child that ended or hung on its control sample gave no first answer.
    Lose(d, !ended, g.sample ? std::optional(ToolLossCause::NoFirstAnswer) : std::nullopt);
    return ended ? Reading::Ended : Reading::Failed;
  }
  if (!Parse(text, description)) {
    Lose(d, false, g.sample ? std::optional(ToolLossCause::FailedControlSample) : std::nullopt);
    return Reading::Failed;
  }
  if (!g.sample && !d.answered) {
    // Without a control sample, its first description tells that it works.
    d.answered = everAnswered = true;
    useless = 0;
  }
  // The file behind it is the child's work now.
  BeginFront(d);
  return Reading::Read;
}

MediaDescription Failed(bool ended) {
  MediaDescription d;
  d.failed = true;
  d.ended = ended;
  return d;
}

// Keeps the description of a file of the list read before the listing asked for it.
void Hold(const QString& path, MediaDescription&& description) {
  if (!places.contains(path)) return;
  if (held.size() >= MostHeld) held.clear();
  held.insert(path, std::move(description));
}

bool ValidParameter(const QString& p) {
  if (p.size() < 3 || p[0] < u'0' || p[0].unicode() >= u'0' + StreamKinds || p[1] != u':') return false;
  for (qsizetype i = 2; i < p.size(); ++i)
    if (p[i].unicode() < 0x20 || p[i].unicode() >= 0x80) return false;
  return true;
}

}  // namespace

bool MediaDescribersUsable() {
  if (givenUp || FindTool(QStringLiteral("tbu-media")).isEmpty()) return false;
  // The first question learns whether a child can be had at all.
  if (!asker.process && !started) Start(asker);
  return !givenUp;
}

void MediaDescribersReadAhead(const QStringList& paths) {
  if (!started) {
    if (paths.isEmpty() || givenUp || FindTool(QStringLiteral("tbu-media")).isEmpty()) return;
    started = true;
    children.reserve(MaxChildren);
  }
  // Descriptions of the list before are read and dropped, so that every child is free again.
  queue.clear();
  retried.clear();
  held.clear();
  for (Describer& d : children) {
    while (d.process && !d.given.empty() && AwaitReady(d)) {
      MediaDescription dropped;
      const Given front = std::move(d.given.front());
      d.given.pop_front();
      // A child that failed was replaced; what it held went back to the queue.
      if (ReadNext(d, &dropped, front) != Reading::Read) break;
    }
  }
  queue.clear();
  places.clear();
  for (const QString& p : paths)
    if (p.startsWith(u'/')) {
      places.insert(p, int(queue.size()));
      queue.push_back(p);
    }
  Feed();
}

bool TakeMediaDescription(const QString& path, MediaDescription* description) {
  if (const auto h = held.find(path); h != held.end()) {
    *description = std::move(*h);
    held.erase(h);
    return true;
  }
  // What is held for the files before it was passed over.
  if (!held.isEmpty() && places.contains(path))
    for (auto h = held.begin(); h != held.end();)
      h = places.value(h.key(), -1) < places.value(path) ? held.erase(h) : std::next(h);
  for (;;) {
    Describer* holder = nullptr;
    for (Describer& d : children)
      if (d.process && std::find_if(d.given.begin(), d.given.end(), [&](const Given& g) { return g.path == path; }) !=
                           d.given.end())
        holder = &d;
    if (!holder) {
      // Not given to a child: the files up to it were passed over, and it is asked on demand.
      const auto at = std::find(queue.begin(), queue.end(), path);
      if (at != queue.end()) {
        queue.erase(queue.begin(), at + 1);
        Feed();
      }
      return false;
    }
    // Descriptions before it belong to files passed over.
    Describer& d = *holder;
    if (!AwaitReady(d)) {
      // Its files went back to the queue, and to the child started in its place.
      Feed();
      continue;
    }
    for (;;) {
      const Given front = std::move(d.given.front());
      d.given.pop_front();
      MediaDescription read;
      const Reading reading = ReadNext(d, &read, front);
      if (reading != Reading::Read) {
        // The child failed on `front`; the files behind it went back to the queue. One that
        // ended before it began to answer the file may have ended for another reason: the file
        // is asked once more, of a new child, and only a second such end is its own doing.
        const bool again = reading == Reading::Ended && !retried.contains(front.path);
        if (again && front.path == path) {
          // To the child started in its place first, where nothing stands before it.
          retried.insert(path);
          queue.push_front(path);
          FeedChild(d);
        } else if (again) {
          retried.insert(front.path);
          Requeue(front.path);
        } else if (front.path != path) {
          Hold(front.path, Failed(reading == Reading::Ended));
        }
        Feed();
        if (front.path == path && !again) {
          *description = Failed(reading == Reading::Ended);
          return true;
        }
        break;
      }
      if (front.path != path) {
        Hold(front.path, std::move(read));
        continue;
      }
      *description = std::move(read);
      Feed();
      return true;
    }
  }
}

bool DescribeMediaNow(const QString& path, const QStringList& parameters, MediaDescription* description) {
  missed = false;
  if (!path.startsWith(u'/')) return false;
  QByteArray request;
  for (const QString& p : parameters) {
    if (!ValidParameter(p)) return false;
    request += '?' + p.toLatin1() + '\n';
  }
  Given asked{path, ReachablePath(path), 0, false, false, {}, 0, 0};
  asked.budgetMs = BudgetFor(asked.way);
  request += RequestLine(asked.way);
  for (int round = 0;; ++round) {
    // A child that ended since its last answer is replaced once; the file is not to blame.
    for (int attempt = 0;; ++attempt) {
      if (!asker.process && !Start(asker)) {
        missed = true;
        missedCause = GivenUpCause();
        return false;
      }
      // The child waits for its request: its processor time now is where the file's begins.
      Begin(asked, *asker.process);
      if (asker.process->Write(request)) break;
      asker.process->Kill();
      asker.process.reset();
      if (attempt == 1) {
        missed = true;
        missedCause = ToolLossCause::EndedWhileAnswering;
        return false;
      }
    }
    // As for a file read ahead: only a second end is the file's doing.
    const Reading reading = ReadNext(asker, description, asked);
    if (reading == Reading::Read) return true;
    if (reading == Reading::Failed || round == 1) {
      *description = Failed(reading == Reading::Ended);
      return true;
    }
  }
}

int MediaDescribersShortError() { return shortError; }

ToolLossCause MediaDescribersLossCause() {
  if (FindTool(QStringLiteral("tbu-media")).isEmpty()) return ToolLossCause::NotInstalled;
  if (givenUp) return GivenUpCause();
  return missedCause;
}

bool MediaDescribersMissed() { return missed; }

bool MediaDescriptionAnswers(int streamKind, const QString& parameter) {
  if (streamKind == 0) {
    for (const char* p : GeneralParameters)
      if (parameter == QLatin1String(p)) return true;
    return false;
  }
  if (streamKind < 0 || streamKind >= DescribedKinds) return false;
  for (const char* p : StreamParameters)
    if (parameter == QLatin1String(p)) return true;
  return false;
}

int MediaDescriberCount() {
  int n = 0;
  for (const Describer& d : children)
    if (d.process) ++n;
  return n;
}

int MediaDescriberTimeOuts() { return timeOuts; }

void StopMediaDescribers() {
  // A child never given a file may still be loading the library: it has nothing to finish.
  for (Describer& d : children)
    if (d.process) {
      if (d.answered || !d.given.empty()) d.process->Finish(200);
      else d.process->Kill();
    }
  if (asker.process) asker.process->Finish(200);
  children.clear();
  asker = Describer();
  queue.clear();
  places.clear();
  held.clear();
  retried.clear();
  started = givenUp = everAnswered = missed = false;
  useless = shortError = 0;
  uselessCause = ToolLossCause::NotStarted;
}
