/*
 * Tests entry lookup and reading in zip archives built by the external zip program.
 * FindPackEntryIndex gives an entry's position by exact name, and ReadPackEntry returns an entry's
 * bytes by position or name. Non-archives, truncated or damaged archives, a FIFO and patched size
 * fields must all give nothing, and give it quickly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QProcess>
#include <QtEndian>
#include <chrono>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "common/zip_entries.h"
#include "test_support.h"

namespace {

using Entries = std::vector<std::pair<QString, QByteArray>>;

// Packs the entries, in their order, with the real zip program; `options` such as "-0" (store).
QString MakeZip(const TempFolder& temp, const QString& name, const Entries& entries,
                const QStringList& options = {}) {
  const QString source = temp.file(name + QStringLiteral(".src/"));
  QStringList args = options;
  // -D leaves out folder entries, so positions count files only and docProps/core.xml is 2. -nw
  // keeps "[Content_Types].xml" from being taken as a wildcard pattern, -X leaves out extra file
  // attributes, and "--" ends the options before the names, which are added in the given order.
  args << QStringLiteral("-X") << QStringLiteral("-D") << QStringLiteral("-q") << QStringLiteral("-nw")
       << temp.file(name) << QStringLiteral("--");
  for (const auto& [entry, content] : entries) {
    QDir().mkpath(ParentFolder(source + entry));
    WriteFile(source + entry, content);
    args << entry;
  }
  QProcess zip;
  // Running in the source folder stores each entry under its relative name.
  zip.setWorkingDirectory(source);
  zip.start(QStringLiteral("zip"), args);
  // A missing zip program, or one still running after 30 seconds, fails here.
  EXPECT_TRUE(zip.waitForFinished(30000)) << "zip did not run (Debian package zip)";
  EXPECT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
  return temp.file(name);
}

// 5000 like paragraphs make an entry large and repetitive enough for zip to deflate it.
QByteArray LongXml() {
  QByteArray xml = "<?xml version=\"1.0\"?><w:document>";
  for (int i = 0; i < 5000; ++i) xml += "<w:p><w:t>Paragraph " + QByteArray::number(i) + "</w:t></w:p>";
  return xml + "</w:document>";
}

const QByteArray ContentTypes = "<?xml version=\"1.0\"?><Types/>";
const QByteArray CoreXml = "<?xml version=\"1.0\"?><cp:coreProperties><dc:title>Report</dc:title></cp:coreProperties>";

// This order fixes the positions the tests expect: 1 for [Content_Types].xml through 5 for the
// zero-length empty.txt.
Entries DocxEntries() {
  return {{QStringLiteral("[Content_Types].xml"), ContentTypes},
          {QStringLiteral("docProps/core.xml"), CoreXml},
          {QStringLiteral("word/document.xml"), LongXml()},
          {QStringLiteral("Notes/Readme.txt"), "read me"},
          {QStringLiteral("empty.txt"), QByteArray()}};
}

}  // namespace

TEST(ZipEntries, FindsEntriesByExactNameInArchiveOrder) {
  TempFolder temp;
  const QString docx = MakeZip(temp, QStringLiteral("report.docx"), DocxEntries());
  // Positions count from 1 in archive order, and 0 means no match. Names must match exactly,
  // except that "\" may stand for "/", so a case difference, a missing folder or a bare folder
  // name gives 0.
  const std::pair<const char*, int> cases[] = {
      {"[Content_Types].xml", 1},
      {"docProps/core.xml", 2},
      {"docProps\\core.xml", 2},    // "\" between folders stands for "/"
      {"word\\document.xml", 3},
      {"Notes/Readme.txt", 4},
      {"notes/readme.txt", 0},      // names differ only in case: no match
      {"Word/document.xml", 0},
      {"document.xml", 0},
      {"docProps", 0},
      {"", 0},
  };
  for (const auto& [name, position] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FindPackEntryIndex(docx, QString::fromUtf8(name)), position);
  }
}

TEST(ZipEntries, ReadsEntryByNameOrPosition) {
  TempFolder temp;
  const QString docx = MakeZip(temp, QStringLiteral("report.docx"), DocxEntries());
  // Position 0 leaves the choice to the name alone.
  EXPECT_EQ(ReadPackEntry(docx, 0, QStringLiteral("docProps\\core.xml")), CoreXml);
  EXPECT_EQ(ReadPackEntry(docx, 0, QStringLiteral("word/document.xml")), LongXml());  // deflated
  // A position from the lookup wins even when the name given differs ...
  const int position = FindPackEntryIndex(docx, QStringLiteral("word\\document.xml"));
  EXPECT_EQ(ReadPackEntry(docx, position, QStringLiteral("mimetype")), LongXml());
  // ... and whichever of position and name the walk meets first decides.
  EXPECT_EQ(ReadPackEntry(docx, 3, QStringLiteral("[Content_Types].xml")), ContentTypes);
  EXPECT_TRUE(ReadPackEntry(docx, 0, QStringLiteral("notes/readme.txt")).isEmpty());
  EXPECT_TRUE(ReadPackEntry(docx, 99, QStringLiteral("missing.xml")).isEmpty());
  EXPECT_TRUE(ReadPackEntry(docx, 0, QStringLiteral("empty.txt")).isEmpty());  // size 0 gives no block
}

TEST(ZipEntries, UnreadableArchivesGiveNothing) {
  TempFolder temp;
  const QString good = MakeZip(temp, QStringLiteral("good.zip"), DocxEntries());
  const QByteArray bytes = ReadFile(good);

  WriteFile(temp.file("text.docx"), "This is not a zip archive at all, only some text.\n");
  WriteFile(temp.file("empty.docx"), QByteArray());
  WriteFile(temp.file("truncated.docx"), bytes.left(bytes.size() / 2));  // no central directory
  // Damage the middle of the deflated document, leaving headers and directory intact.
  QByteArray garbled = bytes;
  // The first match of the name lies in the entry's local header, before its data; 17 is the
  // name's length, and 100 more bytes reach into the deflated data.
  const qsizetype data = bytes.indexOf("word/document.xml") + 17 + 100;
  ASSERT_GT(data, 100);
  // Every fifth byte of 400 is flipped, 80 bytes in all, while headers and directory stay
  // readable.
  for (qsizetype i = data; i < data + 400; i += 5) garbled[i] = char(garbled[i] ^ 0x5A);
  WriteFile(temp.file("garbled.docx"), garbled);
  // A FIFO with no writer blocks a plain open for reading, which the time check would catch.
  ASSERT_EQ(::mkfifo(NativePath(temp.file("fifo.docx")).c_str(), 0600), 0);

  const char* names[] = {"text.docx", "empty.docx", "truncated.docx", "missing.docx", "fifo.docx", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FindPackEntryIndex(temp.file(name), QStringLiteral("docProps/core.xml")), 0);
    EXPECT_TRUE(ReadPackEntry(temp.file(name), 2, QStringLiteral("docProps/core.xml")).isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // Damaged data inside a readable archive: the entry never comes back half unpacked.
  EXPECT_EQ(FindPackEntryIndex(temp.file("garbled.docx"), QStringLiteral("word/document.xml")), 3);
  // The damage lies only in entry 3's data, so entry 2 still reads whole.
  EXPECT_EQ(ReadPackEntry(temp.file("garbled.docx"), 2, QString()), CoreXml);
  const QByteArray damaged = ReadPackEntry(temp.file("garbled.docx"), 0, QStringLiteral("word/document.xml"));
  EXPECT_TRUE(damaged.isEmpty());
}

// The sizes recorded in the headers are patched to lie about the entry's real size.
TEST(ZipEntries, RecordedSizeThatLiesGivesNothing) {
  const QByteArray text = "The quick brown fox jumps over the lazy dog. The quick brown fox jumps again.";
  struct Case {
    const char* label;
    QStringList options;
    quint32 size;
  };
  const Case cases[] = {
      {"stored, smaller", {QStringLiteral("-0")}, 10},
      {"stored, larger", {QStringLiteral("-0")}, quint32(text.size() + 10)},
      {"deflated, smaller", {QStringLiteral("-9")}, 10},
      {"deflated, larger", {QStringLiteral("-9")}, quint32(text.size() + 10)},
      {"deflated, above the limit", {QStringLiteral("-9")}, 0xFFFFFFF0u},
      {"deflated, truthful", {QStringLiteral("-9")}, quint32(text.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder temp;
    const QString path = MakeZip(temp, QStringLiteral("one.zip"), {{QStringLiteral("a.txt"), text}}, c.options);
    QByteArray zip = ReadFile(path);
    // With a single entry, the first local header and the first central directory record both
    // belong to that entry.
    const qsizetype local = zip.indexOf("PK\x03\x04"), central = zip.indexOf("PK\x01\x02");
    ASSERT_GE(local, 0);
    ASSERT_GT(central, local);
    qToLittleEndian<quint32>(c.size, zip.data() + local + 22);    // local header: uncompressed size
    qToLittleEndian<quint32>(c.size, zip.data() + central + 24);  // central directory: the same
    WriteFile(path, zip);
    EXPECT_EQ(FindPackEntryIndex(path, QStringLiteral("a.txt")), 1);
    const QByteArray got = ReadPackEntry(path, 1, QString());
    // Only the truthful case, where the patched value equals the real size, may give the text
    // back.
    if (c.size == quint32(text.size())) {
      EXPECT_EQ(got, text);
    } else {
      EXPECT_TRUE(got.isEmpty()) << got.size() << " bytes came back";
    }
  }
}
