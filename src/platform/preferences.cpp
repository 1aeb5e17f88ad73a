#include "platform/preferences.h"

#include <sys/stat.h>

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "common/file_read.h"
#include "common/file_save.h"
#include "common/paths.h"

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

QChar AsciiLower(QChar c) { return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c; }

bool SameKey(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

const QString* FindValue(const Preferences& prefs, const QString& key) {
  for (const auto& entry : prefs.entries)
    if (SameKey(entry.first, key)) return &entry.second;
  return nullptr;
}

}  // namespace

Preferences ParsePreferences(const QByteArray& bytes) {
  Preferences prefs;
  prefs.opened = true;
  QString text;
  // Bytes that are not UTF-8 come back as the program keeps them in file names, so that a folder
  // whose name is not UTF-8 is found again.
  if (bytes.startsWith("\xEF\xBB\xBF")) text = PathFromNative(bytes.constData() + 3, size_t(bytes.size() - 3));
  else text = DecodeWindows1252(bytes.constData(), size_t(bytes.size()));
  const QStringList lines = text.split(u'\n');
  for (QString line : lines) {
    if (line.endsWith(u'\r')) line.chop(1);
    qsizetype start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    if (start == line.size() || line[start] == u';') continue;
    // Keys after a group header belong to that group, which nobody here reads.
    if (line[start] == u'[') break;
    const qsizetype eq = line.indexOf(u'=', start);
    if (eq < 0) continue;
    qsizetype keyEnd = eq;
    while (keyEnd > start && IsBlank(line[keyEnd - 1])) --keyEnd;
    qsizetype valueStart = eq + 1;
    while (valueStart < line.size() && IsBlank(line[valueStart])) ++valueStart;
    prefs.entries.emplace_back(line.mid(start, keyEnd - start), line.mid(valueStart));
  }
  return prefs;
}

Preferences OpenPreferences(const QString& path) {
  std::string bytes;
  struct stat st{};
  if (!ReadRegularFile(path, SettingsFileLimit, &bytes, &st)) return {};
  return ParsePreferences(QByteArray::fromStdString(bytes));
}

bool HasPreferenceKey(const Preferences& prefs, const QString& key) { return FindValue(prefs, key) != nullptr; }

QString ReadPreferenceString(const Preferences& prefs, const QString& key, const QString& fallback) {
  const QString* value = FindValue(prefs, key);
  return value ? *value : fallback;
}

int PreferenceNumber(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i].unicode() - u'0');
    if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return int(value);
}

int ReadPreferenceInt(const Preferences& prefs, const QString& key, int fallback) {
  const QString* value = FindValue(prefs, key);
  return value ? PreferenceNumber(*value) : fallback;
}

PreferenceWriter CreatePreferences(const QString& path) {
  PreferenceWriter writer;
  writer.path = path;
  writer.bytes = QByteArrayLiteral("\xEF\xBB\xBF\r\n");
  return writer;
}

void WritePreferenceString(PreferenceWriter& writer, const QString& key, const QString& value) {
  const bool breaksLine = value.contains(u'\r') || value.contains(u'\n');
  // NativePath: a file name's bytes that are not UTF-8 are written as they are on disk.
  writer.bytes += key.toUtf8() + " = " + (breaksLine ? QByteArray() : QByteArray::fromStdString(NativePath(value))) + "\r\n";
}

void WritePreferenceInt(PreferenceWriter& writer, const QString& key, long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  writer.bytes += key.toUtf8() + " = " + QByteArray(digits, result.ptr - digits) + "\r\n";
}

bool ClosePreferences(PreferenceWriter& writer, QString* why) {
  if (writer.path.isEmpty()) {
    if (why) *why = QStringLiteral("no file name");
    return false;
  }
  return SaveWholeFile(writer.path, writer.bytes, why);
}

bool FileHolds(const QString& path, const QByteArray& bytes) {
  struct stat st{};
  if (::lstat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != off_t(bytes.size())) return false;
  std::string held;
  // One byte more than expected: a file that grew meanwhile does not pass for the same.
  if (!ReadRegularFile(path, size_t(bytes.size()) + 1, &held, &st, true)) return false;
  return held.size() == size_t(bytes.size()) && std::equal(held.begin(), held.end(), bytes.constData());
}

bool ClosePreferencesIfChanged(PreferenceWriter& writer, QString* why) {
  if (!writer.path.isEmpty() && FileHolds(writer.path, writer.bytes)) return true;
  return ClosePreferences(writer, why);
}

bool ReplaceFileWithCopy(const QString& source, const QString& target, QString* why, bool onlyIfChanged) {
  // The same bound as every settings file read: a huge (or sparse) file is no settings file.
  struct stat st {};
  if (::stat(NativePath(source).c_str(), &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) > SettingsFileLimit) {
    if (why) *why = DisplayPath(source) + QStringLiteral(" is too large for a settings file");
    return false;
  }
  std::string bytes;
  errno = 0;
  if (!ReadRegularFile(source, SettingsFileLimit + 1, &bytes, &st)) {
    const int e = errno;
    if (why) *why = QStringLiteral("cannot read ") + DisplayPath(source) + (e ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e)) : QString());
    return false;
  }
  if (bytes.size() > SettingsFileLimit || size_t(st.st_size) > SettingsFileLimit) {
    if (why) *why = DisplayPath(source) + QStringLiteral(" is too large for a settings file");
    return false;
  }
  const QByteArray copy = QByteArray::fromStdString(bytes);
  if (onlyIfChanged && FileHolds(target, copy)) return true;
  return SaveWholeFile(target, copy, why);
}
