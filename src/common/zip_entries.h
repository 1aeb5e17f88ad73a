#pragma once
#include <QByteArray>
#include <QString>

// Single entries of zip containers (Office Open XML, OpenDocument). Every call opens the archive,
// walks its entries in the order of its central directory and closes it again. Entry names are
// compared exactly; a "\" in the wanted name stands for "/".

// The largest entry that is unpacked into memory.
constexpr qint64 MaxPackEntrySize = 64ll * 1024 * 1024;

// Position (from 1) of the first entry named `entryName`; 0 when there is none or the archive
// cannot be opened or read.
int FindPackEntryIndex(const QString& archivePath, const QString& entryName);

// The unpacked bytes of the entry at `position` (0 = look up by name alone) or named `entryName`,
// whichever the walk meets first. Empty on failure: no such entry, an empty entry, an entry larger
// than MaxPackEntrySize, or one whose data does not unpack to exactly its recorded size.
QByteArray ReadPackEntry(const QString& archivePath, int position, const QString& entryName);
