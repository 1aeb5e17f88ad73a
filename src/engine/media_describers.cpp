#include "engine/media_describers.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "platform/process.h"

namespace {

// The parameters the audio, video and combined columns read, by stream kind (general, video,
// audio, text). A description asks the library for these alone: a full description of every
// parameter costs more than the parse.
const char* const GeneralParameters[] = {
    "Duration", "Format", "Title", "OverallBitRate", "OverallBitRate/String", "OverallBitRate_Mode", "Performer",
    "Album", "Album/Performer", "Recorded_Date", "Released_Date", "Track/Position", "Part/Position", "Genre",
    "Composer", "Publisher", "Copyright", "Comment", "Description", "Rating", "RATING", "BPM", "Initial key", "Cover",
    "Encoded_Date", "Mastered_Date", "com.apple.quicktime.creationdate", "Movie", "Collection", "Season", "Part",
    "Part_ID", "Director", "Producer", "LawRating", "Actor", "Subject", "LongDescription", "Keywords", "Keyword",
    "Encoded_Application", "Encoded_Application/String", "Encoded_Application_Name", "Encoded_Library",
};
const char* const StreamParameters[] = {
    "Format", "Format_Profile", "Width", "Height", "Standard", "FrameRate", "BitRate", "BitRate/String",
    "BitRate_Mode", "SamplingRate", "SamplingRate/String", "Channel(s)", "ChannelPositions", "BitDepth",
    "Language/String",
};
constexpr int DescribedKinds = 4;

constexpr int StartLimitMs = 5000;
constexpr int AnswerLimitMs = 20000;
constexpr size_t FilesPerChild = 2;
constexpr unsigned MaxChildren = 4;

struct Describer {
  ToolProcess process;
  std::deque<QString> given;  // files written to the child whose descriptions are not read yet
};

std::vector<std::unique_ptr<Describer>> children;
std::deque<QString> queue;  // files of the list no child was given yet
bool tried = false;         // the children were started (or could not be) in this run

QStringList ChildArguments() {
  QStringList args;
  for (const char* p : GeneralParameters) args << QStringLiteral("0:") + QLatin1String(p);
  for (int kind = 1; kind < DescribedKinds; ++kind)
    for (const char* p : StreamParameters) args << QString::number(kind) + u':' + QLatin1String(p);
  return args;
}

void StartChildren() {
  tried = true;
  const QString program = FindTool(QStringLiteral("tbu-media"));
  if (program.isEmpty()) return;
  const unsigned count = std::min(MaxChildren, std::max(1u, std::thread::hardware_concurrency()));
  const QStringList args = ChildArguments();
  RunOptions options;
  options.keepStderr = false;
  for (unsigned i = 0; i < count; ++i) {
    auto d = std::make_unique<Describer>();
    if (d->process.Start(program, args, options)) children.push_back(std::move(d));
  }
  // Each says READY once the library is loaded; one that does not is ended.
  for (auto it = children.begin(); it != children.end();) {
    if ((*it)->process.ReadUntil("READY\n", StartLimitMs, nullptr)) {
      ++it;
    } else {
      (*it)->process.Kill();
      it = children.erase(it);
    }
  }
}

void Fail(std::vector<std::unique_ptr<Describer>>::iterator it) {
  (*it)->process.Kill();
  children.erase(it);
}

// Gives every child files of the queue until it holds FilesPerChild.
void Feed() {
  for (size_t i = 0; i < children.size();) {
    Describer& d = *children[i];
    bool failed = false;
    while (d.given.size() < FilesPerChild && !queue.empty()) {
      const QString path = queue.front();
      queue.pop_front();
      if (!d.process.Write(QByteArray::fromStdString(NativePath(path)) + '\n')) {
        failed = true;
        break;
      }
      d.given.push_back(path);
    }
    if (failed) Fail(children.begin() + qsizetype(i));
    else ++i;
  }
}

// Reads the next description of a child; false when the child failed.
bool ReadNext(Describer& d, QByteArray* text) {
  return d.process.ReadUntil("\nE\n", AnswerLimitMs, text);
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

}  // namespace

void MediaDescribersReadAhead(const QStringList& paths) {
  if (!tried) {
    if (paths.isEmpty()) return;
    StartChildren();
  }
  if (children.empty()) return;
  // Descriptions of the list before are read and dropped, so that every child is free again.
  for (size_t i = 0; i < children.size();) {
    Describer& d = *children[i];
    bool failed = false;
    while (!d.given.empty()) {
      if (!ReadNext(d, nullptr)) {
        failed = true;
        break;
      }
      d.given.pop_front();
    }
    if (failed) Fail(children.begin() + qsizetype(i));
    else ++i;
  }
  queue.clear();
  for (const QString& p : paths)
    if (!p.contains(u'\n')) queue.push_back(p);  // a path is one line to the child
  Feed();
}

bool TakeMediaDescription(const QString& path, MediaDescription* description) {
  for (auto it = children.begin(); it != children.end(); ++it) {
    Describer& d = **it;
    if (std::find(d.given.begin(), d.given.end(), path) == d.given.end()) continue;
    // Descriptions before it belong to files passed over.
    for (;;) {
      QByteArray text;
      if (!ReadNext(d, &text)) {
        Fail(it);
        Feed();
        return false;
      }
      const QString done = d.given.front();
      d.given.pop_front();
      if (done != path) continue;
      const bool ok = Parse(text, description);
      Feed();
      return ok;
    }
  }
  // Not given to a child yet: the files up to it were passed over, and it is parsed by the caller.
  const auto at = std::find(queue.begin(), queue.end(), path);
  if (at != queue.end()) {
    queue.erase(queue.begin(), at + 1);
    Feed();
  }
  return false;
}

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

int MediaDescriberCount() { return int(children.size()); }

void StopMediaDescribers() {
  for (auto& d : children) d->process.Finish(200);
  children.clear();
  queue.clear();
  tried = false;
}
