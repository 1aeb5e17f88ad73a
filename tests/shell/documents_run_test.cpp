// A batch run of the real program over documents: the DOCS and EMAIL columns reach the CSV file,
// the ".msg" converter is found beside the program, and no run folder stays behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "pdf/pdf_writer.h"
#include "program_run.h"
#include "test_support.h"

using namespace programtest;

namespace {

TEST(DocumentsRun, BatchCsvCarriesTheDocumentColumns) {
  Sandbox box;
  const QString docs = box.folder("Docs");
  // The PDF module is set up before a document is created; PdfCreate and PdfSave report success as
  // 1.
  PdfModuleInit();
  ASSERT_EQ(PdfCreate("P", "mm", "595.28,841.89"), 1);
  PdfSetAutoPageBreak(1, 15);
  PdfSetMargins(15, 15, 15);
  PdfSetTitle("Report title");
  PdfAddPage("P", "595.28,841.89");
  PdfSetFont("Consolas", "", 12);
  PdfCell(100, 10, "Text", 0, 1, "L", 0, 0);
  ASSERT_EQ(PdfSave(docs + "report.pdf"), 1);
  // The From header holds a quoted display name with a comma and the Subject an encoded word, so
  // the CSV must show doubled quotes and the decoded subject.
  WriteFile(docs + "note.eml",
            "From: \"Doe, Jane\" <jane@example.org>\r\nSubject: =?utf-8?B?R3LDvMOfZQ==?=\r\n"
            "Date: Mon, 5 Feb 2024 09:15:00 +0100\r\n\r\nBody\r\n");
  WriteFile(docs + "page.html", "<html><head><title>Page title</title></head></html>");
  // A compound message with a subject of its own, turned into headers by the converter.
  WriteFile(box.file("msg.pl"),
            "use OLE::Storage_Lite; use Encode;\n"
            "my @c = map { OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs($_->[0]), "
            "Encode::encode('UTF-16LE', $_->[1])) } (['__substg1.0_0037001F', 'Converted subject'], "
            "['__substg1.0_0C1A001F', 'Ann'], ['__substg1.0_0C1F001F', 'ann@example.org']);\n"
            "push @c, OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs('__properties_version1.0'), "
            "\"\\0\" x 32);\n"
            "OLE::Storage_Lite::PPS::Root->new(undef, undef, \\@c)->save($ARGV[0]) or die;\n");
  QString err;
  // Perl with OLE::Storage_Lite writes mail.msg as a compound file whose streams carry the
  // subject, the sender's name and address.
  ASSERT_EQ(RunProgram("perl", {box.file("msg.pl"), docs + "mail.msg"}, {}, &err), 0) << err.toStdString();

  // The selected columns fix the CSV field order checked below: name, title, pages, page format,
  // readability, colour type, sender, subject, creation date.
  WriteFile(box.file("docs.tbu"),
            "\xEF\xBB\xBF\r\nSelectedColumns = BASE Name|DOCS Title|DOCS Pages|DOCS PageFormat|DOCS Readability|"
            "DOCS ColorType|EMAIL From|EMAIL Subject|DOCS DateCreated\r\n");
  // The target has no extension; the run completes it to docs.csv, which is read next.
  auto run = box.Start({docs, box.file("docs.tbu"), "output,csv," + box.file("docs")});
  ASSERT_EQ(Finish(*run, &err), 0) << err.toStdString();

  const QString csv = QString::fromUtf8(ReadFile(box.file("docs.csv")));
  // Finds the CRLF-separated line whose first field is the quoted name; it returns an empty string
  // when none matches, so a check then fails and shows nothing.
  auto line = [&csv](const QString& name) {
    for (const QString& l : csv.split("\r\n"))
      if (l.startsWith("\"" + name + "\"")) return l;
    return QString();
  };
  // Fields are quoted and separated by semicolons: one page, an "A4 |" page format, text
  // readability and "b/w" as colour type.
  EXPECT_TRUE(line("report.pdf").startsWith("\"report.pdf\";\"Report title\";\"1\";\"A4 |\";\"text\";\"b/w\""))
      << line("report.pdf").toStdString();
  EXPECT_TRUE(line("note.eml").contains(QString::fromUtf8("\"\"\"Doe, Jane\"\" <jane@example.org>\";\"Grüße\"")))
      << line("note.eml").toStdString();
  EXPECT_TRUE(line("page.html").startsWith("\"page.html\";\"Page title\"")) << line("page.html").toStdString();
  EXPECT_TRUE(line("mail.msg").contains("\"Ann <ann@example.org>\";\"Converted subject\"")) << line("mail.msg").toStdString();
  // Neither the work folder nor the cache folder may keep a PdfRun-* or MailRun-* entry of any
  // kind.
  for (const QString& folder : {box.workDir(), box.cacheDir()})
    EXPECT_EQ(QDir(folder).entryList({"PdfRun-*", "MailRun-*"}, QDir::AllEntries | QDir::System).size(), 0);
}

}  // namespace
