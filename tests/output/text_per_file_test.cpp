// One text file per listed file: the names of the text files, their lines, the roots that are
// refused because text files there could replace listed files, and the batch kind "files".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include "../ui/listing_window_test_support.h"
#include "../shell/program_run.h"
#include "output/export_frame.h"
#include "output/state.h"
#include "output/text_per_file.h"
#include "ui/output_options_window.h"
#include "base/text_table.h"
#include "test_support.h"

using namespace enginetest;

TEST(TextPerFileTarget, NamesAndFolders) {
  const struct {
    const char* listed;
    const char* expected;
  } cases[] = {
      {"/data/report.final.pdf", "/out/report.final.txt"},
      {"/data/README", "/out/README.txt"},
      {"/data/.bashrc", "/out/.bashrc.txt"},
      {"/data/trailing.", "/out/trailing..txt"},
      {"/data/a. b", "/out/a. b.txt"},
      {"/data/sub/deep/x.tar.gz", "/out/sub/deep/x.tar.txt"},
      {"/data/sub/data/y.doc", "/out/sub/data/y.txt"},  // only the leading listed folder is replaced
      {"/Data/z.doc", ""},                              // names are exact: not below /data/
      {"/elsewhere/z.doc", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextPerFileTarget(c.listed, "/data/", "/out/"), QString(c.expected)) << c.listed;
}

namespace {
struct TextPerFile : EngineTest {
  TempFolder out;
  QString root;
  void SetUp() override {
    EngineTest::SetUp();
    root = ExportDateiVerzeichnis;
  }
  void TearDown() override {
    ExportDateiVerzeichnis = root;
    EngineTest::TearDown();
  }
};
}  // namespace

TEST_F(TextPerFile, OneFileOfTitledLinesPerListedFile) {
  MakeFile(P("report.final.pdf"), "12345");
  MakeFile(P("empty"), "");
  MakeFile(P("sub/x.doc"), "a");
  MakeFile(P("sub/x.pdf"), "bb");  // the same name: the later file's text gets a name of its own
  Choose({"BASE Name", "BASE Size", "BASE FileType"});
  List();
  ExportDateiVerzeichnis = out.path();
  ASSERT_TRUE(ExportTextPerFile(OutputTo(ExportDateiVerzeichnis), 1)) << ExportFailure.toStdString();
  EXPECT_EQ(ReadFile(out.file("report.final.txt")), "Name\treport.final.pdf\r\nSize Bytes\t5\r\nExtension\tpdf\r\n");
  EXPECT_EQ(ReadFile(out.file("empty.txt")), "Name\tempty\r\nSize Bytes\t0\r\nExtension\t\r\n")
      << "an empty file gets its file; an empty value keeps its title and TAB";
  EXPECT_TRUE(ReadFile(out.file("sub/x.txt")).startsWith("Name\tx.doc\r\nSize Bytes\t1\r\n"));
  EXPECT_TRUE(ReadFile(out.file("sub/x.pdf.txt")).startsWith("Name\tx.pdf\r\nSize Bytes\t2\r\n"));
  EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{"empty.txt", "report.final.txt", "sub"}))
      << "headings, sums, blank and folder rows give no file, and nothing is left half-written";
}

// Files whose text files would share a name each keep theirs: the first the usual name, each
// later one its whole name, then a number; a text file left by an earlier run is replaced.
TEST_F(TextPerFile, NamesThatCollideInOneRunLoseNoText) {
  // In the order of the rows (by size): f, f.jpg.png, f.jpg; then a, a.jpg, a.png, a.txt.
  const struct {
    const char* name;
    int size;
    const char* text;
  } files[] = {{"f", 1, "f.txt"},          {"f.jpg.png", 2, "f.jpg.txt"}, {"f.jpg", 3, "f.jpg (2).txt"},
               {"a", 4, "a.txt"},          {"a.jpg", 5, "a.jpg.txt"},     {"a.png", 6, "a.png.txt"},
               {"a.txt", 7, "a.txt.txt"}};
  for (const auto& f : files) MakeFile(P(f.name), QByteArray(f.size, 'x'));
  MakeFile(out.file("a.txt"), "from an earlier run");
  Choose({"BASE Name"});
  SetGadgetState(SortFilesCheck, 1);
  SetGadgetState(FileSortCombo, 2);
  List();
  SetGadgetState(SortFilesCheck, 0);
  ASSERT_TRUE(ExportTextPerFile(OutputTo(out.path()), 1)) << ExportFailure.toStdString();
  EXPECT_TRUE(OutputLosses().empty());
  QStringList expected;
  for (const auto& f : files) {
    EXPECT_EQ(ReadFile(out.file(f.text)), QByteArray("Name\t") + f.name + "\r\n") << f.text;
    expected << f.text;
  }
  expected.sort();
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), expected);
}

TEST_F(TextPerFile, ARootInsideTheListedTreeIsRefused) {
  MakeFile(P("a.pdf"), "x");
  MakeFile(P("a.txt"), "listed, never to be replaced");
  MakeDir(P("inside"));
  Choose({"BASE Name"});
  List();
  ASSERT_EQ(::symlink(NativePath(P("inside")).c_str(), NativePath(out.file("link")).c_str()), 0);
  for (const QString& refused : {Root(), P("inside/"), out.file("link/")}) {
    ExportDateiVerzeichnis = refused;
    RequesterLog().clear();
    EXPECT_FALSE(ExportTextPerFile(OutputTo(ExportDateiVerzeichnis), 0)) << refused.toStdString();
    EXPECT_EQ(RequesterLog().last(), T(Text::GAD00350) + "\n" + T(Text::TXT00482) + "\r\n\r\n" + refused);
  }
  EXPECT_EQ(ReadFile(P("a.txt")), "listed, never to be replaced");
  EXPECT_TRUE(QDir(P("inside")).isEmpty());

  // A root above the listed folder maps some names back into it: those rows are skipped.
  MakeFile(P("tree/d.pdf"), "x");
  MakeFile(P("tree/tree/c.pdf"), "x");  // would become <root>/tree/c.txt, inside the listed folder
  List(P("tree/"));
  ExportDateiVerzeichnis = Root();
  EXPECT_TRUE(ExportTextPerFile(OutputTo(ExportDateiVerzeichnis), 1));
  EXPECT_TRUE(QFile::exists(P("d.txt")));
  EXPECT_FALSE(QFile::exists(P("tree/c.txt")));
}

TEST_F(TextPerFile, NamesThatAreNotUtf8KeepTheirBytes) {
  const std::string name = NativePath(Root()) + "caf\xE9.pdf";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  Choose({"BASE Name"});
  List();
  ExportDateiVerzeichnis = out.path();
  ASSERT_TRUE(ExportTextPerFile(OutputTo(ExportDateiVerzeichnis), 1));
  struct stat st {};
  EXPECT_EQ(::stat((NativePath(out.path()) + "caf\xE9.txt").c_str(), &st), 0);
}

// A listed name with nothing behind it any more (a link that leads nowhere or in a loop, a file
// removed since the listing, one whose folder became a file) gets no text file and is no loss; a
// file that cannot be looked at is one.
TEST_F(TextPerFile, NamesWithNothingBehindThemArePassedOverAndAFileNotSeenIsALoss) {
  MakeFile(P("kept.doc"), "k");
  MakeFile(P("gone.doc"), "g");
  MakeFile(P("was-folder/y.doc"), "y");
  MakeFile(P("locked/x.doc"), "x");
  ASSERT_EQ(::symlink("nowhere", NativePath(P("dangling")).c_str()), 0);
  ASSERT_EQ(::symlink("loop", NativePath(P("loop")).c_str()), 0);
  Choose({"BASE Name"});
  List();
  ASSERT_TRUE(QFile::remove(P("gone.doc")));
  ASSERT_TRUE(QDir(P("was-folder")).removeRecursively());
  MakeFile(P("was-folder"), "a file now");
  // Root sees every file: the export runs as another file-system user, for whom the listed
  // folder and the text files' folder are open and only "locked" is closed.
  ::chmod(NativePath(NoSlash(Root())).c_str(), 0755);
  ::chmod(NativePath(NoSlash(out.path())).c_str(), 0777);
  ::chmod(NativePath(P("locked")).c_str(), 0700);
  if (::geteuid() != 0) ::chmod(NativePath(P("locked")).c_str(), 0);
  const OutputOptions options = OutputTo(out.path());
  // The list table, read by that user too: its file and the folders above it opened for the call.
  std::vector<std::pair<std::string, mode_t>> opened;
  for (QString at = options.listing->tableFile; at != u"/"; at = NoSlash(ParentFolder(at))) {
    struct stat st {};
    if (::stat(NativePath(at).c_str(), &st) != 0) break;
    opened.emplace_back(NativePath(at), st.st_mode & 07777);
    ::chmod(NativePath(at).c_str(), (st.st_mode & 07777) | (S_ISDIR(st.st_mode) ? 0111 : 0444));
  }
  const bool root = ::geteuid() == 0;
  if (root) ::setfsuid(65534);
  const bool done = ExportTextPerFile(options, 1);
  if (root) ::setfsuid(0);
  for (const auto& [path, mode] : opened) ::chmod(path.c_str(), mode);
  ::chmod(NativePath(P("locked")).c_str(), 0755);
  ASSERT_TRUE(done) << ExportFailure.toStdString();
  EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"kept.txt"});
  ASSERT_EQ(OutputLosses().size(), 1u);
  EXPECT_EQ(OutputLosses()[0].count, 1);
  EXPECT_EQ(OutputLosses()[0].firstReason, P("locked/x.doc") + ": Permission denied");
}

// From the window the files that got no text file are counted in a message, with the reason.
// A name of its own that would pass the 255 bytes a name may have is not written: it is counted,
// and the first text keeps its usual name.
TEST_F(TextPerFile, ANameOfItsOwnPastTheLimitIsCountedNotWritten) {
  const QString stem(249, u'x');
  MakeFile(P(stem), "1");
  MakeFile(P(stem + ".jpg"), "2");
  Choose({"BASE Name"});
  List();
  ASSERT_TRUE(ExportTextPerFile(OutputTo(out.path()), 1)) << ExportFailure.toStdString();
  EXPECT_TRUE(QFile::exists(out.file(stem + ".txt")));
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 1);
  ASSERT_EQ(OutputLosses().size(), 1u);
  EXPECT_EQ(OutputLosses()[0].count, 1);
  EXPECT_TRUE(OutputLosses()[0].firstReason.contains("File name too long")) << OutputLosses()[0].firstReason.toStdString();
}

TEST_F(TextPerFile, FromTheWindowTheFilesNotWrittenAreCounted) {
  MakeFile(P("one.pdf"), "x");
  MakeFile(P(QString(255, u'n')), "x");
  Choose({"BASE Name"});
  List();
  ExportDateiVerzeichnis = out.path();
  RequesterLog().clear();
  ASSERT_TRUE(ExportTextPerFile(OutputTo(ExportDateiVerzeichnis), 0));
  EXPECT_TRUE(QFile::exists(out.file("one.txt")));
  ASSERT_EQ(RequesterLog().size(), 1);
  EXPECT_TRUE(RequesterLog()[0].startsWith(T(Text::GAD00350) + "\n" + T(Text::TXT00486) + " 1 (")) << RequesterLog()[0].toStdString();
  EXPECT_TRUE(RequesterLog()[0].endsWith("File name too long)")) << RequesterLog()[0].toStdString();
}

// The text files are committed in batches: a file system that runs out part-way keeps every
// text file it took whole, and each one it did not take is counted, in the order of the rows.
TEST_F(TextPerFile, AFileSystemFullPartWayKeepsWhatItTookWholeAndCountsTheRest) {
  for (const char* name : {"a.doc", "b.doc", "c.doc", "d.doc", "e.doc"}) MakeFile(P(name), name);
  Choose({"BASE Name"});
  List();
  // Room for the folder itself and two files.
  QString why;
  if (!MountScratch(out.path(), "tmpfs", "size=64k,nr_inodes=3", &why)) GTEST_SKIP() << why.toStdString();
  ExportDateiVerzeichnis = out.path();
  RequesterLog().clear();
  EXPECT_TRUE(ExportTextPerFile(OutputTo(ExportDateiVerzeichnis), 0));
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "b.txt"}));
  EXPECT_EQ(ReadFile(out.file("a.txt")), "Name\ta.doc\r\n");
  EXPECT_EQ(ReadFile(out.file("b.txt")), "Name\tb.doc\r\n");
  ASSERT_EQ(RequesterLog().size(), 1);
  const QString shown = RequesterLog()[0];
  EXPECT_TRUE(shown.startsWith(T(Text::GAD00350) + "\n" + T(Text::TXT00486) + " 3 (")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("c.txt")) << "the first loss is the first row that got no file: " << shown.toStdString();
  Unmount(out.path());
}

TEST(TextPerFileBatch, WritesBelowTheTargetAndFailsWhenNothingWasWritten) {
  programtest::Sandbox box;
  const QString data = box.folder("data");
  WriteFile(data + "one.pdf", "x");
  WriteFile(box.folder("data/sub") + "two.doc", "yy");
  box.folder("empty");
  QDir().mkpath(box.file("config/tabulon"));
  WriteFile(box.settingsFile(), "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|BASE Size\r\n");
  QString err;
  auto p = box.Start({data, "output,files," + box.file("texts")});
  EXPECT_EQ(programtest::Finish(*p, &err), 0) << err.toStdString();
  EXPECT_EQ(ReadFile(box.file("texts/one.txt")), "Name\tone.pdf\r\nSize Bytes\t1\r\n");
  EXPECT_EQ(ReadFile(box.file("texts/sub/two.txt")), "Name\ttwo.doc\r\nSize Bytes\t2\r\n");

  // Inside the listed folder: refused before any folder is made.
  p = box.Start({data, "output,files," + data + "texts"});
  EXPECT_EQ(programtest::Finish(*p, &err), 2);
  EXPECT_TRUE(err.contains("lies inside the listed folder")) << err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(data + "texts"));

  // A listing without files writes nothing: that is no success either.
  p = box.Start({box.file("empty"), "output,files," + box.file("none")});
  EXPECT_EQ(programtest::Finish(*p, &err), 2);
  EXPECT_EQ(err.count("no output was made"), 1) << err.toStdString();
}
