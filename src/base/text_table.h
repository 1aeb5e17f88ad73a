#pragma once
#include <QHash>
#include <QString>
#include <cstddef>

#include "text_keys.h"  // generated: namespace Text, one constant a key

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
// Plain text of a key. The one way to name a text in code: T(Text::GAD00229).
QString T(Text::TextKey key);
// Plain text of a key known only at run time (a key that is also the name of a stored setting);
// empty for a key the table does not have.
QString Txt(const QString& key);
