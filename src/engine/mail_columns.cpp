#include "engine/mail_columns.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <optional>
#include <string>

#include "base/dates.h"
#include "common/file_read.h"
#include "common/paths.h"
#include "engine/state.h"
#include "engine/utf8_check.h"
#include "common/tool_losses.h"
#include "platform/process.h"
#include "platform/tool_failures.h"
#include "platform/tool_run_folder.h"

namespace {

constexpr size_t HeaderReadLimit = 1 << 20;   // the header block of an ".eml" file is sought here
constexpr size_t Utf16ScanLimit = 196'608;    // the part of another ".msg" file that is scanned
constexpr int MaxHeaderLines = 200;
constexpr qint64 ConverterAddressSpace = 1ll << 30;  // the converter holds attachments in memory

// A header line's bytes as text: UTF-8 when they are well-formed UTF-8, else Windows-1252 (the
// encoding of 8-bit headers written before UTF-8 was common).
QString LineText(std::string_view bytes) {
  bool ascii = true;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  if (ascii) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  const std::string terminated(bytes);
  if (terminated.find('\0') == std::string::npos && IsValidUtf8(terminated.c_str()))
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  return DecodeWindows1252(bytes.data(), bytes.size());
}

// The leading whole number of a text, as a field of a date is read; 0 when there is none.
int LeadingInt(const QString& text) {
  qsizetype p = 0;
  while (p < text.size() && text[p] == u' ') ++p;
  long long v = 0;
  while (p < text.size() && text[p] >= u'0' && text[p] <= u'9' && v < 100000000) v = v * 10 + (text[p++].unicode() - '0');
  return int(v);
}

// Fields 3 to 6 of a date text split at single blanks (day, month name, year, time) into
// MailHeaders.date; false when they do not make a date.
bool TakeDateFields(const QString& text) {
  const QStringList f = text.split(u' ');
  if (f.size() < 6) return false;
  const int day = LeadingInt(f[2]), year = LeadingInt(f[4]);
  int month = 0;
  if (!f[3].isEmpty()) {
    const qsizetype at = QStringLiteral("jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec").indexOf(f[3], 0, Qt::CaseInsensitive);
    if (at >= 0) month = int(at) / 4 + 1;
  }
  const QString time = f[5].left(8);
  if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || time.count(u':') != 2)
    return false;
  MailHeaders.date = QStringLiteral("%1-%2-%3 %4")
                         .arg(year)
                         .arg(month, 2, 10, QLatin1Char('0'))
                         .arg(day, 2, 10, QLatin1Char('0'))
                         .arg(time);
  return true;
}

// The date rule of a "Date: " header line.
void TakeDateLine(QString line) {
  const QString raw = line.mid(6);
  // A date without its weekday gets a placeholder, so its fields stand where the others' do.
  if (line.size() < 10 || line[9] != u',') line.insert(6, QStringLiteral("xxx, "));
  if (TakeDateFields(line)) MailHeaders.rawDate = raw;
}

// Offsets in a UTF-16 scan: the key's characters compared without regard to case.
bool Utf16KeyAt(std::string_view data, size_t at, QLatin1StringView key) {
  if (at + size_t(key.size()) * 2 > data.size()) return false;
  for (qsizetype i = 0; i < key.size(); ++i) {
    const auto lo = static_cast<unsigned char>(data[at + size_t(i) * 2]);
    const auto hi = static_cast<unsigned char>(data[at + size_t(i) * 2 + 1]);
    const char16_t c = char16_t(lo | hi << 8);
    if (QChar::toLower(char32_t(c)) != QChar::toLower(char32_t(key[i].unicode()))) return false;
  }
  return true;
}

QString Utf16Text(std::string_view data, size_t from, size_t to) {
  QString out;
  to = std::min(to, data.size());
  for (size_t p = from; p + 2 <= to; p += 2)
    out += QChar(char16_t(static_cast<unsigned char>(data[p]) | static_cast<unsigned char>(data[p + 1]) << 8));
  return out;
}

}  // namespace

QString MailConverterName() { return QStringLiteral("tabulon-mail-converter"); }

QString DecodeQuotedPrintable(const QString& text, bool utf8) {
  if (text.isEmpty()) return QString();
  QByteArray bytes;
  bytes.reserve(text.size());
  auto hex = [](QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return int(u - u'0');
    if (u >= u'a' && u <= u'f') return int(u - u'a' + 10);
    if (u >= u'A' && u <= u'F') return int(u - u'A' + 10);
    return -1;
  };
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text[i];
    if (c != u'=') {
      bytes += char(c.unicode() & 0xFF);
      ++i;
    } else if (i + 2 < text.size() && text[i + 1] == u'\r' && text[i + 2] == u'\n') {
      i += 3;  // a soft line break
    } else if (i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 3;
    } else {
      bytes += '=';  // no escape: the sign stays as it is
      ++i;
    }
  }
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  return utf8 ? QString::fromUtf8(bytes) : DecodeWindows1252(bytes.constData(), size_t(bytes.size()));
}

QString DecodeMimeWords(const QString& text) {
  QString result;
  qsizetype from = 0, last = 0;
  for (;;) {
    const qsizetype s = text.indexOf(QLatin1String("=?"), from);
    if (s < 0) break;
    const qsizetype q1 = text.indexOf(u'?', s + 2);
    if (q1 < 0) break;
    const qsizetype q2 = text.indexOf(u'?', q1 + 1);
    if (q2 < 0) break;
    const qsizetype e = text.indexOf(QLatin1String("?="), q2 + 1);
    if (e < 0) break;
    const QString charset = text.mid(s + 2, q1 - s - 2);
    const QString encoding = text.mid(q1 + 1, q2 - q1 - 1);
    QString data = text.mid(q2 + 1, e - q2 - 1);
    const bool utf8 = charset.toLower() == QLatin1String("utf-8");
    result += text.mid(last, s - last);
    if (encoding.compare(QLatin1String("b"), Qt::CaseInsensitive) == 0) {
      const QByteArray bytes = QByteArray::fromBase64(data.toLatin1());
      result += utf8 ? QString::fromUtf8(bytes) : DecodeWindows1252(bytes.constData(), size_t(bytes.size()));
    } else if (encoding.compare(QLatin1String("q"), Qt::CaseInsensitive) == 0) {
      result += DecodeQuotedPrintable(data.replace(u'_', u' '), utf8);
    }
    last = e + 2;
    from = last;
  }
  result += text.mid(last);
  return result;
}

void ReadEmlHeaderData(std::string_view data) {
  size_t pos = 0;
  const size_t n = data.size();
  // The next line without its end (CR LF, LF or CR).
  auto nextLine = [&]() {
    const size_t start = pos;
    while (pos < n && data[pos] != '\n' && data[pos] != '\r') ++pos;
    const std::string_view line = data.substr(start, pos - start);
    if (pos < n && data[pos] == '\r') {
      ++pos;
      if (pos < n && data[pos] == '\n') ++pos;
    } else if (pos < n) {
      ++pos;  // LF
    }
    return LineText(line);
  };
  struct Key {
    QLatin1StringView key;
    QString MailHeadersRecord::*field;
  };
  static const Key keys[] = {
      {QLatin1StringView("from: "), &MailHeadersRecord::from},
      {QLatin1StringView("to: "), &MailHeadersRecord::to},
      {QLatin1StringView("subject: "), &MailHeadersRecord::subject},
      {QLatin1StringView("organization: "), &MailHeadersRecord::organization},
      {QLatin1StringView("x-mailer: "), &MailHeadersRecord::mailer},
  };
  int count = 0;
  QString line;
  while (pos < n) {
    line += nextLine();
    // A line that goes on in the next one (a fold) is one line with one blank at the fold.
    if (pos < n && (data[pos] == ' ' || data[pos] == '\t')) {
      ++pos;
      line += u' ';
      continue;
    }
    if (line.isEmpty()) break;  // the empty line that ends the header
    bool matched = false;
    for (const Key& k : keys)
      if (line.startsWith(k.key, Qt::CaseInsensitive)) {
        MailHeaders.*k.field = DecodeMimeWords(line.mid(k.key.size()));
        matched = true;
        break;
      }
    if (!matched && line.startsWith(QLatin1String("date: "), Qt::CaseInsensitive)) TakeDateLine(line);
    line.clear();
    if (++count > MaxHeaderLines) break;
  }
}

int ReadEmlHeaders(const QString& path) {
  MailHeaders = MailHeadersRecord();
  std::string data;
  struct stat st{};
  if (!ReadRegularFile(path, HeaderReadLimit, &data, &st) || st.st_size <= 0) return 0;
  ReadEmlHeaderData(data);
  return 1;
}

void ScanUtf16MailHeaders(std::string_view data) {
  const size_t n = data.size();
  struct Key {
    QLatin1StringView key;
    QString MailHeadersRecord::*field;
  };
  static const Key keys[] = {
      {QLatin1StringView("From: "), &MailHeadersRecord::from},
      {QLatin1StringView("To: "), &MailHeadersRecord::to},
      {QLatin1StringView("Subject: "), &MailHeadersRecord::subject},
      {QLatin1StringView("X-Mailer: "), &MailHeadersRecord::mailer},
  };
  for (const Key& k : keys) {
    for (size_t at = 0; at + size_t(k.key.size()) * 2 <= n; at += 2) {
      if (!Utf16KeyAt(data, at, k.key)) continue;
      const size_t start = at + size_t(k.key.size()) * 2;
      // The value ends at the first CR LF, sought while six bytes remain.
      size_t end = start;
      while (n - end >= 6 && !(data[end] == '\r' && data[end + 1] == 0 && data[end + 2] == '\n' && data[end + 3] == 0))
        end += 2;
      MailHeaders.*k.field = DecodeMimeWords(Utf16Text(data, start, std::min(end, n)));
      break;
    }
  }
  // The date key at any offset, even or odd; its first occurrence decides.
  const QLatin1StringView dateKey("Date: ");
  for (size_t at = 0; at + size_t(dateKey.size()) * 2 <= n; ++at) {
    if (!Utf16KeyAt(data, at, dateKey)) continue;
    const QString t = Utf16Text(data, at, std::min(n, at + 62));
    if (TakeDateFields(t)) MailHeaders.rawDate = t.mid(6, 25);
    break;
  }
}

int ReadMsgMailHeaders(const QString& path) {
  MailHeaders = MailHeadersRecord();
  std::string head;
  struct stat st{};
  if (!ReadRegularFile(path, Utf16ScanLimit, &head, &st) || st.st_size <= 0 || head.empty()) return 0;
  if (static_cast<unsigned char>(head[0]) != 0xD0) {
    ScanUtf16MailHeaders(head);
    return 1;
  }
  // A compound file: the converter writes its header block into a folder of this run, named
  // after its input ("/proc/self/fd/N" gives "N.eml").
  const ToolInputFile input(path);
  ToolRunFolder folder(QStringLiteral("MailRun"));
  if (!input.Valid() || !folder.Valid()) return 0;
  RunOptions o;
  o.workingDir = folder.Path();
  o.cpuLimitMs = MailConverterLimitMs;
  o.timeLimitMs = AnswerCeilingMs(MailConverterLimitMs);
  o.addressSpaceLimit = ConverterAddressSpace;
  o.keepStdout = o.keepStderr = false;
  o.keepDescriptors = {input.Descriptor()};
  const QString converter = MailConverterName();
  // Its control request "check" says that it can read messages and ends with 0, or ends with 3
  // when it runs without the Perl module that reads them.
  FileTool tool;
  tool.program = converter;
  tool.control = {QStringLiteral("check")};
  tool.answeredRight = [](const QByteArray& out) { return out == "messages can be read\n"; };
  tool.probeCeilingMs = AnswerCeilingMs(FileToolProbeBudgetMs);
  tool.cannotStartExit = 3;
  // Its answer is the header block it was to write.
  const QString written = folder.Path() + FileNamePart(input.Argument()) + QStringLiteral(".eml");
  tool.shape = [&written](const ProcessResult&) {
    struct stat st{};
    return ::lstat(NativePath(written).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
               ? AnswerShape::Right
               : AnswerShape::Wrong;
  };
  std::optional<ToolLossCause> lost;
  const ProcessResult r = RunFileTool(tool, {QStringLiteral("to-mime"), input.Argument(), NoSlash(folder.Path())}, o, &lost);
  if (lost) NoteToolLoss(converter, *lost, path, r.startError);
  return ReadEmlHeaders(written);
}

void ReadMailDocument(const QString& path, bool msgFile) {
  if ((msgFile ? ReadMsgMailHeaders(path) : ReadEmlHeaders(path)) != 1) return;
  DocumentValues.title = MailHeaders.subject;
  DocumentValues.subject = MailHeaders.subject;
  DocumentValues.author = MailHeaders.from.section(u'<', 0, 0).remove(u'"');
  DocumentValues.software = MailHeaders.mailer;
  DocumentValues.mailFrom = MailHeaders.from;
  DocumentValues.mailTo = MailHeaders.to;
  DocumentValues.mailSubject = MailHeaders.subject;
  DocumentValues.mailDate = MailHeaders.rawDate;
  if (!MailHeaders.date.isEmpty()) {
    const date64 d = ParseDate64(QStringLiteral("%yyyy-%mm-%dd %hh:%ii:%ss"), MailHeaders.date);
    DocumentValues.created = DocumentValues.modified = d;
  }
}
