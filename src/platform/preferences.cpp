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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool SameKey(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i].unicode()) != AsciiLower(b[i].unicode())) return false;
  return true;
}

// FNV-1a over the UTF-16 units of a key, ASCII letters lowered.
struct KeyHash {
  quint32 value = 2166136261u;
  void Add(char16_t c) {
    c = AsciiLower(c);
    value = (value ^ (c & 0xFF)) * 16777619u;
    value = (value ^ (c >> 8)) * 16777619u;
  }
};

quint32 HashOf(const QString& key) {
  KeyHash h;
  for (QChar c : key) h.Add(c.unicode());
  return h.value;
}

bool IsAscii(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return true;
}

QString Decoded(const Preferences& prefs, quint32 offset, quint32 length) {
  const char* b = prefs.bytes.data() + offset;
  return prefs.utf8 ? PathFromNative(b, length) : DecodeWindows1252(b, length);
}

// A key of the file as the same units the text would hold (ASCII bytes are the same in both
// encodings; only other keys are decoded).
quint32 EntryHash(const Preferences& prefs, const Preferences::Entry& e) {
  const char* b = prefs.bytes.data() + e.key;
  if (!IsAscii(b, e.keyLength)) return HashOf(Decoded(prefs, e.key, e.keyLength));
  KeyHash h;
  for (quint32 i = 0; i < e.keyLength; ++i) h.Add(char16_t(static_cast<unsigned char>(b[i])));
  return h.value;
}

bool EntryHasKey(const Preferences& prefs, const Preferences::Entry& e, const QString& key) {
  const char* b = prefs.bytes.data() + e.key;
  if (!IsAscii(b, e.keyLength)) return SameKey(Decoded(prefs, e.key, e.keyLength), key);
  if (qsizetype(e.keyLength) != key.size()) return false;
  for (quint32 i = 0; i < e.keyLength; ++i)
    if (AsciiLower(char16_t(static_cast<unsigned char>(b[i]))) != AsciiLower(key[i].unicode())) return false;
  return true;
}

bool SameEntryKey(const Preferences& prefs, const Preferences::Entry& a, const Preferences::Entry& b) {
  const char* x = prefs.bytes.data() + a.key;
  const char* y = prefs.bytes.data() + b.key;
  if (!IsAscii(x, a.keyLength) || !IsAscii(y, b.keyLength))
    return SameKey(Decoded(prefs, a.key, a.keyLength), Decoded(prefs, b.key, b.keyLength));
  if (a.keyLength != b.keyLength) return false;
  for (quint32 i = 0; i < a.keyLength; ++i)
    if (AsciiLower(char16_t(static_cast<unsigned char>(x[i]))) != AsciiLower(char16_t(static_cast<unsigned char>(y[i]))))
      return false;
  return true;
}

// The first line of `key`, or -1.
qint64 FindLine(const Preferences& prefs, const QString& key) {
  if (prefs.index.empty()) return -1;
  const size_t mask = prefs.index.size() - 1;
  for (size_t slot = HashOf(key) & mask;; slot = (slot + 1) & mask) {
    const quint32 held = prefs.index[slot];
    if (held == 0) return -1;
    if (EntryHasKey(prefs, prefs.entries[held - 1], key)) return qint64(held) - 1;
  }
}

void BuildIndex(Preferences& prefs) {
  size_t size = 8;
  while (size < 2 * prefs.entries.size()) size *= 2;
  prefs.index.assign(size, 0);
  const size_t mask = size - 1;
  for (size_t line = 0; line < prefs.entries.size(); ++line) {
    const Preferences::Entry& e = prefs.entries[line];
    for (size_t slot = EntryHash(prefs, e) & mask;; slot = (slot + 1) & mask) {
      quint32& held = prefs.index[slot];
      if (held == 0) {
        held = quint32(line + 1);
        break;
      }
      // The first line of a key counts; a later one is never looked up.
      if (SameEntryKey(prefs, prefs.entries[held - 1], e)) break;
    }
  }
}

}  // namespace

QString Preferences::Key(size_t line) const { return Decoded(*this, entries[line].key, entries[line].keyLength); }
QString Preferences::Value(size_t line) const { return Decoded(*this, entries[line].value, entries[line].valueLength); }

Preferences ParsePreferenceBytes(std::string bytes) {
  Preferences prefs;
  prefs.opened = true;
  prefs.bytes = std::move(bytes);
  const std::string& b = prefs.bytes;
  // Bytes that are not UTF-8 come back as the program keeps them in file names, so that a folder
  // whose name is not UTF-8 is found again. Line ends, blanks, "=", ";" and "[" are ASCII, the
  // same bytes in both encodings, so the lines are found in the bytes themselves.
  size_t from = 0;
  if (b.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    prefs.utf8 = true;
    from = 3;
  }
  prefs.entries.reserve(size_t(std::count(b.begin() + qsizetype(from), b.end(), '\n')) + 1);
  while (from <= b.size()) {
    size_t end = b.find('\n', from);
    if (end == std::string::npos) end = b.size();
    const size_t next = end + 1;
    if (end > from && b[end - 1] == '\r') --end;
    size_t start = from;
    from = next;
    while (start < end && IsBlank(b[start])) ++start;
    if (start == end || b[start] == ';') continue;
    // Keys after a group header belong to that group, which nobody here reads.
    if (b[start] == '[') break;
    const size_t eq = b.find('=', start);
    if (eq == std::string::npos || eq >= end) continue;
    size_t keyEnd = eq;
    while (keyEnd > start && IsBlank(b[keyEnd - 1])) --keyEnd;
    size_t valueStart = eq + 1;
    while (valueStart < end && IsBlank(b[valueStart])) ++valueStart;
    prefs.entries.push_back({quint32(start), quint32(keyEnd - start), quint32(valueStart), quint32(end - valueStart)});
  }
  BuildIndex(prefs);
  return prefs;
}

Preferences ParsePreferences(const QByteArray& bytes) { return ParsePreferenceBytes(bytes.toStdString()); }

PreferencesRead ReadPreferencesFile(const QString& path, Preferences* out, QString* why) {
  auto fail = [why](const QString& reason) {
    *why = reason;
    return PreferencesRead::Failed;
  };
  auto failWith = [&fail](int error) { return fail(QString::fromLocal8Bit(std::strerror(error))); };
  const ReachablePath way(path);
  struct stat st{};
  if (::lstat(way.c_str(), &st) != 0) return errno == ENOENT ? PreferencesRead::Missing : failWith(errno);
  // What a link leads to, before anything is opened: a FIFO would wait for a writer, a device
  // could have effects of its own or never end.
  if (::stat(way.c_str(), &st) != 0) return failWith(errno);
  if (!S_ISREG(st.st_mode)) return fail(NotRegularFileReason(st.st_mode));
  if (size_t(std::max<off_t>(st.st_size, 0)) > SettingsFileLimit)
    return fail(QStringLiteral("larger than a settings file can be (%1 MiB)").arg(SettingsFileLimit >> 20));
  std::string bytes;
  errno = 0;
  // Opened without blocking and looked at again: a file swapped for another kind meanwhile is
  // refused all the same.
  if (!ReadRegularFile(path, SettingsFileLimit, &bytes, &st)) return errno != 0 ? failWith(errno) : fail(NotRegularFileReason(st.st_mode));
  if (size_t(std::max<off_t>(st.st_size, 0)) > SettingsFileLimit)
    return fail(QStringLiteral("larger than a settings file can be (%1 MiB)").arg(SettingsFileLimit >> 20));
  if (bytes.size() < size_t(st.st_size)) return fail(QStringLiteral("it could not be read to its end"));
  *out = ParsePreferenceBytes(std::move(bytes));
  return PreferencesRead::Read;
}

Preferences OpenPreferences(const QString& path) {
  Preferences prefs;
  QString why;
  if (ReadPreferencesFile(path, &prefs, &why) != PreferencesRead::Read) return {};
  return prefs;
}

bool HasPreferenceKey(const Preferences& prefs, const QString& key) { return FindLine(prefs, key) >= 0; }

QString ReadPreferenceString(const Preferences& prefs, const QString& key, const QString& fallback) {
  const qint64 line = FindLine(prefs, key);
  return line >= 0 ? prefs.Value(size_t(line)) : fallback;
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
  const qint64 line = FindLine(prefs, key);
  return line >= 0 ? PreferenceNumber(prefs.Value(size_t(line))) : fallback;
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
