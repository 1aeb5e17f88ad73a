#pragma once
// Documents for the document-column tests, made by the real tools: LibreOffice from HTML, zips of
// our own XML, PDF pages by our PDF writer, programs by the MinGW binutils, mail by printf and
// Perl's OLE::Storage_Lite; and stand-ins for the PDF tools put first on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QPair>
#include <QString>
#include <QStringList>

#include "common/paths.h"
#include "engine/exiftool.h"
#include "engine/media_info.h"
#include "engine/state.h"
#include "platform/com/detail_sources.h"
#include "platform/com/shell_details.h"
#include "pdf/pdf_writer.h"
#include "platform/process.h"
#include "test_support.h"

namespace doctest {

// A PDF file of `objects`, numbered from 1 in their order (the first the catalogue), with
// `trailer` added to its trailer's dictionary.
inline QByteArray PdfOfObjects(const QList<QByteArray>& objects, const QByteArray& trailer = {}) {
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  const QByteArray count = QByteArray::number(objects.size() + 1);
  pdf += "xref\n0 " + count + "\n0000000000 65535 f \n";
  for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
  return pdf + "trailer\n<< /Size " + count + " /Root 1 0 R" + trailer + " >>\nstartxref\n" + QByteArray::number(xref) +
         "\n%%EOF\n";
}

// A PDF of one square page `side` points wide on which `content` draws; a `locked` one needs a
// password to be opened (its key check fails for every password), as the tools say.
inline QByteArray OnePagePdf(int side, const QByteArray& content, bool locked = false) {
  const QByteArray box = QByteArray::number(side);
  QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + ' ' + box + "] /Contents 4 0 R >>",
      "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  if (locked)
    objects << "<< /Filter /Standard /V 1 /R 2 /O <" + QByteArray(64, '1') + "> /U <" + QByteArray(64, '2') + "> /P -4 >>";
  return PdfOfObjects(objects, locked ? " /Encrypt 5 0 R /ID [<" + QByteArray(32, '3') + "> <" + QByteArray(32, '3') + ">]"
                                      : QByteArray());
}

inline QByteArray HugePagePdf() { return OnePagePdf(14400, "0 0 1 rg 0 0 14400 14400 re f"); }

// LibreOffice converts `sources` into `outDir` as `format` ("pdf", "odt", "docx", "doc"); HTML
// sources are read as text documents. Each call has a profile of its own, so conversions may
// run side by side and never meet a user's office.
inline bool Soffice(const QStringList& sources, const QString& format, const QString& outDir, const QString& profile) {
  QStringList args{"-env:UserInstallation=file://" + profile, "--headless", "--norestore"};
  if (!sources.isEmpty() && sources.first().endsWith(".html")) args << "--infilter=HTML (StarWriter)";
  args << "--convert-to" << format << "--outdir" << outDir << sources;
  RunOptions o;
  o.timeLimitMs = 180000;
  const ProcessResult r = RunProcess("soffice", args, o);
  if (!r.Succeeded()) ADD_FAILURE() << r.Reason("soffice").toStdString() << r.err.toStdString();
  return r.Succeeded();
}

// Debian's Python, which has the modules the tests use (openpyxl).
inline QString Python() { return QStringLiteral("/usr/bin/python3"); }

// A zip archive of the given entries (name, bytes), deflated, in the order given.
inline void MakeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries) {
  TempFolder parts;
  QStringList args{"-c",
                   "import sys, zipfile\n"
                   "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                   "for name, part in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                   "    z.write(part, name)\n"
                   "z.close()\n",
                   path};
  int k = 0;
  for (const auto& e : entries) {
    const QString part = parts.file(QString::number(k++));
    WriteFile(part, e.second);
    args << e.first << part;
  }
  QString err;
  ASSERT_EQ(RunProgram(Python(), args, {}, &err), 0) << err.toStdString();
}

// A PDF of one page per entry of `pages`: "bw" black text on white, "grey" twenty grey bars and
// text, "colour" a red bar and text, made by our own PDF writer.
inline void MakeColourPdf(const QString& path, const QStringList& pages) {
  PdfModuleInit();
  ASSERT_EQ(PdfCreate("P", "mm", "595.28,841.89"), 1);
  PdfSetAutoPageBreak(1, 15);
  PdfSetMargins(15, 15, 15);
  for (const QString& kind : pages) {
    PdfAddPage("P", "595.28,841.89");
    PdfSetFont("Consolas", "", 12);
    PdfSetTextColour(0, 0, 0);
    PdfCell(100, 10, "Some words on the page", 0, 1, "L", 0, 0);
    if (kind == "grey") {
      for (int i = 0; i < 20; ++i) {
        const float level = float(20 + i * 10);
        PdfSetFillColour(level, level, level);
        PdfCell(150, 6, QString(), 0, 1, "L", 1, 0);
      }
    } else if (kind == "colour") {
      PdfSetFillColour(220, 30, 30);
      PdfCell(150, 20, QString(), 0, 1, "L", 1, 0);
    }
  }
  ASSERT_EQ(PdfSave(path), 1);
}

// A version resource script for windres; empty `strings` gives a resource without a string table.
inline QByteArray VersionScript(const QList<QPair<QString, QString>>& strings, bool withTranslation = true) {
  QByteArray rc =
      "1 VERSIONINFO\nFILEVERSION 1,2,3,4\nPRODUCTVERSION 1,2,3,4\nBEGIN\n";
  if (!strings.isEmpty()) {
    rc += "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904B0\"\n    BEGIN\n";
    for (const auto& s : strings) rc += "      VALUE \"" + s.first.toUtf8() + "\", \"" + s.second.toUtf8() + "\\0\"\n";
    rc += "    END\n  END\n";
  }
  if (withTranslation) rc += "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n  END\n";
  rc += "END\n";
  return rc;
}

// A PE image made by the MinGW binutils: PE32 (i686) or PE32+ (x86_64), a library or a program,
// holding the resource script `rc` (none when empty).
inline void MakeProgram(const QString& path, const QByteArray& rc, bool pe32Plus, bool library) {
  TempFolder work;
  const QString prefix = pe32Plus ? "x86_64-w64-mingw32-" : "i686-w64-mingw32-";
  QString err;
  QStringList objects;
  if (!rc.isEmpty()) {
    WriteFile(work.file("v.rc"), rc);
    ASSERT_EQ(RunProgram(prefix + "windres", {"--preprocessor=cat", "-i", work.file("v.rc"), "-o", work.file("v.o")}, {},
                         &err),
              0)
        << err.toStdString();
    objects << work.file("v.o");
  } else {
    // An object with an empty data section stands in for code.
    WriteFile(work.file("e.s"), ".data\n.long 0\n");
    ASSERT_EQ(RunProgram(prefix + "as", {"-o", work.file("e.o"), work.file("e.s")}, {}, &err), 0) << err.toStdString();
    objects << work.file("e.o");
  }
  QStringList args;
  if (library) args << "-shared";
  args << "-e" << "0" << "-o" << path << objects;
  ASSERT_EQ(RunProgram(prefix + "ld", args, {}, &err), 0) << err.toStdString();
}

// Perl scripts that make ".msg" compound files and legacy Office files with OLE::Storage_Lite.
inline const char* MsgMakerScript() {
  return R"PERL(
use strict; use warnings;
use OLE::Storage_Lite;
use Encode qw(encode);
my ($out, $subject, $from, $addr, $to, $head, $sent) = @ARGV;
sub u16 { encode('UTF-16LE', $_[0]) }
sub stream { OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs($_[0]), $_[1]) }
my @c;
push @c, stream('__substg1.0_0037001F', u16(decode_utf8($subject))) if length $subject;
push @c, stream('__substg1.0_0C1A001F', u16(decode_utf8($from))) if length $from;
push @c, stream('__substg1.0_0C1F001F', u16($addr)) if length $addr;
push @c, stream('__substg1.0_0E04001F', u16(decode_utf8($to))) if length $to;
push @c, stream('__substg1.0_1000001F', u16("Body text"));
push @c, stream('__substg1.0_007D001F', u16($head)) if length $head;
my $props = "\0" x 32;
if ($sent) {
  my $t = ($sent + 11644473600) * 10000000;
  $props .= pack("vvVVV", 0x0040, 0x0039, 6, $t % 4294967296, int($t / 4294967296));
}
push @c, stream('__properties_version1.0', $props);
OLE::Storage_Lite::PPS::Root->new(undef, undef, \@c)->save($out) or die "cannot save";
sub decode_utf8 { Encode::decode('UTF-8', $_[0]) }
)PERL";
}

// A compound file with the two summary property sets of Office files (`software` as the
// program's name), as a legacy ".ppt", ".doc" or ".xls" carries them; created 2021-03-04 10:00
// and last saved 11:00 (UTC); with a fifth argument, that many seconds of editing time.
inline const char* LegacyMakerScript() {
  return R"PERL(
use strict; use warnings;
use OLE::Storage_Lite;
my ($out, $software, $title, $security, $edit) = @ARGV;
sub str8 { my $s = shift; $s .= "\0"; my $d = pack("VV", 0x1E, length $s) . $s; $d .= "\0" x ((4 - length($d) % 4) % 4); $d }
sub i4 { pack("VV", 3, shift) }
sub ft { my $t = (shift() + 11644473600) * 10000000; pack("VVV", 0x40, $t % 4294967296, int($t / 4294967296)) }
sub span { my $t = shift() * 10000000; pack("VVV", 0x40, $t % 4294967296, int($t / 4294967296)) }
sub propset {
  my ($fmtid, @props) = @_;
  my $n = @props / 2;
  my $offs = 8 + 8 * $n; my ($table, $values) = ('', '');
  for (my $i = 0; $i < @props; $i += 2) { $table .= pack("VV", $props[$i], $offs + length $values); $values .= $props[$i+1]; }
  my $section = pack("VV", 8 + 8 * $n + length $values, $n) . $table . $values;
  return pack("vvVa16V", 0xFFFE, 0, 0x00020006, "\0" x 16, 1) . $fmtid . pack("V", 48) . $section;
}
sub guid { my @p = split /-/, shift; pack("VvvH4H12", hex $p[0], hex $p[1], hex $p[2], $p[3], $p[4]) }
my $si = propset(guid('F29F85E0-4FF9-1068-AB91-08002B27B3D9'), 2, str8($title), 8, str8('Editor'), 9, str8('7'),
                 0x12, str8($software), 0x13, i4($security), 14, i4(3), 15, i4(250), 16, i4(1400),
                 12, ft(1614852000), 13, ft(1614855600), defined $edit ? (10, span($edit)) : ());
my $dsi = propset(guid('D5CDD502-2E9C-101B-9397-08002B2CF9AE'), 7, i4(8), 0x0E, str8('Boss'), 0x0F, str8('ACME'));
my @c = (OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs("\x05SummaryInformation"), $si),
         OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs("\x05DocumentSummaryInformation"), $dsi),
         OLE::Storage_Lite::PPS::File->new(OLE::Storage_Lite::Asc2Ucs("Contents"), "x" x 5000));
OLE::Storage_Lite::PPS::Root->new(undef, undef, \@c)->save($out) or die "cannot save";
)PERL";
}

inline void RunPerl(const char* script, const QStringList& args) {
  TempFolder work;
  WriteFile(work.file("s.pl"), script);
  QString err;
  ASSERT_EQ(RunProgram("perl", QStringList{work.file("s.pl")} + args, {}, &err), 0) << err.toStdString();
}

// A stand-in tool `name` in `folder`: a shell script that appends its arguments (one line, TAB
// between them) to `log`, then runs `body`.
inline void MakeStandIn(const QString& folder, const QString& name, const QString& log, const QByteArray& body) {
  const QString program = folder + name;
  WriteFile(program, "#!/bin/sh\nprintf '%s\\t' \"$@\" >> '" + QFile::encodeName(log) + "'\necho >> '" +
                         QFile::encodeName(log) + "'\n" + body + "\n");
  ::chmod(NativePath(program).c_str(), 0755);
}

// The start of a stand-in's body that has the installed tool `name` answer the tool's control
// sample, as a working tool does: a stand-in that fails on files then fails on damaged ones.
inline QByteArray ReadsItsSample(const char* name) {
  return QByteArray("case \"$*\" in *control-sample.*) exec /usr/bin/") + name + " \"$@\";; esac\n";
}

// Restores the document tools' limits after a test that shortened them.
struct ToolLimits {
  int idle = PdfToolIdleLimitMs, time = PdfToolTimeLimitMs, pages = PdfPageImageLimitMs, mail = MailConverterLimitMs;
  ~ToolLimits() {
    PdfToolIdleLimitMs = idle;
    PdfToolTimeLimitMs = time;
    PdfPageImageLimitMs = pages;
    MailConverterLimitMs = mail;
  }
};

// The automation layer's "Shell.Application" answers from the engine's readers, as the start-up
// registers them, while the object lives.
struct ShellSources {
  ShellSources() {
    SetDetailSources(ExifToolTag, MediaInfoDetail);
    ForgetShellDetails();
  }
  ~ShellSources() {
    SetDetailSources(nullptr, nullptr);
    ForgetShellDetails();
  }
};

// A FIFO at `path`.
inline void MakeFifo(const QString& path) { ASSERT_EQ(::mkfifo(NativePath(path).c_str(), 0600), 0); }

}  // namespace doctest
