#pragma once
// The file-property columns (EXT WinTitle .. EXT WinLastSaved, EXT TotalEditingTime): what the
// desktop shows in the detail columns of its folder view, asked one detail at a time through the
// automation object "Shell.Application"; and EXT WinLink, the target of a shortcut or link.
#include <QString>
#include <vector>

class RowCells;

struct ColumnOptions;

// One detail column of the file `fileName` in `folder` (ending with "/") through
// "Shell.Application": NameSpace, Items, ParseName, GetDetailsOf. Empty when anything fails.
// Direction marks (U+200E, U+200F) are removed unless the run keeps control codes.
QString ReadShellDetail(const QString& folder, const QString& fileName, int detailNumber);

// The detail number of a property column at a WindowsVersionCode; -1 when that version has none
// (or the identifier is no property column).
int ShellDetailNumber(const QString& columnIdentifier, int windowsVersionCode);

// Once per run: which property columns are chosen.
void PreparePropertyColumns(const ColumnOptions& options);
// The property columns of one entry; `storedName` is the entry's name as the run keeps it (a
// subfolder's with its leading "/").
void FillPropertyColumns(const QString& folderPath, const QString& storedName, bool isFolder,
                         RowCells& cells);
