#include "platform/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "common/file_read.h"
#include "common/file_save.h"
#include "common/ownership.h"
#include "common/paths.h"
#include "common/user_folders.h"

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

QString Decoded(const Preferences& prefs, size_t offset, size_t length) {
  const char* b = prefs.bytes.data() + offset;
  return prefs.utf8 ? PathFromNative(b, length) : DecodeWindows1252(b, length);
}

// Where a line's key and value lie in the bytes: the key ends before the blanks that lead to
// its "=", the value at the line's end (one CR before its LF is no part of it).
struct Span {
  size_t from, length;
};
Span KeyOf(const Preferences& prefs, const Preferences::Entry& e) {
  const std::string& b = prefs.bytes;
  size_t end = e.value - 1;  // the "=" or a blank after it
  while (b[end] != '=') --end;
  while (end > e.key && IsBlank(b[end - 1])) --end;
  return {e.key, end - e.key};
}
Span ValueOf(const Preferences& prefs, const Preferences::Entry& e) {
  const std::string& b = prefs.bytes;
  size_t end = b.find('\n', e.value);
  if (end == std::string::npos) end = b.size();
  if (end > e.value && b[end - 1] == '\r') --end;
  return {e.value, end - e.value};
}

// A key of the file hashed as the units its text holds (ASCII bytes are the same in both
// encodings; only other keys are decoded).
quint32 SpanHash(const Preferences& prefs, Span key) {
  const char* b = prefs.bytes.data() + key.from;
  if (!IsAscii(b, key.length)) return HashOf(Decoded(prefs, key.from, key.length));
  KeyHash h;
  for (size_t i = 0; i < key.length; ++i) h.Add(char16_t(static_cast<unsigned char>(b[i])));
  return h.value;
}

bool SpanIsKey(const Preferences& prefs, Span span, const QString& key) {
  const char* b = prefs.bytes.data() + span.from;
  if (!IsAscii(b, span.length)) return SameKey(Decoded(prefs, span.from, span.length), key);
  if (qsizetype(span.length) != key.size()) return false;
  for (size_t i = 0; i < span.length; ++i)
    if (AsciiLower(char16_t(static_cast<unsigned char>(b[i]))) != AsciiLower(key[i].unicode())) return false;
  return true;
}

bool SameSpans(const Preferences& prefs, Span x, Span y) {
  const char* a = prefs.bytes.data() + x.from;
  const char* c = prefs.bytes.data() + y.from;
  if (!IsAscii(a, x.length) || !IsAscii(c, y.length))
    return SameKey(Decoded(prefs, x.from, x.length), Decoded(prefs, y.from, y.length));
  if (x.length != y.length) return false;
  for (size_t i = 0; i < x.length; ++i)
    if (AsciiLower(char16_t(static_cast<unsigned char>(a[i]))) != AsciiLower(char16_t(static_cast<unsigned char>(c[i]))))
      return false;
  return true;
}

// A slot's mark: the top bits of the key's hash, so that most other keys are passed by without
// looking at their bytes.
quint8 Mark(quint32 hash) { return quint8(hash >> 24); }

// The entry of `key`, or -1.
qint64 FindEntry(const Preferences& prefs, const QString& key) {
  if (prefs.index.empty()) return -1;
  const quint32 hash = HashOf(key);
  const size_t mask = prefs.index.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const quint32 held = prefs.index[slot];
    if (held == 0) return -1;
    if (prefs.marks[slot] == Mark(hash) && SpanIsKey(prefs, KeyOf(prefs, prefs.entries[held - 1]), key))
      return qint64(held) - 1;
  }
}

// The index at twice its size, once three quarters of it are taken.
void GrowIndex(Preferences& prefs) {
  const size_t size = std::max<size_t>(16, prefs.index.size() * 2);
  prefs.index.assign(size, 0);
  prefs.marks.assign(size, 0);
  for (size_t n = 0; n < prefs.entries.size(); ++n) {
    const quint32 hash = SpanHash(prefs, KeyOf(prefs, prefs.entries[n]));
    size_t slot = hash & (size - 1);
    while (prefs.index[slot] != 0) slot = (slot + 1) & (size - 1);
    prefs.index[slot] = quint32(n + 1);
    prefs.marks[slot] = Mark(hash);
  }
}

// Takes the line whose key and value begin at these offsets, unless its key had a line before:
// the first line of a key counts, a later one is never looked at.
void Take(Preferences& prefs, const Preferences::Entry& e) {
  if (4 * (prefs.entries.size() + 1) > 3 * prefs.index.size()) GrowIndex(prefs);
  const Span key = KeyOf(prefs, e);
  const quint32 hash = SpanHash(prefs, key);
  const size_t mask = prefs.index.size() - 1;
  size_t slot = hash & mask;
  for (; prefs.index[slot] != 0; slot = (slot + 1) & mask)
    if (prefs.marks[slot] == Mark(hash) && SameSpans(prefs, KeyOf(prefs, prefs.entries[prefs.index[slot] - 1]), key))
      return;
  prefs.entries.push_back(e);
  prefs.index[slot] = quint32(prefs.entries.size());
  prefs.marks[slot] = Mark(hash);
}

}  // namespace

QString Preferences::Key(size_t line) const {
  const Span key = KeyOf(*this, entries[line]);
  return Decoded(*this, key.from, key.length);
}
QString Preferences::Value(size_t line) const {
  const Span value = ValueOf(*this, entries[line]);
  return Decoded(*this, value.from, value.length);
}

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
    const void* eq = std::memchr(b.data() + start, '=', end - start);
    if (!eq) continue;
    size_t valueStart = size_t(static_cast<const char*>(eq) - b.data()) + 1;
    while (valueStart < end && IsBlank(b[valueStart])) ++valueStart;
    Take(prefs, {quint32(start), quint32(valueStart)});
  }
  return prefs;
}

Preferences ParsePreferences(const QByteArray& bytes) { return ParsePreferenceBytes(bytes.toStdString()); }

namespace {

QString TooLarge() { return QStringLiteral("larger than a settings file can be (%1 MiB)").arg(SettingsFileLimit >> 20); }

// The settings of a file read whole (`bytes`, of the file whose status is `st`): a file that grew
// past the bound, or shrank, while it was read is not the file looked at.
PreferencesRead TakeWholeFile(std::string bytes, const struct stat& st, Preferences* out, QString* why) {
  QString reason;
  if (size_t(std::max<off_t>(st.st_size, 0)) > SettingsFileLimit) reason = TooLarge();
  else if (bytes.size() < size_t(st.st_size)) reason = QStringLiteral("it could not be read to its end");
  if (!reason.isEmpty()) {
    if (why) *why = reason;
    return PreferencesRead::Failed;
  }
  *out = ParsePreferenceBytes(std::move(bytes));
  return PreferencesRead::Read;
}

}  // namespace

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
  if (size_t(std::max<off_t>(st.st_size, 0)) > SettingsFileLimit) return fail(TooLarge());
  std::string bytes;
  errno = 0;
  // Opened without blocking and looked at again: a file swapped for another kind meanwhile is
  // refused all the same.
  if (!ReadRegularFile(path, SettingsFileLimit, &bytes, &st)) return errno != 0 ? failWith(errno) : fail(NotRegularFileReason(st.st_mode));
  return TakeWholeFile(std::move(bytes), st, out, why);
}

Preferences OpenPreferences(const QString& path) {
  Preferences prefs;
  QString why;
  if (ReadPreferencesFile(path, &prefs, &why) != PreferencesRead::Read) return {};
  return prefs;
}

namespace {

// Settings folders refused in this run, with the level that failed and why: the window shows
// the defaults instead of what is there and must not save them over it, also when the folder
// has been mended meanwhile.
struct Refusal {
  QString level, reason;
};
std::mutex refusalsMutex;
std::map<QString, Refusal>& Refusals() {
  static std::map<QString, Refusal> refusals;
  return refusals;
}
QString FolderKey(const QString& folder) { return WithSlash(QDir::cleanPath(NoSlash(folder))); }

// Why the rule refused a level of the settings, with what the user can do: mend that level (the
// rule's remedy, where it has one), or name another settings folder.
QString SettingsReason(const QString& reason, const QString& remedy) {
  return WithAlternative(reason, remedy, QStringLiteral("name a folder of your own with XDG_CONFIG_HOME"));
}

// Why the settings cannot be read where the system denied the walk at `level`: the first folder
// on the way the user may not enter (or else the level itself, which it may not read), with what
// can be done there: sudo -E kept the caller's folders, or a level of the user's own was closed.
QString DeniedReason(const QString& level) {
  const std::string native = NativePath(level);
  std::string denied = native;
  bool enter = false;
  for (size_t slash = native.find('/', 1); slash != std::string::npos && !enter; slash = native.find('/', slash + 1)) {
    const std::string up = native.substr(0, slash);
    if (::faccessat(AT_FDCWD, up.c_str(), X_OK, AT_EACCESS) != 0 && errno == EACCES) denied = up, enter = true;
  }
  const QString shown = PathFromNative(denied);
  QString reason = QString::fromLocal8Bit(std::strerror(EACCES));
  if (enter) reason = QStringLiteral("cannot enter ") + shown + QStringLiteral(": ") + reason;
  struct stat st {};
  QString remedy;
  if (::stat(denied.c_str(), &st) == 0) {
    remedy = SudoCallersRemedy(st.st_uid);
    if (remedy.isEmpty() && st.st_uid == ::geteuid())
      remedy = S_ISDIR(st.st_mode) ? QStringLiteral("open it to yourself: chmod u+rwx ") + ShellWord(shown)
                                   : QStringLiteral("open it to yourself: chmod u+rw ") + ShellWord(shown);
  }
  return SettingsReason(remedy.isEmpty() ? reason : reason + QStringLiteral("; ") + remedy, remedy);
}

void RememberRefusal(const QString& folder, const QString& level, const QString& reason) {
  std::lock_guard<std::mutex> lock(refusalsMutex);
  Refusals().emplace(FolderKey(folder), Refusal{level, reason});
}

bool RememberedRefusal(const QString& folder, Refusal* out) {
  std::lock_guard<std::mutex> lock(refusalsMutex);
  const auto found = Refusals().find(FolderKey(folder));
  if (found == Refusals().end()) return false;
  *out = found->second;
  return true;
}

}  // namespace

PreferencesRead ReadSettingsBytes(const QString& path, size_t limit, std::string* out, struct stat* st, QString* why,
                                  QString* level, bool wholeOnly) {
  out->clear();
  const QString folder = ParentFolder(path);
  SaveFolder dir(folder);
  dir.OpenOwn();
  const OwnFile file = OpenOwnFile(dir, FileNamePart(path));
  auto fail = [&](PreferencesRead result, const QString& where, const QString& reason) {
    if (why) *why = reason;
    if (level) *level = where;
    return result;
  };
  switch (file.outcome) {
    case OwnFile::Missing: return PreferencesRead::Missing;
    case OwnFile::Refused: {
      const QString shown = DisplayPath(file.level);
      const QString reason = SettingsReason(file.reason, file.remedy);
      RememberRefusal(folder, shown, reason);
      return fail(PreferencesRead::Refused, shown, reason);
    }
    case OwnFile::Failed:
      return fail(PreferencesRead::Failed, path, file.error == EACCES ? DeniedReason(file.level) : file.reason);
    case OwnFile::Opened: break;
  }
  if (wholeOnly && size_t(std::max<off_t>(file.status.st_size, 0)) > limit)
    return fail(PreferencesRead::Failed, path, TooLarge());
  errno = 0;
  if (!ReadOpenFile(file.fd, limit, out, st)) {
    const int error = errno ? errno : EIO;
    return fail(PreferencesRead::Failed, path, QString::fromLocal8Bit(std::strerror(error)));
  }
  return PreferencesRead::Read;
}

PreferencesRead ReadSettingsFile(const QString& path, Preferences* out, QString* why, QString* level) {
  std::string bytes;
  struct stat st{};
  const PreferencesRead read = ReadSettingsBytes(path, SettingsFileLimit, &bytes, &st, why, level, true);
  if (read != PreferencesRead::Read) return read;
  const PreferencesRead taken = TakeWholeFile(std::move(bytes), st, out, why);
  if (taken != PreferencesRead::Read && level) *level = path;
  return taken;
}

Preferences OpenSettingsFile(const QString& path) {
  Preferences prefs;
  QString why;
  if (ReadSettingsFile(path, &prefs, &why) != PreferencesRead::Read) return {};
  return prefs;
}

QString SettingsFolderRefusal(const QString& folder, QString* level) {
  Refusal refusal;
  if (!RememberedRefusal(folder, &refusal)) {
    SaveFolder dir(folder);
    if (dir.OpenOwn() || !dir.Refused()) return QString();
    refusal = {DisplayPath(dir.FailedLevel()), SettingsReason(dir.FailureReason(), dir.Remedy())};
    RememberRefusal(folder, refusal.level, refusal.reason);
  }
  if (level) *level = refusal.level;
  return refusal.reason;
}

bool SaveSettingsFile(const QString& path, const QByteArray& bytes, QString* why, SavedFile::LastLink lastLink,
                      bool makeFolder) {
  const QString folder = ParentFolder(path);
  auto refused = [&](const QString& where, const QString& reason) {
    if (why) *why = where + QStringLiteral(": not saved there: ") + reason;
    return false;
  };
  Refusal refusal;
  if (RememberedRefusal(folder, &refusal)) return refused(refusal.level, refusal.reason);
  // The settings folder and, on a new account, the folders that lead to it below the home.
  const QString home = HomeToMakeBelow(folder);
  SaveFolder dir(folder);
  if (!dir.OpenOwn(!makeFolder ? QString() : home.isEmpty() ? ParentFolder(NoSlash(folder)) : home)) {
    if (!dir.Refused()) {
      if (why) *why = dir.Error();
      return false;
    }
    const QString shown = DisplayPath(dir.FailedLevel());
    const QString reason = SettingsReason(dir.FailureReason(), dir.Remedy());
    RememberRefusal(folder, shown, reason);
    return refused(shown, reason);
  }
  // A file there that fails the rule is not replaced either: it stays for its owner to mend.
  const OwnFile old = OpenOwnFile(dir, FileNamePart(path));
  if (old.outcome == OwnFile::Refused) {
    const QString shown = DisplayPath(old.level);
    const QString reason = SettingsReason(old.reason, old.remedy);
    RememberRefusal(folder, shown, reason);
    return refused(shown, reason);
  }
  // The user's alone, whatever a default ACL of the folder would give others.
  SavedFile file(dir, FileNamePart(path), lastLink);
  file.SetPrivate(true);
  const bool saved = file.Open() && file.Write(bytes) && file.Commit();
  if (!saved) {
    if (why) *why = file.Error();
    return false;
  }
  if (!dir.Sync()) {
    if (why) *why = dir.Error();
    return false;
  }
  return true;
}

bool HasPreferenceKey(const Preferences& prefs, const QString& key) { return FindEntry(prefs, key) >= 0; }

QString ReadPreferenceString(const Preferences& prefs, const QString& key, const QString& fallback) {
  const qint64 entry = FindEntry(prefs, key);
  return entry >= 0 ? prefs.Value(size_t(entry)) : fallback;
}

std::optional<std::string_view> PreferenceValueBytes(const Preferences& prefs, const QString& key) {
  const qint64 entry = FindEntry(prefs, key);
  if (entry < 0) return std::nullopt;
  const Span value = ValueOf(prefs, prefs.entries[size_t(entry)]);
  return std::string_view(prefs.bytes).substr(value.from, value.length);
}

QString PreferenceText(const Preferences& prefs, std::string_view bytes) {
  return prefs.utf8 ? PathFromNative(bytes.data(), bytes.size()) : DecodeWindows1252(bytes.data(), bytes.size());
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
  const qint64 entry = FindEntry(prefs, key);
  return entry >= 0 ? PreferenceNumber(prefs.Value(size_t(entry))) : fallback;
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
  return SaveSettingsFile(writer.path, writer.bytes, why);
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

bool ReplaceFileWithCopy(const QString& source, const QString& target, QString* why, bool onlyIfChanged,
                         CopySettings settings) {
  std::string bytes;
  struct stat st {};
  if (settings == CopySettings::Source) {
    QString reason, level;
    switch (ReadSettingsBytes(source, SettingsFileLimit, &bytes, &st, &reason, &level, true)) {
      case PreferencesRead::Read: break;
      case PreferencesRead::Missing: reason = QString::fromLocal8Bit(std::strerror(ENOENT)); [[fallthrough]];
      case PreferencesRead::Failed:
        if (why) *why = QStringLiteral("cannot read ") + DisplayPath(source) + QStringLiteral(": ") + reason;
        return false;
      case PreferencesRead::Refused:
        if (why) *why = level + QStringLiteral(": the settings are not read: ") + reason;
        return false;
    }
  } else {
    // The same bound as every settings file read: a huge (or sparse) file is no settings file.
    if (::stat(NativePath(source).c_str(), &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) > SettingsFileLimit) {
      if (why) *why = DisplayPath(source) + QStringLiteral(" is too large for a settings file");
      return false;
    }
    errno = 0;
    if (!ReadRegularFile(source, SettingsFileLimit + 1, &bytes, &st)) {
      const int e = errno;
      if (why) *why = QStringLiteral("cannot read ") + DisplayPath(source) + (e ? QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(e)) : QString());
      return false;
    }
  }
  if (bytes.size() > SettingsFileLimit || size_t(st.st_size) > SettingsFileLimit) {
    if (why) *why = DisplayPath(source) + QStringLiteral(" is too large for a settings file");
    return false;
  }
  // The bytes as they are, not copied again: a settings file may be tens of megabytes.
  const QByteArray copy = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
  if (onlyIfChanged && FileHolds(target, copy)) return true;
  return settings == CopySettings::Target ? SaveSettingsFile(target, copy, why) : SaveWholeFile(target, copy, why);
}
