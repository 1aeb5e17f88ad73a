// Values of the basic and additional file columns, checked against the system's own tools.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "../output/mount_support.h"
#include "base/column_table.h"
#include "engine/cell_text.h"
#include "engine/column_slots.h"
#include "engine/utf8_check.h"
#include "engine_test_support.h"

using namespace enginetest;

namespace {

using Columns = EngineTest;

// The row of one listed file, split into its fields.
QStringList FieldsOf(const std::vector<Row>& rows, const QString& path) {
  for (const Row& r : rows)
    if (r.path == path && r.marker.isEmpty()) return r.zeile.split(u'\t');
  ADD_FAILURE() << "no row for " << path.toStdString();
  return {};
}

// A family's slots follow its table, whatever order the listing shows the columns in, and carry
// each column's place and width; a column the listing does not show gets none.
TEST(ColumnSlots, ChosenRowsKeepTheTableOrderWithTheListingsPlacesAndWidths) {
  struct TestRow {
    const char* identifier;
    int tag;
  };
  static const TestRow table[] = {{"TEST First", 1}, {"TEST Second", 2}, {"TEST Third", 3}, {"TEST Fourth", 4}};
  const auto saved = ActiveColumnMap;
  ActiveColumnMap.clear();
  ActiveColumnMap["TEST Third"].position = 1;
  ActiveColumnMap["TEST Third"].width = "7";
  ActiveColumnMap["TEST First"].position = 3;
  ActiveColumnMap["TEST First"].width = "12";
  ActiveColumnMap["TEST Fourth"].position = 2;
  const std::vector<ColumnSlot<TestRow>> chosen = ChosenColumns(table);
  const ColumnSlot<TestRow> missing = ChosenColumn(&table[1], table[1].identifier);
  ActiveColumnMap = saved;

  struct Expected {
    int tag, position, width;
  };
  const Expected expected[] = {{1, 3, 12}, {3, 1, 7}, {4, 2, 0}};
  ASSERT_EQ(chosen.size(), std::size(expected));
  for (size_t i = 0; i < chosen.size(); ++i) {
    EXPECT_EQ(chosen[i].row->tag, expected[i].tag) << i;
    EXPECT_EQ(chosen[i].position, expected[i].position) << i;
    EXPECT_EQ(chosen[i].width, expected[i].width) << i;
  }
  EXPECT_EQ(missing.position, 0);
}

TEST_F(Columns, SizesDatesAndOwnerAgreeWithTheSystemTools) {
  MakeFile(P("data.bin"), QByteArray(123456, 'z'));
  ASSERT_EQ(RunProgram("truncate", {"-s", "5M", P("sparse.bin")}, {}), 0);
  Touch(P("data.bin"), "2021-03-04 05:06:07");
  Choose({"BASE Size", "BASE SizeKB", "EXT SizeDisk", "BASE DateModified", "BASE TimeModified", "EXT Owner",
          "EXT SizeAuto"});
  const auto rows = List();
  for (const QString name : {"data.bin", "sparse.bin"}) {
    const QStringList f = FieldsOf(rows, P(name));
    ASSERT_EQ(f.size(), 7);
    const QString bytes = Capture("du", {"--apparent-size", "-b", P(name)}).section(u'\t', 0, 0);
    EXPECT_EQ(f[0].trimmed().remove(u','), bytes);
    EXPECT_EQ(f[0].size(), 15);
    EXPECT_EQ(f[2].trimmed().remove(u','), Capture("du", {"-B1", P(name)}).section(u'\t', 0, 0)) << "size on disk";
    EXPECT_EQ(f[5], Capture("stat", {"-c", "%U", P(name)}));
  }
  const QStringList data = FieldsOf(rows, P("data.bin"));
  EXPECT_EQ(data[1], "        120.56");
  EXPECT_EQ(data[3], Capture("date", {"-d", "2021-03-04 05:06:07", "+%d.%m.%Y"}));
  EXPECT_EQ(data[4], "05:06:07");
  EXPECT_EQ(data[6], "  120.56 KiB");
  EXPECT_EQ(FieldsOf(rows, P("sparse.bin"))[6], "    5.00 MiB");
}

TEST_F(Columns, ChecksumsAgreeWithTheSystemTools) {
  QByteArray content;
  for (int i = 0; i < 300000; ++i) content += char(i * 7 + i / 256);
  MakeFile(P("mixed.bin"), content);
  MakeFile(P("empty.bin"));
  Choose({"EXT CRC32", "EXT MD5", "EXT SHA1", "EXT SHA256", "EXT SHA512", "EXT MD5max"});
  const auto rows = List();
  for (const QString name : {"mixed.bin", "empty.bin"}) {
    const QStringList f = FieldsOf(rows, P(name));
    ASSERT_EQ(f.size(), 6);
    const QString crc = Capture("python3", {"-c", "import sys,zlib;print('%08x' % zlib.crc32(open(sys.argv[1],'rb').read()))", P(name)});
    EXPECT_EQ(f[0], crc);
    EXPECT_EQ(f[1], Capture("md5sum", {P(name)}).left(32));
    EXPECT_EQ(f[2], Capture("sha1sum", {P(name)}).left(40));
    EXPECT_EQ(f[3], Capture("sha256sum", {P(name)}).left(64));
    EXPECT_EQ(f[4], Capture("sha512sum", {P(name)}).left(128));
    EXPECT_EQ(f[5], f[1]);
  }
  // Subfolders get no checksum.
  MakeDir(P("sub"));
  EXPECT_EQ(FieldsOf(List(), P("sub/")), QStringList({"", "", "", "", "", ""}));
}

TEST_F(Columns, LimitedChecksumsSkipFilesOfAHundredMebibytes) {
  ASSERT_EQ(RunProgram("truncate", {"-s", "104857599", P("below")}, {}), 0);
  ASSERT_EQ(RunProgram("truncate", {"-s", "104857600", P("at")}, {}), 0);
  Choose({"EXT CRC32max"});
  const auto rows = List();
  EXPECT_EQ(FieldsOf(rows, P("at")), QStringList({""}));
  const QString crc = Capture("python3", {"-c", "import zlib;print('%08x' % zlib.crc32(bytes(104857599)))"});
  EXPECT_EQ(FieldsOf(rows, P("below")), QStringList({crc}));
}

TEST_F(Columns, NamesPathsAndCounters) {
  MakeFile(P("report.final.pdf"));
  MakeFile(P("archive."));
  MakeFile(P("README"));
  MakeFile(P("a.b c"));
  MakeFile(P(".profile"));
  MakeFile(P("Photos/img.JPG"));
  Choose({"BASE Name", "BASE FileType", "BASE DirectoryName", "EXT NameLength", "EXT PathLength", "BASE LineNumber",
          "BASE IndexNumber", "BASE Path"});
  options.columns.namesWithoutExtension = true;
  const auto rows = List();
  const QString rootLen = QString::number(Root().size());
  auto expect = [&](const QString& rel, const QStringList& first3, int line, int index) {
    const QStringList f = FieldsOf(rows, P(rel));
    ASSERT_EQ(f.size(), 8) << rel.toStdString();
    EXPECT_EQ(f.mid(0, 3), first3) << rel.toStdString();
    EXPECT_EQ(f[5].trimmed().toInt(), line) << rel.toStdString();
    EXPECT_EQ(f[6].trimmed().toInt(), index) << rel.toStdString();
    EXPECT_EQ(f[5].size(), 8);
  };
  const QString rootName = FileNamePart(Root());
  // Natural order, without regard to case; a subfolder sorts by "/" and its name.
  expect(".profile", {".profile", "profile", rootName}, 1, 1);
  expect("Photos/", {"Photos", "", rootName}, 2, 2);
  expect("a.b c", {"a.b c", "", rootName}, 3, 3);
  expect("archive.", {"archive", "", rootName}, 4, 4);
  expect("README", {"README", "", rootName}, 5, 5);
  expect("report.final.pdf", {"report.final", "pdf", rootName}, 6, 6);
  expect("Photos/img.JPG", {"img", "jpg", "Photos"}, 7, 1);
  const QStringList photos = FieldsOf(rows, P("Photos/"));
  EXPECT_EQ(photos[3], "       6");
  EXPECT_EQ(photos[4].trimmed(), QString::number(Root().size() + 7)) << "a subfolder counts with its slash";
  EXPECT_EQ(photos[7], Root());
  EXPECT_EQ(FieldsOf(rows, P("Photos/img.JPG"))[7], P("Photos/"));

  options.columns.namesWithoutExtension = false;
  options.columns.noSlash = true;
  const QStringList plain = FieldsOf(List(), P("Photos/"));
  EXPECT_EQ(plain[0], "Photos");
  EXPECT_EQ(plain[7], NoSlash(Root()));
  options.columns.noSlash = false;
  EXPECT_EQ(FieldsOf(List(), P("Photos/"))[0], "Photos/");
}

TEST_F(Columns, AttributeLettersAndAccessRights) {
  MakeFile(P("plain"), "x");
  MakeFile(P("ro"), "x");
  MakeFile(P(".hidden"), "x");
  MakeFile(P("tool"), "x");
  ASSERT_EQ(RunProgram("truncate", {"-s", "1M", P("holes")}, {}), 0);
  MakeDir(P("dir"));
  ASSERT_EQ(symlink("plain", NativePath(P("link")).c_str()), 0);
  chmod(NativePath(P("ro")).c_str(), 0444);
  chmod(NativePath(P("tool")).c_str(), 0755);
  chmod(NativePath(P("plain")).c_str(), 0644);
  Choose({"BASE Name", "EXT Attrib", "EXT Availability", "EXT UserAccessRights"});
  const auto rows = List();
  const bool root = geteuid() == 0;
  const QStringList expected = {
      QStringLiteral(".hidden\tH\tlocal\tRW"),
      QStringLiteral("dir/\tD\tlocal\tRWXF"),
      QStringLiteral("holes\tP\tlocal\tRW"),
      QStringLiteral("link\tL\tlocal\tRW"),
      QStringLiteral("plain\t\tlocal\tRW"),
      QStringLiteral("ro\tR\tlocal\t") + (root ? "RW" : "R"),
      QStringLiteral("tool\t\tlocal\tRWXF"),
  };
  EXPECT_EQ(EntryLines(rows), expected);

  // The letters keep their order whatever bits are set.
  EXPECT_EQ(AttributeLetters(AttribReadOnly | AttribArchive), "AR");
  EXPECT_EQ(AttributeLetters(AttributesUnknown), "");
  EXPECT_EQ(AvailabilityText(AttributesUnknown), "");
  EXPECT_EQ(AvailabilityText(AttribOffline), "online");
  EXPECT_EQ(AvailabilityText(AttribPinned | AttribOffline), "always");
}

TEST_F(Columns, TwelveHourTimesAndChosenDateMask) {
  MakeFile(P("night"));
  Touch(P("night"), "2022-12-31 00:30:05");
  Choose({"BASE DateModified", "BASE TimeModified"});
  options.dateFormatOn = true;
  options.dateFormat = 6;  // yyyy-mm-dd
  options.timeFormatOn = true;
  options.timeFormat = 2;  // hh:mm:ss AM/PM
  EXPECT_EQ(FieldsOf(List(), P("night")), QStringList({"2022-12-31", "12:30:05 AM"}));
  EXPECT_EQ(DateFormatIndex, 6);
  EXPECT_EQ(TimeFormatIndex, 2);
}

// Files modified on each side of the clock's changes show each its own local time, whichever
// the listing met first (the read-ahead threads keep the spans between changes they met).
TEST_F(Columns, DatesOnEachSideOfADaylightSavingChange) {
  struct Case {
    const char* name;
    std::int64_t utc;  // seconds since 1970
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {"a", 1616893199, "28.03.2021", "01:59:59"},  // 2021-03-28 00:59:59 UTC, the last second of winter time
      {"b", 1616893200, "28.03.2021", "03:00:00"},
      {"c", 1635641999, "31.10.2021", "02:59:59"},  // 2021-10-31 00:59:59 UTC, the last of summer time
      {"d", 1635642000, "31.10.2021", "02:00:00"},
      {"e", -765936001, "24.09.1945", "02:59:59"},  // 1945-09-23 23:59:59 UTC, double summer time ends
      {"f", -765936000, "24.09.1945", "02:00:00"},
      {"g", 4109878799, "28.03.2100", "01:59:59"},  // by the zone's rule, past its file's transitions
      {"h", 4109878800, "28.03.2100", "03:00:00"},
  };
  const QByteArray savedZone = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  SetupDateLibrary();
  for (const Case& c : cases) {
    MakeFile(P(c.name));
    const struct timespec times[2] = {{c.utc, 0}, {c.utc, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, NativePath(P(c.name)).c_str(), times, 0), 0);
  }
  Choose({"BASE DateModified", "BASE TimeModified"});
  for (int round = 0; round < 2; ++round) {
    // The second round lists the files in the other order.
    options.fileSort.on = round == 1;
    options.fileSort.descending = round == 1;
    const auto rows = List();
    for (const Case& c : cases) EXPECT_EQ(FieldsOf(rows, P(c.name)), QStringList({c.date, c.time})) << c.name;
  }
  if (savedZone.isNull()) qunsetenv("TZ");
  else qputenv("TZ", savedZone);
  SetupDateLibrary();
}

// The environment as a reader on another thread sees it: the table's place and TZ's text.
struct SeenEnvironment {
  char** table = environ;
  const char* tz = std::getenv("TZ");
  std::string tzText = tz ? tz : "(unset)";
  bool operator==(const SeenEnvironment& o) const { return table == o.table && tz == o.tz && tzText == o.tzText; }
};

// Reads the environment on a thread of its own for as long as it lives, as other threads of the
// program do while a listing starts: what it saw that differed from the start.
struct EnvironmentWatch {
  const SeenEnvironment start;
  std::atomic<bool> stop{false};
  std::string other;
  std::thread reader{[this] {
    while (!stop.load() && other.empty())
      if (!(SeenEnvironment() == start)) other = SeenEnvironment().tzText;
  }};
  ~EnvironmentWatch() { Stop(); }
  void Stop() {
    stop.store(true);
    if (reader.joinable()) reader.join();
  }
};

// A window runs for weeks while the system's zone may change: without TZ, each listing's dates
// follow /etc/localtime as it stands when the listing starts, and stay as they were while it does
// not change. That file is the system's: here another is mounted over it, in a mount namespace of
// this test process alone.
TEST_F(Columns, DatesFollowTheSystemZoneFileAsEachListingStarts) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace of our own here (not root?)";
  TempFolder zones;
  int mounted = 0;
  auto mountOver = [&](const char* name) {
    const QString copy = zones.file(QString::number(mounted));
    WriteFile(copy, ReadFile(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(name)));
    ASSERT_EQ(::mount(NativePath(copy).c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ++mounted;
  };
  mountOver("Europe/Berlin");
  const QByteArray savedZone = qgetenv("TZ");
  qunsetenv("TZ");
  SetupDateLibrary();
  MakeFile(P("f"));
  const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, NativePath(P("f")).c_str(), times, 0), 0);
  Choose({"BASE DateModified", "BASE TimeModified"});
  struct Step {
    const char* what;
    const char* zone;  // mounted over the last, or none
    QStringList shown;
  };
  const Step steps[] = {
      {"as the program started", nullptr, {"14.11.2023", "23:13:20"}},
      {"another zone's file", "America/New_York", {"14.11.2023", "17:13:20"}},
      {"nothing changed", nullptr, {"14.11.2023", "17:13:20"}},
      {"a third", "Asia/Tokyo", {"15.11.2023", "07:13:20"}},
  };
  EnvironmentWatch watch;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.zone) mountOver(step.zone);
    EXPECT_EQ(FieldsOf(List(), P("f")), step.shown);
  }
  watch.Stop();
  EXPECT_EQ(watch.other, "") << "the environment changed while the listings ran";
  while (mounted-- > 0) ::umount2("/etc/localtime", MNT_DETACH);
  if (!savedZone.isNull()) qputenv("TZ", savedZone);
  SetupDateLibrary();
}

// A zone TZ names is the user's choice for the run: however the file it names changes, the
// dates stay in the zone read at the start, and the environment, which other threads read
// meanwhile, never changes, not even for a moment.
TEST_F(Columns, DatesKeepTheZoneTZNamesAndTheEnvironmentStays) {
  TempFolder zones;
  const QString zone = zones.file("localtime");
  auto leadTo = [&zone](const char* name) {
    ::unlink(NativePath(zone).c_str());
    ASSERT_EQ(::symlink((std::string("/usr/share/zoneinfo/") + name).c_str(), NativePath(zone).c_str()), 0);
  };
  auto copyOf = [&zone](const char* name) {
    WriteFile(zone + ".new", ReadFile(QStringLiteral("/usr/share/zoneinfo/") + QLatin1String(name)));
    ASSERT_EQ(::rename(NativePath(zone + ".new").c_str(), NativePath(zone).c_str()), 0);
  };
  leadTo("Europe/Berlin");
  const QByteArray savedZone = qgetenv("TZ");
  qputenv("TZ", zone.toUtf8());
  SetupDateLibrary();
  MakeFile(P("f"));
  const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, NativePath(P("f")).c_str(), times, 0), 0);
  Choose({"BASE DateModified", "BASE TimeModified"});
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"as the program started", [] {}},
      {"the link led to another zone", [&] { leadTo("America/New_York"); }},
      {"a zone's file in the link's place", [&] { copyOf("Asia/Tokyo"); }},
      {"that file replaced", [&] { copyOf("Australia/Sydney"); }},
  };
  EnvironmentWatch watch;
  for (const auto& [what, change] : steps) {
    SCOPED_TRACE(what);
    change();
    EXPECT_EQ(FieldsOf(List(), P("f")), QStringList({"14.11.2023", "23:13:20"}));
  }
  watch.Stop();
  EXPECT_EQ(watch.other, "") << "the environment changed while the listings ran";
  if (savedZone.isNull()) qunsetenv("TZ");
  else qputenv("TZ", savedZone);
  SetupDateLibrary();
}

TEST_F(Columns, SizeFormsAtTheirThresholds) {
  struct Case {
    qint64 size;
    QString automatic;
  };
  const Case cases[] = {{0, "0 Bytes"}, {1023, "1,023 Bytes"}, {1024, "1.00 KiB"}, {1048575, "1,024.00 KiB"},
                        {1048576, "1.00 MiB"}, {1073741824, "1.00 GiB"}};
  for (const Case& c : cases) EXPECT_EQ(AutoSizeText(c.size), c.automatic) << c.size;
  EXPECT_EQ(RightAligned("abc", 5), "  abc");
  EXPECT_EQ(RightAligned("abcdef", 4), "abcd");
  EXPECT_EQ(ColumnExtension("a.b c"), "");
  EXPECT_EQ(ColumnExtension("x.tar.GZ"), "GZ");
}

// Sizes longer than their field: the field widens and every digit stays (sparse files on a tmpfs,
// which allows sizes no disk holds).
TEST_F(Columns, HugeSizesWidenTheirFieldsAndKeepEveryDigit) {
  mounttest::TmpfsMount disk;
  REQUIRE_MOUNT(disk);
  ASSERT_EQ(RunProgram("truncate", {"-s", "1000T", disk.file("huge.bin")}, {}), 0);
  ASSERT_EQ(RunProgram("truncate", {"-s", "10T", disk.file("ten.bin")}, {}), 0);
  MakeFile(disk.file("small.bin"), QByteArray(1000, 's'));
  Choose({"BASE Size", "BASE SizeKB", "BASE SizeGB", "EXT SizeAuto", "EXT SizeDisk", "EXT VolumeFree"});
  const auto rows = List(disk.path());
  EXPECT_EQ(FieldsOf(rows, disk.file("huge.bin")).mid(0, 5),
            QStringList({"1,099,511,627,776,000", "1,073,741,824,000.00", "  1,024,000.00", "1,024,000.00 GiB",
                         "              0"}));
  EXPECT_EQ(FieldsOf(rows, disk.file("ten.bin")).mid(0, 4),
            QStringList({" 10,995,116,277,760", " 10,737,418,240.00", "     10,240.00", "10,240.00 GiB"}));
  EXPECT_EQ(FieldsOf(rows, disk.file("small.bin")).mid(0, 4),
            QStringList({"          1,000", "          0.98", "        0.00", " 1,000 Bytes"}));
  // The volume's free space is a number with its unit: whole whatever the width.
  options.columnTitles["EXT VolumeFree"] = {"", "3", ""};
  EXPECT_TRUE(FieldsOf(List(disk.path()), disk.file("small.bin")).value(5).endsWith(" GiB"));

  // Numbers widen; texts are still cut.
  EXPECT_EQ(RightAligned("1,099,511,627,776,000", 19), "1,099,511,627,776,000");
  EXPECT_EQ(RightAligned("-12.5", 3), "-12.5");
  EXPECT_EQ(RightAligned("3 of 12", 3), "3 o");
  EXPECT_EQ(RightAligned("12abc", 3), "12a");
  EXPECT_EQ(RightAligned("GiB", 2), "Gi");
  EXPECT_EQ(RightAligned(QString(LongestNumberText + 1, u'9'), 8), "99999999") << "a damaged file's endless digits";
}

TEST_F(Columns, VolumeColumnsDescribeTheStartFoldersVolume) {
  MakeFile(P("f"));
  Choose({"EXT VolumeName", "EXT VolumeFree"});
  const QStringList f = FieldsOf(List(), P("f"));
  ASSERT_EQ(f.size(), 2);
  EXPECT_FALSE(f[0].isEmpty());
  EXPECT_TRUE(f[1].endsWith(" GiB")) << f[1].toStdString();
  const QString digits = QString(f[1]).remove(" GiB").remove(u',');
  EXPECT_EQ(digits.section(u'.', 1).size(), 3) << "three decimals";
}

TEST_F(Columns, VolumeNameOfAMountPointWhoseNameTheMountTableEscapes) {
  // A mount of our own, in a mount namespace of this test process alone.
  const QString mountPoint = P("vol a\\b\tc/");
  MakeDir(mountPoint);
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tbsource", NativePath(mountPoint).c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no mount of our own here";
  MakeFile(mountPoint + "f");
  Choose({"EXT VolumeName"});
  EXPECT_EQ(FieldsOf(List(mountPoint), mountPoint + "f"), QStringList({"tbsource"}));
  EXPECT_EQ(::umount2(NativePath(mountPoint).c_str(), MNT_DETACH), 0);
}

TEST(ListingDates, SameTextAsTheDateLibrary) {
  // Two of the same day around others, and one past the calendar's last second, which shows as it.
  const date64 dates[] = {Date64(2024, 2, 29, 23, 59, 58), Date64(1601, 1, 1, 0, 0, 1), Date64(9999, 12, 31, 1, 2, 3),
                          Date64(2000, 7, 4, 12, 0, 0),   Date64(2024, 2, 29, 0, 0, 0), LastDate64 + 90'000};
  QStringList masks = DateMasks + TimeMasks.filter("%ss  ") + QStringList{"%day, %dd %mon %yy", "%yyyy%", "%hh:%ii"};
  // Separators longer than the formatter's buffer, alone and after fields.
  masks << QString(70, u'x') + "%yyyy" << "%dd" + QString(60, u'-') + "%mm" + QString(10, u'.') + "%yyyy";
  const QString saved = ListingDateMask;
  for (const QString& mask : masks)
    for (date64 d : dates) {
      ListingDateMask = mask;
      EXPECT_EQ(ListingDateText(d), FormatDate64(mask, d)) << mask.toStdString();
    }
  ListingDateMask = saved;
  EXPECT_EQ(ListingDateText(0), "") << "a time that could not be read shows nothing";
}

TEST(Utf8Check, StructureOnly) {
  struct Case {
    const char* bytes;
    int valid;
  };
  const Case cases[] = {
      {"", 1},         {"plain ascii", 1}, {"\xC3\xA9", 1},         {"\xC3", 0},
      {"\xC3\x41", 0}, {"\x80", 0},        {"\xFF", 0},             {"\xC0\x80", 1},
      {"\xED\xA0\x80", 1}, {"\xF4\x90\x80\x80", 1}, {"\xFE\x80\x80\x80\x80\x80\x80", 1}, {"a\xE2\x82", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << QByteArray(c.bytes).toHex().toStdString();
}

}  // namespace
