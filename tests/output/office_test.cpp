// The Writer and Calc outputs through a real LibreOffice (our own headless office, as a batch run
// makes it), their documents read back by the office's own converters and Python's zipfile.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRegularExpression>

#include "../ui/listing_window_test_support.h"
#include "mount_support.h"
#include "base/formatting.h"
#include "base/system_values.h"
#include "output/calc_output.h"
#include "output/export_frame.h"
#include "output/separated_text.h"
#include "output/state.h"
#include "output/writer_output.h"
#include "platform/com/comate.h"
#include "platform/com/office_bridge.h"
#include "platform/process.h"
#include "ui/output_options_window.h"

using namespace enginetest;

namespace {

QString ModulePath() { return QFileInfo(QStringLiteral(TABULON_BINARY)).absolutePath() + QStringLiteral("/tabulon-uno.so"); }

// A file whose name is given as bytes (a name that is not UTF-8 included).
void MakeNativeFile(const QString& folder, const QByteArray& name, const QByteArray& content) {
  const std::string path = NativePath(folder) + name.toStdString();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
  ::close(fd);
}

QString Python(const QString& code, const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), code} + args);
  p.waitForFinished(120000);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// One line per sheet row: each cell as "type|value|formula|text", joined by TAB; then the count
// of pictures the document carries.
const QString SheetDump = QStringLiteral(R"(
import sys, zipfile, xml.etree.ElementTree as ET
T='{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
O='{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
z=zipfile.ZipFile(sys.argv[1])
root=ET.fromstring(z.read('content.xml'))
for row in root.iter(T+'table-row'):
  cells=[]
  for c in row:
    n=int(c.get(T+'number-columns-repeated','1'))
    if n>50: continue
    val=c.get(O+'value') or c.get(O+'date-value') or c.get(O+'time-value') or ''
    text='/'.join(p for p in c.itertext())
    cells+=[c.get(O+'value-type','')+'|'+val+'|'+c.get(T+'formula','')+'|'+text]*n
  print('\t'.join(cells))
print('PICTURES %d' % sum(1 for n in z.namelist() if n.startswith('Pictures/')))
)");

const QString EntryText = QStringLiteral(R"(
import sys, zipfile
sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode('utf-8'))
)");

// A length of ODF ("29.7cm", "11.6929in") in centimetres.
double Centimetres(const QString& length) {
  const double v = length.left(length.size() - 2).toDouble();
  if (length.endsWith(QLatin1String("in"))) return v * 2.54;
  if (length.endsWith(QLatin1String("mm"))) return v / 10;
  return v;
}

struct OfficeOutputs : EngineTest {
  static TempFolder* suite;  // the office's profile and the converter's, shared by the cases
  TempFolder out;

  static void SetUpTestSuite() { suite = new TempFolder; }
  static void TearDownTestSuite() {
    delete suite;
    suite = nullptr;
  }
  void SetUp() override {
    EngineTest::SetUp();
    if (!QFileInfo::exists(ModulePath())) GTEST_SKIP() << "built without the LibreOffice SDK";
    if (FindTool(QStringLiteral("soffice")).isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
    SetOfficeModulePath(ModulePath());
    WorkDir = suite->path();
  }
  void TearDown() override {
    SetGadgetState(WordLandscapeCheck, 0);
    SetGadgetState(ExcelHyperlinksCheck, 0);
    SetGadgetState(ExcelThumbnailsCheck, 0);
    SetGadgetState(DirSizeCalcCheck, 0);
    SetGadgetState(DirSizeOnlyOption, 0);
    SetGadgetState(ExcelFixedHeaderCheck, 0);
    EngineTest::TearDown();
  }

  // names with "'", "$", "#", ":", "%", blanks, é, "=1+1" and a byte that is not UTF-8
  void MakeTree() {
    MakeFile(P("a'b$c.txt"), "abc");
    MakeFile(P("h#x \xC3\xA9.txt"), "hello");
    MakeFile(P("colon:100%.txt"), "1234");
    MakeFile(P("=1+1"), "xy");
    MakeNativeFile(Root(), "bad\xFFname.txt", "bad!!!");
    MakeFile(P("sub dir/midnight.txt"), "m");
    Touch(P("a'b$c.txt"), QStringLiteral("2024-03-05 14:30:00"));
    Touch(P("sub dir/midnight.txt"), QStringLiteral("2023-12-31 00:00:00"));
  }

  // The office's own conversion of `file` (our profile stays apart from the one of the output).
  QString Convert(const QString& file, const QString& filter, const QString& extension) {
    const QString folder = out.file(QStringLiteral("converted/"));
    QDir().mkpath(folder);
    const QString profile = QStringLiteral("file://") + suite->path() + QStringLiteral("convert-profile");
    // A limit only so that a hung office ends the test: ten minutes, which offices starting side
    // by side on a busy machine never come near.
    RunOptions options;
    options.timeLimitMs = 600000;
    const ProcessResult r = RunProcess(QStringLiteral("soffice"),
                                       {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                        QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), folder, file},
                                       options);
    EXPECT_TRUE(r.Succeeded()) << r.err.toStdString();
    return folder + QFileInfo(file).completeBaseName() + u'.' + extension;
  }
};
TempFolder* OfficeOutputs::suite = nullptr;

// The lines of a text, each field without the blanks that align it.
QStringList Lines(const QByteArray& bytes) {
  QStringList lines = QString::fromUtf8(bytes).remove(u'\r').split(u'\n');
  for (QString& l : lines) {
    QStringList fields = l.split(u'\t');
    for (QString& f : fields) f = f.trimmed();
    while (!fields.isEmpty() && fields.last().isEmpty()) fields.removeLast();
    l = fields.join(u'\t');
  }
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

TEST_F(OfficeOutputs, WriterDocumentHoldsTheListingAsTheTextOutputDoes) {
  MakeTree();
  // Control characters, which a stored document cannot hold: their rows stay, the characters
  // show as U+FFFD.
  MakeFile(P("ctl\x01one.txt"), "1");
  MakeFile(P("esc\x1b.txt"), "1");
  MakeFile(P("vt\x0bx.txt"), "1");
  Choose({"BASE Name", "BASE Size", "BASE DateModified"});
  SetGadgetState(WordLandscapeCheck, 1);
  List();
  ExportDateiName = out.file("list.txt");
  ASSERT_TRUE(ExportSeparatedText(OutputTo(ExportDateiName), QStringLiteral("\t"), 1));

  // The target's name holds the same characters as the listed names.
  WriterTargetPath = out.path() + PathFromNative(std::string("t'$#:% \xC3\xA9=1+1\xFF.odt"));
  ASSERT_TRUE(ExportWriter(OutputTo(WriterTargetPath), 1)) << ExportFailure.toStdString();
  const QString stored = out.file("stored.odt");
  ASSERT_EQ(::rename(NativePath(WriterTargetPath).c_str(), NativePath(stored).c_str()), 0) << "stored under exactly its name";

  // Landscape A4 and one tab stop fewer than columns.
  const QString styles = Python(EntryText, {stored, QStringLiteral("styles.xml")});
  const QRegularExpressionMatch page =
      QRegularExpression(QStringLiteral("fo:page-width=\"([0-9.]+[a-z]+)\" fo:page-height=\"([0-9.]+[a-z]+)\"")).match(styles);
  ASSERT_TRUE(page.hasMatch()) << styles.toStdString();
  EXPECT_NEAR(Centimetres(page.captured(1)), 29.7, 0.05);
  EXPECT_NEAR(Centimetres(page.captured(2)), 21.0, 0.05);
  const QString content = Python(EntryText, {stored, QStringLiteral("content.xml")});
  const QRegularExpressionMatch stops = QRegularExpression(QStringLiteral("<style:tab-stops>(.*?)</style:tab-stops>")).match(content);
  ASSERT_TRUE(stops.hasMatch()) << content.toStdString();
  EXPECT_EQ(stops.captured(1).count(QStringLiteral("<style:tab-stop ")), 2);
  EXPECT_TRUE(content.contains(QStringLiteral("style:font-name=\"Consolas\"")));

  const QStringList written = Lines(ReadFile(Convert(stored, QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("txt"))));
  const QStringList listed = Lines(ReadFile(ExportDateiName));
  EXPECT_EQ(written, Lines(XmlSafeText(listed.join(u'\n')).toUtf8()));
  EXPECT_TRUE(listed.join(u'\n').contains(QStringLiteral("bad\uFFFDname.txt")));
  EXPECT_TRUE(written.join(u'\n').contains(QStringLiteral("ctl\uFFFDone.txt")));
  EXPECT_TRUE(OutputLosses().empty());
}

TEST_F(OfficeOutputs, CalcCellsAreTypedLinkedAndPictured) {
  MakeTree();
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(QColor(30, 120, 200));
  ASSERT_TRUE(picture.save(P("sub dir/pic.png"), "PNG"));
  const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
  qputenv("XDG_CACHE_HOME", NativePath(NoSlash(out.file("cache"))).c_str());
  MakeFile(P("say \"hi\")&x&(\".txt"), "q");
  Choose({"BASE Name", "BASE Size", "BASE DateModified", "BASE TimeModified"});
  SetGadgetState(ExcelHyperlinksCheck, 1);
  SetGadgetState(ExcelThumbnailsCheck, 1);
  ThumbnailsMaxWidth = ThumbnailsMaxHeight = 60;
  List();
  CalcTargetPath = out.file("sheet \"q\" #1.ods");
  const bool made = ExportCalc(OutputTo(CalcTargetPath), 1);
  qputenv("XDG_CACHE_HOME", savedCache);
  ASSERT_TRUE(made) << ExportFailure.toStdString();

  const QStringList rows = Python(SheetDump, {CalcTargetPath}).split(u'\n');
  EXPECT_TRUE(rows.contains(QStringLiteral("PICTURES 1"))) << "one picture per thumbnail";
  auto rowOf = [&](const QString& name) {
    for (const QString& r : rows)
      if (r.section(u'\t', 1, 1).endsWith(u'|' + name)) return r.split(u'\t');
    ADD_FAILURE() << name.toStdString() << " has no row:\n" << rows.join(u'\n').toStdString();
    return QStringList();
  };
  // Column A holds the pictures; the listing starts in column B.
  const QStringList header = rowOf(QStringLiteral("Name"));
  ASSERT_GE(header.size(), 5);
  EXPECT_EQ(header[2], QStringLiteral("string|||Size Bytes"));

  const QStringList abc = rowOf(QStringLiteral("a'b$c.txt"));
  ASSERT_GE(abc.size(), 5);
  EXPECT_EQ(abc[1], QStringLiteral("string||of:=HYPERLINK(\"file://") + Root() + QStringLiteral("a%27b%24c.txt\";\"a'b$c.txt\")|a'b$c.txt"));
  EXPECT_EQ(abc[2], QStringLiteral("float|3||3"));
  EXPECT_TRUE(abc[3].startsWith(QStringLiteral("date|2024-03-05|"))) << abc[3].toStdString();
  EXPECT_TRUE(abc[4].startsWith(QStringLiteral("time|PT14H30M00S|"))) << abc[4].toStdString();
  // Midnight is a time like any other.
  const QStringList midnight = rowOf(QStringLiteral("midnight.txt"));
  ASSERT_GE(midnight.size(), 5);
  EXPECT_TRUE(midnight[4].startsWith(QStringLiteral("time|PT00H00M00S|"))) << midnight[4].toStdString();
  // A quote in a name cannot end the formula's string early.
  const QStringList hash = rowOf(QStringLiteral("h#x \u00e9.txt"));
  ASSERT_GE(hash.size(), 2);
  EXPECT_TRUE(hash[1].contains(QStringLiteral("h%23x%20%C3%A9.txt"))) << hash[1].toStdString();
  const QStringList quoted = rowOf(QStringLiteral("say \"hi\")&x&(\".txt"));
  ASSERT_GE(quoted.size(), 2);
  EXPECT_TRUE(quoted[1].contains(QStringLiteral(";\"say \"\"hi\"\")&x&(\"\".txt\")"))) << quoted[1].toStdString();
  // A folder heading is a link to its folder.
  bool headingLinked = false;
  for (const QString& r : rows)
    if (r.startsWith(QStringLiteral("string||of:=HYPERLINK(\"file://") + Root() + QStringLiteral("sub%20dir/\"")))
      headingLinked = true;
  EXPECT_TRUE(headingLinked) << rows.join(u'\n').toStdString();
}

// Every link of a path cell reaches its file by its bytes, whatever the shown text lost of the
// name (blanks at its ends, TAB, CR and LF shown as blanks, bytes that are not UTF-8), read back
// from the office's own stored sheet; the shown names keep their blanks, in the Writer document too.
TEST_F(OfficeOutputs, CalcLinksReachTheirFilesAndNamesKeepTheirBlanks) {
  const QString folder = Root() + PathFromNative("f\xE9ld /");
  ASSERT_EQ(::mkdir(NativePath(folder).c_str(), 0755), 0);
  for (const QString& where : {Root(), folder})
    for (const QByteArray& name : {QByteArray("tab\tname"), QByteArray("cr\rname"), QByteArray("lf\nname"),
                                   QByteArray("bad\xFFname"), QByteArray(" lead"), QByteArray("trail "), QByteArray("plain")})
      MakeNativeFile(where, name, "x");
  // The name last, so that its blanks end the row.
  Choose({"BASE Size", "BASE PathName", "BASE Path", "BASE Name"});
  SetGadgetState(ExcelHyperlinksCheck, 1);
  const std::vector<Row> listed = List();
  CalcTargetPath = out.file("links.ods");
  ASSERT_TRUE(ExportCalc(OutputTo(CalcTargetPath), 1)) << ExportFailure.toStdString();

  // The office's stored formulas, and the text it shows for them.
  const QStringList cells = Python(QStringLiteral(R"(
import sys, zipfile, xml.etree.ElementTree as ET
T='{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
X='{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'
def text(e):
  out=e.text or ''
  for k in e:
    if k.tag==X+'s': out+=' '*int(k.get(X+'c','1'))
    else: out+=text(k)
    out+=k.tail or ''
  return out
for c in ET.fromstring(zipfile.ZipFile(sys.argv[1]).read('content.xml')).iter(T+'table-cell'):
  f=c.get(T+'formula')
  if f: print(f+'\t'+text(c))
)"), {CalcTargetPath}).split(u'\n', Qt::SkipEmptyParts);
  const QRegularExpression target(QStringLiteral("^of:=HYPERLINK\\(\"file://([^\"]*)\""));
  int links = 0;
  QStringList shown;
  for (const QString& cell : cells) {
    const QRegularExpressionMatch m = target.match(cell);
    ASSERT_TRUE(m.hasMatch()) << cell.toStdString();
    const QByteArray bytes = QByteArray::fromPercentEncoding(m.captured(1).toLatin1());
    EXPECT_EQ(::access(bytes.constData(), F_OK), 0) << cell.toStdString();
    shown << cell.section(u'\t', 1);
    ++links;
  }
  // Name, path and folder of 14 files and a subfolder, and the two headings.
  EXPECT_EQ(links, 15 * 3 + 2);
  for (const char* name : {" lead", "trail "}) EXPECT_EQ(shown.count(QString::fromLatin1(name)), 2) << name;

  // The Writer document holds the rows as listed, a name's blanks at the row's end too.
  SetGadgetState(ExcelHyperlinksCheck, 0);
  WriterTargetPath = out.file("names.odt");
  ASSERT_TRUE(ExportWriter(OutputTo(WriterTargetPath), 1)) << ExportFailure.toStdString();
  const QString written =
      QString::fromUtf8(ReadFile(Convert(WriterTargetPath, QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("txt"))))
          .remove(u'\r');
  int trailing = 0;
  for (const Row& row : listed)
    if (row.marker.isEmpty() && !row.path.isEmpty() && row.zeile.endsWith(u' ')) {
      EXPECT_TRUE(written.contains(XmlSafeText(row.zeile) + u'\n')) << row.zeile.toStdString() << "\n" << written.toStdString();
      ++trailing;
    }
  EXPECT_EQ(trailing, 2);
}

TEST_F(OfficeOutputs, CalcWithoutLinksKeepsEveryTextAsListed) {
  MakeTree();
  MakeFile(P("quote\"d.txt"), "q");
  MakeFile(P("ctl\x01one.txt"), "q");
  Choose({"BASE Name", "BASE Size"});
  List();
  CalcTargetPath = out.file("plain.ods");
  ASSERT_TRUE(ExportCalc(OutputTo(CalcTargetPath), 1)) << ExportFailure.toStdString();
  const QStringList rows = Python(SheetDump, {CalcTargetPath}).split(u'\n');
  EXPECT_TRUE(rows.join(u'\n').contains(QStringLiteral("string|||=1+1\tfloat|2||2"))) << "a name is never a formula";

  // Every row of the listing, its texts as listed.
  const QString csv = Convert(CalcTargetPath, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("csv"));
  const QStringList records = Python(QStringLiteral("import csv,sys\n"
                                                    "for r in csv.reader(open(sys.argv[1],newline='',encoding='utf-8')):\n"
                                                    "  print('|'.join(r))\n"),
                                     {csv})
                                  .split(u'\n');
  const std::vector<Row> listed = ReadRows();
  ASSERT_GE(records.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    const QString first = XmlSafeText(listed[i].zeile.section(u'\t', 0, 0).trimmed());
    EXPECT_EQ(records[qsizetype(i)].section(u'|', 0, 0), first) << "row " << i;
  }
  EXPECT_TRUE(records.contains(QStringLiteral("ctl\uFFFDone.txt|1"))) << "a control character shows as U+FFFD";
  EXPECT_TRUE(OutputLosses().empty());
}

// A batch run's sheet keeps its frozen header row, and sizes keep the listing's text wherever a
// number cell cannot hold them as shown: sizes with their unit keep their thousands characters,
// and a size a double would round (2^53 + 1 bytes, sparse on a tmpfs) is its text on the right,
// in blocks and cell by cell alike. The largest size below 2^53 stays a number.
TEST_F(OfficeOutputs, CalcKeepsTheFrozenHeaderAndSizesAsListed) {
  mounttest::TmpfsMount disk;
  REQUIRE_MOUNT(disk);
  WriteFile(disk.file("b1001"), QByteArray(1001, 'x'));
  for (const auto& [name, size] : {std::pair{"max", "9007199254740991"}, std::pair{"huge", "9007199254740993"}})
    ASSERT_EQ(RunProgram("truncate", {"-s", size, disk.file(name)}, {}), 0);
  const QString group = LocaleThousandsSeparator;
  ASSERT_FALSE(group.isEmpty());
  Choose({"BASE Name", "BASE Size", "EXT SizeAuto"});
  SetGadgetState(ExcelFixedHeaderCheck, 1);
  const std::vector<Row> rows = List(disk.path());
  QMap<QString, QString> shownAuto;
  for (const Row& r : rows)
    if (r.marker.isEmpty() && !r.path.isEmpty()) shownAuto[r.zeile.section(u'\t', 0, 0).trimmed()] = r.zeile.section(u'\t', 2, 2).trimmed();
  ASSERT_EQ(shownAuto.size(), 3);
  EXPECT_EQ(shownAuto.value("b1001"), "1" + group + "001 Bytes");
  const QString huge = QStringList({"9", "007", "199", "254", "740", "993"}).join(group);

  // Each cell as "type|value|text|text-align" by the name in its row; then the view settings.
  const QString dump = QStringLiteral(R"(
import sys, zipfile, xml.etree.ElementTree as ET
T='{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
O='{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
S='{urn:oasis:names:tc:opendocument:xmlns:style:1.0}'
F='{urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0}'
C='{urn:oasis:names:tc:opendocument:xmlns:config:1.0}'
z=zipfile.ZipFile(sys.argv[1])
root=ET.fromstring(z.read('content.xml'))
align={}
for st in root.iter(S+'style'):
  for p in st.iter(S+'paragraph-properties'):
    if p.get(F+'text-align'): align[st.get(S+'name')]=p.get(F+'text-align')
for row in root.iter(T+'table-row'):
  cells=[c for c in row if c.tag==T+'table-cell']
  if len(cells)<3: continue
  name=''.join(cells[0].itertext())
  for k,c in enumerate(cells[1:3]):
    print('%s %d\t%s|%s|%s|%s' % (name, k+2, c.get(O+'value-type',''), c.get(O+'value',''), ''.join(c.itertext()), align.get(c.get(T+'style-name'),'')))
for item in ET.fromstring(z.read('settings.xml')).iter(C+'config-item'):
  if item.get(C+'name') in ('HorizontalSplitMode','VerticalSplitMode','HorizontalSplitPosition','VerticalSplitPosition'):
    print('view %s\t%s' % (item.get(C+'name'), item.text))
)");
  for (bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "cell by cell" : "in blocks");
    SetCalcCellByCell(alone);
    CalcTargetPath = out.file("sizes.ods");
    const bool made = ExportCalc(OutputTo(CalcTargetPath), 1);
    SetCalcCellByCell(false);
    ASSERT_TRUE(made) << ExportFailure.toStdString();
    EXPECT_TRUE(OutputLosses().empty());
    QMultiMap<QString, QString> cells;
    for (const QString& line : Python(dump, {CalcTargetPath}).split(u'\n', Qt::SkipEmptyParts))
      cells.insert(line.section(u'\t', 0, 0), line.section(u'\t', 1));
    for (auto it = shownAuto.cbegin(); it != shownAuto.cend(); ++it)
      EXPECT_EQ(cells.value(it.key() + " 3"), "string||" + it.value() + "|") << it.key().toStdString();
    EXPECT_EQ(cells.value("huge 2"), "string||" + huge + "|end");
    EXPECT_TRUE(cells.value("max 2").startsWith("float|9007199254740991|")) << cells.value("max 2").toStdString();
    // The first row frozen: the view is split below it, at row 1, and not across the columns.
    EXPECT_EQ(cells.values("view VerticalSplitMode"), QStringList{"2"});
    EXPECT_EQ(cells.values("view VerticalSplitPosition"), QStringList{"1"});
    EXPECT_EQ(cells.values("view HorizontalSplitMode"), QStringList{"0"});
  }
}

// A block of cells at a time gives the sheet that a call per cell gives: the stored sheets'
// content and styles are the same, with texts that look like numbers, formulas or truth values,
// numbers, dates (one before 1900, which goes alone), times, links, folder headings, sums and
// the right-aligned sizes of the folder-sizes-only mode.
TEST_F(OfficeOutputs, CalcBlocksGiveTheSheetThatCellByCellGivesSlow) {
  MakeTree();
  for (const char* name : {"123", "0042", "-5", "1e5", "TRUE", "'quoted", "=A1", "n/a"}) MakeFile(P(QString::fromLatin1(name)), "x");
  MakeFile(P("sub dir/old.txt"), "old");
  Touch(P("sub dir/old.txt"), QStringLiteral("1850-01-02 03:04:05"));
  Touch(P("123"), QStringLiteral("2099-07-08 23:59:59"));
  Choose({"BASE Name", "BASE Size", "BASE SizeKB", "BASE DateModified", "BASE TimeModified", "EXT CRC32", "BASE Path"});
  SetGadgetState(DirSizeCalcCheck, 1);
  const QString parts = QStringLiteral(R"(
import sys, zipfile
z=zipfile.ZipFile(sys.argv[1])
sys.stdout.write(z.read('content.xml').decode('utf-8')+z.read('styles.xml').decode('utf-8'))
)");
  struct Case {
    const char* name;
    int links, sizesOnly;
    QStringList shows;  // what the sheet holds, among others
  };
  const Case cases[] = {
      {"links", 1, 0, {"office:date-value=\"2024-03-05\"", "office:time-value=\"PT14H30M00S\"", "of:=HYPERLINK"}},
      {"folder sizes only", 0, 1, {"Total size", "fo:text-align=\"end\""}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetGadgetState(ExcelHyperlinksCheck, c.links);
    SetGadgetState(DirSizeOnlyOption, c.sizesOnly);
    List();
    QStringList sheets;
    for (bool alone : {false, true}) {
      SetCalcCellByCell(alone);
      CalcTargetPath = out.file(alone ? "alone.ods" : "blocks.ods");
      const bool made = ExportCalc(OutputTo(CalcTargetPath), 1);
      SetCalcCellByCell(false);
      ASSERT_TRUE(made) << ExportFailure.toStdString();
      EXPECT_TRUE(OutputLosses().empty());
      sheets << Python(parts, {CalcTargetPath});
    }
    for (const QString& shown : c.shows) EXPECT_TRUE(sheets[0].contains(shown)) << shown.toStdString();
    EXPECT_EQ(sheets[0], sheets[1]);
  }
}

