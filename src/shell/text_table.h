#pragma once
#include <QHash>
#include <QString>
#include <cstddef>

// One key and its stored (scrambled, Base64) value, as the build carries them.
struct TextTableEntry {
  const char* key;
  const char* stored;
};
extern const TextTableEntry TextTableData[];
extern const size_t TextTableDataCount;

// Every interface text and program constant, by key. Filled and unscrambled once at start-up,
// read-only afterwards.
extern QHash<QString, QString> TextTable;

void FillTextTable();        // enters the stored values
void UnscrambleTextTable();  // turns every stored value into plain text in place
// Plain text of a key; empty for a key the table does not have.
QString Txt(const QString& key);
