// A document written out page by page as it is built (PdfWriteTo): the same file as one built
// whole in memory, little memory held, and a target that stays as it was unless PdfSave succeeds.
#include <sys/statvfs.h>

#include <QDir>
#include <QFileInfo>

#include "../output/mount_support.h"
#include "pdf_test_support.h"

namespace {
// "/CreationDate (D:" is 17 characters. The 14 characters after it are set to '#', so two files
// made at different moments compare equal.
std::string MaskedDate(std::string file) {
  const size_t at = file.rfind("/CreationDate (D:");
  if (at != std::string::npos) file.replace(at + 17, 14, 14, '#');
  return file;
}

// Pages of rows in two fonts, with header and footer painters; uncompressed, so that the file image
// passes the size at which it is written out several times. `written` is called after every row.
template <class AfterRow>
void DrawRows(int rows, AfterRow written) {
  // Both painters are set on every call, so each document drawn here gets the same header and
  // footer.
  PdfSetHeaderProc([](int) { PdfCell(0, 5, QStringLiteral("header %1").arg(PdfPageNo()), 0, 1, "C", 0, 0); }, 0);
  PdfSetFooterProc([](int) {
    PdfSetY(-15, 1);
    PdfCell(0, 5, QStringLiteral("page %1").arg(PdfPageNo()), 0, 1, "R", 0, 0);
  }, 0);
  PdfSetTitle(QStringLiteral("rows"));
  PdfSetFont("Consolas", "", 9);
  PdfAddPage("", "");
  for (int i = 0; i < rows; ++i) {
    // Rows 0, 7, 14, … are bold, so both fonts are in use throughout.
    PdfSetFont("Consolas", i % 7 == 0 ? "B" : "", 9);
    for (int c = 0; c < 6; ++c)
      PdfCell(30, 3.4f, QStringLiteral("r%1 c%2 \u00e9\u05d0\u05d1").arg(i).arg(c), -4, 0, "L", c == 0, 0);
    PdfLn(-1);
    written();
  }
}
}  // namespace

TEST_F(PdfTest, WrittenAsBuiltIsTheSameFileInLittleMemory) {
  constexpr int Rows = 2500;
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  DrawRows(Rows, [] {});
  const QString whole = temp.file("whole.pdf");
  ASSERT_EQ(PdfSave(whole), 1);

  const QString streamed = temp.file("streamed.pdf");
  // "old" at the target lets the test see that the name is untouched until PdfSave.
  WriteFile(streamed, "old");
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  ASSERT_EQ(PdfWriteTo(streamed), 1) << PdfSaveError().toStdString();
  int64_t largestImage = 0, largestPage = 0;
  size_t pagesHeld = 0;
  DrawRows(Rows, [&] {
    // The capacity of the document image and of every page is sampled after each row, and so is
    // how many pages still hold content.
    largestImage = std::max(largestImage, PdfDocument.DocumentBuffer.Capacity);
    size_t held = 0;
    for (const PdfPage& page : PdfDocument.Pages) {
      largestPage = std::max(largestPage, page.Content.Capacity);
      held += page.Content.Data != nullptr;
    }
    pagesHeld = std::max(pagesHeld, held);
  });
  EXPECT_EQ(pagesHeld, 1u) << "only the open page keeps its content";
  EXPECT_EQ(ReadBytes(streamed), "old") << "nothing at the name before the save";
  ASSERT_EQ(PdfSave(streamed), 1) << PdfSaveError().toStdString();

  const std::string a = ReadBytes(whole), b = ReadBytes(streamed);
  // The file is over 2 MiB while the largest image plus the largest page stays under 3 MiB, so the
  // file was never held whole.
  ASSERT_GT(b.size(), 2u << 20) << "the image must have been written out several times";
  EXPECT_LT(largestImage + largestPage, int64_t(3) << 20);
  // Apart from the masked date, writing as built yields the same bytes as saving from memory.
  EXPECT_TRUE(MaskedDate(a) == MaskedDate(b)) << "the files differ";
  ExpectValidXref(b);
  ExpectQpdfCheck(streamed);
  // Only whole.pdf and streamed.pdf remain, so no temporary file is left behind.
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(PdfTest, EndedPagesLeaveMemoryAsTheyEnd) {
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  PdfSetFont("Consolas", "", 9);
  PdfAddPage("", "");
  PdfCell(40, 5, "first", 1, 1, "L", 0, 0);
  PdfAddPage("", "");
  // Adding page 2 ends page 1: its content is freed and it gets object 3, written right after the
  // header, as the image shows.
  EXPECT_EQ(PdfDocument.Pages[0].Content.Data, nullptr);
  EXPECT_EQ(PdfDocument.Pages[0].ObjectNumber, 3);
  const std::string image(reinterpret_cast<const char*>(PdfDocument.DocumentBuffer.Data),
                          size_t(PdfDocument.DocumentBuffer.Length));
  EXPECT_EQ(image.rfind("%PDF-1.3\n3 0 obj\n<</Type /Page\n", 0), 0u);
  EXPECT_NE(image.find(") Tj"), std::string::npos) << image;  // the cell's text, in the font's codes
  EXPECT_NE(PdfDocument.Pages[1].Content.Data, nullptr);
}

TEST_F(PdfTest, AStreamedDocumentNotSavedLeavesTheTargetAsItWas) {
  const QString path = temp.file("list.pdf");
  WriteFile(path, "old");
  auto onlyTheOldFile = [&] {
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  };
  // Discarded, begun anew, or saved under another name.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
    ASSERT_EQ(PdfWriteTo(path), 1);
    DrawRows(1200, [] {});
    if (way == 0) PdfDiscard();
    if (way == 1) {
      ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
    }
    if (way == 2) {
      // A save under a name other than the one given to PdfWriteTo is refused with
      // PdfErrorInvalidFileName.
      EXPECT_EQ(PdfSave(temp.file("other.pdf")), 0);
      EXPECT_EQ(PdfDocument.LastError, PdfErrorInvalidFileName);
    }
    // In all three ways the target keeps "old" and no temporary file is left.
    onlyTheOldFile();
  }
  // Targets refused at once: the document goes on in memory and saves where it may.
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  // A newline in the name is refused as invalid, and a folder that does not exist gives
  // PdfErrorCannotCreateFile.
  EXPECT_EQ(PdfWriteTo(temp.file("a\nb.pdf")), 0);
  EXPECT_EQ(PdfDocument.LastError, PdfErrorInvalidFileName);
  EXPECT_EQ(PdfWriteTo(temp.file("missing/x.pdf")), 0);
  EXPECT_EQ(PdfDocument.LastError, PdfErrorCannotCreateFile);
  EXPECT_FALSE(PdfSaveError().isEmpty());
  onlyTheOldFile();
  // After both refusals the document was kept in memory, and it still saves to the original path.
  ASSERT_EQ(PdfSave(path), 1);
  ExpectQpdfCheck(path);
}

TEST_F(PdfTest, AFullDiskFailsTheSaveAndFreesItsSpaceAtOnce) {
  // A 256 KiB tmpfs, so the streamed writes run out of space partway through the rows.
  mounttest::TmpfsMount disk("256k");
  REQUIRE_MOUNT(disk);
  const QString path = disk.file("list.pdf");
  WriteFile(path, "old");
  ASSERT_EQ(PdfCreate("P", "mm", ""), 1);
  ASSERT_EQ(PdfWriteTo(path), 1);
  const QByteArray native = QFile::encodeName(disk.path());
  struct statvfs before {};
  ASSERT_EQ(::statvfs(native.constData(), &before), 0);
  bool failed = false;
  DrawRows(1500, [&] {
    // The check runs once, after the first row at which the writer reports
    // PdfErrorCannotCreateFile.
    if (failed || PdfDocument.LastError != PdfErrorCannotCreateFile) return;
    failed = true;
    struct statvfs now {};
    ASSERT_EQ(::statvfs(native.constData(), &now), 0);
    // The count of free blocks is back to what it was before writing, so the partial file's space
    // was freed when the write failed.
    EXPECT_EQ(now.f_bfree, before.f_bfree) << "the temporary file is gone when the write fails";
  });
  EXPECT_TRUE(failed);
  // The later save fails with the same error, and the target still holds "old".
  EXPECT_EQ(PdfSave(path), 0);
  EXPECT_EQ(PdfDocument.LastError, PdfErrorCannotCreateFile);
  EXPECT_FALSE(PdfSaveError().isEmpty());
  EXPECT_EQ(ReadBytes(path), "old");
  EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  // A fresh document can be created after the failure.
  EXPECT_EQ(PdfCreate("P", "mm", ""), 1);
}
