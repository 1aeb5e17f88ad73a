// The folders a run makes for itself: held by a lock for as long as the run lives, so another run
// (in whatever pid namespace) removes only those no run holds; and the targets refused for lying
// in a run's stand-in.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "common/paths.h"
#include "common/run_folders.h"
#include "test_support.h"

namespace {

// A process id that no process has: a child's that ended and was reaped.
pid_t GonePid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Another process that makes `folder` and holds its lock, as a run in another pid namespace
// does, whose id in the folder's name means nothing here; it lets go when the object goes.
class OtherHolder {
 public:
  explicit OtherHolder(const QString& folder) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    const std::string path = NativePath(folder);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]), ::close(release[1]);
      const int fd = ::mkdir(path.c_str(), 0700) == 0 ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY) : -1;
      const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
      if (::write(ready[1], &held, 1) != 1) ::_exit(1);
      char c;
      while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]), ::close(release[0]);
    release_ = release[1];
    char held = 0;
    holds_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
  }
  ~OtherHolder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool holds() const { return holds_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holds_ = false;
};

}  // namespace

// What a start removes: folders of the kind that no run holds, whatever process id their name
// carries (one of a live process among them), never one a run holds (this one, or another whose id
// in the name is of another pid namespace), nor a link, another user's folder, a name of another
// form, or one the caller keeps.
TEST(RunFolders, AStartRemovesOnlyWhatNoRunHolds) {
  TempFolder dir;
  const QString parent = dir.path();
  const QString own = MakeHeldFolder(parent, "PdfRun");
  ASSERT_TRUE(own.startsWith(parent + QStringLiteral("PdfRun-%1-").arg(::getpid()))) << own.toStdString();
  WriteFile(own + "page-1.png", "p");
  const QString elsewhere = parent + QStringLiteral("PdfRun-%1-nspace").arg(GonePid());
  std::optional<OtherHolder> holder(std::in_place, elsewhere);
  ASSERT_TRUE(holder->holds());
  // Left by runs that ended: the pid of one is now a live process's (this one's).
  const QString left = parent + QStringLiteral("PdfRun-%1-crashd").arg(::getpid());
  const QString leftGone = parent + QStringLiteral("PdfRun-%1-killed").arg(GonePid());
  const QString kept = parent + QStringLiteral("PdfRun-%1-keepme").arg(GonePid());
  const QString otherForm = parent + "PdfRunner-1-abcdef";
  const QString noEnding = parent + "PdfRun-1-";
  for (const QString& folder : {left, leftGone, kept, otherForm, noEnding}) {
    ASSERT_TRUE(QDir().mkpath(folder + "/deeper"));
    WriteFile(folder + "/deeper/file", "x");
  }
  const QString target = parent + "target";
  QDir().mkpath(target);
  WriteFile(target + "/precious", "y");
  const QString link = parent + QStringLiteral("PdfRun-%1-linked").arg(GonePid());
  ASSERT_EQ(::symlink(NativePath(target).c_str(), NativePath(link).c_str()), 0);
  QString foreign;
  if (::geteuid() == 0) {
    foreign = parent + QStringLiteral("PdfRun-%1-others").arg(GonePid());
    QDir().mkpath(foreign);
    ASSERT_EQ(::chown(NativePath(foreign).c_str(), NobodyId, NobodyId), 0);
  }

  RemoveUnheldFolders(parent, "PdfRun", [&](const std::string& folder) { return PathFromNative(folder) == kept; });
  EXPECT_TRUE(QFileInfo::exists(own + "page-1.png")) << "this run holds it";
  EXPECT_TRUE(QFileInfo::exists(elsewhere)) << "another run holds it";
  EXPECT_FALSE(QFileInfo::exists(left)) << "the id in its name is a live process's, but nothing holds it";
  EXPECT_FALSE(QFileInfo::exists(leftGone));
  EXPECT_TRUE(QFileInfo::exists(kept + "/deeper/file"));
  EXPECT_TRUE(QFileInfo::exists(otherForm + "/deeper/file"));
  EXPECT_TRUE(QFileInfo::exists(noEnding + "/deeper/file"));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(target + "/precious"));
  if (!foreign.isEmpty()) {
    EXPECT_TRUE(QFileInfo::exists(foreign));
  }

  // Once the other run has ended, its folder goes; the run's own goes when it lets it go.
  holder.reset();
  RemoveUnheldFolders(parent, "PdfRun");
  EXPECT_FALSE(QFileInfo::exists(elsewhere));
  EXPECT_TRUE(QFileInfo::exists(own));
  RemoveHeldFolder(own);
  EXPECT_FALSE(QFileInfo::exists(own));
}

// A file to save or a folder to write into is refused where it lies in a run's stand-in (also one
// of older builds, reached through a link, or not there yet); elsewhere, and for names that only
// look alike, nothing is said.
TEST(RunFolders, ATargetInAStandInIsRefused) {
  TempFolder dir;
  const QString standIn = dir.file("tabulon-standin-123-abcdef");
  QDir().mkpath(standIn + "/home/Documents");
  QDir().mkpath(dir.file("tabulon-xdg-5-aaaaaa/home"));
  QDir().mkpath(dir.file("tabulon-home-5-aaaaaa"));
  QDir().mkpath(dir.file("tabulon-standin-notes"));
  QDir().mkpath(dir.file("own"));
  ASSERT_EQ(::symlink(NativePath(standIn + "/home").c_str(), NativePath(dir.file("own/link")).c_str()), 0);
  const struct Case {
    const char* path;
    const char* standIn;  // what the refusal names; null: not refused
  } cases[] = {
      {"tabulon-standin-123-abcdef/home/list.csv", "tabulon-standin-123-abcdef"},
      {"tabulon-standin-123-abcdef/home/Documents/", "tabulon-standin-123-abcdef"},
      {"tabulon-standin-123-abcdef/home/not/made/yet/list.csv", "tabulon-standin-123-abcdef"},
      {"own/link/list.csv", "tabulon-standin-123-abcdef"},
      {"tabulon-xdg-5-aaaaaa/home/list.csv", "tabulon-xdg-5-aaaaaa"},
      {"tabulon-home-5-aaaaaa/list.csv", "tabulon-home-5-aaaaaa"},
      {"own/list.csv", nullptr},
      {"tabulon-standin-notes/list.csv", nullptr},
      {"tabulon-standin-123-/list.csv", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const QString why = StandInRefusal(dir.file(c.path));
    if (!c.standIn) {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_TRUE(why.startsWith(dir.file(c.standIn) + ": a private folder Tabulon made for one run")) << why.toStdString();
    EXPECT_TRUE(why.endsWith("; choose a folder of your own")) << why.toStdString();
  }
  EXPECT_EQ(StandInRefusal("tabulon-standin-1-abcdef/x"), "") << "a relative path is no target";
}
