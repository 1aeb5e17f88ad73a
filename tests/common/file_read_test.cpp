// Files of paths too long to open by name, reached through a lent folder: by this process, by a
// child that inherits a descriptor, and by one that does not. Reads of a file's parts at their
// offsets.
#include "common/file_read.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "common/paths.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

struct Descriptor {
  explicit Descriptor(int d) : fd(d) {}
  ~Descriptor() { ::close(fd); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

TEST(LentFolders, FolderPathsThatMayHoldLongPaths) {
  const QString name = QString(NAME_MAX, u'n');
  struct Case {
    QString folder;
    bool mayHold;
  } cases[] = {
      {"/" + QString(PATH_MAX - NAME_MAX - 3, u'a') + "/", false},  // its longest entry: 4,095 bytes
      {"/" + QString(PATH_MAX - NAME_MAX - 2, u'a') + "/", true},
      {"/" + QString(1279, QChar(0x20AC)) + "/", false},  // 3 bytes a character
      {"/" + QString(1280, QChar(0x20AC)) + "/", true},
      {"/" + QString(PATH_MAX, u'a') + "/", true},
      {"/tmp/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntriesMayHaveLongPaths(c.folder), c.mayHold) << NativePath(c.folder).size();
    EXPECT_EQ(NativePath(c.folder + name).size() >= PATH_MAX, c.mayHold);
  }
}

TEST(LentFolders, EntriesPastThePathLimitAreReachedWhileTheirFolderIsLent) {
  TempFolder temp;
  // Folders of 250-byte names to past 4,096 bytes, then a file.
  QString folder = temp.path();
  int fd = ::open(NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (NativePath(folder).size() <= PATH_MAX) {
    const std::string name(250, char('a' + NativePath(folder).size() % 26));
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(fd = next, 0);
    folder += PathFromNative(name) + u'/';
  }
  const int out = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::write(out, "deep\n", 5), 5);
  ::close(out);
  const QString file = folder + "f.txt";
  std::string data;
  EXPECT_FALSE(ReadRegularFile(file, 100, &data)) << "too long to open by name";

  auto held = std::make_shared<Descriptor>(fd);
  ReachablePath kept;
  {
    const LentFolder lent(folder, held->fd, held);
    ASSERT_TRUE(ReadRegularFile(file, 100, &data));
    EXPECT_EQ(data, "deep\n");
    EXPECT_TRUE(ReachablePath(NoSlash(folder)).ThroughLentFolder()) << "the folder itself";
    EXPECT_FALSE(ReachablePath(temp.file("f.txt")).ThroughLentFolder());

    // A child that inherits the file's descriptor, and one that reaches it through ours.
    const ToolInputFile input(file);
    ASSERT_TRUE(input.Valid());
    RunOptions o;
    o.keepDescriptors = {input.Descriptor()};
    EXPECT_EQ(RunProcess("cat", {input.Argument()}, o).out, "deep\n");
    kept = ReachablePath(file);
    EXPECT_EQ(RunProcess("cat", {PathFromNative(kept.ForOtherProcess())}).out, "deep\n");
  }
  held.reset();
  // The folder's descriptor lives on while a way through it does; then nothing is lent.
  const int again = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(again, 0);
  ::close(again);
  kept = ReachablePath();
  EXPECT_FALSE(ReadRegularFile(file, 100, &data));
  EXPECT_FALSE(ToolInputFile(file).Valid());
  RunProgram("rm", {"-rf", NoSlash(temp.path())}, {});
}

TEST(ReadFileAt, ReadsExactlyTheBytesAtAnOffsetOrFails) {
  TempFolder temp;
  WriteFile(temp.file("f"), "0123456789");
  const Descriptor file(::open(NativePath(temp.file("f")).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(file.fd, 0);
  struct Case {
    std::int64_t offset;
    size_t length;
    const char* bytes;  // null: the read fails
  } cases[] = {
      {0, 10, "0123456789"}, {3, 4, "3456"}, {10, 0, ""},
      {8, 4, nullptr},   // runs past the end
      {10, 1, nullptr},  // starts at the end
      {-1, 1, nullptr},
  };
  for (const Case& c : cases) {
    std::string got(c.length, '.');
    EXPECT_EQ(ReadFileAt(file.fd, c.offset, got.data(), c.length), c.bytes != nullptr) << c.offset << "+" << c.length;
    if (c.bytes) {
      EXPECT_EQ(got, c.bytes);
    }
  }
  EXPECT_EQ(::lseek(file.fd, 0, SEEK_CUR), 0) << "the file position is left as it was";

  // A pipe has no offsets, a closed descriptor nothing to read.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const Descriptor in(ends[0]), out(ends[1]);
  ASSERT_EQ(::write(out.fd, "abc", 3), 3);
  char buffer[3];
  EXPECT_FALSE(ReadFileAt(in.fd, 0, buffer, 3));
  EXPECT_FALSE(ReadFileAt(-1, 0, buffer, 1));
}

}  // namespace
