// Batch runs whose metadata programs cannot answer: each program that left files without their
// values is one line on stderr, naming it, why, and how many files, and the run ends with 3; a
// program whose columns were not chosen, or that no listed file needed, is no loss.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QPair>

#include "base/text_table.h"
#include "common/control_samples.h"
#include "common/paths.h"
#include "engine/metadata_support.h"
#include "program_run.h"

using namespace programtest;

namespace {

using Programs = QList<QPair<QString, QByteArray>>;

// A program's line after "tabulon: the output is incomplete: ".
// `reason`: the system's, where the program could not be started ("No such file or directory").
QString Lost(const QString& tool, Text::TextKey why, int files, const QString& reason = {}) {
  return tool + u' ' + T(why) + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) + QStringLiteral(". ") +
         T(Text::TXT00477f) + u' ' + QString::number(files);
}

// Writes the programs into `folder`: a script, or "@PATH" for a link to an installed one.
void PutPrograms(const QString& folder, const Programs& programs) {
  for (const auto& [name, script] : programs) {
    if (script.startsWith('@')) {
      ASSERT_TRUE(QFile::link(QFile::decodeName(script.mid(1)), folder + name));
      continue;
    }
    WriteFile(folder + name, script);
    ::chmod(NativePath(folder + name).c_str(), 0755);
  }
}

// A file's bytes by its name: a compound file's signature for ".msg", a short silent WAV for
// ".wav" (ten bytes longer when its name begins with "cut"), a JPEG 2000 code stream's start for
// ".jp2"; "x" for the rest.
QByteArray Content(const QString& name) {
  if (name.endsWith(".msg")) return QByteArray("\xD0\xCF\x11\xE0");
  if (name.endsWith(".jp2")) return QByteArray("\xFF\x4F\xFF\x51") + QByteArray(60, '\0');
  if (!name.endsWith(".wav")) return "x";
  auto le = [](quint32 v, int bytes) {
    QByteArray b;
    for (int i = 0; i < bytes; ++i) b += char((v >> (8 * i)) & 0xFF);
    return b;
  };
  const quint32 data = 1600;  // 0.1 s at 8 kHz, 16 bits, one channel
  return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(16000, 4) +
         le(2, 2) + le(16, 2) + "data" + le(data, 4) + QByteArray(int(data), '\0') +
         QByteArray(name.startsWith("cut") ? 10 : 0, '\0');
}

QString FirstProcessor() {
  cpu_set_t set;
  ::sched_getaffinity(0, sizeof set, &set);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) return QString::number(cpu);
  return QStringLiteral("0");
}

TEST(ToolLossRun, EachProgramThatLeftFilesWithoutValuesIsOneLine) {
  const QStringList pictures{"a.jpg", "b.jpg", "c.jpg"}, pdfs{"p.pdf", "q.pdf", "notes.txt"};
  const QStringList sounds{"w1.wav", "w2.wav", "w3.wav", "w4.wav", "w5.wav"};
  const QStringList cut{"cut1.wav", "cut2.wav", "cut3.wav", "cut4.wav"}, healthy{"w1.wav", "w2.wav"};
  QStringList twelve, damaged;
  for (int i = 0; i < 12; ++i) twelve << QString("f%1.jpg").arg(i, 2, 10, QChar('0'));
  const QStringList ten = twelve.mid(0, 10);
  for (int i = 0; i < 6; ++i) damaged << QString("bad%1.jpg").arg(i);
  struct Case {
    const char* what;
    QStringList files;     // in the listed folder, their bytes by their names (Content)
    QByteArray columns;
    Programs onPath;       // PATH holds these alone
    bool ownCopy = false;  // the program runs from a folder of its own, beside `beside` alone
    Programs beside;
    QByteArray perlModule;  // the message reader's module, as Perl finds it first
    bool oneProcessor = false;  // one exiftool at a time
    QStringList lines;
    int emptyCells = -1;   // rows of the files whose second cell is empty (-1: not counted)
  } cases[] = {
      // A program that starts but never gives its first answer is not one that cannot be started.
      {"exiftool ends at once", pictures + QStringList{"notes.txt"}, "BASE Name|EXIF AuthorArtist",
       {{"exiftool", "#!/bin/sh\nexit 0\n"}}, false, {}, {}, false,
       {Lost("exiftool", Text::TXT00477g, 3)}, 4},
      {"exiftool is killed soon after its start", pictures, "BASE Name|EXIF AuthorArtist",
       {{"exiftool", "#!/bin/sh\n/bin/sleep 0.45\nkill -9 $$\n"}}, false, {}, {}, false,
       {Lost("exiftool", Text::TXT00477g, 3)}, 3},
      // It answers the question older versions asked ("-ver"), and ends on every other request.
      {"exiftool answers its version and ends on every file", pictures, "BASE Name|EXIF AuthorArtist",
       {{"exiftool", "#!/usr/bin/python3 -u\nimport re, sys\nargs = []\nfor line in sys.stdin.buffer:\n"
                     "    line = line.rstrip(b'\\n')\n    m = re.match(rb'^-execute(\\d*)$', line)\n"
                     "    if not m:\n        args.append(line); continue\n"
                     "    if args != [b'-ver']: sys.exit(1)\n    args = []\n"
                     "    sys.stdout.buffer.write(b'12.57\\n{ready' + m.group(1) + b'}\\n'); sys.stdout.buffer.flush()\n"}},
       false, {}, {}, false, {Lost("exiftool", Text::TXT00477g, 3)}, 3},
      {"exiftool exits as a program the loader cannot run", pictures, "BASE Name|EXIF AuthorArtist",
       {{"exiftool", "#!/bin/sh\necho 'error while loading shared libraries' >&2\nexit 127\n"}}, false, {}, {}, false,
       {Lost("exiftool", Text::TXT00477c, 3)}, 3},
      {"no exiftool", pictures + QStringList{"notes.txt"}, "BASE Name|EXIF AuthorArtist", {}, false, {}, {}, false,
       {Lost("exiftool", Text::TXT00477b, 3)}, 4},
      {"no exiftool, and no picture to ask", {"notes.txt", "more.txt"}, "BASE Name|EXIF AuthorArtist", {}, false, {}, {},
       false, {}},
      {"no exiftool, and no column of its", pictures, "BASE Name|BASE Size", {}, false, {}, {}, false, {}},
      // The first tool answers two files and ends; the three restarts after it end before their
      // first answer, and the files left are never answered.
      {"exiftool given up", twelve, "BASE Name|EXIF AuthorArtist",
       {{"exiftool", metadatatest::ScriptedExiftool({.quota = 2, .firstOnly = true})}}, false, {}, {}, false,
       {Lost("exiftool", Text::TXT00477d, 10)}, 10},
      // Its processes end for good after five answers in all, while several are at work: a file
      // that ended one of them and then another one that had answered its sample before is no
      // damaged file but one more loss, so the count is that of the empty cells.
      {"exiftool ends for good after five answers", ten, "BASE Name|EXIF AuthorArtist",
       {{"exiftool", metadatatest::ScriptedExiftool({.total = 5})}}, false, {}, {}, false,
       {Lost("exiftool", Text::TXT00477d, 5)}, 5},
      // Files that end the program are damaged, however many (each ends one tool twice): every
      // restart answers, and the files after them keep their values.
      {"damaged files end exiftool", damaged + pictures, "BASE Name|EXIF AuthorArtist",
       {{"exiftool", metadatatest::ScriptedExiftool({.ends = "bad"})}}, false, {}, {}, true, {}, 6},
      {"no exiftool, no PDF tools", {"a.jpg", "b.jpg", "p.pdf", "q.pdf"}, "BASE Name|EXIF AuthorArtist|DOCS Title", {},
       false, {}, {}, false, {Lost("exiftool", Text::TXT00477b, 2), Lost("pdfinfo", Text::TXT00477b, 2)}},
      {"pdfinfo cannot be run", pdfs, "BASE Name|DOCS Title",
       {{"pdfinfo", "#!/nonexistent/interpreter\n"}}, false, {}, {}, false,
       {Lost("pdfinfo", Text::TXT00477c, 2, QString::fromLocal8Bit(std::strerror(ENOENT)))}, 3},
      // A tool run per file that fails on every file, and on its control request ("-v") too.
      {"pdfinfo cannot load its libraries", pdfs, "BASE Name|DOCS Title",
       {{"pdfinfo", "#!/bin/sh\necho 'pdfinfo: error while loading shared libraries: libpoppler.so' >&2\nexit 127\n"}},
       false, {}, {}, false, {Lost("pdfinfo", Text::TXT00477c, 2)}, 3},
      {"pdfinfo ends with 1 at once", pdfs, "BASE Name|DOCS Title", {{"pdfinfo", "#!/bin/sh\nexit 1\n"}}, false, {}, {},
       false, {Lost("pdfinfo", Text::TXT00477h, 2)}, 3},
      {"pdfinfo kills itself", pdfs, "BASE Name|DOCS Title", {{"pdfinfo", "#!/bin/sh\nkill -KILL $$\n"}}, false, {},
       {}, false, {Lost("pdfinfo", Text::TXT00477h, 2)}, 3},
      // It answers the question older versions asked ("-v"), and fails on every file.
      {"pdfinfo answers -v and fails on every file", pdfs, "BASE Name|DOCS Title",
       {{"pdfinfo", "#!/bin/sh\n[ \"$1\" = -v ] && exit 0\nexit 1\n"}}, false, {}, {}, false,
       {Lost("pdfinfo", Text::TXT00477h, 2)}, 3},
      // It reads its control sample: the files it fails on are damaged, however many.
      {"pdfinfo reads its sample and fails on every file", pdfs, "BASE Name|DOCS Title",
       {{"pdfinfo", "#!/bin/sh\ncase \"$*\" in *control-sample.*) exec /usr/bin/pdfinfo \"$@\";; esac\nexit 1\n"}}, false,
       {}, {}, false, {}, 3},
      {"pdftoppm ends with 1 at once", pdfs, "BASE Name|DOCS ColorType",
       {{"pdfinfo", "@/usr/bin/pdfinfo"}, {"pdftoppm", "#!/bin/sh\nexit 1\n"}}, false, {}, {}, false,
       {Lost("pdftoppm", Text::TXT00477h, 2)}, 3},
      // The real tools read their control sample: the PDFs (of one byte) are damaged, no loss.
      {"the real PDF tools on damaged PDFs", pdfs, "BASE Name|DOCS Title|DOCS ColorType|DOCS Readability",
       {{"pdfinfo", "@/usr/bin/pdfinfo"}, {"pdffonts", "@/usr/bin/pdffonts"}, {"pdftoppm", "@/usr/bin/pdftoppm"}}, false,
       {}, {}, false, {}, 3},
      {"the message converter ends with 1 at once", {"m.msg"}, "BASE Name|DOCS Title", {}, true,
       {{"tabulon-mail-converter", "#!/bin/sh\nexit 1\n"}}, {}, false,
       {Lost("tabulon-mail-converter", Text::TXT00477g, 1)}, 1},
      {"tbu-picture cannot load its libraries", {"a.jp2", "b.jp2"}, "BASE Name|EXT ColorType", {}, true,
       {{"tbu-picture", "#!/bin/sh\nexit 127\n"}}, {}, false, {Lost("tbu-picture", Text::TXT00477c, 2)}, 2},
      {"the real tbu-picture on damaged pictures", {"a.jp2", "b.jp2"}, "BASE Name|EXT ColorType", {}, true,
       {{"tbu-picture", "@" TBU_PICTURE_BINARY}}, {}, false, {}, 2},
      {"tbu-media ends at once", {"a.wav", "b.wav"}, "BASE Name|AUDIO Title", {{"exiftool", "@/usr/bin/exiftool"}}, true,
       {{"tbu-media", "#!/bin/sh\nexit 3\n"}}, {}, false, {Lost("tbu-media", Text::TXT00477c, 2)}, 2},
      {"no tbu-media", {"a.wav", "b.wav"}, "BASE Name|AUDIO Title", {{"exiftool", "@/usr/bin/exiftool"}}, true, {}, {},
       false, {Lost("tbu-media", Text::TXT00477b, 2)}, 2},
      // Ours, killed from outside in the middle of an answer, the first time each file is
      // answered after a whole answer: each such file is asked once more, of a new describer.
      {"tbu-media killed in the middle of answers", sounds, "BASE Name|AUDIO SamplingRate",
       {{"exiftool", "@/usr/bin/exiftool"}}, true,
       {{"tbu-media", "#!/bin/sh\nmarks=\"$(dirname \"$0\")\"\n'" TBU_MEDIA_BINARY "' \"$@\" | {\n  n=0\n"
                      "  while IFS= read -r l; do\n    printf '%s\\n' \"$l\"\n    case \"$l\" in\n      E) n=$((n+1));;\n"
                      "      \"F \"*) set -- $l; if [ $n -gt 0 ] && [ ! -e \"$marks/killed-$3\" ]; then\n"
                      "        : > \"$marks/killed-$3\"; kill -KILL 0; fi;;\n    esac\n  done\n}\n"}},
       {}, false, {}, 0},
      // Ours, ended part way through the answer for each damaged file: each ends two describers
      // and gets empty cells, no restart is held against the program, and the healthy files after
      // them keep their values.
      {"tbu-media ended part way through damaged files", cut + healthy, "BASE Name|AUDIO SamplingRate",
       {{"exiftool", "@/usr/bin/exiftool"}}, true,
       {{"tbu-media", "#!/bin/sh\n'" TBU_MEDIA_BINARY "' \"$@\" | while IFS= read -r l; do printf '%s\\n' \"$l\"\n"
                      "  case \"$l\" in \"F \"*) set -- $l; [ \"$4\" = 1654 ] && kill -KILL 0;; esac\ndone\n"}},
       {}, false, {}, 4},
      {"the message reader's module is missing", {"m.msg"}, "BASE Name|DOCS Title", {}, false, {},
       "die \"Can't locate Email/Outlook/Message.pm in \\@INC\\n\";\n", false,
       {Lost("tabulon-mail-converter", Text::TXT00477c, 1)}, 1},
  };
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<std::unique_ptr<QProcess>> runs;
  for (const Case& c : cases) {
    boxes.push_back(std::make_unique<Sandbox>());
    const Sandbox& box = *boxes.back();
    const QString data = box.folder("data");
    for (const QString& name : c.files) WriteFile(data + name, Content(name));
    QDir().mkpath(box.file("config/tabulon"));
    WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = " + c.columns + "\r\n");
    const QString bin = box.folder("bin");
    PutPrograms(bin, c.onPath);
    QString program = QStringLiteral(TABULON_BINARY);
    if (c.ownCopy) {
      const QString own = box.folder("own");
      program = own + "tabulon";
      if (::link(TABULON_BINARY, QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(TABULON_BINARY), program));
      }
      PutPrograms(own, c.beside);
    }
    QStringList environment{"PATH=" + NoSlash(bin)};
    if (!c.perlModule.isEmpty()) {
      const QString perl = box.folder("perl/Email/Outlook");
      WriteFile(perl + "Message.pm", c.perlModule);
      environment << "PERL5LIB=" + box.file("perl");
    }
    const QStringList args{data, "output,csv," + box.file("list.csv")};
    runs.push_back(std::make_unique<QProcess>());
    ApplyEnvironment(*runs.back(), box.Environment(environment));
    runs.back()->setWorkingDirectory(box.root.path());
    if (c.oneProcessor) runs.back()->start("/usr/bin/taskset", QStringList{"-c", FirstProcessor(), program} + args);
    else runs.back()->start(program, args);
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    QString err;
    const int code = Finish(*runs[i], &err);
    QStringList lines;
    for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts))
      if (line.startsWith("tabulon: ")) lines << line;
    QStringList expected;
    for (const QString& line : c.lines) expected << "tabulon: the output is incomplete: " + line;
    EXPECT_EQ(lines, expected) << err.toStdString();
    EXPECT_EQ(code, c.lines.isEmpty() ? 0 : 3) << err.toStdString();
    // The list is put out whole all the same, with its empty cells.
    const QStringList rows = QString::fromUtf8(ReadFile(boxes[i]->file("list.csv"))).split("\r\n", Qt::SkipEmptyParts);
    int empty = 0, listed = 0;
    for (const QString& row : rows)
      for (const QString& name : c.files)
        if (row.startsWith('"' + name + "\";")) {
          ++listed;
          if (row.section(u';', 1, 1) == "\"\"") ++empty;
        }
    EXPECT_EQ(listed, c.files.size());
    if (c.emptyCells >= 0) {
      EXPECT_EQ(empty, c.emptyCells);
    }
  }
}

// Under a low limit of open files a tool run per file that cannot be started for want of a
// descriptor is tried once more after the listing gave some back; a file that is still lost is
// named with that reason, and the tool goes on with the next files: it has not failed.
TEST(ToolLossRun, UnderALowDescriptorLimitAToolLosesFilesWithTheReasonAndGoesOn) {
  Sandbox box;
  const QString data = box.folder("data");
  constexpr int Pdfs = 50;
  const std::string_view pdf = ControlSampleBytes(ControlSample::Document);
  for (int i = 0; i < Pdfs; ++i)
    WriteFile(data + QString("d%1.pdf").arg(i, 2, 10, QChar('0')), QByteArray(pdf.data(), qsizetype(pdf.size())));
  QDir().mkpath(box.file("config/tabulon"));
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|DOCS Pages\r\n");
  QProcess run;
  ApplyEnvironment(run, box.Environment());
  run.setWorkingDirectory(box.root.path());
  run.start("/bin/sh", {"-c", "ulimit -n 40; exec \"$0\" \"$@\"", QStringLiteral(TABULON_BINARY), data,
                        "output,csv," + box.file("list.csv")});
  QString err;
  const int code = Finish(run, &err);
  const QString tooMany = QString::fromLocal8Bit(std::strerror(EMFILE));
  qint64 lost = 0, unread = 0;
  const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    SCOPED_TRACE(line.toStdString());
    EXPECT_TRUE(line.contains(tooMany)) << "want of descriptors is the only reason";
    const QString tool = "tabulon: the output is incomplete: pdfinfo " + T(Text::TXT00477c) + ": " + tooMany + ". " +
                         T(Text::TXT00477f) + ' ';
    if (line.startsWith(tool)) lost += line.mid(tool.size()).toLongLong();
    else ++unread;  // a file the row's reader could not open
  }
  EXPECT_EQ(code, lines.isEmpty() ? 0 : 3) << err.toStdString();
  int values = 0;
  for (const QString& row : QString::fromUtf8(ReadFile(box.file("list.csv"))).split("\r\n", Qt::SkipEmptyParts))
    if (row.startsWith("\"d") && row.section(u';', 1, 1).trimmed() != "\"\"") ++values;
  EXPECT_EQ(values + lost + unread, Pdfs) << "every file without its value is named";
  EXPECT_GE(values, Pdfs / 2) << "the tool was not given up";
}

}  // namespace
