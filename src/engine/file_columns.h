#pragma once
// The values of a listed entry, column block by column block. This file holds the frame every
// column family plugs into and the columns that come from the entry itself, the file system and
// the file's bytes (BASE columns; EXT names, sizes, attributes, owner, rights, checksums, volume).
#include <QString>
#include <QtGlobal>
#include <vector>

class RowCells;
struct ColumnOptions;
struct FileEntry;

// Once per run, after the active columns are known: which blocks run and where they write.
void PrepareColumnReaders(const ColumnOptions& options);
// The row of one entry: the cell of every active column, into `cells` (emptied first). False
// when a content filter drops the entry.
// `rowPath` is the row's path (folderPath + name, a subfolder's with "/" at its end).
bool ComputeEntryRow(const QString& folderPath, const FileEntry& entry, const QString& rowPath, RowCells& cells);
// Per field position, the CellFlag bits of engine/list_table.h: CellPlain where the column's
// texts never need the cell rules of CellText (numbers, dates, checksums), CellOwnBlanks where
// they are names or paths, CellContent for the columns of the families that read the files'
// content; set by PrepareColumnReaders.
const std::vector<char>& CellFlagPositions();

// The digests the chosen checksum columns ask of a listed file (0 for a subfolder, a link that
// led nowhere when listed, or none).
unsigned DigestsWantedFor(const FileEntry& entry);
bool ChecksumColumnsChosen();

// The label of the volume holding `path` (its mount source when it has no label), and its free
// bytes (all of them, not only what an ordinary user may fill); -1 when unknown.
QString VolumeNameOf(const QString& path);
qint64 VolumeFreeBytesOf(const QString& path);
