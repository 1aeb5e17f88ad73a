#pragma once
#include <QByteArray>
#include <QString>
#include <string>
#include <utility>
#include <vector>

// Preference files: one "key = value" line per key, UTF-8 with byte-order mark and CRLF line
// ends, no groups. A file name whose bytes are not UTF-8 is written with those bytes and read
// back as the same name. Read whole into memory (at most 64 MiB); written whole through the
// program's one save road (common/file_save.h), so a crash never leaves half a file behind.
//
// A file read is held as its own bytes, with where each key's line begins and an index of the
// keys: a few bytes a key beside the file's own, however many lines it has; a key or value becomes
// text only when it is asked for.

struct Preferences {
  bool opened = false;  // false: the file could not be read, every key gives its default

  // The first line of each key (keys compare without regard to ASCII case; a later line of the
  // same key is never looked at), in file order, up to the first group header ("[...]").
  size_t size() const { return entries.size(); }
  QString Key(size_t line) const;
  QString Value(size_t line) const;

  struct Entry {
    quint32 key = 0, value = 0;  // where the line's key and its value begin in `bytes`
  };
  std::string bytes;       // the file as read
  bool utf8 = false;       // with a byte-order mark: UTF-8, else Windows-1252
  std::vector<Entry> entries;
  // Open addressing over the keys: 1 + the entry of the key, 0 for a free slot; a power of two.
  // Beside each slot the top byte of its key's hash.
  std::vector<quint32> index;
  std::vector<quint8> marks;
};

// How reading a settings file ended.
enum class PreferencesRead { Read, Missing, Failed };
// Reads the settings file `path` whole. Missing when there is nothing of that name (not even a
// link); Failed, with the reason in *why, when it is there but is no regular file (a folder, a
// FIFO, a device or a socket: looked at before it is opened, so that none is ever opened), cannot
// be opened, is larger than SettingsFileLimit, or could not be read to its end. A file without
// byte-order mark is read as Windows-1252 text.
PreferencesRead ReadPreferencesFile(const QString& path, Preferences* out, QString* why);
// The same where a file that cannot be read counts as missing: every key gives its default.
Preferences OpenPreferences(const QString& path);
// The same for bytes in memory; the second takes the bytes over without a copy.
Preferences ParsePreferences(const QByteArray& bytes);
Preferences ParsePreferenceBytes(std::string bytes);

// Keys compare without regard to the case of ASCII letters; the first line of a key counts.
bool HasPreferenceKey(const Preferences& prefs, const QString& key);
QString ReadPreferenceString(const Preferences& prefs, const QString& key, const QString& fallback);
// A number: optional sign and the digits after it, up to the first other character; a value
// without digits reads as 0. Held to the 32-bit range.
int ReadPreferenceInt(const Preferences& prefs, const QString& key, int fallback);
int PreferenceNumber(const QString& text);

struct PreferenceWriter {
  QString path;
  QByteArray bytes;
};
PreferenceWriter CreatePreferences(const QString& path);
// A value holding CR or LF would break the file into lines of its own: it is written empty.
void WritePreferenceString(PreferenceWriter& writer, const QString& key, const QString& value);
void WritePreferenceInt(PreferenceWriter& writer, const QString& key, long long value);
// Writes the file through SavedFile; false, with *why when given, when it could not be written
// (the old file then stays as it was).
bool ClosePreferences(PreferenceWriter& writer, QString* why = nullptr);
// The same, but a file that already holds exactly these bytes is left alone (its time stamps
// and inode too, and no sync is spent on it): for files saved at every end whether or not
// anything changed.
bool ClosePreferencesIfChanged(PreferenceWriter& writer, QString* why = nullptr);

// Whether `path` is a regular file (a link does not count) holding exactly `bytes`.
bool FileHolds(const QString& path, const QByteArray& bytes);

// Replaces the file `target` by a copy of the regular file `source`, through SavedFile. False,
// with *why when given, and `target` unchanged, when `source` is not a readable regular file of
// at most the size of a settings file, or the copy fails. With `onlyIfChanged` a target that
// already holds the source's bytes is left alone (true).
bool ReplaceFileWithCopy(const QString& source, const QString& target, QString* why = nullptr, bool onlyIfChanged = false);
