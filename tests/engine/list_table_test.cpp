// The rows of `liste`: their kinds, their order and their stored form.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <map>

#include "engine_test_support.h"
#include "base/text_table.h"

using namespace enginetest;

namespace {

// MakeTree gives two folders and three files of 3, 5 and 7 bytes, 15 bytes in all.
struct ListTable : EngineTest {
  // root: a.txt (3 bytes), b.txt (5), empty/, sub/c.txt (7)
  void MakeTree() {
    MakeFile(P("a.txt"), "abc");
    MakeFile(P("b.txt"), "abcde");
    MakeDir(P("empty"));
    MakeFile(P("sub/c.txt"), "abcdefg");
  }
};

// Markers: "T" is the column titles, "Z" a folder heading, "S" a folder's sums, "X" the totals,
// and none marks entries and blanks; a blank row holds one space. A folder's subfolders come
// before its files, and each folder's block ends with its sums and a blank.
TEST_F(ListTable, RowKindsComeInDisplayOrder) {
  MakeTree();
  Choose({"BASE Name", "BASE Size"});
  options.folderSums = true;
  const auto rows = List();
  const QString blank = QStringLiteral(" ");
  // The size column is 15 wide, so a one-digit size has 14 spaces before it.
  const QString size3 = QString(14, u' ') + u'3', size5 = QString(14, u' ') + u'5', size7 = QString(14, u' ') + u'7';
  // The start folder sums 3 + 5 = 8 bytes. Sizes of 8, 7 and 15 bytes all show as 0.01 KiB, while
  // 0 bytes shows no KiB part.
  const std::vector<Row> expected = {
      {"", "T", "Name\tSize Bytes"},
      {"", "", blank},
      {Root(), "Z", Root()},
      {P("empty/"), "", "empty/\t"},
      {P("sub/"), "", "sub/\t"},
      {P("a.txt"), "", "a.txt\t" + size3},
      {P("b.txt"), "", "b.txt\t" + size5},
      {"", "S", "Folders: 2     Files: 2     Size: 8 Bytes (0.01 KiB)"},
      {"", "", blank},
      {P("empty/"), "Z", P("empty/")},
      {"", "S", "Folders: 0     Files: 0     Size: 0 Bytes"},
      {"", "", blank},
      {P("sub/"), "Z", P("sub/")},
      {P("sub/c.txt"), "", "c.txt\t" + size7},
      {"", "S", "Folders: 0     Files: 1     Size: 7 Bytes (0.01 KiB)"},
      {"", "", blank},
      {"", "X", "TOTAL"},
      {"", "X", "Folders: 2     Files: 3     Size: 15 Bytes (0.01 KiB)"},
      {"", "", blank},
  };
  EXPECT_EQ(rows, expected);
  // Five entries: two folders and three files.
  EXPECT_EQ(ListedCount, 5);
  EXPECT_EQ(host.count, "5");
  EXPECT_TRUE(host.rowsShown);
  // Widths: the widest text of each column, its title included.
  ASSERT_EQ(ColumnWidths.size(), 3u);
  // "empty/" at 6 characters is wider than the title "Name" and every file name.
  EXPECT_EQ(ColumnWidths[1], 6);   // "empty/"
  EXPECT_EQ(ColumnWidths[2], 15);  // the right-aligned size
}

TEST_F(ListTable, TextsAreStoredAsLittleEndianUtf16WithoutTerminator) {
  // Each é is two bytes in UTF-8 but one UTF-16 unit, so the 7 characters are stored as 14 bytes.
  MakeFile(P("\xC3\xA9t\xC3\xA9.txt"));  // "été.txt"
  Choose({"BASE Name"});
  List();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(NativePath(ListTableFile()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'liste'", -1, &q, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
               "CREATE TABLE liste (pfad_datei BLOB, marker TEXT, zeile BLOB, folder_id INTEGER, device INTEGER, "
               "inode INTEGER, link INTEGER, link_device INTEGER, link_inode INTEGER, padding BLOB)");
  sqlite3_finalize(q);
  // Row 4 is the entry, since the title, the blank and the folder heading come before it.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT zeile, marker FROM liste WHERE ROWID = 4", -1, &q, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  // No terminating zero unit follows: exactly 14 bytes.
  const QByteArray bytes(static_cast<const char*>(sqlite3_column_blob(q, 0)), sqlite3_column_bytes(q, 0));
  EXPECT_EQ(bytes, QByteArray("\xE9\x00t\x00\xE9\x00.\x00t\x00x\x00t\x00", 14));
  EXPECT_EQ(sqlite3_column_type(q, 1), SQLITE_BLOB) << "an empty marker is an empty blob, not NULL";
  EXPECT_EQ(sqlite3_column_bytes(q, 1), 0);
  sqlite3_finalize(q);
  sqlite3_close(db);
}

// Every entry row says which entry it stands for and in which of the run's folders (table
// `folders`), so that the file operations can reach that entry again and no other.
TEST_F(ListTable, EntryRowsKeepWhichEntryTheyAreAndTheRunsFolders) {
  MakeFile(P("a.txt"), "abc");
  MakeFile(P("real/c.txt"), "c");
  // Three links: one to a file, one to nothing, and one to a folder, which is walked as via/
  // because links are followed.
  ASSERT_EQ(::symlink("a.txt", NativePath(P("to-a")).c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", NativePath(P("dangling")).c_str()), 0);
  ASSERT_EQ(::symlink("real", NativePath(P("via")).c_str()), 0);
  options.followLinks = true;
  Choose({"BASE Name"});
  options.folders = false;
  options.folderSums = true;
  List();
  // Reset right after the listing, so the setting reaches nothing else in the test.
  options.followLinks = false;

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(NativePath(ListTableFile()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // The folders by id: parent, name, device, inode, via_link.
  struct Folder {
    qint64 parent;
    std::string name;
    bool known;
    quint64 device, inode;
    int viaLink;
  };
  std::map<qint64, Folder> folders;
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT id, parent, name, device, inode, via_link FROM folders", -1, &q, nullptr), SQLITE_OK);
  while (sqlite3_step(q) == SQLITE_ROW)
    folders[sqlite3_column_int64(q, 0)] = {
        sqlite3_column_type(q, 1) == SQLITE_NULL ? -1 : sqlite3_column_int64(q, 1),
        std::string(static_cast<const char*>(sqlite3_column_blob(q, 2)), size_t(sqlite3_column_bytes(q, 2))),
        sqlite3_column_type(q, 3) == SQLITE_INTEGER, quint64(sqlite3_column_int64(q, 3)),
        quint64(sqlite3_column_int64(q, 4)), sqlite3_column_int(q, 5)};
  sqlite3_finalize(q);
  // A folder's path, with "/", from its chain of names.
  std::function<std::string(qint64)> pathOf = [&](qint64 id) {
    const Folder& f = folders.at(id);
    return f.parent < 0 ? f.name : pathOf(f.parent) + f.name + "/";
  };
  // via/ gets a row of its own even though it leads to real/.
  ASSERT_EQ(folders.size(), 3u) << "the start folder, real/ and via/";
  for (const auto& [id, f] : folders) {
    struct stat st {};
    ASSERT_EQ(::stat(pathOf(id).c_str(), &st), 0) << pathOf(id);
    EXPECT_TRUE(f.known);
    EXPECT_EQ(f.device, quint64(st.st_dev));
    EXPECT_EQ(f.inode, quint64(st.st_ino)) << "a folder reached through a link is its target";
    EXPECT_EQ(f.viaLink, f.name == "via" ? 1 : 0) << f.name;
  }
  // Id 0 is the start folder.
  EXPECT_EQ(folders.at(0).name, NativePath(Root())) << "the start folder by its full path";

  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT pfad_datei, folder_id, device, inode, link, link_device, link_inode FROM liste "
                               "ORDER BY ROWID",
                               -1, &q, nullptr),
            SQLITE_OK);
  QStringList entries;
  while (sqlite3_step(q) == SQLITE_ROW) {
    const QString path = TextFromBlob(sqlite3_column_blob(q, 0), sqlite3_column_bytes(q, 0));
    // Rows with no path, or a path ending in a slash, carry no entry; only the pathless ones are
    // checked for a NULL folder id.
    if (path.isEmpty() || path.endsWith(u'/')) {
      // Headings, sums, blanks, totals: no entry.
      if (path.isEmpty()) {
        EXPECT_EQ(sqlite3_column_type(q, 1), SQLITE_NULL);
      }
      continue;
    }
    entries << path.mid(Root().size());
    SCOPED_TRACE(path.toStdString());
    ASSERT_EQ(sqlite3_column_type(q, 1), SQLITE_INTEGER);
    // The folder id leads back, through pathOf, to the folder that holds the entry.
    EXPECT_EQ(pathOf(sqlite3_column_int64(q, 1)), NativePath(ParentFolder(path)))
        << "the folder holds the entry";
    struct stat own {}, target {};
    // lstat gives the entry's own identity, so for a link the device and inode columns describe
    // the link itself.
    ASSERT_EQ(::lstat(NativePath(path).c_str(), &own), 0);
    EXPECT_EQ(quint64(sqlite3_column_int64(q, 2)), quint64(own.st_dev));
    EXPECT_EQ(quint64(sqlite3_column_int64(q, 3)), quint64(own.st_ino)) << "a link's own inode";
    EXPECT_EQ(sqlite3_column_int(q, 4), S_ISLNK(own.st_mode) ? 1 : 0);
    // The target columns are set only for a link whose target exists; the dangling link and plain
    // entries hold NULL there.
    if (::stat(NativePath(path).c_str(), &target) == 0 && S_ISLNK(own.st_mode)) {
      EXPECT_EQ(quint64(sqlite3_column_int64(q, 5)), quint64(target.st_dev));
      EXPECT_EQ(quint64(sqlite3_column_int64(q, 6)), quint64(target.st_ino)) << "what the link led to";
    } else {
      EXPECT_EQ(sqlite3_column_type(q, 5), SQLITE_NULL);
      EXPECT_EQ(sqlite3_column_type(q, 6), SQLITE_NULL);
    }
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  entries.sort();
  // via/c.txt is listed besides real/c.txt because the folder link was followed.
  EXPECT_EQ(entries, (QStringList{"a.txt", "dangling", "real/c.txt", "to-a", "via/c.txt"}));
}

TEST_F(ListTable, FolderHeadingForms) {
  MakeFile(P("sub/deeper/x"));
  Choose({"BASE Name"});
  struct Case {
    int relative, noSlash;
    QStringList headings;
  };
  // With relative titles, the start folder is "./" and subfolders lose their trailing slash; with
  // noSlash, the full paths lose theirs.
  const Case cases[] = {
      {0, 0, {Root(), P("sub/"), P("sub/deeper/")}},
      {1, 0, {"./", "./sub", "./sub/deeper"}},
      {0, 1, {NoSlash(Root()), P("sub"), P("sub/deeper")}},
  };
  for (const Case& c : cases) {
    options.relativeFolderTitles = c.relative;
    options.columns.noSlash = c.noSlash;
    const auto rows = List();
    EXPECT_EQ(Lines(rows, "Z"), c.headings) << c.relative << c.noSlash;
    // Whatever form the heading text takes, the row's path keeps its slash.
    for (const Row& r : rows) {
      if (r.marker == u"Z") {
        EXPECT_TRUE(r.path.endsWith(u'/')) << "the heading's path keeps its slash";
      }
    }
  }
}

TEST_F(ListTable, WithoutHeadingsTheEntriesRunOnAndTotalsFollowABlank) {
  MakeTree();
  Choose({"BASE PathName"});
  // Without folder headings, no "Z" or "S" rows appear. The entries of all folders run on in one
  // block, the start folder's subfolders and files first, then sub/c.txt, and the totals follow a
  // single blank.
  options.noFolderTitles = true;
  options.folderSums = true;
  const auto rows = List();
  QStringList kinds;
  for (const Row& r : rows) kinds << (r.marker.isEmpty() ? (r.path.isEmpty() ? "blank" : "entry") : r.marker);
  EXPECT_EQ(kinds, QStringList({"T", "entry", "entry", "entry", "entry", "entry", "blank", "X", "X", "blank"}));
  EXPECT_EQ(EntryLines(rows), QStringList({P("empty/"), P("sub/"), P("a.txt"), P("b.txt"), P("sub/c.txt")}));
}

TEST_F(ListTable, FolderRowsFollowTheKeptEntriesWhenFiltersAreOn) {
  MakeTree();
  Choose({"BASE Name"});
  options.folderSums = true;
  // A filter that keeps nothing: only the header part and the totals remain.
  options.nameFilters[0].on = true;
  options.nameFilters[0].keep = true;
  // The type "zzz" with no words matches none of the files, so no entry is kept.
  options.nameFilters[0].types = "zzz";
  options.nameFilters[0].words = "";
  options.folders = false;
  auto rows = List();
  // The totals title carries the two extra texts for a filtered listing, and the totals line
  // counts no folders.
  EXPECT_EQ(rows, (std::vector<Row>{{"", "T", "Name"},
                                     {"", "", " "},
                                     {"", "X", "TOTAL (" + T(Text::GAD00136) + " " + T(Text::GAD00137) + ")"},
                                     {"", "X", "Files: 0     Size: 0 Bytes"},
                                     {"", "", " "}}));
  // filterMarker tells the host that a filter was applied.
  EXPECT_TRUE(host.filterMarker);

  // Without a filter an empty folder keeps its frame unless empty folders are left out.
  options.nameFilters[0].on = false;
  options.folderSums = false;
  options.headerRow = false;
  options.folders = true;
  rows = List();
  // With folders listed and no filter, the empty folder still gets a heading.
  EXPECT_EQ(Lines(rows, "Z"), QStringList({Root(), P("empty/"), P("sub/")}));
  EXPECT_FALSE(host.filterMarker);
  // Leaving out empty folders drops the heading of empty/.
  options.noEmptyFolders = true;
  rows = List();
  EXPECT_EQ(Lines(rows, "Z"), QStringList({Root(), P("sub/")}));
  EXPECT_EQ(rows.front().marker, "Z") << "no header part without the column-header row";
}

TEST_F(ListTable, WithoutAWorkFolderNoFileIsMadeWhereTheProgramWasStarted) {
  MakeFile(P("f"));
  Choose({"BASE Name"});
  TempFolder startedIn;
  // This file must still hold its text after the run.
  WriteFile(startedIn.file("TempList.data"), "not ours");
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(NativePath(startedIn.path()).c_str()), 0);
  // With no work folder, the listing must not put its file in the current directory instead.
  WorkDir.clear();
  StartFolder = Root();
  StartListing();
  // The directory and WorkDir are restored before any assertion, so a failing assertion cannot
  // leave later tests in the started-in folder.
  ASSERT_EQ(::chdir(saved), 0);
  WorkDir = work.path();
  ASSERT_EQ(host.log.size(), 1);
  EXPECT_TRUE(host.log[0].contains("Temporary file not available.")) << host.log[0].toStdString();
  EXPECT_EQ(ReadFile(startedIn.file("TempList.data")), "not ours");
  EXPECT_FALSE(host.rowsShown);
  // The busy mutex is -1 again after the refused run.
  EXPECT_EQ(ListingBusyMutex, -1);
}

// The list database is opened without following links: the work folders are set up by their
// real paths, so a link on the way can only be one swapped in since. It is refused, and the
// message says so, not a reason left from an earlier call of the system.
TEST_F(ListTable, ALinkOnTheDatabasesPathIsRefusedAndSaidSo) {
  MakeFile(P("f"));
  Choose({"BASE Name"});
  TempFolder links;
  // The work folder is reached here through a link.
  ASSERT_EQ(::symlink(NativePath(NoSlash(work.path())).c_str(), NativePath(links.file("work")).c_str()), 0);
  WorkDir = links.file("work/");
  StartFolder = Root();
  StartListing();
  // Restored before the assertions, so a failure leaves later tests with the real work folder.
  WorkDir = work.path();
  ASSERT_EQ(host.log.size(), 1);
  EXPECT_TRUE(host.log[0].contains("Temporary database not available.")) << host.log[0].toStdString();
  EXPECT_TRUE(host.log[0].endsWith("\r\na symbolic link is on its path, which is not followed")) << host.log[0].toStdString();
  EXPECT_FALSE(host.rowsShown);
}

TEST_F(ListTable, AFullDiskEndsTheRunWithAMessage) {
  MakeTree();
  for (int i = 0; i < 1000; ++i) MakeFile(P(QStringLiteral("many/f%1").arg(i)), QByteArray(10, 'x'));
  Choose({"BASE PathName"});
  // The file may not grow past 64 KiB (room for its empty tables, a page of 16 KiB each): writing
  // the rows fails as on a full disk.
  struct rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // SIGXFSZ is ignored so that going past the limit makes the write fail with an error instead of
  // ending the process.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 65536 bytes is 64 KiB, four pages of 16 KiB.
  small.rlim_cur = 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  StartFolder = Root();
  StartListing();
  // The limit and handler are restored before any assertion can return early.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(host.log.isEmpty());
  EXPECT_TRUE(host.log.last().contains(ListWriteFailedText)) << host.log.last().toStdString();
  // Where and why, each on a line of its own.
  EXPECT_TRUE(host.log.last().contains(ListWriteFailedText + "\r\n" + ListTableFile() + "\r\n"))
      << host.log.last().toStdString();
  // The last line is the system's text for the error, in either of the two forms the message may
  // take.
  EXPECT_TRUE(host.log.last().endsWith("(File too large)") || host.log.last().endsWith("\nFile too large"))
      << host.log.last().toStdString();
  EXPECT_TRUE(host.stoppedShown) << "the listing says it is incomplete";
  // The busy mutex is released after the failed run as well.
  EXPECT_EQ(ListingBusyMutex, -1);
}

}  // namespace
