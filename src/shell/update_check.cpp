#include "shell/update_check.h"

#include <QFile>
#include <algorithm>

#include "base/state.h"
#include "base/text_table.h"
#include "common/paths.h"
#include "common/rc4.h"
#include "common/zip_entries.h"
#include "platform/gui/events.h"
#include "platform/gui/long_loop.h"
#include "platform/gui/requester.h"
#include "platform/http_get.h"
#include "platform/keystore.h"
#include "ui/state.h"

namespace {

constexpr qint64 AnswerLimit = 64 * 1024;
constexpr qint64 ArchiveLimit = 512ll * 1024 * 1024;
// The third field of the query: the platform the build is for (1: Linux).
const QString PlatformCode = QStringLiteral("1");


QString SecondWord(const QString& text) { return text.split(u' ', Qt::SkipEmptyParts).value(1); }

void Message(Text::TextKey key, int icon) { MessageRequester(T(Text::TXT00013), T(key), ReqOk | icon); }

// The service's text as it may be shown: control characters (ESC, BEL, line breaks) and the
// marks that reorder text shown as U+FFFD, so an answer can neither steer a terminal nor
// disguise what it says.
QString Shown(const QString& text) {
  QString shown = text;
  for (QChar& c : shown) {
    const char16_t u = c.unicode();
    if (c.category() == QChar::Other_Control || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
        c.isSurrogate())
      c = QChar(char16_t(0xFFFD));
  }
  return shown;
}

QString FirstLine(const QByteArray& body) {
  qsizetype end = body.indexOf('\n');
  QByteArray line = end < 0 ? body : body.left(end);
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

// Fetches the archive and unpacks its first entry; the unpacked file's path, empty on failure.
// Both are large (up to 512 MiB): they go to the cache folder, never to the runtime folder in
// memory.
QString FetchUpdate() {
  const QString& folder = LargeWorkFolder();
  if (folder.isEmpty()) return QString();
  const QString archive = folder + QStringLiteral("Update.zip");
  HttpLimits limits;
  limits.maxBytes = ArchiveLimit;
  limits.totalTimeoutMs = 60 * 60 * 1000;
  // The windows stay painted while the archive comes; Escape stops it.
  limits.cancel = [] { return PollEscapeOnly(); };
  QString unpacked;
  if (HttpGetToFile(UpdateServiceAddress(QStringLiteral("Online_Update")), archive, limits).ok) {
    QString entry;
    // A ".tmp" name: one a crash left is removed at the next start.
    const QString temporary = folder + QStringLiteral("Update-unpacking.tmp");
    if (UnpackFirstPackEntry(archive, temporary, ArchiveLimit, &entry)) {
      unpacked = folder + UpdateFileName(entry);
      if (!QFile::remove(unpacked) && QFile::exists(unpacked)) unpacked.clear();
      if (unpacked.isEmpty() || !QFile::rename(temporary, unpacked)) {
        QFile::remove(temporary);
        unpacked.clear();
      }
    }
  }
  QFile::remove(archive);
  return unpacked;
}

}  // namespace

int UpdateAnswerTimeLimitMs = 20000;

QString UpdateServiceAddress(const QString& key) {
  QString own;
  if (KeyStoreReadString(RootKey::CurrentUser, T(Text::Registry_Subkey), key, &own) && !own.trimmed().isEmpty())
    return own.trimmed();
  return Txt(key);
}

QString UpdateQueryText() {
  return T(Text::Build_Nummer) + u'|' + SecondWord(T(Text::Version_Name)) + u'|' + PlatformCode + QStringLiteral("|en|") +
         SortAddress;
}

QString UpdateRequestAddress() {
  return UpdateServiceAddress(QStringLiteral("Version_Check")) + QStringLiteral("?VERSION") +
         ScrambleToBase64(UpdateQueryText(), T(Text::Program_Short));
}

qint64 AnswerBuild(const QString& answerLine) {
  const QString field = answerLine.section(u',', 0, 0).trimmed();
  if (field.isEmpty() || field.size() > 18) return -1;
  for (QChar c : field)
    if (c < u'0' || c > u'9') return -1;
  return field.toLongLong();
}

QString UpdateFileName(const QString& entryName) {
  const QString name = entryName.mid(entryName.lastIndexOf(u'/') + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
  bool plain = !extension.isEmpty() && extension.size() <= 8;
  for (QChar c : extension) plain = plain && c.unicode() < 128 && c.isLetterOrNumber();
  return QStringLiteral("Update.") + (plain ? extension : QStringLiteral("bin"));
}

void CheckForUpdate() {
  QByteArray body;
  HttpLimits limits;
  limits.maxBytes = AnswerLimit;
  limits.totalTimeoutMs = UpdateAnswerTimeLimitMs;
  limits.connectTimeoutMs = std::min(limits.connectTimeoutMs, UpdateAnswerTimeLimitMs);
  const QString answer = HttpGet(UpdateRequestAddress(), &body, limits).ok ? FirstLine(body) : QString();
  // No answer and an answer that names no build are the same to the user: nothing was learnt.
  const qint64 newest = AnswerBuild(answer);
  if (answer.trimmed().isEmpty() || newest < 0) {
    Message(Text::TXT00027, ReqIconWarning);
    return;
  }
  const qint64 installed = T(Text::Build_Nummer).trimmed().toLongLong();
  if (newest == installed) {
    Message(Text::TXT00025, ReqIconInfo);
    return;
  }
  if (newest < installed) {
    Message(Text::TXT00026, ReqIconInfo);
    return;
  }
  const QString crlf = QStringLiteral("\r\n");
  const QString offered = Shown(answer.section(u',', 1, 1).trimmed().left(100));
  const QString question = T(Text::TXT00020) + crlf + crlf + T(Text::TXT00021) + QStringLiteral(": ") +
                           SecondWord(T(Text::Version_Name)) + crlf + T(Text::TXT00022) + QStringLiteral(": ") + offered + crlf +
                           crlf + T(Text::TXT00023);
  if (MessageRequester(T(Text::TXT00013), question, ReqYesNo | ReqIconInfo) != AnswerYes) return;
  ShowWaitCursor();
  const QString unpacked = FetchUpdate();
  ShowArrowCursor();
  if (unpacked.isEmpty()) {
    Message(Text::TXT00024, ReqIconWarning);
    return;
  }
  MessageRequester(T(Text::TXT00013), T(Text::TXT00498) + crlf + crlf + DisplayPath(unpacked), ReqOk | ReqIconInfo);
}
