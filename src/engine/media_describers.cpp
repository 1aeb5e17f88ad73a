#include "engine/media_describers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSet>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/control_samples.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "engine/look_ahead.h"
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
// What a child holds of our descriptors: its input's and its output's pipe.
constexpr size_t DescriptorsPerChild = 2;
// A child costs about as much to start as describing a few files, so the read-ahead starts with
// one; more are started at once while more than this many files per running child wait for one
// (a large folder), else one at a time while the listing waits for answers on a machine with idle
// processors (see Grow).
constexpr size_t WaitingPerChild = 8;
// An answer that takes longer than this (a large or damaged file) while files wait starts
// another child too, so that damaged files run out their times side by side.
constexpr int SlowAnswerMs = 250;
// Children in a row that end, hang, answer nonsense or do not start before they answered their
// control sample right.
constexpr int MaxUselessChildren = 3;

// The least wall-clock time between two readings of a child's processor time.
constexpr int CpuLookStepMs = 50;
// The longest wait for the children's output between two looks at the run's stop, and at all.
constexpr int StopLookMs = 50;
constexpr int LookMs = 1000;

// Descriptions read and not yet taken by the listing: while they hold this much, no child is
// given another file (a description of a real file holds a few KiB).
constexpr size_t MostHeldBytes = size_t(16) << 20;
// Files of the list no child was given yet, at most: the run's look-ahead lists no more while
// this many wait.
constexpr size_t MostQueued = 4096;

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
  // Once begun: when the child's processor time is read next, and the wall-clock ceiling (moved
  // on by the time the child waits for a processor).
  Clock::time_point look{}, ceiling{};
};

// The file `g` reaches the front of the child `process`: its budget is counted from now.
void Begin(Given& g, const ToolProcess& process) {
  g.begun = true;
  g.frontAt = Clock::now();
  g.cpuAtFront = std::max<qint64>(ProcessCpuMs(process.Pid()), 0);
  g.waitAtFront = std::max<qint64>(ProcessWaitMs(process.Pid()), 0);
  g.look = g.frontAt + std::chrono::milliseconds(g.budgetMs);
  g.ceiling = g.frontAt + std::chrono::milliseconds(AnswerCeilingMs(g.budgetMs));
}

struct Describer {
  std::unique_ptr<ToolProcess> process;
  // Files written to the child whose descriptions are not read yet; its control sample first.
  std::deque<Given> given;
  bool ready = false;          // it said READY: the library is loaded
  bool answered = false;       // it described its control sample right (or, without one, a file)
  Clock::time_point launched;  // its start, from which it has StartLimitMs to say READY
};

// How the reading of one description ended.
enum class Reading {
  Read,
  Failed,  // the child spent the file's budget (or its ceiling passed) or answered nonsense
  Ended,   // the child ended (ended itself, or was killed from outside) before its answer was whole
};

// The read-ahead children, started as the files come (at most MaxChildren; the room is kept so
// that a reference to one stays valid while another is added).
std::vector<Describer> children;
Describer asker;  // the on-demand child
// What the on-demand child answered its question (DescribeMediaNow); unset while it works.
std::optional<Reading> askerReading;
MediaDescription askerDescription;
// Files of the list no child was given yet, in the list's order: the current folder's in row
// order, then those of the next folders listed so far.
std::deque<QString> queue;
// Each file's place in the list: its folder's index in the run, then its place there.
QHash<QString, qint64> places;
qint64 Place(size_t folder, qint64 at) { return qint64(folder) << 32 | at; }
size_t FolderOf(qint64 place) { return size_t(place >> 32); }
// Descriptions read of files the listing had not asked for yet (children answer side by side,
// and ahead of the rows): taken when asked, let go once the rows pass their folder.
QHash<QString, MediaDescription> held;
size_t heldBytes = 0;
// What became of the descriptions read ahead of the rows.
LookAheadUse use;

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
// Why the system refused to run the last child it tried to start; 0 after one that started.
int startError = 0;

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
    else startError = p->StartError(), Useless(ToolLossCause::NotStarted);
    return false;
  }
  shortError = startError = 0;
  d.process = std::move(p);
  d.launched = Clock::now();
  const QString sample = ControlSamplePath(ControlSample::Sound);
  if (!sample.isEmpty()) {
    Given g{sample, ReachablePath(sample), 0, true};
    g.budgetMs = BudgetFor(g.way);
    // A child that cannot take its first request is found out when its answer is read.
    if (d.process->Write(RequestLine(g.way))) d.given.push_back(std::move(g));
  } else {
    d.answered = true;  // nothing to tell by: its files are not held against it
  }
  return true;
}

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

// One child, and more while processors and the descriptors the run leaves its look-ahead allow.
unsigned ChildLimit() {
  const unsigned room = 1 + unsigned(std::min<size_t>(LookAheadDescriptors() / DescriptorsPerChild, MaxChildren));
  return std::min({MaxChildren, std::max(1u, std::thread::hardware_concurrency()), room});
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
// listing asks for are still those it passed over. A file the list no longer holds is dropped.
void Requeue(const QString& path) {
  const auto place = places.constFind(path);
  if (place == places.cend()) return;
  auto at = queue.begin();
  while (at != queue.end() && places.value(*at, -1) < *place) ++at;
  queue.insert(at, path);
}

// The child of `d` failed (overran its time on a file, ended, answered nonsense, its input broke,
// or it never became ready): it is killed, the files it held go back to the queue, and a new
// child is started in its place. A child that had not yet described its control sample right
// counts towards giving the program up (`why`, when given, says why); one that had, failed on a
// damaged file, which costs no restart.
void Lose(Describer& d, bool timedOut, std::optional<ToolLossCause> why = {}) {
  if (timedOut) ++timeOuts;
  if (!d.answered) Useless(why ? *why : WhyUseless(d));
  if (d.process) d.process->Kill();
  // The on-demand child is started again when it is next asked; what it was asked is answered
  // where it was asked.
  if (&d == &asker) {
    d = Describer();
    return;
  }
  for (auto it = d.given.rbegin(); it != d.given.rend(); ++it)
    if (!it->sample) Requeue(it->path);
  Launch(d);
}

// Adds a read-ahead child (not waiting for it); false when none is to be added.
bool AddChild() {
  if (givenUp || children.size() >= ChildLimit()) return false;
  children.emplace_back();
  if (Launch(children.back())) return true;
  children.pop_back();
  return false;
}

// What a held description costs.
size_t HeldBytes(const QString& path, const MediaDescription& d) {
  size_t bytes = sizeof d + size_t(path.size()) * 2;
  for (auto it = d.values.cbegin(); it != d.values.cend(); ++it) bytes += 32 + size_t(it.key().size() + it.value().size()) * 2;
  return bytes;
}

// Keeps the description of a file of the list read before the listing asked for it; a file the
// list no longer holds is dropped.
void Hold(const QString& path, MediaDescription&& description) {
  if (!places.contains(path)) return;
  if (const auto before = held.constFind(path); before != held.cend()) heldBytes -= HeldBytes(path, *before);
  heldBytes += HeldBytes(path, description);
  held.insert(path, std::move(description));
}

// Lets go of a held description.
QHash<QString, MediaDescription>::iterator LetGo(QHash<QString, MediaDescription>::iterator at) {
  heldBytes -= HeldBytes(at.key(), *at);
  return held.erase(at);
}

// Gives the read-ahead child `d` files of the queue until it holds FilesPerChild, while the
// descriptions held stay within their bound; the queue reaches into the next folders' files the
// run's look-ahead listed once the current one's are given. A file's budget is counted from when it reaches the front of
// the child's files (BeginFront): a child is never ended before it had a file's whole budget for
// it, and children that hold damaged files run out their budgets side by side.
void FeedChild(Describer& d) {
  while (d.process && d.given.size() < FilesPerChild && heldBytes < MostHeldBytes && !queue.empty()) {
    const QString path = queue.front();
    queue.pop_front();
    ReachablePath way(path);
    const int budget = BudgetFor(way);
    // A file given to an idle child is begun at once: its processor time is read before.
    const bool front = d.given.empty();
    Given g{path, std::move(way), budget};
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
  for (size_t at = 0; heldBytes < MostHeldBytes && !queue.empty(); ++at) {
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

MediaDescription Failed(bool ended = false) {
  MediaDescription d;
  d.failed = true;
  d.ended = ended;
  return d;
}

// What became of the file `g` of the child `d`: the on-demand child's question is answered, a
// read-ahead child's file held for the listing.
void Settle(Describer& d, const Given& g, Reading reading, MediaDescription&& description) {
  if (&d == &asker) {
    askerReading = reading;
    askerDescription = std::move(description);
  } else {
    Hold(g.path, std::move(description));
  }
}

// The whole answer `text` of the child `d` for `g`, its front file until now; false when the
// child failed on it (it was lost, and replaced).
bool Answered(Describer& d, const Given& g, const QByteArray& text) {
  MediaDescription described;
  const bool parsed = Parse(text, &described);
  if (g.sample) {
    if (!parsed || !SampleRight(described)) {
      Lose(d, false, ToolLossCause::FailedControlSample);
      return false;
    }
    d.answered = everAnswered = true;
    useless = 0;
    return true;
  }
  if (!parsed) {
    Lose(d, false);
    Settle(d, g, Reading::Failed, Failed());
    return false;
  }
  if (!d.answered) {
    // Without a control sample, its first description tells that it works.
    d.answered = everAnswered = true;
    useless = 0;
  }
  Settle(d, g, Reading::Read, std::move(described));
  return true;
}

// Whether the front file `g` of the ready child `d` has overrun its time: the child may spend the
// file's budget of processor time on it, read once as much wall-clock time has passed and then
// as seldom as the rest of the budget allows, so a child that waits for a processor on a busy
// machine gives the answer it gives on a quiet one; one that spends nothing is ended at the
// budget's wall-clock ceiling, in which the time it waited for a processor does not count.
bool Overran(Describer& d, Given& g) {
  const Clock::time_point now = Clock::now();
  if (now < std::min(g.look, g.ceiling)) return false;
  const qint64 cpu = ProcessCpuMs(d.process->Pid());
  const qint64 spent = cpu >= 0 ? cpu - g.cpuAtFront : 0;
  if (spent >= g.budgetMs) return true;
  if (now >= g.ceiling) {
    // The time the child waited for a processor does not count against the ceiling.
    const qint64 wait = ProcessWaitMs(d.process->Pid());
    if (ProcessorCeilingPassed(now, g.frontAt, AnswerCeilingMs(g.budgetMs), wait >= 0 ? wait - g.waitAtFront : 0, &g.ceiling))
      return true;
  }
  g.look = now + std::chrono::milliseconds(std::max<qint64>(g.budgetMs - spent, CpuLookStepMs));
  return false;
}

// The child `d` ended (by itself, or killed from outside) before its answer for its front file
// was whole. Whether it ended before or while it wrote, the file may be blameless: a file of the
// list is asked once more, of a new child, and only a second end is its own doing; the
// on-demand child's question is asked again where it was asked.
void Ended(Describer& d) {
  const Given g = std::move(d.given.front());
  d.given.pop_front();
  // A child that ended on its control sample gave no first answer.
  Lose(d, false, g.sample ? std::optional(ToolLossCause::NoFirstAnswer) : std::nullopt);
  if (g.sample) return;
  if (&d == &asker) {
    Settle(d, g, Reading::Ended, {});
  } else if (!retried.contains(g.path)) {
    retried.insert(g.path);
    Requeue(g.path);
  } else {
    Hold(g.path, Failed(true));
  }
}

// Looks after the child `d` without waiting: its word that it is ready, its finished answers
// (its control sample's, the files' held for the listing or the question's), the time of its
// front file, and its end. A child that failed is replaced (the on-demand child when it is next
// asked), and the file it failed on gets a failed description. The time is judged before the
// output is read, so an answer that came in time is still taken.
void Attend(Describer& d) {
  if (!d.process) return;
  if (!ReadyNow(d)) {
    // One that ended or did not load the library in time never became ready.
    if (!d.process->Running() || MsUntil(d.launched + std::chrono::milliseconds(StartLimitMs)) == 0) Lose(d, false);
    return;
  }
  if (!d.answered && (d.given.empty() || !d.given.front().sample)) {
    // Its sample could not be written: its input is broken.
    Lose(d, false, ToolLossCause::NoFirstAnswer);
    return;
  }
  const bool alive = d.process->Running();
  bool over = !d.given.empty() && d.given.front().begun && Overran(d, d.given.front());
  const bool open = d.process->Pump();
  QByteArray text;
  while (!d.given.empty() && d.process->ReadUntil("\nE\n", 0, &text)) {
    const Given g = std::move(d.given.front());
    d.given.pop_front();
    over = false;  // the front judged has answered
    if (!Answered(d, g, text)) return;
    // The file behind it is the child's work now.
    BeginFront(d);
  }
  // An answer past the output limit is the file's at once.
  if (!open && !d.given.empty() && d.process->Overran()) over = true;
  if (!over && (!alive || !open)) {
    if (d.given.empty()) Lose(d, false);  // an idle child that ended: replaced
    else Ended(d);
    return;
  }
  if (over) {
    const Given g = std::move(d.given.front());
    d.given.pop_front();
    // A child that hung on its control sample gave no first answer.
    Lose(d, true, g.sample ? std::optional(ToolLossCause::NoFirstAnswer) : std::nullopt);
    if (!g.sample) Settle(d, g, Reading::Failed, Failed());
  }
}

// Looks after every child, then gives the read-ahead children more files.
void AttendAll() {
  for (Describer& c : children) Attend(c);
  Attend(asker);
  Feed();
}

// The children's output the listing waits for, and when the time of one of them is due.
void Watch(std::vector<pollfd>& fds, int& wait) {
  auto watch = [&](const Describer& d) {
    if (!d.process || d.process->OutputFd() < 0 || (d.ready && d.given.empty())) return;
    fds.push_back({d.process->OutputFd(), POLLIN, 0});
    if (!d.ready) wait = std::min(wait, MsUntil(d.launched + std::chrono::milliseconds(StartLimitMs)));
    else if (d.given.front().begun) wait = std::min(wait, MsUntil(std::min(d.given.front().look, d.given.front().ceiling)));
  };
  for (const Describer& c : children) watch(c);
  watch(asker);
}

// The describers in the listing's waits for the other families, while a run reads ahead.
const LookAheadFamily Family{Watch, AttendAll};

// Waits up to `mostMs` for output of a child at work, or until the time of one of them is due,
// then looks after every child; the other families are looked after meanwhile.
void Wait(int mostMs) {
  LookAheadWait(&Family, mostMs);
  AttendAll();
}

// The child of `d` is started (not waiting for it) and ready once it described its control sample
// right; false when it cannot be started, or does not (it was lost). The other children are
// looked after meanwhile.
bool Start(Describer& d) {
  if (!Launch(d)) return false;
  while (d.process && !d.answered) Wait(LookMs);
  return d.process != nullptr;
}

bool MayGrow() { return !queue.empty() && !givenUp && children.size() < ChildLimit(); }

// True while the machine leaves processors idle (the load of the last minute is below their
// number less one): only then does a child more make the listing faster rather than share the
// same processors.
bool ProcessorsIdle() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 && load + 1 < double(std::thread::hardware_concurrency());
}

// While the listing waits for an answer and files of the queue wait for a child too: another
// read-ahead child for them once the others are ready, while processors are idle (looked at once
// per wait, `idleLooked`), so that the describers, not the listing, set the pace; and as many as
// may be whenever the answer is slow (a large or damaged file), so that such files run out their
// times side by side.
void Grow(Clock::time_point waitBegan, bool& idleLooked) {
  if (!MayGrow()) return;
  if (!idleLooked && std::all_of(children.begin(), children.end(), [](Describer& c) { return ReadyNow(c) || !c.process; })) {
    idleLooked = true;
    if (ProcessorsIdle() && AddChild()) FeedChild(children.back());
  }
  if (Clock::now() - waitBegan >= std::chrono::milliseconds(SlowAnswerMs))
    while (!queue.empty() && AddChild()) FeedChild(children.back());
}

// Whether a read-ahead child holds `path`.
bool GivenToChild(const QString& path) {
  return std::any_of(children.begin(), children.end(), [&](const Describer& d) {
    return d.process && std::any_of(d.given.begin(), d.given.end(), [&](const Given& g) { return g.path == path; });
  });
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

namespace {
// The read-ahead of a run begins, or goes on; false when no child can be had.
bool Begin() {
  if (!started) {
    if (givenUp || FindTool(QStringLiteral("tbu-media")).isEmpty()) return false;
    started = true;
    children.reserve(MaxChildren);
  }
  JoinLookAhead(&Family);
  return true;
}
}  // namespace

void MediaDescribersReadAhead(size_t folder, const QStringList& paths) {
  if ((!started && paths.isEmpty()) || !Begin()) return;
  // What is held or waits for folders the rows have passed goes; a child that holds such a file
  // finishes it, and its answer is dropped.
  for (auto it = held.begin(); it != held.end();) {
    if (FolderOf(places.value(it.key())) < folder) {
      use.Unused();
      it = LetGo(it);
    } else {
      ++it;
    }
  }
  for (auto it = places.begin(); it != places.end();) it = FolderOf(*it) < folder ? places.erase(it) : std::next(it);
  // The folder's files in row order, before the next folders' (those listed ahead of it are
  // taken from where they are: held, given to a child, or waiting here in row order).
  std::deque<QString> later;
  for (QString& p : queue)
    if (places.contains(p) && FolderOf(places.value(p)) > folder) later.push_back(std::move(p));
  queue.clear();
  qint64 at = 0;
  for (const QString& p : paths) {
    if (!p.startsWith(u'/')) continue;
    places.insert(p, Place(folder, at++));
    if (!held.contains(p) && !GivenToChild(p)) queue.push_back(p);
  }
  // Reading ahead that mostly goes unused stops for the run.
  if (!use.Stopped()) queue.insert(queue.end(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
  AttendAll();
}

void MediaDescribersLater(size_t folder, const QStringList& paths) {
  // The files of a folder after the current one may be the run's first.
  if (paths.isEmpty() || !Begin() || use.Stopped()) return;
  qint64 at = 0;
  for (const QString& p : paths) {
    if (!p.startsWith(u'/') || places.contains(p)) continue;
    places.insert(p, Place(folder, at++));
    queue.push_back(p);
  }
  if (at > 0) Feed();
}

size_t MediaDescribersRoom() {
  if (givenUp || use.Stopped() || heldBytes >= MostHeldBytes || queue.size() >= MostQueued) return 0;
  if (!started && FindTool(QStringLiteral("tbu-media")).isEmpty()) return 0;
  return MostQueued - queue.size();
}

void MediaDescribersEndReadAhead() {
  // The children finish what they hold; their answers are dropped.
  queue.clear();
  places.clear();
  held.clear();
  heldBytes = 0;
  retried.clear();
  use.Reset();
  LeaveLookAhead(&Family);
}

MediaTaken TakeMediaDescription(const QString& path, MediaDescription* description, const std::function<bool()>& stop) {
  AttendAll();
  // What is held for the files before it was passed over.
  if (!held.isEmpty() && places.contains(path)) {
    for (auto h = held.begin(); h != held.end();) {
      if (h.key() != path && places.value(h.key(), -1) < places.value(path)) {
        use.Unused();
        h = LetGo(h);
      } else {
        ++h;
      }
    }
  }
  const Clock::time_point began = Clock::now();
  bool idleLooked = false;
  for (;;) {
    if (const auto h = held.find(path); h != held.end()) {
      *description = std::move(*h);
      LetGo(h);
      use.Used();
      Feed();
      return MediaTaken::Taken;
    }
    if (!GivenToChild(path)) {
      // Not given to a child: the files before it were passed over, and it goes to a child now
      // (after its child ended, it waits here for a new one), else it is asked on demand.
      const auto at = std::find(queue.begin(), queue.end(), path);
      if (at == queue.end()) return MediaTaken::NotGiven;
      queue.erase(queue.begin(), at);
      Feed();
      if (GivenToChild(path)) continue;
      queue.pop_front();
      Feed();
      return MediaTaken::NotGiven;
    }
    if (stop && stop()) return MediaTaken::Stopped;
    Grow(began, idleLooked);
    int most = stop ? StopLookMs : LookMs;
    if (MayGrow()) most = std::min(most, std::max(MsUntil(began + std::chrono::milliseconds(SlowAnswerMs)), 1));
    Wait(most);
  }
}

bool DescribeMediaNow(const QString& path, const QStringList& parameters, MediaDescription* description,
                      const std::function<bool()>& stop) {
  missed = false;
  if (!path.startsWith(u'/')) return false;
  QByteArray request;
  for (const QString& p : parameters) {
    if (!ValidParameter(p)) return false;
    request += '?' + p.toLatin1() + '\n';
  }
  Given asked{path, ReachablePath(path)};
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
    asker.given.push_back(asked);
    askerReading.reset();
    // The read-ahead children are looked after meanwhile. A question given up leaves its child
    // no answer to read as the next one's: the child goes.
    while (!askerReading) {
      if (stop && stop()) {
        asker.process->Kill();
        asker = Describer();
        return false;
      }
      Wait(stop ? StopLookMs : LookMs);
    }
    // As for a file read ahead: only a second end is the file's doing.
    if (*askerReading == Reading::Read) {
      *description = std::move(askerDescription);
      return true;
    }
    if (*askerReading == Reading::Failed || round == 1) {
      *description = Failed(*askerReading == Reading::Ended);
      return true;
    }
  }
}

int MediaDescribersStartError() { return shortError != 0 ? shortError : startError; }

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

int MediaDescriberLimit() { return int(ChildLimit()); }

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
  MediaDescribersEndReadAhead();
  started = givenUp = everAnswered = missed = false;
  useless = shortError = 0;
  uselessCause = ToolLossCause::NotStarted;
}
