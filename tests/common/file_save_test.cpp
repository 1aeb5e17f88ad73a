#include "common/file_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "common/paths.h"
#include "test_support.h"

namespace {
int Mode(const QString& path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
}  // namespace

TEST(FileSave, ReplacesWholeKeepsModeWritesThroughLinksAndLeavesNoTemporaryFile) {
  TempFolder dir;
  WriteFile(dir.file("old"), "old content that is longer");
  ::chmod(NativePath(dir.file("old")).c_str(), 0640);
  ASSERT_TRUE(SaveWholeFile(dir.file("old"), "new"));
  EXPECT_EQ(ReadFile(dir.file("old")), "new");
  EXPECT_EQ(Mode(dir.file("old")), 0640);

  ASSERT_EQ(::symlink("old", NativePath(dir.file("link")).c_str()), 0);
  ASSERT_TRUE(SaveWholeFile(dir.file("link"), "through"));
  EXPECT_EQ(ReadFile(dir.file("old")), "through");
  EXPECT_TRUE(QFileInfo(dir.file("link")).isSymLink());

  SavedFile file(dir.file("reserved"));
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Write("0000 tail"));
  ASSERT_TRUE(file.WriteAt(0, "1234", 4));
  EXPECT_EQ(file.Size(), 9);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(dir.file("reserved")), "1234 tail");

  SavedFile dropped(dir.file("old"));
  ASSERT_TRUE(dropped.Open());
  dropped.Write("half");
  dropped.Cancel();
  EXPECT_EQ(ReadFile(dir.file("old")), "through");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(','), "link,old,reserved");
}

TEST(FileSave, RefusesWhatCannotBeAFile) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo(NativePath(dir.file("fifo")).c_str(), 0600), 0);
  QString why;
  EXPECT_FALSE(SaveWholeFile(dir.file("fifo"), "x", &why));
  EXPECT_TRUE(why.contains("not a regular file")) << why.toStdString();
  EXPECT_FALSE(SaveWholeFile(dir.file("missing/x"), "x", &why));
  EXPECT_TRUE(why.startsWith("cannot create")) << why.toStdString();
  EXPECT_FALSE(SaveWholeFile(dir.path(), "x", &why));
}

// The copy's road through SavedFile: bytes from an open file, the source's mode and time, and a
// commit that never replaces a target that appeared meanwhile.
TEST(FileSave, CopiesFromAFileAndCommitsWithoutReplacing) {
  TempFolder dir;
  QByteArray big(3 << 20, 'x');
  big[12345] = 'y';
  WriteFile(dir.file("source"), big);
  const int in = ::open(NativePath(dir.file("source")).c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  SavedFile copy(dir.file("copy"));
  ASSERT_TRUE(copy.Open());
  EXPECT_EQ(copy.Existing(), nullptr);
  qint64 got = 0, total = 0;
  while (copy.WriteFromFile(in, 1 << 20, &got) && got > 0) total += got;
  ::close(in);
  EXPECT_EQ(total, big.size());
  EXPECT_TRUE(copy.SetMode(0751));
  const struct timespec when {1000000000, 123456789};
  EXPECT_TRUE(copy.SetModificationTime(when));
  // Someone else makes the name before the copy is in place: it is kept.
  WriteFile(dir.file("copy"), "theirs");
  EXPECT_FALSE(copy.Commit(false));
  EXPECT_TRUE(copy.Error().contains("exists already")) << copy.Error().toStdString();
  EXPECT_EQ(ReadFile(dir.file("copy")), "theirs");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file stays";

  SavedFile again(dir.file("copy"));
  ASSERT_TRUE(again.Open());
  ASSERT_NE(again.Existing(), nullptr);
  EXPECT_EQ(again.Existing()->st_size, 6);
  const int in2 = ::open(NativePath(dir.file("source")).c_str(), O_RDONLY);
  ASSERT_TRUE(again.WriteFromFile(in2, -1, &got));
  ::close(in2);
  again.SetMode(0751);
  again.SetModificationTime(when);
  ASSERT_TRUE(again.Commit(true));
  EXPECT_EQ(ReadFile(dir.file("copy")), big);
  struct stat st {};
  ASSERT_EQ(::stat(NativePath(dir.file("copy")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtim.tv_sec, when.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, when.tv_nsec);
}
