// "Shell.Application" through the listing's four commands, on files made by real tools and read
// by sources that run the real exiftool (the driver's request form) and mediainfo.
#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QLocale>

#include "base/dates.h"
#include "base/formatting.h"
#include "base/system_values.h"
#include "common/paths.h"
#include "locale_scope.h"
#include "platform/com/comate.h"
#include "platform/com/detail_sources.h"
#include "platform/com/shell_details.h"
#include "platform/process.h"
#include "test_support.h"

namespace {
// tagCalls counts every tag request and toolRuns every exiftool run. taggedPath and tags hold the
// parsed output for the last file, so asking several tags of one file runs the tool once.
int tagCalls = 0, toolRuns = 0;
QString taggedPath;
QHash<QString, QString> tags;

// The driver's request: one run per file, "[Group] Name: value" lines, the first of equal keys wins;
// the editing time as the tool's number.
QString ExifToolSource(const QString& path, const QString& tag) {
  ++tagCalls;
  // A new path drops the previous file's tags before the tool runs again.
  if (path != taggedPath) {
    taggedPath = path;
    tags.clear();
    ++toolRuns;
    RunOptions o;
    o.keepStderr = false;
    // -G0 and -S give the "[Group] Name: value" lines and -a keeps duplicate tags. The # suffix
    // asks for TotalEditTime as a plain number instead of exiftool's formatted text, and stderr is
    // dropped so only stdout is parsed.
    const ProcessResult r =
        RunProcess(QStringLiteral("exiftool"),
                   {"-charset", "filename=utf8", path, "-G0", "-S", "-a", "-FlashPix:TotalEditTime#", "-XML:TotalEditTime#", "-All"},
                   o);
    for (const QByteArray& line : r.out.split('\n')) {
      const QString text = QString::fromUtf8(line);
      const qsizetype colon = text.indexOf(u':');
      // The key is everything before the first colon, and the value starts two characters later,
      // past ": ". Lines with nothing before a colon are skipped, and the contains check keeps the
      // first of equal keys.
      if (colon > 0 && !tags.contains(text.left(colon))) tags.insert(text.left(colon), text.mid(colon + 2));
    }
  }
  return tags.value(tag);
}

// The unnamed int is not used. Kinds outside 0 to 3 answer empty text without running the tool.
QString MediaInfoSource(const QString& path, int streamKind, int, const QString& parameter) {
  static const char* const kinds[] = {"General", "Video", "Audio", "Text"};
  if (streamKind < 0 || streamKind > 3) return {};
  RunOptions o;
  o.keepStderr = false;
  // mediainfo's --Output template "Kind;%Parameter%" prints just that one value, which is trimmed
  // of its line end.
  const ProcessResult r = RunProcess(
      QStringLiteral("mediainfo"),
      {QStringLiteral("--Output=") + QLatin1String(kinds[streamKind]) + QStringLiteral(";%") + parameter + u'%', path},
      o);
  return QString::fromUtf8(r.out).trimmed();
}

// Part of the listing's column reader: create, NameSpace, Items, ParseName, GetDetailsOf, release.
QString ReadShellDetail(const QString& folder, const QString& name, int number) {
  // Each step runs only if the previous one gave an object, so any failure leaves the result
  // empty. The loop at the end releases them in reverse order of creation, skipping nulls.
  QString result;
  COMateObject* shell = ComCreateObject(QStringLiteral("Shell.Application"), 0, 1);
  if (!shell) return result;
  COMateObject* folderObject =
      shell->ReadObject(QStringLiteral("NameSpace('") + EscapeForComate(folder) + QStringLiteral("')"));
  COMateObject* items = nullptr;
  COMateObject* item = nullptr;
  // Items only gates the next step; ParseName is asked of the folder, not of the collection.
  if (folderObject) items = folderObject->ReadObject(QStringLiteral("Items"));
  if (items)
    item = folderObject->ReadObject(QStringLiteral("ParseName('") + EscapeForComate(name) + QStringLiteral("')"));
  if (item)
    result = folderObject->ReadString(QStringLiteral("GetDetailsOf(") + QString::number(item->Handle()) +
                                      QStringLiteral(" As COMateObject, ") + QString::number(number) + u')');
  for (COMateObject* o : {item, items, folderObject, shell})
    if (o) o->Release();
  return result;
}

bool HaveTools(std::initializer_list<const char*> names) {
  // A tool counts as missing when FindTool answers an empty path.
  for (const char* n : names)
    if (FindTool(QString::fromLatin1(n)).isEmpty()) return false;
  return true;
}

bool Tool(const QString& program, const QStringList& args) {
  RunOptions o;
  // Each tool run gets sixty seconds. A failure is reported with its reason and stderr without
  // stopping the test, and the caller acts on the false answer.
  o.timeLimitMs = 60000;
  const ProcessResult r = RunProcess(program, args, o);
  if (!r.Succeeded()) ADD_FAILURE() << r.Reason(program).toStdString() << ": " << r.err.toStdString();
  return r.Succeeded();
}

// A small Office Open XML document with core and extended properties.
bool WriteDocx(const QString& path) {
  const std::pair<const char*, const char*> parts[] = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"docProps/core.xml",
       "<?xml version=\"1.0\"?><cp:coreProperties "
       "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>Report</dc:title>"
       "<dc:subject>Budget</dc:subject><dc:creator>Ann</dc:creator><cp:keywords>k1; k2</cp:keywords>"
       "<cp:contentStatus>Draft</cp:contentStatus>"
       "<dcterms:created xsi:type=\"dcterms:W3CDTF\">1999-12-31T17:05:00Z</dcterms:created></cp:coreProperties>"},
      {"docProps/app.xml",
       "<?xml version=\"1.0\"?><Properties "
       "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\"><TotalTime>125</TotalTime>"
       "<Pages>4</Pages><Words>321</Words><Application>Microsoft Office Word</Application><Company>ACME</Company>"
       "</Properties>"},
      {"word/document.xml", "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"},
  };
  // Each part is written as a regular zip entry whose size is set before its header, and the loop
  // stops at the first failure.
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  bool ok = archive_write_open_filename(a, NativePath(path).c_str()) == ARCHIVE_OK;
  for (const auto& [name, text] : parts) {
    if (!ok) break;
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name);
    archive_entry_set_size(e, la_int64_t(strlen(text)));
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    ok = archive_write_header(a, e) == ARCHIVE_OK && archive_write_data(a, text, strlen(text)) == la_ssize_t(strlen(text));
    archive_entry_free(e);
  }
  // Close runs before ok is tested, so the archive is closed even after a failed entry, and free
  // always follows.
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

class ShellApplication : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // With a tool missing, folder_ stays null and SetUp skips every test of the suite instead of
    // failing it.
    if (!HaveTools({"exiftool", "mediainfo", "ffmpeg", "convert"})) return;
    folder_ = new TempFolder;
    // The folder name holds a quote and a dollar sign, so every command built from it depends on
    // escaping.
    dir_ = folder_->file(QStringLiteral("it's $0024 here/"));
    ::mkdir(NativePath(dir_).c_str(), 0755);
    const QString jpeg = dir_ + QStringLiteral("a.jpg");
    // The && chain stops at the first failed step and leaves ready_ false, which SetUp turns into
    // a failed assertion in each test. a.jpg gets both a star rating of 3 and a percent rating of
    // 75, which alone would give 4 stars, so case 19 shows which one wins.
    ready_ = Tool(QStringLiteral("convert"), {"-size", "32x24", "xc:red", jpeg}) &&
             Tool(QStringLiteral("exiftool"),
                  {"-q", "-overwrite_original", "-XMP:Title=Holiday", "-XMP:Rating=3", "-EXIF:RatingPercent=75",
                   "-XMP:Subject=sea", "-XMP:Subject=sun", "-IPTC:Keywords=sea", "-EXIF:Artist=Ann Lee",
                   "-EXIF:Copyright=(c) Ann", "-EXIF:DateTimeOriginal=1999:12:31 18:05:00", "-EXIF:XPComment=nice day",
                   jpeg}) &&
             Tool(QStringLiteral("ffmpeg"), {"-loglevel",
                                             "error",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "sine=frequency=440:duration=2",
                                             "-metadata",
                                             "title=Song",
                                             "-metadata",
                                             "artist=Band",
                                             "-metadata",
                                             "album=Album X",
                                             "-metadata",
                                             "genre=Rock",
                                             "-metadata",
                                             "track=3/12",
                                             "-metadata",
                                             "date=2023",
                                             "-metadata",
                                             "composer=Comp",
                                             dir_ + QStringLiteral("b.mp3")});
    // Names that need escaping, and one that is not UTF-8.
    for (const QString& name :
         {QStringLiteral("it's.jpg"), QStringLiteral("a$0041.jpg"), PathFromNative(std::string("b\xE9.jpg"))}) {
      // cp copies the bytes, so all three names carry a.jpg's tags.
      ready_ = ready_ && Tool(QStringLiteral("cp"), {jpeg, dir_ + name});  // the name as its own bytes
    }
    // Only it's.jpg is retagged, so its answers differ from the other copies and prove that the
    // quoted name reaches its own file.
    ready_ = ready_ && Tool(QStringLiteral("exiftool"),
                            {"-q", "-overwrite_original", "-XMP:Title=Later",
                             "-EXIF:DateTimeOriginal=2023:07:14 09:30:00", dir_ + QStringLiteral("it's.jpg")});
    ready_ = ready_ && WriteDocx(dir_ + QStringLiteral("c.docx"));
    // The FIFO has a picture's extension, and reading it without a writer would block. The tests
    // check that no tool runs for it.
    ready_ = ready_ && ::mkfifo(NativePath(dir_ + QStringLiteral("pipe.jpg")).c_str(), 0644) == 0;
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (!folder_)
      GTEST_SKIP() << "exiftool, mediainfo, ffmpeg or ImageMagick is not installed (scripts/install-deps --test)";
    ASSERT_TRUE(ready_);
    // Each test starts with the test sources installed, an empty detail cache and no exiftool
    // output kept from an earlier file.
    SetDetailSources(ExifToolSource, MediaInfoSource);
    ForgetShellDetails();
    taggedPath.clear();
  }
  void TearDown() override {
    // Sources are removed and the cache emptied so tests outside the fixture see neither. The live
    // count checks that every object was released.
    SetDetailSources(nullptr, nullptr);
    ForgetShellDetails();
    EXPECT_EQ(ComLiveObjects(), 0);
  }

  static TempFolder* folder_;
  static QString dir_;
  static bool ready_;
};
TempFolder* ShellApplication::folder_ = nullptr;
QString ShellApplication::dir_;
bool ShellApplication::ready_ = false;
}  // namespace

TEST_F(ShellApplication, DetailsOfTaggedFiles) {
  // Date text follows the locale, so the locale is fixed to US English here.
  LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
  struct Case {
    const char* name;
    int number;
    const char* text;
  };
  // a.jpg answers empty for 13 and 27, which b.mp3 fills, and b.mp3 answers empty for 19, which
  // a.jpg fills.
  const Case cases[] = {
      {"a.jpg", 21, "Holiday"},
      {"a.jpg", 19, "3 Stars"},  // the star rating comes before the percent rating
      {"a.jpg", 18, "sea, sun"},
      {"a.jpg", 20, "Ann Lee"},
      {"a.jpg", 25, "(c) Ann"},
      {"a.jpg", 24, "nice day"},
      {"a.jpg", 12, "12/31/1999 6:05 PM"},
      {"a.jpg", 13, ""},
      {"a.jpg", 27, ""},
      {"a.jpg", 17, ""},  // a number without a property
      {"a.jpg", 9999, ""},
      {"b.mp3", 21, "Song"},
      {"b.mp3", 13, "Band"},
      {"b.mp3", 14, "Album X"},
      {"b.mp3", 16, "Rock"},
      {"b.mp3", 26, "3"},
      {"b.mp3", 15, "2023"},
      {"b.mp3", 243, "Comp"},
      {"b.mp3", 27, "00:00:02"},
      {"b.mp3", 19, ""},
      // A document names its subject and keywords apart from a picture's.
      {"c.docx", 21, "Report"},
      {"c.docx", 22, "Budget"},
      {"c.docx", 18, "k1; k2"},
      {"c.docx", 20, "Ann"},
      {"c.docx", 134, "Draft"},
      {"c.docx", 157, "4"},
      {"c.docx", 160, "321"},
      {"c.docx", 159, "02:05:00"},  // 125 minutes
      {"c.docx", 42, "Microsoft Office Word"},
      {"c.docx", 33, "ACME"},
      {"it's.jpg", 21, "Later"},
      {"it's.jpg", 12, "7/14/2023 9:30 AM"},
      {"a$0041.jpg", 21, "Holiday"},
      {"b\xE9.jpg", 21, "Holiday"},
      // No item: a FIFO is never handed to a source, a missing file has no item, nor has a path.
      {"pipe.jpg", 21, ""},
      {"missing.jpg", 21, ""},
      {".", 21, ""},
      {"..", 21, ""},
      {"/", 21, ""},
      {"", 21, ""},
  };
  for (const Case& c : cases) {
    // Taking toolRuns before each case lets the pipe case prove that exiftool never ran.
    const int runsBefore = toolRuns;
    // PathFromNative reads the name as the file system spells it, so the non-UTF-8 name reaches
    // the right file.
    const QString name = PathFromNative(std::string(c.name));
    EXPECT_EQ(ReadShellDetail(dir_, name, c.number), QString::fromUtf8(c.text)) << c.name << " " << c.number;
    if (QByteArray(c.name) == "pipe.jpg") {
      EXPECT_EQ(toolRuns, runsBefore);
    }
  }
  // A folder that does not exist, a relative folder and a file given as the folder all end in
  // empty text.
  EXPECT_EQ(ReadShellDetail(dir_ + QStringLiteral("missing/"), QStringLiteral("a.jpg"), 21), QString());
  EXPECT_EQ(ReadShellDetail(QStringLiteral("relative/"), QStringLiteral("a.jpg"), 21), QString());
  EXPECT_EQ(ReadShellDetail(dir_ + QStringLiteral("a.jpg"), QStringLiteral("a.jpg"), 21), QString());
}

TEST_F(ShellApplication, DatesReadBackToTheMinute) {
  struct Case {
    QLocale locale;
    const char* name;
    date64 expected;
    const char* text;
  };
  // Seconds are dropped from the text, and each locale's form must parse back with
  // ParseDateTimeText to the same minute.
  const Case cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "a.jpg", Date64(1999, 12, 31, 18, 5, 0), "12/31/1999 6:05 PM"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "it's.jpg", Date64(2023, 7, 14, 9, 30, 0),
       "7/14/2023 9:30 AM"},
      {QLocale(QLocale::German, QLocale::Germany), "a.jpg", Date64(1999, 12, 31, 18, 5, 0), "31.12.1999 18:05"},
      {QLocale(QLocale::German, QLocale::Germany), "it's.jpg", Date64(2023, 7, 14, 9, 30, 0), "14.07.2023 09:30"},
      // LANG=C.UTF-8 and LC_ALL=C: the ISO form.
      {QLocale::c(), "a.jpg", Date64(1999, 12, 31, 18, 5, 0), "1999-12-31 18:05"},
      {QLocale(QLocale::Hungarian, QLocale::Hungary), "a.jpg", Date64(1999, 12, 31, 18, 5, 0), "1999. 12. 31. 18:05"},
  };
  for (const Case& c : cases) {
    LocaleScope scope(c.locale);
    // Emptying the cache for each locale makes every answer formatted afresh instead of reusing
    // the previous locale's text.
    ForgetShellDetails();
    const QString text = ReadShellDetail(dir_, QString::fromUtf8(c.name), 12);
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.locale.name().toStdString();
    EXPECT_EQ(ParseDateTimeText(text), c.expected) << text.toStdString();
  }
}

TEST_F(ShellApplication, AnswersStayCachedUntilTheFileChanges) {
  const QString file = dir_ + QStringLiteral("cached.jpg");
  ASSERT_TRUE(QFile::copy(dir_ + QStringLiteral("a.jpg"), file));
  EXPECT_EQ(ReadShellDetail(dir_, QStringLiteral("cached.jpg"), 21), QStringLiteral("Holiday"));
  // tagCalls grows on every request reaching the source, so an unchanged count proves the shell
  // answered from its own cache.
  const int calls = tagCalls;
  EXPECT_EQ(ReadShellDetail(dir_, QStringLiteral("cached.jpg"), 21), QStringLiteral("Holiday"));
  EXPECT_EQ(tagCalls, calls);  // the second answer came from the cache
  ASSERT_TRUE(Tool(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-XMP:Title=Changed", file}));
  taggedPath.clear();  // the test source itself keys by path only
  // Once exiftool has rewritten the file, the cached title is no longer used and the new one
  // appears.
  EXPECT_EQ(ReadShellDetail(dir_, QStringLiteral("cached.jpg"), 21), QStringLiteral("Changed"));
  QFile::remove(file);
}

TEST_F(ShellApplication, ItemsEnumerateTheFolder) {
  COMateObject* shell = ComCreateObject(QStringLiteral("Shell.Application"));
  ASSERT_NE(shell, nullptr);
  COMateObject* folder =
      shell->ReadObject(QStringLiteral("NameSpace('") + EscapeForComate(dir_) + QStringLiteral("')"));
  ASSERT_NE(folder, nullptr);
  // Setup made six regular files: a.jpg, b.mp3, the three copies and c.docx, hence at least 6.
  const std::int64_t count = folder->ReadInteger(QStringLiteral("Items\\Count"));
  EXPECT_GE(count, 6);
  ComEnumeration* e = folder->NewEnumerator(QStringLiteral("Items"));
  ASSERT_NE(e, nullptr);
  QStringList names;
  while (COMateObject* item = e->NextObject()) {
    names << item->ReadString(QStringLiteral("Name"));
    item->Release();
  }
  e->Release();
  // Enumeration must yield exactly as many items as Count reports.
  EXPECT_EQ(names.size(), count);
  EXPECT_TRUE(names.contains(QStringLiteral("it's.jpg")));
  // The backslash reads a property of the object that the part before it answers, here the parsed
  // item's Path.
  EXPECT_EQ(folder->ReadString(QStringLiteral("ParseName('b.mp3')\\Path")), dir_ + QStringLiteral("b.mp3"));
  folder->Release();
  shell->Release();
}

TEST(ShellDetailForms, OneRowPerNumberRead) {
  QList<int> numbers;
  int count = 0;
  const ShellDetailRow* rows = ShellDetailRows(&count);
  // Every row needs an exiftool key or a mediainfo parameter. Lookup by number must return that
  // very row, which fails if a number appears twice.
  for (int i = 0; i < count; ++i) {
    numbers << rows[i].number;
    EXPECT_TRUE(rows[i].tags[0].key || rows[i].mediaParameter) << rows[i].number;
    EXPECT_EQ(FindShellDetailRow(rows[i].number), &rows[i]);
  }
  // Rows must come in ascending order with exactly these numbers, so a new row needs its number
  // added here in place.
  const QList<int> expected = {12,  13,  14,  15,  16,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  33,  34,  42,  134,
                               136, 152, 154, 157, 158, 159, 160, 212, 213, 215, 242, 243, 246, 252, 271, 297, 298, 312};
  EXPECT_EQ(numbers, expected);
}

TEST(ShellDetailForms, TextsOfTheSources) {
  LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
  struct Case {
    QString (*form)(const QString&);
    const char* value;
    const char* text;
  };
  auto date = [](const QString& v) { return DetailDateText(v); };
  auto stars = [](const QString& v) { return DetailRatingText(v, false); };
  auto percent = [](const QString& v) { return DetailRatingText(v, true); };
  auto toolLength = [](const QString& v) { return DetailLengthText(v, false); };
  auto mediaLength = [](const QString& v) { return DetailLengthText(v, true); };
  auto minutes = [](const QString& v) { return DetailNumberLengthText(v, 60); };
  // Dates take the German short form with minutes, and an all-zero or unparsable date gives empty
  // text. Stars accept 1 to 5. Percents give 1 star at 1 and 12, 2 at 13, 3 at 50, 4 at 75, 5 at
  // 99, and none at 0.
  const Case cases[] = {
      {date, "1999:12:31 18:05:00", "31.12.1999 18:05"},
      {date, "2023:05:01", "01.05.2023"},
      {date, "0000:00:00 00:00:00", ""},
      {date, "not a date", ""},
      {stars, "1", "1 Star"},
      {stars, "5", "5 Stars"},
      {stars, "0", ""},
      {stars, "-1", ""},
      {stars, "6", ""},
      {percent, "1", "1 Star"},
      {percent, "12", "1 Star"},
      {percent, "13", "2 Stars"},
      {percent, "50", "3 Stars"},
      {percent, "75", "4 Stars"},
      {percent, "99", "5 Stars"},
      {percent, "0", ""},
      {stars, "Windows Media Player 9 Series Rating=196 Count=0", "4 Stars"},
      {stars, "x Rating=0 Count=0", ""},
      {toolLength, "0:03:25", "00:03:25"},
      {toolLength, "0:03:25 (approx)", "00:03:25"},
      {toolLength, "2.35 s (approx)", "00:00:02"},
      {toolLength, "1 days 2:03:04", "26:03:04"},
      {toolLength, "2.1 hours", "02:06:00"},
      {toolLength, "25 minutes", "00:25:00"},
      {toolLength, "0 s", ""},
      {mediaLength, "205000", "00:03:25"},
      {mediaLength, "2037.5", "00:00:02"},
      {mediaLength, "", ""},
      {minutes, "187", "03:07:00"},
      {minutes, "x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.form(QString::fromUtf8(c.value)), QString::fromUtf8(c.text)) << c.value;
}

// Whatever the locale, the date text of a detail reads back to the minute: blanks in the date,
// words around it, 12-hour times with their marks.
TEST(ShellDetailForms, DatesReadBackInEveryLocale) {
  struct Case {
    const char* value;
    date64 expected;
  };
  const Case cases[] = {
      {"1999:12:31 18:05:00", Date64(1999, 12, 31, 18, 5, 0)},
      {"2021:03:04 00:30:00", Date64(2021, 3, 4, 0, 30, 0)},
      {"2021:03:04 12:30:00", Date64(2021, 3, 4, 12, 30, 0)},
      {"2008:02:29", Date64(2008, 2, 29, 0, 0, 0)},
  };
  // Every locale Qt knows, plus C, is tried on half past midnight, half past noon and a leap day,
  // cases a 12-hour form can easily get wrong.
  QList<QLocale> locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
  locales << QLocale::c();
  int failures = 0;
  for (const QLocale& locale : locales) {
    LocaleScope scope(locale);
    for (const Case& c : cases) {
      const QString text = DetailDateText(QString::fromLatin1(c.value));
      if (ParseDateTimeText(text) == c.expected) continue;
      ADD_FAILURE() << locale.name().toStdString() << " (" << LocaleShortDateFormat.toStdString() << ", "
                    << LocaleTimeFormat.toStdString() << "): " << c.value << " -> " << text.toStdString();
      // At most ten failures are reported, so one broken format does not flood the output.
      if (++failures >= 10) return;
    }
  }
}

TEST(ShellDetailForms, ZonedMomentsBecomeLocalTime) {
  LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
  // TZ is saved, set to Europe/Berlin and applied with tzset, then restored or unset at the end.
  // EXPECT_EQ never returns early, so the restore always runs.
  const QByteArray savedZone = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  // In May Berlin is two hours ahead of UTC, so 10:00Z reads 12:00. In January it is one hour
  // ahead, so 10:00+01:00 stays 10:00. A UTC word before or after the date counts like Z.
  EXPECT_EQ(DetailDateText(QStringLiteral("2023:05:01 10:00:00Z")), QStringLiteral("01.05.2023 12:00"));
  EXPECT_EQ(DetailDateText(QStringLiteral("2023:01:01 10:00:00+01:00")), QStringLiteral("01.01.2023 10:00"));
  EXPECT_EQ(DetailDateText(QStringLiteral("UTC 2023-05-01 10:00:00")), QStringLiteral("01.05.2023 12:00"));
  EXPECT_EQ(DetailDateText(QStringLiteral("2023-05-01 10:00:00 UTC")), QStringLiteral("01.05.2023 12:00"));
  if (savedZone.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", savedZone);
  tzset();
}
