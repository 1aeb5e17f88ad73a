// The folder walk and the entry pass: recursion, depth, sorting, links, odd names and special files.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/folder_handles.h"
#include "engine/listing.h"
#include "engine/listing_run.h"
#include "engine_test_support.h"
#include "base/text_table.h"

using namespace enginetest;

namespace {

using Walk = EngineTest;

TEST_F(Walk, RecursionAndLevelLimit) {
  MakeFile(P("top.txt"));
  MakeFile(P("l1/one.txt"));
  MakeFile(P("l1/l2/two.txt"));
  Choose({"BASE PathName"});
  options.folderSums = true;

  options.recursive = false;
  auto rows = List();
  EXPECT_EQ(Lines(rows, "Z"), QStringList({Root()}));
  EXPECT_EQ(EntryLines(rows), QStringList({P("l1/"), P("top.txt")}));
  EXPECT_TRUE(Lines(rows, "X").isEmpty()) << "no grand totals without recursion";
  EXPECT_FALSE(host.recursionMarker);

  // The limit counts the slashes of the whole path: a folder is opened below it.
  options.recursive = true;
  const int depth = SeparatorCount(Root());
  options.depthLimit = depth + 1;
  rows = List();
  EXPECT_EQ(Lines(rows, "Z"), QStringList({Root(), P("l1/")}));
  EXPECT_TRUE(host.recursionMarker);

  // A limit above the start depth is raised to it, after saying so; only the start folder is listed.
  options.depthLimit = 1;
  host.log.clear();
  rows = List();
  EXPECT_EQ(Lines(rows, "Z"), QStringList({Root()}));
  EXPECT_EQ(host.raisedDepth, depth);
  ASSERT_EQ(host.log.size(), 1);
  EXPECT_TRUE(host.log[0].endsWith(T(Text::TXT00085) + " " + QString::number(depth)));

  // Deeper than the box's last depth (the window shows its deepest: listing_window_test.cpp).
  QString deep = Root();
  for (int level = SeparatorCount(Root()); level <= 21; ++level) deep += QStringLiteral("d/");
  MakeFile(deep + "sub/x.txt");
  for (int run = 0; run < 2; ++run) {
    rows = List(deep);
    EXPECT_EQ(Lines(rows, "Z"), QStringList({deep})) << run;
    EXPECT_EQ(host.raisedDepth, SeparatorCount(deep)) << run;
  }
}

TEST_F(Walk, EntrySortKeysAndDirections) {
  MakeFile(P("file10.txt"), QByteArray(300, 'x'));
  MakeFile(P("file2.txt"), QByteArray(100, 'x'));
  MakeFile(P("File1.txt"), QByteArray(200, 'x'));
  Touch(P("file10.txt"), "2020-01-01 10:00");
  Touch(P("file2.txt"), "2021-01-01 10:00");
  Touch(P("File1.txt"), "2019-01-01 10:00");
  Choose({"BASE Name"});
  struct Case {
    int sorted, key, descending;
    QStringList order;
  };
  const Case cases[] = {
      {0, 0, 0, {"File1.txt", "file2.txt", "file10.txt"}},
      {1, 0, 1, {"file10.txt", "file2.txt", "File1.txt"}},
      {1, 1, 0, {"File1.txt", "file10.txt", "file2.txt"}},
      {1, 2, 0, {"file2.txt", "File1.txt", "file10.txt"}},
      {1, 2, 1, {"file10.txt", "File1.txt", "file2.txt"}},
      {1, 4, 0, {"File1.txt", "file10.txt", "file2.txt"}},
      {1, 5, 1, {"file2.txt", "file10.txt", "File1.txt"}},
  };
  for (const Case& c : cases) {
    options.fileSort.on = c.sorted;
    options.fileSort.key = c.key;
    options.fileSort.descending = c.descending;
    EXPECT_EQ(EntryLines(List()), c.order) << c.sorted << " " << c.key << " " << c.descending;
  }
}

TEST_F(Walk, EqualSortKeysListTheirNamesInNaturalOrder) {
  QStringList files, folders;
  for (int i = 1; i <= 30; ++i) {
    files << QStringLiteral("f%1").arg(i);
    MakeFile(P(files.last()), "same");
    Touch(P(files.last()), "2020-01-01 10:00");
  }
  for (int i = 1; i <= 12; ++i) {
    folders << P(QStringLiteral("d%1/").arg(i));
    MakeDir(folders.last());
    Touch(folders.last(), "2020-01-01 10:00");
  }
  Choose({"BASE Name"});
  options.folders = false;
  options.fileSort.on = true;
  options.folderSort.on = true;
  options.folderSort.key = 3;
  for (int key : {2, 4}) {
    options.fileSort.key = key;
    options.fileSort.descending = (key == 2) != 0;
    const auto rows = List();
    EXPECT_EQ(EntryLines(rows), files) << key;
    EXPECT_EQ(Lines(rows, "Z"), QStringList({Root()}) + folders) << "the start folder's date is 0";
  }
}

TEST_F(Walk, FolderSortByDateMixesParentsAndPutsTheStartFolderLast) {
  for (const char* f : {"a", "a/x", "b"}) MakeDir(P(f));
  Touch(P("a/x"), "2022-05-05 12:00");
  Touch(P("b"), "2021-05-05 12:00");
  Touch(P("a"), "2020-05-05 12:00");
  Choose({"BASE Name"});
  options.folderSort.on = true;
  options.folderSort.key = 3;
  options.folderSort.descending = true;
  EXPECT_EQ(Lines(List(), "Z"), QStringList({P("a/x/"), P("b/"), P("a/"), Root()}));
  options.folderSort.key = 0;
  EXPECT_EQ(Lines(List(), "Z"), QStringList({P("b/"), P("a/x/"), P("a/"), Root()}));
}

TEST_F(Walk, LinksToFoldersAreFollowedOnlyOnRequestAndALoopEnds) {
  TempFolder outside;
  MakeFile(P("a/in-a.txt"));
  MakeFile(P("b/in-b.txt"));
  MakeFile(outside.file("out.txt"));
  ASSERT_EQ(symlink("..", NativePath(P("a/up")).c_str()), 0);    // back to the start folder
  ASSERT_EQ(symlink(".", NativePath(P("a/self")).c_str()), 0);   // to itself
  ASSERT_EQ(symlink(NativePath(outside.path()).c_str(), NativePath(P("a/tob")).c_str()), 0);  // out of the tree
  Choose({"BASE Name", "EXT Attrib"});

  auto rows = List();
  EXPECT_EQ(Lines(rows, "Z"), QStringList({Root(), P("a/"), P("b/")}));
  QStringList inA;
  for (const Row& r : rows)
    if (r.path.startsWith(P("a/")) && r.path != P("a/") && r.marker.isEmpty()) inA << r.zeile;
  EXPECT_EQ(inA, QStringList({"self/\tDL", "tob/\tDL", "up/\tDL", "in-a.txt\t"}))
      << "links to folders are subfolder rows marked L";

  options.followLinks = true;
  rows = List();
  EXPECT_EQ(Lines(rows, "Z"), QStringList({Root(), P("a/"), P("a/tob/"), P("b/")}))
      << "a link back into the folders being walked is not walked again";
  EXPECT_EQ(ListedCount, 2 + 4 + 1 + 1);
}

TEST_F(Walk, OddNamesKeepTheirPathAndShowAsOneLine) {
  const std::string root = NativePath(Root());
  const std::string newline = root + "two\nlines\t.txt", invalid = root + "bad\xff.txt";
  for (const std::string& f : {newline, invalid}) {
    const int fd = ::open(f.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "hello", 5), 5);
    ::close(fd);
  }
  Choose({"BASE Name", "EXT MD5"});
  const auto rows = List();
  const QString md5 = "5d41402abc4b2a76b9719d911017c592";
  QStringList paths;
  for (const Row& r : rows)
    if (r.marker.isEmpty() && !r.path.isEmpty()) paths << r.path;
  EXPECT_EQ(paths, QStringList({Root() + "bad" + QChar(0xDCFF) + ".txt", Root() + "two\nlines\t.txt"}));
  EXPECT_EQ(EntryLines(rows), QStringList({"bad" + QString(QChar(0xFFFD)) + ".txt\t" + md5, "two lines .txt\t" + md5}))
      << "the checksum reaches the real file; the cell is one line";
  for (const QString& p : paths) EXPECT_EQ(::access(NativePath(p).c_str(), F_OK), 0);
}

TEST_F(Walk, CharactersBeyondTheBasicPlaneStayWholeInCellsAndFilters) {
  // The second halves of these pairs lie where the bytes of undecodable names are kept.
  const QString camera = QString::fromUtf8("\xF0\x9F\x93\xB7 shots.txt"), skull = QString::fromUtf8("\xF0\x9F\x92\x80.doc");
  MakeFile(P(camera));
  MakeFile(P(skull));
  MakeFile(P("other.txt"));
  Choose({"BASE Name"});
  options.folders = false;
  EXPECT_EQ(EntryLines(List()), QStringList({"other.txt", skull, camera}));

  options.nameFilters[0].on = true;
  options.nameFilters[0].keep = true;
  options.nameFilters[0].inName = true;
  options.nameFilters[0].types = "";
  options.nameFilters[0].words = "shots";
  EXPECT_EQ(EntryLines(List()), QStringList({camera}));
  options.nameFilters[0].words = "";
  options.nameFilters[0].types = "doc";
  EXPECT_EQ(EntryLines(List()), QStringList({skull}));
}

TEST_F(Walk, SpecialFilesNeverHangTheRun) {
  MakeFile(P("plain"), "x");
  ASSERT_EQ(mkfifo(NativePath(P("fifo")).c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", NativePath(P("zero")).c_str()), 0);
  ASSERT_EQ(symlink("/nowhere/at/all", NativePath(P("broken")).c_str()), 0);
  Choose({"BASE Name", "EXT CRC32", "EXT SHA1"});
  const auto rows = List();
  EXPECT_EQ(EntryLines(rows), QStringList({"broken\t\t", "fifo\t\t",
                                           "plain\t8cdc1683\t11f6ad8ec52a2984abaafd7c3b516503785c2072", "zero\t\t"}))
      << "content is read from regular files only; unreadable ones get no checksum";
  // A link that leads nowhere and a FIFO have no content to miss: the listing is complete.
  EXPECT_TRUE(ListingUnread.empty()) << UnreadEntryLine(ListingUnread.front()).toStdString();
}

TEST_F(Walk, ADeepChainIsWalkedToTheBottom) {
  QString path = Root();
  for (int i = 0; i < 200; ++i) path += QStringLiteral("d%1/").arg(i);
  MakeFile(path + "bottom.txt");
  Choose({"BASE Name"});
  const auto rows = List();
  EXPECT_EQ(Lines(rows, "Z").size(), 201);
  EXPECT_EQ(Lines(rows, "Z").last(), path);
  EXPECT_EQ(EntryLines(rows).last(), "bottom.txt");
}

// Far beyond the system's path limit of 4,096 bytes: every level is listed, as find sees it,
// and the folder rows of the sizes-only mode carry their dates down there too.
TEST_F(Walk, ATreeDeeperThanThePathLimitIsListedToItsLastLevel) {
  constexpr int depth = 150;  // 150 × 41 bytes
  int fd = ::open(NativePath(Root()).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    const std::string name = "level" + std::to_string(1000 + i) + std::string(32, 'x');
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    if (i % 300 == 299) ::close(::openat(fd, ("file" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(fd = next, 0);
  }
  ::close(::openat(fd, "bottom.txt", O_CREAT | O_WRONLY, 0644));
  ::close(fd);
  // find walks with descriptors too; its folders with "/" at the end, as headings show them.
  QStringList found = Capture("find", {NoSlash(Root()), "-type", "d", "-printf", "%p/\n"}).split(u'\n');
  const QStringList files = Capture("find", {NoSlash(Root()), "-type", "f", "-printf", "%f\n"}).split(u'\n');
  ASSERT_EQ(found.size(), depth + 1);
  ASSERT_GT(found.last().size(), 6000);

  Choose({"BASE Name", "BASE DateModified"});
  auto rows = List();
  EXPECT_EQ(Lines(rows, "Z"), found);
  QStringList listedFiles;
  for (const QString& line : EntryLines(rows))
    if (!line.section(u'\t', 0, 0).endsWith(u'/')) listedFiles << line.section(u'\t', 0, 0);
  listedFiles.sort();
  QStringList expected = files;
  expected.sort();
  EXPECT_EQ(listedFiles, expected);

  options.sizesOnly = true;
  Choose({"BASE DateModified"});
  rows = List();
  ASSERT_EQ(EntryLines(rows).size(), depth + 1);
  EXPECT_TRUE(EntryLines(rows).last().startsWith(found.last()));
  EXPECT_FALSE(EntryLines(rows).last().section(u'\t', 1).trimmed().isEmpty()) << "the deepest folder has its date";
  // The temporary folder's own cleaning goes by full paths.
  RunProgram("rm", {"-rf", Root() + "level1000" + QString(32, u'x')}, {});
}

TEST_F(Walk, AStartFolderThatVanishedListsNothing) {
  MakeFile(P("gone/x.txt"));
  Choose({"BASE Name"});
  options.folderSums = true;
  StartFolder = P("gone/");
  StartListing();
  ASSERT_TRUE(QDir(P("gone")).removeRecursively());
  // The run itself meets the missing folder: it lists nothing and ends normally.
  BuildListing(1, std::make_shared<Listing>());
  const auto rows = ReadRows();
  EXPECT_TRUE(EntryLines(rows).isEmpty());
  EXPECT_EQ(Lines(rows, "X").value(1), "Folders: 0     Files: 0     Size: 0 Bytes");
  EXPECT_EQ(ListingCancelled, 0);
  EXPECT_EQ(ListingBusyMutex, -1);
}

TEST_F(Walk, UnreadableFoldersCountAsEmpty) {
  MakeFile(P("locked/secret.txt"));
  MakeFile(P("open.txt"));
  ASSERT_EQ(chmod(NativePath(P("locked")).c_str(), 0), 0);
  Choose({"BASE Name"});
  std::vector<Row> rows;
  {
    WithoutAccessOverrides refused;
    rows = List();
  }
  EXPECT_EQ(Lines(rows, "Z"), QStringList({Root(), P("locked/")}));
  EXPECT_EQ(EntryLines(rows), QStringList({"locked/", "open.txt"}));
}

// Sizes that cannot be known stay empty and out of the sums: an entry whose status cannot be
// read (a folder that can be read but not searched) and a link that leads nowhere. A link to a
// file has its target's size.
TEST_F(Walk, UnknownSizesAreEmptyAndNotSummed) {
  MakeFile(P("blind/seen.bin"), QByteArray(40, 'x'));
  MakeFile(P("target.bin"), QByteArray(100, 'x'));
  ASSERT_EQ(::symlink("target.bin", NativePath(P("to-file")).c_str()), 0);
  ASSERT_EQ(::symlink("no-such-file-with-a-long-name", NativePath(P("dangling")).c_str()), 0);
  ASSERT_EQ(chmod(NativePath(P("blind")).c_str(), 0444), 0);
  Choose({"BASE Name", "BASE Size", "EXT SizeDisk"});
  options.folderSums = true;
  std::vector<Row> rows;
  {
    WithoutAccessOverrides refused;
    rows = List();
  }
  ASSERT_EQ(chmod(NativePath(P("blind")).c_str(), 0755), 0);
  QStringList sizes;
  for (const QString& line : EntryLines(rows)) sizes << line.section(u'\t', 0, 1).simplified();
  EXPECT_EQ(sizes, QStringList({"blind/", "dangling", "target.bin 100", "to-file 100", "seen.bin"}));
  for (const int unknown : {1, 4}) EXPECT_TRUE(EntryLines(rows)[unknown].section(u'\t', 1).trimmed().isEmpty());
  const QStringList sums = Lines(rows, "S");
  ASSERT_EQ(sums.size(), 2);
  EXPECT_TRUE(sums[0].contains("Files: 3     Size: 200 Bytes")) << sums[0].toStdString();
  EXPECT_TRUE(sums[1].contains("Files: 1     Size: 0 Bytes")) << sums[1].toStdString();
}

// A folder whose open finds no descriptor free (EMFILE) is opened once more after the run gave
// back what it holds, by the walk and by the folder loop alike; one that still cannot be opened is
// named with the reason and listed as empty, never left out, nor its subfolders, without a word.
TEST_F(Walk, AFolderOpenWithoutADescriptorIsTriedAgainOrNamed) {
  for (const char* a : {"d0", "d1", "d2"})
    for (const char* b : {"e0", "e1"}) MakeFile(P(QStringLiteral("%1/%2/f.txt").arg(a, b)));
  Choose({"BASE PathName"});
  auto paths = [](const std::vector<Row>& rows) {
    QStringList out;
    for (const Row& r : rows)
      if (!r.path.isEmpty()) out << r.path;
    return out;
  };
  const int depth = SeparatorCount(Root());
  struct Case {
    const char* name;
    int refusals;
    int depthLimit;  // e1 lies at the limit: only the folder loop opens it
    QStringList named;
  };
  const Case cases[] = {
      {"d1", 1, 0, {}},
      {"d1", -1, 0, {"d1/"}},
      {"e1", 1, depth + 2, {}},
      {"e1", -1, depth + 2, {"d0/e1/", "d1/e1/", "d2/e1/"}},
  };
  for (const int workers : {0, 4})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " " << c.refusals << ", " << workers << " workers");
      ListingWorkerThreads = workers;
      options.depthLimit = c.depthLimit;
      const QStringList whole = paths(List());
      RefusedFolderName = c.name;
      RefusedFolderOpens = c.refusals;
      const QStringList listed = paths(List());
      RefusedFolderName.clear();
      RefusedFolderOpens = 0;
      QStringList named;
      for (const UnreadEntry& u : ListingUnread) {
        EXPECT_TRUE(u.folder);
        EXPECT_EQ(u.reason, QString::fromLocal8Bit(std::strerror(EMFILE)));
        named << u.path.mid(Root().size());
      }
      EXPECT_EQ(named, c.named);
      // What the named folders held, and nothing else, is missing; each keeps its heading.
      QStringList expected;
      for (const QString& p : whole)
        if (std::none_of(c.named.begin(), c.named.end(), [&](const QString& f) { return p.startsWith(P(f)) && p != P(f); }))
          expected << p;
      EXPECT_EQ(listed, expected);
    }
  ListingWorkerThreads = -1;
}

TEST_F(Walk, SlowAHundredThousandFilesInOneFolder) {
  constexpr int count = 100000;
  const std::string dir = NativePath(Root());
  for (int i = 0; i < count; ++i) {
    const int fd = ::open((dir + "f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  Choose({"BASE Name", "BASE Size"});
  const auto rows = List();
  EXPECT_EQ(EntryLines(rows).size(), count);
  EXPECT_EQ(EntryLines(rows).first(), "f0\t" + QString(14, u' ') + u'0');
  EXPECT_EQ(EntryLines(rows).last(), "f99999\t" + QString(14, u' ') + u'0');
  EXPECT_EQ(ListedCount, count);
  EXPECT_TRUE(host.rowsShown);
}

}  // namespace

// A folder replaced between the walk and the folder loop. While the walk keeps the folder's
// descriptor, the loop lists the folder the walk read (renamed or not); a folder the loop opens
// again lists what its name holds now, and a name that is gone lists nothing.
TEST_F(Walk, AFolderReplacedBetweenTheWalkAndTheLoop) {
  struct Case {
    int kept;
    QStringList rows;
  };
  const Case cases[] = {{-1, {"a/", "b/", "new/", "in-a.txt", "old1.txt", "old2.txt", "now.txt"}},
                        {0, {"a/", "b/", "new/", "in-a.txt", "now.txt"}}};
  Choose({"BASE Name"});
  // Without workers each folder is read when the loop comes to it, so the swap below falls
  // between the walk and the loop's reading of "b" on every run.
  ListingWorkerThreads = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    ASSERT_TRUE(QDir(Root()).removeRecursively());
    MakeFile(P("a/in-a.txt"));
    MakeFile(P("b/old1.txt"));
    MakeFile(P("b/old2.txt"));
    MakeFile(P("new/now.txt"));
    KeptFolderDescriptors = c.kept;
    bool swapped = false;
    host.onPoll = [&] {
      if (swapped || !host.count.startsWith(QStringLiteral(". . .  "))) return;
      swapped = true;
      ASSERT_EQ(::rename(NativePath(P("b")).c_str(), NativePath(P("gone")).c_str()), 0);
      ASSERT_EQ(::rename(NativePath(P("new")).c_str(), NativePath(P("b")).c_str()), 0);
    };
    const auto rows = List();
    host.onPoll = nullptr;
    ASSERT_TRUE(swapped);
    EXPECT_EQ(EntryLines(rows), c.rows);
  }
  KeptFolderDescriptors = -1;
  ListingWorkerThreads = -1;
}
