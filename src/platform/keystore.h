#pragma once
#include <QByteArray>
#include <QString>

// A small file-backed key store standing in for the registry: keys by path below a root, values
// by name (the empty name is the key's default value), names compared without regard to case.
// Every change rewrites the file atomically; a missing or damaged file reads as empty. The file
// is read as the settings files are: a regular file only, never waited for, up to their bound.

enum class RootKey { CurrentUser, ClassesRoot, LocalMachine };

enum ValueType : int {
  RegNone = 0,
  RegSz = 1,
  RegExpandSz = 2,
  RegBinary = 3,
  RegDword = 4,
  RegMultiSz = 7,
  RegQword = 11,
};

// The file the store lives in; tests may point it elsewhere (empty restores the default,
// which is <subfolder>registry in the configuration folder the user named, $XDG_CONFIG_HOME, never a
// replacement the start gave the libraries).
QString KeyStoreFile();
void SetKeyStoreFile(const QString& path);
// The program's folder below the configuration home ("tabulon/"), handed in from the text table
// once it is readable; "tabulon/" until then and for an empty one.
void SetKeyStoreSubfolder(const QString& subfolder);

// 1 when the key was created, 2 when it existed, 0 on failure.
int KeyStoreCreateKey(RootKey root, const QString& subKey);
bool KeyStoreKeyExists(RootKey root, const QString& subKey);
// Fails when the key is absent or still has subkeys.
bool KeyStoreDeleteKey(RootKey root, const QString& subKey);
// Creates the key when needed. Data for text types is the UTF-16LE text with its terminating zero,
// for REG_DWORD 4 bytes, REG_QWORD 8 bytes, little-endian.
bool KeyStoreSetValue(RootKey root, const QString& subKey, const QString& name, int type, const QByteArray& data);
bool KeyStoreGetValue(RootKey root, const QString& subKey, const QString& name, int* type, QByteArray* data);

// Conveniences over the two above.
bool KeyStoreWriteString(RootKey root, const QString& subKey, const QString& name, const QString& value);
bool KeyStoreReadString(RootKey root, const QString& subKey, const QString& name, QString* value);
bool KeyStoreReadDword(RootKey root, const QString& subKey, const QString& name, quint32* value);
// True when the key has keys below it (it cannot be deleted before them).
bool KeyStoreHasSubkeys(RootKey root, const QString& subKey);
