#include "common/control_samples.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QMutex>
#include <iterator>
#include <string>

#include "common/embedded.h"
#include "common/file_read.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "common/work_folders.h"

namespace {

struct Sample {
  const char* name;  // below data/, and in the work folder without "samples/"
};
constexpr Sample samples[] = {
    {"samples/control.jpg"},
    {"samples/control.pdf"},
    {"samples/control.wav"},
    {"samples/control.j2k"},
};

QMutex mutex;
int inMemory[std::size(samples)] = {-1, -1, -1, -1};

const Sample& Of(ControlSample sample) { return samples[size_t(sample)]; }

// Its name in the work folder: "control-sample." and its extension.
std::string FileName(const Sample& sample) {
  const std::string_view name(sample.name);
  return "control-sample" + std::string(name.substr(name.rfind('.')));
}

bool Plain(const QString& path) {
  for (QChar c : path)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  return !path.isEmpty();
}

// The sample as a file in memory, made once and kept open for the rest of the run.
QString InMemory(ControlSample sample, std::string_view bytes) {
  int& fd = inMemory[size_t(sample)];
  if (fd < 0) {
    const int made = ::memfd_create("tabulon-control-sample", MFD_CLOEXEC);
    if (made < 0) return {};
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(made, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        ::close(made);
        return {};
      }
      done += size_t(n);
    }
    fd = made;
  }
  return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd);
}

}  // namespace

std::string_view ControlSampleBytes(ControlSample sample) { return EmbeddedData(Of(sample).name); }

bool IsControlSampleName(std::string_view name) {
  for (const Sample& s : samples)
    if (name == FileName(s)) return true;
  return false;
}

QString ControlSamplePath(ControlSample sample) {
  const std::string_view bytes = ControlSampleBytes(sample);
  if (bytes.empty()) return {};
  QMutexLocker hold(&mutex);
  const QString folder = WorkDir;
  if (!folder.isEmpty() && Plain(folder)) {
    const QString path = folder + QString::fromStdString(FileName(Of(sample)));
    // Looked at on every need: a sample removed or changed since it was written is written again.
    std::string there;
    if (ReadRegularFile(path, bytes.size() + 1, &there, nullptr, true) && there == bytes) return path;
    if (SaveWholeFile(path, QByteArray(bytes.data(), qsizetype(bytes.size())))) return path;
  }
  return InMemory(sample, bytes);
}
