#pragma once
// The two registry operations the program calls with result records, over the program's key
// store (which stands in for the registry here): deleting a key and writing a value.
#include <QByteArray>
#include <QString>

#include "platform/keystore.h"

// Filled only on failure, and only when the caller passes one.
struct RegistryResult {
  int valueType = 0;             // cleared
  int size = 0;                  // input for binary values: the number of bytes to write (0: all)
  int error = 0;                 // the error code (an errno value); -1 no memory, -2 no binary data
  QString errorText;             // RegistryErrorText of the code, or the texts of -1 and -2
  int dword = 0;                 // cleared
  qint64 qword = 0;              // cleared
  const QByteArray* binary = nullptr;  // input for binary values: the bytes to write
  QString string;                // cleared
};

// 1 when the key was deleted, 0 otherwise (absent, still holding keys, store not writable).
// One leading and one trailing backslash of subKey are dropped. There is one view of the store,
// so wow64 changes nothing.
int RegistryDeleteKey(RootKey root, const QString& subKey, int wow64, RegistryResult* result = nullptr);
// Writes `value` converted by `type` (REG_SZ and REG_EXPAND_SZ as text, REG_DWORD and REG_QWORD
// read as whole numbers, REG_MULTI_SZ split at line feeds, REG_BINARY from the record) into the
// value `valueName` (empty: the key's default value), creating the key as needed. Returns 1 when
// the key was created, 2 when it existed, 0 on failure; a type not named above writes nothing
// and succeeds.
int RegistryWriteValue(RootKey root, const QString& subKey, const QString& valueName, const QString& value, int type,
                       int wow64, RegistryResult* result = nullptr);
// The system's text of an error code; empty when it has none.
QString RegistryErrorText(int code);
