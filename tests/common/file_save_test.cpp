#include "common/file_save.h"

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
