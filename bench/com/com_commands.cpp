// The automation layer's cost of the property columns' command sequence (create
// "Shell.Application", NameSpace, Items, ParseName, GetDetailsOf, release all four) with the
// detail cache warm, beside one real exiftool request per file (stay-open mode, the driver's
// request lines) measured in the same run.
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <cstdio>

#include "../machine_line.h"
#include "base/formatting.h"
#include "platform/com/comate.h"
#include "platform/com/detail_sources.h"
#include "platform/com/shell_details.h"
#include "platform/process.h"

namespace {
ToolProcess* tool = nullptr;
QString taggedPath;
QHash<QString, QString> tags;
int requests = 0;

// One request per file, as the engine's driver sends it; the last file's tags are kept.
QString ExifToolTag(const QString& path, const QString& tag) {
  if (path != taggedPath) {
    taggedPath = path;
    tags.clear();
    ++requests;
    QByteArray out;
    if (tool->Write("-charset\nfilename=utf8\n" + path.toUtf8() + "\n-G0\n-S\n-a\n-execute\n") &&
        tool->ReadUntil("{ready}\n", 30000, &out)) {
      for (const QByteArray& line : out.split('\n')) {
        const QString text = QString::fromUtf8(line);
        const qsizetype colon = text.indexOf(u':');
        if (colon > 0 && !tags.contains(text.left(colon))) tags.insert(text.left(colon), text.mid(colon + 2));
      }
    }
  }
  return tags.value(tag);
}

// Processor time (user + system) in seconds of this process, and of the process pid by its
// /proc entry (a child still running, which getrusage does not count).
double OwnProcessorSeconds() {
  struct rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
double ProcessorSecondsOf(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  // The fields after the name (which may hold blanks) and its closing parenthesis; utime and
  // stime are the 14th and 15th of the line.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

QString ReadShellDetail(const QString& folder, const QString& name, int number) {
  QString result;
  COMateObject* shell = ComCreateObject(QStringLiteral("Shell.Application"), 0, 1);
  if (!shell) return result;
  COMateObject* f = shell->ReadObject(QStringLiteral("NameSpace('") + EscapeForComate(folder) + QStringLiteral("')"));
  COMateObject* items = f ? f->ReadObject(QStringLiteral("Items")) : nullptr;
  COMateObject* item =
      items ? f->ReadObject(QStringLiteral("ParseName('") + EscapeForComate(name) + QStringLiteral("')")) : nullptr;
  if (item)
    result = f->ReadString(QStringLiteral("GetDetailsOf(") + QString::number(item->Handle()) +
                           QStringLiteral(" As COMateObject, ") + QString::number(number) + u')');
  for (COMateObject* o : {item, items, f, shell})
    if (o) o->Release();
  return result;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER [SEQUENCES_PER_FILE]\n", argv[0]);
    return 2;
  }
  const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
  const int repeats = argc == 3 ? std::atoi(argv[2]) : 200;
  const QStringList names = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
  if (names.isEmpty()) {
    std::fprintf(stderr, "no *.jpg files in %s\n", argv[1]);
    return 2;
  }
  ToolProcess exiftool;
  RunOptions o;
  o.keepStderr = false;
  if (!exiftool.Start(QStringLiteral("exiftool"), {"-stay_open", "True", "-@", "-"}, o)) {
    std::fprintf(stderr, "exiftool could not be started\n");
    return 2;
  }
  tool = &exiftool;
  SetDetailSources(ExifToolTag, nullptr);
  ExifToolTag(folder + names.first(), QStringLiteral("[XMP] Title"));  // the tool's own start-up

  // One request per file, each file once.
  QElapsedTimer t;
  taggedPath.clear();
  const int before = requests;
  t.start();
  double cpu = OwnProcessorSeconds() + ProcessorSecondsOf(exiftool.Pid());
  for (const QString& name : names) ExifToolTag(folder + name, QStringLiteral("[XMP] Title"));
  const double requestSeconds = double(t.nsecsElapsed()) / 1e9 / double(requests - before);
  const double requestCpu =
      (OwnProcessorSeconds() + ProcessorSecondsOf(exiftool.Pid()) - cpu) / double(requests - before);

  // The layer's sequence with the file's details cached: only the commands, objects and a stat.
  qint64 sequences = 0, empty = 0;
  double layerNs = 0, layerCpu = 0;
  for (const QString& name : names) {
    ReadShellDetail(folder, name, 21);  // warms the cache with the file
    const int requestsBefore = requests;
    t.restart();
    cpu = OwnProcessorSeconds();
    for (int i = 0; i < repeats; ++i) empty += ReadShellDetail(folder, name, 21).isEmpty() ? 1 : 0;
    layerNs += double(t.nsecsElapsed());
    layerCpu += OwnProcessorSeconds() - cpu;
    sequences += repeats;
    if (requests != requestsBefore) std::fprintf(stderr, "the cache was not warm\n");
  }
  const double sequenceSeconds = layerNs / 1e9 / double(sequences);
  exiftool.Finish(1000);

  const double sequenceCpu = layerCpu / double(sequences);
  std::printf("files %lld\nexiftool request us %.1f wall, %.1f processor time (ours and the tool's)\n"
              "layer sequence us %.2f wall, %.2f processor time\n"
              "ratio %.3f%% wall, %.3f%% processor time (target below 2%%), load %s\n",
              static_cast<long long>(names.size()), requestSeconds * 1e6, requestCpu * 1e6, sequenceSeconds * 1e6,
              sequenceCpu * 1e6, 100.0 * sequenceSeconds / requestSeconds, 100.0 * sequenceCpu / requestCpu,
              LoadAverages().c_str());
  if (empty) std::fprintf(stderr, "%lld sequences gave no text\n", static_cast<long long>(empty));
  return ComLiveObjects() == 0 ? 0 : 1;
}
