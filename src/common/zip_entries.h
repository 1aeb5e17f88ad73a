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

// Unpacks the archive's first entry into the file `targetPath`, written whole (nothing is left
// behind on failure). Fails for an archive that is no zip archive, a first entry that is a folder
// or not a regular file, is empty, or unpacks to more than `maxSize` bytes or to other than its
// recorded size. `entryName`, when given, receives the entry's name.
bool UnpackFirstPackEntry(const QString& archivePath, const QString& targetPath, qint64 maxSize,
                          QString* entryName = nullptr);
