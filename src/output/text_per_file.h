#pragma once
// One small text file for every listed file: one line per listing column, its title, a TAB and
// the file's value, written below an output root in the relative folder the file has below the
// listed folder, named like the file with ".txt" in place of its extension.
#include <QString>

// Writes the text files below ExportDateiVerzeichnis. Refuses (ExportFailure says why; from the
// window with a message) a root that is the listed folder or lies inside the listed tree, so
// that no listed file can be replaced. True when at least one text file was written.
bool ExportTextPerFile(const QString& separator, int noAsk);

// The text file of a listed path: its leading `startFolder` (exactly that prefix) replaced by
// `root`, its extension by "txt" (a name whose only dot is its first or last character, or whose
// last dot has a blank after it, keeps its whole name). Empty when the path is not below the
// start folder.
QString TextPerFileTarget(const QString& listedPath, const QString& startFolder, const QString& root);

// True when `root` is `startFolder` or lies inside it, symbolic links followed.
bool OutputRootInsideListing(const QString& root, const QString& startFolder);
