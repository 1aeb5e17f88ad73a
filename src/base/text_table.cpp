/*
 * Holds the text table. FillTextTable enters each stored value under its key, and
 * UnscrambleTextTable then turns every value into plain text in place; T and Txt give plain text
 * only after both ran.
 */
#include "base/text_table.h"

#include <cstdint>

#include "base/lower_layers.h"
#include "base/text_scramble.h"

QHash<QString, QString> TextTable;

void FillTextTable() {
  TextTable.clear();
  TextTable.reserve(qsizetype(TextTableDataCount));
  for (size_t i = 0; i < TextTableDataCount; ++i)
    TextTable.insert(QString::fromLatin1(TextTableData[i].key), QString::fromLatin1(TextTableData[i].stored));
}

void UnscrambleTextTable() {
  // sizeof counts the terminating zero, so the block is 41 bytes, as XorBufferWithKey expects.
  const QByteArray keyBlock = QByteArray(TextTableKey, sizeof(TextTableKey));  // with its zero byte
  uint8_t buffer[TextValueLimit];
  for (auto it = TextTable.begin(); it != TextTable.end(); ++it) {
    const QByteArray stored = it.value().toLatin1();
    // A value decoding to more than TextValueLimit bytes is cut at that limit.
    size_t n = Base64Decode(stored.constData(), buffer, sizeof buffer);
    XorBufferWithKey(buffer, n, reinterpret_cast<const uint8_t*>(keyBlock.constData()), size_t(keyBlock.size()));
    it.value() = QString::fromUtf8(reinterpret_cast<const char*>(buffer), qsizetype(n));
  }
  // The lower layers get their texts once the table can give them.
  ConnectLowerLayers();
}

// A key the table lacks gives an empty text.
QString T(Text::TextKey key) { return TextTable.value(QString::fromLatin1(key.key)); }

QString Txt(const QString& key) { return TextTable.value(key); }
