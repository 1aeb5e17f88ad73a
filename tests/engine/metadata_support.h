#pragma once
// Pictures and tools for the metadata tests: images made by ImageMagick and tagged by the real
// exiftool, and stand-ins for exiftool put first on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdlib>

#include "common/paths.h"
#include "engine/exiftool.h"
#include "platform/process.h"
#include "test_support.h"

// The body of a stand-in exiftool's loop over its argument lines (Python, `line` read): the
// end of -stay_open, and the arguments gathered up to each -execute, whose number is in `m`.
#define STAY_OPEN_ARGUMENT_LINES                                        \
  "    if prev == b'-stay_open' and line == b'False': sys.exit(0)\n" \
  "    prev = line\n"                                                    \
  "    m = re.match(rb'^-execute(\\d*)$', line)\n"                      \
  "    if not m:\n"                                                      \
  "        args.append(line); continue\n"

// Python, `asked` the request's argument lines: whether it asks the control sample, the first
// request of every tool, and the answer a working tool gives it.
#define SAMPLE_ASKED "any(b'control-sample.' in a for a in asked)"
#define SAMPLE_ANSWER "b'[EXIF] Artist: Tabulon control sample\\n'"

namespace metadatatest {

// A picture made by ImageMagick (`source` as convert takes it, e.g. "xc:red"), then tagged.
inline void MakePicture(const QString& path, const QString& size = QStringLiteral("64x32"),
                        const QString& source = QStringLiteral("xc:red"), const QStringList& tags = {}) {
  QString err;
  ASSERT_EQ(RunProgram("convert", {"-size", size, source, path}, {}, &err), 0) << err.toStdString();
  if (!tags.isEmpty()) {
    QStringList args{"-q", "-q", "-overwrite_original"};
    args << tags << path;
    ASSERT_EQ(RunProgram("exiftool", args, {}, &err), 0) << err.toStdString();
  }
}

// exiftool's own answer for a file, as our request asks it (-G0 -S -a): key to first value.
inline QHash<QString, QString> ExiftoolSays(const QString& path) {
  const ProcessResult r = RunProcess("exiftool", {"-G0", "-S", "-a", path});
  QHash<QString, QString> tags;
  for (const QByteArray& line : r.out.split('\n')) {
    const QString l = QString::fromUtf8(line);
    const qsizetype colon = l.indexOf(u':');
    if (colon > 0 && !tags.contains(l.left(colon))) tags.insert(l.left(colon), l.mid(colon + 2));
  }
  return tags;
}

// Puts `folder` first on PATH for the lifetime of the object (and makes FindTool look again).
class PathFirst {
 public:
  explicit PathFirst(const QString& folder) : old_(qgetenv("PATH")) {
    qputenv("PATH", QFile::encodeName(folder) + (old_.isEmpty() ? QByteArray() : ":" + old_));
    ForgetFoundTools();
  }
  // PATH holding only `folder`.
  static QByteArray Only(const QString& folder) { return QFile::encodeName(folder); }
  ~PathFirst() {
    qputenv("PATH", old_);
    ForgetFoundTools();
  }

 private:
  QByteArray old_;
};

// How a stand-in exiftool deals with a request about a file.
enum class FakeWay {
  Answers,  // at once
  Silent,   // never, spending no processor time (it answers its start only)
  Late,     // after 2.5 seconds, spending no processor time
  Spins,    // never, running on a processor meanwhile
};

// A stand-in exiftool in `folder`: reads argument lines; at "-executeN" logs the request's
// lines (one request a line, arguments joined by TAB) to `log` and prints `answer` (for a file,
// as `way` says; the control sample's value for the sample) then "{readyN}"; leaves at
// "-stay_open" "False".
inline void MakeFakeExiftool(const QString& folder, const QString& log, const QByteArray& answer,
                             FakeWay way = FakeWay::Answers) {
  QByteArray script =
      "#!/usr/bin/python3 -u\n"
      "import sys, re, time\n"
      "log = open(sys.argv[-1], 'ab', buffering=0)\n"
      "answer = bytes.fromhex('" + answer.toHex() + "')\n"
      "way = " + QByteArray::number(int(way)) + "\n"
      "args = []\n"
      "prev = b''\n"
      "for line in sys.stdin.buffer:\n"
      "    line = line.rstrip(b'\\n')\n"
      STAY_OPEN_ARGUMENT_LINES
      "    log.write(b'\\t'.join(args) + b'\\n')\n"
      "    asked, args = args, []\n"
      "    out = answer\n"
      "    if " SAMPLE_ASKED ":\n"
      "        out = " SAMPLE_ANSWER "\n"
      "    else:\n"
      "        if way == 1: continue\n"
      "        if way == 2: time.sleep(2.5)\n"
      "        while way == 3: pass\n"
      "    sys.stdout.buffer.write(out + b'{ready' + m.group(1) + b'}\\n')\n"
      "    sys.stdout.buffer.flush()\n";
  // The log's name rides as the last argument of the interpreter line's script.
  const QString program = folder + "exiftool";
  WriteFile(program + ".py", script);
  WriteFile(program, "#!/bin/sh\nexec /usr/bin/python3 -u '" + QFile::encodeName(program) + ".py' \"$@\" '" +
                         QFile::encodeName(log) + "'\n");
  ::chmod(NativePath(program).c_str(), 0755);
}

// What a ScriptedExiftool does besides answering. A name "begins so" only with a prefix given.
struct Script {
  int quota = -1;        // it ends on its quota+1st file (-1: never)
  QByteArray ends{};     // it ends on a file whose name begins so
  QByteArray holds{};    // it waits a minute, spending no processor time, on a file whose name begins so
  QByteArray spins{};    // it runs on a processor, never answering, on a file whose name begins so
  bool firstOnly = false;  // only the first process started answers its start; the later ones end before
  // Files its processes answer in all (-1: no such bound; counted in a file beside it); after
  // them each of its processes ends on any request, its control sample's too.
  int total = -1;
};

// A stand-in that answers "[EXIF] Artist: NAME" for a file NAME, as `s` says.
inline QByteArray ScriptedExiftool(const Script& s = {}) {
  return "#!/usr/bin/python3 -u\n"
         "import os, re, sys, time\n"
         "quota, ends, holds, spins = " + QByteArray::number(s.quota) + ", b'" + s.ends + "', b'" + s.holds + "', b'" +
         s.spins + "'\n"
         "if " + (s.firstOnly ? "True" : "False") + ":\n"
         "    try:\n"
         "        os.mkdir(os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), 'first-started'))\n"
         "    except OSError:\n"
         "        sys.exit(0)\n"
         "def begins(name, prefix): return prefix != b'' and name.startswith(prefix)\n"
         "total, count = " + QByteArray::number(s.total) + ", os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), 'answered')\n"
         "def spent(take):\n"
         "    if total < 0: return False\n"
         "    import fcntl\n"
         "    with open(count, 'a+') as f:\n"
         "        fcntl.flock(f, fcntl.LOCK_EX); f.seek(0); n = len(f.read())\n"
         "        if n < total and take: f.write('x')\n"
         "        return n >= total\n"
         "args, prev, answered = [], b'', 0\n"
         "for line in sys.stdin.buffer:\n"
         "    line = line.rstrip(b'\\n')\n"
         STAY_OPEN_ARGUMENT_LINES
         "    asked, args, out = args, [], " SAMPLE_ANSWER "\n"
         "    if spent(not " SAMPLE_ASKED "): sys.exit(0)\n"
         "    if not " SAMPLE_ASKED ":\n"
         "        name = os.path.basename(asked[2])\n"
         "        if begins(name, ends) or answered == quota: sys.exit(0)\n"
         "        if begins(name, holds): time.sleep(60)\n"
         "        while begins(name, spins): pass\n"
         "        answered += 1\n"
         "        out = b'[EXIF] Artist: ' + name + b'\\n'\n"
         "    sys.stdout.buffer.write(out + b'{ready' + m.group(1) + b'}\\n')\n"
         "    sys.stdout.buffer.flush()\n";
}

// Whether a logged request (argument lines joined by TAB) asks a tool's control sample.
inline bool AsksTheSample(const QByteArray& line) { return line.contains("control-sample."); }

// The requests about listed files the stand-in logged, one list of argument lines each (each
// tool's first request, its control sample, is none of them).
inline QList<QList<QByteArray>> LoggedRequests(const QString& log) {
  QList<QList<QByteArray>> requests;
  for (const QByteArray& line : ReadFile(log).split('\n'))
    if (!line.isEmpty() && !AsksTheSample(line)) requests << line.split('\t');
  return requests;
}

// Live processes whose parent is this process and whose command line mentions exiftool.
inline QList<qint64> ToolChildren() {
  QList<qint64> pids;
  const qint64 self = ::getpid();
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    const QByteArray stat = ReadFile("/proc/" + entry + "/stat");
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) continue;
    const QList<QByteArray> f = stat.mid(close + 2).split(' ');
    if (f.size() < 2 || f[0] == "Z" || f[1].toLongLong() != self) continue;
    if (ReadFile("/proc/" + entry + "/cmdline").contains("exiftool")) pids << pid;
  }
  return pids;
}

}  // namespace metadatatest
