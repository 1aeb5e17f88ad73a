// The file operations through window 3 on real file systems made by the test: copies, moves
// within and across volumes, a full disk, a read-only target, Escape in the middle of a large
// copy, the trash of the home volume and of a second volume; every source accounted for.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../ui/listing_window_test_support.h"
#include "base/folders.h"
#include "base/formatting.h"
#include "common/file_utils.h"
#include "common/user_folders.h"
#include "mount_support.h"
#include "output/export_frame.h"
#include "output/file_operations.h"
#include "output/separated_text.h"
#include "ui/output_options_window.h"
#include "platform/gui/events.h"
#include "platform/gui/gadget_helpers.h"
#include "platform/instance.h"
#include "platform/termination.h"
#include "platform/trash.h"
#include "shell/output_commands.h"
#include "ui/file_operation_window.h"
#include "ui/gadget_build.h"
#include "ui/recycle_bin.h"
#include "base/text_table.h"

using namespace enginetest;
using mounttest::TmpfsMount;

namespace {

const QColor DoneColour(204, 255, 204);
const QColor FailedColour(255, 204, 153);

// What window 3 showed when the run was over.
struct RunView {
  int result = -1;
  QStringList statuses, entries;
  QList<QColor> colours;
  QList<bool> ticked;
  QString counter, note;
  bool fileBarShown = false;
};

// Every file below a folder (relative paths, sorted), temporary files of a copy included.
QStringList FilesBelow(const QString& folder) {
  QStringList out;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) out << it.next().mid(folder.size());
  out.sort();
  return out;
}

struct FileOps : EngineTest {
  TempFolder target;
  QByteArray dataHome;

  void SetUp() override {
    EngineTest::SetUp();
    Choose({"BASE Name", "BASE Size"});
    SetGadgetState(ExistingFilesCombo, 0);
    SetGadgetState(KeepDatesCheck, 0);
    SetGadgetState(ModifiedFromCreatedCheck, 0);
    dataHome = qgetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    if (dataHome.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", dataHome);
    EngineTest::TearDown();
  }

  // Runs `mode` through window 3: `beforeStart` sees the filled window, then the start button is
  // pressed (unless `press` is false), and once the run is over the window's rows are kept and
  // the window is closed. `duringRun` is called at every look at the events while the run lasts.
  RunView Run(const QString& mode, const QString& targetFolder, const std::function<void()>& beforeStart = {},
              bool press = true, const std::function<void()>& duringRun = {}) {
    RunView view;
    ClearWindowEvents();
    OpenFileOperationWindow();
    EXPECT_TRUE(IsWindow(FileOperationWindow));
    QTimer starter;
    starter.setSingleShot(true);
    QObject::connect(&starter, &QTimer::timeout, [&] {
      if (beforeStart) beforeStart();
      if (press) PostGadgetEvent(FileOperationWindow, FileOpStartButton, EventTypeLeftClick);
    });
    starter.start(0);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (!IsWindow(FileOperationWindow) || !closer.isActive()) return;
      if (press && !IsGadgetDisabled(FileOpStartButton)) return;
      if (InLongLoopPoll()) {
        if (duringRun) duringRun();
        return;
      }
      view.statuses.clear();
      view.entries.clear();
      view.colours.clear();
      view.ticked.clear();
      for (int i = 0; i < CountGadgetItems(FileOpEntryList); ++i) {
        view.statuses << GetGadgetItemText(FileOpEntryList, i, 0);
        view.entries << GetGadgetItemText(FileOpEntryList, i, 1);
        view.colours << GetGadgetItemColour(FileOpEntryList, i, BackColour, 0);
        view.ticked << bool(GetGadgetItemState(FileOpEntryList, i) & ItemChecked);
      }
      view.counter = GetGadgetText(FileOpCounterText);
      view.note = GetGadgetText(FileOpNoteText);
      view.fileBarShown = !IsGadgetHidden(FileOpFileProgressBar);
      // One close only: a second one would close the next run's window.
      closer.stop();
      PostWindowEvent(EventKindCloseWindow, FileOperationWindow);
    });
    closer.start(5);
    view.result = RunFileOperation(mode, mode + QStringLiteral(" caption"), targetFolder);
    EXPECT_FALSE(IsWindow(FileOperationWindow));
    return view;
  }
};

}  // namespace

TEST_F(FileOps, CopyKeepsTheTreeAndRuleZeroKeepsExistingTargets) {
  MakeFile(P("a.txt"), "aaa");
  MakeFile(P("sub/b.txt"), "bbbb");
  MakeFile(P("sub/deeper/c.txt"), "c");
  MakeFile(target.file("sub/b.txt"), "old");
  List();
  const RunView v = Run("Copy", target.path());
  EXPECT_EQ(v.result, 1);
  EXPECT_EQ(v.entries, (QStringList{"a.txt", "sub/b.txt", "sub/deeper/c.txt"}));
  EXPECT_EQ(v.statuses[0], T(Text::GAD00259));
  EXPECT_TRUE(v.statuses[1].startsWith(T(Text::GAD00267))) << v.statuses[1].toStdString();
  EXPECT_EQ(v.colours, (QList<QColor>{DoneColour, FailedColour, DoneColour}));
  EXPECT_EQ(v.ticked, (QList<bool>{false, false, false}));
  EXPECT_EQ(v.counter, "2 / 3");
  EXPECT_EQ(v.note, T(Text::GAD00270));
  EXPECT_TRUE(v.fileBarShown);
  EXPECT_EQ(ReadFile(target.file("sub/b.txt")), "old") << "rule 0 keeps what is there";
  EXPECT_EQ(ReadFile(target.file("sub/deeper/c.txt")), "c") << "missing folders are made";
  EXPECT_EQ(FilesBelow(target.path()), (QStringList{"a.txt", "sub/b.txt", "sub/deeper/c.txt"})) << "no temporary file stays";
  EXPECT_EQ(ReadFile(P("a.txt")), "aaa");
  EXPECT_GT(ListRowCount, 0) << "a copy leaves the listing as it is";
}

TEST_F(FileOps, RuleOneReplacesAlsoReadOnlyTargetsAndTheCopyKeepsModeAndTime) {
  MakeFile(P("a.sh"), "new");
  ::chmod(NativePath(P("a.sh")).c_str(), 0750);
  Touch(P("a.sh"), "2001-02-03 04:05:06");
  MakeFile(target.file("a.sh"), "old contents");
  ::chmod(NativePath(target.file("a.sh")).c_str(), 0444);
  List();
  SetGadgetState(ExistingFilesCombo, 1);
  const RunView v = Run("Copy", target.path());
  EXPECT_EQ(v.statuses, QStringList{T(Text::GAD00259)});
  EXPECT_EQ(ReadFile(target.file("a.sh")), "new");
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(target.file("a.sh")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(QFileInfo(target.file("a.sh")).lastModified(), QFileInfo(P("a.sh")).lastModified());
}

// With "keep dates" the copies and their folders get the times of what they were copied from;
// a folder's once all its files are in it.
TEST_F(FileOps, KeepDatesGivesCopiesAndTheirFoldersTheSourcesTimes) {
  MakeFile(P("sub/b.txt"), "b");
  MakeFile(P("z/c.txt"), "c");
  Touch(P("sub/b.txt"), "2004-05-06 07:08:09");
  Touch(P("sub"), "2003-01-02 03:04:05");
  Touch(P("z"), "2002-01-02 03:04:05");
  List();
  SetGadgetState(KeepDatesCheck, 1);
  const RunView v = Run("Copy", target.path());
  EXPECT_EQ(v.statuses, QStringList(2, T(Text::GAD00259)));
  EXPECT_EQ(QFileInfo(target.file("sub/b.txt")).lastModified(), QFileInfo(P("sub/b.txt")).lastModified());
  EXPECT_EQ(QFileInfo(target.file("sub")).lastModified().date(), QDate(2003, 1, 2));
  EXPECT_EQ(QFileInfo(target.file("z")).lastModified().date(), QDate(2002, 1, 2)) << "the last folder too";
}

TEST_F(FileOps, ATargetThatIsTheSourceIsRefusedAndNeverTruncated) {
  MakeFile(P("a.txt"), "precious");
  MakeFile(P("sub/b.txt"), "also precious");
  List();
  SetGadgetState(ExistingFilesCombo, 1);
  for (const char* mode : {"Copy", "Move"}) {
    const RunView v = Run(mode, Root());
    ASSERT_EQ(v.statuses.size(), 2);
    for (const QString& s : v.statuses) EXPECT_TRUE(s.contains("source itself")) << s.toStdString();
    EXPECT_EQ(ReadFile(P("a.txt")), "precious");
    EXPECT_EQ(ReadFile(P("sub/b.txt")), "also precious");
  }
  // Through a link in the target folder the same file is reached: refused as well.
  ASSERT_EQ(::symlink(NativePath(P("a.txt")).c_str(), NativePath(target.file("a.txt")).c_str()), 0);
  const RunView v = Run("Move", target.path());
  EXPECT_TRUE(v.statuses[0].contains("source itself"));
  EXPECT_EQ(ReadFile(P("a.txt")), "precious");
}

TEST_F(FileOps, MoveRenamesWithinAVolumeAndCopiesAcrossVolumes) {
  TmpfsMount other;
  REQUIRE_MOUNT(other);
  MakeFile(P("a.txt"), "aaa");
  MakeFile(P("sub/b.txt"), "bbbb");
  Touch(P("sub/b.txt"), "2002-03-04 05:06:07");
  List();
  SetGadgetState(KeepDatesCheck, 1);
  const RunView v = Run("Move", other.path());
  EXPECT_EQ(v.statuses, (QStringList{T(Text::GAD00260), T(Text::GAD00260)}));
  EXPECT_EQ(v.counter, "2 / 2");
  EXPECT_FALSE(QFile::exists(P("a.txt")));
  EXPECT_FALSE(QFile::exists(P("sub/b.txt")));
  EXPECT_EQ(ReadFile(other.file("sub/b.txt")), "bbbb");
  EXPECT_EQ(QFileInfo(other.file("sub/b.txt")).lastModified().date(), QDate(2002, 3, 4));
  EXPECT_EQ(FilesBelow(other.path()), (QStringList{"a.txt", "sub/b.txt"}));
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::GAD00263));
  EXPECT_EQ(CountGadgetItems(ListingGadget), 0) << "the listing no longer shows the disk";

  // Back on the same volume as the tree: renamed, same inode.
  MakeFile(P("c.txt"), "c");
  struct stat before {}, after {};
  ::stat(NativePath(P("c.txt")).c_str(), &before);
  List();
  Run("Move", target.path());
  ASSERT_EQ(::stat(NativePath(target.file("c.txt")).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(QFile::exists(P("c.txt")));
}

// A move never changes the kind of what it moves: a symbolic link moved to another volume is a
// link there with the same target text, wherever it leads, and the source link is gone. A copy of
// a listed link is a copy of the file it led to; one that led nowhere is not copied.
TEST_F(FileOps, AMoveAcrossVolumesKeepsALinkALinkAndACopyFollowsIt) {
  TmpfsMount other;
  REQUIRE_MOUNT(other);
  MakeFile(P("data.txt"), "data");
  ASSERT_EQ(::symlink("data.txt", NativePath(P("to-data")).c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere/at/all", NativePath(P("dangling")).c_str()), 0);
  List();
  auto statusOf = [](const RunView& v, const QString& entry) { return v.statuses.value(v.entries.indexOf(entry)); };
  auto linkText = [](const QString& path) {
    char text[256] = {};
    const ssize_t n = ::readlink(NativePath(path).c_str(), text, sizeof text - 1);
    return n < 0 ? QString() : QString::fromUtf8(text, n);
  };
  struct stat st {};

  RunView v = Run("Copy", target.path());
  EXPECT_EQ(statusOf(v, "to-data"), T(Text::GAD00259));
  ASSERT_EQ(::lstat(NativePath(target.file("to-data")).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the copy of a link is a copy of its file";
  EXPECT_EQ(ReadFile(target.file("to-data")), "data");
  EXPECT_TRUE(statusOf(v, "dangling").startsWith(T(Text::GAD00267))) << statusOf(v, "dangling").toStdString();
  EXPECT_NE(::lstat(NativePath(target.file("dangling")).c_str(), &st), 0);

  v = Run("Move", other.path());
  EXPECT_EQ(v.statuses, QStringList(3, T(Text::GAD00260))) << v.statuses.join(" | ").toStdString();
  for (const char* name : {"to-data", "dangling"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(::lstat(NativePath(other.file(name)).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(::lstat(NativePath(P(name)).c_str(), &st), 0) << "the source link is gone";
  }
  EXPECT_EQ(linkText(other.file("to-data")), "data.txt");
  EXPECT_EQ(linkText(other.file("dangling")), "/nowhere/at/all");
  EXPECT_EQ(ReadFile(other.file("to-data")), "data") << "it leads to the moved file again";
  EXPECT_EQ(FilesBelow(other.path()), (QStringList{"dangling", "data.txt", "to-data"})) << "no temporary name stays";
}

// A move across volumes made as root hands nothing to root: files and links keep their owner and
// group (a replaced target's owner is not taken over), a file with both its set-id bits, as mv
// keeps them. A copy is the copier's own, without set-id bits.
TEST_F(FileOps, AMoveAcrossVolumesKeepsOwnerAndGroup) {
  TmpfsMount other;
  REQUIRE_MOUNT(other);
  constexpr unsigned user = 5000, group = 5001;
  auto give = [](const QString& path, unsigned owner, unsigned ownGroup, int mode) {
    ASSERT_EQ(::lchown(NativePath(path).c_str(), owner, ownGroup), 0);
    if (mode >= 0) {
      ASSERT_EQ(::chmod(NativePath(path).c_str(), mode_t(mode)), 0);
    }
  };
  MakeFile(P("tool"), "#!/bin/sh\n");
  give(P("tool"), user, group, 06750);
  MakeFile(P("notes.txt"), "notes");
  give(P("notes.txt"), user, group, 0640);
  ASSERT_EQ(::symlink("notes.txt", NativePath(P("to-notes")).c_str()), 0);
  give(P("to-notes"), user, group, -1);
  MakeFile(other.file("notes.txt"), "old");
  give(other.file("notes.txt"), 6000, 6000, 0644);
  List();
  SetGadgetState(ExistingFilesCombo, 1);
  struct stat st {};

  RunView v = Run("Copy", target.path());
  ASSERT_EQ(::stat(NativePath(target.file("tool")).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid()) << "a copy is the copier's";
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  v = Run("Move", other.path());
  EXPECT_EQ(v.statuses, QStringList(3, T(Text::GAD00260))) << v.statuses.join(" | ").toStdString();
  const struct {
    const char* name;
    unsigned mode;  // 0: a link
  } moved[] = {{"tool", 06750}, {"notes.txt", 0640}, {"to-notes", 0}};
  for (const auto& m : moved) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(::lstat(NativePath(other.file(m.name)).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_gid, group);
    if (m.mode) {
      EXPECT_EQ(st.st_mode & 07777, m.mode);
    } else {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
  EXPECT_EQ(ReadFile(other.file("notes.txt")), "notes");
}

// A copy keeps the holes of a sparse file, on one volume and onto another one too small for the
// file's full length; so does a move across volumes.
TEST_F(FileOps, CopiesAndMovesKeepTheHolesOfSparseFiles) {
  TmpfsMount small("8m");
  REQUIRE_MOUNT(small);
  constexpr off_t length = off_t(50) << 20;
  auto makeSparse = [&](const QString& path) {
    const int fd = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "middle", 6, length / 2), 6);
    ASSERT_EQ(::pwrite(fd, "tail", 4, length - 4), 4);
    ::close(fd);
  };
  auto expectSparse = [&](const QString& path) {
    SCOPED_TRACE(path.toStdString());
    struct stat st {};
    ASSERT_EQ(::stat(NativePath(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, length);
    EXPECT_LT(qint64(st.st_blocks) * 512, qint64(1) << 20) << st.st_blocks << " blocks";
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY);
    auto at = [fd](off_t offset, int count) {
      QByteArray got(count, 'x');
      return ::pread(fd, got.data(), size_t(count), offset) == count ? got : QByteArray();
    };
    EXPECT_EQ(at(0, 4), "head");
    EXPECT_EQ(at(length / 2, 6), "middle");
    EXPECT_EQ(at(length - 4, 4), "tail");
    EXPECT_EQ(at(length / 4, 4), QByteArray(4, '\0'));
    ::close(fd);
  };
  makeSparse(P("sparse.bin"));
  List();
  for (const QString& where : {target.path(), small.path()}) {
    const RunView v = Run("Copy", where);
    EXPECT_EQ(v.statuses, QStringList{T(Text::GAD00259)}) << v.statuses.join(" | ").toStdString();
    expectSparse(where + "sparse.bin");
  }
  QFile::remove(small.file("sparse.bin"));
  const RunView v = Run("Move", small.path());
  EXPECT_EQ(v.statuses, QStringList{T(Text::GAD00260)}) << v.statuses.join(" | ").toStdString();
  expectSparse(small.file("sparse.bin"));
  EXPECT_FALSE(QFile::exists(P("sparse.bin")));
}

// After a delete the listing is empty, and so is what stood beside its rows: the count, the
// title strip and the scroll bar's range.
TEST_F(FileOps, AnEmptiedListingKeepsNoCountTitlesOrScrollRange) {
  for (int i = 0; i < 80; ++i) MakeFile(P(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'))), "x");
  SetGadgetState(ColumnHeaderRowCheck, 1);
  List();
  ASSERT_EQ(GetGadgetText(ListedCountText), "80");
  ASSERT_FALSE(IsGadgetHidden(ColumnHeaderStrip));
  ASSERT_TRUE(ListScrollBar);
  ASSERT_GT(ListScrollBar->maximum(), 0);
  Run("Delete", QString());
  EXPECT_EQ(CountGadgetItems(ListingGadget), 0);
  EXPECT_EQ(GetGadgetText(ListedCountText), "0");
  EXPECT_TRUE(IsGadgetHidden(ColumnHeaderStrip));
  ASSERT_TRUE(ListScrollBar);
  EXPECT_EQ(ListScrollBar->maximum(), 0) << "no thumb to scroll rows that are gone";
  EXPECT_EQ(ListRowCount, 0);
}

// Once listed files were removed the listing on show is gone with the window's rows: an output
// or another operation asks for a new list instead of acting on rows that name deleted files.
TEST_F(FileOps, AfterARemovalThereIsNoListingToPutOutOrActOn) {
  MakeFile(P("a.txt"), "a");
  MakeFile(P("b.txt"), "b");
  List();
  Run("Delete", QString());
  ASSERT_FALSE(QFile::exists(P("a.txt")));
  EXPECT_FALSE(ListingOnShow());
  RequesterLog().clear();
  EXPECT_FALSE(ExportCsv(OutputTo(target.file("list.csv")), QStringLiteral(";"), 0));
  EXPECT_FALSE(QFile::exists(target.file("list.csv")));
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00013) + "\n" + T(Text::TXT00541));
  uitest::ClickEvent(SaveAsFileButton);
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00013) + "\n" + T(Text::TXT00541)) << "said before any file is asked for";
  SetGadgetState(DeleteOption, 1);
  uitest::ClickEvent(StartFileOperationButton);
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::TXT00541));
  EXPECT_FALSE(IsWindow(FileOperationWindow));
}

// A listed folder replaced since the listing (moved away, another made under its name) is not
// the one listed: every entry is refused as changed, and nothing under the name is touched;
// the outputs still write what was listed.
TEST_F(FileOps, AListedFolderReplacedSinceTheListingIsLeftAlone) {
  MakeFile(P("d/a.txt"), "listed a");
  MakeFile(P("d/b.txt"), "listed b");
  List(P("d/"));
  ASSERT_TRUE(QDir().rename(P("d"), P("d.listed")));
  MakeFile(P("d/a.txt"), "new a");
  MakeFile(P("d/c.txt"), "new c");
  ASSERT_TRUE(ExportCsv(OutputTo(target.file("list.csv")), QStringLiteral(";"), 1)) << ExportFailure.toStdString();
  const QByteArray csv = ReadFile(target.file("list.csv"));
  EXPECT_TRUE(csv.contains("b.txt") && !csv.contains("c.txt")) << csv.toStdString();
  const RunView v = Run("Delete", QString());
  EXPECT_EQ(v.entries, (QStringList{"a.txt", "b.txt"}));
  for (const QString& status : v.statuses) EXPECT_TRUE(status.contains(T(Text::TXT00481))) << status.toStdString();
  EXPECT_EQ(ReadFile(P("d/a.txt")), "new a");
  EXPECT_EQ(ReadFile(P("d.listed/a.txt")), "listed a");
  EXPECT_EQ(ReadFile(P("d.listed/b.txt")), "listed b");
}

TEST_F(FileOps, AMoveWhoseSourceCannotGoKeepsBothAndSaysSo) {
  TmpfsMount source, other;
  REQUIRE_MOUNT(source);
  REQUIRE_MOUNT(other);
  MakeFile(source.file("d/a.txt"), "aaa");
  List(source.file("d/"));
  ASSERT_TRUE(source.ReadOnly(true));
  const RunView v = Run("Move", other.path());
  source.ReadOnly(false);
  ASSERT_EQ(v.statuses.size(), 1);
  EXPECT_TRUE(v.statuses[0].startsWith(T(Text::TXT00480))) << v.statuses[0].toStdString();
  EXPECT_EQ(v.colours[0], FailedColour);
  EXPECT_EQ(v.counter, "0 / 1");
  EXPECT_EQ(ReadFile(source.file("d/a.txt")), "aaa");
  EXPECT_EQ(ReadFile(other.file("a.txt")), "aaa");
}

TEST_F(FileOps, AFullDiskOrAReadOnlyTargetLeavesNoPartialFile) {
  TmpfsMount tiny("1m");
  REQUIRE_MOUNT(tiny);
  MakeFile(P("big.bin"), QByteArray(3 << 20, 'x'));
  MakeFile(P("small.txt"), "small");
  List();
  RunView v = Run("Copy", tiny.path());
  ASSERT_EQ(v.statuses.size(), 2);
  EXPECT_TRUE(v.statuses[0].startsWith(T(Text::GAD00267))) << v.statuses[0].toStdString();
  EXPECT_EQ(v.statuses[1], T(Text::GAD00259));
  EXPECT_EQ(FilesBelow(tiny.path()), QStringList{"small.txt"}) << "the failed copy left nothing";

  // A full disk during a move across volumes: the source stays whole.
  QFile::remove(tiny.file("small.txt"));
  v = Run("Move", tiny.path());
  ASSERT_EQ(v.statuses.size(), 2);
  EXPECT_TRUE(v.statuses[0].startsWith(T(Text::GAD00268)));
  EXPECT_EQ(QFileInfo(P("big.bin")).size(), 3 << 20);

  QFile::remove(tiny.file("small.txt"));
  MakeFile(P("small.txt"), "small");
  List();
  ASSERT_TRUE(tiny.ReadOnly(true));
  v = Run("Copy", tiny.path());
  tiny.ReadOnly(false);
  for (const QString& s : v.statuses) EXPECT_TRUE(s.startsWith(T(Text::GAD00267))) << s.toStdString();
  EXPECT_TRUE(FilesBelow(tiny.path()).isEmpty());
}

namespace {
// A file of `size` bytes of data, every block of it written (slow to copy).
bool MakeDenseFile(const QString& path, off_t size) {
  MakeFile(path);
  const int fd = ::open(NativePath(path).c_str(), O_WRONLY);
  if (fd < 0) return false;
  const QByteArray block(1 << 20, 'b');
  bool ok = true;
  for (off_t at = 0; ok && at < size; at += block.size())
    ok = ::write(fd, block.constData(), size_t(block.size())) == block.size();
  return ::close(fd) == 0 && ok;
}
}  // namespace

TEST_F(FileOps, EscapeInTheMiddleOfALargeCopyLeavesNoPartialFile) {
  TmpfsMount fast("2g");
  REQUIRE_MOUNT(fast);
  // A source of data throughout, large to copy (the holes of a sparse one would be passed over at
  // once).
  constexpr off_t bigSize = off_t(768) << 20;
  ASSERT_TRUE(MakeDenseFile(fast.file("tree/big.bin"), bigSize));
  MakeFile(fast.file("tree/later.txt"), "later");
  List(fast.file("tree/"));
  QDir().mkpath(fast.file("out"));
  bool pressed = false;
  ScriptRequesterAnswer(AnswerYes);
  const RunView v = Run("Copy", fast.file("out/"), {}, true, [&] {
    if (pressed || GetGadgetState(FileOpFileProgressBar) <= 0) return;
    pressed = true;
    QApplication::postEvent(WindowWidget(FileOperationWindow),
                            new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  });
  ASSERT_TRUE(pressed) << "the copy ended before Escape could be pressed";
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::GAD00262));
  EXPECT_EQ(v.statuses, (QStringList{T(Text::GAD00255), T(Text::GAD00255)})) << "both keep their pending status";
  EXPECT_EQ(v.counter, "0 / 2");
  EXPECT_TRUE(FilesBelow(fast.file("out/")).isEmpty());
  EXPECT_EQ(QFileInfo(fast.file("tree/big.bin")).size(), qint64(bigSize));
}

namespace {
// Whether the lock that tells a second start about window 3 is held.
bool FileOperationLockHeld() {
  bool held = false;
  CloseNamedMutex(CreateNamedMutex("Tabulon File operation", true, &held));
  return held;
}
}  // namespace

// A request to end the program (SIGTERM at logout) during a run stops it as Escape and Yes do,
// without asking, and the window closes so that the program can end.
TEST_F(FileOps, ASignalStopsARunWithoutAskingAndClosesTheWindow) {
  TmpfsMount fast("2g");
  REQUIRE_MOUNT(fast);
  // Data throughout: the holes of a sparse file would be passed over at once.
  ASSERT_TRUE(MakeDenseFile(fast.file("tree/big.bin"), off_t(768) << 20));
  MakeFile(fast.file("tree/later.txt"), "later");
  List(fast.file("tree/"));
  QDir().mkpath(fast.file("out"));
  ConnectTerminationToWindow(MainWindow);
  bool signalled = false;
  RequesterLog().clear();
  Run("Copy", fast.file("out/"), {}, true, [&] {
    if (signalled || GetGadgetState(FileOpFileProgressBar) <= 0) return;
    signalled = true;
    ::kill(::getpid(), SIGTERM);
  });
  ASSERT_TRUE(signalled) << "the copy ended before the signal";
  EXPECT_TRUE(TerminationRequested());
  EXPECT_FALSE(RequesterLog().join('\n').contains(T(Text::GAD00262))) << "nobody is asked";
  EXPECT_TRUE(FilesBelow(fast.file("out/")).isEmpty()) << "neither a partial copy nor the next entry";
}

// The signal while the window waits for its start button: the window closes at once. While it is
// open, a second start is told so by its lock.
TEST_F(FileOps, ASignalClosesTheWaitingWindow) {
  MakeFile(P("a.txt"));
  List();
  ConnectTerminationToWindow(MainWindow);
  EXPECT_FALSE(FileOperationLockHeld());
  OpenFileOperationWindow();
  bool lockHeld = false;
  QTimer::singleShot(200, [&] {
    lockHeld = FileOperationLockHeld();
    ::kill(::getpid(), SIGTERM);
  });
  // A window still open after a minute is closed by its close box, and that is counted.
  bool closedByHand = false;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&closedByHand] {
    closedByHand = true;
    PostWindowEvent(EventKindCloseWindow, FileOperationWindow);
  });
  guard.start(60000);
  EXPECT_EQ(RunFileOperation("Delete", "Delete", QString()), 1);
  guard.stop();
  EXPECT_FALSE(closedByHand) << "the window waited for its close box";
  EXPECT_FALSE(IsWindow(FileOperationWindow));
  EXPECT_TRUE(lockHeld);
  EXPECT_FALSE(FileOperationLockHeld()) << "the lock goes with the window";
  EXPECT_TRUE(QFile::exists(P("a.txt")));
}

TEST_F(FileOps, UntickedGoneAndClosedBeforeStart) {
  MakeFile(P("a.txt"), "a");
  MakeFile(P("b.txt"), "b");
  MakeFile(P("c.txt"), "c");
  List();
  // Closed before the start: nothing happens, no end message.
  RequesterLog().clear();
  RunView v = Run("Delete", QString(), {}, false);
  EXPECT_EQ(v.result, 1);
  EXPECT_EQ(v.statuses, QStringList(3, T(Text::GAD00254)));
  EXPECT_TRUE(RequesterLog().isEmpty());
  EXPECT_TRUE(QFile::exists(P("a.txt")));

  QFile::remove(P("c.txt"));
  v = Run("Delete", QString(), [] { SetGadgetItemState(FileOpEntryList, 0, 0); });
  EXPECT_EQ(v.statuses, (QStringList{T(Text::GAD00261), T(Text::GAD00258), T(Text::GAD00266)}));
  EXPECT_EQ(v.ticked, (QList<bool>{false, false, true})) << "a vanished source keeps its tick";
  EXPECT_EQ(v.counter, "1 / 3");
  EXPECT_TRUE(QFile::exists(P("a.txt")));
  EXPECT_FALSE(QFile::exists(P("b.txt")));
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::GAD00263));

  // All unticked: nothing done, and no end message.
  MakeFile(P("d.txt"), "d");
  List();
  RequesterLog().clear();
  v = Run("Delete", QString(), [] {
    for (int i = 0; i < CountGadgetItems(FileOpEntryList); ++i) SetGadgetItemState(FileOpEntryList, i, 0);
  });
  EXPECT_EQ(v.statuses, QStringList(2, T(Text::GAD00261)));
  EXPECT_EQ(v.counter, "0 / 2");
  EXPECT_TRUE(RequesterLog().isEmpty());
}

TEST_F(FileOps, OnlyFileRowsAreOfferedAndReplicateMakesTheFolders) {
  MakeFile(P("top.txt"));
  MakeFile(P("one/a.txt"));
  MakeFile(P("one/b.txt"));
  MakeFile(P("one/two/c.txt"));
  MakeDir(target.file("one"));
  Choose({"BASE Name", "BASE Size", "BASE Path"});
  List();
  RunView v = Run("Delete", QString(), {}, false);
  EXPECT_EQ(v.entries, (QStringList{"top.txt", "one/a.txt", "one/b.txt", "one/two/c.txt"}))
      << "headings, folder rows, sums and blank rows are never offered";

  v = Run("Replicate", target.path());
  EXPECT_EQ(v.entries, (QStringList{"one/", "one/two/"}));
  EXPECT_TRUE(v.statuses[0].startsWith(T(Text::GAD00267))) << "a folder already there: failed";
  EXPECT_EQ(v.statuses[1], T(Text::GAD00259));
  EXPECT_TRUE(IsExistingFolder(target.file("one/two")));
  EXPECT_TRUE(FilesBelow(target.path()).isEmpty()) << "no file is copied";
}

// The operations take the listing on show: another folder chosen in the tree since the listing
// only says where the next listing starts. An empty listing shows the plain "0 / 0".
TEST_F(FileOps, AnotherFolderInTheTreeLeavesTheListingOnShowToActOn) {
  MakeFile(P("a.txt"));
  List();
  StartFolder = target.path();
  RunView v = Run("Delete", QString(), {}, false);
  EXPECT_EQ(v.entries, QStringList{"a.txt"});
  EXPECT_EQ(v.note, "");
  EXPECT_TRUE(QFile::exists(P("a.txt")));

  List(target.path());
  v = Run("Delete", QString(), {}, false);
  EXPECT_TRUE(v.entries.isEmpty());
  EXPECT_EQ(v.counter, "0 / 0");
  EXPECT_EQ(v.note, "");
}

TEST_F(FileOps, ChecksBeforeTheListCloseTheWindow) {
  MakeFile(P("a.txt"));
  List();
  RequesterLog().clear();
  RunView v = Run("Copy", P("a.txt/"), {}, false);
  EXPECT_EQ(v.result, 0);
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::GAD00245));

  // A volume's top folder with its subfolders: asked first, No the default.
  TmpfsMount volume;
  REQUIRE_MOUNT(volume);
  MakeFile(volume.file("x.txt"));
  List(volume.path());
  v = Run("Delete", QString(), {}, false);
  EXPECT_EQ(v.result, 0);
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::GAD00272));
  EXPECT_TRUE(QFile::exists(volume.file("x.txt")));
}

TEST_F(FileOps, RecycleFollowsTheFreedesktopTrashOnBothVolumes) {
  TempFolder home;
  qputenv("XDG_DATA_HOME", NativePath(NoSlash(home.path())).c_str());
  MakeFile(P("a b%.txt"), "a");
  MakeFile(P("sub/a b%.txt"), "second of the name");
  List();
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  RunView v = Run("Recycle", QString());
  EXPECT_EQ(v.statuses, QStringList(2, T(Text::GAD00258)));
  EXPECT_FALSE(QFile::exists(P("a b%.txt")));
  const QString trash = home.file("Trash/");
  EXPECT_EQ(FilesBelow(trash), (QStringList{"files/a b%.2.txt", "files/a b%.txt", "info/a b%.2.txt.trashinfo",
                                            "info/a b%.txt.trashinfo"}));
  EXPECT_EQ(ReadFile(trash + "files/a b%.2.txt"), "second of the name");
  const QString info = QString::fromUtf8(ReadFile(trash + "info/a b%.txt.trashinfo"));
  const QRegularExpressionMatch m =
      QRegularExpression("^\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n$").match(info);
  ASSERT_TRUE(m.hasMatch()) << info.toStdString();
  EXPECT_EQ(m.captured(1), QString::fromLatin1(QUrl::toPercentEncoding(P("a b%.txt"), "/")));
  const QDateTime deleted = QDateTime::fromString(m.captured(2), Qt::ISODate);
  EXPECT_GE(deleted, before);
  EXPECT_LE(deleted, QDateTime::currentDateTime().addSecs(1));

  // A second volume has a trash of its own at its top, with paths relative to it.
  TmpfsMount other;
  REQUIRE_MOUNT(other);
  MakeFile(other.file("docs/x.txt"), "x");
  List(other.file("docs/"));
  EXPECT_TRUE(RecycleBinDrives().contains(other.path()));
  v = Run("Recycle", QString());
  EXPECT_EQ(v.statuses, QStringList{T(Text::GAD00258)});
  const QString uid = QString::number(::getuid());
  EXPECT_EQ(FilesBelow(other.path()), (QStringList{".Trash-" + uid + "/files/x.txt", ".Trash-" + uid + "/info/x.txt.trashinfo"}));
  EXPECT_TRUE(QString::fromUtf8(ReadFile(other.file(".Trash-" + uid + "/info/x.txt.trashinfo"))).contains("\nPath=docs/x.txt\n"));
  struct stat st {};
  ::stat(NativePath(other.file(".Trash-" + uid)).c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A data folder others may change (open to all here): its trash is not used, nor the private
// folder the start gives the libraries in its place (it goes at the run's end, with whatever was
// in it), nor the trash at the top of the volume, where the user would not look. The window warns
// before the run that the volume has no trash, and each file stays where it was, saying why.
TEST_F(FileOps, RecycleWithADataFolderOthersMayChangeLeavesTheFilesWhereTheyWere) {
  TempFolder home;
  ::chmod(NativePath(home.path()).c_str(), 0777);
  qputenv("XDG_DATA_HOME", NativePath(NoSlash(home.path())).c_str());
  // The fixture sets XDG_DATA_HOME back at its end: from then on it is the user's again.
  ReplaceRefusedFolders();
  const QString replacement = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
  ASSERT_NE(WithSlash(replacement), home.path());
  MakeFile(P("a.txt"), "a");
  List();
  RequesterLog().clear();
  const RunView v = Run("Recycle", QString());
  EXPECT_EQ(ReadFile(P("a.txt")), "a");
  EXPECT_EQ(FilesBelow(home.path()), QStringList{});
  EXPECT_EQ(FilesBelow(WithSlash(replacement)), QStringList{});
  const QString volume = VolumeRootOf(Root());
  const QString why = "the trash in " + home.path() + " is not used: " + NoSlash(home.path()) +
                      ": other users can write in it; check what is in it, then remove their write: chmod go-w " +
                      NoSlash(home.path()) + ", or name a folder of your own with XDG_DATA_HOME";
  // The warning before the run says why, and what to do.
  EXPECT_EQ(RequesterLog().value(0), T(Text::GAD00229) + "\n" + T(Text::GAD00273).replace("XY", DisplayPath(volume)) +
                                         "\nT" + why.mid(1) + ".");
  ASSERT_EQ(v.statuses.size(), 1);
  EXPECT_EQ(v.statuses[0], T(Text::GAD00269) + " (" + why + ")");
  EXPECT_TRUE(ListRecycleBinCapacities().endsWith("T" + why.mid(1) + ".\r\n")) << "the sizes shown when Recycle is chosen";
}

TEST_F(FileOps, WithoutAUsableTrashTheFileStays) {
  TmpfsMount volume;
  REQUIRE_MOUNT(volume);
  MakeFile(volume.file("docs/x.txt"), "x");
  List(volume.file("docs/"));
  ASSERT_TRUE(volume.ReadOnly(true));
  RequesterLog().clear();
  const RunView v = Run("Recycle", QString(), [&] {
    EXPECT_EQ(GetGadgetItemText(FileOpEntryList, 0, 0), T(Text::GAD00254)) << "pending as a deletion after the warning";
  });
  volume.ReadOnly(false);
  const QString warning = T(Text::GAD00273).replace("XY", volume.path());
  EXPECT_EQ(RequesterLog().first(), T(Text::GAD00229) + "\n" + warning);
  EXPECT_EQ(v.note, warning);
  ASSERT_EQ(v.statuses.size(), 1);
  EXPECT_TRUE(v.statuses[0].startsWith(T(Text::GAD00269)));
  EXPECT_EQ(ReadFile(volume.file("docs/x.txt")), "x") << "never deleted instead";
}

TEST_F(FileOps, TheStartButtonsRulesAndTheWindowsSize) {
  // No listing on show: nothing to act on, whatever the tree shows.
  StartFolder = Root();
  uitest::ClickEvent(StartFileOperationButton);
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::TXT00541));
  MakeFile(P("a.txt"), "a");
  List();
  // No operation chosen (as at a first start and after a reset): the operation is asked for.
  SetGadgetState(OptionPanel, 5);
  QTest::mouseClick(GadgetWidget(StartFileOperationButton), Qt::LeftButton);
  uitest::Pump();
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::TXT00550));
  SetGadgetState(CopyOption, 1);
  SetGadgetText(TargetFolderField, QString());
  uitest::ClickEvent(StartFileOperationButton);
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::GAD00251));
  // A listing of folder sizes has no files to act on, whatever the page says by now.
  SetGadgetState(DirSizeOnlyOption, 1);
  List();
  SetGadgetState(ListNormalOption, 1);
  uitest::ClickEvent(StartFileOperationButton);
  EXPECT_EQ(RequesterLog().last(), T(Text::GAD00229) + "\n" + T(Text::GAD00249) + "\r\n" + T(Text::GAD00250));

  // Window 3: no smaller than it opened; the entry column takes up a wider window.
  OpenFileOperationWindow();
  const int w = WindowWidth(FileOperationWindow), h = WindowHeight(FileOperationWindow);
  const int column = GetGadgetColumnWidth(FileOpEntryList, 1);
  ResizeWindow(FileOperationWindow, IgnoreValue, IgnoreValue, w - 100, h - 100);
  QApplication::processEvents();
  EXPECT_GE(WindowWidth(FileOperationWindow), w);
  ResizeWindow(FileOperationWindow, IgnoreValue, IgnoreValue, w + 120, h + 50);
  QApplication::processEvents();
  EXPECT_EQ(GetGadgetColumnWidth(FileOpEntryList, 1), column + 120);
  EXPECT_EQ(GadgetY(FileOpFileProgressBar), h + 50 - Scaled(53)) << "the file bar stays with the other";
  CloseFileOperationWindow();
}

// Escape, pressed where the window has the focus, closes window 3 before the start and after
// the run, as its close box does; the note that Escape stops is there only while the run goes on.
TEST_F(FileOps, EscapeClosesTheIdleOrFinishedWindowAndTheStopNoteShowsOnlyDuringTheRun) {
  MakeFile(P("a.txt"), "a");
  MakeFile(P("b.txt"), "b");
  List();
  auto pressEscape = [] {
    QApplication::setActiveWindow(WindowWidget(FileOperationWindow));
    QWidget* focused = QApplication::focusWidget();
    QWidget* window = WindowWidget(FileOperationWindow);
    QTest::keyClick(focused && window->isAncestorOf(focused) ? focused : window, Qt::Key_Escape);
  };
  // Before the start.
  ClearWindowEvents();
  OpenFileOperationWindow();
  EXPECT_TRUE(IsGadgetHidden(FileOpEscapeText)) << "no \"Press Escape to stop\" before the start";
  QTimer::singleShot(0, pressEscape);
  RequesterLog().clear();
  EXPECT_EQ(RunFileOperation("Delete", "Delete caption", QString()), 1);
  EXPECT_FALSE(IsWindow(FileOperationWindow));
  EXPECT_TRUE(QFile::exists(P("a.txt")));
  EXPECT_TRUE(RequesterLog().isEmpty());

  // After the run.
  ClearWindowEvents();
  OpenFileOperationWindow();
  QTimer::singleShot(0, [] { PostGadgetEvent(FileOperationWindow, FileOpStartButton, EventTypeLeftClick); });
  bool noteHidden = false, pressed = false;
  QTimer after;
  QObject::connect(&after, &QTimer::timeout, [&] {
    if (pressed || !IsWindow(FileOperationWindow) || !IsGadgetDisabled(FileOpStartButton) || InLongLoopPoll()) return;
    pressed = true;
    noteHidden = IsGadgetHidden(FileOpEscapeText);
    pressEscape();
  });
  after.start(5);
  RunFileOperation("Delete", "Delete caption", QString());
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(noteHidden) << "no \"Press Escape to stop\" once the run is over";
  EXPECT_FALSE(IsWindow(FileOperationWindow));
  EXPECT_FALSE(QFile::exists(P("a.txt")));
}

// The stop question is asked on the window as it is: the counter, the entries' bar and the
// statuses agree with each other when it comes, however recently they were painted.
TEST_F(FileOps, TheStopQuestionShowsTheCountAndBarAsTheyAre) {
  constexpr int n = 4000;
  for (int i = 0; i < n; ++i) MakeFile(P(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0'))), "x");
  List();
  SetDialogsShownOffscreen(true);
  bool escaped = false, asked = false;
  QString counter;
  int bar = -1, doneRows = -1, handledRows = -1;
  bool noteShown = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // The message at the close of the window is only taken note of.
    if (box->text() != T(Text::GAD00262)) {
      box->button(QMessageBox::Ok)->click();
      return;
    }
    if (asked) return;
    asked = true;
    counter = GetGadgetText(FileOpCounterText);
    bar = GetGadgetState(FileOpProgressBar);
    noteShown = !IsGadgetHidden(FileOpEscapeText);
    doneRows = handledRows = 0;
    for (int i = 0; i < CountGadgetItems(FileOpEntryList); ++i) {
      const QString status = GetGadgetItemText(FileOpEntryList, i, 0);
      if (status == T(Text::GAD00258)) ++doneRows;
      if (status != PendingStatus(FileOperationMode::Delete)) ++handledRows;
    }
    box->button(QMessageBox::No)->click();
  });
  answer.start(2);
  // The window's own loop, Escape at the run's first look at the events, the close once the run
  // is over (a question of the run has a loop of its own, so the run's end is told by its note).
  ClearWindowEvents();
  OpenFileOperationWindow();
  QTimer::singleShot(0, [] { PostGadgetEvent(FileOperationWindow, FileOpStartButton, EventTypeLeftClick); });
  QString endCounter;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!IsWindow(FileOperationWindow)) return;
    if (InLongLoopPoll() && !escaped) {
      escaped = true;
      QApplication::postEvent(WindowWidget(FileOperationWindow), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }
    if (InLongLoopPoll() || !IsGadgetDisabled(FileOpStartButton) || !IsGadgetHidden(FileOpEscapeText) ||
        !endCounter.isEmpty())
      return;
    endCounter = GetGadgetText(FileOpCounterText);
    PostWindowEvent(EventKindCloseWindow, FileOperationWindow);
  });
  watch.start(5);
  RunFileOperation("Delete", "Delete caption", QString());
  SetDialogsShownOffscreen(false);
  ASSERT_TRUE(escaped) << "the run ended before Escape could be pressed";
  ASSERT_TRUE(asked);
  EXPECT_EQ(counter, QStringLiteral("%1 / %2").arg(doneRows).arg(n));
  EXPECT_EQ(bar, handledRows);
  EXPECT_TRUE(noteShown) << "the run says that Escape stops it";
  EXPECT_LT(handledRows, n);
  EXPECT_EQ(endCounter, QStringLiteral("%1 / %1").arg(n)) << "No goes on to the end";
}

// Entries that were all refused (each replaced by a file of the same name since the listing)
// leave the listing as it is, and the window says nothing at its close; a name holding a line
// break is shown whole in the window, the break escaped.
TEST_F(FileOps, ARunInWhichEveryEntryWasRefusedKeepsTheListing) {
  const QStringList names{"a.txt", "two\nlines.txt"};
  for (const QString& name : names) MakeFile(P(name), "listed");
  List();
  const int rows = CountGadgetItems(ListingGadget);
  for (const QString& name : names) {
    MakeFile(P(name + ".new"), "saved since");
    ASSERT_EQ(::rename(NativePath(P(name + ".new")).c_str(), NativePath(P(name)).c_str()), 0);
  }
  RequesterLog().clear();
  const RunView v = Run("Delete", QString());
  EXPECT_EQ(v.entries, (QStringList{"a.txt", "two\\nlines.txt"}));
  EXPECT_EQ(v.statuses, QStringList(2, T(Text::GAD00269) + " (" + T(Text::TXT00481) + ")"));
  EXPECT_EQ(v.counter, "0 / 2");
  EXPECT_TRUE(RequesterLog().isEmpty()) << RequesterLog().join('|').toStdString();
  EXPECT_EQ(CountGadgetItems(ListingGadget), rows);
  EXPECT_NE(ListingOnShow(), nullptr);
  for (const QString& name : names) EXPECT_EQ(ReadFile(P(name)), "saved since");
}

TEST_F(FileOps, RecycleCapacitiesReadTheDesktopsLimit) {
  TempFolder home, config;
  qputenv("XDG_DATA_HOME", NativePath(NoSlash(home.path())).c_str());
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", NativePath(NoSlash(config.path())).c_str());
  WriteFile(config.file("ktrashrc"), "[" + NoSlash(home.file("Trash")).toUtf8() + "]\nPercent=10\nUseSizeLimit=true\n");
  const QString volume = VolumeRootOf(home.path());
  const qint64 limit = TrashSizeLimit(home.file("Trash/"));
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(NativePath(home.path()).c_str(), &vfs), 0);
  EXPECT_NEAR(double(limit), double(vfs.f_blocks) * vfs.f_frsize / 10, 4096.0);
  const qint64 mb = limit >> 20;
  RequesterLog().clear();
  uitest::ClickEvent(RecycleOption);
  const QString shown = RequesterLog().last();
  EXPECT_TRUE(shown.startsWith(T(Text::GAD00239) + "\n" + T(Text::GAD00240) + "\r\n\r\n" + T(Text::GAD00241) + "\r\n\r\n"));
  const QString line = volume + "   " + FormatNumberByMask("###'###'##0 MegaBytes", mb) + "    (" +
                       QString::number(double(float(mb) / 1024.0f), 'f', 2) + " GigaBytes)\r\n";
  EXPECT_TRUE(shown.contains(line)) << shown.toStdString() << "\n" << line.toStdString();
  if (oldConfig.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
  else qputenv("XDG_CONFIG_HOME", oldConfig);
}

namespace {

// A file as if just listed: its folder open, its identity as it is now.
ListedSource SourceAt(const QString& path) {
  ListedSource s;
  s.folder = WrapFolderDescriptor(::open(NativePath(ParentFolder(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  s.name = NativePath(FileNamePart(path));
  if (s.folder) ::fstatat(s.folder->fd, s.name.c_str(), &s.status, AT_SYMLINK_NOFOLLOW);
  s.listed.folderId = 0;
  s.listed.known = true;
  s.listed.device = s.status.st_dev;
  s.listed.inode = s.status.st_ino;
  return s;
}

}  // namespace

namespace {

// Whoever drives a run without window 3: answers as told and keeps what it hears.
struct RecordingReporter : FileOperationReporter {
  std::vector<int> unchosen;
  int stopBefore = -1;      // the entry before which the stop is asked for
  bool cancelCopy = false;  // cancels every copy at its first chunk
  int asked = 0;
  QString states;  // one letter an entry report: D done, F failed, M missing, S skipped
  QList<int> reported;
  qint64 copied = 0;
  int handled = 0, done = 0;

  bool StopRequested() override { return asked++ == stopBefore; }
  bool Chosen(int index) override { return std::find(unchosen.begin(), unchosen.end(), index) == unchosen.end(); }
  void EntryStarted(int) override {}
  void EntryFinished(int index, const EntryStatus& status) override {
    reported << index;
    states += QString("DFMS").at(int(status.state));
  }
  bool CopyProgress(qint64, qint64 bytes) override {
    copied += bytes;
    return cancelCopy;
  }
  void Progress(int handledSoFar, int doneSoFar) override {
    handled = handledSoFar;
    done = doneSoFar;
  }
};

}  // namespace

// A user's move across volumes gives only what the user may give: his own file keeps its set-id
// bits (which his writing the copy would clear), a group he is not in becomes his own and its
// set-group bit goes with it. Neither fails the move.
TEST_F(FileOps, AUsersMoveAcrossVolumesKeepsWhatTheUserMayGive) {
  TmpfsMount other;
  REQUIRE_MOUNT(other);
  constexpr unsigned foreignGroup = 5001;
  MakeFile(P("own/tool"), "#!/bin/sh\n");
  MakeFile(P("own/shared"), "shared");
  const struct {
    const char* name;
    unsigned group;
    mode_t mode;
  } files[] = {{"own/tool", NobodyId, 06755}, {"own/shared", foreignGroup, 02750}};
  for (const auto& f : files) {
    ASSERT_EQ(::chown(NativePath(P(f.name)).c_str(), NobodyId, f.group), 0);
    ASSERT_EQ(::chmod(NativePath(P(f.name)).c_str(), f.mode), 0);
  }
  for (const QString& folder : {Root(), P("own"), other.path()}) ::chmod(NativePath(folder).c_str(), 0777);
  List(P("own/"));
  // The user reads the listing's database.
  ASSERT_EQ(QProcess::execute("chmod", {"-R", "a+rwX", work.path()}), 0);
  const int result = RunAsNobody([&] {
    FileOperationOptions options = FileOperationOn(ListingOnShow(), FileOperationMode::Move);
    options.targetFolder = other.path();
    FileOperation operation(options);
    if (operation.Prepare().size() != 2) return 1;
    RecordingReporter reporter;
    operation.Run(reporter);
    return reporter.states == "DD" ? 0 : 2;
  });
  ASSERT_EQ(result, 0);
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(other.file("tool")).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, NobodyId);
  EXPECT_EQ(st.st_gid, NobodyId);
  EXPECT_EQ(st.st_mode & 07777, 06755u);
  ASSERT_EQ(::stat(NativePath(other.file("shared")).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, NobodyId);
  EXPECT_EQ(st.st_gid, NobodyId) << "a group the user is not in";
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_FALSE(QFile::exists(P("own/tool")));
}

// The operations need no window: a run takes its options as a record and tells a reporter of
// each entry, its progress, and asks it whether to stop and which entries are chosen.
TEST_F(FileOps, ARunWithoutItsWindowReportsEachEntryToItsReporter) {
  struct Case {
    const char* name;
    FileOperationMode mode;
    std::vector<int> unchosen;
    int stopBefore;
    bool cancelCopy;
    QString states;
    QStringList targetFiles, sourcesLeft;
    FileOperationSummary summary;
  };
  const QStringList all{"a.txt", "sub/b.txt", "sub/deeper/c.txt"};
  const Case cases[] = {
      {"copy, one entry not chosen", FileOperationMode::Copy, {1}, -1, false, "DSD", {"a.txt", "sub/deeper/c.txt"}, all,
       {3, 2, 2, false}},
      {"copy, stopped before the second entry", FileOperationMode::Copy, {}, 1, false, "D", {"a.txt"}, all,
       {1, 1, 1, true}},
      {"copy cancelled in the first file", FileOperationMode::Copy, {}, -1, true, "", {}, all, {0, 0, 0, true}},
      {"move", FileOperationMode::Move, {}, -1, false, "DDD", all, {}, {3, 3, 3, false}},
      {"delete, one entry not chosen", FileOperationMode::Delete, {0}, -1, false, "SDD", {}, {"a.txt"},
       {3, 2, 2, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder into;
    ASSERT_TRUE(QDir(Root()).removeRecursively());
    MakeFile(P("a.txt"), "aaa");
    MakeFile(P("sub/b.txt"), "bbbb");
    MakeFile(P("sub/deeper/c.txt"), "c");
    List();
    FileOperationOptions options = FileOperationOn(ListingOnShow(), c.mode);
    if (c.mode == FileOperationMode::Copy || c.mode == FileOperationMode::Move) options.targetFolder = into.path();
    FileOperation operation(options);
    EXPECT_EQ(operation.Prepare(), all);
    RecordingReporter reporter;
    reporter.unchosen = c.unchosen;
    reporter.stopBefore = c.stopBefore;
    reporter.cancelCopy = c.cancelCopy;
    const FileOperationSummary summary = operation.Run(reporter);
    EXPECT_FALSE(IsWindow(FileOperationWindow));
    EXPECT_EQ(reporter.states, c.states);
    EXPECT_EQ(summary.handled, c.summary.handled);
    EXPECT_EQ(summary.done, c.summary.done);
    EXPECT_EQ(summary.processed, c.summary.processed);
    EXPECT_EQ(summary.stopped, c.summary.stopped);
    EXPECT_EQ(reporter.handled, summary.handled) << "the last progress is the run's end";
    EXPECT_EQ(reporter.done, summary.done);
    EXPECT_EQ(FilesBelow(into.path()), c.targetFiles) << "nothing half-written stays";
    EXPECT_EQ(FilesBelow(Root()), c.sourcesLeft);
    if (c.mode == FileOperationMode::Copy && !c.cancelCopy) {
      EXPECT_GT(reporter.copied, 0) << "a copy reports its progress";
    }
  }
  EXPECT_GT(ListRowCount, 0) << "emptying the listing after a removal is the window's part";
}

// Copies are committed in batches: an entry is reported done only once its copy is whole under
// its name (a name taken between the copy's write and its commit fails that entry alone and is
// kept), entries are reported in their order, and a full disk part-way fails only what did not
// fit.
TEST_F(FileOps, CopiesAreReportedDoneOnlyOnceCommittedAndInTheirOrder) {
  struct Planting : RecordingReporter {
    QString into;
    QStringList sources;
    int plantAt = -1;
    bool planted = false;
    QStringList wholeWhenDone;
    void EntryStarted(int index) override {
      // The copy of the entry before this one is written but not committed yet.
      if (index == plantAt) {
        const int fd = ::open(NativePath(into + sources[index - 1]).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        planted = fd >= 0 && ::write(fd, "planted", 7) == 7;
        if (fd >= 0) ::close(fd);
      }
    }
    void EntryFinished(int index, const EntryStatus& status) override {
      RecordingReporter::EntryFinished(index, status);
      if (status.state == EntryState::Done && ReadFile(into + sources[index]) == ReadFile(root + sources[index]))
        wholeWhenDone << sources[index];
    }
    QString root;
  };
  struct Case {
    const char* name;
    bool tiny;
    int plantAt;
    QString states;
  };
  const QStringList sources{"a.bin", "b.bin", "c.bin"};
  for (const Case& c : {Case{"a name taken before the commit", false, 2, "DFD"},
                        Case{"a full disk part-way", true, -1, "DFD"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(Root()).removeRecursively());
    TmpfsMount tiny("1m");
    TempFolder disk;
    if (c.tiny) REQUIRE_MOUNT(tiny);
    const QString into = c.tiny ? tiny.path() : disk.path();
    MakeFile(P("a.bin"), QByteArray(300 << 10, 'a'));
    MakeFile(P("b.bin"), QByteArray(c.tiny ? 900 << 10 : 10, 'b'));
    MakeFile(P("c.bin"), QByteArray(100 << 10, 'c'));
    List();
    FileOperationOptions options = FileOperationOn(ListingOnShow(), FileOperationMode::Copy);
    options.targetFolder = into;
    FileOperation operation(options);
    ASSERT_EQ(operation.Prepare(), sources);
    Planting reporter;
    reporter.into = into;
    reporter.root = Root();
    reporter.sources = sources;
    reporter.plantAt = c.plantAt;
    const FileOperationSummary summary = operation.Run(reporter);
    if (c.plantAt >= 0) {
      ASSERT_TRUE(reporter.planted) << "the copy before was named before its batch was committed";
      EXPECT_EQ(ReadFile(into + "b.bin"), "planted");
    }
    EXPECT_EQ(reporter.states, c.states);
    EXPECT_EQ(reporter.reported, (QList<int>{0, 1, 2}));
    EXPECT_EQ(reporter.wholeWhenDone, (QStringList{"a.bin", "c.bin"})) << "each done entry was whole when shown";
    EXPECT_EQ(summary.done, 2);
    EXPECT_EQ(reporter.done, 2);
    EXPECT_EQ(FilesBelow(into), c.tiny ? (QStringList{"a.bin", "c.bin"}) : sources) << "nothing half-written stays";
  }
}

namespace {
// Four small files, then a large one of data throughout, then one more small file: listed in this
// order below `tree/`, to be copied into `out/`.
const QStringList SmallLargeSmall{"a1.txt", "a2.txt", "a3.txt", "a4.txt", "m.bin", "z.txt"};
constexpr off_t LargeSize = off_t(64) << 20;  // eight chunks of a copy
bool MakeSmallLargeSmall(const TmpfsMount& fast) {
  for (const QString& name : SmallLargeSmall)
    if (name != "m.bin") MakeFile(fast.file("tree/" + name), name.toUtf8());
  return MakeDenseFile(fast.file("tree/m.bin"), LargeSize) && QDir().mkpath(fast.file("out"));
}

// A slow disk under the copy of the large file, worked from inside that copy: its first step
// takes longer than copies wait to be handed to their commit (a second); the later ones wait until
// the four files before it are in place (their commit ran meanwhile) and then give the run a
// moment to report them. Nothing waits once they are `shown`.
struct SlowLargeCopy {
  QString out;
  QElapsedTimer since;
  void Step(bool shown) {
    if (shown) return;
    if (!since.isValid()) {
      since.start();
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      return;
    }
    auto placed = [this] {
      return std::all_of(SmallLargeSmall.begin(), SmallLargeSmall.begin() + 4,
                         [this](const QString& name) { return QFileInfo::exists(out + name); });
    };
    while (!placed() && since.elapsed() < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
};
}  // namespace

// The copies before a large file are committed while it is copied, and reported done, with the
// count of done entries, before its copy ends; the last count is the run's.
TEST_F(FileOps, TheCopiesBeforeALargeFileAreReportedDoneWhileItIsCopied) {
  TmpfsMount fast("512m");
  REQUIRE_MOUNT(fast);
  ASSERT_TRUE(MakeSmallLargeSmall(fast));
  List(fast.file("tree/"));
  FileOperationOptions options = FileOperationOn(ListingOnShow(), FileOperationMode::Copy);
  options.targetFolder = fast.file("out/");
  FileOperation operation(options);
  ASSERT_EQ(operation.Prepare(), SmallLargeSmall);
  struct Watching : RecordingReporter {
    SlowLargeCopy disk;
    // What had been reported at the last progress of the large file.
    QString statesSeen;
    int handledSeen = -1, doneSeen = -1;
    bool CopyProgress(qint64 total, qint64 bytes) override {
      RecordingReporter::CopyProgress(total, bytes);
      if (total != LargeSize) return false;
      statesSeen = states;
      handledSeen = handled;
      doneSeen = done;
      disk.Step(states.size() == 4 && done == 4);
      return false;
    }
  } reporter;
  reporter.disk.out = fast.file("out/");
  const FileOperationSummary summary = operation.Run(reporter);
  EXPECT_EQ(reporter.statesSeen, QStringLiteral("DDDD")) << "the files before it are reported before its copy ends";
  EXPECT_EQ(reporter.doneSeen, 4);
  EXPECT_EQ(reporter.handledSeen, 4);
  EXPECT_EQ(reporter.states, "DDDDDD");
  EXPECT_EQ(reporter.done, 6) << "the last count is the run's";
  EXPECT_EQ(summary.done, 6);
  EXPECT_EQ(QFileInfo(fast.file("out/m.bin")).size(), qint64(LargeSize));
}

// The window shows the same while the large file is copied: the entries before it done, each with
// its status, the counter and the entries' bar moved on; what came within the least time between
// two paints is painted once it has passed, not held back until the next entry.
TEST_F(FileOps, TheWindowShowsTheCopiesBeforeALargeFileDoneWhileItIsCopied) {
  TmpfsMount fast("512m");
  REQUIRE_MOUNT(fast);
  ASSERT_TRUE(MakeSmallLargeSmall(fast));
  List(fast.file("tree/"));
  const std::string large = NativePath(fast.file("tree/m.bin"));
  // Whether the run holds the large file open: it is being copied.
  auto copyingLarge = [&large] {
    QDirIterator fds(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (fds.hasNext()) {
      char target[4096];
      const std::string fd = NativePath(fds.next());
      const ssize_t n = ::readlink(fd.c_str(), target, sizeof target);
      if (n > 0 && std::string(target, std::size_t(n)) == large) return true;
    }
    return false;
  };
  SlowLargeCopy disk;
  disk.out = fast.file("out/");
  QStringList statuses;
  QString counter;
  int bar = -1;
  const RunView v = Run("Copy", fast.file("out/"), {}, true, [&] {
    // Every chunk of a copy looks at the window (the looks are at least 25 ms apart).
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (!copyingLarge()) return;
    statuses.clear();
    for (int i = 0; i < CountGadgetItems(FileOpEntryList); ++i) statuses << GetGadgetItemText(FileOpEntryList, i, 0);
    counter = GetGadgetText(FileOpCounterText);
    bar = GetGadgetState(FileOpProgressBar);
    disk.Step(counter == "4 / 6" && statuses.count(T(Text::GAD00259)) == 4);
  });
  const QString done = T(Text::GAD00259), pending = T(Text::GAD00255);
  EXPECT_EQ(statuses, (QStringList{done, done, done, done, pending, pending})) << "while the large file was copied";
  EXPECT_EQ(counter, QStringLiteral("4 / 6"));
  EXPECT_EQ(bar, 4);
  EXPECT_EQ(v.statuses, QStringList(6, done));
  EXPECT_EQ(v.counter, "6 / 6");
}

// Files that follow one another into one folder share it; a folder removed between two of them
// is made anew, and one that became a file fails that entry alone.
TEST_F(FileOps, CopiesShareTheirTargetFolderAndSurviveItsRemoval) {
  MakeFile(P("one"), "1");
  MakeFile(P("two"), "22");
  TargetFolders folders(target.path());
  auto copy = [&](const QString& source, const QString& to) {
    return CopyListedFile(SourceAt(source), to, false, false, false, folders);
  };
  EXPECT_EQ(copy(P("one"), target.file("f/one")).outcome, EntryOutcome::Done);
  EXPECT_FALSE(folders.Leaves(target.file("f/two")));
  EXPECT_TRUE(folders.Leaves(target.file("g/two")));
  ASSERT_TRUE(QDir(target.file("f")).removeRecursively());
  EXPECT_EQ(copy(P("two"), target.file("f/two")).outcome, EntryOutcome::Done);
  MakeFile(target.file("h"), "a file where a folder should be");
  const EntryResult blocked = copy(P("one"), target.file("h/one"));
  EXPECT_EQ(blocked.outcome, EntryOutcome::Failed);
  EXPECT_FALSE(blocked.reason.isEmpty());
  EXPECT_TRUE(folders.Settle(nullptr));
  EXPECT_EQ(FilesBelow(target.path()), (QStringList{"f/two", "h"}));
  EXPECT_EQ(ReadFile(target.file("f/two")), "22");
}

namespace {

// A shell command run as the unprivileged user nobody; its exit code.
int AsNobody(const QString& command) {
  const QStringList setpriv = AsNobodyCommand();
  return RunProgram(setpriv.first(), setpriv.mid(1) + QStringList{"sh", "-c", command}, {});
}

void GiveToNobody(const QString& path) { ::lchown(NativePath(NoSlash(path)).c_str(), NobodyId, NobodyId); }

QString Quoted(const QString& path) { return "'" + NoSlash(path) + "'"; }

}  // namespace

// Another user swaps a listed folder for a link to root's private folder after the listing: no
// operation reaches through it; each entry fails, and neither the private file nor the listed one
// is touched.
TEST_F(FileOps, FolderLinksSwappedInAfterTheListingAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ::chmod(NativePath(NoSlash(Root())).c_str(), 0755);
  TempFolder home;
  qputenv("XDG_DATA_HOME", NativePath(NoSlash(home.path())).c_str());
  SetGadgetState(ExistingFilesCombo, 1);
  for (const char* mode : {"Delete", "Recycle", "Copy", "Move"}) {
    SCOPED_TRACE(mode);
    QDir(P("shared")).removeRecursively();
    QDir(P("private")).removeRecursively();
    QDir(target.path()).removeRecursively();
    QDir().mkpath(target.path());
    MakeFile(P("private/victim"), "root's own");
    ::chmod(NativePath(P("private")).c_str(), 0700);
    MakeFile(P("shared/sub/victim"), "listed");
    for (const QString& p : {P("shared"), P("shared/sub"), P("shared/sub/victim")}) GiveToNobody(p);
    // What the copy would bring out lies in the target: one that reads through the link.
    MakeFile(target.file("sub/victim"), "old target");
    List(P("shared/"));
    ASSERT_EQ(AsNobody("cd " + Quoted(P("shared")) + " && mv sub sub.old && ln -s ../private sub"), 0);
    const RunView v = Run(mode, QString(mode) == "Copy" || QString(mode) == "Move" ? target.path() : QString());
    ASSERT_EQ(v.statuses.size(), 1);
    EXPECT_EQ(v.colours[0], FailedColour) << v.statuses[0].toStdString();
    EXPECT_TRUE(v.statuses[0].contains("changed since the listing")) << v.statuses[0].toStdString();
    EXPECT_EQ(ReadFile(P("private/victim")), "root's own");
    EXPECT_EQ(ReadFile(P("shared/sub.old/victim")), "listed");
    EXPECT_EQ(ReadFile(target.file("sub/victim")), "old target");
  }
}

// An editor that saves by rename puts another file under the listed name; a followed folder link
// pointed elsewhere leads to other files under the listed names. Neither is acted on; a link
// that still leads where it led is followed again.
TEST_F(FileOps, AnEntryReplacedOrReachedAnotherWaySinceTheListingIsLeftAlone) {
  MakeFile(P("doc.txt"), "as listed");
  MakeFile(P("real/in.txt"), "in");
  MakeFile(target.file("kept/k.txt"), "k");
  MakeFile(target.file("other/in.txt"), "not listed");
  MakeFile(target.file("first/in.txt"), "listed through a link");
  ASSERT_EQ(::symlink(NativePath(target.file("first")).c_str(), NativePath(P("via")).c_str()), 0);
  ASSERT_EQ(::symlink(NativePath(target.file("kept")).c_str(), NativePath(P("stay")).c_str()), 0);
  SetMenuItemState(MainMenu, MenuFollowReparsePoints, 1);
  List();
  SetMenuItemState(MainMenu, MenuFollowReparsePoints, 0);
  MakeFile(P("doc.txt.new"), "saved by the editor");
  ASSERT_EQ(::rename(NativePath(P("doc.txt.new")).c_str(), NativePath(P("doc.txt")).c_str()), 0);
  ASSERT_EQ(::unlink(NativePath(P("via")).c_str()), 0);
  ASSERT_EQ(::symlink(NativePath(target.file("other")).c_str(), NativePath(P("via")).c_str()), 0);

  const RunView v = Run("Delete", QString());
  QMap<QString, QString> status;
  for (int i = 0; i < v.entries.size(); ++i) status[v.entries[i]] = v.statuses[i];
  EXPECT_EQ(status.keys(), (QStringList{"doc.txt", "real/in.txt", "stay/k.txt", "via/in.txt"}));
  const QString changed = T(Text::GAD00269) + " (" + T(Text::TXT00481) + ")";
  EXPECT_EQ(status["doc.txt"], changed);
  EXPECT_EQ(status["via/in.txt"], changed);
  EXPECT_EQ(status["real/in.txt"], T(Text::GAD00258));
  EXPECT_EQ(status["stay/k.txt"], T(Text::GAD00258)) << "a link that leads where it led is followed";
  EXPECT_EQ(ReadFile(P("doc.txt")), "saved by the editor");
  EXPECT_EQ(ReadFile(target.file("other/in.txt")), "not listed");
  EXPECT_EQ(ReadFile(target.file("first/in.txt")), "listed through a link");
  EXPECT_FALSE(QFile::exists(P("real/in.txt")));
  EXPECT_FALSE(QFile::exists(target.file("kept/k.txt")));
}

// A copy spread over several commits (a low limit of open files makes them small), with entries
// that fail at once among them: each entry gets its own result, and the counter the copies made.
TEST_F(FileOps, ACopyOverSeveralCommitsReportsEachEntryItsOwnResult) {
  const int count = 200;
  const QList<int> kept{0, 7, 64, 65, 130, count - 1};  // their targets exist: rule 0 fails them
  auto name = [](int i) { return QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0')); };
  for (int i = 0; i < count; ++i) MakeFile(P(name(i)), QByteArray::number(i));
  for (int i : kept) MakeFile(target.file(name(i)), "old");
  List();
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  struct rlimit few = limit;
  few.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);  // 64 files a commit
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  const RunView v = Run("Copy", target.path());
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ASSERT_EQ(v.statuses.size(), count);
  for (int i = 0; i < count; ++i) {
    if (kept.contains(i)) {
      EXPECT_TRUE(v.statuses[i].startsWith(T(Text::GAD00267))) << i << " " << v.statuses[i].toStdString();
      EXPECT_EQ(ReadFile(target.file(name(i))), "old") << i;
    } else {
      EXPECT_EQ(v.statuses[i], T(Text::GAD00259)) << i;
      EXPECT_EQ(ReadFile(target.file(name(i))), QByteArray::number(i)) << i;
    }
  }
  EXPECT_EQ(v.counter, QString::number(count - kept.size()) + " / " + QString::number(count));
}

// A copy opens each listed file itself and compares it with what was listed: a file saved by
// rename under the listed name, and a link put where a file was listed, are not copied.
TEST_F(FileOps, ACopyLeavesAnEntryReplacedSinceTheListing) {
  MakeFile(P("a.txt"), "as listed");
  MakeFile(P("b.txt"), "as listed");
  MakeFile(P("c.txt"), "unchanged");
  MakeFile(target.file("elsewhere/x.txt"), "not listed");
  List();
  MakeFile(P("a.txt.new"), "saved by the editor");
  ASSERT_EQ(::rename(NativePath(P("a.txt.new")).c_str(), NativePath(P("a.txt")).c_str()), 0);
  ASSERT_EQ(::unlink(NativePath(P("b.txt")).c_str()), 0);
  ASSERT_EQ(::symlink(NativePath(target.file("elsewhere/x.txt")).c_str(), NativePath(P("b.txt")).c_str()), 0);
  const QString out = target.file("out/");
  ASSERT_TRUE(QDir().mkpath(out));
  const RunView v = Run("Copy", out);
  const QString changed = T(Text::GAD00267) + " (" + T(Text::TXT00481) + ")";
  EXPECT_EQ(v.statuses, (QStringList{changed, changed, T(Text::GAD00259)}));
  EXPECT_EQ(FilesBelow(out), QStringList{"c.txt"});
}

// Another user's folder inside the target tree, with links planted in it: Replicate makes no
// folder through them, and a copy that replaces existing files neither writes through a link at
// the target's name nor changes the mode of the file behind it.
TEST_F(FileOps, TargetsAreNotReachedThroughLinksPlantedInTheTargetTree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  MakeFile(P("one/a.txt"), "new a");
  MakeFile(P("one/two/three/c.txt"), "new c");
  MakeFile(P("private/secret"), "secret");
  ::chmod(NativePath(P("private/secret")).c_str(), 0444);
  ::chmod(NativePath(P("private")).c_str(), 0700);
  ::chmod(NativePath(NoSlash(target.path())).c_str(), 0755);
  QDir().mkpath(target.file("one"));
  GiveToNobody(target.file("one"));
  ASSERT_EQ(AsNobody("cd " + Quoted(target.file("one")) + " && ln -s " + Quoted(P("private")) + " two && ln -s " +
                     Quoted(P("private/secret")) + " a.txt"),
            0);
  Choose({"BASE Name"});
  List(P("one/"));
  SetGadgetState(ExistingFilesCombo, 1);
  const QString refused = "link of another user";
  for (const char* mode : {"Replicate", "Copy"}) {
    SCOPED_TRACE(mode);
    const RunView v = Run(mode, target.file("one/"));
    ASSERT_FALSE(v.statuses.isEmpty());
    for (int i = 0; i < v.statuses.size(); ++i) {
      EXPECT_EQ(v.colours[i], FailedColour) << v.entries[i].toStdString() << ": " << v.statuses[i].toStdString();
      if (v.entries[i] != "two/") {
        EXPECT_TRUE(v.statuses[i].contains(refused)) << v.statuses[i].toStdString();
      }
    }
  }
  EXPECT_EQ(FilesBelow(P("private/")), QStringList{"secret"});
  EXPECT_EQ(QDir(P("private")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"secret"});
  EXPECT_EQ(ReadFile(P("private/secret")), "secret");
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(P("private/secret")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "its mode was never lifted";
}

// Another user's entries at the target names, with existing files replaced: a move refuses
// what a copy refuses there, in the copy's words, without following the link or replacing the
// entry; both leave the source where it is.
TEST_F(FileOps, AMoveRefusesAnotherUsersEntriesAtTargetNamesAsACopyDoes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const struct {
    const char* name;
    const char* plant;  // run by nobody in the target folder
    const char* refused;
  } cases[] = {
      {"link.txt", "ln -s ../elsewhere/kept link.txt", "is a link of another user; it is not followed"},
      {"fifo.txt", "mkfifo fifo.txt", "is not a regular file"},
  };
  MakeFile(target.file("elsewhere/kept"), "not to be replaced");
  ::chmod(NativePath(NoSlash(target.path())).c_str(), 0755);
  const QString into = target.file("shared/");
  QDir().mkpath(into);
  GiveToNobody(into);
  for (const auto& c : cases) {
    MakeFile(P(c.name), "listed");
    ASSERT_EQ(AsNobody("cd " + Quoted(into) + " && " + c.plant), 0) << c.name;
  }
  Choose({"BASE Name"});
  List();
  SetGadgetState(ExistingFilesCombo, 1);
  for (const char* mode : {"Copy", "Move"}) {
    SCOPED_TRACE(mode);
    const RunView v = Run(mode, into);
    ASSERT_EQ(v.entries.size(), int(std::size(cases)));
    for (const auto& c : cases) {
      const qsizetype i = v.entries.indexOf(c.name);
      ASSERT_GE(i, 0) << c.name;
      EXPECT_EQ(v.colours[i], FailedColour) << c.name << ": " << v.statuses[i].toStdString();
      EXPECT_TRUE(v.statuses[i].contains(c.refused)) << v.statuses[i].toStdString();
      EXPECT_EQ(ReadFile(P(c.name)), "listed") << c.name;
      struct stat st {};
      ASSERT_EQ(::lstat(NativePath(into + c.name).c_str(), &st), 0) << c.name;
      EXPECT_EQ(st.st_uid, NobodyId) << c.name << " is still the planted entry";
    }
    EXPECT_EQ(ReadFile(target.file("elsewhere/kept")), "not to be replaced");
  }
}

// Root may replace another user's file in a sticky folder, as cp and mv do (the sticky bit does
// not hold root back): Copy and Move, on one volume and across volumes, alike; and "keep existing
// files" keeps it alike.
TEST_F(FileOps, AsRootCopyAndMoveReplaceAnotherUsersFileInAStickyFolderAlike) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as root over a second user's file";
  TmpfsMount other;
  REQUIRE_MOUNT(other);
  ::chmod(NativePath(NoSlash(target.path())).c_str(), 0755);
  const QString here = target.file("shared/"), there = other.file("shared/");
  for (const QString& folder : {here, there}) {
    QDir().mkpath(folder);
    ASSERT_EQ(::chmod(NativePath(folder).c_str(), 01777), 0);
  }
  const struct {
    const char* mode;
    const QString& folder;
    bool replace;
  } runs[] = {
      {"Copy", here, false}, {"Move", here, false}, {"Move", there, false},
      {"Copy", here, true},  {"Move", here, true},  {"Move", there, true},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(std::string(r.mode) + (r.folder == here ? " here" : " there") + (r.replace ? ", replace" : ", keep"));
    const QString theirs = r.folder + "theirs.txt";
    QFile::remove(theirs);
    MakeFile(theirs, "theirs");
    ASSERT_EQ(::chown(NativePath(theirs).c_str(), NobodyId, NobodyId), 0);
    MakeFile(P("theirs.txt"), "listed");
    List();
    SetGadgetState(ExistingFilesCombo, r.replace ? 1 : 0);
    const RunView v = Run(r.mode, r.folder);
    ASSERT_EQ(v.statuses.size(), 1);
    if (r.replace) {
      EXPECT_EQ(v.colours[0], DoneColour) << v.statuses[0].toStdString();
      EXPECT_EQ(ReadFile(theirs), "listed");
      // A copy keeps the replaced file's owner, as cp does; a moved file keeps its own, as mv does.
      struct stat st {};
      ASSERT_EQ(::stat(NativePath(theirs).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, std::string(r.mode) == "Copy" ? NobodyId : 0u);
    } else {
      EXPECT_TRUE(v.statuses[0].contains("the target exists")) << v.statuses[0].toStdString();
      EXPECT_EQ(ReadFile(theirs), "theirs");
    }
  }
}

namespace {

// The names in a folder as their own bytes, sorted.
std::vector<std::string> RawNames(const QString& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(NativePath(folder).c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file's bytes, by its name's own bytes.
QByteArray RawRead(const std::string& path) {
  QByteArray bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[4096];
  for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  if (fd >= 0) ::close(fd);
  return bytes;
}

}  // namespace

// The trash records a name's own bytes, so a restore makes the same name, also one that is not
// UTF-8; a name too long to take ".trashinfo" goes in under a shorter, unique name of whole
// characters, its description keeping the whole path.
TEST_F(FileOps, RecycleKeepsNamesThatAreNotUtf8AndNamesOfAnyLength) {
  TempFolder home;
  qputenv("XDG_DATA_HOME", NativePath(NoSlash(home.path())).c_str());
  std::string accented;
  for (int i = 0; i < 125; ++i) accented += "\xC3\xA9";
  const std::vector<std::string> names = {"bad\xFF\xFE.bin", std::string(245, 'x') + "A.txt",
                                          std::string(245, 'x') + "B.txt", accented + ".txt"};
  for (const std::string& name : names) {
    const int fd = ::open((NativePath(Root()) + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name.size();
    ASSERT_EQ(::write(fd, name.data(), name.size()), ssize_t(name.size()));
    ::close(fd);
  }
  List();
  const RunView v = Run("Recycle", QString());
  EXPECT_EQ(v.statuses, QStringList(4, T(Text::GAD00258)));
  EXPECT_TRUE(RawNames(Root()).empty());

  const QString trash = home.file("Trash/");
  const std::vector<std::string> files = RawNames(trash + "files/"), infos = RawNames(trash + "info/");
  ASSERT_EQ(files.size(), 4u);
  std::vector<std::string> restored;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_LE(file.size() + std::strlen(".trashinfo"), 255u);
    if (file.starts_with("\xC3\xA9")) {
      EXPECT_TRUE(QUtf8StringView(file).isValidUtf8()) << "cut between characters";
    }
    EXPECT_NE(std::find(infos.begin(), infos.end(), file + ".trashinfo"), infos.end());
    const QByteArray info = RawRead(NativePath(trash + "info/") + file + ".trashinfo");
    const qsizetype at = info.indexOf("\nPath=") + 6;
    const QByteArray recorded = info.mid(at, info.indexOf('\n', at) - at);
    const std::string original = QByteArray::fromPercentEncoding(recorded).toStdString();
    ASSERT_TRUE(original.starts_with(NativePath(Root()))) << original;
    const std::string name = original.substr(NativePath(Root()).size());
    // The file in the trash is the one its description names.
    EXPECT_EQ(RawRead(NativePath(trash + "files/") + file), QByteArray::fromStdString(name));
    restored.push_back(name);
  }
  std::sort(restored.begin(), restored.end());
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(restored, expected);
  const QByteArray bad = RawRead(NativePath(trash + "info/") + "bad\xFF\xFE.bin.trashinfo");
  EXPECT_TRUE(bad.contains("bad%FF%FE.bin\n")) << bad.toStdString();
}
