/*
 * Turns a DesktopEntry into freedesktop.org desktop-entry text and writes it to disk, and names
 * the user's data and applications folders. DesktopEntryText checks every value, quotes each Exec
 * argument through DesktopExecArgument, and returns empty text when anything cannot be written.
 * WriteDesktopEntry treats that empty result as its only refusal, then saves the file whole and
 * optionally makes it executable.
 */
#include "platform/desktop_entry.h"

#include <sys/stat.h>


#include "common/file_save.h"
#include "common/paths.h"
#include "common/user_folders.h"

namespace {

// Line breaks and tabs fall below 0x20, so they are caught here along with DEL.
bool HasControlCharacter(const QString& text) {
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  return false;
}

// A bytes-not-UTF-8 name (U+DC80 + byte) cannot be written into a UTF-8 file.
bool IsPlainText(const QString& text) {
  // U+DC80..U+DCFF are the lone surrogates that carry a raw non-UTF-8 byte.
  for (QChar c : text)
    if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) return false;
  return !HasControlCharacter(text);
}

// The escapes of a string value: a backslash is written as two.
QString StringValue(const QString& text) {
  QString out = text;
  out.replace(u'\\', QStringLiteral("\\\\"));
  return out;
}

}  // namespace

QString DesktopExecArgument(const QString& argument) {
  // An empty result is what DesktopEntryText takes as a refusal.
  if (argument.isEmpty() || !IsPlainText(argument)) return QString();
  // Field codes pass as they are; a literal "%" is doubled.
  if (argument.size() == 2 && argument[0] == u'%') return argument;
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  bool quote = false;
  // One reserved character quotes the whole argument: "a b" becomes "\"a b\"".
  for (QChar c : argument) quote = quote || reserved.contains(c);
  QString out;
  for (QChar c : argument) {
    if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
    out += c;
  }
  // Doubled after quoting: "50%" becomes "50%%".
  out.replace(u'%', QStringLiteral("%%"));
  return quote ? u'"' + out + u'"' : out;
}

QByteArray DesktopEntryText(const DesktopEntry& entry) {
  if (!entry.program.startsWith(u'/')) return {};
  for (const QString* value : {&entry.name, &entry.comment, &entry.workingDir, &entry.icon, &entry.mimeTypes})
    if (!IsPlainText(*value)) return {};
  if (entry.name.trimmed().isEmpty()) return {};
  QStringList exec{DesktopExecArgument(entry.program)};
  for (const QString& argument : entry.arguments) exec << DesktopExecArgument(argument);
  // A single refused argument refuses the whole entry.
  for (const QString& part : exec)
    if (part.isEmpty()) return {};

  QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
  text += QStringLiteral("Name=") + StringValue(entry.name) + u'\n';
  if (!entry.comment.isEmpty()) text += QStringLiteral("Comment=") + StringValue(entry.comment) + u'\n';
  text += QStringLiteral("Exec=") + StringValue(exec.join(u' ')) + u'\n';
  if (!entry.workingDir.isEmpty()) text += QStringLiteral("Path=") + StringValue(entry.workingDir) + u'\n';
  if (!entry.icon.isEmpty()) text += QStringLiteral("Icon=") + StringValue(entry.icon) + u'\n';
  text += QStringLiteral("Terminal=false\n");
  if (!entry.mimeTypes.isEmpty()) text += QStringLiteral("MimeType=") + StringValue(entry.mimeTypes) + u'\n';
  if (entry.noDisplay) text += QStringLiteral("NoDisplay=true\n");
  return text.toUtf8();
}

bool WriteDesktopEntry(const QString& path, const DesktopEntry& entry, bool executable, QString* why) {
  const QByteArray text = DesktopEntryText(entry);
  if (text.isEmpty()) {
    if (why) *why = QStringLiteral("the program's path cannot be written into a desktop entry");
    return false;
  }
  if (!SaveWholeFile(path, text, why)) return false;
  // A launcher must be executable before a desktop trusts it; the others stay as they are made.
  if (executable && ::chmod(NativePath(path).c_str(), 0755) != 0) {
    if (why) *why = DisplayPath(path) + QStringLiteral(": cannot make it executable");
    return false;
  }
  return true;
}

QString UserDataFolder() { return UsersDataHome(); }

QString UserDataFolderRefusal() { return UsersDataHomeRefusal(); }

QString UserApplicationsFolder() { return UserDataFolder() + QStringLiteral("applications/"); }
