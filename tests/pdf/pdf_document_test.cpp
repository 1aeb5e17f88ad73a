/*
 * Tests the whole-document path: creating a document from an orientation, unit and format,
 * building the file image, and saving it. The exact object layout is checked byte by byte, then
 * with a cross-reference check and qpdf. A failed save keeps the finished image so that a later
 * save can succeed, and a new document is refused until that save or until PdfDiscard. Saving over
 * an existing file keeps its permissions and symbolic links. Smaller tests cover compression
 * callbacks, information entries and display modes, ASCII85 encoding, locale-independent number
 * formatting and buffer growth.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include "pdf_test_support.h"

namespace {
// Returns the text strictly between the first `from` and the next `to` after it. If either marker
// is missing, it returns an empty string.
std::string Between(const std::string& s, const std::string& from, const std::string& to) {
  const size_t a = s.find(from);
  if (a == std::string::npos) return {};
  const size_t b = s.find(to, a + from.size());
  return b == std::string::npos ? std::string() : s.substr(a + from.size(), b - a - from.size());
}
}  // namespace

TEST_F(PdfTest, EmptyDocumentHasOnePageAndExactStructure) {
  // Empty arguments fall back to portrait millimetres on A4, which is 595.28 by 841.89 points.
  ASSERT_EQ(PdfCreate("", "", ""), 1);
  const QString path = temp.file("empty.pdf");
  ASSERT_EQ(PdfSave(path), 1);
  // A successful save returns State to 0, which allows a new document to be created.
  EXPECT_EQ(PdfDocument.State, 0);
  const std::string f = ReadBytes(path);
  // The page is object 3 and its content is object 4, written first. Pages (1) and resources (2)
  // follow, then information (5) and the catalog (6), so the xref lists 7 entries counting object
  // 0.
  EXPECT_EQ(f.rfind("%PDF-1.3\n3 0 obj\n<</Type /Page\n/Parent 1 0 R\n/MediaBox [0 0 595.28 841.89]\n", 0), 0u);
  // The length of 11 is "2 J\n" (4 bytes) plus "0.57 w\n" (7 bytes); the line end before endstream
  // is not counted.
  EXPECT_NE(f.find("4 0 obj\n<</Length 11>>\nstream\n2 J\n0.57 w\n\nendstream\nendobj\n"), std::string::npos);
  EXPECT_NE(f.find("1 0 obj\n<</Type /Pages\n/Kids [3 0 R]\n/Count 1\n>>\nendobj\n"), std::string::npos);
  EXPECT_NE(f.find("2 0 obj\n<<\n/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]\n/Font <<\n>>\n>>\nendobj\n"),
            std::string::npos);
  const std::string info = Between(f, "5 0 obj\n<<\n", ">>\nendobj");
  // Strings in the information dictionary are UTF-16 with the FE FF byte-order mark, and an unset
  // title writes no /Title at all.
  EXPECT_EQ(info.find("/Producer (\xFE\xFF"), 0u);
  EXPECT_NE(info.find("/CreationDate (D:"), std::string::npos);
  EXPECT_EQ(info.find("/Title"), std::string::npos);
  EXPECT_NE(f.find("6 0 obj\n<<\n/Type /Catalog\n/Pages 1 0 R\n/OpenAction [3 0 R /FitH null]\n/PageLayout "
                   "/OneColumn\n>>\nendobj\nxref\n0 7\n"),
            std::string::npos);
  EXPECT_NE(f.find("trailer\n<<\n/Size 7\n/Root 6 0 R\n/Info 5 0 R\n>>\nstartxref\n"), std::string::npos);
  EXPECT_EQ(f.substr(f.size() - 6), "%%EOF\n");
  ExpectValidXref(f);
  ExpectQpdfCheck(path);
}

TEST_F(PdfTest, SaveWithoutDocumentWritesDefaultPage) {
  const QString path = temp.file("default.pdf");
  // No PdfCreate was called, yet the save still produces a complete A4 page.
  ASSERT_EQ(PdfSave(path), 1);
  const std::string f = ReadBytes(path);
  EXPECT_NE(f.find("/MediaBox [0 0 595.28 841.89]"), std::string::npos);
  ExpectValidXref(f);
  ExpectQpdfCheck(path);
}

TEST_F(PdfTest, CreateReadsOrientationUnitAndFormat) {
  // Landscape swaps the format, so "100,200" becomes 200 points wide and 100 high. A centimetre is
  // 28.346457 points, so margins of 1.000125 cm are 28.35 points and the bottom margin is twice
  // that.
  ASSERT_EQ(PdfCreate("landscape", "cm", "100,200"), 1);
  EXPECT_EQ(PdfDocument.DefaultOrientation, QStringLiteral("L"));
  EXPECT_EQ(PdfDocument.PageWidthPt, 200.0f);
  EXPECT_EQ(PdfDocument.PageHeightPt, 100.0f);
  EXPECT_FLOAT_EQ(PdfDocument.PointsPerUnit, 28.346457f);
  EXPECT_NEAR(PdfDocument.LeftMargin, 1.000125, 1e-6);
  EXPECT_EQ(PdfDocument.RightMargin, PdfDocument.LeftMargin);
  EXPECT_NEAR(PdfDocument.BottomMargin, 2.00025, 1e-6);
  // The trigger is the page height in units less the bottom margin: 100/28.346457 − 2.00025 ≈
  // 1.5275 cm.
  EXPECT_NEAR(PdfDocument.PageBreakTrigger, 100 / 28.346457 - 2.00025, 1e-5);

  // Units are compared exactly; anything else is millimetres.
  for (const char* unit : {"PT", "In", "furlong", ""}) {
    PdfDiscard();
    ASSERT_EQ(PdfCreate("P", unit, ""), 1);
    // Millimetres give 2.8346457 points per unit and margins of 10.00125 mm, which is again 28.35
    // points.
    EXPECT_FLOAT_EQ(PdfDocument.PointsPerUnit, 2.8346457f) << unit;
    EXPECT_NEAR(PdfDocument.LeftMargin, 10.00125, 1e-5);
  }
  PdfDiscard();
  // An unknown orientation falls back to portrait, and a format without numbers leaves the default
  // size at 0 by 0.
  ASSERT_EQ(PdfCreate("x", "pt", "abc"), 1);
  EXPECT_EQ(PdfDocument.DefaultOrientation, QStringLiteral("P"));
  EXPECT_EQ(PdfDocument.DefaultPageWidthPt, 0.0f);
  EXPECT_EQ(PdfDocument.DefaultPageHeightPt, 0.0f);
}

TEST_F(PdfTest, SaveFailuresKeepTheImageForAnotherTry) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  ASSERT_EQ(PdfAddPage("", ""), 1);
  // Empty or unusable names write nothing and say so.
  for (const QString& bad : {QString(), temp.path(), temp.file("."), temp.file("a\nb.pdf")}) {
    // Each bad name fails with the invalid-name error but leaves State at 3, with the closed image
    // kept for another try.
    EXPECT_EQ(PdfSave(bad), 0) << bad.toStdString();
    EXPECT_EQ(PdfDocument.LastError, PdfErrorInvalidFileName);
    EXPECT_EQ(PdfDocument.State, 3);
  }
  // A missing folder, and a folder where the file should be: nothing created, no stray file.
  EXPECT_EQ(PdfSave(temp.file("missing/x.pdf")), 0);
  EXPECT_EQ(PdfDocument.LastError, PdfErrorCannotCreateFile);
  ASSERT_TRUE(QDir(temp.path()).mkdir("taken.pdf"));
  EXPECT_EQ(PdfSave(temp.file("taken.pdf")), 0);
  EXPECT_EQ(PdfDocument.LastError, PdfErrorCannotCreateFile);
  // The folder holds no file at all, hidden ones included, so neither failed save left a temporary
  // file behind.
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);

  // The finished image stays: a new document is refused until a save succeeds.
  const int64_t length = PdfDocument.DocumentBuffer.Length;
  EXPECT_EQ(PdfCreate("P", "mm", ""), 0);
  PdfCell(10, 5, "ignored", 1, 0, "L", 0, 0);
  EXPECT_EQ(PdfAddPage("", ""), 0);
  EXPECT_EQ(PdfDocument.DocumentBuffer.Length, length);

  // Names this system allows, even with characters other systems refuse, and an existing file.
  const QString path = temp.file("list: a?b*.pdf");
  WriteFile(path, "old content that is longer than nothing");
  ASSERT_EQ(PdfSave(path), 1);
  EXPECT_EQ(PdfDocument.LastError, 0);
  const std::string f = ReadBytes(path);
  // The file holds exactly the kept image, with nothing of the old content left after it.
  EXPECT_EQ(int64_t(f.size()), length);
  ExpectValidXref(f);
  ExpectQpdfCheck(path);
  // Only the saved file remains in the folder.
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  EXPECT_EQ(PdfCreate("P", "mm", ""), 1);
}

TEST_F(PdfTest, SavingOverAFileKeepsItsPermissionsAndLinks) {
  // A listing the user made private stays private; a link stays a link to the file it names.
  const QString privateFile = temp.file("private.pdf");
  WriteFile(privateFile, "old");
  // The permissions are set to read and write for the owner only.
  ASSERT_EQ(::chmod(privateFile.toLocal8Bit().constData(), 0600), 0);
  const QString linked = temp.file("linked.pdf"), link = temp.file("link.pdf");
  WriteFile(linked, "old");
  // A relative link that names linked.pdf in the same folder.
  ASSERT_EQ(::symlink("linked.pdf", link.toLocal8Bit().constData()), 0);
  for (const QString& path : {privateFile, link}) {
    ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
    ASSERT_EQ(PdfSave(path), 1) << path.toStdString();
  }
  struct stat st {};
  ASSERT_EQ(::stat(privateFile.toLocal8Bit().constData(), &st), 0);
  // The replaced file kept mode 0600 rather than taking on a default mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  // The new document went to the link's target, and the link itself stayed a link.
  EXPECT_EQ(ReadBytes(linked).rfind("%PDF-1.3\n", 0), 0u);
  ExpectQpdfCheck(linked);
  // The three entries are the private file, the target and the link; the two saves added nothing
  // else.
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);

  // The longest name a file may have is replaced too: no temporary name is longer than it.
  const QString longest = temp.file(QString(251, u'p') + ".pdf");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
    ASSERT_EQ(PdfSave(longest), 1) << PdfSaveError().toStdString();
  }
  ExpectQpdfCheck(longest);
  // One more entry than before: the long-named file.
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);
}

TEST_F(PdfTest, DiscardEndsARefusedDocumentAndOutOfMemoryWritesNothing) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  // The empty name fails, and the kept image blocks the next create until PdfDiscard drops it.
  EXPECT_EQ(PdfSave(""), 0);
  EXPECT_EQ(PdfCreate("P", "mm", ""), 0);
  PdfDiscard();
  EXPECT_EQ(PdfCreate("P", "mm", ""), 1);

  // A failed append during the document leaves an incomplete image: nothing is written.
  PdfAddPage("", "");
  // The error is set by hand, as a failed append would set it. The save then refuses, keeps the
  // error, and resets State to 0 so that a new document can start.
  PdfDocument.LastError = PdfErrorOutOfMemory;
  const QString path = temp.file("oom.pdf");
  EXPECT_EQ(PdfSave(path), 0);
  EXPECT_EQ(PdfDocument.LastError, PdfErrorOutOfMemory);
  EXPECT_EQ(PdfDocument.State, 0);
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(PdfCreate("P", "mm", ""), 1);
}

TEST_F(PdfTest, AbandonedMeasuringDocumentLeavesNoTrace) {
  // The measuring document: created, font selected, abandoned by the next PdfCreate.
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetFont("Consolas", "", 9);
  // The width is measured in the first document so it can be compared with the same font in the
  // second.
  const float width = PdfGetStringWidth("XXXXXXXXXX");
  PdfDocument.ObjectOffsets.push_back(12345);  // whatever a stray object would have left
  ASSERT_EQ(PdfCreate("L", "mm", "841.89,1190.55"), 1);
  // The new document starts again with two offsets; the stray entry is gone.
  EXPECT_EQ(PdfDocument.ObjectOffsets.size(), 2u);
  PdfSetCompressionProc(CompressForTest);
  PdfSetFont("Consolas", "", 9);
  EXPECT_EQ(PdfDocument.Fonts.size(), 1u);  // found again by its key
  // The same font gives the same measure, so widths taken in a measuring document hold for the
  // real one.
  EXPECT_EQ(PdfGetStringWidth("XXXXXXXXXX"), width);
  ASSERT_EQ(PdfAddPage("L", "841.89,1190.55"), 1);
  PdfSetFont("Consolas", "B", 9);
  PdfCell(40, 5, "bold", 1, 1, "L", 0, 0);
  PdfSetFont("Consolas", "", 9);
  PdfCell(40, 5, "regular", 1, 1, "L", 0, 0);
  const QString path = temp.file("real.pdf");
  ASSERT_EQ(PdfSave(path), 1);
  const std::string f = ReadBytes(path);
  // There is only one header in the file, so nothing of the abandoned document is written.
  EXPECT_EQ(f.find("%PDF-1.3", 1), std::string::npos);
  // Landscape swaps "841.89,1190.55" to a media box 1190.55 points wide.
  EXPECT_NE(f.find("/MediaBox [0 0 1190.55 841.89]"), std::string::npos);
  ExpectValidXref(f);
  ExpectQpdfCheck(path);

  // The next document in the same run has the same structure.
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetFont("Consolas", "", 9);
  PdfAddPage("", "");
  PdfCell(40, 5, "again", 1, 1, "L", 0, 0);
  ASSERT_EQ(PdfSave(temp.file("second.pdf")), 1);
  const std::string g = ReadBytes(temp.file("second.pdf"));
  ExpectValidXref(g);
  ExpectQpdfCheck(temp.file("second.pdf"));
  // The resources name the font as object 7, so the numbering does not depend on the documents
  // made earlier in the run.
  EXPECT_NE(g.find("/F1 7 0 R"), std::string::npos);
}

TEST_F(PdfTest, ThreePagesNumberObjectsInOrder) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetCompressionProc(CompressForTest);
  PdfSetFont("Consolas", "", 9);
  for (int i = 0; i < 3; ++i) {
    PdfAddPage("", "");
    PdfSetFont("Consolas", i == 1 ? "B" : "", 9);
    PdfCell(0, 5, QStringLiteral("page %1").arg(i + 1), 0, 1, "L", 0, 0);
  }
  const QString path = temp.file("three.pdf");
  ASSERT_EQ(PdfSave(path), 1);
  const std::string f = ReadBytes(path);
  // Each page takes two numbers, one for its object and one for its content: 3–4, 5–6 and 7–8.
  EXPECT_NE(f.find("/Kids [3 0 R 5 0 R 7 0 R]\n/Count 3\n"), std::string::npos);
  // Programs 9 and 10, then five objects per font; the resources name the Type0 fonts.
  EXPECT_NE(f.find("/Font <<\n/F1 12 0 R\n/F2 17 0 R\n>>"), std::string::npos);
  EXPECT_NE(f.find("12 0 obj\n<</Type /Font\n/Subtype /Type0\n"), std::string::npos);
  EXPECT_NE(f.find("15 0 obj\n<</Type /FontDescriptor"), std::string::npos);
  EXPECT_NE(f.find("/FontFile2 9 0 R"), std::string::npos);
  EXPECT_NE(f.find("/FontFile2 10 0 R"), std::string::npos);
  // Information (21) and the catalog (22) follow the two fonts' ten objects (11 to 20). Counting
  // object 0, the table has 23 entries.
  EXPECT_NE(f.find("/Size 23\n/Root 22 0 R\n/Info 21 0 R"), std::string::npos);
  ExpectValidXref(f);
  ExpectQpdfCheck(path);
}

TEST_F(PdfTest, CompressionOnOffAndDeclining) {
  struct Case {
    const char* name;
    PdfCompressionProc proc;
    bool contentCompressed, programCompressed, mapCompressed;
  };
  int calls = 0;
  // Declines the first stream of the fonts (the program), accepts the glyph map after it.
  auto mixed = [&calls](PdfBuffer* b) { return ++calls == 2 ? 0 : CompressForTest(b); };
  const Case cases[] = {
      {"on", CompressForTest, true, true, true},
      {"off", nullptr, false, false, false},
      {"declining", DeclineCompression, false, false, false},
      {"mixed", mixed, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls = 0;
    ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
    if (c.proc) PdfSetCompressionProc(c.proc);
    PdfSetFont("Consolas", "", 9);
    PdfAddPage("", "");
    PdfCell(50, 5, "Hello", 1, 1, "L", 0, 0);
    const QString path = temp.file(QString::fromLatin1(c.name) + ".pdf");
    ASSERT_EQ(PdfSave(path), 1);
    const std::string f = ReadBytes(path);
    // Content is object 4, the font program 5 and the glyph map 6. A program that is not
    // compressed with Flate is written in ASCII85 instead.
    EXPECT_EQ(f.find("4 0 obj\n<</Filter /FlateDecode /Length ") != std::string::npos, c.contentCompressed);
    EXPECT_EQ(f.find("4 0 obj\n<</Length ") != std::string::npos, !c.contentCompressed);
    EXPECT_EQ(f.find("5 0 obj\n<<\n/Filter /FlateDecode\n") != std::string::npos, c.programCompressed);
    EXPECT_EQ(f.find("5 0 obj\n<<\n/Filter /ASCII85Decode\n") != std::string::npos, !c.programCompressed);
    EXPECT_EQ(f.find("6 0 obj\n<<\n/Filter /FlateDecode\n") != std::string::npos, c.mapCompressed);
    // Length1 holds the program's uncompressed size, which is the same in every case.
    EXPECT_NE(f.find("/Length1 131072\n"), std::string::npos);
    ExpectValidXref(f);
    ExpectQpdfCheck(path);
  }
}

TEST_F(PdfTest, InformationAndDisplayMode) {
  struct Case {
    int zoom;
    const char* layout;
    const char* expectZoom;
    const char* expectLayout;
  };
  // Zoom -1 fits the page, -3 shows real size, and -4 opens full screen with no OpenAction. A
  // positive zoom is a percentage, so 75 gives 0.75. A layout other than the three known names, or
  // an empty one, becomes /OneColumn.
  const Case cases[] = {
      {-1, "/OneColumn", "/OpenAction [3 0 R /Fit]\n", "/PageLayout /OneColumn\n"},
      {-3, "/SinglePage", "/OpenAction [3 0 R /XYZ null null 1]\n", "/PageLayout /SinglePage\n"},
      {-4, "/TwoColumnLeft", "/PageMode/FullScreen\n", "/PageLayout /TwoColumnLeft\n"},
      {75, "/TwoColumnRight", "/OpenAction [3 0 R /XYZ null null 0.75]\n", "/PageLayout /OneColumn\n"},
      {150, "", "/OpenAction [3 0 R /XYZ null null 1.50]\n", "/PageLayout /OneColumn\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
    PdfSetDisplayMode(c.zoom, c.layout);
    PdfSetTitle("A(b)");
    PdfSetSubject("   ");
    PdfSetAuthor("");
    PdfSetCreator("Tabulon \\ é");
    const QString path = temp.file("info.pdf");
    ASSERT_EQ(PdfSave(path), 1);
    const std::string f = ReadBytes(path);
    EXPECT_NE(f.find(c.expectZoom), std::string::npos) << c.zoom;
    EXPECT_EQ(f.find("/OpenAction") == std::string::npos, c.zoom == -4);
    EXPECT_NE(f.find(c.expectLayout), std::string::npos) << c.layout;
    // The title "A(b)" is written in UTF-16 with each parenthesis escaped by a backslash. A
    // subject of blanks only and an empty author are left out entirely.
    EXPECT_NE(f.find(std::string("/Title (\xFE\xFF\x00\x41\x00\x5C\x28\x00\x62\x00\x5C\x29)\n", 21)),
              std::string::npos);
    EXPECT_EQ(f.find("/Subject"), std::string::npos);
    EXPECT_EQ(f.find("/Author"), std::string::npos);
    EXPECT_NE(f.find(std::string("/Creator (\xFE\xFF\x00T", 14)), std::string::npos);
    ExpectQpdfCheck(path);
  }
  // pdfinfo reads the last file back, which shows that the escapes and the UTF-16 encoding return
  // the original text.
  const ToolResult info = RunTool("pdfinfo", {"-enc", "UTF-8", temp.file("info.pdf")});
  const QString text = QString::fromUtf8(info.out).simplified();
  EXPECT_TRUE(text.contains(u"Title: A(b)")) << info.out.toStdString();
  EXPECT_TRUE(text.contains(u"Creator: Tabulon \\ é")) << info.out.toStdString();
  EXPECT_TRUE(text.contains(u"Producer: Tabulon (Pro)"));
}

TEST_F(PdfTest, Ascii85Encoding) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {std::string(4, '\0'), "z~>"},
      {std::string(1, '\0'), "!!~>"},
      {std::string(8, '\0') + "a", "zz@/~>"},
      {"Man ", "9jqo^~>"},
      {"Man is", "9jqo^Bla~>"},
  };
  for (const Case& c : cases) {
    PdfBuffer b;
    ASSERT_EQ(PdfBufferAppendBytes(b, c.input.data(), int64_t(c.input.size())), 1);
    ASSERT_EQ(PdfAscii85Encode(b, 73), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.Data), size_t(b.Length)), c.expected);
    PdfBufferFree(b);
  }
  // Line ends: 73 characters a line; the end marker never passes column 73.
  auto encodeLength = [](int bytes) {
    PdfBuffer b;
    std::string input(size_t(bytes), '\x01');
    PdfBufferAppendBytes(b, input.data(), bytes);
    PdfAscii85Encode(b, 73);
    std::string out(reinterpret_cast<char*>(b.Data), size_t(b.Length));
    PdfBufferFree(b);
    return out;
  };
  // 56 bytes give 70 characters, 57 give 72 (70 + 2), 58 give 73, 115 give 146 (...+1 last group).
  std::string s = encodeLength(56);  // 70 characters: "~>" fits on the line (70 + 2 < 73)
  EXPECT_EQ(s.size(), 72u);
  EXPECT_EQ(s.find('\n'), std::string::npos);
  s = encodeLength(57);  // 72 characters: 72 + 2 > 73, so the marker goes to a new line
  EXPECT_EQ(s.substr(72), "\n~>");
  s = encodeLength(116);  // 145 characters (29 groups); the line feed after 73
  EXPECT_EQ(s[73], '\n');
  EXPECT_EQ(s.substr(s.size() - 2), "~>");
  PdfBuffer empty;
  // An empty buffer is refused, and nothing is allocated.
  EXPECT_EQ(PdfAscii85Encode(empty, 73), 0);
  EXPECT_EQ(empty.Data, nullptr);
}

TEST_F(PdfTest, NumbersUseAPointUnderAGermanLocale) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (scripts/install-deps --test generates it)";
  const QLocale previousQt;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The C locale now uses a comma, which printf-style formatting would follow.
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(PdfFloatStr(0.5669f, 2), "0.57");
  EXPECT_EQ(PdfFloatStr(-1234.5f, 3), "-1234.500");
  ASSERT_EQ(PdfCreate("P", "mm", "595.28,841.89"), 1);
  PdfSetCompressionProc(CompressForTest);
  PdfSetFont("Consolas", "", 9);
  PdfAddPage("", "");
  PdfSetFillColour(196, 196, 196);
  PdfCell(33.3f, 4.4f, "x", 1, 1, "L", 1, 0);
  const std::string content = PageContent(0);
  // The line width, font selection and fill colour all carry decimal points, as the next check
  // confirms for the whole content.
  EXPECT_NE(content.find("2 J\n0.57 w\nBT /F1 9.00 Tf ET\n0.769 0.769 0.769 rg\n"), std::string::npos) << content;
  EXPECT_EQ(content.find(','), std::string::npos);
  const QString path = temp.file("de.pdf");
  ASSERT_EQ(PdfSave(path), 1);
  const std::string f = ReadBytes(path);
  EXPECT_NE(f.find("/MediaBox [0 0 595.28 841.89]"), std::string::npos);
  // The font descriptor's numbers are formatted the same way.
  EXPECT_NE(f.find("/ItalicAngle 0.00\n"), std::string::npos);
  ExpectQpdfCheck(path);
  // Both locales are restored so that later tests run as before.
  std::setlocale(LC_ALL, previous.c_str());
  QLocale::setDefault(previousQt);
}

TEST(PdfNumbers, FixedDecimalsAsPrintfRounds) {
  struct Case {
    float value;
    int decimals;
    const char* expected;
  };
  const Case cases[] = {{0.5669f, 2, "0.57"}, {595.28f, 2, "595.28"}, {12, 2, "12.00"},    {-12.345f, 2, "-12.35"},
                        {0.1965f, 3, "0.197"}, {1, 3, "1.000"},       {2.675f, 2, "2.67"}, {1e9f, 2, "1000000000.00"}};
  for (const Case& c : cases) {
    char printf[64];
    std::snprintf(printf, sizeof printf, "%.*f", c.decimals, double(c.value));
    EXPECT_EQ(PdfFloatStr(c.value, c.decimals), c.expected);
    std::string reference(printf);  // the rounding of printf, whatever separator the locale gives it
    for (char& ch : reference)
      if (ch == ',') ch = '.';
    EXPECT_EQ(PdfFloatStr(c.value, c.decimals), reference);
  }
}

TEST(PdfBuffers, GrowInBlocksOf2048AndKeepContent) {
  PdfBuffer b;
  // Capacity grows in whole blocks of 2048: a request for 1 reserves one block, and a request for
  // 4096 exactly two.
  ASSERT_EQ(PdfBufferReserve(b, 1), 1);
  EXPECT_EQ(b.Capacity, 2048);
  ASSERT_EQ(PdfBufferReserve(b, 4096), 1);
  EXPECT_EQ(b.Capacity, 4096);
  std::string chunk(1000, 'a');
  for (int i = 0; i < 100; ++i) {
    // Each chunk is marked with a letter in its first byte so the check below can detect lost or
    // shifted content after reallocation.
    chunk[0] = char('A' + i % 26);
    ASSERT_EQ(PdfBufferAppendBytes(b, chunk.data(), int64_t(chunk.size())), 1);
    EXPECT_EQ(b.Capacity % 2048, 0);
    EXPECT_GE(b.Capacity, b.Length);
  }
  EXPECT_EQ(b.Length, 100000);
  // Growth never exceeds twice the needed size plus one block.
  EXPECT_LE(b.Capacity, 2 * 100000 + 2048);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(b.Data[1000 * i], 'A' + i % 26);
  PdfBufferFree(b);
  EXPECT_EQ(b.Data, nullptr);
}
