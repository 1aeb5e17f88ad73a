// Batch runs of the real program against targets that must not or cannot be written: full and
// read-only file systems, a list table that cannot be written, links planted by another user,
// files the user could not truncate. Each fails with exit code 2 and one line on stderr saying
// why, and the old target stays as it was; text files per listed file that only partly fit end
// with 3 and say how many are missing.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>

#include "base/text_table.h"
#include "common/paths.h"
#include "program_run.h"

using namespace programtest;

namespace {

const char* const FileKinds[] = {"text", "csv", "xml", "html", "pdf"};

QString Extension(const QString& kind) {
  if (kind == QLatin1String("text")) return QStringLiteral("txt");
  if (kind == QLatin1String("html")) return QStringLiteral("htm");
  return kind;
}

// A sandbox whose settings choose the name and size columns, with `files` files of long names
// in its folder "data".
std::unique_ptr<Sandbox> ListedSandbox(int files) {
  auto box = std::make_unique<Sandbox>();
  const QString data = box->folder("data");
  for (int i = 0; i < files; ++i) WriteFile(data + QStringLiteral("file-%1-").arg(i, 5, 10, QChar(u'0')) + QString(80, u'x'), "x");
  QDir().mkpath(box->file("config/tabulon"));
  WriteFile(box->settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|BASE Size\r\n");
  return box;
}

QStringList Batch(const QString& kind, const QString& target) { return {"data", "output," + kind + "," + target}; }

QString Names(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name).join(u',');
}

struct Outcome {
  int code = 0;
  QString err;
};

// Runs every prepared run at once and collects the outcomes in order.
std::vector<Outcome> RunAll(std::vector<std::unique_ptr<QProcess>>& runs) {
  std::vector<Outcome> out;
  for (auto& p : runs) {
    Outcome o;
    o.code = Finish(*p, &o.err);
    out.push_back(o);
  }
  return out;
}

Outcome RunOne(const Sandbox& box, const QStringList& args, const QString& program = QStringLiteral(TABULON_BINARY)) {
  auto p = box.Start(args, QString(), program);
  Outcome o;
  o.code = Finish(*p, &o.err);
  return o;
}

// A run as the unprivileged user nobody.
Outcome RunAsNobody(const Sandbox& box, const QStringList& args) {
  return RunOne(box, AsNobodyCommand().mid(1) + QStringList{TABULON_BINARY} + args, AsNobodyCommand().first());
}

// The lines on stderr: the program's own only (the toolkit's notes stay off it).
QStringList ProgramLines(const Outcome& o) { return o.err.split(u'\n', Qt::SkipEmptyParts); }

void ExpectRefused(const Outcome& o, const QString& why) {
  EXPECT_EQ(o.code, 2) << o.err.toStdString();
  const QStringList lines = ProgramLines(o);
  ASSERT_EQ(lines.size(), 1) << "one line: " << o.err.toStdString();
  EXPECT_TRUE(lines[0].contains("no output was made")) << o.err.toStdString();
  EXPECT_TRUE(lines[0].contains(why)) << o.err.toStdString();
}

}  // namespace

// The target's file system fills up: every file output fails, says why, keeps the old file
// and leaves no temporary file.
TEST(BatchTargets, AFullFileSystemKeepsTheOldTarget) {
  std::vector<std::unique_ptr<Sandbox>> boxes;
  std::vector<std::unique_ptr<QProcess>> runs;
  std::vector<QString> targets;
  for (const char* kind : FileKinds) {
    boxes.push_back(ListedSandbox(boxes.empty() ? 1200 : 0));
    if (boxes.size() > 1) {
      // The same folder for every kind: a link keeps the sandboxes cheap.
      QDir().rmdir(boxes.back()->file("data"));
      ::symlink(NativePath(boxes.front()->file("data")).c_str(), NativePath(boxes.back()->file("data")).c_str());
    }
    const QString mount = boxes.back()->folder("full");
    QString why;
    if (!MountScratch(mount, "tmpfs", "size=48k", &why)) GTEST_SKIP() << why.toStdString();
    targets.push_back(mount + "list." + Extension(kind));
    WriteFile(targets.back(), "old");
    runs.push_back(boxes.back()->Start(Batch(kind, targets.back())));
  }
  const std::vector<Outcome> outcomes = RunAll(runs);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(FileKinds[i]);
    ExpectRefused(outcomes[i], "No space left on device");
    EXPECT_EQ(ReadFile(targets[i]), "old");
    EXPECT_EQ(Names(boxes[i]->file("full")), FileNamePart(targets[i]));
    Unmount(boxes[i]->file("full"));
  }
}

TEST(BatchTargets, AReadOnlyFileSystemIsSaidSo) {
  auto box = ListedSandbox(3);
  const QString mount = box->folder("ro");
  QString why;
  if (!MountScratch(mount, "tmpfs", "size=64k", &why)) GTEST_SKIP() << why.toStdString();
  WriteFile(mount + "list.csv", "old");
  ASSERT_EQ(::mount(nullptr, NativePath(mount).c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  ExpectRefused(RunOne(*box, Batch("csv", mount + "list.csv")), "Read-only file system");
  ExpectRefused(RunOne(*box, Batch("pdf", mount + "new.pdf")), "Read-only file system");
  EXPECT_EQ(ReadFile(mount + "list.csv"), "old");
  Unmount(mount);
}

// One text file per listed file where not every one can be written: those that fit are
// written, the others counted with the first reason on one line, and the run ends with 3; with 2
// when none was written.
TEST(BatchTargets, TextFilesThatCannotBeWrittenAreCounted) {
  const QString lost = "tabulon: the output is incomplete: " + T(Text::TXT00486) + " ";
  auto box = ListedSandbox(200);
  const QString mount = box->folder("small");
  QString why;
  if (!MountScratch(mount, "tmpfs", "size=64k", &why)) GTEST_SKIP() << why.toStdString();
  Outcome o = RunOne(*box, Batch("files", mount + "texts"));
  const qsizetype written = QDir(mount + "texts").entryList(QDir::Files).size();
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 200);
  EXPECT_EQ(o.code, 3) << o.err.toStdString();
  QStringList lines = ProgramLines(o);
  ASSERT_EQ(lines.size(), 1) << o.err.toStdString();
  EXPECT_TRUE(lines[0].startsWith(lost + QString::number(200 - written) + " (first: ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith(": No space left on device)")) << lines[0].toStdString();

  // None of them can be written: nothing was put out, and the line still says how many and why.
  ASSERT_EQ(::mount(nullptr, NativePath(mount).c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  o = RunOne(*box, Batch("files", mount + "texts"));
  Unmount(mount);
  EXPECT_EQ(o.code, 2) << o.err.toStdString();
  lines = ProgramLines(o);
  ASSERT_EQ(lines.size(), 1) << o.err.toStdString();
  EXPECT_TRUE(lines[0].contains("no output was made")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(T(Text::TXT00486) + " 200 (first: ")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains("Read-only file system")) << lines[0].toStdString();

  // A name of 255 bytes has no room for ".txt": that file alone is left out, and said.
  Sandbox named;
  const QString data = named.folder("data");
  WriteFile(data + "one.pdf", "x");
  WriteFile(data + QString(255, u'n'), "x");
  QDir().mkpath(named.file("config/tabulon"));
  WriteFile(named.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  o = RunOne(named, Batch("files", named.file("texts")));
  EXPECT_EQ(o.code, 3) << o.err.toStdString();
  EXPECT_EQ(Names(named.file("texts")), "one.txt");
  lines = ProgramLines(o);
  ASSERT_EQ(lines.size(), 1) << o.err.toStdString();
  EXPECT_TRUE(lines[0].startsWith(lost + "1 (")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith("File name too long)")) << lines[0].toStdString();
}

// The cache folder's file system has no room for the list table (a full home, as services often
// have), or there is no usable cache folder (a read-only home): the run's large work files (the
// table, the workbook writer's files) go to a private folder of the run in the temporary folder,
// and where that has no room either, in /tmp; gone at its end. Where the cache folder fills while
// the rows are written, the listing is not whole: nothing is put out, and the line names the
// database and the reason.
TEST(BatchTargets, ACacheFolderWithoutRoomGivesWayToTheTemporaryFolder) {
  enum Cache { Roomy, Full, ReadOnly };
  struct Case {
    const char* name;
    int files;
    Cache cache;
    bool tempFull;    // the temporary folder's file system is full before the run starts
    const char* why;  // empty: the run puts its output out
  };
  const Case cases[] = {
      {"the tables do not fit", 3, Full, false, ""},
      {"the rows do not fit", 1500, Roomy, false,
       "the listing was stopped because the list could not be written to the temporary database: "},
      {"the tables fit neither in the cache nor in the temporary folder", 3, Full, true, ""},
      {"no cache folder, and the temporary folder is full", 3, ReadOnly, true, ""},
  };
  auto fill = [](const QString& folder) {
    QFile filler(folder + "filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto box = ListedSandbox(c.files);
    QString why;
    QDir().mkpath(box->cache());
    // The user's own cache folder (a tmpfs's top is a shared sticky folder, whose replacement would
    // be made in the temporary folder).
    if (!MountScratch(box->cache(), "tmpfs", "size=96k,mode=0700", &why)) GTEST_SKIP() << why.toStdString();
    QDir().mkpath(box->cacheDir());
    QFile::setPermissions(box->cacheDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (c.cache == Full) fill(box->cacheDir());
    if (c.cache == ReadOnly) {
      ASSERT_EQ(::mount(nullptr, NativePath(box->cache()).c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    if (c.tempFull) {
      ASSERT_TRUE(MountScratch(box->tmp(), "tmpfs", "size=64k", &why)) << why.toStdString();
      fill(box->tmp());
    }
    // The work folder in a runtime folder of its own, out of the way of the full ones.
    const QString runtime = box->folder("run");
    ::chmod(NativePath(runtime).c_str(), 0700);
    QProcess p;
    ApplyEnvironment(p, box->Environment({"XDG_RUNTIME_DIR=" + runtime}));
    p.setWorkingDirectory(box->root.path());
    p.start(TABULON_BINARY, Batch("xlsx", box->file("list.xlsx")));
    Outcome o;
    o.code = Finish(p, &o.err);
    if (*c.why == 0) {
      EXPECT_EQ(o.code, 0) << o.err.toStdString();
      EXPECT_EQ(o.err, "");
      EXPECT_TRUE(ReadFile(box->file("list.xlsx")).startsWith("PK"));
    } else {
      ExpectRefused(o, QString::fromLatin1(c.why));
      // tabulon: no output was made: <folder>/Run-<pid>-XXXXXX/TempList.data: <what>: <reason>
      const QString folder = QRegularExpression::escape(box->cacheDir());
      const QRegularExpression line("^tabulon: no output was made: " + folder + "Run-[0-9]+-[0-9A-Za-z]{6}/TempList\\.data: " +
                                    QRegularExpression::escape(c.why) +
                                    "(database or disk is full|No space left on device)( \\(No space left on device\\))?$");
      EXPECT_TRUE(line.match(o.err.trimmed()).hasMatch()) << o.err.toStdString();
      EXPECT_FALSE(QFileInfo::exists(box->file("list.xlsx")));
    }
    EXPECT_EQ(Names(box->cacheDir()), c.cache == Full ? "filler" : "") << "nothing of the run stays in the cache folder";
    EXPECT_EQ(QDir(box->tmp()).entryList({"tabulon-*"}, QDir::AllEntries), QStringList{}) << "nor in the temporary folder";
    if (c.tempFull) Unmount(box->tmp());
    Unmount(box->cache());
  }
}

// What failed, where and why, for targets that cannot be written as named.
TEST(BatchTargets, ARefusedTargetSaysWhatIsWrongWithIt) {
  auto box = ListedSandbox(3);
  WriteFile(box->file("plain"), "a file, not a folder");
  struct Case {
    const char* name;
    QStringList args;
    QString line;
    QString program = QStringLiteral(TABULON_BINARY);
  };
  const QString newline = box->file("two\nlines.csv");
  const Case cases[] = {
      {"a files target that is a file", Batch("files", box->file("plain")),
       "tabulon: no output was made: " + box->file("plain") + ": the folder could not be created: File exists"},
      {"a files target below a file", Batch("files", box->file("plain/texts")),
       "tabulon: no output was made: " + box->file("plain") + ": the folder could not be created: File exists"},
      {"a line break in the target", Batch("csv", newline),
       "tabulon: no output was made: " + box->file("two\\nlines.csv") +
           ": the target holds a line break, which Tabulon does not write into a file name"},
      {"standard output closed", {"-c", QStringLiteral("exec '%1' data output,csv,- >&-").arg(TABULON_BINARY)},
       "tabulon: no output was made: the \"csv\" output to standard output failed: standard output is closed (the run "
       "was started with it closed)",
       QStringLiteral("/bin/bash")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunOne(*box, c.args, c.program);
    EXPECT_EQ(o.code, 2);
    EXPECT_EQ(o.err, c.line + u'\n');
  }
  EXPECT_EQ(ReadFile(box->file("plain")), "a file, not a folder");
  EXPECT_FALSE(QFileInfo::exists(newline));
}

// A link of another user is not followed by any output, wherever it lies: in a sticky folder, in
// a folder open to all without the sticky bit, on the way to the target or as the text files'
// folder. Each run ends with 2 and one line naming the link, and root's private file it points
// at stays as it was.
TEST(BatchTargets, APlantedLinkIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a link as another user";
  auto box = ListedSandbox(3);
  const QString sticky = box->folder("shared"), open = box->folder("open");
  ::chmod(NativePath(sticky).c_str(), 01777);
  ::chmod(NativePath(open).c_str(), 0777);
  const QString privateFolder = box->folder("private");
  ::chmod(NativePath(privateFolder).c_str(), 0700);
  auto plant = [](const QString& link, const QString& to) {
    ::symlink(NativePath(to).c_str(), NativePath(link).c_str());
    ::lchown(NativePath(link).c_str(), NobodyId, NobodyId);
  };
  plant(open + "sub", NoSlash(privateFolder));
  plant(open + "texts", NoSlash(privateFolder));
  struct Case {
    QString kind, target, link;
  };
  std::vector<Case> cases;
  for (const char* kind : {"csv", "pdf"}) cases.push_back({kind, sticky + "list." + kind, sticky + "list." + kind});
  for (const char* kind : {"csv", "xlsx", "pdf", "html", "xml", "text"}) {
    const QString name = "out." + Extension(kind);
    cases.push_back({kind, open + name, open + name});
  }
  cases.push_back({"csv", open + "sub/list.csv", open + "sub"});
  cases.push_back({"files", open + "texts", open + "texts"});
  for (const Case& c : cases) {
    SCOPED_TRACE((c.kind + " " + c.target).toStdString());
    if (c.link == c.target) {
      const QString victim = privateFolder + "victim-" + FileNamePart(c.target);
      WriteFile(victim, "precious");
      plant(c.link, victim);
    }
    ExpectRefused(RunOne(*box, Batch(c.kind, c.target)),
                  c.link + " is a link of another user; it is not followed: name the folder it leads to instead");
  }
  for (const QString& name : QDir(privateFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    EXPECT_TRUE(name.startsWith("victim-")) << name.toStdString() << " appeared";
    EXPECT_EQ(ReadFile(privateFolder + name), "precious") << name.toStdString();
  }
}

// The text files' tree holds links another user planted (as the user nobody made the target
// folder): one at a text file's name, one for a subfolder. Neither is followed; the files they
// would have taken are counted as not written (exit 3), and the others are written.
TEST(BatchTargets, TextFilesAreNotWrittenThroughLinksPlantedInTheirTree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a link as another user";
  Sandbox box;
  const QString data = box.folder("data");
  WriteFile(data + "a.jpg", "a");
  WriteFile(data + "c.jpg", "c");
  WriteFile(box.folder("data/sub") + "b.jpg", "b");
  QDir().mkpath(box.file("config/tabulon"));
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  const QString privateFolder = box.folder("private");
  ::chmod(NativePath(privateFolder).c_str(), 0700);
  WriteFile(privateFolder + "a.txt", "root's own");
  ::chmod(NativePath(NoSlash(box.file(""))).c_str(), 0755);
  const QString x = box.file("X");
  QDir().mkpath(x);
  ::chown(NativePath(x).c_str(), NobodyId, NobodyId);
  const QString plant = "ln -s " + NoSlash(privateFolder) + " " + x + "/sub && ln -s " + privateFolder + "a.txt " + x + "/a.txt";
  ASSERT_EQ(RunProgram(AsNobodyCommand().first(), AsNobodyCommand().mid(1) + QStringList{"sh", "-c", plant}, {}), 0);
  const Outcome o = RunOne(box, {data, "output,files," + x});
  EXPECT_EQ(o.code, 3) << o.err.toStdString();
  const QStringList lines = ProgramLines(o);
  ASSERT_EQ(lines.size(), 1) << o.err.toStdString();
  EXPECT_EQ(lines[0], "tabulon: the output is incomplete: " + T(Text::TXT00486) + " 2 (first: " + x +
                          "/a.txt is a link of another user; it is not followed: name the folder it leads to instead)");
  EXPECT_EQ(ReadFile(x + "/c.txt"), "Name\tc.jpg\r\n");
  EXPECT_EQ(ReadFile(privateFolder + "a.txt"), "root's own");
  EXPECT_EQ(Names(privateFolder), "a.txt");
}

// Run as an unprivileged user: what that user could not truncate is refused by every output,
// the PDF output as well.
TEST(BatchTargets, WhatTheUserCouldNotTruncateIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  auto box = ListedSandbox(3);
  const QString open = box->folder("open");
  WriteFile(open + "readonly.csv", "old");
  WriteFile(open + "readonly.pdf", "old");
  WriteFile(open + "roots.csv", "old");
  WriteFile(open + "roots.pdf", "old");
  // The whole sandbox is the user's, but for the files of root below.
  QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), box->file("")});
  ::chmod(NativePath(box->file("")).c_str(), 0755);
  for (const char* name : {"readonly.csv", "readonly.pdf"}) ::chmod(NativePath(open + name).c_str(), 0444);
  for (const char* name : {"roots.csv", "roots.pdf"}) ::chown(NativePath(open + name).c_str(), 0, 0);
  for (const char* name : {"readonly.csv", "readonly.pdf", "roots.csv", "roots.pdf"}) {
    SCOPED_TRACE(name);
    ExpectRefused(RunAsNobody(*box, Batch(ExtensionPart(QString::fromLatin1(name)), open + name)), "Permission denied");
    EXPECT_EQ(ReadFile(open + name), "old");
  }
  // What the user may write is written, as the user's own.
  const Outcome mine = RunAsNobody(*box, Batch("csv", open + "mine.csv"));
  EXPECT_EQ(mine.code, 0) << mine.err.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(open + "mine.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, NobodyId);
}

// A configuration named on the command line that cannot be read: a batch run would put the
// list out with other columns than it asks for, so nothing is written (exit code 2).
TEST(BatchTargets, AConfigurationThatCannotBeReadStopsTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as a second user";
  auto box = ListedSandbox(3);
  WriteFile(box->file("roots.tbu"), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name\r\n");
  QProcess::execute("chown", {"-R", QStringLiteral("%1:%1").arg(NobodyId), box->file("")});
  ::chmod(NativePath(box->file("")).c_str(), 0755);
  ASSERT_EQ(::chown(NativePath(box->file("roots.tbu")).c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(NativePath(box->file("roots.tbu")).c_str(), 0600), 0);
  const Outcome o = RunAsNobody(*box, {"data", box->file("roots.tbu"), "output,csv," + box->file("list.csv")});
  ExpectRefused(o, "could not be read: Permission denied");
  EXPECT_FALSE(QFile::exists(box->file("list.csv")));
}
