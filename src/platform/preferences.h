#pragma once
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

// Preference files: one "key = value" line per key, UTF-8 with byte-order mark and CRLF line
// ends, no groups. A file name whose bytes are not UTF-8 is written with those bytes and read
// back as the same name. Read whole into memory (at most 64 MiB); written whole through the
// program's one save road (common/file_save.h), so a crash never leaves half a file behind.

struct Preferences {
  bool opened = false;  // false: the file could not be read, every key gives its default
  // Keys in file order, up to the first group header ("[...]"), with their values.
  std::vector<std::pair<QString, QString>> entries;
};

// Reads a regular file (never a FIFO or a device). A file without byte-order mark is read as
// Windows-1252 text.
Preferences OpenPreferences(const QString& path);
// The same for bytes in memory.
Preferences ParsePreferences(const QByteArray& bytes);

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
