#pragma once
#include <QByteArray>
#include <QString>
#include <sys/stat.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_save.h"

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
enum class PreferencesRead { Read, Missing, Failed, Refused };
// Reads the settings file `path` whole. Missing when there is nothing of that name (not even a
// link); Failed, with the reason in *why, when it is there but is no regular file (a folder, a
// FIFO, a device or a socket: looked at before it is opened, so that none is ever opened), cannot
// be opened, is larger than SettingsFileLimit, or could not be read to its end. A file without
// byte-order mark is read as Windows-1252 text.
PreferencesRead ReadPreferencesFile(const QString& path, Preferences* out, QString* why);
// The same where a file that cannot be read counts as missing: every key gives its default.
Preferences OpenPreferences(const QString& path);

// The files of the program's own settings folder (the settings, the settings store, the HTML
// template) are read and written only where nobody but the user and root can have changed them,
// as ssh judges ~/.ssh: the folder, every folder above it and every link on the way (the rule of
// SaveFolder::OpenOwn, common/file_save.h), and the file itself (OpenOwnFile). A file is read
// through the descriptor of its checked folder. What fails the rule is Refused, never read,
// with *level the folder, link or file that failed and *why the reason; its folder is then
// refused for the rest of the run, so that nothing is saved into it either. Otherwise as
// ReadPreferencesFile (a missing folder: Missing; one that cannot be reached: Failed).
PreferencesRead ReadSettingsFile(const QString& path, Preferences* out, QString* why, QString* level = nullptr);
// The same for a settings file of another form (the settings store, the HTML template): its
// first `limit` bytes, and its status in *st; with `wholeOnly` a larger file is Failed unread.
PreferencesRead ReadSettingsBytes(const QString& path, size_t limit, std::string* out, struct stat* st, QString* why,
                                  QString* level = nullptr, bool wholeOnly = false);
// A settings file read where it can be; every key gives its default where it cannot (missing,
// unreadable or refused).
Preferences OpenSettingsFile(const QString& path);
// Why nothing of the settings folder `folder` may be read or saved: the reason its rule refused
// it (now, or earlier in this run), with *level the folder or link that failed. Empty when it is
// not refused, also when it is missing.
QString SettingsFolderRefusal(const QString& folder, QString* level = nullptr);
// Saves the settings file `path` through its folder opened by the rule, as SaveWholeFile does,
// for the user alone (SavedFile::SetPrivate: mode 0600 when new, no access ACL, so that a default
// ACL of the folder lets nobody else change it); with `makeFolder` a missing folder is made with
// mode 0700 (and on a new account the folders that lead to it below the home). Nothing is saved
// into a folder refused by the rule, nor over a file of it that the rule refuses: false, with
// *why naming it and the reason.
bool SaveSettingsFile(const QString& path, const QByteArray& bytes, QString* why = nullptr,
                      SavedFile::LastLink lastLink = SavedFile::LastLink::WriteThrough, bool makeFolder = false);
// The same for bytes in memory; the second takes the bytes over without a copy.
Preferences ParsePreferences(const QByteArray& bytes);
Preferences ParsePreferenceBytes(std::string bytes);

// Keys compare without regard to the case of ASCII letters; the first line of a key counts.
bool HasPreferenceKey(const Preferences& prefs, const QString& key);
QString ReadPreferenceString(const Preferences& prefs, const QString& key, const QString& fallback);
// A number: optional sign and the digits after it, up to the first other character; a value
// without digits reads as 0. Held to the 32-bit range.
int ReadPreferenceInt(const Preferences& prefs, const QString& key, int fallback);
// The bytes of the value of `key` as the file holds them, not decoded (a value may be tens of
// megabytes; ASCII characters are the same bytes in both of a file's encodings); nullopt when the
// key is not there. PreferenceText decodes such bytes as the file's values are decoded.
std::optional<std::string_view> PreferenceValueBytes(const Preferences& prefs, const QString& key);
QString PreferenceText(const Preferences& prefs, std::string_view bytes);
int PreferenceNumber(const QString& text);

struct PreferenceWriter {
  QString path;
  QByteArray bytes;
};
PreferenceWriter CreatePreferences(const QString& path);
// A value holding CR or LF would break the file into lines of its own: it is written empty.
void WritePreferenceString(PreferenceWriter& writer, const QString& key, const QString& value);
void WritePreferenceInt(PreferenceWriter& writer, const QString& key, long long value);
// Writes the settings file through SaveSettingsFile; false, with *why when given, when it could
// not be written (the old file then stays as it was).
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
// already holds the source's bytes is left alone (true). `settings` names the side that is a
// file of the settings folder, read (ReadSettingsBytes) or saved (SaveSettingsFile) by its rule.
enum class CopySettings { Neither, Source, Target };
bool ReplaceFileWithCopy(const QString& source, const QString& target, QString* why = nullptr, bool onlyIfChanged = false,
                         CopySettings settings = CopySettings::Neither);
