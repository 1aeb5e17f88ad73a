/*
 * Tests the file helpers for owners, access masks, date copying, copy progress and shortcut
 * resolution against real files in a TempFolder, checking results against the stat tool or against
 * expected tables. Shell-link files are built byte by byte. LinkHeader, IdList, a LinkInfo block,
 * string fields and Terminal are joined in that order. Each builder writes little-endian integers
 * with PutU16 and PutU32, then patches its size fields with SetU32 once the length is known. Parts
 * that need root to chown or switch users skip otherwise. Access checks as another user run in a
 * forked child that sends its masks back through a pipe.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/text_table.h"
#include "common/file_utils.h"
#include "common/paths.h"
#include "platform/gui/requester.h"
#include "test_support.h"

namespace {

// One field of the real stat tool, e.g. "%U" or "%Y".
QString StatField(const char* format, const QString& path) {
  // Runs `stat -c <format> path` and waits up to ten seconds. Whatever reached stdout is returned
  // trimmed, so a failing stat yields whatever little it printed, often an empty string.
  QProcess p;
  p.start(QStringLiteral("stat"), {QStringLiteral("-c"), QString::fromLatin1(format), path});
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Sets whole seconds with zero nanoseconds. Flags 0 follow a symbolic link. An ASSERT failure here
// only leaves this helper, not the calling test.
void SetTimes(const QString& path, time_t atime, time_t mtime) {
  struct timespec t[2]{};
  t[0].tv_sec = atime;
  t[1].tv_sec = mtime;
  ASSERT_EQ(utimensat(AT_FDCWD, NativePath(path).c_str(), t, 0), 0);
}

// --- shell-link bytes -------------------------------------------------------------------

void PutU16(QByteArray& b, uint32_t v) {
  // Low byte first; bits above 16 are dropped.
  b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void PutU32(QByteArray& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
// Overwrites four bytes in place, so `at + 3` must already lie inside `b`. The builders use it to
// fill size fields after appending the block.
void SetU32(QByteArray& b, qsizetype at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
// UTF-16 code units low byte first, plus a two-byte zero end mark; "ab" becomes 6 bytes.
QByteArray Utf16Z(const QString& s) {
  QByteArray b;
  for (QChar c : s) PutU16(b, c.unicode());
  PutU16(b, 0);
  return b;
}

// Bits of the header's flags word; the tests combine them to declare which blocks follow the
// header.
enum : uint32_t {
  FIdList = 0x1, FLinkInfo = 0x2, FName = 0x4, FRelative = 0x8, FWorkDir = 0x10, FArgs = 0x20,
  FIcon = 0x40, FUnicode = 0x80, FForceNoLinkInfo = 0x100,
};

// Writes 4 + 16 + 4 = 24 bytes, so 52 zero bytes pad it to the 0x4C-byte header, with the flags at
// offset 20.
QByteArray LinkHeader(uint32_t flags) {
  QByteArray b;
  PutU32(b, 0x4C);
  b.append(QByteArray::fromHex("0114020000000000C000000000000046"));
  PutU32(b, flags);
  b.append(QByteArray(0x4C - b.size(), '\0'));  // attributes, times, size, icon, show, hot key
  return b;
}

// An 18-byte item behind a 2-byte size gives a 20-byte list, which is why the damage test finds
// the LinkInfo at 0x4C + 20.
QByteArray IdList() {
  QByteArray items(18, '\x5A');
  QByteArray b;
  PutU16(b, uint32_t(items.size()));
  return b + items;
}

// LinkInfo with a local base path: ANSI base and suffix, and Unicode ones when `unicode`.
QByteArray LinkInfoLocal(const QByteArray& base, const QByteArray& suffix, bool unicode,
                         const QString& baseW = {}, const QString& suffixW = {}) {
  // Seven 32-bit fields give 0x1C bytes; the Unicode form adds the two wide offsets for nine
  // fields, 0x24 bytes.
  const uint32_t header = unicode ? 0x24 : 0x1C;
  QByteArray volume;
  PutU32(volume, 0x10);  // VolumeIDSize
  PutU32(volume, 3);     // fixed drive
  PutU32(volume, 0x1234ABCD);
  // The label offset 0x10 points just past these four fields to the single zero byte, so the
  // volume block is 17 bytes.
  PutU32(volume, 0x10);  // empty label right after
  volume.append('\0');
  const uint32_t volumeOffset = header;
  // Each part starts right after the previous one plus its end mark. For base "C:\a.txt" without
  // Unicode: volume at 28, base at 45, suffix at 54, block size 55.
  const uint32_t baseOffset = volumeOffset + uint32_t(volume.size());
  const uint32_t suffixOffset = baseOffset + uint32_t(base.size()) + 1;
  const uint32_t baseWOffset = suffixOffset + uint32_t(suffix.size()) + 1;
  const QByteArray baseWBytes = unicode ? Utf16Z(baseW) : QByteArray();
  const uint32_t suffixWOffset = baseWOffset + uint32_t(baseWBytes.size());
  const QByteArray suffixWBytes = unicode ? Utf16Z(suffixW) : QByteArray();
  QByteArray b;
  // Placeholder overwritten at the end with the full block length.
  PutU32(b, 0);  // size, set below
  PutU32(b, header);
  PutU32(b, 0x1);  // VolumeIDAndLocalBasePath
  PutU32(b, volumeOffset);
  PutU32(b, baseOffset);
  PutU32(b, 0);  // no network part
  PutU32(b, suffixOffset);
  if (unicode) {
    PutU32(b, baseWOffset);
    PutU32(b, suffixWOffset);
  }
  // Append order must match the offsets computed above, or the reader's offsets would point into
  // the wrong string.
  b += volume + base + '\0' + suffix + '\0' + baseWBytes + suffixWBytes;
  SetU32(b, 0, uint32_t(b.size()));
  return b;
}

// The inner network block has a 0x14-byte header followed directly by the share name. The outer
// block zeroes the volume and base offsets and puts the suffix right after the network block.
QByteArray LinkInfoNetwork(const QByteArray& netName, const QByteArray& suffix) {
  QByteArray net;
  PutU32(net, 0);  // size, set below
  PutU32(net, 0x2);  // ValidNetType
  PutU32(net, 0x14);  // NetNameOffset
  PutU32(net, 0);
  PutU32(net, 0x20000);
  net += netName + '\0';
  SetU32(net, 0, uint32_t(net.size()));
  QByteArray b;
  PutU32(b, 0);
  PutU32(b, 0x1C);
  PutU32(b, 0x2);  // CommonNetworkRelativeLinkAndPathSuffix
  PutU32(b, 0);
  PutU32(b, 0);
  PutU32(b, 0x1C);  // network part right after the header
  PutU32(b, 0x1C + uint32_t(net.size()));
  b += net + suffix + '\0';
  SetU32(b, 0, uint32_t(b.size()));
  return b;
}

// The count is in UTF-16 units, not bytes, and no end mark follows; this is the form used when
// FUnicode is set.
QByteArray StringField(const QString& s) {
  QByteArray b;
  PutU16(b, uint32_t(s.size()));
  for (QChar c : s) PutU16(b, c.unicode());
  return b;
}
// Byte-counted string for links without FUnicode.
QByteArray AnsiField(const QByteArray& s) {
  QByteArray b;
  PutU16(b, uint32_t(s.size()));
  return b + s;
}
// Four zero bytes end the optional extra-data section; the cut test accepts a link lacking any of
// them.
QByteArray Terminal() { return QByteArray(4, '\0'); }

// A complete Unicode link with every string field; its expected resolution is below.
QByteArray FullUnicodeLink() {
  // Flags declare name, work dir, arguments and icon, written in that order. The expected target
  // uses only the Unicode base path, quoted because of its blank, plus the arguments.
  return LinkHeader(FIdList | FLinkInfo | FName | FWorkDir | FArgs | FIcon | FUnicode) + IdList() +
         LinkInfoLocal("C:\\PROGRA~1\\WRKTOO~1\\tool.exe", "", true,
                       QString::fromUtf8("C:\\Programme\\W\xc3\xb6rk Tool\\tool.exe"), "") +
         StringField("Tool") + StringField("C:\\Programme") + StringField("--mode fast") +
         StringField("C:\\icons\\t.ico") + Terminal();
}
const QString FullUnicodeTarget = QString::fromUtf8("\"C:\\Programme\\W\xc3\xb6rk Tool\\tool.exe\" --mode fast");

}  // namespace

// --- owner --------------------------------------------------------------------------------

TEST(FileUtilsOwner, NameAsStatShowsItOrTheNumberWithoutName) {
  TempFolder dir;
  const QString file = dir.file("owned.txt");
  WriteFile(file, "x");
  // stat's %U prints the user name or, when there is none, the numeric id, matching what
  // GetFileOwner must return.
  EXPECT_EQ(GetFileOwner(file), StatField("%U", file));
  EXPECT_EQ(GetFileOwner(dir.path()), StatField("%U", dir.path()));
  // A missing file and an empty path both give an empty string rather than an error.
  EXPECT_EQ(GetFileOwner(dir.file("missing")), "");
  EXPECT_EQ(GetFileOwner(""), "");

  // A name that is not UTF-8 still reaches its file.
  const std::string oddNative = NativePath(dir.path()) + "caf\xe9.txt";
  // The name carries a byte that is not valid UTF-8, so PathFromNative and NativePath must
  // round-trip it for GetFileOwner to find the file.
  const int fd = open(oddNative.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  const QString odd = PathFromNative(oddNative);
  EXPECT_EQ(GetFileOwner(odd), StatField("%U", file));

  // Everything above has already been checked when this skip fires.
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  ASSERT_EQ(chown(NativePath(file).c_str(), 65534, 65534), 0);
  EXPECT_EQ(GetFileOwner(file), StatField("%U", file));
  EXPECT_NE(GetFileOwner(file), "");
  // A user without a name is shown by number.
  uid_t unnamed = 54321;
  while (getpwuid(unnamed)) ++unnamed;
  // `unnamed` is the first id from 54321 upward with no passwd entry, so only a number can be
  // shown.
  ASSERT_EQ(chown(NativePath(file).c_str(), unnamed, 0), 0);
  EXPECT_EQ(GetFileOwner(file), QString::number(unnamed));
}

// --- access rights ------------------------------------------------------------------------

namespace {
// Short names for the mask bits used in the expectation tables.
constexpr qint64 R = FileAccessRead, W = FileAccessWrite, X = FileAccessExecute, F = FileAccessAll;

// Exit code the child uses when it cannot become the target user; the test turns it into a skip.
constexpr int CannotSwitchUser = 3;

// The granted masks for `paths`, computed by a child process running as `uid`; *exitCode is the
// child's exit code.
std::vector<qint64> AccessAs(uid_t uid, gid_t gid, const std::vector<QString>& paths, int* exitCode) {
  *exitCode = -1;
  // On pipe failure the result is empty and *exitCode stays -1.
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // Groups and gid are changed before uid, since after dropping the uid the process may no
    // longer change them.
    if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
      _exit(CannotSwitchUser);
    for (const QString& p : paths) {
      // One raw 8-byte mask per path, in order; the parent matches results to paths by position.
      const qint64 v = CheckFileAccess(p, MaximumAllowed);
      if (write(fds[1], &v, sizeof v) != ssize_t(sizeof v)) _exit(4);
    }
    _exit(0);
  }
  // The parent must close its write end, or the read loop would never see end-of-file after the
  // child exits.
  close(fds[1]);
  std::vector<qint64> out;
  qint64 v = 0;
  while (read(fds[0], &v, sizeof v) == ssize_t(sizeof v)) out.push_back(v);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal leaves *exitCode at -1.
  if (WIFEXITED(status)) *exitCode = WEXITSTATUS(status);
  return out;
}
}  // namespace

TEST(FileUtilsAccess, MissingFileAndRequestedRights) {
  TempFolder dir;
  // -1 means the file could not be examined, distinct from 0, no rights.
  EXPECT_EQ(CheckFileAccess(dir.file("missing"), MaximumAllowed), -1);
  EXPECT_EQ(CheckFileAccess("", MaximumAllowed), -1);

  const QString own = dir.file("own.sh");
  WriteFile(own, "#!/bin/sh\n");
  chmod(NativePath(own).c_str(), 0700);
  // The owner with read, write and execute has every right.
  EXPECT_EQ(CheckFileAccess(own, MaximumAllowed), F);
  EXPECT_EQ(CheckFileAccess(dir.path(), MaximumAllowed), F);

  const QString plain = dir.file("plain.txt");
  WriteFile(plain, "x");
  chmod(NativePath(plain).c_str(), 0600);
  // Without an execute bit the owner gets R | W, not full control.
  EXPECT_EQ(CheckFileAccess(plain, MaximumAllowed), R | W);
  // Rights asked for by name: all granted gives them back, one missing gives nothing.
  EXPECT_EQ(CheckFileAccess(plain, GenericRead), R);
  EXPECT_EQ(CheckFileAccess(plain, GenericRead | GenericWrite), R | W);
  EXPECT_EQ(CheckFileAccess(plain, GenericExecute), 0);
  EXPECT_EQ(CheckFileAccess(plain, GenericAll), 0);
  // A raw right bit passes through unchanged when granted.
  EXPECT_EQ(CheckFileAccess(plain, 0x1), 0x1);  // read data alone
  // MaximumAllowed combined with a right the caller lacks yields nothing, like any named request
  // with one right missing.
  EXPECT_EQ(CheckFileAccess(plain, MaximumAllowed | GenericExecute), 0);
  // Asking for nothing grants nothing, and 0 is not the -1 of a missing file.
  EXPECT_EQ(CheckFileAccess(plain, 0), 0);
}

TEST(FileUtilsAccess, AnotherUserAndRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  TempFolder dir;
  // 0755 lets user 65534 enter the folder and examine each file.
  chmod(NativePath(dir.path()).c_str(), 0755);
  struct Case {
    const char* name;
    mode_t mode;
    bool ownedByOther;
    qint64 asOther;
    qint64 asRoot;
  };
  // asOther comes from the child running as 65534, asRoot from this process. Root always gets R |
  // W, adds X where any execute bit is set, and has full control in those cases. Only the owner
  // with rwx gets F.
  const Case cases[] = {
      {"private.txt", 0600, false, 0, R | W},
      {"readable.txt", 0644, false, R, R | W},
      {"tool.sh", 0755, false, R | X, F},
      {"open.sh", 0777, false, R | W | X, F},  // everything, but not the owner: no full control
      {"theirs.sh", 0700, true, F, F},
      {"locked.txt", 0000, false, 0, R | W},
  };
  std::vector<QString> paths;
  for (const Case& c : cases) {
    const QString p = dir.file(QString::fromLatin1(c.name));
    WriteFile(p, "#!/bin/sh\n");
    ASSERT_EQ(chmod(NativePath(p).c_str(), c.mode), 0);
    if (c.ownedByOther) {
      ASSERT_EQ(chown(NativePath(p).c_str(), 65534, 65534), 0);
    }
    paths.push_back(p);
  }
  // A file in a folder the other user cannot enter cannot be examined at all.
  const QString closed = dir.file("closed/");
  ASSERT_EQ(mkdir(NativePath(closed).c_str(), 0700), 0);
  WriteFile(closed + "inner.txt", "x");
  paths.push_back(closed + "inner.txt");

  int exitCode = 0;
  const std::vector<qint64> other = AccessAs(65534, 65534, paths, &exitCode);
  if (exitCode == CannotSwitchUser) GTEST_SKIP() << "this system does not let root switch users";
  ASSERT_EQ(exitCode, 0);
  // Equal sizes show the child answered for every path before any index is used.
  ASSERT_EQ(other.size(), paths.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(other[i], cases[i].asOther);
    EXPECT_EQ(CheckFileAccess(paths[i], MaximumAllowed), cases[i].asRoot);
  }
  // The child cannot stat the inner file and gets -1, while root still gets R | W.
  EXPECT_EQ(other.back(), -1);
  EXPECT_EQ(CheckFileAccess(paths.back(), MaximumAllowed), R | W);
}

// --- copying dates ------------------------------------------------------------------------

TEST(FileUtilsCopyTimes, FlagsChooseTheDates) {
  TempFolder dir;
  const QString source = dir.file("source.txt");
  WriteFile(source, "data");
  // Three distinct times, so each expected date shows where it came from.
  const time_t sourceAccess = 1000000000, sourceModified = 1200000000, targetOld = 1500000000;
  SetTimes(source, sourceAccess, sourceModified);
  // The birth time cannot be set; where the file system keeps none, the modified time stands in.
  QString born = StatField("%W", source);
  // stat prints 0 or "-" for %W when no birth time is known.
  if (born == "0" || born == "-") born = StatField("%Y", source);

  struct Case {
    bool keepDates, modifiedFromCreated;
    int result;
    QString modified, accessed;
  };
  // keepDates copies access and modified times. modifiedFromCreated puts the source's birth time
  // into modified. With neither, the result is 0 and the target keeps targetOld; otherwise the
  // result is 1.
  const Case cases[] = {
      {false, false, 0, QString::number(targetOld), QString::number(targetOld)},
      {true, false, 1, QString::number(sourceModified), QString::number(sourceAccess)},
      {false, true, 1, born, QString::number(targetOld)},
      {true, true, 1, born, QString::number(sourceAccess)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keepDates << c.modifiedFromCreated);
    // The target is rewritten and reset each round, so one case's dates cannot carry into the
    // next.
    const QString target = dir.file("target.txt");
    WriteFile(target, "data");
    SetTimes(target, targetOld, targetOld);
    EXPECT_EQ(CopyFileTimes(source, target, c.keepDates, c.modifiedFromCreated), c.result);
    EXPECT_EQ(StatField("%Y", target), c.modified);
    EXPECT_EQ(StatField("%X", target), c.accessed);
  }

  // Folders take dates too.
  const QString folder = dir.file("sub/");
  ASSERT_EQ(mkdir(NativePath(folder).c_str(), 0755), 0);
  EXPECT_EQ(CopyFileTimes(source, folder, true, false), 1);
  EXPECT_EQ(StatField("%Y", folder), QString::number(sourceModified));

  // A missing source or target sets nothing and creates nothing.
  EXPECT_EQ(CopyFileTimes(dir.file("nothing"), folder, true, true), 0);
  // The target must not be created just to receive dates.
  EXPECT_EQ(CopyFileTimes(source, dir.file("absent.txt"), true, true), 0);
  EXPECT_FALSE(QFile::exists(dir.file("absent.txt")));
}

// --- copy progress ------------------------------------------------------------------------

TEST(FileUtilsProgress, BarEscapeQuestionAndCancel) {
  std::vector<std::pair<int, int>> bars;
  bool escape = false;
  int polls = 0;
  // The hooks record each bar update, fake the Escape state and count event polls.
  SetProgressBarHook = [&](int gadget, int value) { bars.emplace_back(gadget, value); };
  EscapePressedHook = [&] { return escape; };
  const auto savedPoll = HandleWindowEventHook;
  HandleWindowEventHook = [&] { ++polls; };
  // The cancel flag and requester log are global and persist between calls, so they are reset
  // first.
  CopyCancelFlag = 0;
  RequesterLog().clear();

  EXPECT_EQ(CopyProgressRoutine(1000, 333), CopyContinue);
  EXPECT_EQ(CopyProgressRoutine(0, 0), CopyContinue);                  // empty file: no bar
  EXPECT_EQ(CopyProgressRoutine(1000, 1500), CopyContinue);            // grown meanwhile
  EXPECT_EQ(CopyProgressRoutine(qint64(1) << 62, qint64(1) << 61), CopyContinue);  // no overflow
  // 333 of 1000 truncates to 33, 1500 of 1000 is capped at 100, and 2^61 of 2^62 gives 50 without
  // overflowing. The empty file adds no bar.
  EXPECT_EQ(bars, (std::vector<std::pair<int, int>>{{294, 33}, {294, 100}, {294, 50}}));
  // Every call polls events once, the empty-file call included.
  EXPECT_EQ(polls, 4);
  EXPECT_TRUE(RequesterLog().isEmpty());

  // Escape asks; No goes on, Yes cancels, and a cancelled copy is not asked about again.
  escape = true;
  // The scripted answer is what the next requester returns.
  ScriptRequesterAnswer(AnswerNo);
  EXPECT_EQ(CopyProgressRoutine(1000, 400), CopyContinue);
  EXPECT_EQ(CopyCancelFlag, 0);
  ScriptRequesterAnswer(AnswerYes);
  EXPECT_EQ(CopyProgressRoutine(1000, 500), CopyCancel);
  EXPECT_EQ(CopyCancelFlag, 1);
  // With the flag already set the copy cancels at once; the log staying at two entries proves no
  // third question was asked.
  EXPECT_EQ(CopyProgressRoutine(1000, 600), CopyCancel);
  ASSERT_EQ(RequesterLog().size(), 2);
  EXPECT_EQ(RequesterLog().at(0), T(Text::GAD00229) + u'\n' + T(Text::GAD00262));
  EXPECT_FALSE(T(Text::GAD00262).isEmpty());

  // The bar shows what was copied before the question is asked.
  CopyCancelFlag = 0;
  int barAtQuestion = -1;
  const auto savedQuestion = CopyStopQuestionHook;
  // The replacement records the bar's last value at question time; 700 of 1000 gives 70, so the
  // bar is updated before asking.
  CopyStopQuestionHook = [&] {
    barAtQuestion = bars.back().second;
    return false;
  };
  EXPECT_EQ(CopyProgressRoutine(1000, 700), CopyContinue);
  EXPECT_EQ(barAtQuestion, 70);
  CopyStopQuestionHook = savedQuestion;

  // The hooks are cleared and the poll hook restored, so later tests see no leftovers.
  SetProgressBarHook = nullptr;
  EscapePressedHook = nullptr;
  HandleWindowEventHook = savedPoll;
  CopyCancelFlag = 0;
  // Without hooks the callback still runs and goes on.
  EXPECT_EQ(CopyProgressRoutine(10, 5), CopyContinue);
}

// --- shortcuts ----------------------------------------------------------------------------

TEST(FileUtilsShortcut, ShellLinkTargets) {
  struct Case {
    const char* what;
    QByteArray bytes;
    QString expected;
  };
  // The ANSI case sets FRelative, but the expected target is still base plus suffix plus
  // arguments, not the relative path. The network case joins the share and suffix with a
  // backslash. FForceNoLinkInfo or a missing LinkInfo yields nothing.
  const Case cases[] = {
      {"unicode, blank in target, arguments", FullUnicodeLink(), FullUnicodeTarget},
      {"ansi base and suffix, ansi arguments",
       LinkHeader(FLinkInfo | FRelative | FArgs) + LinkInfoLocal("C:\\Daten\\", "Bericht\x80.txt", false) +
           AnsiField("..\\Daten\\Bericht\x80.txt") + AnsiField("/p \xe4") + Terminal(),
       QString::fromUtf8("C:\\Daten\\Bericht\xe2\x82\xac.txt /p \xc3\xa4")},
      {"no arguments, no blank",
       LinkHeader(FLinkInfo | FUnicode) + LinkInfoLocal("C:\\a.txt", "", true, "C:\\a.txt", "") + Terminal(),
       "C:\\a.txt"},
      {"network share",
       LinkHeader(FLinkInfo | FUnicode) + LinkInfoNetwork("\\\\server\\share", "docs\\a.txt") + Terminal(),
       "\\\\server\\share\\docs\\a.txt"},
      {"link info to be ignored",
       LinkHeader(FLinkInfo | FForceNoLinkInfo) + LinkInfoLocal("C:\\a.txt", "", false) + Terminal(), ""},
      {"no link info", LinkHeader(FIdList | FUnicode | FArgs) + IdList() + StringField("x") + Terminal(), ""},
      {"empty file", QByteArray(), ""},
      {"text file", QByteArray("[InternetShortcut]\r\nURL=http://x/\r\n"), ""},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.file("t.lnk"), c.bytes);
    EXPECT_EQ(ResolveShortcut(dir.file("t.lnk")), c.expected);
  }
  EXPECT_EQ(ResolveShortcut(dir.file("missing.lnk")), "");
  // A folder is not a shortcut and gives an empty string.
  EXPECT_EQ(ResolveShortcut(dir.path()), "");
}

TEST(FileUtilsShortcut, DamagedLinksGiveNothing) {
  const QByteArray good = FullUnicodeLink();
  // 0x4C-byte header plus the 20-byte item list.
  const qsizetype info = 0x4C + 20;  // after the header and the item list
  auto patched = [&](qsizetype at, uint32_t value) {
    QByteArray b = good;
    SetU32(b, at, value);
    return b;
  };
  // The last two bytes are the base path's and the empty suffix's end marks.
  QByteArray noTerminator = LinkHeader(FLinkInfo) + LinkInfoLocal("C:\\a.txt", "", false);
  noTerminator.chop(2);  // the base path's and the suffix's end marks
  // The LinkInfo size is patched to the shortened block so the string, not the block, is what is
  // damaged.
  SetU32(noTerminator, 0x4C, uint32_t(noTerminator.size() - 0x4C));
  SetU32(noTerminator, 0x4C + 0x18, 0);  // no suffix: the base path runs to the block's end
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  // At info + 0x1C sits the Unicode base path offset. Patching at 0x4C writes 0xFFFF as the list
  // size and the original 0x5A filler over the first two items. The last case drops the terminal
  // and the final character of the icon string.
  const Case cases[] = {
      {"header size", patched(0, 0x4D)},
      {"class id", patched(4, 0xDEADBEEF)},
      {"item list longer than the file", patched(0x4C, 0x5A5AFFFF)},  // size 0xFFFF, items kept
      {"link info longer than the file", patched(info, 0x7FFFFFF0)},
      {"link info header larger than the block", patched(info + 4, 0x1000)},
      {"base path outside the block", patched(info + 0x1C, 0x10000)},
      {"base path offset near 4 GiB", patched(info + 0x1C, 0xFFFFFFFF)},
      {"string without end mark", noTerminator},
      {"string count past the end", good.left(good.size() - 4 - 2)},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.file("bad.lnk"), c.bytes);
    EXPECT_EQ(ResolveShortcut(dir.file("bad.lnk")), "");
  }

  // Every cut of a good link is refused, until only the optional end block is missing; every
  // single damaged byte is survived.
  const QString path = dir.file("cut.lnk");
  // Any cut shorter than size - 4 must fail. The last four lengths lose only part of the terminal
  // and still resolve fully.
  for (qsizetype n = 0; n < good.size(); ++n) {
    WriteFile(path, good.left(n));
    const QString r = ResolveShortcut(path);
    EXPECT_EQ(r, n < good.size() - 4 ? QString() : FullUnicodeTarget) << n;
  }
  // Results are ignored; each altered byte only has to be read without the call failing to return.
  for (qsizetype at = 0; at < good.size(); ++at) {
    for (char value : {char(0x00), char(0xFF), char(0x7F)}) {
      QByteArray b = good;
      b[at] = value;
      WriteFile(path, b);
      (void)ResolveShortcut(path);
    }
  }
}

TEST(FileUtilsShortcut, SymbolicLinks) {
  TempFolder dir;
  const std::string base = NativePath(dir.path());
  WriteFile(dir.file("data file.txt"), "x");
  WriteFile(dir.file("plain.txt"), "x");
  ASSERT_EQ(mkdir((base + "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink((base + "plain.txt").c_str(), (base + "absolute.lnk").c_str()), 0);
  ASSERT_EQ(symlink("plain.txt", (base + "relative").c_str()), 0);
  ASSERT_EQ(symlink("../data file.txt", (base + "sub/up.lnk").c_str()), 0);
  ASSERT_EQ(symlink("gone.txt", (base + "dangling.lnk").c_str()), 0);
  ASSERT_EQ(symlink("loop.lnk", (base + "loop.lnk").c_str()), 0);
  // Absolute and relative links name the target. A relative link is resolved from its own folder,
  // as sub/up.lnk shows, and a blank in the result brings quotes.
  EXPECT_EQ(ResolveShortcut(dir.file("absolute.lnk")), dir.file("plain.txt"));
  EXPECT_EQ(ResolveShortcut(dir.file("relative")), dir.file("plain.txt"));
  EXPECT_EQ(ResolveShortcut(dir.file("sub/up.lnk")), u'"' + dir.file("data file.txt") + u'"');
  EXPECT_EQ(ResolveShortcut(dir.file("dangling.lnk")), "");
  // A dangling link and a link to itself both give an empty string.
  EXPECT_EQ(ResolveShortcut(dir.file("loop.lnk")), "");

  // A link to a shell-link file names that file; it is not read through.
  WriteFile(dir.file("real.lnk"), FullUnicodeLink());
  ASSERT_EQ(symlink("real.lnk", (base + "via.lnk").c_str()), 0);
  // The link's target is returned as a path and its bytes are not parsed.
  EXPECT_EQ(ResolveShortcut(dir.file("via.lnk")), dir.file("real.lnk"));
}

TEST(FileUtilsShortcut, InternetShortcutAddress) {
  struct Case {
    const char* what;
    QByteArray content;
    QString expected;
  };
  // The key is matched case-insensitively at a line start, and CR LF, LF or CR alone ends a line.
  // BASEURL is not the key, the first address wins, ANSI bytes are converted, and a leading blank
  // hides the key.
  const Case cases[] = {
      {"CR LF", "[InternetShortcut]\r\nURL=https://example.org/a b\r\nIconIndex=0\r\n", "https://example.org/a b"},
      {"key in lower case, LF", "[InternetShortcut]\nurl=http://lower/\n", "http://lower/"},
      {"CR alone", "[InternetShortcut]\rIconIndex=0\rUrL=http://cr/\r", "http://cr/"},
      {"other keys ending in URL, no final line end", "[DEFAULT]\r\nBASEURL=http://base/\r\n\r\nURL=http://real/",
       "http://real/"},
      {"the first address wins", "URL=http://one/\nURL=http://two/\n", "http://one/"},
      {"ANSI bytes", "URL=http://x/\xe4\x80\n", QString::fromUtf8("http://x/\xc3\xa4\xe2\x82\xac")},
      {"blank before the key", "[InternetShortcut]\n URL=http://indented/\n", ""},
      {"no address", "[InternetShortcut]\r\nIconFile=x.ico\r\n", ""},
      {"empty", "", ""},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.file("s.url"), c.content);
    EXPECT_EQ(ReadUrlShortcut(dir.file("s.url")), c.expected);
  }
  EXPECT_EQ(ReadUrlShortcut(dir.file("missing.url")), "");
  EXPECT_EQ(ReadUrlShortcut(dir.path()), "");
  // A FIFO with that name must not block the listing.
  ASSERT_EQ(mkfifo(NativePath(dir.file("pipe.url")).c_str(), 0600), 0);
  EXPECT_EQ(ReadUrlShortcut(dir.file("pipe.url")), "");
  EXPECT_EQ(ResolveShortcut(dir.file("pipe.url")), "");
}
