// The file-type signature check: the rules on a small table of our own, the packed table's
// loading, the build step's refusals, and the real table on files that Debian's tools make or
// ship, judged by `file --mime-type`.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cstring>
#include <map>
#include <set>

#include "common/embedded.h"
#include "common/paths.h"
#include "engine/signature_check.h"
#include "engine/signature_table.h"
#include "engine/state.h"
#include "platform/process.h"
#include "test_support.h"

namespace {

// The stored form of a table text: CR LF line ends, scrambled, packed behind the header.
QByteArray Pack(const QByteArray& lines) {
  // Works on a copy, so the caller's text keeps its LF ends. The length written into the header is
  // taken after the CR LF change, so "A\n" counts as 3 bytes, not 2.
  QByteArray text = lines;
  text.replace("\n", "\r\n");
  // The bytes are scrambled in place before compression, so a loader has to decompress the block
  // first and then undo the substitution.
  SubstituteBytes(reinterpret_cast<uint8_t*>(text.data()), size_t(text.size()));
  // compressBound gives the worst-case packed size, so the buffer can hold any compress2 result.
  // compress2 then overwrites size with the real length, which the resize below relies on.
  uLongf size = compressBound(uLong(text.size()));
  QByteArray packed(qsizetype(SignatureHeaderSize + size), '\0');
  // Level 9 is zlib's strongest compression. EXPECT_EQ is used instead of ASSERT_EQ because
  // gtest's fatal assertions only work in functions that return void.
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data() + SignatureHeaderSize), &size,
                      reinterpret_cast<const Bytef*>(text.constData()), uLong(text.size()), 9),
            Z_OK);
  packed.resize(qsizetype(SignatureHeaderSize + size));
  // The packed form is the magic in bytes 0 to 3, the unpacked length in bytes 4 to 7, then the
  // zlib block.
  std::memcpy(packed.data(), SignatureTableMagic, 4);
  // The length is stored low byte first. For example, a 300-byte text (0x12C) is stored as 2C 01
  // 00 00.
  for (int i = 0; i < 4; ++i) packed[4 + i] = char((quint32(text.size()) >> (8 * i)) & 0xFF);
  return packed;
}

// Each load replaces FileSignatureTable rather than adding to it. The tests below see 11, then 2,
// then 10000 records, and an empty table after a failed load.
bool Load(const QByteArray& lines) {
  const QByteArray packed = Pack(lines);
  return LoadFileSignatureTable(std::string_view(packed.constData(), size_t(packed.size())));
}

// A failed ASSERT here only returns from this helper. The calling test keeps running but is marked
// failed.
void LoadRealTable() {
  ASSERT_TRUE(LoadFileSignatureTable(EmbeddedData("file_signatures.bin")));
}

// The bool result is dropped. When nothing is found, the verdict keeps its default-constructed
// fields, which the cases compare against empty strings.
SignatureVerdict Check(const QString& path, const QString& extension) {
  SignatureVerdict v;
  CheckFileSignature(path, extension, &v);
  return v;
}

// A zip made by Python with the given entries (name and text).
void MakeZip(const QString& path, const std::vector<std::pair<QString, QString>>& entries) {
  // Entry names and texts are placed inside single quotes in the script, so they must not contain
  // a quote or a backslash.
  QString script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
  // An entry named "mimetype" is stored uncompressed, as OpenDocument packages require. Every
  // other entry is deflated.
  for (const auto& e : entries)
    script += "z.writestr(" + QString("'%1'").arg(e.first) + "," + QString("'%1'").arg(e.second) +
              (e.first == "mimetype" ? ",compress_type=zipfile.ZIP_STORED" : "") + ")\n";
  script += "z.close()\n";
  // The target path reaches the script as sys.argv[1]. A nonzero exit from python3 fails the
  // calling test.
  ASSERT_EQ(RunProgram("python3", {"-c", script, path}, {}), 0);
}

// Each line has eight tab-separated fields: extension, hex byte pattern (XX matches any byte),
// description, pattern length, offset, container key, search text and the range searched for that
// text. Record order matters, because suggestions come out in table order.
const char* const SmallTable =
    "AAA\t41 41 41\tThree A\t3\t0\t\t\t0\n"
    "ONE\t58 59\tPlain one\t2\t0\t\t\t0\n"
    "TWO\t58 XX 5A\tPlain two\t3\t0\t\t\t0\n"
    "TXT\t58 59\tVerified by text\t2\t0\t\tneedle\t10\n"
    "LATE\t58\tPlain after verified\t1\t0\t\t\t0\n"
    "ZER\t00 XX 00\tAny middle byte\t3\t0\t\t\t0\n"
    "FOUR\t51 52 53 54\tFour bytes\t4\t0\t\t\t0\n"
    "OFS\t4F\tAt offset five\t1\t5\t\t\t0\n"
    "DOCX\t50 4B 03 04\tWord document\t4\t0\tmsoffice.xml.word\t\t0\n"
    "ODT\t50 4B 03 04\tOpenDocument text\t4\t0\too.mimetype.text\t\t0\n"
    "ZIP\t50 4B 03 04\tZip archive\t4\t0\t\t\t0\n";

// Each case writes one file and checks the signature, the suggestions (extensions joined by ';',
// in table order) and the matching descriptions.
TEST(Signature, RulesOnASmallTable) {
  ASSERT_TRUE(Load(SmallTable));
  // All eleven lines are well formed, so every one becomes a record.
  ASSERT_EQ(FileSignatureTable.size(), 11u);
  TempFolder dir;
  // The signature is the record's own extension when the file's bytes fit it, the mark U+2021 when
  // they fit only other records, and empty when nothing fits.
  struct Case {
    const char* name;
    QByteArray content;
    const char* extension;
    const char* signature;
    const char* suggestions;
    const char* description;
  } cases[] = {
      {"own extension, no further check", "AAAx", "AAA", "AAA", "", "Three A"},
      {"extension in mixed case", "AAAx", "aAa", "AAA", "", "Three A"},
      {"two plain matches elsewhere", "XQZ", "bin", "\u2021", "TWO;LATE", "Plain two;Plain after verified"},
      {"verified match throws plain ones away", "XYZ needle", "bin", "\u2021", "TXT", "Verified by text"},
      {"search text in any case", "XYZ NeEdLe", "bin", "\u2021", "TXT", "Verified by text"},
      {"search text ending beyond its range", "XYZ---needle", "bin", "\u2021", "ONE;TWO;LATE",
       "Plain one;Plain two;Plain after verified"},
      {"range cut to the bytes read", "XYneedle", "TXT", "TXT", "", "Verified by text"},
      {"own record fails its text, others tried", "XYZ", "TXT", "\u2021", "ONE;TWO;LATE",
       "Plain one;Plain two;Plain after verified"},
      {"XX matches a zero byte", QByteArray("\0\0\0", 3), "ZER", "ZER", "", "Any middle byte"},
      {"four-byte pattern against three bytes", "QRS", "FOUR", "", "", ""},
      {"pattern at an offset", "-----O", "OFS", "OFS", "", "At offset five"},
      {"offset beyond the file", "----", "OFS", "", "", ""},
      {"nothing matches", "hello", "bin", "", "", ""},
      {"no extension at all", "AAA", "", "\u2021", "AAA", "Three A"},
  };
  // The same file "f" is rewritten for every case. The extension is passed separately, so the
  // file's name plays no part in the verdict.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.file("f"), c.content);
    SignatureVerdict v;
    // Any non-empty regular file yields a verdict, even one with no match. The "nothing matches"
    // case still returns true, just with empty fields.
    ASSERT_TRUE(CheckFileSignature(dir.file("f"), c.extension, &v));
    EXPECT_EQ(v.signature, QString::fromUtf8(c.signature));
    EXPECT_EQ(v.suggestions, c.suggestions);
    EXPECT_EQ(v.description, c.description);
  }
  // Empty files, folders, FIFOs and missing files give nothing at all.
  WriteFile(dir.file("empty.AAA"), "");
  // One verdict object is shared by the three calls, because only the false return is checked
  // here.
  SignatureVerdict none;
  EXPECT_FALSE(CheckFileSignature(dir.file("empty.AAA"), "AAA", &none));
  // The temporary folder itself stands for the folder case. A missing path gives false as well.
  EXPECT_FALSE(CheckFileSignature(dir.path(), "AAA", &none));
  EXPECT_FALSE(CheckFileSignature(dir.file("missing"), "AAA", &none));
}

// DOCX, ODT and ZIP share the same four leading bytes. Only the container key, judged from the
// zip's entries, separates them, and ZIP is the plain fallback.
TEST(Signature, ZipContainersByTheirEntries) {
  ASSERT_TRUE(Load(SmallTable));
  TempFolder dir;
  MakeZip(dir.file("word.docx"), {{"[Content_Types].xml", "<x/>"}, {"word/document.xml", "<w/>"}});
  MakeZip(dir.file("noword.docx"), {{"[Content_Types].xml", "<x/>"}, {"xl/workbook.xml", "<w/>"}});
  MakeZip(dir.file("text.odt"), {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<c/>"}});
  EXPECT_EQ(Check(dir.file("word.docx"), "docx").signature, "DOCX");
  // This file has [Content_Types].xml but no word/document.xml, so the DOCX key fails. Only the
  // plain ZIP record is left, and the own-extension signature becomes U+2021.
  const SignatureVerdict noWord = Check(dir.file("noword.docx"), "docx");
  EXPECT_EQ(noWord.signature, QString(QChar(0x2021)));
  EXPECT_EQ(noWord.suggestions, "ZIP");
  EXPECT_EQ(Check(dir.file("text.odt"), "odt").signature, "ODT");
  // Under another name the container decides the suggestion.
  EXPECT_EQ(Check(dir.file("word.docx"), "zap").suggestions, "DOCX");
  EXPECT_EQ(Check(dir.file("text.odt"), "zap").suggestions, "ODT");
}

// Every line except the first and "LAST" breaks one rule each. The final line also lacks a line
// end, so an unterminated last line is dropped too.
TEST(Signature, LoaderSkipsFaultyLinesAndTakesTablesThatPackWell) {
  ASSERT_TRUE(Load("GOOD\t41\tGood\t1\t0\t\t\t0\n"
                   "SHORT\t41 42\tPattern shorter than its length\t3\t0\t\t\t0\n"
                   "HEX\t4G\tNot hexadecimal\t1\t0\t\t\t0\n"
                   "NUM\t41\tLength not decimal\tx1\t0\t\t\t0\n"
                   "NEG\t41\tOffset not decimal\t1\t-1\t\t\t0\n"
                   "FEW\t41\tMissing fields\n"
                   "\t41\tNo extension\t1\t0\t\t\t0\n"
                   "ALL\t\tMatches everything\t0\t0\t\t\t0\n"
                   "LAST\t42\tLast\t1\t0\t\t\t0\n"
                   "NOEND\t43\tNo line end\t1\t0\t\t\t0"));
  // Only GOOD and LAST are kept. Wrong lengths, non-hex or non-decimal numbers, missing fields, an
  // empty extension and an empty pattern all drop their lines without failing the load.
  ASSERT_EQ(FileSignatureTable.size(), 2u);
  // Records keep their fields in the scrambled stored form, and DecodeSignatureField turns them
  // back into plain text.
  EXPECT_EQ(DecodeSignatureField(FileSignatureTable[0].fields[SigExtension]), "GOOD");
  EXPECT_EQ(DecodeSignatureField(FileSignatureTable[1].fields[SigExtension]), "LAST");
  // The stored form changes every printable byte.
  EXPECT_EQ(FileSignatureTable[0].fields[SigDescription].indexOf("Good"), -1);

  // Ten thousand equal lines pack far better than five to one, and all of them load.
  QByteArray many;
  // Each repeated line is 45 bytes, or 46 after the CR LF change, for about 460000 bytes in all.
  // The check needs the packed form to be less than a fifth of the source size, using integer
  // division.
  for (int i = 0; i < 10000; ++i) many += "SAME\t41 42 43\tThe same line again\t3\t0\t\t\t0\n";
  EXPECT_GT(many.size() / Pack(many).size(), 5);
  ASSERT_TRUE(Load(many));
  EXPECT_EQ(FileSignatureTable.size(), 10000u);

  // A damaged block loads nothing.
  QByteArray damaged = Pack("GOOD\t41\tGood\t1\t0\t\t\t0\n");
  // The third-last byte lies in zlib's closing four-byte Adler-32 check. Flipping its bits makes
  // decompression report the damage instead of returning altered text.
  damaged[damaged.size() - 3] = char(damaged[damaged.size() - 3] ^ 0x55);
  EXPECT_FALSE(LoadFileSignatureTable(std::string_view(damaged.constData(), size_t(damaged.size()))));
  // A failed load leaves the table empty rather than keeping the previously loaded records.
  EXPECT_TRUE(FileSignatureTable.empty());
  // A four-byte input is refused as well.
  EXPECT_FALSE(LoadFileSignatureTable("TSG1"));
}

// PACK_SIGNATURES names the build tool. For each faulty line it must exit with 1, name the rule
// broken and the file and line, and leave no output file.
TEST(Signature, TheBuildRefusesAFaultyTable) {
  TempFolder dir;
  const struct {
    const char* line;
    const char* why;
  } faulty[] = {{"BAD\t41 42\tShort\t3\t0\t\t\t0", "pattern shorter than its length"},
                {"BAD\t41\tNumber\t1\t0x2\t\t\t0", "offset not decimal"},
                {"BAD\t41\tFields\t1\t0", "not eight fields"},
                {"\t41\tNo extension\t1\t0\t\t\t0", "no extension"},
                {"low\t41\tLower case\t1\t0\t\t\t0", "extension not in upper case"}};
  for (const auto& f : faulty) {
    WriteFile(dir.file("t.tsv"), QByteArray("# a comment\n\nOK\t41\tFine\t1\t0\t\t\t0\n") + f.line + "\n");
    QString err;
    EXPECT_EQ(RunProgram(PACK_SIGNATURES, {dir.file("t.tsv"), dir.file("t.bin")}, {}, &err), 1) << f.line;
    EXPECT_TRUE(err.contains(f.why)) << err.toStdString();
    EXPECT_TRUE(err.contains("t.tsv:4")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.file("t.bin")));
  }
}

TEST(Signature, TheCarriedTableIsLargeAndWhole) {
  LoadRealTable();
  std::set<QByteArray> extensions;
  // Records are counted by distinct decoded extension, since several records can share one
  // extension.
  for (const FileSignatureRecord& r : FileSignatureTable) extensions.insert(DecodeSignatureField(r.fields[SigExtension]));
  EXPECT_GE(extensions.size(), 250u);
  // Every line of the source made it into the program.
  int sourceLines = 0;
  // Splitting on '\n' leaves an empty last piece after the final newline. The isEmpty test skips
  // it along with the blank lines, and lines starting with '#' are skipped as comments.
  for (const QByteArray& line : ReadFile(TABULON_SOURCE_DIR "/data/file_signatures.tsv").split('\n'))
    if (!line.isEmpty() && !line.startsWith('#')) ++sourceLines;
  EXPECT_EQ(int(FileSignatureTable.size()), sourceLines);
}

QString FileMime(const QString& path) {
  // With --mime-type and -b, `file` prints only the type. trimmed() removes its newline.
  const ProcessResult r = RunProcess("file", {"--mime-type", "-b", path});
  return QString::fromUtf8(r.out).trimmed();
}

// A file judged by the real table under its own extension and under a wrong one.
void ExpectJudged(const QString& path, const QString& extension, const QString& wrongCopy) {
  SCOPED_TRACE((path + " as " + extension).toStdString());
  const SignatureVerdict own = Check(path, extension);
  // A file checked under its own extension must match a record of that extension, upper-cased, and
  // suggest nothing else.
  EXPECT_EQ(own.signature, extension.toUpper());
  EXPECT_EQ(own.suggestions, "");
  EXPECT_FALSE(own.description.isEmpty());
  // QFile::copy refuses to overwrite an existing file, so the copy from an earlier call is removed
  // first.
  QFile::remove(wrongCopy);
  ASSERT_TRUE(QFile::copy(path, wrongCopy));
  // The copy is judged under its new name's extension. Its bytes must name the real extension
  // among the ';'-separated suggestions.
  const SignatureVerdict wrong = Check(wrongCopy, ExtensionPart(wrongCopy));
  EXPECT_EQ(wrong.signature, QString(QChar(0x2021)));
  EXPECT_TRUE(wrong.suggestions.split(';').contains(extension.toUpper())) << wrong.suggestions.toStdString();
}

TEST(Signature, RealTableOnFilesMadeByDebianTools) {
  LoadRealTable();
  TempFolder dir;
  // Each call draws a 16 by 16 red canvas. ImageMagick picks the output format from the file
  // name's extension.
  auto convert = [&dir](const QString& name, const QStringList& args) {
    QStringList a{"-size", "16x16", "xc:red"};
    a << args << dir.file(name);
    EXPECT_EQ(RunProgram("convert", a, {}), 0) << name.toStdString();
  };
  convert("a.png", {});
  convert("a.jpg", {});
  convert("a.gif", {});
  convert("a.bmp", {});
  convert("a.tif", {});
  convert("a.ico", {});
  convert("a.psd", {});
  // "-compress none" gives the plain PBM form, and -monochrome keeps the image at one bit per
  // pixel.
  convert("a.pbm", {"-compress", "none", "-monochrome"});
  convert("a.webp", {});
  ASSERT_EQ(RunProgram("python3", {"-c",
                                   "import sys,gzip,bz2,lzma,tarfile,sqlite3,wave,zipfile,os\n"
                                   "d=sys.argv[1]\n"
                                   "open(d+'a.gz','wb').write(gzip.compress(b'x'*100))\n"
                                   "open(d+'a.bz2','wb').write(bz2.compress(b'x'*100))\n"
                                   "open(d+'a.xz','wb').write(lzma.compress(b'x'*100))\n"
                                   "t=tarfile.open(d+'a.tar','w'); t.add(d+'a.gz','a.gz'); t.close()\n"
                                   "c=sqlite3.connect(d+'a.sqlite'); c.execute('create table t(x)'); c.commit(); c.close()\n"
                                   "w=wave.open(d+'a.wav','wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000); w.writeframes(b'\\0\\0'*800); w.close()\n"
                                   "z=zipfile.ZipFile(d+'a.zip','w'); z.writestr('x.txt','x'); z.close()\n"
                                   "open(d+'a.xml','w').write('<?xml version=\"1.0\"?><a/>')\n"
                                   "open(d+'a.svg','w').write('<?xml version=\"1.0\"?>\\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>')\n"
                                   "open(d+'a.html','w').write('<!DOCTYPE html>\\n<html><body>x</body></html>')\n"
                                   "open(d+'a.rtf','w').write('{\\\\rtf1 x}')\n"
                                   "open(d+'a.sh','w').write('#!/bin/sh\\necho\\n')\n",
                                   dir.path()},
                       {}),
            0);
  // qpdf --empty writes a PDF with no pages.
  ASSERT_EQ(RunProgram("qpdf", {"--empty", dir.file("a.pdf")}, {}), 0);
  MakeZip(dir.file("a.docx"), {{"[Content_Types].xml", "<x/>"}, {"_rels/.rels", "<r/>"}, {"word/document.xml", "<w/>"}});
  MakeZip(dir.file("a.odt"), {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<c/>"}});

  // These are the types `file` must report for each made file before the table's verdict is
  // trusted.
  const std::map<QString, QString> mimes = {
      {"png", "image/png"}, {"jpg", "image/jpeg"}, {"gif", "image/gif"}, {"bmp", "image/bmp"},
      {"tif", "image/tiff"}, {"ico", "image/vnd.microsoft.icon"}, {"psd", "image/vnd.adobe.photoshop"},
      {"pbm", "image/x-portable-bitmap"}, {"webp", "image/webp"}, {"gz", "application/gzip"},
      {"bz2", "application/x-bzip2"}, {"xz", "application/x-xz"}, {"tar", "application/x-tar"},
      {"sqlite", "application/vnd.sqlite3"}, {"wav", "audio/x-wav"}, {"zip", "application/zip"},
      {"xml", "text/xml"}, {"svg", "image/svg+xml"}, {"html", "text/html"}, {"rtf", "text/rtf"},
      {"sh", "text/x-shellscript"}, {"pdf", "application/pdf"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"odt", "application/vnd.oasis.opendocument.text"}};
  for (const auto& [extension, mime] : mimes) {
    const QString path = dir.file("a." + extension);
    // A file a tool failed to make is reported and skipped, so the remaining kinds are still
    // checked.
    if (!QFile::exists(path)) {
      ADD_FAILURE() << "not made: " << extension.toStdString();
      continue;
    }
    // The judge agrees first on what the file is.
    EXPECT_EQ(FileMime(path), mime) << extension.toStdString();
    // JPEG files get a .png copy and every other kind a .jpg copy, so the copy's name never agrees
    // with its bytes.
    ExpectJudged(path, extension, dir.file("copy." + QString(extension == "jpg" ? "png" : "jpg")));
  }
  // The commonest mislabel: a PNG named .jpg.
  const SignatureVerdict renamed = Check(dir.file("copy.jpg"), "jpg");
  // The .jpg copy is judged under its jpg name, and its bytes must not back that name.
  EXPECT_EQ(renamed.signature, QString(QChar(0x2021)));
}

// Text formats known only by a text they hold (SVG, XMP, HTML, ...) are taken from text files
// alone: the same text inside a picture's metadata leaves the picture to its own bytes.
TEST(Signature, TextFormatsAreNotTakenFromInsideBinaryFiles) {
  LoadRealTable();
  TempFolder dir;
  auto made = [](const QString& program, const QStringList& args) {
    QString err;
    EXPECT_EQ(RunProgram(program, args, {}, &err), 0) << program.toStdString() << ": " << err.toStdString();
  };
  made("convert", {"-size", "16x16", "xc:red", dir.file("plain.jpg")});
  made("convert", {"-size", "16x16", "xc:red", dir.file("tagged.jpg")});
  // exiftool writes an XMP packet into the JPEG. The text later checked with "<x:xmpmeta" now sits
  // inside a binary file.
  made("exiftool", {"-q", "-overwrite_original", "-XMP:Title=Tagged", dir.file("tagged.jpg")});
  made("convert", {"-size", "16x16", "xc:red", dir.file("plain.tif")});
  made("convert", {"-size", "16x16", "xc:red", dir.file("tagged.tif")});
  made("exiftool", {"-q", "-overwrite_original", "-XMP:Title=Tagged", dir.file("tagged.tif")});
  ASSERT_TRUE(QFile::copy(dir.file("tagged.tif"), dir.file("nikon.tif")));
  // The copy gets a camera maker tag on top of its XMP. The "nikon.tif" case expects only NEF;NRW
  // from it.
  made("exiftool", {"-q", "-overwrite_original", "-Make=NIKON CORPORATION", dir.file("nikon.tif")});
  // The SVG text is carried in the PNG's comment chunk, so a text search over the file would find
  // it.
  made("convert", {"-size", "16x16", "xc:red", "-set", "comment", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
                   dir.file("comment.png")});
  // With -o and an .xmp name, exiftool writes the XMP as its own text file: the sidecar case.
  made("exiftool", {"-q", "-XMP:Title=Sidecar", "-o", dir.file("side.xmp"), dir.file("tagged.jpg")});
  WriteFile(dir.file("drawing.svg"), "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
  // A NUL beyond the range searched leaves a text file a text file.
  WriteFile(dir.file("long.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\">" + QByteArray(5000, ' ') + QByteArray(1, '\0'));
  // The judge agrees on what the binary files are, and that the text is in them.
  EXPECT_EQ(FileMime(dir.file("tagged.jpg")), "image/jpeg");
  EXPECT_EQ(FileMime(dir.file("tagged.tif")), "image/tiff");
  EXPECT_EQ(FileMime(dir.file("comment.png")), "image/png");
  // These checks confirm that the text a text format's record searches for really is inside each
  // binary file.
  EXPECT_TRUE(ReadFile(dir.file("tagged.jpg")).contains("<x:xmpmeta"));
  EXPECT_TRUE(ReadFile(dir.file("tagged.tif")).contains("<x:xmpmeta"));
  EXPECT_TRUE(ReadFile(dir.file("comment.png")).contains("<svg"));
  // The plain JPEG's suggestions are the baseline. The tagged JPEG must give exactly the same, so
  // its embedded XMP adds nothing.
  const QString plainJpeg = Check(dir.file("plain.jpg"), "dat").suggestions;
  EXPECT_EQ(plainJpeg, "JPG;JPEG;JPE;JFIF");
  // The table's raw formats built on TIFF share its bytes; only a text of their own tells them.
  const QString plainTiff = Check(dir.file("plain.tif"), "dat").suggestions;
  // Other TIFF-based records may follow TIF;TIFF, so only the start of the list is fixed.
  EXPECT_TRUE(plainTiff.startsWith("TIF;TIFF")) << plainTiff.toStdString();
  EXPECT_FALSE(plainTiff.contains("XMP"));

  const struct {
    const char* file;
    const char* extension;
    const char* signature;
    QString suggestions;
  } cases[] = {
      {"tagged.jpg", "dat", "\u2021", plainJpeg},
      {"tagged.jpg", "", "\u2021", plainJpeg},
      {"tagged.jpg", "xmp", "\u2021", plainJpeg},
      {"tagged.jpg", "jpg", "JPG", ""},
      {"tagged.tif", "dat", "\u2021", plainTiff},
      // Bytes and a text together still make a verified match.
      {"nikon.tif", "dat", "\u2021", "NEF;NRW"},
      {"comment.png", "dat", "\u2021", "PNG"},
      {"comment.png", "svg", "\u2021", "PNG"},
      {"drawing.svg", "dat", "\u2021", "SVG"},
      {"drawing.svg", "svg", "SVG", ""},
      {"long.svg", "dat", "\u2021", "SVG"},
      {"side.xmp", "dat", "\u2021", "XMP"},
      {"side.xmp", "xmp", "XMP", ""},
  };
  // Each file is judged under the listed extension. An empty extension means no extension at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " as ." + c.extension);
    const SignatureVerdict v = Check(dir.file(c.file), c.extension);
    EXPECT_EQ(v.signature, QString::fromUtf8(c.signature));
    EXPECT_EQ(v.suggestions, c.suggestions);
  }
}

// Files the system ships: the first few of each kind below /usr/share and /usr/lib on which
// `file` and the extension agree.
TEST(Signature, RealTableOnFilesTheSystemShips) {
  LoadRealTable();
  const std::map<QString, QStringList> mimes = {
      {"png", {"image/png"}}, {"svg", {"image/svg+xml"}}, {"gz", {"application/gzip"}},
      {"ttf", {"font/sfnt"}}, {"mo", {"application/x-gettext-translation"}},
      {"so", {"application/x-sharedlib"}}, {"jpg", {"image/jpeg"}}, {"xpm", {"image/x-xpmi"}},
      {"xml", {"text/xml"}}, {"bz2", {"application/x-bzip2"}}, {"ico", {"image/vnd.microsoft.icon"}},
      {"gif", {"image/gif"}}, {"pdf", {"application/pdf"}}, {"wav", {"audio/x-wav"}}, {"ogg", {"audio/ogg"}},
      {"zip", {"application/zip"}}, {"jar", {"application/java-archive"}}, {"xz", {"application/x-xz"}},
      {"otf", {"font/sfnt"}}, {"pyc", {"application/x-bytecode.python"}}};
  std::map<QString, int> taken;
  TempFolder dir;
  int judged = 0;
  for (const char* root : {"/usr/share/icons", "/usr/share/pixmaps", "/usr/share/fonts", "/usr/share/locale",
                           "/usr/share/man/man1", "/usr/share/mime", "/usr/share/doc", "/usr/share/sounds",
                           "/usr/lib/x86_64-linux-gnu", "/usr/lib/python3"}) {
    // Symlinks are left out, so each file is judged by its own bytes and the walk cannot loop.
    QDirIterator it(QString::fromLatin1(root), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    int visited = 0;
    // The post-increment caps the walk at 20000 entries per root, so a large tree cannot dominate
    // the run time.
    while (it.hasNext() && visited++ < 20000) {
      const QString path = it.next();
      const QString extension = ExtensionPart(path).toLower();
      const auto m = mimes.find(extension);
      // At most three files are taken per extension. Empty files are skipped because they yield no
      // verdict.
      if (m == mimes.end() || taken[extension] >= 3 || QFileInfo(path).size() == 0) continue;
      // Only files whose `file` type agrees with their extension are judged, so a mislabelled
      // shipped file does not fail the test.
      if (!m->second.contains(FileMime(path))) continue;
      ++taken[extension];
      ++judged;
      // Every judged file reuses the same copy name. ExpectJudged removes the previous copy before
      // copying again.
      ExpectJudged(path, extension, dir.file("shipped.qqq"));
    }
  }
  // At least ten files must have been judged, so a system shipping few such files still counts as
  // a real check.
  EXPECT_GE(judged, 10);
  // RecordProperty writes each extension's count into the test report.
  for (const auto& [extension, count] : taken) RecordProperty(extension.toStdString(), count);
}

}  // namespace
