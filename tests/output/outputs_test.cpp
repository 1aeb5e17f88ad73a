// The text, CSV, XML and HTML outputs of real listings, read back by real readers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <functional>
#include <QImage>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include "../ui/listing_window_test_support.h"
#include "base/text_table.h"
#include "mount_support.h"
#include "output/clipboard_editor.h"
#include "output/export_frame.h"
#include "output/html_output.h"
#include "output/html_template.h"
#include "output/separated_text.h"
#include "output/state.h"
#include "output/xml_dirlist.h"
#include "ui/output_options_window.h"

using namespace enginetest;

namespace {

// Each test writes into its own temporary folder `out`. AppDataDir is pointed there before
// PrepareHtmlTemplate runs, so whatever that call reads or places under AppDataDir belongs to this
// test alone.
struct Outputs : EngineTest {
  TempFolder out;
  void SetUp() override {
    EngineTest::SetUp();
    AppDataDir = out.path();
    PrepareHtmlTemplate();
  }

  // root: a.txt (3 bytes), "Q&A <1>.txt" (5), "tab<TAB>name.txt" (4), sub/c "quote".csv (7),
  // sub/été.txt (2)
  void MakeTree() {
    // Each name tests a different output rule: the ampersand and angle brackets need XML and HTML
    // escaping, the TAB could split a separated-text row, the double quotes need CSV quoting, and
    // the two-byte sequences make a non-ASCII UTF-8 name. The sizes 3, 4, 5, 7 and 2 all differ,
    // so a row can be found by its size alone.
    MakeFile(P("a.txt"), "abc");
    MakeFile(P("tab\tname.txt"), "abcd");
    MakeFile(P("Q&A <1>.txt"), "abcde");
    MakeFile(P("sub/c \"quote\".csv"), "abcdefg");
    MakeFile(P("sub/\xC3\xA9t\xC3\xA9.txt"), "ab");
  }

  // Python's own reader of a file, one line per record with the fields joined by "|".
  QString PythonRead(const QString& file, const QString& code) {
    // The file is passed as sys.argv[1] and the script as -c. The wait is at most 60 seconds. A
    // nonzero exit records a test failure with Python's stderr, but stdout is still returned, so
    // callers split it on '\n' either way.
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), code, file});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
  }
};

// Escape is pressed before the output's first look at the events.
void PressEscape() {
  // Posted events wait in the queue and Qt takes ownership of them. They are only delivered when
  // the event loop next runs, which is inside the output call that follows. That is why the key
  // press is seen at the output's first look at events and not here.
  QWidget* w = WindowWidget(MainWindow);
  QApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  QApplication::postEvent(w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
}

}  // namespace

// The rows are written in listing order with every line ending in CRLF. The expected bytes trace
// the layout: the heading row, a blank line, the listed folder's path alone, one row per file, and
// a closing blank line.
TEST_F(Outputs, TextIsWrittenByteForByte) {
  MakeFile(P("a.txt"), "abc");
  MakeFile(P("b.txt"), "abcde");
  Choose({"BASE Name", "BASE Size"});
  List();
  ExportDateiName = out.file("list.txt");
  ASSERT_TRUE(ExportSeparatedText(OutputTo(ExportDateiName), QStringLiteral("\t"), 1));
  // "Size Bytes" is the size column's heading as the file shows it; a.txt and b.txt give 3 and 5
  // because MakeFile wrote three and five bytes.
  const QByteArray expected = "Name\tSize Bytes\r\n\r\n" + Root().toUtf8() + "\r\na.txt\t3\r\nb.txt\t5\r\n\r\n";
  EXPECT_EQ(ReadFile(ExportDateiName), expected) << ReadFile(ExportDateiName).toStdString();

  // The separator is one character: a longer one is cut, an empty one becomes a blank.
  ASSERT_TRUE(ExportSeparatedText(OutputTo(ExportDateiName), QStringLiteral(";;"), 1));
  // With ";;" only the first character is kept, so the size follows the name after a single ';'.
  EXPECT_TRUE(ReadFile(ExportDateiName).contains("a.txt;3\r\n"));
  ASSERT_TRUE(ExportSeparatedText(OutputTo(ExportDateiName), QString(), 1));
  EXPECT_TRUE(ReadFile(ExportDateiName).contains("a.txt 3\r\n"));
}

// Each field is quoted and an inner quote is doubled, as the raw-bytes check shows for `c
// "quote".csv`. Python's csv module then reads the file back and must recover each name exactly.
TEST_F(Outputs, CsvReadsBackWithPythonsCsvModule) {
  MakeTree();
  Choose({"BASE Name", "BASE Size"});
  List();
  for (const QString& sep : {QStringLiteral(";"), QStringLiteral(",")}) {
    SCOPED_TRACE(sep.toStdString());
    ExportDateiName = out.file("list.csv");
    ASSERT_TRUE(ExportCsv(OutputTo(ExportDateiName), sep, 1));
    const QByteArray bytes = ReadFile(ExportDateiName);
    // The doubled quotes inside the quoted name, the separator, and the quoted size "7" all sit on
    // one CRLF-ended line.
    EXPECT_TRUE(bytes.contains("\"c \"\"quote\"\".csv\"" + sep.toUtf8() + "\"7\"\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.startsWith("\"Name\"" + sep.toUtf8() + "\"Size Bytes\"\r\n"));
    const QStringList records = PythonRead(ExportDateiName, QStringLiteral(
        "import csv,sys\n"
        "f=open(sys.argv[1],newline='',encoding='utf-8')\n"
        "for r in csv.reader(f,delimiter='%1'):\n"
        "  print('|'.join(r))\n").arg(sep)).split(u'\n');
    EXPECT_TRUE(records.contains("Q&A <1>.txt|5"));
    // The CSV writes the TAB in the name as a blank, so the record reads "tab name.txt".
    EXPECT_TRUE(records.contains("tab name.txt|4")) << "a TAB in a name cannot split the row";
    EXPECT_TRUE(records.contains("c \"quote\".csv|7"));
    EXPECT_TRUE(records.contains("\u00e9t\u00e9.txt|2"));
    EXPECT_TRUE(records.contains("")) << "a blank row is two quotes alone";
  }
}

// Each character that a cell or the CSV treats apart, at the start, on both sides of the
// eight-unit steps and near the end of a longer name; more names than one insert takes.
TEST_F(Outputs, CsvKeepsEveryCharacterWhereverItStandsInALongName) {
  // Every odd character is inserted into the 26-letter name at each of the positions 0, 7, 8, 9,
  // 15, 16 and 23, which gives 7 × 5 = 35 files.
  const QByteArray base = "abcdefghijklmnopqrstuvwxyz";
  // U+1F4F7 ends in a unit that alone would stand for a kept byte.
  struct Odd {
    QByteArray bytes;  // in the name on disk
    QString shown;     // in the CSV field
  };
  // "\xFF" alone is not valid UTF-8, so the CSV field is expected to show U+FFFD in its place. The
  // four-byte character becomes a surrogate pair in a QString. The TAB is shown as a blank, as in
  // the CSV test above.
  const std::vector<Odd> odds = {{"\"", QStringLiteral("\"")},
                                 {"\xC3\xA9", QStringLiteral("\u00e9")},
                                 {"\t", QStringLiteral(" ")},
                                 {"\xF0\x9F\x93\xB7", QString::fromUtf8("\xF0\x9F\x93\xB7")},
                                 {"\xFF", QStringLiteral("\ufffd")}};
  QStringList expected;
  for (const int at : {0, 7, 8, 9, 15, 16, 23})
    for (const Odd& odd : odds) {
      // By its bytes: the toolkit cannot make a name that is not UTF-8.
      std::string folder = NativePath(Root());
      if (folder.back() != '/') folder += '/';
      // open(2) with O_CREAT|O_TRUNC creates an empty file whose name is exactly these bytes; no
      // QString conversion is involved.
      const int fd = ::open((folder + (base.left(at) + odd.bytes + base.mid(at)).toStdString()).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
      // The expected field is built from the same halves of the alphabet, with the shown form of
      // the character between them.
      expected << QString::fromUtf8(base.left(at)) + odd.shown + QString::fromUtf8(base.mid(at));
    }
  Choose({"BASE Name"});
  List();
  ExportDateiName = out.file("list.csv");
  ASSERT_TRUE(ExportCsv(OutputTo(ExportDateiName), QStringLiteral(";"), 1));
  const QStringList records = PythonRead(ExportDateiName, QStringLiteral(
      "import csv,sys\n"
      "for r in csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter=';'):\n"
      "  print('|'.join(r))\n")).split(u'\n');
  // Each name must come back as a whole record of its own, not just somewhere in the file.
  for (const QString& name : expected) EXPECT_TRUE(records.contains(name)) << name.toStdString();
}

// A name's blanks at its ends are its own: only the blanks that align the columns go. In every
// heading form the names, paths and folders keep them, in every file output and the clipboard.
TEST_F(Outputs, NamesKeepTheirOwnBlanksWhereThePaddingGoes) {
  // The names have blanks at the start, at the end, at both ends, and in a folder name, so
  // trimming at either end would show up in some row.
  MakeFile(P(" lead"), "1");
  MakeFile(P("trail "), "22");
  MakeFile(P("  both  "), "333");
  MakeFile(P("dir /in.txt"), "4444");
  // The name last, so that its blanks end the row.
  Choose({"BASE Size", "BASE PathName", "BASE Path", "BASE Name"});
  // The same checks run with and without the trailing slash on folder paths, since NoSlashCheck
  // changes how folders are written in rows and headings.
  for (const int noSlash : {0, 1}) {
    SCOPED_TRACE(noSlash ? "without the folders' slash" : "with the folders' slash");
    SetGadgetState(NoSlashCheck, noSlash);
    List();
    // In the no-slash form "dir /" becomes "dir ". Its own trailing blank must survive even though
    // it now ends the path.
    const QString folder = noSlash ? P("dir ") : P("dir /");
    const QString root = noSlash ? NoSlash(Root()) : Root();
    // size, path and name, folder, name
    const QList<QStringList> expected = {
        {"1", P(" lead"), root, " lead"},
        {"2", P("trail "), root, "trail "},
        {"3", P("  both  "), root, "  both  "},
        {"", folder, root, noSlash ? "dir " : "dir /"},
        {"4", P("dir /in.txt"), folder, "in.txt"},
    };
    // Separated text is checked with TAB and with ';'. Each row must appear whole between CRLFs,
    // so a lost or added blank at either end of a field fails the match.
    for (const QString& sep : {QStringLiteral("\t"), QStringLiteral(";")}) {
      ExportDateiName = out.file("list.txt");
      ASSERT_TRUE(ExportSeparatedText(OutputTo(ExportDateiName), sep, 1));
      const QString text = QString::fromUtf8(ReadFile(ExportDateiName));
      for (const QStringList& row : expected)
        EXPECT_TRUE(text.contains("\r\n" + row.join(sep) + "\r\n")) << row.join(sep).toStdString() << "\n" << text.toStdString();
      // The heading is the folder's path as it is.
      EXPECT_TRUE(text.contains("\r\n" + folder + "\r\n")) << text.toStdString();
    }
    // The same rows must come back from Python's csv reader with ';' and with ','. The folder's
    // heading comes back as a one-field record.
    for (const QString& sep : {QStringLiteral(";"), QStringLiteral(",")}) {
      ExportDateiName = out.file("list.csv");
      ASSERT_TRUE(ExportCsv(OutputTo(ExportDateiName), sep, 1));
      const QStringList records = PythonRead(ExportDateiName, QStringLiteral(
          "import csv,sys\n"
          "for r in csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),delimiter='%1'):\n"
          "  print('|'.join(r))\n").arg(sep)).split(u'\n');
      for (const QStringList& row : expected) EXPECT_TRUE(records.contains(row.join(u'|'))) << row.join(u'|').toStdString();
      EXPECT_TRUE(records.contains(folder));
    }
    QString clipboard;
    // Alignment is turned off and the column separator is emptied. The expected rows show that the
    // clipboard text then joins the columns with TAB and keeps the names' own blanks.
    SetGadgetState(AlignWithBlankCheck, 0);
    EditColumnSeparator.clear();
    ASSERT_TRUE(BuildListText(ReadOutputOptions(), &clipboard));
    for (const QStringList& row : expected)
      EXPECT_TRUE(clipboard.contains("\r\n" + row.join(u'\t') + "\r\n")) << row.join(u'\t').toStdString();
  }
  // The gadget states stay set across List calls within the test, so the slash form is restored
  // before the XML and HTML parts run.
  SetGadgetState(NoSlashCheck, 0);

  // The XML attributes and the page's cells.
  List();
  ExportDateiName = out.file("list.xml");
  ASSERT_TRUE(ExportXmlDirList(OutputTo(ExportDateiName), 1));
  // For each file element the script prints size, path_name, path and name joined by '|'. For each
  // directory it prints "D|", the name and the path, so both element kinds can be matched against
  // plain strings.
  const QStringList elements = PythonRead(ExportDateiName, QStringLiteral(
      "import sys,xml.etree.ElementTree as ET\n"
      "for e in ET.parse(sys.argv[1]).iter():\n"
      "  if e.tag=='file': print('|'.join([e.get('size'),e.get('path_name'),e.get('path'),e.get('name')]))\n"
      "  if e.tag=='directory': print('D|'+e.get('name')+'|'+e.get('path'))\n")).split(u'\n');
  EXPECT_TRUE(elements.contains("1|" + P(" lead") + "|" + Root() + "| lead")) << elements.join(u'\n').toStdString();
  EXPECT_TRUE(elements.contains("2|" + P("trail ") + "|" + Root() + "|trail "));
  EXPECT_TRUE(elements.contains("3|" + P("  both  ") + "|" + Root() + "|  both  "));
  // The folder's name attribute keeps its trailing blank ("dir "), while its path attribute
  // carries the slash form.
  EXPECT_TRUE(elements.contains("D|dir |" + P("dir /")));
  HtmlDateiName = out.file("list.htm");
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  // The parser collects each td's text. The page writes blanks as &nbsp; (the escaping test shows
  // "Q&amp;A&nbsp;&lt;1&gt;.txt"), so the script turns U+00A0 back into a blank before the cell is
  // compared.
  const QStringList cells = PythonRead(HtmlDateiName, QStringLiteral(
      "import sys,html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "  cell=None\n"
      "  def handle_starttag(self,t,a):\n"
      "    if t=='td': self.cell=''\n"
      "  def handle_data(self,d):\n"
      "    if self.cell is not None: self.cell+=d\n"
      "  def handle_endtag(self,t):\n"
      "    if t=='td': print('['+self.cell.replace('\\xa0',' ')+']'); self.cell=None\n"
      "P().feed(open(sys.argv[1],encoding='utf-8').read())\n")).split(u'\n');
  for (const QString& name : {QStringLiteral(" lead"), QStringLiteral("trail "), QStringLiteral("  both  ")}) {
    EXPECT_TRUE(cells.contains("[" + name + "]")) << name.toStdString() << "\n" << cells.join(u'\n').toStdString();
    EXPECT_TRUE(cells.contains("[" + P(name) + "]"));
  }
  // The size cell is "[1]" with no padding, unlike the name cells.
  EXPECT_TRUE(cells.contains("[1]")) << "a number loses the blanks that align it";

  // The folder-sizes-only rows keep their indentation, and a folder's name its blanks.
  SetGadgetState(DirSizeOnlyOption, 1);
  SetGadgetState(ListNormalOption, 0);
  SetGadgetState(DirSizeOnlyNoPathCheck, 1);
  SetGadgetState(DirIndentSpin, 2);
  Choose({"BASE DateModified"});
  List();
  ExportDateiName = out.file("sizes.txt");
  ASSERT_TRUE(ExportSeparatedText(OutputTo(ExportDateiName), QStringLiteral("\t"), 1));
  EXPECT_TRUE(QString::fromUtf8(ReadFile(ExportDateiName)).contains("\r\n  dir \t")) << ReadFile(ExportDateiName).toStdString();
  // The mode is switched back so no later listing in this test runs with folder sizes only.
  SetGadgetState(DirSizeOnlyNoPathCheck, 0);
  SetGadgetState(DirSizeOnlyOption, 0);
  SetGadgetState(ListNormalOption, 1);
}

// The sizes trace to the attributes. The root's own files a.txt, the TAB name and Q&A give 3 + 4 +
// 5 = 12 bytes in 3 files. "sub" holds 7 + 2 = 9, which leaves out deeper's 10 bytes, so @size
// counts only a directory's own files. Seven file elements means 3 + 2 + 1 + 1.
TEST_F(Outputs, XmlFolderTreeInEveryHeadingForm) {
  MakeTree();
  MakeFile(P("sub/deeper/d.bin"), "1234567890");
  // "subway" shares its first letters with "sub". If parents were matched by string prefix alone,
  // subway would end up nested inside sub.
  MakeFile(P("subway/x.bin"), "12");  // "sub" is no parent of "subway"
  Choose({"BASE Name", "BASE Size"});
  struct Form {
    int relative, noSlash;
  };
  // The folder tree must come out the same with absolute headings, relative headings, and headings
  // without the trailing slash.
  for (const Form f : {Form{0, 0}, Form{1, 0}, Form{0, 1}}) {
    SCOPED_TRACE(QString("relative %1 noSlash %2").arg(f.relative).arg(f.noSlash).toStdString());
    SetGadgetState(DirTitleRelativeCheck, f.relative);
    SetGadgetState(NoSlashCheck, f.noSlash);
    List();
    ExportDateiName = out.file("list.xml");
    ASSERT_TRUE(ExportXmlDirList(OutputTo(ExportDateiName), 1));
    // `xmllint --noout` only parses the file, so an exit code of 0 means the document is
    // well-formed.
    EXPECT_EQ(RunProgram("xmllint", {"--noout", ExportDateiName}, {}), 0);
    auto xpath = [&](const QString& expression) {
      return Capture("xmllint", {"--xpath", expression, ExportDateiName});
    };
    EXPECT_EQ(xpath("count(/dirlist/directory)"), "1") << "one root: the listed folder";
    EXPECT_EQ(xpath("count(//file)"), "7") << "files only: folders are the directory elements";
    EXPECT_EQ(xpath("string(/dirlist/directory/@files)"), "3") << "its own files";
    EXPECT_EQ(xpath("string(/dirlist/directory/@size)"), "12");
    EXPECT_EQ(xpath("string(//directory[@name='sub']/@size)"), "9");
    EXPECT_EQ(xpath("string(//directory[@name='deeper']/../@name)"), "sub");
    // The root directory element is named by the last part of the listed folder's path.
    EXPECT_EQ(xpath("string(//directory[@name='subway']/../@name)"), FileNamePart(Root()));
    EXPECT_EQ(xpath("string(//file[@size='5']/@name)"), "Q&A <1>.txt");
  }
  SetGadgetState(DirTitleRelativeCheck, 0);
  SetGadgetState(NoSlashCheck, 0);

  // Folder sizes only have no tree form: a message, and no file.
  SetGadgetState(DirSizeOnlyOption, 1);
  SetGadgetState(ListNormalOption, 0);
  List();
  // The old file is removed first, so the check below shows that the failed call made no new file.
  QFile::remove(ExportDateiName);
  EXPECT_FALSE(ExportXmlDirList(OutputTo(ExportDateiName), 1));
  EXPECT_FALSE(QFile::exists(ExportDateiName));
  // The failing call reports through the requester, and the last message must carry text TXT00092.
  EXPECT_TRUE(RequesterLog().last().contains(T(Text::TXT00092)));
}

// Every file gets its element whatever its last column shows (a folder path ends in "/"), and
// every folder stands below its real parent whatever order the listing sorted the folders in.
TEST_F(Outputs, XmlNestsFoldersByTheirRealPathsInEveryOrder) {
  MakeFile(P("top.txt"), "1");
  MakeFile(P("a/in-a.txt"), "12");
  MakeFile(P("a/x/in-x.txt"), "123");
  MakeFile(P("b/in-b.txt"), "1234");
  MakeFile(P("a/x/deep/in-deep.txt"), "12345");
  // Path is the last column, so each file row ends in its folder's path, which ends in "/". The
  // file elements still have to be recognised as files.
  Choose({"BASE Name", "BASE Size", "BASE Path"});
  struct Order {
    const char* name;
    int key, descending;
  };
  // Descending by name, and descending by modification time, both put a child folder ahead of its
  // parent, so the tree cannot be built by assuming parents come first.
  for (const Order o : {Order{"name", 0, 0}, Order{"name descending", 0, 1}, Order{"modified descending", 3, 1}}) {
    SCOPED_TRACE(o.name);
    SetGadgetState(SortFoldersCheck, 1);
    SetGadgetState(FolderSortCombo, o.key);
    SetGadgetState(FolderSortDescendingCheck, o.descending);
    // Later folders are newer: a sort by date puts children before their parents.
    int age = 0;
    // The modification times come out as root −100 days, a −90, b −80, a/x −70 and a/x/deep −60.
    // Sorted newest first, deep comes before x, x before a, and a before the root.
    for (const char* folder : {"", "a/", "b/", "a/x/", "a/x/deep/"}) {
      const QDateTime when = QDateTime::currentDateTime().addDays(-100 + 10 * age++);
      // The folder is opened read-only only so that setFileTime has an open handle to work on. Its
      // modification time is set again on every pass, after all the files exist.
      QFile f(P(folder));
      f.open(QIODevice::ReadOnly);
      f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    List();
    ExportDateiName = out.file("tree.xml");
    ASSERT_TRUE(ExportXmlDirList(OutputTo(ExportDateiName), 1));
    QString err;
    ASSERT_EQ(RunProgram("xmllint", {"--noout", ExportDateiName}, {}, &err), 0) << err.toStdString();
    auto xpath = [&](const QString& expression) { return Capture("xmllint", {"--xpath", expression, ExportDateiName}); };
    EXPECT_EQ(xpath("count(//directory)"), "5") << "every folder once";
    EXPECT_EQ(xpath("count(/dirlist/directory)"), "1");
    EXPECT_EQ(xpath("count(//file)"), "5") << "every file, though each row ends in its folder path";
    EXPECT_EQ(xpath("string(//directory[@name='x']/../@name)"), "a");
    EXPECT_EQ(xpath("string(//directory[@name='deep']/../@name)"), "x");
    EXPECT_EQ(xpath("string(//directory[@name='b']/../@name)"), FileNamePart(Root()));
    EXPECT_EQ(xpath("string(//directory[@name='deep']/file/@name)"), "in-deep.txt");
    // x's size is 3, from in-x.txt alone. The 5 bytes of in-deep.txt belong to deep.
    EXPECT_EQ(xpath("string(//directory[@name='x']/@size)"), "3");
    EXPECT_EQ(xpath("string(/dirlist/directory/@files)"), "1");
  }
  SetGadgetState(SortFoldersCheck, 0);
  SetGadgetState(FolderSortDescendingCheck, 0);
}

TEST_F(Outputs, TheListedFolderMayHaveOddBytesInItsName) {
  // The listed folder's own name holds a TAB, quotes, '<', '&' and '>', which the XML attributes
  // and the HTML links must all carry.
  const QString odd = P("tab\there \"q\" <&>/");
  MakeFile(odd + "a.txt", "abc");
  MakeFile(odd + "sub/b.txt", "ab");
  Choose({"BASE Name", "BASE Size"});
  List(odd);
  ExportDateiName = out.file("odd.xml");
  ASSERT_TRUE(ExportXmlDirList(OutputTo(ExportDateiName), 1));
  QString err;
  ASSERT_EQ(RunProgram("xmllint", {"--noout", ExportDateiName}, {}, &err), 0) << err.toStdString();
  EXPECT_EQ(Capture("xmllint", {"--xpath", "count(/dirlist/directory)", ExportDateiName}), "1");
  // @files counts only a.txt. The folder sub becomes a nested directory element, not a file.
  EXPECT_EQ(Capture("xmllint", {"--xpath", "string(/dirlist/directory/@files)", ExportDateiName}), "1") << "a.txt; sub is a folder";
  EXPECT_EQ(Capture("xmllint", {"--xpath", "string(/dirlist/directory/directory/@name)", ExportDateiName}), "sub");

  // The page for the web links its headings and files relative to that folder, the page on this
  // machine to the folder's real path.
  SetGadgetState(HtmlHyperlinksCheck, 1);
  SetGadgetState(HtmlForWebCheck, 1);
  HtmlDateiName = out.file("odd.htm");
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  QByteArray page = ReadFile(HtmlDateiName);
  // For the web, the listed folder's heading links to "./" and sub's heading to "sub/". Neither
  // link contains the odd folder name.
  EXPECT_TRUE(page.contains("<td class=tabletitle colspan=2><a href=\"./\">./</a>")) << page.toStdString();
  EXPECT_TRUE(page.contains("<td class=tabletitle colspan=2><a href=\"sub/\">sub/</a>"));
  EXPECT_TRUE(page.contains("<a href=\"sub/b.txt\">b.txt</a>"));
  SetGadgetState(HtmlForWebCheck, 0);
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  page = ReadFile(HtmlDateiName);
  // Off the web, the link is the folder's file URL, in which the TAB is percent-encoded as %09.
  EXPECT_TRUE(page.contains("<a href=\"" + FileUrl(odd).toUtf8() + "\">")) << page.toStdString();
  EXPECT_TRUE(FileUrl(odd).contains("tab%09here")) << FileUrl(odd).toStdString();
  SetGadgetState(HtmlHyperlinksCheck, 0);
}

// With folders left out of the rows, the XML lines are checked one by one. The file uses CRLF line
// ends, so splitting on "\r\n" gives one element per line.
TEST_F(Outputs, XmlReservedSpaceTakesTheCounts) {
  MakeFile(P("one"), "1");
  MakeDir(P("nothing"));
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(FoldersCheck, 0);
  List();
  ExportDateiName = out.file("list.xml");
  ASSERT_TRUE(ExportXmlDirList(OutputTo(ExportDateiName), 1));
  const QStringList lines = QString::fromUtf8(ReadFile(ExportDateiName)).split("\r\n");
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  EXPECT_EQ(lines[1], "<dirlist>");
  const QString rootTag = " <directory name=\"" + FileNamePart(Root()) + "\" path=\"" + Root() + "\"";
  // After the counts 41 blanks follow. The 19 characters of ` files="1" size="1"` plus those 41
  // make 60, the same run of blanks the empty folder keeps whole below.
  EXPECT_EQ(lines[2], rootTag + " files=\"1\" size=\"1\">" + QString(61 - 20, u' '));
  QString nothing;
  for (const QString& l : lines)
    if (l.contains("name=\"nothing\"")) nothing = l;
  EXPECT_TRUE(nothing.endsWith("\">" + QString(60, u' '))) << "no entries: the blanks stay";
  // The document ends with CRLF, so the last split element is empty and "</dirlist>" is the one
  // before it.
  EXPECT_EQ(lines[lines.size() - 2], "</dirlist>");
}

// A folder's size is the exact sum of its files, also past 2^63 bytes (sparse files on a tmpfs):
// two of 5 EiB and one of the largest size a file can have.
TEST_F(Outputs, XmlFolderSizesAreExactPastSixtyFourBits) {
  // truncate makes sparse files, so the sizes cost no real space on the tmpfs.
  mounttest::TmpfsMount disk;
  REQUIRE_MOUNT(disk);
  for (const char* name : {"one", "two"}) ASSERT_EQ(RunProgram("truncate", {"-s", "5E", disk.file(name)}, {}), 0);
  ASSERT_EQ(RunProgram("truncate", {"-s", "9223372036854775807", disk.file("largest")}, {}), 0);
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(FoldersCheck, 0);
  List(disk.path());
  ExportDateiName = out.file("huge.xml");
  ASSERT_TRUE(ExportXmlDirList(OutputTo(ExportDateiName), 1));
  // The expected sum is 2 × 5 × 2^60 = 11529215046068469760, plus 9223372036854775807, which gives
  // 20752587082923245567. That is larger than 2^64 − 1, so no 64-bit sum, signed or unsigned, can
  // hold it.
  EXPECT_EQ(Capture("xmllint", {"--xpath", "string(/dirlist/directory/@size)", ExportDateiName}), "20752587082923245567");
  // A file's own size attribute is written with thousands separators. The folder total above is
  // written without them.
  EXPECT_EQ(Capture("xmllint", {"--xpath", "string(/dirlist/directory/file[@name='largest']/@size)", ExportDateiName}),
            "9,223,372,036,854,775,807");
}

TEST_F(Outputs, XmlAttributeNamesStayUniqueAndNamed) {
  MakeFile(P("a.txt"), "abc");
  // Title and subtitle share one field name in the column table.
  Choose({"BASE Name", "EXT WinTitle", "EXT WinSubtitle", "BASE Size"});
  List();
  ExportDateiName = out.file("list.xml");
  ASSERT_TRUE(ExportXmlDirList(OutputTo(ExportDateiName), 1));
  QString err;
  EXPECT_EQ(RunProgram("xmllint", {"--noout", ExportDateiName}, {}, &err), 0) << err.toStdString();
  // The second attribute built from the shared field name gets "_2", so both title columns are
  // kept and the element is still valid XML.
  EXPECT_EQ(Capture("xmllint", {"--xpath", "count(//file[@name='a.txt'][@prop_title=''][@prop_title_2=''][@size='3'])", ExportDateiName}),
            "1");

  // Rows of a listing whose columns are gone (a later start that found no columns) still make
  // a document.
  ClearGadgetItems(ChosenColumnsList);
  // The listing is started again with no chosen columns. The export must still produce a
  // well-formed document.
  StartListing();
  ASSERT_TRUE(ExportXmlDirList(OutputTo(ExportDateiName), 1));
  EXPECT_EQ(RunProgram("xmllint", {"--noout", ExportDateiName}, {}, &err), 0) << err.toStdString();
}

TEST_F(Outputs, HtmlPageIsWellFormedAndEscapesItsValues) {
  MakeTree();
  Choose({"BASE Name", "BASE Size", "BASE PathName"});
  SetGadgetState(HtmlHyperlinksCheck, 1);
  List();
  HtmlDateiName = out.file("list.htm");
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  const QByteArray page = ReadFile(HtmlDateiName);
  // The page starts with the UTF-8 byte-order mark EF BB BF before "<html>".
  EXPECT_TRUE(page.startsWith("\xEF\xBB\xBF<html>")) << "the built-in template's byte-order mark stays";
  EXPECT_TRUE(page.contains("<title>" + Root().toUtf8() + "</title>"));
  // Reserved characters become entities and blanks become &nbsp; in cell text.
  EXPECT_TRUE(page.contains("Q&amp;A&nbsp;&lt;1&gt;.txt"));
  EXPECT_TRUE(page.contains("c&nbsp;&quot;quote&quot;.csv"));
  // Links are file addresses with every unusual byte encoded.
  EXPECT_TRUE(page.contains("href=\"" + FileUrl(P("Q&A <1>.txt")).toUtf8() + "\"")) << page.right(3000).toStdString();
  // In the file URL '&' becomes %26, a blank %20, '<' %3C and '>' %3E.
  EXPECT_TRUE(FileUrl(P("Q&A <1>.txt")).endsWith("Q%26A%20%3C1%3E.txt"));
  // The heading cell spans all three chosen columns.
  EXPECT_TRUE(page.contains("<td class=tabletitle colspan=3>"));
  // None of the template's "<!-- TABLE" markers may be left in the output.
  EXPECT_FALSE(page.contains("<!-- TABLE"));
  QString err;
  EXPECT_EQ(RunProgram("xmllint", {"--html", "--noout", HtmlDateiName}, {}, &err), 0) << err.toStdString();
  // An empty stderr means xmllint printed no warnings either, not just no errors.
  EXPECT_TRUE(err.isEmpty()) << err.toStdString();
}

TEST_F(Outputs, HtmlForTheWebLinksRelativeToTheListedFolder) {
  MakeFile(P("a b#1.txt"), "abc");
  MakeFile(P("sub/c.txt"), "c");
  Choose({"BASE Name", "BASE Size"});
  SetGadgetState(HtmlHyperlinksCheck, 1);
  SetGadgetState(HtmlForWebCheck, 1);
  List();
  HtmlDateiName = out.file("web.htm");
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  const QByteArray page = ReadFile(HtmlDateiName);
  EXPECT_TRUE(page.contains("<a href=\"./\">./</a>")) << "the listed folder itself";
  EXPECT_TRUE(page.contains("<a href=\"sub/\">sub/</a>"));
  // '#' is encoded as %23 so the rest of the name is not read as a fragment. The visible text
  // keeps '#' and writes the blank as &nbsp;.
  EXPECT_TRUE(page.contains("<a href=\"a%20b%231.txt\">a&nbsp;b#1.txt</a>"));
  EXPECT_TRUE(page.contains("<a href=\"sub/c.txt\">c.txt</a>"));
  // An empty href would point at the page itself.
  EXPECT_FALSE(page.contains("href=\"\"")) << "no link leads back to the page itself";
  SetGadgetState(HtmlForWebCheck, 0);
  SetGadgetState(HtmlHyperlinksCheck, 0);
}

TEST_F(Outputs, HtmlLinksOfInternetShortcutsOnlyLeadSomewhere) {
  // The URL's '&' and '"' must be escaped inside the href attribute. The other shortcuts give a
  // script URL in mixed case, one with a leading blank, and one with no URL at all.
  MakeFile(P("page.url"), "[InternetShortcut]\r\nURL=https://example.org/?a=1&b=\"2\"\r\n");
  MakeFile(P("script.url"), "[InternetShortcut]\r\nURL=JavaScript:alert(document.cookie)\r\n");
  MakeFile(P("sneaky.url"), "[InternetShortcut]\r\nURL= javascript:alert(1)\r\n");
  MakeFile(P("empty.url"), "[InternetShortcut]\r\n");
  Choose({"BASE Name"});
  SetGadgetState(HtmlHyperlinksCheck, 1);
  List();
  HtmlDateiName = out.file("links.htm");
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  const QByteArray page = ReadFile(HtmlDateiName);
  EXPECT_TRUE(page.contains("<a href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\">page.url</a>"));
  // No trace of the script URLs may reach the page, in a link or in text.
  EXPECT_FALSE(page.contains("alert")) << page.toStdString();
  for (const char* name : {"script.url", "sneaky.url", "empty.url"})
    EXPECT_TRUE(page.contains(QByteArray(">") + name + "</td>")) << name << ": shown, not linked";
  SetGadgetState(HtmlHyperlinksCheck, 0);
}

TEST_F(Outputs, HtmlThumbnailsAreSmallJpegsInTheirOwnColumn) {
  // The cache folder is moved into this test's temporary folder for the export and put back right
  // after it.
  const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
  qputenv("XDG_CACHE_HOME", NativePath(NoSlash(out.file("cache"))).c_str());
  // The 300×200 picture is larger than the 60×60 limit, so the thumbnail must be scaled down to
  // fit.
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(QColor(200, 30, 30));
  ASSERT_TRUE(picture.save(P("pic.png"), "PNG"));
  MakeFile(P("plain"), "no extension");
  MakeFile(P("broken.png"), "not a picture");
  Choose({"BASE Name"});
  SetGadgetState(HtmlThumbnailsCheck, 1);
  ThumbnailsMaxWidth = ThumbnailsMaxHeight = 60;
  List();
  HtmlDateiName = out.file("thumbs.htm");
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  SetGadgetState(HtmlThumbnailsCheck, 0);
  qputenv("XDG_CACHE_HOME", savedCache);
  const QString page = QString::fromUtf8(ReadFile(HtmlDateiName));

  // With thumbnails on, every row gets one more cell in front, and the header row gets an empty
  // one.
  EXPECT_TRUE(page.contains("<tr class=tableheader>\r\n<td class=tablecell>&nbsp;</td>")) << "the header's extra cell";
  EXPECT_TRUE(page.contains("<td class=tabletitle colspan=2>")) << "headings span the picture column too";
  // The thumbnail is embedded as a base64 JPEG data URL in the cell just before the name's cell.
  const QRegularExpression img("<td class='thumbcell' align=right><img src='data:image/jpeg;base64,([A-Za-z0-9+/=]+)'></td>"
                               "\\r\\n<td class=tablecell align=left>pic.png</td>");
  const QRegularExpressionMatch m = img.match(page);
  ASSERT_TRUE(m.hasMatch()) << page.toStdString();
  // The embedded bytes must decode as JPEG, and the result must fit 60×60.
  const QImage thumb = QImage::fromData(QByteArray::fromBase64(m.captured(1).toLatin1()), "JPEG");
  ASSERT_FALSE(thumb.isNull());
  EXPECT_LE(thumb.width(), 60);
  EXPECT_LE(thumb.height(), 60);
  // A name with no extension and a .png that is not an image both get the empty picture cell.
  for (const char* name : {"plain", "broken.png"})
    EXPECT_TRUE(page.contains(QString("<td class='tablecell'>&nbsp;</td>\r\n<td class=tablecell align=left>") + name))
        << name << ": an empty picture cell";
}

TEST_F(Outputs, HtmlCellClassesFollowTheTextLength) {
  // 96 + 4 = 100 characters gets the tablecell_100 class; 95 + 4 = 99 stays plain tablecell.
  const QString long100 = QString(96, u'n') + ".txt", long99 = QString(95, u'n') + ".txt";
  MakeFile(P(long100));
  MakeFile(P(long99));
  Choose({"BASE Name"});
  List();
  HtmlDateiName = out.file("list.htm");
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  const QByteArray page = ReadFile(HtmlDateiName);
  EXPECT_TRUE(page.contains("<td class=tablecell_100 align=left>" + long100.toUtf8()));
  EXPECT_TRUE(page.contains("<td class=tablecell align=left>" + long99.toUtf8()));
}

TEST_F(Outputs, TheBrowserShowsTheDefaultPage) {
  // The test is skipped where chromium is not installed.
  if (QStandardPaths::findExecutable("chromium").isEmpty()) GTEST_SKIP() << "chromium is not installed";
  MakeTree();
  Choose({"BASE Name", "BASE Size", "BASE DateModified"});
  List();
  HtmlDateiName = out.file("list.htm");
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  const QString shots = QDir::currentPath() + "/screenshots/";
  QDir().mkpath(shots);
  const QString shot = shots + "html-output.png";
  QFile::remove(shot);
  // A throwaway profile keeps headless chromium away from any existing user profile.
  TempFolder profile;
  QProcess chromium;
  chromium.start("chromium", {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                              "--disable-background-networking", "--disable-component-update", "--disable-sync",
                              "--user-data-dir=" + profile.path(), "--window-size=900,400", "--screenshot=" + shot,
                              QUrl::fromLocalFile(HtmlDateiName).toString()});
  ASSERT_TRUE(chromium.waitForFinished(120000));
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  // The header row's blue shows: the page's style was applied.
  bool headerBlue = false;
  // The scan stops at the first pixel of exactly this colour. Any scaling or blending that changes
  // the colour would leave headerBlue false.
  for (int y = 0; y < image.height() && !headerBlue; ++y)
    for (int x = 0; x < image.width() && !headerBlue; ++x) headerBlue = image.pixelColor(x, y) == QColor(0x7B, 0x8D, 0xFE);
  EXPECT_TRUE(headerBlue);
}

TEST_F(Outputs, OverwriteQuestionAndEscape) {
  MakeTree();
  Choose({"BASE Name"});
  List();
  ExportDateiName = out.file("list.txt");
  // An existing file stands at the target. Passing 0 here brings up the requester questions that
  // the scripted answers then reply to.
  WriteFile(ExportDateiName, "precious");
  ScriptRequesterAnswer(AnswerNo);
  // Answering No to the overwrite question makes the call fail and leaves "precious" untouched.
  // The question names only the file, after a blank line.
  EXPECT_FALSE(ExportSeparatedText(OutputTo(ExportDateiName), QStringLiteral("\t"), 0));
  EXPECT_EQ(ReadFile(ExportDateiName), "precious");
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00090) + "\n" + T(Text::TXT00091) + "\r\n\r\nlist.txt");

  // Escape, then No: the whole list. Escape, then Yes: what was written so far (nothing yet).
  ScriptRequesterAnswer(AnswerYes);  // overwrite
  ScriptRequesterAnswer(AnswerNo);   // keep going
  PressEscape();
  EXPECT_TRUE(ExportSeparatedText(OutputTo(ExportDateiName), QStringLiteral("\t"), 0));
  EXPECT_TRUE(ReadFile(ExportDateiName).contains("a.txt"));
  EXPECT_EQ(RequesterLog().last(), T(Text::TXT00081) + "\n" + T(Text::TXT00082));
  // This time both answers are Yes, so the XML output stops before any rows. It still closes the
  // document, leaving only the root element.
  ScriptRequesterAnswer(AnswerYes);
  ScriptRequesterAnswer(AnswerYes);
  PressEscape();
  ExportDateiName = out.file("list.xml");
  WriteFile(ExportDateiName, "old");
  EXPECT_TRUE(ExportXmlDirList(OutputTo(ExportDateiName), 0));
  EXPECT_EQ(ReadFile(ExportDateiName), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<dirlist>\r\n</dirlist>\r\n")
      << "a stopped XML list is still a whole document";
}

TEST_F(Outputs, RowsTheDatabaseCannotGiveAreNoSuccess) {
  // Three hundred rows with long names make the list table larger than eight 4096-byte pages, so
  // the last page holds rows and not the file's start.
  for (int i = 0; i < 300; ++i) MakeFile(P(QStringLiteral("file %1 with a longer name.txt").arg(i)), "x");
  Choose({"BASE Name", "BASE Size"});
  List();
  // A damaged page among the last rows.
  QFile db(ListTableFile());
  ASSERT_TRUE(db.open(QIODevice::ReadWrite));
  ASSERT_GT(db.size(), 8 * 4096);
  ASSERT_TRUE(db.seek(db.size() - 4096));
  // The last 4096 bytes are overwritten with 0xFF so that reading the last rows fails.
  db.write(QByteArray(4096, '\xFF'));
  db.close();
  // The lambdas capture nothing. They read ExportDateiName and HtmlDateiName when they are called,
  // which is after both are set in the loop below.
  const std::function<bool()> outputs[] = {[] { return ExportSeparatedText(OutputTo(ExportDateiName), QStringLiteral("\t"), 1); },
                                           [] { return ExportCsv(OutputTo(ExportDateiName), QStringLiteral(";"), 1); },
                                           [] { return ExportXmlDirList(OutputTo(ExportDateiName), 1); }, [] { return ExportHtml(OutputTo(HtmlDateiName), 1); }};
  for (const auto& output : outputs) {
    // Both names point at the same file so that every output, HTML included, targets the file
    // holding "old".
    ExportDateiName = HtmlDateiName = out.file("list");
    WriteFile(ExportDateiName, "old");
    EXPECT_FALSE(output());
    // A failed read must not leave a partly written list in place of the old file.
    EXPECT_EQ(ReadFile(ExportDateiName), "old") << "the whole old file rather than a part of the list";
    EXPECT_FALSE(ExportFailure.isEmpty());
  }
}

TEST_F(Outputs, NothingIsWrittenWithoutAListing) {
  // Without the list table no output can run. The CSV call must fail, create no file, and set
  // ExportFailure.
  QFile::remove(ListTableFile());
  ExportDateiName = out.file("none.csv");
  EXPECT_FALSE(ExportCsv(OutputTo(ExportDateiName), QStringLiteral(";"), 1));
  EXPECT_FALSE(QFile::exists(ExportDateiName));
  EXPECT_FALSE(ExportFailure.isEmpty());
  // A target that cannot be made.
  MakeFile(P("a.txt"));
  Choose({"BASE Name"});
  List();
  // The folders on the target path do not exist, so the file cannot be created.
  ExportDateiName = out.file("no/such/folder/x.csv");
  EXPECT_FALSE(ExportCsv(OutputTo(ExportDateiName), QStringLiteral(";"), 1));
}

// From the window every file output says when it cannot make or write its file, and why; the
// old file stays.
TEST_F(Outputs, FromTheWindowAFileThatCannotBeWrittenIsSaidSo) {
  // Two hundred names of more than 100 characters make every output larger than the 8 KiB tmpfs
  // mounted below.
  for (int i = 0; i < 200; ++i) MakeFile(P(QString("file-%1-").arg(i) + QString(100, u'n')), "x");
  Choose({"BASE Name", "BASE Size"});
  List();
  const QString full = out.file("full/");
  QDir().mkpath(full);
  QString why;
  // Mounting can fail where privileges are missing. The full-disk half of each case then runs only
  // when `mounted` is true.
  const bool mounted = MountScratch(full, "tmpfs", "size=8k", &why);
  struct Output {
    const char* name;
    std::function<bool()> run;
  };
  const Output outputs[] = {{"text", [] { return ExportSeparatedText(OutputTo(ExportDateiName), QStringLiteral("\t"), 0); }},
                            {"csv", [] { return ExportCsv(OutputTo(ExportDateiName), QStringLiteral(";"), 0); }},
                            {"xml", [] { return ExportXmlDirList(OutputTo(ExportDateiName), 0); }},
                            {"html", [] { return ExportHtml(OutputTo(HtmlDateiName), 0); }}};
  for (const Output& output : outputs) {
    SCOPED_TRACE(output.name);
    ExportDateiName = HtmlDateiName = out.file("no/such/folder/list");
    RequesterLog().clear();
    EXPECT_FALSE(output.run());
    ASSERT_FALSE(RequesterLog().isEmpty());
    // The message is text TXT00093, a blank line, and the target path, followed by the system's
    // own error text checked on the next line.
    EXPECT_TRUE(RequesterLog().last().contains(T(Text::TXT00093) + "\r\n\r\n" + ExportDateiName)) << RequesterLog().last().toStdString();
    EXPECT_TRUE(RequesterLog().last().contains("No such file or directory")) << RequesterLog().last().toStdString();
    if (!mounted) continue;
    ExportDateiName = HtmlDateiName = full + "list";
    RequesterLog().clear();
    EXPECT_FALSE(output.run());
    ASSERT_FALSE(RequesterLog().isEmpty());
    EXPECT_TRUE(RequesterLog().last().contains("No space left on device")) << RequesterLog().last().toStdString();
    // After "No space left on device" the full folder must be empty, so no partial or temporary
    // file is left behind.
    EXPECT_EQ(QDir(full).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);
  }
  if (mounted) Unmount(full);
}

// Every link of the page is made from the real path, so it reaches its file whatever the name
// holds; what XML does not allow never stands in the page, in the title neither.
TEST_F(Outputs, HtmlLinksReachTheirFilesWhateverTheNamesHold) {
  // Made by their bytes: names that are not UTF-8 have no other form.
  const std::string folder = NativePath(Root()) + "f\xE9ld\x01 \xE9/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::vector<std::string> names = {"tab\tname.txt", "trailing ", "caf\xE9.txt", "ctl\x01.txt", "plain.txt",
                                          "nowhere.lnk"};
  for (const std::string& name : names) {
    FILE* f = std::fopen((folder + name).c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    // Every file gets the same text, so nowhere.lnk is not a real shell link and leads nowhere.
    std::fputs("not a shell link", f);
    std::fclose(f);
  }
  const QString odd = PathFromNative(folder);
  Choose({"BASE Name", "BASE PathName", "BASE Path"});
  List(odd);
  SetGadgetState(HtmlHyperlinksCheck, 1);
  HtmlDateiName = out.file("links.htm");
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  SetGadgetState(HtmlHyperlinksCheck, 0);
  const QByteArray page = ReadFile(HtmlDateiName);
  // The control byte may not appear anywhere in the page.
  EXPECT_FALSE(page.contains('\x01'));
  EXPECT_FALSE(page.contains("href=\"file://\"")) << "a shortcut that leads nowhere gets no link";
  // The title is the folder's cell text with U+0001 replaced by U+FFFD, the form the page is
  // expected to show.
  const QString title = CellText(odd).replace(QChar(1), QChar(0xFFFD));
  EXPECT_TRUE(page.contains(("<title>" + title + "</title>").toUtf8())) << page.left(600).toStdString();
  QString err;
  EXPECT_EQ(RunProgram("xmllint", {"--html", "--noout", HtmlDateiName}, {}, &err), 0) << err.toStdString();
  // Each link, its percent-escapes undone, names an existing file or folder by its bytes.
  int links = 0;
  const QRegularExpression href("href=\"file://([^\"]*)\"");
  // Each href is percent-decoded back to raw bytes and checked with access(F_OK). A link built
  // from a lossy form of a non-UTF-8 name would name a path that does not exist.
  for (auto m = href.globalMatch(QString::fromUtf8(page)); m.hasNext();) {
    const QByteArray target = QByteArray::fromPercentEncoding(m.next().captured(1).toLatin1());
    EXPECT_EQ(::access(target.constData(), F_OK), 0) << target.toStdString();
    ++links;
  }
  // Name, path and folder of five files, the folder of the shortcut and the heading.
  EXPECT_EQ(links, 5 * 3 + 2) << page.toStdString();
}

// In the built-in page a long name without a place to break wraps inside its cell instead of
// running over the next columns, as a browser lays it out.
TEST_F(Outputs, HtmlLongUnbrokenNamesStayInTheirCells) {
  // The 154-character name has no blank or other break point, so only the cell's own wrapping can
  // keep it inside its column.
  const QString longName = QString(150, u'w') + ".txt";
  MakeFile(P(longName), "12345");
  Choose({"BASE Name", "BASE Size"});
  List();
  HtmlDateiName = out.file("long.htm");
  ASSERT_TRUE(ExportHtml(OutputTo(HtmlDateiName), 1));
  // A script reports the layout into the page, which the browser then prints.
  QByteArray page = ReadFile(HtmlDateiName);
  // The injected script marks the body "inside" only if the name cell ends left of the next cell
  // and has no overflowing content. Otherwise it marks it "over".
  page.replace("</body>", "<script>var c=document.querySelector('td.tablecell_100');var n=c.nextElementSibling;"
                          "document.body.setAttribute('data-layout',(c.getBoundingClientRect().right<=n.getBoundingClientRect().left"
                          "&&c.scrollWidth<=c.clientWidth)?'inside':'over');</script></body>");
  WriteFile(HtmlDateiName, page);
  QString err;
  // --dump-dom prints the document after its scripts have run, so the data-layout attribute shows
  // the browser's measurement.
  const QString dom = Capture("chromium", {"--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                                           QUrl::fromLocalFile(HtmlDateiName).toString()});
  // An empty result means no browser ran, so the test is skipped rather than failed.
  if (dom.isEmpty()) GTEST_SKIP() << "no browser here";
  EXPECT_TRUE(dom.contains("data-layout=\"inside\"")) << dom.toStdString();
}
