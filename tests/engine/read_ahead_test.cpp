// Folders and checksums read ahead by worker threads: the table is the same for any number of
// workers, whether the folder loop opens the folders again or not, and Escape ends them at once.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include <QCryptographicHash>
#include <QThread>

#include "engine/digest_read_ahead.h"
#include "engine/file_digests.h"
#include "engine/folder_handles.h"
#include "engine/folder_read_ahead.h"
#include "engine_test_support.h"

using namespace enginetest;

namespace {

struct ReadAhead : EngineTest {
  void TearDown() override {
    ListingWorkerThreads = -1;
    KeptFolderDescriptors = -1;
    EngineTest::TearDown();
  }

  // The table of a listing made with `workers` threads, the walk keeping at most `kept` folders
  // open for the folder loop (less than 0: as many as it may).
  std::vector<Row> ListWith(int workers, int kept = -1) {
    ListingWorkerThreads = workers;
    KeptFolderDescriptors = kept;
    std::vector<Row> rows;
    {
      WithoutAccessOverrides refused;
      rows = List();
    }
    return rows;
  }
};

// Threads of this process whose name begins with `prefix`.
int ThreadsNamed(const QString& prefix) {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.' &&
          ReadFile(QStringLiteral("/proc/self/task/%1/comm").arg(QString::fromLatin1(e->d_name))).startsWith(prefix.toUtf8()))
        ++n;
    ::closedir(d);
  }
  return n;
}

struct TreeCase {
  const char* name;
  bool followLinks;
  std::function<void(ReadAhead&)> make;
};

// Contents differ by name, so that every checksum differs.
QByteArray ContentOf(const QString& name, int size) { return name.toUtf8().repeated(size / 8 + 1).left(size); }

const TreeCase Trees[] = {
    // More entries than one chunk of status work, so that several workers share the folder.
    {"flat", false,
     [](ReadAhead& t) {
       for (int i = 0; i < 300; ++i) MakeFile(t.P(QStringLiteral("f%1.dat").arg(i)), ContentOf(QString::number(i), i % 97));
     }},
    {"bushy", false,
     [](ReadAhead& t) {
       for (int a = 0; a < 4; ++a)
         for (int b = 0; b < 4; ++b)
           for (int f = 0; f < 4; ++f)
             MakeFile(t.P(QStringLiteral("d%1/e%2/file%3.txt").arg(a).arg(b).arg(f)), ContentOf(QStringLiteral("%1%2%3").arg(a).arg(b).arg(f), 10 * f));
     }},
    // More subfolders in one folder than the walk queues ahead at once.
    {"wide", false,
     [](ReadAhead& t) {
       for (int a = 0; a < 70; ++a)
         for (int b = 0; b < 2; ++b)
           MakeFile(t.P(QStringLiteral("w%1/x%2/f.txt").arg(a).arg(b)), ContentOf(QStringLiteral("%1-%2").arg(a).arg(b), a));
     }},
    // Many small folders, which go to the workers in groups, around a few large ones.
    {"mixed", false,
     [](ReadAhead& t) {
       for (int a = 0; a < 6; ++a)
         for (int b = 0; b < 6; ++b)
           for (int f = 0; f <= (a + b) % 3; ++f)
             MakeFile(t.P(QStringLiteral("m%1/n%2/f%3").arg(a).arg(b).arg(f)), ContentOf(QStringLiteral("%1%2%3").arg(a).arg(b).arg(f), f * 7));
       for (int f = 0; f < 600; ++f) MakeFile(t.P(QStringLiteral("m2/big/f%1").arg(f)), ContentOf(QString::number(f), f % 50));
       for (int f = 0; f < 300; ++f) MakeFile(t.P(QStringLiteral("m4/n1/g%1").arg(f)), ContentOf(QString::number(f), f % 30));
     }},
    {"deep", false,
     [](ReadAhead& t) {
       QString path;
       for (int level = 0; level < 25; ++level) {
         path += QStringLiteral("level%1/").arg(level);
         MakeFile(t.P(path + QStringLiteral("a.txt")), ContentOf(path, level));
         MakeFile(t.P(path + QStringLiteral("b.txt")));
       }
     }},
    {"links", true,
     [](ReadAhead& t) {
       MakeFile(t.P("real/target.bin"), QByteArray(300, 'x'));
       MakeFile(t.P("real/sub/inner.txt"), "inner");
       ASSERT_EQ(::symlink("target.bin", NativePath(t.P("real/to-file")).c_str()), 0);
       ASSERT_EQ(::symlink("nowhere", NativePath(t.P("real/dangling")).c_str()), 0);
       MakeDir(t.P("other"));
       ASSERT_EQ(::symlink("../real", NativePath(t.P("other/loop")).c_str()), 0);
       ASSERT_EQ(::symlink("..", NativePath(t.P("real/sub/up")).c_str()), 0);
     }},
    {"unreadable", false,
     [](ReadAhead& t) {
       MakeFile(t.P("locked/secret.txt"), "s");
       MakeFile(t.P("blind/seen.bin"), QByteArray(40, 'y'));
       for (int i = 0; i < 30; ++i) MakeFile(t.P(QStringLiteral("open/o%1").arg(i)), ContentOf(QString::number(i), i));
       ASSERT_EQ(::chmod(NativePath(t.P("locked")).c_str(), 0), 0);
       ASSERT_EQ(::chmod(NativePath(t.P("blind")).c_str(), 0444), 0);
     }},
};

TEST_F(ReadAhead, EveryNumberOfWorkersGivesTheSameTable) {
  Choose({"BASE PathName", "BASE Name", "BASE Size", "BASE DateModified", "BASE TimeModified",
          "EXT Attrib", "EXT MD5", "BASE LineNumber", "BASE IndexNumber"});
  options.folderSums = true;
  options.headerRow = true;
  for (const TreeCase& tree : Trees) {
    SCOPED_TRACE(tree.name);
    ASSERT_TRUE(QDir(Root()).removeRecursively() || !QDir(Root()).exists());
    MakeDir(Root());
    tree.make(*this);
    options.followLinks = tree.followLinks ? 1 : 0;
    const std::vector<Row> alone = ListWith(0);
    ASSERT_GT(EntryLines(alone).size(), 1);
    for (const int workers : {1, 2, 8}) EXPECT_EQ(ListWith(workers), alone) << workers << " workers";
    // Every folder opened again by the folder loop.
    for (const int workers : {0, 8}) EXPECT_EQ(ListWith(workers, 0), alone) << workers << " workers, no folder kept";
    for (const char* folder : {"locked", "blind"})
      if (QFileInfo::exists(P(folder))) ::chmod(NativePath(P(folder)).c_str(), 0755);
  }
}

// Checksums of the next folders' small files read ahead: every kind and its size-limited form
// give the same table as reading each file at its row, with every file kept and with most files
// filtered out (whose answers go unused until reading ahead stops).
TEST_F(ReadAhead, ChecksumsReadAheadAcrossFoldersGiveTheSameTable) {
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 25; ++f)
      MakeFile(P(QStringLiteral("d%1/f%2").arg(d, 2, 10, QChar(u'0')).arg(f)), ContentOf(QStringLiteral("%1-%2").arg(d).arg(f), (d * 25 + f) % 700));
  MakeFile(P("d05/big.bin"), ContentOf(QStringLiteral("big"), (1 << 20) + 17));  // left to the pool
  ASSERT_EQ(::mkfifo(NativePath(P("d07/fifo")).c_str(), 0644), 0);
  Choose({"BASE PathName", "BASE Size", "EXT CRC32", "EXT MD5max", "EXT SHA256", "EXT SHA1max"});
  options.noFolderTitles = true;
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "filtered" : "all files");
    options.sizeFilter.on = filtered;
    options.sizeFilter.minimum = filtered ? QStringLiteral("690") : QStringLiteral("0");
    options.sizeFilter.maximum = filtered ? QStringLiteral("699") : QStringLiteral("0");
    const std::vector<Row> alone = ListWith(0);
    ASSERT_GT(EntryLines(alone).size(), filtered ? 10 : 1000);
    for (const int workers : {2, 8}) EXPECT_EQ(ListWith(workers), alone) << workers << " workers";
  }
}

// A checksum read ahead stands for the file as it was read: a file replaced before its row is
// read again there, whatever was read ahead. Files of a folder the rows passed before they were
// read ahead are never read, and every answer held is let go once the rows pass its folder, so
// reading ahead never stops for answers nobody can take.
TEST_F(ReadAhead, ChecksumsReadAheadStandForTheFileAndAreLetGoWithTheirFolder) {
  for (int f = 0; f < 400; ++f) MakeFile(P(QStringLiteral("d1/f%1").arg(f)), ContentOf(QStringLiteral("one-%1").arg(f), f));
  for (int f = 0; f < 300; ++f) MakeFile(P(QStringLiteral("d2/f%1").arg(f)), ContentOf(QStringLiteral("two-%1").arg(f), f));
  // The checksums the rows ask for, as a listing with the MD5 column prepares them.
  Choose({"BASE Name", "EXT MD5"});
  List();
  auto held = [] { return DigestAnswersHeldAhead(); };
  auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 20000 && !done(); ++i) QThread::usleep(500);
    return done();
  };
  // The folder's files as the run's look-ahead lists them.
  auto later = [this](const char* folder, int files) {
    std::vector<DigestRequest> listed;
    for (int f = 0; f < files; ++f) listed.push_back({P(QStringLiteral("%1/f%2").arg(folder).arg(f)), DigestMd5, f});
    return listed;
  };
  StartDigestReadAhead(2);
  QueueFolderDigests(0, {});
  DigestReadAheadLater(1, later("d1", 400));
  ASSERT_TRUE(waitFor([&] { return held() == 400; }));
  // Replaced after it was read ahead: same size, another file.
  const QString replaced = P("d1/f7");
  MakeFile(replaced + ".new", ContentOf(QStringLiteral("new"), 7));
  ASSERT_EQ(::rename(NativePath(replaced + ".new").c_str(), NativePath(replaced).c_str()), 0);
  std::vector<DigestRequest> rows;
  for (int f = 0; f < 400; ++f) rows.push_back({P(QStringLiteral("d1/f%1").arg(f)), DigestMd5, f});
  QueueFolderDigests(1, std::move(rows));
  for (int f = 0; f < 400; ++f) {
    const QString path = P(QStringLiteral("d1/f%1").arg(f));
    struct stat st {};
    ASSERT_EQ(::stat(NativePath(path).c_str(), &st), 0);
    const DigestFileIdentity seen{true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                                  FileChangeStamp(st.st_ctim.tv_sec, quint32(st.st_ctim.tv_nsec))};
    QString out[5];
    EXPECT_TRUE(TakeFileDigests(path, DigestMd5, out, nullptr, seen));
    EXPECT_EQ(out[1], QString::fromLatin1(QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Md5).toHex())) << f;
  }
  EXPECT_EQ(held(), 0u);
  // The rows pass d2 as soon as its first file is read: the rest of it is not read for nothing.
  DigestReadAheadLater(2, later("d2", 300));
  ASSERT_TRUE(waitFor([&] { return held() > 0; }));
  QueueFolderDigests(3, {});
  size_t next = 4;
  EXPECT_TRUE(waitFor([&] {
    QueueFolderDigests(next++, {});
    return held() == 0;
  })) << held() << " answers held that no row can take";
  StopDigestReadAhead();
}

// Escape in the rows of the first folder while the workers read the folders after it and
// checksum its files: the rows written are the beginning of the whole table, and no worker is
// left once the run is over.
TEST_F(ReadAhead, EscapeStopsTheBusyWorkersAtOnce) {
  constexpr int folders = 12, files = 40;
  for (int d = 0; d < folders; ++d)
    for (int f = 0; f < files; ++f)
      MakeFile(P(QStringLiteral("d%1/f%2").arg(d, 2, 10, QChar(u'0')).arg(f)), ContentOf(QStringLiteral("%1-%2").arg(d).arg(f), 2048));
  Choose({"BASE Name", "BASE Size", "EXT MD5"});
  options.noFolderTitles = true;  // no headings: the file rows only
  const std::vector<Row> whole = ListWith(0);
  ASSERT_EQ(EntryLines(whole).size(), folders * files + folders);

  int workersSeen = 0;
  host.onPoll = [&workersSeen] { workersSeen = std::max(workersSeen, ThreadsNamed("tabulon-")); };
  // Not at the folders of the walk, at the start folder and its rows (the subfolders), at the
  // first subfolder and its first twenty files; then the stop.
  host.stopAtPoll = (folders + 1) + (1 + folders) + (1 + 20) + 1;
  const std::vector<Row> stopped = ListWith(8);
  EXPECT_GT(workersSeen, 1) << "the workers were not running at the stop";
  EXPECT_EQ(ThreadsNamed("tabulon-"), 0) << "a worker outlived the run";
  const QStringList done = EntryLines(stopped), all = EntryLines(whole);
  ASSERT_FALSE(done.isEmpty());
  ASSERT_LT(done.size(), all.size() / 2) << "the stop came late";
  EXPECT_EQ(done, all.mid(0, done.size())) << "rows after the stop, or rows that differ";
  EXPECT_TRUE(host.stoppedShown);
}

}  // namespace
