#pragma once
// The values of a listed entry, column block by column block. This file holds the frame every
// column family plugs into and the columns that come from the entry itself, the file system and
// the file's bytes (BASE columns; EXT names, sizes, attributes, owner, rights, checksums, volume).
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <vector>

#include "common/dates.h"

struct ColumnOptions;
struct FileEntry;

// Once per run, after the active columns are known: which blocks run and where they write.
void PrepareColumnReaders(const ColumnOptions& options);
// The row of one entry: fields[position] for every active column (fields has one text per
// position plus the unused entry 0). False when a content filter drops the entry.
// `rowPath` is the row's path (folderPath + name, a subfolder's with "/" at its end).
bool ComputeEntryRow(const QString& folderPath, const FileEntry& entry, const QString& rowPath,
                     std::vector<QString>& fields);
// Per field position, the CellFlag bits of engine/list_table.h: CellPlain where the column's
// texts never need the cell rules of CellText (numbers, dates, checksums), CellOwnBlanks where
// they are names or paths; set by PrepareColumnReaders.
const std::vector<char>& CellFlagPositions();

// Text forms shared by the column blocks and the sum rows.
// Padded on the left with blanks to `width`; a longer text is cut to it, but a number never is
// (IsNumberText): its field widens, so no digit is lost.
QString RightAligned(const QString& text, int width);
// Digits with grouping, decimal and sign characters, optionally followed by a blank and one unit
// word ("1,099,511,627,776", "10,240.00 GiB", "-0.5"); at most LongestNumberText characters, more
// than any number a column writes (a 128-bit sum with its separators and unit), so a damaged
// file's endless digits are cut as any text.
constexpr qsizetype LongestNumberText = 64;
bool IsNumberText(const QString& text);
QString ListingDateText(date64 d);                      // empty for a date that could not be read
QString ListingTimeText(date64 d);
// The extension as the name columns take it: after the last dot, empty when it holds a blank.
QString ColumnExtension(const QString& name);
// The attribute letters ("DARHSCETPLOI" order) and the availability word of attribute bits.
QString AttributeLetters(quint32 attributes);
QString AvailabilityText(quint32 attributes);
// Size in the automatic unit ("1,023 Bytes", "1.00 KiB", ...).
QString AutoSizeText(qint64 size);

// Lower-case hexadecimal digests of a regular file's whole content in one read. `wanted` is a
// mask of DigestCrc32..DigestSha512. False (all texts empty) when the file is not a regular
// file or cannot be read to its end.
enum DigestKind : unsigned { DigestCrc32 = 1, DigestMd5 = 2, DigestSha1 = 4, DigestSha256 = 8, DigestSha512 = 16 };
// A set `stop` mark ends the read early (false).
bool ComputeFileDigests(const QString& path, unsigned wanted, QString out[5], const std::atomic<bool>* stop = nullptr,
                        int* readError = nullptr);
// The digests the chosen checksum columns ask of a listed file (0 for a subfolder or none).
unsigned DigestsWantedFor(const FileEntry& entry);
bool ChecksumColumnsChosen();
// Files of this size and more get no "max" checksum.
constexpr qint64 DigestMaxSize = 104'857'600;

// The label of the volume holding `path` (its mount source when it has no label), and its free
// bytes (all of them, not only what an ordinary user may fill); -1 when unknown.
QString VolumeNameOf(const QString& path);
qint64 VolumeFreeBytesOf(const QString& path);
