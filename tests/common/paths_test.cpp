/*
 * Checks the path helpers against fixed cases. The table gives, for each path, whether it counts
 * as local (it must begin with "/", and a newline, carriage return or NUL makes it non-local),
 * whether it is the root, how many "/" it holds, and its parent, name and extension. Further tests
 * cover trailing slashes and the round trip of native byte names through QString, where bytes that
 * are not valid UTF-8 are kept and shown as U+FFFD. The last test checks volume roots and
 * existence on the running system.
 */
#include <gtest/gtest.h>

#include "common/paths.h"

TEST(Paths, FolderAndNameRules) {
  struct Case {
    const char* path;
    bool local;
    bool root;
    int separators;
    const char* parent;
    const char* name;
    const char* extension;
  };
  // A trailing "/" is ignored for parent and name, so "/home/anna/" is named "anna". The extension
  // follows the name's last dot, so "report.final.pdf" gives "pdf", ".bashrc" gives "bashrc" and
  // "name." gives nothing, while a dot in a folder such as "archive.d" is not looked at.
  const Case cases[] = {
      {"/", true, true, 1, "/", "", ""},
      {"/home/anna/", true, false, 3, "/home/", "anna", ""},
      {"/home/anna/report.final.pdf", true, false, 3, "/home/anna/", "report.final.pdf", "pdf"},
      {"/home/anna/.bashrc", true, false, 3, "/home/anna/", ".bashrc", "bashrc"},
      {"/data/archive.d/README", true, false, 3, "/data/archive.d/", "README", ""},
      {"/tmp/name.", true, false, 2, "/tmp/", "name.", ""},
      {"relative/dir", false, false, 1, "relative/", "dir", ""},
      {"C:\\Windows", false, false, 0, "", "C:\\Windows", ""},
      {"", false, false, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    const QString p = QString::fromUtf8(c.path);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsLocalPath(p), c.local);
    EXPECT_EQ(IsRootFolder(p), c.root);
    EXPECT_EQ(SeparatorCount(p), c.separators);
    EXPECT_EQ(ParentFolder(p), QString::fromUtf8(c.parent));
    EXPECT_EQ(FileNamePart(p), QString::fromUtf8(c.name));
    EXPECT_EQ(ExtensionPart(p), QString::fromUtf8(c.extension));
  }
  EXPECT_FALSE(IsLocalPath(QStringLiteral("/a\nb")));
  EXPECT_FALSE(IsLocalPath(QStringLiteral("/a\rb")));
  // The length 4 keeps the NUL and the "b" after it, which reading up to the first NUL would drop.
  EXPECT_FALSE(IsLocalPath(QString::fromUtf16(u"/a\0b", 4)));
}

TEST(Paths, Slashes) {
  EXPECT_EQ(WithSlash("/a"), "/a/");
  EXPECT_EQ(WithSlash("/a/"), "/a/");
  EXPECT_EQ(WithSlash(""), "");
  EXPECT_EQ(NoSlash("/a/b//"), "/a/b");
  EXPECT_EQ(NoSlash("/"), "/");
  EXPECT_EQ(NoSlash("//"), "/");
}

TEST(Paths, NativeNamesRoundTripEvenWhenNotUtf8) {
  const std::string names[] = {
      "/plain/ascii.txt",
      "/umlaut/\xc3\xa4\xc3\xb6\xc3\xbc.txt",
      "/emoji/\xf0\x9f\x98\x80.png",
      "/latin1/\xe4\xf6\xfc.txt",          // Windows-1252 bytes, not UTF-8
      "/overlong/\xc0\xaf",                 // overlong "/" must not become a separator
      "/surrogate/\xed\xa0\x80",            // encoded surrogate
      "/cut/\xe2\x82",                      // sequence cut short at the end
  };
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const QString p = PathFromNative(n);
    EXPECT_EQ(NativePath(p), n);
  }
  const QString latin = PathFromNative(std::string("/x/\xe4.txt"));
  // The lone byte 0xE4 is kept at index 3, after "/x/", as the unit 0xDC00 plus the byte, so
  // NativePath can give the same byte back.
  EXPECT_EQ(latin.at(3).unicode(), 0xDCE4);
  EXPECT_EQ(DisplayPath(latin), QString::fromUtf16(u"/x/\uFFFD.txt"));
  // U+1F4F7 ends in the unit 0xDCF7: part of a pair, not a kept byte.
  const QString camera = PathFromNative(std::string("/x/\xf0\x9f\x93\xb7\xe4"));
  EXPECT_EQ(DisplayPath(camera), QString::fromUtf16(u"/x/\U0001F4F7\uFFFD"));
  EXPECT_EQ(SeparatorCount(PathFromNative(std::string("/overlong/\xc0\xaf"))), 2);

  // Runs of plain bytes are widened many at a time: a character of more bytes, or a byte kept,
  // at every place before, at and after the ends of such runs.
  for (const std::string odd : {"\xc3\xa4", "\xf0\x9f\x98\x80", "\xe4", "\xed\xa0\x80"})
    for (size_t before = 0; before <= 34; ++before) {
      // For before = 20 the name is 20 "a", the odd bytes, then 20 % 19 = 1 "b", so the odd part
      // meets every offset up to 34.
      const std::string name = std::string(before, 'a') + odd + std::string(before % 19, 'b');
      SCOPED_TRACE(testing::Message() << before << ' ' << name);
      const QString p = PathFromNative(name);
      EXPECT_EQ(NativePath(p), name);
      if (odd != "\xe4" && odd != "\xed\xa0\x80") {
        EXPECT_EQ(p, QString::fromStdString(name));
      }
      QString appended = QStringLiteral("/x/");
      AppendPathFromNative(name.data(), name.size(), appended);
      EXPECT_EQ(appended, "/x/" + p);
    }
}

TEST(Paths, VolumeRootAndExistence) {
  EXPECT_EQ(VolumeRootOf("/proc/self/status"), "/proc/");
  EXPECT_TRUE(VolumeRootOf("/no/such/place").startsWith(u'/'));
  EXPECT_TRUE(IsExistingFolder("/"));
  EXPECT_FALSE(IsExistingFolder("/proc/self/status"));
  EXPECT_FALSE(IsExistingFolder(""));
}
