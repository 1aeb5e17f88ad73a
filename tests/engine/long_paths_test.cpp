// Content columns of entries whose paths reach and pass the system's path limit of 4,096 bytes:
// the same files at a short path and deep down a tree give the same cells, whatever reads them
// (checksums, signature, access rights, pictures and their tags, PDF tools, packages, mail and
// its converter, pages, version resources, the desktop's details, media files, the combined
// columns).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <climits>
#include <string>

#include "common/embedded.h"
#include "engine/media_info.h"
#include "engine/signature_check.h"
#include "engine_test_support.h"
#include "metadata_support.h"
#include "document_support.h"
#include "media_support.h"

using namespace enginetest;
using namespace doctest;

namespace {

struct LongPaths : EngineTest {
  ShellSources sources;
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(LoadFileSignatureTable(EmbeddedData("file_signatures.bin")));
    ASSERT_TRUE(LoadMediaInfo());
  }
  void TearDown() override {
    ListingWorkerThreads = -1;
    // The temporary folder's own cleaning goes by full paths; rm walks by descriptors.
    RunProgram("rm", {"-rf", P("deep")}, {});
    UnloadMediaInfo();
    EngineTest::TearDown();
  }
};

const QList<QPair<QString, QString>> VersionStrings{{"CompanyName", "Example Corp"},
                                                    {"FileDescription", "Example library"},
                                                    {"FileVersion", "1.2.3.4"},
                                                    {"ProductName", "Example Product"},
                                                    {"ProductVersion", "5.6"}};

// One file for every content reader, in `folder`.
void MakeSamples(const QString& folder) {
  WriteFile(folder + "plain.txt", "some words\n");
  metadatatest::MakePicture(folder + "pic.png", "64x32", "xc:red");
  // A picture under another type's name: the signature suggests its own.
  WriteFile(folder + "picture.txt", ReadFile(folder + "pic.png"));
  metadatatest::MakePicture(folder + "photo.jpg", "40x30", "xc:gray50",
                            {"-Make=Deep Camera", "-Model=D1", "-XPTitle=Far down", "-Artist=Ann"});
  MakeColourPdf(folder + "doc.pdf", {"bw", "colour"});
  MakeZip(folder + "doc.docx", {{"[Content_Types].xml", "<Types/>"},
                                {"word/document.xml", "<w:document/>"},
                                {"docProps/core.xml", "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\">"
                                                      "<dc:title>Package title</dc:title><dc:creator>Bo</dc:creator>"
                                                      "</cp:coreProperties>"},
                                {"docProps/app.xml", "<Properties><Pages>3</Pages><Words>9</Words></Properties>"}});
  RunPerl(LegacyMakerScript(), {folder + "legacy.doc", "Microsoft Office Word", "Legacy title", "0"});
  WriteFile(folder + "mail.eml", "Subject: Mail subject\r\nFrom: Ann <a@x>\r\n\r\nbody\r\n");
  RunPerl(MsgMakerScript(), {folder + "mail.msg", "Msg subject", "Ann", "a@x", "Bob", "", "0"});
  WriteFile(folder + "page.html", "<html><head><title>Page title</title></head></html>");
  MakeProgram(folder + "prog.exe", VersionScript(VersionStrings), true, false);
  // Strings without a translation: the desktop's details give them.
  MakeProgram(folder + "shell.dll", VersionScript(VersionStrings, false), true, true);
  mediatest::CopyFixtures({"tagged.mp3", "hd.mp4"}, folder);
}

// A descriptor of the folder `parent` + `name`, made when missing.
int MakeFolderIn(int parent, const std::string& name) {
  ::mkdirat(parent, name.c_str(), 0755);
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Copies the file `source` with its mode to `name` in the open folder `fd`.
void CopyInto(const QString& source, int fd, const std::string& name) {
  const QByteArray bytes = ReadFile(source);
  struct stat st{};
  ASSERT_EQ(::stat(NativePath(source).c_str(), &st), 0);
  const int out = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0) << name;
  ASSERT_EQ(::write(out, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())) << name;
  ::fchmod(out, st.st_mode & 07777);
  ::close(out);
}

QStringList CellsOf(const std::vector<Row>& rows, const QString& path) {
  for (const Row& r : rows)
    if (r.path == path && r.marker.isEmpty()) return r.zeile.split(u'\t');
  ADD_FAILURE() << "no row for " << path.size() << " bytes of " << path.left(80).toStdString();
  return {};
}

TEST_F(LongPaths, DeepFilesGiveTheCellsOfTheSameFilesAtAShortPath) {
  const QString samples = P("short/");
  MakeDir(samples);
  MakeSamples(samples);
  const QStringList names = QDir(samples).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(names.size(), 14);

  // Folders of 200-byte names down to past 4,096 and past 8,192 bytes, each holding every
  // sample; on the way a folder whose entries end at 4,095 and at 4,096 bytes.
  QStringList holders;
  QString path = P("deep/");
  MakeDir(path);
  int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  QString edgeFolder;
  for (int level = 0; holders.size() < 2 && level < 100; ++level) {
    const std::string name = std::to_string(1000 + level) + std::string(196, 'x');
    const int next = MakeFolderIn(fd, name);
    ASSERT_GE(next, 0) << level;
    ::close(fd);
    fd = next;
    path += PathFromNative(name) + u'/';
    const size_t length = NativePath(path).size();
    if (edgeFolder.isEmpty() && length + 255 >= PATH_MAX) {
      // Names that make the entry's path 4,095 and 4,096 bytes long.
      edgeFolder = path;
      for (size_t total : {size_t(PATH_MAX - 1), size_t(PATH_MAX)}) {
        const std::string file = std::string(total - length - 4, 'e') + ".txt";
        CopyInto(samples + "plain.txt", fd, file);
      }
    }
    if ((holders.empty() && length > PATH_MAX) || (holders.size() == 1 && length > 2 * PATH_MAX)) {
      for (const QString& n : names) CopyInto(samples + n, fd, NativePath(n));
      holders << path;
    }
  }
  ::close(fd);
  ASSERT_EQ(holders.size(), 2);
  ASSERT_FALSE(edgeFolder.isEmpty());

  metadatatest::PathFirst converter(QFileInfo(QStringLiteral(TABULON_BINARY)).path());
  // The deep copies and the entries at the limit give the cells of the short copies.
  auto compare = [&](const std::vector<Row>& rows) {
    for (const QString& n : names) {
      SCOPED_TRACE(n.toStdString());
      const QStringList expected = CellsOf(rows, samples + n);
      for (const QString& h : holders) EXPECT_EQ(CellsOf(rows, h + n), expected) << NativePath(h).size();
    }
    const QStringList plain = CellsOf(rows, samples + "plain.txt");
    for (const QString& edge : QDir(edgeFolder).entryList(QDir::Files))
      EXPECT_EQ(CellsOf(rows, edgeFolder + edge).mid(1), plain.mid(1)) << NativePath(edgeFolder + edge).size();
  };

  // Every reader, with the workers of an ordinary run.
  const QStringList columns{
      "BASE Name", "EXT CRC32", "EXT SHA256", "EXT MD5max", "EXT FileTypeSignature", "EXT FileTypeSuggestion",
      "EXT FileTypeDescription", "EXT UserAccessRights", "EXIF Width", "EXIF Manufacturer", "EXIF AuthorArtist",
      "EXT ColorType", "DOCS Title", "DOCS Pages", "DOCS Author", "DOCS Company", "DOCS Version",
      "DOCS Readability", "DOCS ModifiedBy", "EMAIL From", "EMAIL Subject", "EXT WinTitle", "EXT Dimension",
      "EXT Format", "EXT Title", "EXT Duration", "AUDIO Artist", "VIDEO Width"};
  Choose(columns);
  ListingWorkerThreads = 4;
  const auto rows = List();
  for (const QString& n : names) {
    // Every sample has content cells to compare: its checksums and what its reader found.
    const QStringList cells = CellsOf(rows, samples + n);
    ASSERT_EQ(cells.size(), columns.size());
    EXPECT_FALSE(cells[1].isEmpty()) << n.toStdString();
    int found = 0;
    for (qsizetype c = 8; c < cells.size(); ++c) found += cells[c].trimmed().isEmpty() ? 0 : 1;
    EXPECT_GE(found, n == "plain.txt" || n == "picture.txt" ? 0 : 2) << n.toStdString();
  }
  compare(rows);
  EXPECT_EQ(QDir(WorkDir).entryList({"PdfRun-*", "MailRun-*"}, QDir::AllEntries | QDir::System).size(), 0)
      << "the tools' run folders are gone";

  // Without workers the checksums are made on the listing's own thread: the same cells.
  Choose({"BASE Name", "EXT CRC32", "EXT SHA256", "EXIF Width"});
  ListingWorkerThreads = 0;
  compare(List());
}

}  // namespace
