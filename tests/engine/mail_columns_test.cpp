// The mail readers: header rules on messages written by printf, ".msg" compound files made by
// Perl's OLE::Storage_Lite and turned into headers by our converter, other ".msg" files scanned
// for UTF-16 headers, and damaged input of every kind.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "engine/mail_columns.h"
#include "engine/cell_text.h"
#include "engine/state.h"
#include "engine_test_support.h"
#include "metadata_support.h"
#include "document_support.h"

using namespace enginetest;
using namespace doctest;

namespace {

// The folder our converter is built into, beside the program.
QString ConverterFolder() { return QFileInfo(QStringLiteral(TABULON_BINARY)).path() + u'/'; }

TEST(MailDecoding, EncodedWords) {
  struct Case {
    const char* text;
    QString want;
  } cases[] = {
      {"=?utf-8?B?R3LDvMOfZQ==?=", QString::fromUtf8("Grüße")},
      {"=?iso-8859-1?Q?Caf=E9_au_lait?=", QString::fromUtf8("Café au lait")},
      {"=?UTF-8?q?a?= =?UTF-8?Q?b?=", "a b"},  // the blank between two words stays
      {"Re: =?utf-8?b?w6Q=?= and more", QString::fromUtf8("Re: ä and more")},
      {"lone =? mark", "lone =? mark"},
      {"=?utf-8?B?incomplete", "=?utf-8?B?incomplete"},
      {"a =?utf-8?X?zzz?= b", "a  b"},  // another encoding vanishes
      {"=?windows-1252?Q?=80?=", QString::fromUtf8("€")},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeMimeWords(c.text), c.want) << c.text;
}

TEST(MailDecoding, QuotedPrintable) {
  struct Case {
    const char* text;
    bool utf8;
    QString want;
  } cases[] = {
      {"a=3Db", false, "a=b"},
      {"soft=\r\nbreak", false, "softbreak"},
      {"=C3=A4", true, QString::fromUtf8("ä")},
      {"=E4", false, QString::fromUtf8("ä")},
      {"end=", false, "end="},    // a final sign stays and nothing past the end is read
      {"x=4", false, "x=4"},      // one digit
      {"x=ZZy", false, "x=ZZy"},  // no digits
      {"=3d=3D", false, "=="},
      {"cut=00rest", false, "cut"},  // a zero byte ends the text
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeQuotedPrintable(c.text, c.utf8), c.want) << c.text;
}

MailHeadersRecord HeadersOf(const QByteArray& data) {
  MailHeaders = MailHeadersRecord();
  ReadEmlHeaderData(std::string_view(data.constData(), size_t(data.size())));
  return MailHeaders;
}

TEST(MailHeadersRules, HeaderLines) {
  auto h = HeadersOf("From: \"Doe, Jane\" <jane@example.org>\r\nTO: bob@example.org\r\nSUBJECT: Hello\r\n"
                     "Organization: Org\r\nX-Mailer: M 1\r\nDate: Mon, 5 Feb 2024 09:15:00 +0100\r\n\r\nSubject: body\r\n");
  EXPECT_EQ(h.from, "\"Doe, Jane\" <jane@example.org>");
  EXPECT_EQ(h.to, "bob@example.org");
  EXPECT_EQ(h.subject, "Hello") << "the key's case does not matter; the header ends at the empty line";
  EXPECT_EQ(h.organization, "Org");
  EXPECT_EQ(h.mailer, "M 1");
  EXPECT_EQ(h.date, "2024-02-05 09:15:00");
  EXPECT_EQ(h.rawDate, "Mon, 5 Feb 2024 09:15:00 +0100");

  EXPECT_EQ(HeadersOf("Subject:Hello\n").subject, "") << "the blank after the colon belongs to the key";
  EXPECT_EQ(HeadersOf("Subject: Hello\r\n\tWorld\r\n").subject, "Hello World");
  EXPECT_EQ(HeadersOf("Subject: one\n  two\nX: y\n").subject, "one  two");
  EXPECT_EQ(HeadersOf("Subject: Gr\xC3\xBC\xC3\x9F" "e\n").subject, QString::fromUtf8("Grüße")) << "raw UTF-8";
  EXPECT_EQ(HeadersOf("Subject: Caf\xE9\n").subject, QString::fromUtf8("Café")) << "raw Windows-1252";
  EXPECT_EQ(HeadersOf("Subject: a\rTo: b\r").to, "b") << "CR alone ends a line";

  struct DateCase {
    const char* line;
    const char* date;
    const char* raw;
  } dates[] = {
      {"Date: 5 Feb 2024 09:15:00 +0100", "2024-02-05 09:15:00", "5 Feb 2024 09:15:00 +0100"},
      {"date: Tue, 31 Dec 2024 23:59:59 GMT", "2024-12-31 23:59:59", "Tue, 31 Dec 2024 23:59:59 GMT"},
      {"Date: Mon, 5 Feb 24 09:15:00 +0100", "", ""},  // a two-digit year
      {"Date: Mon, 5 Foo 2024 09:15:00", "", ""},
      {"Date: Mon, 32 Feb 2024 09:15:00", "", ""},
      {"Date: Mon, 5 Feb 2024 0915", "", ""},
      {"Date: Mon,  5 Feb 2024 09:15:00", "", ""},  // two blanks shift the fields
      {"Date:", "", ""},
  };
  for (const DateCase& d : dates) {
    const MailHeadersRecord r = HeadersOf(QByteArray(d.line) + "\r\n");
    EXPECT_EQ(r.date, d.date) << d.line;
    EXPECT_EQ(r.rawDate, d.raw) << d.line;
  }

  // At most 201 header lines are examined, a folded line counting once.
  QByteArray many;
  for (int i = 0; i < 200; ++i) many += "X-Filler: " + QByteArray::number(i) + "\r\n";
  EXPECT_EQ(HeadersOf(many + "Subject: at 201\r\n").subject, "at 201");
  EXPECT_EQ(HeadersOf(many + "X-More: 1\r\nSubject: at 202\r\n").subject, "");
  EXPECT_EQ(HeadersOf(many.replace("\r\nX-Filler: 1", "\r\n X-Filler: 1") + "X-A: 1\r\nSubject: folded\r\n").subject,
            "folded");
}

using Mail = EngineTest;

TEST_F(Mail, OnlyTheFirstMebibyteIsRead) {
  QByteArray big = "X-Long: ";
  big += QByteArray(2 << 20, 'a');
  big += "\r\nSubject: beyond\r\n";
  WriteFile(P("big.eml"), "Subject: early\r\n" + big);
  EXPECT_EQ(ReadEmlHeaders(P("big.eml")), 1);
  EXPECT_EQ(MailHeaders.subject, "early");
  WriteFile(P("late.eml"), big);
  EXPECT_EQ(ReadEmlHeaders(P("late.eml")), 1);
  EXPECT_EQ(MailHeaders.subject, "");
  WriteFile(P("empty.eml"), "");
  EXPECT_EQ(ReadEmlHeaders(P("empty.eml")), 0);
  EXPECT_EQ(ReadEmlHeaders(P("missing.eml")), 0);
}

TEST_F(Mail, ColumnsOfMessages) {
  WriteFile(P("a.eml"),
            "From: \"Doe, Jane\" <jane@example.org>\r\nTo: Bob <bob@example.org>\r\n"
            "Subject: The \"quoted\" word\r\nDate: Mon, 5 Feb 2024 14:30:00 +0100\r\nX-Mailer: TestMailer 1.0\r\n\r\n");
  RunPerl(MsgMakerScript(), {P("transport.msg"), QString::fromUtf8("Grüße Привет"), QString::fromUtf8("Jörg Doe"),
                             "joerg@example.org", "Bob",
                             "Received: from x\r\nX-Mailer: Mailer 9\r\nDate: Tue, 6 Feb 2024 10:20:30 +0100\r\n\r\n",
                             "0"});
  RunPerl(MsgMakerScript(), {P("nodate.msg"), "No date", "Ann", "ann@example.org", "Bob", "", "0"});
  RunPerl(MsgMakerScript(), {P("sent.msg"), "Sent", "Ann", "ann@example.org", "Bob", "", "1707124500"});
  const QStringList columns{"EMAIL From", "EMAIL To", "EMAIL Subject", "EMAIL Date", "DOCS Author", "DOCS Title",
                            "DOCS Software", "DOCS DateCreated", "DOCS TimeModified"};
  Choose(columns);
  metadatatest::PathFirst first(ConverterFolder());
  const auto rows = List();
  auto fields = [&](const QString& name) {
    for (const Row& r : rows)
      if (r.path == P(name)) return r.zeile.split('\t');
    return QStringList();
  };
  const date64 eml = Date64(2024, 2, 5, 14, 30, 0);
  EXPECT_EQ(fields("a.eml"),
            QStringList({"\"Doe, Jane\" <jane@example.org>", "Bob <bob@example.org>", QString::fromUtf8("The ´quoted´ word"),
                         "Mon, 5 Feb 2024 14:30:00 +0100", "Doe, Jane", QString::fromUtf8("The ´quoted´ word"),
                         "TestMailer 1.0", ListingDateText(eml), ListingTimeText(eml)}));
  const date64 transport = Date64(2024, 2, 6, 10, 20, 30);
  EXPECT_EQ(fields("transport.msg"),
            QStringList({QString::fromUtf8("Jörg Doe <joerg@example.org>"), "Bob", QString::fromUtf8("Grüße Привет"),
                         "Tue, 6 Feb 2024 10:20:30 +0100", QString::fromUtf8("Jörg Doe"),
                         QString::fromUtf8("Grüße Привет"), "Mailer 9", ListingDateText(transport),
                         ListingTimeText(transport)}));
  // No date in the message: none is made up.
  const QStringList nodate = fields("nodate.msg");
  EXPECT_EQ(nodate.value(2), "No date");
  EXPECT_EQ(nodate.value(3), "");
  EXPECT_EQ(nodate.value(7), "");
  // The sending time of the properties, in local time.
  const QStringList sent = fields("sent.msg");
  const date64 local = FileSecondsToLocalDate(Date64(2024, 2, 5, 9, 15, 0));
  EXPECT_EQ(sent.value(7), ListingDateText(local));
  EXPECT_EQ(sent.value(8), ListingTimeText(local));
  EXPECT_EQ(QDir(WorkDir).entryList({"MailRun-*", "TempMail*"}, QDir::AllEntries | QDir::System).size(), 0);
}

// Without the converter, or with one that hangs, the message stays empty, and a header left in
// the work folder by anything else is never taken for it.
TEST_F(Mail, ConverterMissingOrHanging) {
  RunPerl(MsgMakerScript(), {P("a.msg"), "Subject A", "Ann", "ann@example.org", "Bob", "", "0"});
  WriteFile(WorkDir + "TempMail.eml", "Subject: stale\r\n\r\n");
  TempFolder bin;
  {
    metadatatest::PathFirst only(bin.path());
    qputenv("PATH", QFile::encodeName(bin.path()));
    ForgetFoundTools();
    EXPECT_EQ(ReadMsgMailHeaders(P("a.msg")), 0);
    EXPECT_EQ(MailHeaders.subject, "");
    // It answers its control request, and waits without spending any processor time on the file
    // until its wall-clock ceiling.
    MakeStandIn(bin.path(), MailConverterName(), bin.file("log"), "[ \"$1\" = check ] && { echo 'messages can be read'; exit 0; }\nexec /bin/sleep 60");
    ForgetFoundTools();
    ToolLimits keep;
    struct Ceiling {
      int old = AnswerCeilingFloorMs;
      ~Ceiling() { AnswerCeilingFloorMs = old; }
    } ceiling;
    AnswerCeilingFloorMs = 1000;
    MailConverterLimitMs = 200;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ReadMsgMailHeaders(P("a.msg")), 0);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(MailHeaders.subject, "");
  }
  EXPECT_EQ(QDir(WorkDir).entryList({"MailRun-*"}, QDir::AllEntries | QDir::System).size(), 0);
  QFile::remove(WorkDir + "TempMail.eml");
}

QByteArray Utf16(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// A ".msg" file that is no compound file: its UTF-16 header texts are found where they stand.
TEST_F(Mail, Utf16HeadersOfOtherMessageFiles) {
  // The date stands at an odd offset, the other headers at even ones.
  const QByteArray data = "x\x01" +
                          Utf16("junk from: Ann <a@x>\r\nTo: Bob\r\nsubject: =?utf-8?B?R3LDvMOfZQ==?=\r\n"
                                "X-Mailer: M\r\nSubject: second\r\n") +
                          "\x07" + Utf16("Date: Mon, 5 Feb 2024 09:15:00 +0100\r\n");
  WriteFile(P("u.msg"), data);
  EXPECT_EQ(ReadMsgMailHeaders(P("u.msg")), 1);
  EXPECT_EQ(MailHeaders.from, "Ann <a@x>");
  EXPECT_EQ(MailHeaders.to, "Bob");
  EXPECT_EQ(MailHeaders.subject, QString::fromUtf8("Grüße")) << "the first occurrence counts";
  EXPECT_EQ(MailHeaders.mailer, "M");
  EXPECT_EQ(MailHeaders.date, "2024-02-05 09:15:00");
  EXPECT_EQ(MailHeaders.rawDate, "Mon, 5 Feb 2024 09:15:00 ");  // 25 characters
  // A value without CR LF ends where fewer than six bytes remain.
  MailHeaders = MailHeadersRecord();
  const QByteArray tail = Utf16("Subject: abcdef");
  ScanUtf16MailHeaders(std::string_view(tail.constData(), size_t(tail.size())));
  EXPECT_EQ(MailHeaders.subject, "abcd");
}

// Every cut and many damaged bytes of the scanned data and of a header block; a sample of damaged
// compound files through the converter. Nothing is read outside the data, nothing is left behind.
TEST_F(Mail, CutAndDamagedMessages) {
  const QByteArray scan = Utf16("From: Ann <a@x>\r\nTo: Bob\r\nSubject: =?utf-8?Q?=C3=A4?=\r\n"
                                "Date: Mon, 5 Feb 2024 09:15:00 +0100\r\n");
  const QByteArray eml = "From: =?utf-8?B?w6Q=?=\r\nSubject: a\r\n b=?x?Q?=4\r\nDate: Mon, 5 Feb 2024 09:15:00\r\n\r\n";
  QRandomGenerator random(5);
  for (const QByteArray& whole : {scan, eml}) {
    for (qsizetype n = 0; n <= whole.size(); ++n) {
      const std::string_view cut(whole.constData(), size_t(n));
      ScanUtf16MailHeaders(cut);
      ReadEmlHeaderData(cut);
    }
    for (int round = 0; round < 3000; ++round) {
      QByteArray damaged = whole;
      for (int k = 0; k < 1 + round % 5; ++k) damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
      const std::string_view d(damaged.constData(), size_t(damaged.size()));
      ScanUtf16MailHeaders(d);
      ReadEmlHeaderData(d);
    }
  }

  RunPerl(MsgMakerScript(), {P("m.msg"), "Subject", "Ann", "ann@example.org", "Bob",
                             "X-Mailer: Mailer 9\r\nDate: Tue, 6 Feb 2024 10:20:30 +0100\r\n\r\n", "1707124500"});
  const QByteArray msg = ReadFile(P("m.msg"));
  metadatatest::PathFirst first(ConverterFolder());
  EXPECT_EQ(ReadMsgMailHeaders(P("m.msg")), 1);
  EXPECT_EQ(MailHeaders.mailer, "Mailer 9");
  for (int round = 0; round < 24; ++round) {
    QByteArray damaged = msg;
    if (round % 2) damaged.truncate(random.bounded(int(msg.size())) + 1);
    else
      for (int k = 0; k < 8; ++k) damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
    damaged[0] = char(0xD0);
    WriteFile(P("d.msg"), damaged);
    ReadMsgMailHeaders(P("d.msg"));
  }
  EXPECT_EQ(QDir(WorkDir).entryList({"MailRun-*"}, QDir::AllEntries | QDir::System).size(), 0);
}

}  // namespace

namespace {

// Every cut of a compound message through the converter, six runs side by side, and every header
// it wrote read back (thousands of runs: labelled slow).
TEST_F(Mail, EveryCutOfACompoundMessageSlow) {
  RunPerl(MsgMakerScript(), {P("m.msg"), QString::fromUtf8("Grüße"), "Ann", "ann@example.org", "Bob",
                             "X-Mailer: Mailer 9\r\nDate: Tue, 6 Feb 2024 10:20:30 +0100\r\n\r\n", "1707124500"});
  const QByteArray msg = ReadFile(P("m.msg"));
  const QString converter = ConverterFolder() + MailConverterName();
  std::atomic<qsizetype> next{1};
  auto work = [&] {
    for (qsizetype n = next++; n < msg.size(); n = next++) {
      const QString folder = P(QString::number(n) + "/");
      QDir().mkpath(folder);
      WriteFile(folder + "TempMail.msg", msg.left(n));
      RunOptions o;
      o.keepStdout = o.keepStderr = false;
      RunProcess(converter, {"to-mime", folder + "TempMail.msg", NoSlash(folder)}, o);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  int written = 0;
  for (qsizetype n = 1; n < msg.size(); ++n)
    if (ReadEmlHeaders(P(QString::number(n) + "/TempMail.eml")) == 1) ++written;
  EXPECT_LT(written, int(msg.size()) - 1) << "a cut file is mostly refused";
}

}  // namespace
