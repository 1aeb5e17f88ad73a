/*
 * Helpers included by every PDF test file. The PdfTest fixture resets the writer's global
 * PdfDocument before and after each test, and RunTool runs qpdf, pdffonts or pdftotext under a
 * two-minute limit. ExpectValidXref walks the cross-reference table of a saved file, and
 * PageContent, PageLines and LastPageLine read a page's content buffer as text. Tests drive the
 * writer, then check PdfDocument directly or the saved file through these helpers.
 */
#pragma once
// Shared pieces of the PDF writer's tests: a fresh writer per test, compression procedures,
// the content of a page as lines, and the real PDF tools.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QProcess>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/pdf_internal.h"
#include "output/pdf_output.h"
#include "pdf/pdf_writer.h"
#include "test_support.h"

// The PDF output's own compression.
inline int CompressForTest(PdfBuffer* buffer) { return CompressPdfStream(buffer); }
// A compression procedure that returns 0 and leaves the buffer as it is.
inline int DeclineCompression(PdfBuffer*) { return 0; }

// exitCode stays -1 when the tool times out, and is -2 when it did not exit normally.
struct ToolResult {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};
inline ToolResult RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  ToolResult r;
  // After 120000 ms the process is killed and waited for, and the result keeps -1 with empty
  // output.
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

inline void ExpectQpdfCheck(const QString& path) {
  const ToolResult r = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
  EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
}

// Every cross-reference entry points at the line that begins its object, and startxref at "xref".
inline void ExpectValidXref(const std::string& file) {
  const size_t start = file.rfind("startxref\n");
  ASSERT_NE(start, std::string::npos);
  // "startxref\n" is 10 characters. The byte offset of the table follows it.
  const size_t xref = std::stoul(file.substr(start + 10));
  ASSERT_EQ(file.compare(xref, 5, "xref\n"), 0);
  size_t pos = xref + 5;
  const size_t lineEnd = file.find('\n', pos);
  // The subsection line reads "0 N". Skipping "0 " leaves the entry count N.
  const int count = std::stoi(file.substr(pos + 2, lineEnd - pos - 2));
  pos = lineEnd + 1;
  // Entries are 20 bytes each. Entry 0 is the free-list head, and each later one must name an
  // object "i 0 obj".
  EXPECT_EQ(file.compare(pos, 20, "0000000000 65535 f \n"), 0);
  for (int i = 1; i < count; ++i) {
    const std::string entry = file.substr(pos + 20 * size_t(i), 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n") << "entry " << i;
    const size_t offset = std::stoul(entry.substr(0, 10));
    const std::string head = std::to_string(i) + " 0 obj\n";
    EXPECT_EQ(file.compare(offset, head.size(), head), 0) << "object " << i;
  }
  // "trailer" must follow directly after the last of the count entries.
  EXPECT_EQ(file.compare(pos + 20 * size_t(count), 8, "trailer\n"), 0);
}

inline std::string PageContent(size_t page) {
  // at() throws for a page index that does not exist.
  const PdfBuffer& b = PdfDocument.Pages.at(page).Content;
  return std::string(reinterpret_cast<const char*>(b.Data), size_t(b.Length));
}

inline std::vector<std::string> PageLines(size_t page) {
  std::vector<std::string> lines;
  const std::string s = PageContent(page);
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t end = s.find('\n', pos);
    lines.push_back(s.substr(pos, end - pos));
    // A final line without a newline is still kept, and a trailing newline adds no empty line.
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

inline std::string LastPageLine() {
  const auto lines = PageLines(PdfDocument.Pages.size() - 1);
  return lines.empty() ? std::string() : lines.back();
}

inline std::string ReadBytes(const QString& path) {
  const QByteArray b = ReadFile(path);
  return std::string(b.constData(), size_t(b.size()));
}

// Every test starts with the writer as the program has it after start-up.
class PdfTest : public ::testing::Test {
 protected:
  void SetUp() override { PdfModuleInit(); }
  // Discarding and then re-initialising leaves no file, painter or font for the next test.
  void TearDown() override {
    PdfDiscard();
    PdfModuleInit();
  }
  TempFolder temp;
};
