#include "platform/keystore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtEndian>
#include <cstring>
#include <map>

#include "common/file_read.h"
#include "common/file_save.h"
#include "common/paths.h"
#include "common/user_folders.h"
#include "platform/preferences.h"

// File format, UTF-8, one entry per line:
//   [ROOT\key\path]             a key
//   name=sz:text                a text value (types 1 and 2: "sz" or "expand"), without its zero
//   name=TYPE:hex-of-the-data   any other value, its type as a number
// "@" names the default value. Names and texts are percent-escaped where they hold "%", "=",
// "[", "@" or control characters.

namespace {

QString storeOverride;
// The program's folder below the configuration home, handed in (SetKeyStoreSubfolder).
QString subfolderName;

struct Key {
  QString name;  // as first written
  std::map<QString, std::pair<QString, std::pair<int, QByteArray>>> values;  // folded name -> (name, value)
};
using Store = std::map<QString, Key>;  // folded full path -> key

QString RootName(RootKey root) {
  switch (root) {
    case RootKey::CurrentUser: return QStringLiteral("HKEY_CURRENT_USER");
    case RootKey::ClassesRoot: return QStringLiteral("HKEY_CLASSES_ROOT");
    case RootKey::LocalMachine: return QStringLiteral("HKEY_LOCAL_MACHINE");
  }
  return QString();
}

QString FullKey(RootKey root, QString subKey) {
  subKey.replace(u'/', u'\\');
  while (subKey.startsWith(u'\\')) subKey.remove(0, 1);
  while (subKey.endsWith(u'\\')) subKey.chop(1);
  return subKey.isEmpty() ? RootName(root) : RootName(root) + u'\\' + subKey;
}

QString Fold(const QString& s) { return s.toCaseFolded(); }

QString Escape(const QString& s) {
  QString out;
  for (QChar c : s) {
    if (c == u'%' || c == u'=' || c == u'[' || c == u'@' || c.unicode() < 0x20 || c.unicode() == 0x7F)
      out += u'%' + QString::asprintf("%04X", c.unicode());
    else
      out += c;
  }
  return out;
}

QString EscapeName(const QString& s) { return s.isEmpty() ? QStringLiteral("@") : Escape(s); }

QString Unescape(const QString& s) {
  QString out;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u'%' && i + 4 < s.size()) {
      bool ok = false;
      ushort u = s.mid(i + 1, 4).toUShort(&ok, 16);
      if (ok) {
        out += QChar(u);
        i += 4;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

QString UnescapeName(const QString& s) { return s == u"@" ? QString() : Unescape(s); }

// Text values are kept as UTF-16LE with a terminating zero, as callers hand them over.
QString TextOfData(const QByteArray& data) {
  QString s(data.size() / 2, Qt::Uninitialized);
  std::memcpy(s.data(), data.constData(), size_t(s.size()) * 2);  // the bytes need not be aligned
  qsizetype nul = s.indexOf(QChar(u'\0'));
  if (nul >= 0) s.truncate(nul);
  return s;
}

QByteArray DataOfText(const QString& s) {
  QByteArray data(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
  data.append(2, '\0');
  return data;
}

Store Load() {
  Store store;
  // The settings files' rules: a regular file, opened without blocking (a FIFO there must not
  // hang the start), read up to their bound (a huge file must not fill the memory), and only
  // where nobody but the user and root can have changed it (its policy values among them).
  std::string bytes;
  struct stat st{};
  QString why;
  if (ReadSettingsBytes(KeyStoreFile(), SettingsFileLimit, &bytes, &st, &why) != PreferencesRead::Read) return store;
  // A line cut at the bound could give a value that was never written.
  if (off_t(bytes.size()) < st.st_size) {
    const void* lastEnd = ::memrchr(bytes.data(), '\n', bytes.size());
    bytes.resize(lastEnd ? size_t(static_cast<const char*>(lastEnd) - bytes.data()) + 1 : 0);
  }
  Key* current = nullptr;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    QString line = QString::fromUtf8(bytes.data() + start, qsizetype(end - start));
    start = end + 1;
    while (line.endsWith(u'\r')) line.chop(1);  // trailing blanks of a text stay
    if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      QString name = line.mid(1, line.size() - 2);
      Key& k = store[Fold(name)];
      if (k.name.isEmpty()) k.name = name;
      current = &k;
      continue;
    }
    qsizetype eq = line.indexOf(u'=');
    qsizetype colon = line.indexOf(u':', eq + 1);
    if (!current || eq < 0 || colon < 0) continue;  // damaged line: skipped
    const QString kind = line.mid(eq + 1, colon - eq - 1);
    int type = 0;
    QByteArray data;
    if (kind == u"sz" || kind == u"expand") {
      type = kind == u"sz" ? RegSz : RegExpandSz;
      data = DataOfText(Unescape(line.mid(colon + 1)));
    } else {
      bool ok = false;
      type = kind.toInt(&ok);
      if (!ok) continue;
      data = QByteArray::fromHex(line.mid(colon + 1).toLatin1());
    }
    QString name = UnescapeName(line.left(eq));
    current->values[Fold(name)] = {name, {type, data}};
  }
  return store;
}

bool Save(const Store& store) {
  const QString path = KeyStoreFile();
  QByteArray text = "# Tabulon settings store; edited by the program.\n";
  for (const auto& [folded, key] : store) {
    text += "[" + key.name.toUtf8() + "]\n";
    for (const auto& [fn, value] : key.values) {
      const int type = value.second.first;
      text += EscapeName(value.first).toUtf8() + "=";
      if (type == RegSz || type == RegExpandSz)
        text += (type == RegSz ? "sz:" : "expand:") + Escape(TextOfData(value.second.second)).toUtf8();
      else
        text += QByteArray::number(type) + ":" + value.second.second.toHex();
      text += "\n";
    }
  }
  // A symbolic link planted at the store's name is replaced, never written through. The store's
  // folder, and on a new account the folders that lead to it, are made by the settings folder's
  // rule, which also keeps the store out of a folder others may change.
  return SaveSettingsFile(path, text, nullptr, SavedFile::LastLink::Replace, true);
}

// Makes the key and every key above it, as the registry does; returns the key.
Key& MakeKey(Store& store, const QString& full) {
  for (qsizetype at = full.indexOf(u'\\'); at >= 0; at = full.indexOf(u'\\', at + 1)) {
    const QString parent = full.left(at);
    if (!parent.contains(u'\\')) continue;  // the root itself is no key of the file
    Key& k = store[Fold(parent)];
    if (k.name.isEmpty()) k.name = parent;
  }
  Key& k = store[Fold(full)];
  if (k.name.isEmpty()) k.name = full;
  return k;
}

bool HasSubkeys(const Store& store, const QString& folded) {
  const QString prefix = folded + u'\\';
  auto it = store.upper_bound(folded);
  return it != store.end() && it->first.startsWith(prefix);
}

}  // namespace

QString KeyStoreFile() {
  if (!storeOverride.isEmpty()) return storeOverride;
  QString sub = subfolderName;
  if (sub.isEmpty()) sub = QStringLiteral("tabulon/");
  return UsersConfigHome() + sub + QStringLiteral("registry");
}

void SetKeyStoreFile(const QString& path) { storeOverride = path; }

void SetKeyStoreSubfolder(const QString& subfolder) { subfolderName = subfolder; }

int KeyStoreCreateKey(RootKey root, const QString& subKey) {
  Store store = Load();
  const QString full = FullKey(root, subKey);
  if (store.count(Fold(full))) return 2;
  MakeKey(store, full);
  return Save(store) ? 1 : 0;
}

bool KeyStoreKeyExists(RootKey root, const QString& subKey) {
  return Load().count(Fold(FullKey(root, subKey))) > 0;
}

bool KeyStoreDeleteKey(RootKey root, const QString& subKey) {
  Store store = Load();
  const QString folded = Fold(FullKey(root, subKey));
  if (!store.count(folded) || HasSubkeys(store, folded)) return false;
  store.erase(folded);
  return Save(store);
}

bool KeyStoreSetValue(RootKey root, const QString& subKey, const QString& name, int type, const QByteArray& data) {
  Store store = Load();
  const QString full = FullKey(root, subKey);
  MakeKey(store, full).values[Fold(name)] = {name, {type, data}};
  return Save(store);
}

bool KeyStoreGetValue(RootKey root, const QString& subKey, const QString& name, int* type, QByteArray* data) {
  const Store store = Load();
  auto k = store.find(Fold(FullKey(root, subKey)));
  if (k == store.end()) return false;
  auto v = k->second.values.find(Fold(name));
  if (v == k->second.values.end()) return false;
  if (type) *type = v->second.second.first;
  if (data) *data = v->second.second.second;
  return true;
}

bool KeyStoreWriteString(RootKey root, const QString& subKey, const QString& name, const QString& value) {
  return KeyStoreSetValue(root, subKey, name, RegSz, DataOfText(value));
}

bool KeyStoreReadString(RootKey root, const QString& subKey, const QString& name, QString* value) {
  int type = 0;
  QByteArray data;
  if (!KeyStoreGetValue(root, subKey, name, &type, &data)) return false;
  if (type != RegSz && type != RegExpandSz) return false;
  *value = TextOfData(data);
  return true;
}

bool KeyStoreReadDword(RootKey root, const QString& subKey, const QString& name, quint32* value) {
  int type = 0;
  QByteArray data;
  if (!KeyStoreGetValue(root, subKey, name, &type, &data)) return false;
  if (type != RegDword || data.size() < 4) return false;
  *value = qFromLittleEndian<quint32>(data.constData());
  return true;
}

bool KeyStoreHasSubkeys(RootKey root, const QString& subKey) {
  return HasSubkeys(Load(), Fold(FullKey(root, subKey)));
}
