#include "ui/open_with_desktop.h"

#include <QStringList>

#include "base/text_table.h"
#include "common/paths.h"
#include "platform/desktop_open.h"
#include "platform/gui/events.h"
#include "platform/gui/requester.h"

namespace {
// Failures of openers that ended after the command that started them; shown between commands.
QStringList laterOpenFailures;

// What failed, the file or address on a line of its own (when it is named) and the reason.
QString OpenFailureText(const QString& lead, const QString& named, const QString& why) {
  QString text = lead;
  if (!named.isEmpty()) text += QStringLiteral("\r\n") + named;
  if (!why.isEmpty()) text += QStringLiteral("\r\n\r\n") + why;
  return text;
}

// `named` is said with a failure that comes later (the user may have gone on to others), and
// with one at once when `namedAtOnce`.
bool Open(const QUrl& address, const QString& lead, const QString& named, bool namedAtOnce) {
  QString why;
  const bool handedOn = OpenAddressWithDesktop(address, &why, [lead, named](const QString& later) {
    laterOpenFailures << OpenFailureText(lead, named, later);
    PostWindowEvent(EventKindWakeUp, -1);
  });
  if (handedOn) return true;
  MessageRequester(T(Text::TXT00013), OpenFailureText(lead, namedAtOnce ? named : QString(), why), ReqOk | ReqIconWarning);
  return false;
}
}  // namespace

bool ShellOpenAddress(const QUrl& address) {
  return Open(address, T(Text::TXT00491), DisplayPath(address.toString(QUrl::PreferLocalFile)), false);
}

void OpenWrittenFile(const QString& path, const QString& lead) { Open(FileAddressOf(path), lead, DisplayPath(path), true); }

void ShowLaterOpenFailures() {
  while (!laterOpenFailures.isEmpty())
    MessageRequester(T(Text::TXT00013), laterOpenFailures.takeFirst(), ReqOk | ReqIconWarning);
}
