/*
 * Writes and deletes keys of the program's key store in the manner of the registry calls, with
 * failures reported through an optional RegistryResult. Both calls tidy the key with KeyText and
 * check it. Each failed step hands an errno value to Fail, and writing first turns the text value
 * into stored bytes by type.
 */
#include "shell/registry.h"

#include <QStringList>
#include <QtEndian>
#include <cerrno>
#include <cstring>

#include "base/formatting.h"

namespace {

QString KeyText(QString subKey) {
  if (subKey.startsWith(u'\\')) subKey.remove(0, 1);
  if (subKey.endsWith(u'\\')) subKey.chop(1);
  return subKey;
}

// A reset record would lose the caller's binary inputs, so size and binary are saved first and put
// back. A non-empty text wins over the code's system text.
void Fail(RegistryResult* result, int code, const QString& text = QString()) {
  if (!result) return;
  const int size = result->size;
  const QByteArray* binary = result->binary;
  *result = RegistryResult();
  result->size = size;
  result->binary = binary;
  result->error = code;
  result->errorText = text.isEmpty() ? RegistryErrorText(code) : text;
}

QByteArray TextData(const QString& text) {
  // The UTF-16 units as they lie in memory, plus two zero bytes: "ab" gives 6 bytes.
  QByteArray data(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  data.append(2, '\0');
  return data;
}

}  // namespace

QString RegistryErrorText(int code) {
  // Zero and negative codes have no system text, which is why -2 passes its own.
  if (code <= 0) return QString();
  const char* text = std::strerror(code);
  return text ? QString::fromLocal8Bit(text) : QString();
}

int RegistryDeleteKey(RootKey root, const QString& subKey, int, RegistryResult* result) {
  const QString key = KeyText(subKey);
  if (key.isEmpty() || !KeyStoreKeyExists(root, key)) {
    Fail(result, ENOENT);
    return 0;
  }
  // A key with keys below it stays, as the registry refuses it too; callers delete from below.
  if (KeyStoreHasSubkeys(root, key)) {
    Fail(result, ENOTEMPTY);
    return 0;
  }
  if (!KeyStoreDeleteKey(root, key)) {
    Fail(result, EACCES);
    return 0;
  }
  return 1;
}

int RegistryWriteValue(RootKey root, const QString& subKey, const QString& valueName, const QString& value, int type,
                       int, RegistryResult* result) {
  if (result) Fail(result, 0), result->errorText.clear();
  const QString key = KeyText(subKey);
  if (key.isEmpty()) {
    Fail(result, EINVAL);
    return 0;
  }
  // Read before anything is written, so a key this write creates reports 1.
  const int disposition = KeyStoreKeyExists(root, key) ? 2 : 1;
  QByteArray data;
  switch (type) {
    case RegSz:
    case RegExpandSz: data = TextData(value); break;
    case RegDword: {
      const quint32 v = quint32(ParseWholeNumber(value));
      data.resize(4);
      qToLittleEndian(v, data.data());
      break;
    }
    case RegQword: {
      const quint64 v = quint64(ParseWholeNumber(value));
      data.resize(8);
      qToLittleEndian(v, data.data());
      break;
    }
    case RegMultiSz:
      // Each line becomes its own terminated string: "a\nb" gives a, zero, b, zero, then the
      // list's closing zero, each two bytes.
      for (const QString& part : value.split(u'\n')) data += TextData(part);
      data.append(2, '\0');  // the empty string that ends the list
      break;
    case RegBinary:
      // The bytes come only from the record, so without one there is nothing to write and no place
      // to report why.
      if (!result) return 0;
      if (!result->binary) {
        Fail(result, -2, QStringLiteral("Error: No Pointer to BINARY defined!"));
        return 0;
      }
      // A size above zero takes that many leading bytes, or all when the data is shorter; zero
      // takes the whole array.
      data = result->size > 0 ? result->binary->left(result->size) : *result->binary;
      break;
    default:
      // Nothing to write; the key is still made, as opening it would.
      if (KeyStoreCreateKey(root, key) == 0) {
        Fail(result, EACCES);
        return 0;
      }
      return disposition;
  }
  if (!KeyStoreSetValue(root, key, valueName, type, data)) {
    Fail(result, EACCES);
    return 0;
  }
  return disposition;
}
